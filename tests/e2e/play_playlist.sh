#!/bin/bash
# quandor-tool play's playlist as a person builds one: natural order in directories, -r,
# --shuffle with --seed, --repeat, refused songs skipped with one line each, and the exit
# statuses. Checked through the announcement lines and --output.
here=$(dirname "$0")
. "$here/lib.sh"
e2e_require python3 cmp
[ -x "${QUANDOR_TOOL:-}" ] || { echo "SKIP: QUANDOR_TOOL not built" >&2; exit 77; }
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
T=$QUANDOR_TOOL
D=$E2E_TMP/lib

# make_song PATH SEED: a short two-channel song (20 rows at 50 rows per second) whose notes
# depend on the seed, so every song sounds different.
make_song() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
seed = int(sys.argv[2])
rows = bytearray()
for r in range(20):
    for c in range(2):
        word = ((r * 11 + c * 29 + seed * 37) & 0xFF) | (3 + c) << 8
        rows += struct.pack('<HBBBB', word, (r * 9 + seed) & 0xFF, c * 0x20, 0xC0, 0xFF)
header = b'QTN' + bytes([2 | 0x10]) + struct.pack('<HIHI', 50, 4, 0, 0)
open(sys.argv[1], 'wb').write(header + rows)
PY
}
mkdir -p "$D/sub/deeper" "$D/.hidden"
make_song "$D/song10.sng" 10
make_song "$D/song2.SNG" 2
make_song "$D/Song1.sng" 1
make_song "$D/sub/a.sng" 3
make_song "$D/sub/deeper/b.sng" 4
make_song "$D/.hidden/h.sng" 5
echo "not a song" >"$D/notes.txt"

failures=0
expect() {  # expect WHAT WANT GOT
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1" >&2
    echo "  want: $(echo "$2" | tr '\n' '|')" >&2
    echo "  got:  $(echo "$3" | tr '\n' '|')" >&2
    failures=$((failures + 1))
  else
    e2e_log "ok: $1"
  fi
}
# order ARGS...: the files play announces, in order (--output, so nothing waits for a device).
order() {
  "$T" play --loops 0 --fade 0 --output "$E2E_TMP/order.raw" "$@" 2>&1 >/dev/null |
    sed -n 's|^[0-9]*/[0-9]* \(.*\) (.*)$|\1|p' | sed "s|^$D/||"
}

expect "natural order, any case of .sng, no hidden files, no subdirectories without -r" \
  "Song1.sng
song2.SNG
song10.sng" "$(order "$D")"
expect "-r: subdirectories at their place in the natural order" "Song1.sng
song2.SNG
song10.sng
sub/a.sng
sub/deeper/b.sng" "$(order -r "$D")"
expect "files and directories in the order given" "sub/a.sng
Song1.sng
song2.SNG
song10.sng
sub/a.sng" "$(order "$D/sub/a.sng" "$D" "$D/sub")"

natural=$(order -r "$D")
first=$(order -r --shuffle --seed 42 "$D")
expect "--shuffle --seed: the same order every time" "$first" "$(order -r --shuffle --seed 42 "$D")"
expect "--shuffle: the same songs" "$(echo "$natural" | sort)" "$(echo "$first" | sort)"
[ "$first" != "$natural" ] || [ "$(order -r --shuffle --seed 43 "$D")" != "$natural" ] ||
  expect "--shuffle changes the order" "not $natural" "$first"
expect "another seed, another order" "different" \
  "$([ "$(order -r --shuffle --seed 1 "$D")" != "$(order -r --shuffle --seed 2 "$D")" ] &&
    echo different)"

# The output of a playlist is its songs' renders one after the other.
"$T" play --loops 2 --fade 0.1 --output "$E2E_TMP/two.raw" "$D/song2.SNG" "$D/Song1.sng" 2>/dev/null
"$T" render --loops 2 --fade 0.1 "$D/song2.SNG" "$E2E_TMP/r2.raw"
"$T" render --loops 2 --fade 0.1 "$D/Song1.sng" "$E2E_TMP/r1.raw"
cat "$E2E_TMP/r2.raw" "$E2E_TMP/r1.raw" | cmp -s - "$E2E_TMP/two.raw" ||
  expect "--loops and --fade mean what they mean in render" same different
