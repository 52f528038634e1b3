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

# Sends the close request until CHECK (a command) succeeds, at most 4 times, 10 s apart, as a
# person would press the close button again. Known open fault: with the machine's cores kept
# busy by other processes, the ASan-built player sometimes stops seeing close requests for
# good (its loop keeps running; the event never reaches its poll). Alone, as ctest runs this
# script, it has not happened.
close_until() {
  local win=$1 check=$2 try i
  for try in 1 2 3 4; do
    e2e_close_window "$win"
    for i in $(seq 1 100); do
      $check && return 0
      sleep 0.1
    done
    e2e_log "close request $try not acted on after 10 s; sending it again"
  done
  return 1
}
titled_selector() { [ "$(xdotool getwindowname "$win" 2>/dev/null)" = "Quandor" ]; }
ended() { ! kill -0 "$pid" 2>/dev/null; }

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
close_until "$win" titled_selector || e2e_fail "the player did not leave on the close request"
sleep 0.5
kill -0 "$pid" 2>/dev/null || e2e_fail "closing the player's window ended the program"
close_until "$win" ended || e2e_fail "the selector did not end on the close request"
e2e_wait_exit "$pid" 30
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS after closing the selector"

e2e_log "one song from the command line"
SDL_AUDIODRIVER=dummy "$QUANDOR" "$E2E_TMP/music/tune.sng" >"$E2E_TMP/out" 2>"$E2E_TMP/err" &
pid=$!
e2e_track "$pid"
win=$(e2e_find_window_by_pid "$pid")
e2e_wait_window_name "$win" "Quandor - tune.sng"
close_until "$win" ended || e2e_fail "the player did not end on the close request"
e2e_wait_exit "$pid" 30
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS after closing the player"
echo "window_close: passed"
