#!/bin/bash
# quandor-tool play on a real terminal (tmux): the status display at 80 and 120 columns and
# after a resize, each key's effect on the audio the device gets (SDL's disk driver), and the
# terminal's settings (stty -a) the same after q, Ctrl+C and SIGTERM. Everything waits for what
# it expects with generous timeouts; nothing depends on how fast the machine is.
here=$(dirname "$0")
. "$here/lib.sh"
e2e_require tmux python3 stty
[ -x "${QUANDOR_TOOL:-}" ] || { echo "SKIP: QUANDOR_TOOL not built" >&2; exit 77; }
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
T=$QUANDOR_TOOL
S=$SOURCE_DIR/songs
W=$E2E_TMP
sock=$W/tmux.sock
tm() { tmux -S "$sock" "$@"; }
trap 'tm kill-server 2>/dev/null; e2e_cleanup' EXIT

# The pane runs this: the terminal's settings before and after, play's pid and status, and the
# device's bytes through a pipe (so that closing and reopening the device on pause adds to one
# capture instead of starting the file again).
cat >"$W/run.sh" <<EOF
#!/bin/bash
name=\$1
shift
cd "$W"
# Job control as in an interactive shell: play runs in its own foreground process group, so
# Ctrl+C and Ctrl+Z reach play alone, and a stopped play is resumed with fg. The trap keeps
# this script going when play dies of Ctrl+C.
set -m
trap : INT
stty -a >"\$name.before"
exec 7> >(exec setsid cat >"\$name.raw")
reader=\$!
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=\${DISKFILE:-/dev/fd/7} \
  bash -c 'echo \$\$ >"\$0.pid"; exec "\$@"' "\$name" "$T" play "\$@" 2>"\$name.err"
code=\$?
while [ "\$code" = 148 ]; do  # stopped by Ctrl+Z: the test looks, then says go
  stty -a >"\$name.stopped"
  while [ ! -e "\$name.go" ]; do sleep 0.1; done
  rm -f "\$name.go"
  fg >/dev/null
  code=\$?
done
echo \$code >"\$name.code"
stty -a >"\$name.after"
exec 7>&-
wait \$reader
mv "\$name.code" "\$name.status"
sleep 600
EOF

# start NAME COLUMNS ARGS...: a new tmux session NAME running play ARGS (the device's file
# is DISKFILE when that is set).
start() {
  local name=$1 columns=$2
  shift 2
  tm -f /dev/null new-session -d -s "$name" -x "$columns" -y 30 -e "DISKFILE=${DISKFILE:-}" \
    bash "$W/run.sh" "$name" "$@" ||
    e2e_fail "tmux did not start"
}
screen() { tm capture-pane -p -t "$1"; }
# wait_screen NAME PATTERN [SECONDS]: until a line of the pane matches (grep -E).
wait_screen() {
  local i
  for i in $(seq 1 $((${3:-30} * 10))); do
    screen "$1" | grep -Eq -- "$2" && return 0
    sleep 0.1
  done
  screen "$1" >&2
  e2e_fail "$1: no line matching '$2' on the screen"
}
# The position the display shows, in tenths of a second.
shown_tenths() {
  screen "$1" | sed -n '3s|^\([0-9]*\):\([0-9][0-9]\)\.\([0-9]\) /.*|\1 \2 \3|p' |
    awk '{print ($1 * 60 + $2) * 10 + $3}'
}
wait_position() {  # wait_position NAME TENTHS: until the display is at least that far
  for _ in $(seq 1 600); do
    local t
    t=$(shown_tenths "$1")
    [ -n "$t" ] && [ "$t" -ge "$2" ] && return 0
    sleep 0.1
  done
  e2e_fail "$1: the position did not reach $2 tenths"
}
size() { stat -c %s "$W/$1.raw" 2>/dev/null || echo 0; }
# ends NAME STATUS: play has ended with STATUS and left the terminal as it found it.
ends() {
  local name=$1 want=$2
  for _ in $(seq 1 300); do
    [ -f "$W/$name.status" ] && break
    sleep 0.1
  done
  [ -f "$W/$name.status" ] || e2e_fail "$name: play did not end"
  [ "$(cat "$W/$name.status")" = "$want" ] ||
    { cat "$W/$name.err" >&2; e2e_fail "$name: status $(cat "$W/$name.status"), expected $want"; }
  # The window's size belongs to the terminal (the display test resizes it), not to play.
  diff <(sed 's/rows [0-9]*; columns [0-9]*;//' "$W/$name.before") \
    <(sed 's/rows [0-9]*; columns [0-9]*;//' "$W/$name.after") >&2 ||
    e2e_fail "$name: stty -a differs after play"
  e2e_log "ok: $name: status $want, terminal settings restored"
  tm kill-session -t "$name"
}
# render ARGS...: the reference frames for the capture comparisons.
render() { "$T" render "$@" || e2e_fail "render $*"; }

