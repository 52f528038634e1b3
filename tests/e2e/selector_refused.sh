#!/bin/bash
# Return in the selector on a song the loader refuses: the selector stays, and its last row
# shows the file and the loader's reason in light red until the next key, which also acts.
here=$(dirname "$0")
. "$here/lib.sh"
. "$here/player_helpers.bash"
e2e_require Xvfb xdotool xwd convert python3
[ -x "${QUANDOR:-}" ] || { echo "SKIP: quandor not given" >&2; exit 77; }

LIGHT_RED="255 0 0"
mkdir -p "$E2E_TMP/music"
cd "$E2E_TMP/music" || exit 1
printf 'NOT A SONG AT ALL' >bad.sng
player_make_song tune.sng
# Listed: <..> bad.sng tune.sng on rows 2 to 4.

e2e_start_xvfb
SDL_AUDIODRIVER=dummy "$QUANDOR" >"$E2E_TMP/out" 2>"$E2E_TMP/err" &
pid=$!
e2e_track "$pid"
win=$(e2e_find_window_by_pid "$pid")
e2e_wait_window_size "$win" 640 400
xdotool key --window "$win" Down Return
e2e_screenshot_until "$win" "$E2E_TMP/notice.png" 30 player_cell_is 0 49 "$BLACK" "$LIGHT_RED"
kill -0 "$pid" 2>/dev/null || e2e_fail "the selector ended after a refused song"
# "bad.sng: not a song: magic is not QTN" from column 0 of row 49.
player_expect_cell "$E2E_TMP/notice.png" 0 49 "notice 'b'" "$BLACK" "$LIGHT_RED"
player_expect_cell "$E2E_TMP/notice.png" 7 49 "notice ':'" "$BLACK" "$LIGHT_RED"
player_expect_cell "$E2E_TMP/notice.png" 8 49 "notice blank" "$BLACK"
player_expect_cell "$E2E_TMP/notice.png" 34 49 "notice 'Q'" "$BLACK" "$LIGHT_RED"
player_expect_cell "$E2E_TMP/notice.png" 36 49 "notice 'N'" "$BLACK" "$LIGHT_RED"
player_expect_cell "$E2E_TMP/notice.png" 37 49 "after the notice" "$BLACK"
# The bar stays on bad.sng (row 3).
player_expect_cell "$E2E_TMP/notice.png" 0 3 "bar on bad.sng" "$BRIGHT_BLUE"

xdotool key --window "$win" Down
e2e_screenshot_until "$win" "$E2E_TMP/after.png" 30 player_cell_is 0 4 "$BRIGHT_BLUE"
player_expect_cell "$E2E_TMP/after.png" 0 49 "row 49 after a key" "$BLACK"
player_expect_cell "$E2E_TMP/after.png" 36 49 "row 49 after a key" "$BLACK"
player_expect_cell "$E2E_TMP/after.png" 0 4 "bar moved to tune.sng" "$BRIGHT_BLUE"

xdotool key --window "$win" Escape
e2e_wait_exit "$pid" 30
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS after Escape"
echo "selector_refused: passed"
