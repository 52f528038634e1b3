#!/usr/bin/env bash
# Drop-outs through a sound server: a private PulseAudio server with a null sink at 48000 Hz
# s16le stereo. For each latency, quandor plays a demo song under a private Xvfb with
# QUANDOR_PRECALC set to it (and once with the default), and pacat plays the same song's
# rendering with --latency-msec set to it; the sink's monitor is recorded each time (parec
# --raw), aligned against the rendering and summarised: drop-outs (breaks after which part of
# the song is never heard), silent frames inside breaks, lost frames.
# Usage: scripts/measure_dropouts.sh [SECONDS] [LATENCIES...]   (default 60; 42 85 256 1000)
# Builds a release tree in build-cpu (override with BUILD_DIR). SONG names another song.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
latencies=("$@")
[ ${#latencies[@]} -gt 0 ] || latencies=(42 85 256 1000)
build=${BUILD_DIR:-build-cpu}
song=${SONG:-$PWD/songs/demo.sng}
here=$PWD

for tool in Xvfb xdotool python3 pulseaudio pactl pacat parec; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUANDOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quandor quandor-tool >/dev/null

tmp=$(mktemp -d)
. scripts/pulse_session.bash
xvfb=""
cleanup() {
  pulse_stop
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

: >"$tmp/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do
  grep -q '^[0-9][0-9]*$' "$tmp/display" 2>/dev/null && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$tmp/display")"
pulse_start "$tmp/pulse" || { echo "PulseAudio did not start" >&2; exit 1; }

render=$tmp/render.raw
"$build/tool/quandor-tool" render --seconds $((seconds + 30)) --format raw "$song" "$render"

# quandor with QUANDOR_PRECALC (empty: unset), for the given seconds after its window shows.
play_quandor() {
  local precalc=$1 rec=$2 pid win=""
  pulse_record "$rec" || { echo "recording did not start" >&2; exit 1; }
  if [ -n "$precalc" ]; then export QUANDOR_PRECALC=$precalc; else unset QUANDOR_PRECALC; fi
  SDL_AUDIODRIVER=pulseaudio "$here/$build/shell/quandor" "$song" >/dev/null 2>&1 &
  pid=$!
  unset QUANDOR_PRECALC
  for _ in $(seq 1 300); do
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  sleep "$seconds"
  [ -n "$win" ] && xdotool key --window "$win" Escape
  wait "$pid" || true
  sleep 0.5
  pulse_stop_recording
}

play_pacat() {
  local latency=$1 rec=$2
  pulse_record "$rec" || { echo "recording did not start" >&2; exit 1; }
  head -c $((seconds * 48000 * 4)) "$render" |
    pacat --playback --raw --format=s16le --rate=48000 --channels=2 \
      --latency-msec="$latency" -d quandor_sink
  sleep 0.5
  pulse_stop_recording
}

summary() {  # label recording
  python3 - "$1" "$render" "$2" <<'PY'
import sys
sys.path.insert(0, "scripts")
import align_recording as align
r = align.align(open(sys.argv[2], "rb").read(), open(sys.argv[3], "rb").read())
print("%-34s %9d %13d %12d %9.1f" % (sys.argv[1], r["dropouts"], r["silent"], r["lost"],
                                     r["heard"] / 48000.0))
PY
}

echo "${seconds} s of $(basename "$song") through PulseAudio $(pulseaudio --version | cut -d' ' -f2)," \
  "null sink 48000 Hz s16le; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %9s %13s %12s %9s\n' "client, latency" "drop-outs" "silent frames" "lost frames" "heard s"
play_quandor "" "$tmp/rec.raw"
summary "quandor, default QUANDOR_PRECALC" "$tmp/rec.raw"
for latency in "${latencies[@]}"; do
  play_quandor "$latency" "$tmp/rec.raw"
  summary "quandor, QUANDOR_PRECALC=$latency" "$tmp/rec.raw"
  play_pacat "$latency" "$tmp/rec.raw"
  summary "pacat --latency-msec=$latency" "$tmp/rec.raw"
done
