#!/bin/bash
# What the command line answers: -h and --help print the usage text, --version the version,
# both with status 0 and no window (a refused song: player_refused.sh); a file that cannot be
# read keeps the fatal report (standard output, status 2) and names the file on standard error; without a display SDL's silent fallback to an
# off-screen driver is refused with the "?SDL: ... ERROR" line and status 254.
here=$(dirname "$0")
. "$here/lib.sh"
e2e_require grep
[ -x "${QUANDOR:-}" ] || { echo "SKIP: quandor not given" >&2; exit 77; }
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
cd "$E2E_TMP" || exit 1

# Runs quandor with the given arguments (environment first, as for env); sets STATUS and
# leaves its output in out and err. A run that would wait for a window is cut after 20 s.
run() {
  STATUS=0
  env "$@" </dev/null >out 2>err || STATUS=$?
}
expect() {  # STATUS OUT-FILE-CONTENT ERR-FILE-CONTENT what
  [ "$STATUS" = "$1" ] || e2e_fail "$4: status $STATUS, expected $1 (stdout: $(head -c 300 out))"
  [ "$(cat out)" = "$2" ] || e2e_fail "$4: standard output is '$(cat out)', expected '$2'"
  [ "$(cat err)" = "$3" ] || e2e_fail "$4: standard error is '$(cat err)', expected '$3'"
}

usage=$(printf '\342\226\210\342\226\210 ZORVEK Kestrapal_w32 b20080226%36s' '')
usage+=$'\u2588\u2588\u2588\u2588\u2588\u2593\u2593\u2593\u2592\u2592\u2591'
usage+=$'Syntax: Quandor <file.sng>\nEnvvars: QUANDOR_PRECALC: Set Latency'
for arg in -h --help /?; do
  # A video driver that does not exist: any SDL start-up would fail with 254.
  run SDL_VIDEODRIVER=no-such-driver timeout 20 "$QUANDOR" "$arg"
  expect 0 "$usage" "" "$arg"
done
run SDL_VIDEODRIVER=no-such-driver timeout 20 "$QUANDOR" --version
version=$(sed -n 's/^project(quandor VERSION \([0-9.]*\).*/\1/p' "${SOURCE_DIR:-.}/CMakeLists.txt")
[ -n "$version" ] || version=$(sed -n 's/^quandor \([0-9.]*\)$/\1/p' out)
expect 0 "quandor $version" "" "--version"

# With the dummy drivers SDL is asked for, the program runs without a display.
dummy=(SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 20 "$QUANDOR")
run "${dummy[@]}" missing.sng
[ "$STATUS" = 2 ] || e2e_fail "missing file: status $STATUS, expected 2"
[ "$(head -n2 out | head -c 25)" = $'File not found.\nRuntime e' ] ||
  e2e_fail "missing file: the report is '$(head -n2 out)'"
[ "$(cat err)" = "quandor: missing.sng: No such file or directory" ] ||
  e2e_fail "missing file: standard error is '$(cat err)'"
mkdir folder.sng
run "${dummy[@]}" folder.sng
[ "$STATUS" = 5 ] && [ "$(head -n1 out)" = "File access denied." ] &&
  [ "$(cat err)" = "quandor: folder.sng: Is a directory" ] ||
  e2e_fail "a folder: status $STATUS, '$(head -n1 out)', standard error '$(cat err)'"

# No display at all: neither X nor Wayland, and no driver asked for.
player_song=song.sng
printf 'QTN\x11\x32\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$player_song"
printf '\x00\x03\x00\x00\xff\xff%.0s' $(seq 1 500) >>"$player_song"
for args in "$player_song" ""; do
  run -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy timeout 20 \
    "$QUANDOR" $args
  [ "$STATUS" = 254 ] || e2e_fail "no display ('$args'): status $STATUS, expected 254"
  [ "$(wc -l <out)" = 1 ] && grep -Eq '^\?SDL: .*display.*  ERROR$' out ||
    e2e_fail "no display ('$args'): printed '$(cat out)'"
done
echo "shell_command_line: passed"
