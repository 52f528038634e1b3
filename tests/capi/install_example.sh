#!/bin/bash
# Installs the build into a scratch prefix, builds examples/render_raw.c against the installed
# library twice (pkg-config, and CMake's find_package with quandor::quandor), and checks that
# both render each demo song exactly as quandor-tool render does. EXAMPLE_FLAGS carries the
# build's sanitizer flags (an instrumented library needs an instrumented program).
set -u
for tool in cmake pkg-config cc cmp; do
  command -v $tool >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
prefix=$W/prefix
cmake --install "$BINARY_DIR" --prefix "$prefix" >"$W/install.log" 2>&1 ||
  { cat "$W/install.log"; fail "cmake --install"; }
libdir=$(dirname "$(find "$prefix" -name 'libquandor.so.0' | head -1)")
[ -n "$libdir" ] || fail "libquandor.so.0 not installed"
for f in "$libdir/libquandor.so" "$libdir/libquandor.a" "$libdir/pkgconfig/quandor.pc" \
  "$libdir/cmake/quandor/quandorConfig.cmake" "$prefix/include/quandor/quandor.h"; do
  [ -e "$f" ] || fail "$f not installed"
done

cd "$W"
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror ${EXAMPLE_FLAGS:-} "$SOURCE_DIR/examples/render_raw.c" \
  $(pkg-config --cflags --libs quandor) -Wl,-rpath,"$libdir" -o render_pc ||
  fail "build through pkg-config"
cmake -S "$SOURCE_DIR/examples" -B "$W/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="${EXAMPLE_FLAGS:-}" >"$W/cmake.log" 2>&1 &&
  cmake --build "$W/cmake-build" >>"$W/cmake.log" 2>&1 || { cat "$W/cmake.log"; fail "find_package build"; }

checked=0
for song in "$SOURCE_DIR"/songs/*.sng; do
  "$QUANDOR_TOOL" render "$song" - >tool.raw || fail "quandor-tool render $song"
  [ -s tool.raw ] || fail "empty render of $song"
  for program in ./render_pc "$W/cmake-build/render_raw"; do
    LD_LIBRARY_PATH=$libdir "$program" "$song" >example.raw || fail "$program $song"
    cmp -s example.raw tool.raw || fail "$program renders $(basename "$song") differently"
    checked=$((checked + 1))
  done
done
[ $checked -gt 0 ] || fail "no demo song"
LD_LIBRARY_PATH=$libdir ./render_pc /nonexistent.sng 2>err.txt && fail "missing file accepted"
grep -q 'file cannot be opened' err.txt || fail "error text: $(cat err.txt)"
echo "ok: $checked renders through pkg-config and find_package equal quandor-tool's"