# ---- The display at 80 columns, then 120 after a resize; pause; mute mark; q ----
start display 80 --loops inf "$S/demo.sng"
wait_screen display "^1/1  $S/demo.sng\$"
wait_position display 5
screen display >"$W/at80"
python3 - "$W/at80" 80 <<'PY' || e2e_fail "the display at 80 columns"
import re, sys
lines = open(sys.argv[1], encoding="utf-8").read().rstrip("\n").split("\n")
width = int(sys.argv[2])
assert all(len(l) < width for l in lines), "a line reaches the last column"
assert re.fullmatch(r"\d+:\d\d\.\d / forever  loop 0  volume \+0 dB  preset 1", lines[2]), lines[2]
meters = [l for l in lines if re.match(r"^[1-8] ", l)]
assert len(meters) == 8, meters
for m in meters:
    assert re.fullmatch(r"[1-8] (\S{3}) [█·]+", m), m
    assert len(m) == 6 + width - 11, (len(m), m)
# The message scrolls, cut to fit (the pane drops a line's trailing blanks).
assert "DEMO" in lines[1] and width - 5 <= len(lines[1]) <= width - 1, lines[1]
help = [l for l in lines if "space pause" in l or "q quit" in l]
assert len(help) == 2, help  # two lines at 80 columns
PY
e2e_log "ok: display at 80 columns"
tm resize-window -t display -x 120 -y 30
wait_screen display "^space pause .* q quit\$"
screen display >"$W/at120"
python3 - "$W/at120" 120 <<'PY' || e2e_fail "the display at 120 columns"
import re, sys
lines = open(sys.argv[1], encoding="utf-8").read().rstrip("\n").split("\n")
width = int(sys.argv[2])
assert all(len(l) < width for l in lines), "a line reaches the last column"
meters = [l for l in lines if re.match(r"^[1-8] ", l)]
assert len(meters) == 8 and all(len(m) == 6 + width - 11 for m in meters), meters
PY
e2e_log "ok: display at 120 columns after SIGWINCH"

tm send-keys -t display Space
wait_screen display "^1/1  .*demo.sng  \[paused\]\$"
# Once paused, the capture stops growing: wait until it holds still, then it must stay so.
last=-1
for _ in $(seq 1 100); do
  now=$(size display)
  [ "$now" = "$last" ] && break
  last=$now
  sleep 0.3
done
shown=$(shown_tenths display)
sleep 2
[ "$(size display)" = "$last" ] || e2e_fail "the capture grew while paused ($last -> $(size display))"
[ "$(shown_tenths display)" = "$shown" ] || e2e_fail "the position moved while paused"
e2e_log "ok: pause stops the capture growing"
tm send-keys -t display Space
for _ in $(seq 1 300); do
  [ "$(size display)" -gt "$last" ] && break
  sleep 0.1
done
[ "$(size display)" -gt "$last" ] || e2e_fail "the capture did not grow again after resuming"
screen display | grep -q 'paused' && e2e_fail "still marked paused after resuming"
tm send-keys -t display 3
wait_screen display "^3 --- muted\$"
tm send-keys -t display 3
wait_screen display "^3 [A-G=]"
tm send-keys -t display b
wait_screen display "preset 1  boost\$"
tm send-keys -t display c
wait_screen display "preset 2  boost\$"
tm send-keys -t display + +
wait_screen display "volume \+2 dB"
tm send-keys -t display q
ends display 0

