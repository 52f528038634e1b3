#!/bin/bash
# The window on a desktop: its title names the program, and the song while one plays; the
# window manager's close request (WM_DELETE_WINDOW) acts as Escape: it leaves the player (back
# to the selector, or out of the program when the song came from the command line) and ends
# the selector with status 0.
here=$(dirname "$0")
. "$here/lib.sh"
. "$here/player_helpers.bash"
e2e_require Xvfb xdotool python3
[ -x "${QUANDOR:-}" ] || { echo "SKIP: quandor not given" >&2; exit 77; }
E2E_XLIB_PYTHON=$(e2e_xlib_python) || exit 77

e2e_start_xvfb
mkdir -p "$E2E_TMP/music"
cd "$E2E_TMP/music" || exit 1
player_make_song tune.sng
# Listed: <..> tune.sng.

e2e_log "selector: title, a song from it, close requests"
SDL_AUDIODRIVER=dummy "$QUANDOR" >"$E2E_TMP/out" 2>"$E2E_TMP/err" &
pid=$!
e2e_track "$pid"
win=$(e2e_find_window_by_pid "$pid")
e2e_wait_window_name "$win" "Quandor"
xdotool key --window "$win" Down Return
e2e_wait_window_name "$win" "Quandor - tune.sng"
e2e_close_window "$win"
e2e_wait_window_name "$win" "Quandor"
sleep 0.5
kill -0 "$pid" 2>/dev/null || e2e_fail "closing the player's window ended the program"
e2e_close_window "$win"
e2e_wait_exit "$pid" 30
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS after closing the selector"

e2e_log "one song from the command line"
SDL_AUDIODRIVER=dummy "$QUANDOR" "$E2E_TMP/music/tune.sng" >"$E2E_TMP/out" 2>"$E2E_TMP/err" &
pid=$!
e2e_track "$pid"
win=$(e2e_find_window_by_pid "$pid")
e2e_wait_window_name "$win" "Quandor - tune.sng"
e2e_close_window "$win"
e2e_wait_exit "$pid" 30
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS after closing the player"
echo "window_close: passed"
