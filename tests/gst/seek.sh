#!/usr/bin/env bash
# Seeks through GStreamer's API (seek_check) in every demo song, in steady output with and
# without repeats and in looping output, each checked against quandor-tool render.
. "$(dirname "$0")/lib.sh"
[ -x "${GST_SEEK_CHECK:-}" ] || { echo "SKIP: seek_check not built (no gstreamer-app-1.0)" >&2; exit 77; }
[ -x "${QUANDOR_TOOL:-}" ] || gst_fail "QUANDOR_TOOL is not set to the built quandor-tool"
gst_demo_songs

# seek_check runs the plugin in its own process, so in the ASan build LeakSanitizer checks
# the plugin's and the library's memory there: in the first run (loading, seeking, closing),
# since it needs the slow unwinder, GLib having no frame pointers. GLib allocates at load time,
# in a library constructor, memory it never frees: that one is not ours.
cat "$SOURCE_DIR/tests/lsan.supp" - >"$GST_TMP/lsan.supp" <<'EOF_SUPP'
leak:_dl_init
EOF_SUPP
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$GST_TMP/lsan.supp"
leak_options="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
plain_options="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
first=1

# seek_check is built like the plugin (with the sanitizer in a sanitizer build), so the plugin
# registry is built in its own process rather than by GStreamer's helper program.
check() {  # check WHAT ARGS...
  local what=$1 status=0 options=$plain_options
  shift
  [ "$first" = 1 ] && options=$leak_options && what="$what, leaks checked"
  first=0
  ASAN_OPTIONS="$options" GST_REGISTRY_FORK=no timeout 120 "$GST_SEEK_CHECK" "$@" \
    >"$GST_TMP/seek.txt" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$GST_TMP/seek.txt" >&2; gst_fail "$what: seek_check status $status"; }
  gst_log "ok: $what ($(grep -c '^ok:' "$GST_TMP/seek.txt") seeks)"
}

for song in "${GST_SONGS[@]}"; do
  name=$(basename "$song" .sng)
  "$QUANDOR_TOOL" render --format raw "$song" "$GST_TMP/once.raw" || gst_fail "render of $name"
  "$QUANDOR_TOOL" render --format raw --loops 1 "$song" "$GST_TMP/loop1.raw" ||
    gst_fail "render --loops 1 of $name"
  check "$name" "$song" "$GST_TMP/once.raw"
  check "$name num-loops=1" "$song" "$GST_TMP/loop1.raw" num-loops=1
  once=$(($(stat -c %s "$GST_TMP/once.raw") / 4))
  per_loop=$(($(stat -c %s "$GST_TMP/loop1.raw") / 4 - once))
  check "$name looping output" --looping "$once" "$per_loop" "$song" "$GST_TMP/loop1.raw" \
    num-loops=1 output-mode=looping
done

# Properties changed while the song plays: later seeks render under the new settings.
song=${GST_SONGS[0]}
"$QUANDOR_TOOL" render --format raw "$song" "$GST_TMP/once.raw" || gst_fail "render"
for settings in "mute-mask=6|--mute 2,3" "boost=true|--boost" "preset=3|--preset 3"; do
  # shellcheck disable=SC2086
  "$QUANDOR_TOOL" render --format raw ${settings#*|} "$song" "$GST_TMP/then.raw" ||
    gst_fail "render ${settings#*|}"
  check "$(basename "$song" .sng) then ${settings%|*}" --then "${settings%|*}" "$GST_TMP/then.raw" \
    "$song" "$GST_TMP/once.raw"
done
echo "seek: all checks passed"
