#!/usr/bin/env bash
# gst-play-1.0 (playbin) plays a demo song to its end and exits, finding the plugin on its own.
. "$(dirname "$0")/lib.sh"
gst_require gst-play-1.0
gst_demo_songs
song=${GST_SONGS[0]}
for s in "${GST_SONGS[@]}"; do  # the shortest, by file size
  [ "$(stat -c %s "$s")" -lt "$(stat -c %s "$song")" ] && song=$s
done
# fakesink does not wait for the clock, so the song plays faster than real time.
gst_run "$GST_TMP/play.txt" gst-play-1.0 --no-interactive --audiosink=fakesink "$song" ||
  { cat "$GST_TMP/play.txt" >&2; gst_fail "gst-play-1.0 failed on $(basename "$song")"; }
grep -q "Reached end of play list" "$GST_TMP/play.txt" ||
  { cat "$GST_TMP/play.txt" >&2; gst_fail "gst-play-1.0 did not reach the end"; }
if grep -Eq "ERROR|WARNING" "$GST_TMP/play.txt"; then
  cat "$GST_TMP/play.txt" >&2
  gst_fail "gst-play-1.0 reported a problem"
fi
echo "play: $(basename "$song") played to its end"
