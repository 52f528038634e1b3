#!/bin/bash
# The player through a sound server: a private PulseAudio server with a null sink, quandor
# playing a demo song with QUANDOR_PRECALC=1000, the sink's monitor recorded. Aligned against
# quandor-tool render, the recording is the song from its first frame on, with no break, for at
# least 10 s; only silence before it and the cut at the end may differ.
here=$(dirname "$0")
. "$here/lib.sh"
. "$here/player_helpers.bash"
e2e_require Xvfb xdotool python3 pulseaudio pactl parec
[ -x "${QUANDOR:-}" ] && [ -x "${QUANDOR_TOOL:-}" ] || { echo "SKIP: binaries not given" >&2; exit 77; }
scripts=${SOURCE_DIR:-$here/../..}/scripts
. "$scripts/pulse_session.bash"

e2e_start_xvfb
pulse_start "$E2E_TMP/pulse" || e2e_fail "PulseAudio did not start"
trap 'pulse_stop; e2e_cleanup' EXIT
cd "$E2E_TMP" || exit 1
song=${SOURCE_DIR:-$here/../..}/songs/demo.sng
[ -f "$song" ] || { player_make_song tune.sng; song=$E2E_TMP/tune.sng; }
"$QUANDOR_TOOL" render --seconds 60 --format raw "$song" render.raw || e2e_fail "render failed"

pulse_record rec.raw || e2e_fail "the recording did not start"
QUANDOR_PRECALC=1000 SDL_AUDIODRIVER=pulseaudio "$QUANDOR" "$song" >out 2>err &
pid=$!
e2e_track "$pid"
win=$(e2e_find_window_by_pid "$pid")
# 14 s of recording from here on: at least 10 s of song, whatever the start-up took.
start=$(stat -c %s rec.raw)
for _ in $(seq 1 1200); do
  [ "$(stat -c %s rec.raw)" -ge $((start + 14 * 192000)) ] && break
  sleep 0.1
done
xdotool key --window "$win" Escape
e2e_wait_exit "$pid" 30
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS after Escape: $(cat err)"
pulse_stop_recording

python3 - "$scripts/align_recording.py" render.raw rec.raw <<'PY' || e2e_fail "the recording differs from the rendering"
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import align_recording as align
render = open(sys.argv[2], "rb").read()
r = align.align(render, open(sys.argv[3], "rb").read())
print("-- heard %.2f s from song frame %d; breaks: %s" % (r["heard"] / 48000.0, r["start"],
                                                       r["breaks"][:5]), file=sys.stderr)
lead = 0
while render[lead * 4:lead * 4 + 4] == bytes(4):
    lead += 1
ok = True
if r["start"] < 0 or r["start"] > lead:
    print("the song's first %d frames were never heard" % r["start"], file=sys.stderr)
    ok = False
if r["breaks"]:
    print("%d breaks: %d drop-outs, %d silent, %d lost, %d garbled frames" % (
        len(r["breaks"]), r["dropouts"], r["silent"], r["lost"], r["garbled"]), file=sys.stderr)
    ok = False
if r["heard"] < 10 * 48000:
    print("only %.2f s heard" % (r["heard"] / 48000.0), file=sys.stderr)
    ok = False
sys.exit(0 if ok else 1)
PY
echo "player_pulse: passed"
