# Shared by the plugin's test scripts: GStreamer's tools run with this build's plugin.
#
#   . "$(dirname "$0")/lib.sh"
#   gst_require gst-launch-1.0              # exits 77 (skipped) when a tool is missing
#   gst_run OUT gst-launch-1.0 ...          # output (both streams) to OUT; returns the status
#
# gst_run gives every tool a registry of its own, the build tree's plugin folder, a time
# limit, and, in a sanitizer build, the sanitizer's runtime preloaded (GStreamer's tools are
# not built with it). Its output must hold no sanitizer report.
set -u

GST_TMP=$(mktemp -d "${TMPDIR:-/tmp}/gst-test.XXXXXX")
trap 'rm -rf "$GST_TMP"' EXIT

gst_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

gst_log() {
  echo "-- $*" >&2
}

gst_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed" >&2; exit 77; }
  done
}

[ -d "${GST_QUANDOR_PLUGIN_DIR:-}" ] || gst_fail "GST_QUANDOR_PLUGIN_DIR is not set to the plugin's folder"
export GST_REGISTRY="$GST_TMP/registry.bin"
export GST_PLUGIN_PATH="$GST_QUANDOR_PLUGIN_DIR"

# GStreamer and GLib keep allocations for the life of the process that LeakSanitizer would
# report from the tools; the plugin's own leaks are checked in-process by seek_check.
GST_SANITIZER_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

gst_run() {
  local out=$1 status=0
  shift
  env ${GST_QUANDOR_PRELOAD:+LD_PRELOAD="$GST_QUANDOR_PRELOAD"} \
    ASAN_OPTIONS="$GST_SANITIZER_OPTIONS" timeout 120 "$@" </dev/null >"$out" 2>&1 || status=$?
  if grep -Eq 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|WARNING: ThreadSanitizer' "$out"; then
    cat "$out" >&2
    gst_fail "sanitizer report from: $*"
  fi
  [ "$status" -ne 124 ] || { cat "$out" >&2; gst_fail "still running after 120 s: $*"; }
  return "$status"
}

# The demo songs (at least one, else the script is skipped).
gst_demo_songs() {
  shopt -s nullglob
  GST_SONGS=("$SOURCE_DIR"/songs/*.sng)
  shopt -u nullglob
  [ "${#GST_SONGS[@]}" -gt 0 ] || { echo "SKIP: no demo song in songs/" >&2; exit 77; }
}
