#!/bin/bash
# What quandor-tool does to the files it writes to: devices, pipes, FIFOs and links are
# written and never replaced; a replaced file keeps its mode, and its old content through any
# failure or signal; an input is never overwritten; songs that would share an output are
# refused before any work; a full disk is one line. Runs as the user it is started as and,
# when that is root, again as nobody for the cases where permissions matter.
set -u
set -m  # background jobs keep SIGINT, as they do in an interactive shell
[ -x "${QUANDOR_TOOL:-}" ] || { echo "QUANDOR_TOOL not built"; exit 77; }
T=$QUANDOR_TOOL
W=$(mktemp -d)
chmod 755 "$W"
trap 'cd /; mountpoint -q "$W/full" && umount "$W/full"; rm -rf "$W"' EXIT
cd "$W" || exit 1
passed=0
failed=0
check() {  # check NAME COMMAND...: the command's success is the check
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}
status_is() {  # status_is EXPECTED COMMAND...: stderr lands in $W/stderr
  local want=$1
  shift
  "$@" >/dev/null 2>"$W/stderr"
  local got=$?
  [ "$got" = "$want" ] || { echo "  exit $got, wanted $want: $*"; cat "$W/stderr"; return 1; }
}
one_line() {  # one_line TEXT: stderr is exactly that line
  [ "$(cat "$W/stderr")" = "$1" ] || { echo "  stderr: $(cat "$W/stderr")"; echo "  wanted: $1"; return 1; }
}
nothing_beside() {  # nothing_beside DIR: no partial or temporary file left in DIR
  local left
  left=$(ls -A "$1" | grep -E 'partial|tmp' || true)
  [ -z "$left" ] || { echo "  left behind: $left"; return 1; }
}

cp "$SOURCE_DIR/songs/demo.sng" song.sng
"$T" render --seconds 2 --format raw song.sng ref.raw || exit 1
"$T" render --seconds 2 song.sng ref.wav || exit 1
"$T" render --seconds 2 song.sng ref.flac || exit 1

# Not regular files: written in place, never replaced.
check "/dev/null" status_is 0 "$T" render --format raw --seconds 30 song.sng /dev/null
check "/dev/null is a device" test -c /dev/null
check "/dev/null wav" status_is 0 "$T" render --format wav --seconds 30 song.sng /dev/null
for f in raw wav flac; do
  check "/dev/stdout $f in a pipe" cmp -s "ref.$f" <("$T" render --seconds 2 --format $f song.sng /dev/stdout | cat)
done
check "/proc/self/fd/1 in a pipe" cmp -s ref.wav <("$T" render --seconds 2 --format wav song.sng /proc/self/fd/1 | cat)
check "dump to /dev/stdout" cmp -s <("$T" dump song.sng) <("$T" dump song.sng /dev/stdout | cat)
mkfifo fifo
for f in raw wav flac; do
  cat fifo >"fifo.$f" &
  reader=$!
  check "FIFO $f writer" status_is 0 "$T" render --seconds 2 --format $f song.sng fifo
  wait $reader
  check "FIFO $f reader gets the whole render" cmp -s "ref.$f" "fifo.$f"
done
check "FIFO is still a FIFO" test -p fifo

# A symbolic link stays a link, its target gets the content.
echo old >real.wav
ln -s real.wav link.wav
mkdir sub
ln -s ../real.wav sub/rel.wav
check "through a link" status_is 0 "$T" render --seconds 2 song.sng link.wav
check "link is still a link" test -L link.wav
check "target has the new content" cmp -s ref.wav real.wav
echo old >real.wav
check "through a relative link in another folder" status_is 0 "$T" render --seconds 2 song.sng sub/rel.wav
check "relative target has the new content" cmp -s ref.wav real.wav
ln -s nowhere.wav dangling.wav
check "dangling link" status_is 0 "$T" render --seconds 2 song.sng dangling.wav
check "dangling link's target created" cmp -s ref.wav nowhere.wav

# A replaced file keeps its mode.
for mode in 600 640 755; do
  echo old >"mode$mode.wav"
  chmod "$mode" "mode$mode.wav"
  "$T" render --seconds 1 song.sng "mode$mode.wav"
  check "mode $mode survives" test "$(stat -c %a "mode$mode.wav")" = "$mode"
done
check "a new file gets the umask's mode" bash -c "umask 027; '$T' render --seconds 1 song.sng new.wav && test \$(stat -c %a new.wav) = 640"

# Signals: the old content stays, nothing is left beside OUT, the exit status is 128+signal.
mkdir sig
for s in INT:130 TERM:143 HUP:129; do
  echo old >sig/long.wav
  "$T" render --seconds 20000 song.sng sig/long.wav 2>/dev/null &
  pid=$!
  for _ in $(seq 1 100); do [ -s sig/long.wav.partial ] && break; sleep 0.05; done
  check "SIG${s%:*}: a partial file while rendering" test -e sig/long.wav.partial
  kill -"${s%:*}" $pid
  wait $pid
  status=$?
  check "SIG${s%:*}: exit $status is ${s#*:}" test $status = "${s#*:}"
  check "SIG${s%:*}: nothing left beside OUT" nothing_beside sig
  check "SIG${s%:*}: old content kept" test "$(cat sig/long.wav)" = old
