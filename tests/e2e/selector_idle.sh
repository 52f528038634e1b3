#!/bin/bash
# The selector sleeps while it waits for a key. Counted, not timed, so that a busy machine
# cannot fail it: over 5 idle seconds (strace attached) the selector presents no image (every
# pass of its loop sends one to the X server) and sleeps at most 200 times a second (SDL waits
# for events in naps of 10 ms). A key press then still draws. The CPU figure is measured by
# scripts/measure_selector_cpu.sh.
here=$(dirname "$0")
. "$here/lib.sh"
e2e_require Xvfb xdotool python3 strace timeout
[ -x "${QUANDOR:-}" ] || { echo "SKIP: quandor not given" >&2; exit 77; }

mkdir -p "$E2E_TMP/music/folder"
cd "$E2E_TMP/music" || exit 1
: >empty.sng

e2e_start_xvfb
SDL_AUDIODRIVER=dummy "$QUANDOR" >"$E2E_TMP/out" 2>"$E2E_TMP/err" &
pid=$!
e2e_track "$pid"
win=$(e2e_find_window_by_pid "$pid")
e2e_wait_window_size "$win" 640 400
sleep 1  # past the start-up work and the first exposures

# Counts the syscalls of all the program's threads for SECONDS; prints "NAME COUNT" lines.
count_syscalls() {
  local seconds=$1 log=$E2E_TMP/strace.$2
  shift 2
  timeout -s INT "$seconds" strace -f -qq -c -o "$log" -p "$pid" "$@" >/dev/null 2>&1
  kill -0 "$pid" 2>/dev/null || e2e_fail "the selector ended while being counted"
  # Rows: % time, seconds, usecs/call, calls, [errors,] syscall.
  awk '$4 ~ /^[0-9]+$/ && $NF ~ /^[a-z_0-9]+$/ && $NF != "total" { print $NF, $4 }' "$log"
}

seconds=5
idle=$(count_syscalls "$seconds" idle) || exit 1
e2e_log "syscalls while idle for ${seconds}s: $(echo $idle)"
sum_of() {  # total count of the named syscalls in the list given on standard input
  awk -v names=" $* " 'index(names, " " $1 " ") { s += $2 } END { print s + 0 }'
}
presents=$(echo "$idle" | sum_of write writev sendmsg sendto)
naps=$(echo "$idle" | sum_of nanosleep clock_nanosleep poll ppoll select pselect6 epoll_wait)
echo "selector idle for ${seconds}s: $presents requests sent to the X server, $naps sleeps"
[ "$presents" -le 2 ] || e2e_fail "the idle selector sent $presents requests to the X server"
[ "$naps" -le $((200 * seconds)) ] || e2e_fail "the idle selector woke $naps times in ${seconds}s"

# The same count catches a key press: the pass it causes presents the screen again.
(sleep 1; xdotool key --window "$win" Down) &
typist=$!
busy=$(count_syscalls 3 key) || exit 1
wait "$typist"
drawn=$(echo "$busy" | sum_of write writev sendmsg sendto)
[ "$drawn" -gt 0 ] || e2e_fail "a key press sent nothing to the X server: the count sees nothing"

xdotool key --window "$win" Escape
e2e_wait_exit "$pid" 30
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS after Escape"
echo "selector_idle: passed"
