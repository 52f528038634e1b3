#!/usr/bin/env bash
# How soon a key is heard: quandor plays a demo song through a private PulseAudio server (null
# sink, monitor recorded); after a few seconds the key c loads harmonic preset 2, which changes
# the wavetable every voice plays at once. The recording equals
# the rendering up to the first frame the new timbre changes; the time from the key press (the
# recording's length at that moment) to that frame is the delay. The recorder's own buffering
# (at most 50 ms) makes the figure an upper bound. Several runs per setting.
# Usage: scripts/measure_key_latency.sh [RUNS] [QUANDOR_PRECALC values...]  (default 5; default, 256)
# Builds a release tree in build-cpu (override with BUILD_DIR). SONG names another song.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
shift || true
settings=("$@")
[ ${#settings[@]} -gt 0 ] || settings=("" 256)
build=${BUILD_DIR:-build-cpu}
song=${SONG:-$PWD/songs/demo.sng}
here=$PWD

for tool in Xvfb xdotool python3 pulseaudio pactl parec; do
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
"$build/tool/quandor-tool" render --seconds 30 --format raw "$song" "$tmp/render.raw"

one_run() {  # precalc -> prints the delay in ms (or "n/a")
  local precalc=$1 pid win="" size
  pulse_record "$tmp/rec.raw" || { echo "recording did not start" >&2; exit 1; }
  if [ -n "$precalc" ]; then export QUANDOR_PRECALC=$precalc; else unset QUANDOR_PRECALC; fi
  SDL_AUDIODRIVER=pulseaudio "$here/$build/shell/quandor" "$song" >/dev/null 2>&1 &
  pid=$!
  unset QUANDOR_PRECALC
  for _ in $(seq 1 300); do
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  sleep 3
  size=$(stat -c %s "$tmp/rec.raw")
  xdotool key --window "$win" c
  sleep 1.5
  xdotool key --window "$win" Escape
  wait "$pid" || true
  pulse_stop_recording
  python3 - "$tmp/render.raw" "$tmp/rec.raw" "$size" <<'PY'
import sys
sys.path.insert(0, "scripts")
import align_recording as align
ren, rec, key = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read(), int(sys.argv[3]) // 4
i = align.next_probe(rec, 0)
j = align.find_frame(ren, rec[i * 4:(i + align.PROBE) * 4], 0) if i >= 0 else -1
if j < 0:
    print("n/a")
    sys.exit()
changed = i + align.matching_run(rec, ren, i, j)
print("%.0f" % ((changed - key) / 48.0) if changed > key else "n/a")
PY
}

for precalc in "${settings[@]}"; do
  delays=()
  for _ in $(seq 1 "$runs"); do delays+=("$(one_run "$precalc")"); done
  echo "QUANDOR_PRECALC=${precalc:-(default)}: key c heard after ${delays[*]} ms"
done