expect "a WAV of the playlist holds the same frames" ok "$(
  "$T" play --output "$E2E_TMP/two.wav" "$D/song2.SNG" "$D/Song1.sng" 2>/dev/null &&
    "$T" play --output - "$D/song2.SNG" "$D/Song1.sng" 2>/dev/null | cmp -s - <(tail -c +45 "$E2E_TMP/two.wav") && echo ok)"

# Refused and unreadable songs: one line each, the others play, status 1.
cp "$D/notes.txt" "$E2E_TMP/broken.sng"
"$T" play --output "$E2E_TMP/skip.raw" "$E2E_TMP/broken.sng" "$D/song2.SNG" "$E2E_TMP/gone.sng" \
  "$D/Song1.sng" 2>"$E2E_TMP/skip.err" >/dev/null
expect "skipped songs: status 1" 1 "$?"
expect "skipped songs: one line each with the reason" "quandor-tool: $E2E_TMP/broken.sng: not a song: magic is not QTN
quandor-tool: $E2E_TMP/gone.sng: No such file or directory" \
  "$(grep '^quandor-tool:' "$E2E_TMP/skip.err" | sort)"
# A missing file leaves the list when it is made; a refused one keeps its place.
expect "the other songs play" "2/3
3/3" "$(sed -n 's|^\([0-9]*/3\) .*|\1|p' "$E2E_TMP/skip.err")"
"$T" play --output "$E2E_TMP/good.raw" "$D/song2.SNG" "$D/Song1.sng" 2>/dev/null
cmp -s "$E2E_TMP/skip.raw" "$E2E_TMP/good.raw" || expect "skipped songs leave no trace" same different

# --repeat starts over: through the device (the disk driver), stopped by SIGTERM after the
# list has come round twice.
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$E2E_TMP/repeat.raw SDL_DISKAUDIODELAY=0 \
  "$T" play --repeat --loops 0 --fade 0 "$D/song2.SNG" "$E2E_TMP/broken.sng" "$D/Song1.sng" \
  </dev/null >/dev/null 2>"$E2E_TMP/repeat.err" &
pid=$!
e2e_track "$pid"
for _ in $(seq 1 600); do
  [ "$(grep -c '^3/3 ' "$E2E_TMP/repeat.err")" -ge 2 ] && break
  sleep 0.1
done
kill -TERM "$pid"
e2e_wait_exit "$pid" 30
expect "--repeat: the list again from the top" "1/3
3/3
1/3
3/3" "$(grep -E '^[0-9]/3 ' "$E2E_TMP/repeat.err" | cut -d' ' -f1 | head -4)"
expect "--repeat: a refused song is reported once" 1 "$(grep -c 'broken.sng: not a song' "$E2E_TMP/repeat.err")"
expect "--repeat: SIGTERM ends it as the signal" 143 "$E2E_STATUS"

# --repeat when no song can play ends instead of spinning.
timeout 60 "$T" play --repeat "$E2E_TMP/broken.sng" </dev/null >/dev/null 2>"$E2E_TMP/none.err"
expect "--repeat with nothing playable: status 1" 1 "$?"

# Statuses of bad usage: 2 with one line.
for args in "" "--loops x $D" "--fade -1 $D" "--seed 3 $D" "--frobnicate $D" "$E2E_TMP/empty" \
  "--output $E2E_TMP/x.mp4 $D" "--repeat --output $E2E_TMP/x.raw $D" "$E2E_TMP/nothing-here"; do
  mkdir -p "$E2E_TMP/empty"
  # shellcheck disable=SC2086
  "$T" play $args </dev/null >/dev/null 2>"$E2E_TMP/usage.err"
  status=$?
  expect "usage error: play $args" "2 1" "$status $(grep -c 'quandor-tool play: ' "$E2E_TMP/usage.err")"
done
before=$(md5sum <"$D/song2.SNG")
"$T" play --output "$D/song2.SNG" "$D/song2.SNG" 2>/dev/null
expect "--output never overwrites a song of the list" "2 $before" "$? $(md5sum <"$D/song2.SNG")"

[ "$failures" -eq 0 ] || e2e_fail "$failures playlist checks failed"
echo "play playlist: all checks passed"
