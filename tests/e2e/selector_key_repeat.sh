#!/bin/bash
# A held key repeats in the selector after 300 ms, then every 30 ms. The X server's own repeat
# is switched off, so every repeat comes from the program. Counted against the time the key
# was really held (a loaded machine may stretch it): Down held for about a second moves the bar
# at least twice beyond the press, and never more than one row per 30 ms after the first 300.
here=$(dirname "$0")
. "$here/lib.sh"
e2e_require Xvfb xdotool xwd convert python3
[ -x "${QUANDOR:-}" ] || { echo "SKIP: quandor not given" >&2; exit 77; }
E2E_XLIB_PYTHON=$(e2e_xlib_python) || exit 77

mkdir -p "$E2E_TMP/music"
cd "$E2E_TMP/music" || exit 1
for i in $(seq 10 69); do : >"s$i.sng"; done

e2e_start_xvfb
"$E2E_XLIB_PYTHON" -c '
from Xlib import X, display
d = display.Display()
d.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)
d.sync()' || e2e_fail "could not switch off the X server's key repeat"
SDL_AUDIODRIVER=dummy "$QUANDOR" >"$E2E_TMP/out" 2>"$E2E_TMP/err" &
pid=$!
e2e_track "$pid"
win=$(e2e_find_window_by_pid "$pid")
e2e_wait_window_size "$win" 640 400
e2e_wait_window_name "$win" "Quandor"
sleep 0.5

down_at=$(date +%s%N)
xdotool keydown --window "$win" Down
sleep 1
xdotool keyup --window "$win" Down
held_ms=$((($(date +%s%N) - down_at) / 1000000))
sleep 1
e2e_screenshot "$win" "$E2E_TMP/held.png"

# The bar on a song is bright blue from column 0; find its row among the 47 list rows.
pairs=()
for row in $(seq 2 48); do pairs+=("0,$((row * 8))"); done
bar=$(e2e_pixels "$E2E_TMP/held.png" "${pairs[@]}" | grep -n '^0 0 255$' | cut -d: -f1)
[ -n "$bar" ] || e2e_fail "no bar on the screen"
moves=$((bar - 1))
most=$((1 + (held_ms - 300) / 30 + 1))
e2e_log "Down held for $held_ms ms moved the bar $moves rows (at most $most)"
[ "$moves" -ge 3 ] && [ "$moves" -le "$most" ] ||
  e2e_fail "Down held for $held_ms ms moved the bar $moves rows, expected 3 to $most"

xdotool key --window "$win" Escape
e2e_wait_exit "$pid" 30
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS after Escape"
echo "selector_key_repeat: passed"
