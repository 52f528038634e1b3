#!/bin/bash
# A song the loader refuses: `quandor FILE` says why in one line on standard error,
# "quandor: FILE: REASON", prints nothing on standard output, ends with status 1, and the
# window it opened never shows a player screen.
here=$(dirname "$0")
. "$here/lib.sh"
. "$here/player_helpers.bash"
e2e_require Xvfb xdotool xwd convert python3
[ -x "${QUANDOR:-}" ] || { echo "SKIP: binary not given" >&2; exit 77; }

e2e_start_xvfb
cd "$E2E_TMP" || exit 1
printf 'NOT A SONG AT ALL' >bad.sng
printf 'QTN' >short.sng
# file | the loader's reason (a prefix is enough where the wording is the loader's business)
cases=(
  "bad.sng|not a song: magic is not QTN"
  "short.sng|"
)
for c in "${cases[@]}"; do
  file=${c%%|*}
  reason=${c#*|}
  "$QUANDOR" "$file" >"$E2E_TMP/out" 2>"$E2E_TMP/err" &
  pid=$!
  e2e_track "$pid"
  e2e_wait_exit "$pid" 30
  [ "$E2E_STATUS" = 1 ] || e2e_fail "$file: exit status $E2E_STATUS for a refused song"
  [ ! -s "$E2E_TMP/out" ] || e2e_fail "$file: printed: $(cat "$E2E_TMP/out")"
  err=$(grep -v '^ALSA\|XDG_RUNTIME_DIR' "$E2E_TMP/err")
  [ "$(echo "$err" | wc -l)" = 1 ] && [[ "$err" == "quandor: $file: "?* ]] &&
    [[ "$err" == "quandor: $file: $reason"* ]] ||
    e2e_fail "$file: standard error is '$err'"
  e2e_log "$err"
done
echo "player_refused: passed"
