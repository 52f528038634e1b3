#!/usr/bin/env bash
# Seeks through GStreamer's API (seek_check) in every demo song, in steady output with and
# without repeats and in looping output, each checked against quandor-tool render.
. "$(dirname "$0")/lib.sh"
[ -x "${GST_SEEK_CHECK:-}" ] || { echo "SKIP: seek_check not built (no gstreamer-app-1.0)" >&2; exit 77; }
[ -x "${QUANDOR_TOOL:-}" ] || gst_fail "QUANDOR_TOOL is not set to the built quandor-tool"
gst_demo_songs

check() {  # check WHAT ARGS...: runs seek_check in-process (it links the sanitizer itself)
  local what=$1 status=0
  shift
  timeout 120 "$GST_SEEK_CHECK" "$@" >"$GST_TMP/seek.txt" 2>&1 || status=$?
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
