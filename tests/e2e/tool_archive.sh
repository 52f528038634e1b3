#!/bin/bash
# quandor-tool render for collections, checked with independent decoders and tag readers: tags
# (metaflac, soxi, ffprobe, Python's chunk reading), the lossy formats' lengths (oggdec,
# opusdec, mpg123), WAV and FLAC through standard output (sox, flac), rates, DC blocking
# (sox stat), loudness normalisation (ffmpeg's EBU R128 meter), clipping and bad usage.
set -u
[ -x "${QUANDOR_TOOL:-}" ] || { echo "QUANDOR_TOOL not built"; exit 77; }
for tool in metaflac flac sox soxi oggdec opusdec opusinfo mpg123 ffprobe ffmpeg python3; do
  command -v $tool >/dev/null || { echo "$tool missing"; exit 77; }
done
T=$QUANDOR_TOOL
SONGS=$SOURCE_DIR/songs
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W" || exit 1
passed=0
failed=0
check() {  # check NAME COMMAND...: the command's success is the check
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}
status_is() {  # status_is EXPECTED COMMAND...
  local want=$1
  shift
  "$@" >/dev/null 2>stderr
  local got=$?
  [ "$got" = "$want" ] || { echo "  exit $got, wanted $want: $*"; cat stderr; return 1; }
}
json() {  # json SONG KEY: a value of info --json
  "$T" info --json "$1" | python3 -c "import json,sys; print(json.load(sys.stdin)['$2'])"
}
same() { [ "$1" = "$2" ] || { echo "  '$1' is not '$2'"; return 1; }; }
frames_of() { soxi -s "$1"; }  # frames of a decoded WAV

song=$SONGS/pocket.sng
frames=$(json "$song" frames)
loop=$(json "$song" loopFrame)
looplen=$(json "$song" loopFrames)
"$T" render --format raw "$song" ref.raw || exit 1

# Tags.
check "wav" status_is 0 "$T" render "$song" p.wav
check "wav samples are the render" cmp -s ref.raw <(sox p.wav -t raw -)
check "wav INFO title (ffprobe)" same "$(ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 p.wav)" POCKET
check "wav INFO software (ffprobe)" same "$(ffprobe -v error -show_entries format_tags=encoder -of default=nw=1:nk=1 p.wav)" "Quandor $("$T" --version | grep -o '[0-9][0-9.]*' | head -1)"
smpl=$(python3 -W ignore::DeprecationWarning - p.wav <<'PY'
import chunk, struct, sys
with open(sys.argv[1], 'rb') as f:
    riff = chunk.Chunk(f, bigendian=False)
    assert riff.getname() == b'RIFF' and riff.read(4) == b'WAVE'
    while True:
        try:
            c = chunk.Chunk(riff, bigendian=False)
        except EOFError:
            break
        if c.getname() == b'smpl':
            d = c.read()
            loops = struct.unpack_from('<I', d, 28)[0]
            _, kind, start, end, _, count = struct.unpack_from('<6I', d, 36)
            print(loops, kind, start, end, count)
        c.skip()
PY
)
check "smpl chunk: one forward loop, start and inclusive end from info --json" \
  same "$smpl" "1 0 $loop $((loop + looplen - 1)) 0"
check "flac" status_is 0 "$T" render "$song" p.flac
check "metaflac: title" bash -c "metaflac --list --block-type=VORBIS_COMMENT p.flac | grep -qx '    comment\[0\]: TITLE=POCKET'"
check "metaflac: LOOPSTART" same "$(metaflac --show-tag=LOOPSTART p.flac)" "LOOPSTART=$loop"
check "metaflac: LOOPLENGTH" same "$(metaflac --show-tag=LOOPLENGTH p.flac)" "LOOPLENGTH=$looplen"
check "metaflac: ENCODER" bash -c "metaflac --show-tag=ENCODER p.flac | grep -q '^ENCODER=Quandor '"
check "flac 16-bit decodes to exactly the render" cmp -s ref.raw <(flac -s -d -c --force-raw-format --endian=little --sign=signed p.flac)
check "ogg" status_is 0 "$T" render "$song" p.ogg
check "soxi: ogg comments" bash -c "soxi -a p.ogg | grep -qx LOOPSTART=$loop && soxi -a p.ogg | grep -qx LOOPLENGTH=$looplen && soxi -a p.ogg | grep -qx TITLE=POCKET"
check "opus" status_is 0 "$T" render "$song" p.opus
check "opusinfo: opus comments" bash -c "opusinfo p.opus | grep -q 'LOOPSTART=$loop' && opusinfo p.opus | grep -q 'LOOPLENGTH=$looplen'"
check "mp3" status_is 0 "$T" render "$song" p.mp3
check "mp3 ID3 title (ffprobe)" same "$(ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 p.mp3)" POCKET
check "--no-tags wav is the bare 44-byte header" bash -c "'$T' render --no-tags '$song' bare.wav && test \$(stat -c %s bare.wav) = \$((44 + $frames * 4))"
check "--no-tags flac has no comments" bash -c "'$T' render --no-tags '$song' bare.flac && test -z \"\$(metaflac --export-tags-to=- bare.flac)\""
check "a render shorter than the loop has no loop tag" bash -c "'$T' render --seconds 3 '$song' short.flac && test -z \"\$(metaflac --show-tag=LOOPSTART short.flac)\""

# Each lossy format decodes with another decoder to the render's length.
check "oggdec length" bash -c "oggdec -Q -o og.wav p.ogg && test \$(soxi -s og.wav) = $frames"
check "opusdec length" bash -c "opusdec --quiet --rate 48000 p.opus od.wav 2>/dev/null && test \$(soxi -s od.wav) = $frames"
check "mpg123 length" bash -c "mpg123 -q -w mp.wav p.mp3 && test \$(soxi -s mp.wav) = $frames"

