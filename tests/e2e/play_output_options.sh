#!/bin/bash
# quandor-tool play --output with render's file options: for a one-song playlist the file is
# byte for byte render's with the same options (play's default --loops 1 --fade 3 given to
# render), tags included; the level applies across a whole playlist; the options need --output.
here=$(dirname "$0")
. "$here/lib.sh"
e2e_require python3 cmp
[ -x "${QUANDOR_TOOL:-}" ] || { echo "SKIP: QUANDOR_TOOL not built" >&2; exit 77; }
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
T=$QUANDOR_TOOL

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

# make_song PATH SEED: four seconds of two channels at 50 rows per second, loud enough to clip
# at +12 dB and with the synth's DC offset, looping from row 40.
make_song() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
seed = int(sys.argv[2])
rows = bytearray()
for r in range(200):
    for c in range(2):
        word = ((r * 7 + c * 29 + seed * 37) & 0xFF) | (3 + c) << 8
        rows += struct.pack('<HBBBB', word, (r * 9 + seed) & 0xFF, c * 0x20, 0xF0, 0xFF)
header = b'QTN' + bytes([2 | 0x10]) + struct.pack('<HIHI', 50, 40, 0, 0)
open(sys.argv[1], 'wb').write(header + rows)
PY
}
make_song "$E2E_TMP/one.sng" 1
make_song "$E2E_TMP/two.sng" 2

# OPTIONS|EXTENSION: play --output equals render, file for file.
while IFS='|' read -r options ext; do
  # shellcheck disable=SC2086
  "$T" play $options --output "$E2E_TMP/play.$ext" "$E2E_TMP/one.sng" 2>"$E2E_TMP/play.err"
  play_status=$?
  # shellcheck disable=SC2086
  "$T" render --loops 1 --fade 3 $options "$E2E_TMP/one.sng" "$E2E_TMP/render.$ext" \
    2>"$E2E_TMP/render.err"
  render_status=$?
  expect "play $options: status as render's" "0 0" "$play_status $render_status"
  cmp -s "$E2E_TMP/play.$ext" "$E2E_TMP/render.$ext" ||
    expect "play --output $options equals render" same different
  # The clipping report names the file; otherwise the two say the same.
  expect "play $options: the same report" "$(sed 's|render\.|X.|' "$E2E_TMP/render.err")" \
    "$(grep -v '^1/1 ' "$E2E_TMP/play.err" | sed 's|play\.|X.|')"
done <<'EOF'
|wav
--gain -4.5 --dc-block|wav
--gain 12|wav
--format flac --bits 24 --dc-block --quality 8|flac
--rate 44100 --gain 2|wav
--bits 32f --dc-block --rate 22050|wav
--normalize --replaygain|flac
--no-tags --dc-block|flac
--format ogg --quality 3 --dc-block|ogg
--format raw --gain -1|out
EOF

# A WAV on standard output has its header complete, as render's.
expect "play --format wav --output - equals render's" same "$(
  cmp -s <("$T" play --format wav --dc-block --output - "$E2E_TMP/one.sng" 2>/dev/null) \
    <("$T" render --loops 1 --fade 3 --format wav --dc-block "$E2E_TMP/one.sng" - 2>/dev/null) &&
    echo same)"

# The gain acts on every song of a playlist alike: the songs' renders one after the other.
"$T" play --gain -6 --loops 0 --fade 0 --output "$E2E_TMP/both.raw" "$E2E_TMP/one.sng" \
  "$E2E_TMP/two.sng" 2>/dev/null
"$T" render --gain -6 "$E2E_TMP/one.sng" "$E2E_TMP/r1.raw"
"$T" render --gain -6 "$E2E_TMP/two.sng" "$E2E_TMP/r2.raw"
cat "$E2E_TMP/r1.raw" "$E2E_TMP/r2.raw" | cmp -s - "$E2E_TMP/both.raw" ||
  expect "--gain over a playlist is the renders' --gain" same different
# The length is known before the file when a resampler needs it: two songs at 44100 Hz.
"$T" play --rate 44100 --loops 0 --fade 0 --format wav --output "$E2E_TMP/both.wav" \
  "$E2E_TMP/one.sng" "$E2E_TMP/two.sng" 2>/dev/null
expect "two 4-second songs at 44100 Hz" 352800 "$(python3 -c '
import sys, wave
print(wave.open(sys.argv[1]).getnframes())' "$E2E_TMP/both.wav")"

# The file options without --output, and what render refuses too: status 2 with one line.
for args in "--gain 3" "--dc-block" "--format flac" "--gain 1 --normalize --output $E2E_TMP/x.wav" \
  "--replaygain --output $E2E_TMP/x.wav" "--rate 7999 --output $E2E_TMP/x.wav" \
  "--gain 61 --output $E2E_TMP/x.wav" "--bits 32f --output $E2E_TMP/x.flac"; do
  # shellcheck disable=SC2086
  "$T" play $args "$E2E_TMP/one.sng" </dev/null >/dev/null 2>"$E2E_TMP/usage.err"
  status=$?
  expect "usage error: play $args" "2 1" "$status $(grep -c 'quandor-tool play: ' "$E2E_TMP/usage.err")"
done

[ "$failures" -eq 0 ] || e2e_fail "$failures play --output checks failed"
echo "play --output options: all checks passed"
