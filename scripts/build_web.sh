#!/usr/bin/env bash
# Builds the web player into one folder any static file server can serve:
#   bash scripts/build_web.sh [OUTDIR]      (default build-web/site)
# The engine (through its C API) and the player's screen code, compiled to one WebAssembly
# module with Debian's emscripten; the page, its scripts and the demo songs beside them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-web/site}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$root/build-web/obj
mkdir -p "$work"
command -v emcc >/dev/null || { echo "build_web.sh: emcc not found (apt-get install emscripten)" >&2; exit 1; }
# Debian's emscripten runs its JavaScript tools with node's Debian modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
# A writable cache for anything emscripten builds beyond its packaged libraries.
if [ ! -w /usr/share/emscripten/cache ]; then export EM_CACHE=${EM_CACHE:-$work/em-cache}; fi

sources=(
  api/quandor.cpp song/depack.cpp song/song.cpp song/text.cpp
  synth/tables.cpp synth/wavetable.cpp synth/mixer.cpp synth/timbre.cpp
  playback/sequencer.cpp playback/callback.cpp
  textscreen/cells.cpp textscreen/font8x8.cpp
  player/player.cpp player/strips.cpp player/scope.cpp player/formats.cpp
  web/src/screen_device.cpp web/src/screen.cpp web/src/engine.cpp
)
# The mixer's portable kernel, where the mixer has separate kernels (the wide x86 ones are not
# built for WebAssembly).
[ -f "$root/synth/mixer_scalar.cpp" ] && sources+=(synth/mixer_scalar.cpp)
mkdir -p "$work/generated"
version=$(sed -n 's/^project(quandor VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
sed "s/@PROJECT_VERSION@/$version/g; s/@[A-Za-z_]*@/$version/g" "$root/cmake/version.h.in" \
  > "$work/generated/quandor_version.h"
flags=(-std=c++20 -Oz -flto -DNDEBUG -Wall -Wextra
       -I"$root" -I"$root/include" -I"$root/web/src" -I"$work/generated")
# Rebuilt when its source or any header of ours is newer than the object.
newest_header=$(find "$root"/{api,include,song,synth,playback,textscreen,player,web/src} -name '*.h' \
  -printf '%T@\n' | sort -n | tail -1)
objects=()
for src in "${sources[@]}"; do
  obj=$work/$(echo "$src" | tr / _).o
  if [ ! -f "$obj" ] || [ "$root/$src" -nt "$obj" ] ||
     [ "$(stat -c %Y "$obj")" -lt "${newest_header%.*}" ]; then
    em++ "${flags[@]}" -c "$root/$src" -o "$obj"
  fi
  objects+=("$obj")
done
exports=_malloc,_free,_quandor_open_memory,_quandor_close,_quandor_error_text,_quandor_check_memory,_quandor_get_channels,_quandor_version
exports+=,_web_open,_web_render,_web_key,_web_snapshot,_web_snapshot_size
exports+=,_web_screen_init,_web_screen_start,_web_screen_apply,_web_screen_pass,_web_screen_pixels,_web_screen_palette,_web_screen_pattern_view
em++ -Oz -flto --no-entry -sSTANDALONE_WASM=1 -sFILESYSTEM=0 \
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=2MB -sTOTAL_STACK=256KB -sEXPORTED_FUNCTIONS=$exports \
  "${objects[@]}" -o "$work/quandor.wasm"
cp "$work/quandor.wasm" "$out/quandor.wasm"
cp "$root/web/index.html" "$root/web/main.js" "$root/web/worklet.js" "$root/web/wasm.js" "$out/"
mkdir -p "$out/songs"
cp "$root"/songs/*.sng "$out/songs/"
(cd "$out/songs" && ls *.sng) > "$out/songs/index.txt"
size=0
for f in index.html main.js wasm.js worklet.js quandor.wasm; do
  size=$((size + $(gzip -9c "$out/$f" | wc -c)))
done
echo "build_web.sh: page in $out ($size bytes gzip-compressed without the songs)"