# WAV and FLAC through standard output.
check "wav through - equals the file" cmp -s p.wav <("$T" render --format wav "$song" -)
check "wav through - into sox -" cmp -s ref.raw <("$T" render --format wav "$song" - | sox -t wav - -t raw -)
check "flac through - into flac -d -" cmp -s ref.raw <("$T" render --format flac "$song" - | flac -s -d -c --force-raw-format --endian=little --sign=signed -)
check "flac through - equals the file" cmp -s p.flac <("$T" render --format flac "$song" -)
check "ogg through a pipe equals the file" cmp -s p.ogg <("$T" render --format ogg "$song" - | cat)

# Depths and rates.
check "24-bit flac" status_is 0 "$T" render --bits 24 "$song" p24.flac
check "24-bit flac holds the render" cmp -s ref.raw <(sox p24.flac -D -b 16 -t raw -)
check "32f wav" status_is 0 "$T" render --bits 32f "$song" p32.wav
check "32f wav is float" same "$(soxi -e p32.wav)" "Floating Point PCM"
check "32f wav holds the render" cmp -s ref.raw <(sox p32.wav -D -b 16 -e signed -t raw -)
for rate in 8000 44100 192000; do
  want=$(( (frames * rate + 24000) / 48000 ))
  check "--rate $rate" status_is 0 "$T" render --rate $rate "$song" r$rate.flac
  check "--rate $rate: rate and length" same "$(soxi -r r$rate.flac) $(soxi -s r$rate.flac)" "$rate $want"
done
check "--rate 44100 loop in the file's frames" same "$(metaflac --show-tag=LOOPSTART r44100.flac)" "LOOPSTART=$(( (loop * 44100 + 24000) / 48000 ))"

# --dc-block on every demo song: mean below 0.1% of full scale, no jump at the start.
for s in "$SONGS"/*.sng; do
  name=$(basename "$s" .sng)
  "$T" render --dc-block "$s" "dc-$name.wav" || { check "dc-block $name" false; continue; }
  mean=$(sox "dc-$name.wav" -n stat 2>&1 | awk '/^Mean    amplitude/ {print $3}')
  before=$(sox -t wav <("$T" render --format wav "$s" -) -n stat 2>&1 | awk '/^Mean    amplitude/ {print $3}')
  check "dc-block $name: mean $mean (was $before)" python3 -c "import sys; sys.exit(not (abs($mean) < 0.001 < abs($before)))"
  check "dc-block $name: first frame is silence" python3 -c "
import wave, struct, sys
w = wave.open('dc-$name.wav'); l, r = struct.unpack('<2h', w.readframes(1)); sys.exit(not (abs(l) <= 1 and abs(r) <= 1))"
done

# Loudness.
check "--normalize" status_is 0 "$T" render --normalize "$song" n.wav
lufs=$(ffmpeg -hide_banner -nostats -i n.wav -af ebur128 -f null - 2>&1 | awk '/Integrated loudness/ {f=1} f && /I:/ {print $2; exit}')
check "--normalize: $lufs LUFS measured again" python3 -c "import sys; sys.exit(not abs($lufs + 18) <= 0.5)"
check "--replaygain" status_is 0 "$T" render --replaygain "$song" rg.ogg
check "--replaygain tags" bash -c "soxi -a rg.ogg | grep -q '^REPLAYGAIN_TRACK_GAIN=-[0-9.]* dB$' && soxi -a rg.ogg | grep -q '^REPLAYGAIN_TRACK_PEAK=0\.'"
check "--replaygain keeps the samples" cmp -s ref.raw <("$T" render --replaygain --format flac "$song" - | flac -s -d -c --force-raw-format --endian=little --sign=signed -)
check "--replaygain on wav" status_is 2 "$T" render --replaygain "$song" x.wav
check "info --loudness" bash -c "'$T' info --loudness '$song' | grep -q 'LUFS integrated' && '$T' info --loudness '$song' | grep -q 'dcOffset *+16'"
check "info --loudness --json" python3 -c "
import json, subprocess, sys
l = json.loads(subprocess.check_output(['$T', 'info', '--json', '--loudness', '$song']))['loudness']
sys.exit(not (-30 < l['integratedLufs'] < 0 and l['truePeakDbtp'] >= l['samplePeakDbfs'] - 0.01 and 0.15 < l['dcOffset'][0] < 0.2))"

# --gain: clipping is reported in one line, the file is still written.
"$T" render --gain 20 "$song" loud.wav 2>gain.err
check "--gain 20 succeeds" test $? = 0 -a -s loud.wav
check "--gain 20 reports clipping in one line" bash -c "test \$(wc -l <gain.err) = 1 && grep -q 'samples clipped' gain.err"
check "--gain -6 is quiet" bash -c "'$T' render --gain -6 '$song' soft.wav 2>soft.err && test ! -s soft.err"

# Bad usage: exit 2, nothing written.
check "--bits 32f flac" status_is 2 "$T" render --bits 32f "$song" x.flac
check "--bits 24 ogg" status_is 2 "$T" render --bits 24 "$song" x.ogg
check "--rate 7999" status_is 2 "$T" render --rate 7999 "$song" x.wav
check "opus at 44100" status_is 2 "$T" render --rate 44100 "$song" x.opus
check "--quality 11" status_is 2 "$T" render --quality 11 "$song" x.ogg
check "--gain with --normalize" status_is 2 "$T" render --gain 3 --normalize "$song" x.wav
check "bad usage wrote nothing" test -z "$(ls x.* 2>/dev/null)"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
