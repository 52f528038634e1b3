#!/usr/bin/env bash
# Every refused row of the README's bad-input table, played by gst-launch-1.0 into fakesink:
# an error message that carries the library's reason and a non-zero exit status, never a
# crash or a hang; through decodebin too for the inputs that start with "QTN" (the others are
# not songs and decodebin says it cannot tell their type). Then the rows where the file cannot
# be read at all: filesrc's error.
#
# The song arrives through a pipe a second after gst-launch-1.0 starts (with the plugin
# registry already built, so that it starts at once): gst-launch-1.0 1.22 loses an error posted
# before its main loop runs and then waits forever (wavparse given a bad file hangs it the same
# way), and these small inputs are refused at once.
. "$(dirname "$0")/lib.sh"
gst_require gst-launch-1.0
[ -x "${GST_BAD_SONGS:-}" ] || gst_fail "GST_BAD_SONGS is not set to gst_bad_songs"
gst_run "$GST_TMP/registry.txt" gst-inspect-1.0 quandordec || gst_fail "no quandordec"
mkdir "$GST_TMP/songs"
"$GST_BAD_SONGS" "$GST_TMP/songs" >"$GST_TMP/cases.tsv" || gst_fail "gst_bad_songs failed"

# refused FILE REASON ELEMENTS...: the pipeline fdsrc ! ELEMENTS ! fakesink fails with REASON.
refused() {
  local file=$1 reason=$2 status=0 out="$GST_TMP/launch.txt"
  shift 2
  env ${GST_QUANDOR_PRELOAD:+LD_PRELOAD="$GST_QUANDOR_PRELOAD"} \
    ASAN_OPTIONS="$GST_SANITIZER_OPTIONS" timeout 60 \
    gst-launch-1.0 fdsrc fd=3 ! "$@" ! fakesink 3< <(sleep 1; cat "$file") </dev/null \
    >"$out" 2>&1 || status=$?
  grep -Eq 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$out" &&
    { cat "$out" >&2; gst_fail "$(basename "$file"): sanitizer report"; }
  [ "$status" -ne 124 ] || { cat "$out" >&2; gst_fail "$(basename "$file") via $*: hangs"; }
  [ "$status" -ne 0 ] || { cat "$out" >&2; gst_fail "$(basename "$file") via $*: exit status 0"; }
  grep -Fq -- "ERROR: from element " "$out" ||
    { cat "$out" >&2; gst_fail "$(basename "$file") via $*: no error message"; }
  grep -Fq -- "$reason" "$out" ||
    { cat "$out" >&2; gst_fail "$(basename "$file") via $*: the error lacks '$reason'"; }
}

count=0
while IFS=$'\t' read -r file reason; do
  refused "$file" "quandordec0: $reason" quandordec
  if [ "$(head -c 3 "$file")" = QTN ]; then
    refused "$file" "quandordec0: $reason" decodebin
  else
    refused "$file" "GstTypeFindElement:typefind: " decodebin  # its own words
  fi
  count=$((count + 1))
  gst_log "ok: $(basename "$file" .sng): $reason"
done <"$GST_TMP/cases.tsv"
[ "$count" -ge 17 ] || gst_fail "only $count cases were written"

# Files that cannot be read: filesrc refuses them before anything is decoded.
touch "$GST_TMP/plain.sng" "$GST_TMP/locked.sng"
chmod 0 "$GST_TMP/locked.sng"
cases=("$GST_TMP/missing.sng|No such file"
  "$GST_TMP/plain.sng/x.sng|Not a directory"
  "$GST_TMP/songs|is a directory")
[ "$(id -u)" -ne 0 ] && cases+=("$GST_TMP/locked.sng|Permission denied")  # root reads it anyway
for c in "${cases[@]}"; do
  path=${c%|*}
  reason=${c#*|}
  status=0
  gst_run "$GST_TMP/launch.txt" gst-launch-1.0 filesrc location="$path" ! decodebin ! fakesink ||
    status=$?
  [ "$status" -ne 0 ] && grep -Fq "ERROR: from element /GstPipeline:pipeline0/GstFileSrc" \
    "$GST_TMP/launch.txt" && grep -Fq "$reason" "$GST_TMP/launch.txt" ||
    { cat "$GST_TMP/launch.txt" >&2; gst_fail "$path: status $status without filesrc's '$reason'"; }
  gst_log "ok: $reason"
done
echo "bad_input: $count refused songs and ${#cases[@]} unreadable files, all checks passed"