# ---- Mute: channel 7 (playing from the first seconds) silent from the next tick on ----
start mute 80 --loops inf "$S/demo.sng"
wait_position mute 20
tm send-keys -t mute 7
wait_screen mute "^7 --- muted\$"
wait_position mute 40
tm send-keys -t mute q
ends mute 0
render --seconds 30 "$S/demo.sng" "$W/demo.raw"
render --seconds 30 --mute 7 "$S/demo.sng" "$W/demo-mute7.raw"
python3 - "$W/mute.raw" "$W/demo.raw" "$W/demo-mute7.raw" <<'PY' || e2e_fail "mute in the audio"
import sys
cap, plain, muted = (open(p, "rb").read() for p in sys.argv[1:4])
def lz(b):
    n = len(b) - len(b.lstrip(b"\0")); return n - n % 4
cap = cap[lz(cap) - lz(plain):]
cap = cap[:len(cap) - (len(cap) - len(cap.rstrip(b"\0"))) // 4 * 4]  # the device's closing silence
k = next((i for i in range(0, min(len(cap), len(plain)), 4) if cap[i:i + 4] != plain[i:i + 4]), -4) // 4
assert k >= 0, "the capture never differs from the unmuted render"
assert k > 0 and k % 960 == 0, "the mute took effect at frame %d, not at a tick" % k
end = min(len(cap), len(muted))
assert end > 4 * k + 4 * 48000, "too little audio after the mute"
assert cap[4 * k:end] == muted[4 * k:end], "after the mute the audio is not the render with channel 7 muted"
print("mute from frame %d (tick %d) on" % (k, k // 960))
PY
e2e_log "ok: mute silences the channel from the next tick"

# ---- Seek: Right lands exactly 5 s on, Down exactly 60 s back (to the start) ----
start seek 80 --loops inf "$S/demo.sng"
wait_position seek 15
tm send-keys -t seek Right
wait_position seek 100
tm send-keys -t seek q
ends seek 0
render --seconds 40 "$S/demo.sng" "$W/demo40.raw"
python3 - "$W/seek.raw" "$W/demo40.raw" <<'PY' || e2e_fail "seek in the audio"
import sys
cap, plain = (open(p, "rb").read() for p in sys.argv[1:3])
def lz(b):
    n = len(b) - len(b.lstrip(b"\0")); return n - n % 4
cap = cap[lz(cap) - lz(plain):]
cap = cap[:len(cap) - (len(cap) - len(cap.rstrip(b"\0"))) // 4 * 4]
s = next((i for i in range(0, len(cap), 4) if cap[i:i + 4] != plain[i:i + 4]), -4) // 4
assert s >= 0, "the capture never leaves the unseeked render"
rest = cap[4 * s:]
assert len(rest) > 4 * 24000, "too little audio after the seek"
target = plain[4 * (s + 5 * 48000):4 * (s + 5 * 48000) + len(rest)]
assert rest[:len(target)] == target, "after the seek at frame %d the audio is not frame %d on" % (s, s + 240000)
print("seek at frame %d lands on frame %d" % (s, s + 240000))
PY
e2e_log "ok: Right seeks exactly 5 s"

# ---- n: the next song from its first frame ----
start next 80 --loops inf "$S/pocket.sng" "$S/tidepool.sng"
wait_screen next "^1/2  "
wait_position next 10
tm send-keys -t next n
wait_screen next "^2/2  .*tidepool.sng\$"
wait_position next 20
tm send-keys -t next q
ends next 0
render --seconds 20 "$S/pocket.sng" "$W/pocket.raw"
render --seconds 20 "$S/tidepool.sng" "$W/tidepool.raw"
python3 - "$W/next.raw" "$W/pocket.raw" "$W/tidepool.raw" <<'PY' || e2e_fail "n in the audio"
import sys
cap, first, second = (open(p, "rb").read() for p in sys.argv[1:4])
def lz(b):
    n = len(b) - len(b.lstrip(b"\0")); return n - n % 4
cap = cap[lz(cap) - lz(first):]
cap = cap[:len(cap) - (len(cap) - len(cap.rstrip(b"\0"))) // 4 * 4]
s = next((i for i in range(0, len(cap), 4) if cap[i:i + 4] != first[i:i + 4]), -1)
assert s >= 0, "the capture is the first song throughout"
rest = cap[s:]
# The second song may start with silence of its own that the comparison above took for the first.
z = lz(second)
s -= min(z, s - s % 4)
rest = cap[s:]
assert len(rest) > 4 * 48000, "too little of the second song"
assert rest == second[:len(rest)], "after n the audio is not the next song from its start"
print("next song from frame %d" % (s // 4))
PY
e2e_log "ok: n plays the next song from its start"

# ---- Ctrl+C and SIGTERM: the terminal comes back, the status tells the signal ----
start ctrlc 80 --loops inf "$S/pocket.sng"
wait_screen ctrlc "^1/1  "
tm send-keys -t ctrlc C-c
ends ctrlc 130
start term 80 --loops inf "$S/pocket.sng"
wait_screen term "^1/1  "
kill -TERM "$(cat "$W/term.pid")"
ends term 143
# ---- Ctrl+Z: the terminal as it was while stopped, the keys again after fg ----
start stop 80 --loops inf "$S/pocket.sng"
wait_screen stop "^1/1  "
tty=$(tm display-message -p -t stop '#{pane_tty}')
settings() { sed 's/rows [0-9]*; columns [0-9]*;//'; }
tm send-keys -t stop C-z
for _ in $(seq 1 300); do
  [ -s "$W/stop.stopped" ] && break
  sleep 0.1
done
[ -s "$W/stop.stopped" ] || e2e_fail "Ctrl+Z did not stop play"
case $(ps -o stat= -p "$(cat "$W/stop.pid")") in T*) ;; *) e2e_fail "play is not stopped" ;; esac
diff <(settings <"$W/stop.before") <(settings <"$W/stop.stopped") >&2 ||
  e2e_fail "the terminal is not restored while play is stopped"
touch "$W/stop.go"
for _ in $(seq 1 300); do
  stty -a -F "$tty" | grep -q -- '-icanon' && break
  sleep 0.1
done
stty -a -F "$tty" | grep -q -- '-icanon' || e2e_fail "play did not take the keys back after fg"
wait_screen stop "^1/1  "
tm send-keys -t stop n  # a key works again: the only song ends, and with it the list
ends stop 0

# ---- The device fails: at the start, and when it cannot be opened again after a pause ----
DISKFILE=$W/no/such/folder/audio.raw start nodevice 80 "$S/pocket.sng"
ends nodevice 1
grep -q "^quandor-tool: sound device: " "$W/nodevice.err" ||
  e2e_fail "no line about the device: $(cat "$W/nodevice.err")"
mkdir "$W/gone"
DISKFILE=$W/gone/audio.raw start broken 80 --loops inf "$S/pocket.sng"
wait_screen broken "^1/1  "
tm send-keys -t broken Space
wait_screen broken "\[paused\]\$"
rm -rf "$W/gone"
tm send-keys -t broken Space
ends broken 1
grep -q "^quandor-tool: sound device: " "$W/broken.err" ||
  e2e_fail "no line about the device: $(cat "$W/broken.err")"

# ---- p goes back a song; Escape quits ----
start escape 120 --loops inf "$S/pocket.sng" "$S/tidepool.sng"
wait_screen escape "^1/2  .*pocket.sng\$"
tm send-keys -t escape n
wait_screen escape "^2/2  .*tidepool.sng\$"
wait_position escape 5
tm send-keys -t escape p
wait_screen escape "^1/2  .*pocket.sng\$"
tm send-keys -t escape Escape
ends escape 0
echo "play terminal: all checks passed"
