#!/usr/bin/env bash
# gst-discoverer-1.0 reports each demo song's duration to the nanosecond (its frames once
# through at 48000 a second, rounded down) and its title; a song whose message is code page
# 437 text gets its title in UTF-8.
. "$(dirname "$0")/lib.sh"
gst_require gst-discoverer-1.0
[ -x "${QUANDOR_TOOL:-}" ] || gst_fail "QUANDOR_TOOL is not set to the built quandor-tool"
gst_demo_songs

# discover SONG DURATION TITLE
discover() {
  local song=$1 duration=$2 title=$3 out="$GST_TMP/discover.txt"
  gst_run "$out" gst-discoverer-1.0 -v "$song" ||
    { cat "$out" >&2; gst_fail "gst-discoverer-1.0 failed on $song"; }
  grep -Fxq "  Duration: $duration" "$out" ||
    { cat "$out" >&2; gst_fail "$(basename "$song"): no duration $duration"; }
  grep -Fxq "      title: $title" "$out" ||
    { cat "$out" >&2; gst_fail "$(basename "$song"): no title '$title'"; }
  grep -Fxq "      audio codec: Quandor" "$out" ||
    { cat "$out" >&2; gst_fail "$(basename "$song"): no codec tag"; }
  gst_log "ok: $(basename "$song"): $duration, '$title'"
}

# H:MM:SS.nnnnnnnnn of FRAMES at 48000 frames a second.
time_of_frames() {
  python3 -c 'import sys
ns = int(sys.argv[1]) * 10**9 // 48000
s, n = divmod(ns, 10**9)
print("%d:%02d:%02d.%09d" % (s // 3600, s // 60 % 60, s % 60, n))' "$1"
}

for song in "${GST_SONGS[@]}"; do
  bytes=$("$QUANDOR_TOOL" render --format raw "$song" - | wc -c) || gst_fail "render of $song"
  # The demo songs' messages begin with their name, then the scroller's gap.
  case $(basename "$song") in
    demo.sng) title="QUANDOR DEMO" ;;
    pocket.sng) title="POCKET" ;;
    tidepool.sng) title="TIDEPOOL" ;;
    *) gst_fail "no title known for $(basename "$song"): add it here" ;;
  esac
  discover "$song" "$(time_of_frames $((bytes / 4)))" "$title"
done

# One channel, 7 rows at 50 rows a second; message "Caf\x82 \x0e" (code page 437: e acute and
# a note), the scroller's gap, then more.
{
  printf 'QTN\x11\x32\x00\x00\x00\x00\x00\x0e\x00\x00\x00\x00\x00'
  printf 'Caf\x82 \x0e  second'
  for _ in 1 2 3 4 5 6 7; do printf '\x00\x04\x80\x00\xc0\xff'; done
} >"$GST_TMP/cafe.sng"
discover "$GST_TMP/cafe.sng" "$(time_of_frames $((7 * 960)))" "Café ♫"
echo "discoverer: all checks passed"
