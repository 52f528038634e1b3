#!/usr/bin/env bash
# CPU use of the file selector while it waits for a key: the whole process's user+system time
# from /proc over a stretch after its window is up. Target: at most 1% of one core.
# Usage: scripts/measure_selector_cpu.sh [SECONDS]   (default 10)
# Builds a release tree in build-cpu (override with BUILD_DIR; QUANDOR names another binary).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
build=${BUILD_DIR:-build-cpu}

for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
quandor=${QUANDOR:-}
if [ -z "$quandor" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUANDOR_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target quandor >/dev/null
  quandor=$PWD/$build/shell/quandor
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    sleep 0.3
    kill -9 "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/music/folder"
: >"$tmp/music/empty.sng"
: >"$tmp/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  grep -q '^[0-9][0-9]*$' "$tmp/display" 2>/dev/null && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$tmp/display")"

(cd "$tmp/music" && SDL_AUDIODRIVER=dummy exec "$quandor" >/dev/null 2>&1) &
pid=$!
pids+=($pid)
win=""
for _ in $(seq 1 100); do
  win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "no window of the selector" >&2; exit 1; }
sleep 1

cpu_ticks() {
  python3 -c 'import sys; f = open("/proc/%s/stat" % sys.argv[1]).read().rsplit(")", 1)[1].split(); print(int(f[11]) + int(f[12]))' "$1"
}
before=$(cpu_ticks "$pid")
start=$(date +%s.%N)
sleep "$seconds"
after=$(cpu_ticks "$pid")
end=$(date +%s.%N)
xdotool key --window "$win" Escape
hz=$(getconf CLK_TCK)
python3 -c "
t = ($after - $before) / $hz
print('selector waiting for a key: %.2f s CPU in %.1f s (%.2f%% of a core, target at most 1%%)'
      % (t, $end - $start, 100.0 * t / ($end - $start)))"
