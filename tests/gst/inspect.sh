#!/usr/bin/env bash
# gst-inspect-1.0 finds the element and the typefinder in the build tree's plugin, with the
# caps and properties applications see.
. "$(dirname "$0")/lib.sh"
gst_require gst-inspect-1.0

gst_run "$GST_TMP/element.txt" gst-inspect-1.0 quandordec ||
  { cat "$GST_TMP/element.txt" >&2; gst_fail "gst-inspect-1.0 does not know quandordec"; }
e="$GST_TMP/element.txt"
grep -Eq "Filename +$GST_QUANDOR_PLUGIN_DIR/libgstquandor.so" "$e" ||
  gst_fail "quandordec is not loaded from the build tree"
for pattern in 'Klass +Codec/Decoder/Audio' 'Rank +primary' 'GstNonstreamAudioDecoder' \
  'audio/x-quandor-song' 'format: \{ \(string\)S16LE, \(string\)F32LE \}' \
  'layout: interleaved' 'rate: 48000' 'channels: 2' \
  '^  mute-mask +:' 'Range: 0 - 255 Default: 0' '^  boost +:' '^  preset +:' \
  'Range: 1 - 3 Default: 1' '^  num-loops +:' '^  output-mode +:' '\(0\): looping' \
  '\(1\): steady'; do
  grep -Eq -- "$pattern" "$e" || { cat "$e" >&2; gst_fail "gst-inspect-1.0 quandordec shows no '$pattern'"; }
done
gst_log "ok: element, caps and properties"

gst_run "$GST_TMP/plugin.txt" gst-inspect-1.0 quandor || gst_fail "gst-inspect-1.0 quandor failed"
grep -Eq 'audio/x-quandor-song: sng, SNG' "$GST_TMP/plugin.txt" ||
  { cat "$GST_TMP/plugin.txt" >&2; gst_fail "the plugin lists no typefinder for .sng"; }
echo "inspect: all checks passed"