done
# Parallel renders: the children's partial files go too.
mkdir par
cp song.sng one.sng
cp song.sng two.sng
"$T" render -j 2 --seconds 20000 one.sng two.sng par 2>/dev/null &
pid=$!
for _ in $(seq 1 100); do [ "$(ls par | wc -l)" = 2 ] && break; sleep 0.05; done
kill -INT $pid
wait $pid
check "parallel SIGINT exit" test $? = 130
check "parallel SIGINT leaves nothing" test -z "$(ls -A par)"
# kill -9 leaves one visibly named partial file, which the next run takes over.
"$T" render --seconds 20000 song.sng sig/long.wav 2>/dev/null &
pid=$!
for _ in $(seq 1 100); do [ -s sig/long.wav.partial ] && break; sleep 0.05; done
kill -9 $pid
wait $pid
check "kill -9 leaves long.wav.partial" test -e sig/long.wav.partial
check "next run takes it over" status_is 0 "$T" render --seconds 2 song.sng sig/long.wav
check "and says so" grep -q "long.wav.partial: left by an interrupted run" "$W/stderr"
check "next run's content" cmp -s ref.wav sig/long.wav
check "then nothing is left" nothing_beside sig

# Output = input: refused before anything is written, the input unchanged.
cp song.sng victim.sng
ln -s victim.sng victim-link.sng
ln victim.sng victim-hard.sng
ln -s victim.sng victim-stem.2.raw
"$T" dump song.sng victim.txt
for cmd in "render --format wav victim.sng victim.sng" "render --format raw victim.sng ./victim-link.sng" \
  "render --stems victim.sng victim-stem.raw" "dump victim.sng victim.sng" \
  "dump victim.sng victim-hard.sng" "build victim.txt victim.txt" "pack victim.sng victim-link.sng" \
  "unpack victim.sng victim.sng" "relayout --planar victim.sng victim-hard.sng" \
  "plot victim.sng victim-link.sng"; do
  check "refused: $cmd" status_is 2 "$T" $cmd
  check "one line: $cmd" test "$(wc -l <"$W/stderr")" = 1
  check "input unchanged: $cmd" cmp -s song.sng victim.sng
done
check "dump text unchanged" cmp -s victim.txt <("$T" dump song.sng)

# Several songs that map to one output name: refused before any work, naming both.
mkdir a b clash
cp song.sng a/demo.sng
cp song.sng b/demo.sng
for j in 1 2; do
  check "clash -j $j" status_is 2 "$T" render -j $j a/demo.sng b/demo.sng clash
  check "clash -j $j names both" one_line "quandor-tool: clash/demo.wav: both a/demo.sng and b/demo.sng would be written to it; nothing written"
  check "clash -j $j wrote nothing" test -z "$(ls -A clash)"
done

# A full disk: one line in the system's words, the old file kept, nothing left beside it.
if [ "$(id -u)" = 0 ] && mkdir full && mount -t tmpfs -o size=256k tmpfs full 2>/dev/null; then
  for f in raw wav flac; do
    echo old >"full/out.$f"
    check "full disk $f" status_is 1 "$T" render --seconds 60 song.sng "full/out.$f"
    check "full disk $f message" one_line "quandor-tool: full/out.$f: No space left on device"
    check "full disk $f old content" test "$(cat "full/out.$f")" = old
  done
  dd if=/dev/zero of=full/filler bs=1k count=250 2>/dev/null
  check "full disk dump" status_is 1 "$T" dump "$SOURCE_DIR/songs/tidepool.sng" full/x.txt
  check "full disk dump message" one_line "quandor-tool: full/x.txt: No space left on device"
  check "full disk leaves nothing" nothing_beside full
  umount full
else
  echo "SKIP: full-disk cases need root to mount a small tmpfs"
fi

# As an unprivileged user: a file it may not write is refused and kept, devices still work.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; }
  mkdir user
  cp song.sng user/song.sng
  echo old >user/locked.wav
  chmod 644 user/locked.wav  # root's, read-only to nobody
  echo old >user/mine.wav
  chown nobody user/mine.wav
  chmod 600 user/mine.wav
  chown nobody user
  check "nobody: /dev/null" status_is 0 as_nobody "$T" render --format wav --seconds 5 user/song.sng /dev/null
  check "nobody: read-only file refused" status_is 1 as_nobody "$T" render --seconds 1 user/song.sng user/locked.wav
  check "nobody: one line" one_line "quandor-tool: user/locked.wav: Permission denied"
  check "nobody: read-only file kept" test "$(cat user/locked.wav)" = old
  check "nobody: own file" status_is 0 as_nobody "$T" render --seconds 2 user/song.sng user/mine.wav
  check "nobody: own file's mode and owner" test "$(stat -c '%a %U' user/mine.wav)" = "600 nobody"
  check "nobody: own file's content" cmp -s ref.wav user/mine.wav
  # root replacing nobody's file keeps the owner.
  check "root over nobody's file" status_is 0 "$T" render --seconds 1 song.sng user/mine.wav
  check "owner kept" test "$(stat -c '%a %U' user/mine.wav)" = "600 nobody"
  check "nobody: nothing left" nothing_beside user
else
  echo "SKIP: unprivileged cases need root and setpriv"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
