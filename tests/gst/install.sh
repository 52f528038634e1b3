#!/usr/bin/env bash
# cmake --install puts the plugin under the prefix's lib/gstreamer-1.0 (GStreamer's own
# folder when the prefix is GStreamer's); from there, with nothing of the build tree in the
# search paths, gst-inspect-1.0 lists it and decodebin decodes a song as quandor-tool renders it.
. "$(dirname "$0")/lib.sh"
gst_require cmake gst-inspect-1.0 gst-launch-1.0 cmp
[ -d "${BINARY_DIR:-}" ] || gst_fail "BINARY_DIR is not set to the build directory"
[ -x "${QUANDOR_TOOL:-}" ] || gst_fail "QUANDOR_TOOL is not set to the built quandor-tool"
gst_demo_songs

prefix="$GST_TMP/prefix"
cmake --install "$BINARY_DIR" --prefix "$prefix" >"$GST_TMP/install.log" 2>&1 ||
  { cat "$GST_TMP/install.log" >&2; gst_fail "cmake --install failed"; }
mapfile -t plugins < <(find "$prefix" -name libgstquandor.so)
[ "${#plugins[@]}" -eq 1 ] || gst_fail "${#plugins[@]} copies of libgstquandor.so installed"
case ${plugins[0]} in
  "$prefix"/lib/gstreamer-1.0/libgstquandor.so | "$prefix"/lib/*/gstreamer-1.0/libgstquandor.so) ;;
  *) gst_fail "plugin installed as ${plugins[0]}" ;;
esac
plugin_dir=$(dirname "${plugins[0]}")
export GST_PLUGIN_PATH="$plugin_dir"
unset LD_LIBRARY_PATH
cd "$GST_TMP"

gst_run "$GST_TMP/inspect.txt" gst-inspect-1.0 quandordec ||
  { cat "$GST_TMP/inspect.txt" >&2; gst_fail "gst-inspect-1.0 does not find the installed plugin"; }
grep -Eq "Filename +$plugin_dir/libgstquandor.so" "$GST_TMP/inspect.txt" ||
  { cat "$GST_TMP/inspect.txt" >&2; gst_fail "quandordec is not the installed copy"; }
gst_log "ok: gst-inspect-1.0 lists the installed plugin"

song=${GST_SONGS[0]}
"$QUANDOR_TOOL" render --format raw "$song" "$GST_TMP/ref.raw" || gst_fail "render of $song"
gst_run "$GST_TMP/launch.txt" gst-launch-1.0 -q filesrc location="$song" ! decodebin ! \
  audio/x-raw,format=S16LE,rate=48000,channels=2 ! filesink location="$GST_TMP/got.raw" ||
  { cat "$GST_TMP/launch.txt" >&2; gst_fail "the installed plugin does not decode $song"; }
cmp "$GST_TMP/ref.raw" "$GST_TMP/got.raw" || gst_fail "the installed plugin decodes $song differently"
echo "install: the installed plugin decodes $(basename "$song") as quandor-tool renders it"
