#!/usr/bin/env bash
# gst-launch-1.0 decodes every demo song to exactly the bytes of quandor-tool render: through
# decodebin (which must find the typefinder and the element on its own), with num-loops,
# looping output, the mute, boost and preset properties, as float, and from a pipe.
. "$(dirname "$0")/lib.sh"
gst_require gst-launch-1.0 cmp python3
[ -x "${QUANDOR_TOOL:-}" ] || gst_fail "QUANDOR_TOOL is not set to the built quandor-tool"
gst_demo_songs

S16='audio/x-raw,format=S16LE,rate=48000,channels=2'
# decode NAME OUT PIPELINE...: runs gst-launch-1.0 with the pipeline ending in OUT.
decode() {
  local name=$1 out=$2
  shift 2
  gst_run "$GST_TMP/launch.txt" gst-launch-1.0 -q "$@" ! filesink "location=$out" ||
    { cat "$GST_TMP/launch.txt" >&2; gst_fail "$name: gst-launch-1.0 failed"; }
}
same() {  # same NAME EXPECTED GOT
  cmp "$2" "$3" >&2 || gst_fail "$1: $(stat -c %s "$3") bytes differ from the render's $(stat -c %s "$2")"
  gst_log "ok: $1 ($(stat -c %s "$2") bytes)"
}

for song in "${GST_SONGS[@]}"; do
  name=$(basename "$song" .sng)
  "$QUANDOR_TOOL" render --format raw "$song" "$GST_TMP/ref.raw" || gst_fail "render of $name"
  decode "$name via decodebin" "$GST_TMP/got.raw" filesrc location="$song" ! decodebin ! "$S16"
  same "$name via decodebin" "$GST_TMP/ref.raw" "$GST_TMP/got.raw"

  for loops in 1 3; do
    "$QUANDOR_TOOL" render --format raw --loops $loops "$song" "$GST_TMP/ref.raw" ||
      gst_fail "render --loops $loops of $name"
    decode "$name num-loops=$loops" "$GST_TMP/got.raw" \
      filesrc location="$song" ! quandordec num-loops=$loops ! "$S16"
    same "$name num-loops=$loops" "$GST_TMP/ref.raw" "$GST_TMP/got.raw"
  done
  # Looping output starts a new segment at each return to the loop row; the samples are the
  # same.
  decode "$name looping output" "$GST_TMP/got.raw" \
    filesrc location="$song" ! quandordec num-loops=3 output-mode=looping ! "$S16"
  same "$name looping output, num-loops=3" "$GST_TMP/ref.raw" "$GST_TMP/got.raw"
done

song=${GST_SONGS[0]}
name=$(basename "$song" .sng)
for settings in "mute-mask=5|--mute 1,3" "boost=true|--boost" "preset=2|--preset 2" \
  "preset=3 mute-mask=128 boost=true|--preset 3 --mute 8 --boost"; do
  props=${settings%|*}
  options=${settings#*|}
  # shellcheck disable=SC2086
  "$QUANDOR_TOOL" render --format raw $options "$song" "$GST_TMP/ref.raw" ||
    gst_fail "render $options of $name"
  # shellcheck disable=SC2086
  decode "$name $props" "$GST_TMP/got.raw" filesrc location="$song" ! quandordec $props ! "$S16"
  same "$name $props (render $options)" "$GST_TMP/ref.raw" "$GST_TMP/got.raw"
done

# Float output when downstream asks for it (linked before the song loads): each sample the
# 16-bit one divided by 32768.
"$QUANDOR_TOOL" render --format raw "$song" "$GST_TMP/ref.raw" || gst_fail "render of $name"
decode "$name as F32LE" "$GST_TMP/got.f32" filesrc location="$song" ! quandordec ! \
  audio/x-raw,format=F32LE,rate=48000,channels=2
python3 - "$GST_TMP/ref.raw" "$GST_TMP/got.f32" <<'PY' || gst_fail "$name as F32LE differs"
import array, sys
ref = array.array("h", open(sys.argv[1], "rb").read())
got = array.array("f", open(sys.argv[2], "rb").read())
if len(ref) != len(got):
    sys.exit("%d float samples, %d in the render" % (len(got), len(ref)))
bad = next((i for i, (r, g) in enumerate(zip(ref, got)) if g != r / 32768.0), None)
if bad is not None:
    sys.exit("sample %d is %r, expected %r" % (bad, got[bad], ref[bad] / 32768.0))
PY
gst_log "ok: $name as F32LE"

# From a pipe, where upstream cannot tell the length: the song is the input up to its end.
env ${GST_QUANDOR_PRELOAD:+LD_PRELOAD="$GST_QUANDOR_PRELOAD"} ASAN_OPTIONS="$GST_SANITIZER_OPTIONS" \
  timeout 120 gst-launch-1.0 -q fdsrc fd=3 ! decodebin ! "$S16" ! \
  filesink location="$GST_TMP/got.raw" 3<"$song" </dev/null >"$GST_TMP/launch.txt" 2>&1 ||
  { cat "$GST_TMP/launch.txt" >&2; gst_fail "$name from a pipe: gst-launch-1.0 failed"; }
same "$name from a pipe" "$GST_TMP/ref.raw" "$GST_TMP/got.raw"
echo "decode: all checks passed"
