#!/bin/bash
# quandor-tool play through SDL's disk audio driver: the three demo songs (one of them given as
# a directory) captured as the device gets them equal --output of the same playlist byte for
# byte, once the device's leading silence is set aside; and that stream is each song's render
# with its loops and fade, one after the other in the order given.
here=$(dirname "$0")
. "$here/lib.sh"
e2e_require python3 cmp
[ -x "${QUANDOR_TOOL:-}" ] || { echo "SKIP: QUANDOR_TOOL not built" >&2; exit 77; }
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"  # SDL's loaded back ends
T=$QUANDOR_TOOL
S=$SOURCE_DIR/songs
mkdir -p "$E2E_TMP/album"
cp "$S/pocket.sng" "$E2E_TMP/album/"

# Not a terminal: one line per song on standard error, status 0 at the end of the list.
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$E2E_TMP/capture.raw SDL_DISKAUDIODELAY=0 \
  "$T" play "$S/tidepool.sng" "$E2E_TMP/album" "$S/demo.sng" </dev/null >"$E2E_TMP/out" \
  2>"$E2E_TMP/err" &
pid=$!
e2e_track "$pid"
e2e_wait_exit "$pid" 240
[ "$E2E_STATUS" = 0 ] || { cat "$E2E_TMP/err" >&2; e2e_fail "play ended with $E2E_STATUS"; }
[ ! -s "$E2E_TMP/out" ] || e2e_fail "play wrote to standard output: $(head -c 200 "$E2E_TMP/out")"
grep -E '^[0-9]+/3 ' "$E2E_TMP/err" | sed 's/ (.*//' >"$E2E_TMP/lines"
printf '%s\n' "1/3 $S/tidepool.sng" "2/3 $E2E_TMP/album/pocket.sng" "3/3 $S/demo.sng" |
  diff - "$E2E_TMP/lines" >&2 || e2e_fail "the songs were not announced one line each, in order"
e2e_log "ok: one line per song, status 0"

"$T" play --output "$E2E_TMP/mix.raw" "$S/tidepool.sng" "$E2E_TMP/album" "$S/demo.sng" \
  2>"$E2E_TMP/err2" || e2e_fail "play --output failed: $(cat "$E2E_TMP/err2")"
for song in tidepool pocket demo; do
  "$T" render --loops 1 --fade 3 "$S/$song.sng" "$E2E_TMP/$song.raw" || e2e_fail "render $song"
done
cat "$E2E_TMP/tidepool.raw" "$E2E_TMP/pocket.raw" "$E2E_TMP/demo.raw" >"$E2E_TMP/renders.raw"
cmp "$E2E_TMP/mix.raw" "$E2E_TMP/renders.raw" ||
  e2e_fail "--output is not the songs' renders (loops 1, fade 3) one after the other"
e2e_log "ok: --output is the three renders in order, each with its loop and fade"

# The device opens paused and may write silence before the first frame: the capture is that
# silence, then --output exactly, then at most silence while the device closes.
python3 - "$E2E_TMP/capture.raw" "$E2E_TMP/mix.raw" <<'PY' || e2e_fail "the capture is not --output"
import sys
capture = open(sys.argv[1], "rb").read()
mix = open(sys.argv[2], "rb").read()
def leading_zeros(b):
    n = len(b) - len(b.lstrip(b"\0"))
    return n - n % 4
skip = leading_zeros(capture) - leading_zeros(mix)
if skip < 0:
    sys.exit("the capture starts with less silence than the mix")
body = capture[skip:skip + len(mix)]
if body != mix:
    first = next((i for i in range(min(len(body), len(mix))) if body[i] != mix[i]), min(len(body), len(mix)))
    sys.exit("capture differs from --output at byte %d of %d (capture %d bytes)" % (first, len(mix), len(body)))
if capture[skip + len(mix):].strip(b"\0"):
    sys.exit("sound after the end of the playlist")
print("capture: %d bytes of leading silence, then the %d bytes of --output" % (skip, len(mix)))
PY
e2e_log "ok: the device got --output byte for byte"
echo "play capture: all checks passed"
