#!/usr/bin/env bash
# The web page in a real browser: builds the page with emscripten, installs puppeteer-core
# from package-lock.json (never a browser download) and drives Debian's chromium headless
# against a local static server. Skips (77) where chromium, emscripten or npm is missing.
# Environment: QUANDOR_TOOL, WEB_SCREEN_REF, SOURCE_DIR, BINARY_DIR (set by ctest).
# With --measure it prints the worklet's rendering speed instead (tests nothing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
SOURCE_DIR=${SOURCE_DIR:-$(cd "$here/../.." && pwd)}
BINARY_DIR=${BINARY_DIR:-$SOURCE_DIR/build}
for tool in chromium emcc node npm; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
work=$BINARY_DIR/web-test
mkdir -p "$work/node"
bash "$SOURCE_DIR/scripts/build_web.sh" "$work/site" >/dev/null

# puppeteer-core at the locked version, beside the build, never fetching a browser.
cp "$here/package.json" "$here/package-lock.json" "$work/node/"
if ! cmp -s "$here/package-lock.json" "$work/node/node_modules/.installed-lock" 2>/dev/null; then
  (cd "$work/node" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$work/node/node_modules/.installed-lock"
fi
SITE=$work/site NODE_DIR=$work/node WORK=$work exec node "$here/web_test.mjs" "$@"
