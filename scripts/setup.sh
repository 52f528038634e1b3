#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those that are missing.
# Usage: scripts/setup.sh [play|test]   (play: what building and playing needs; test: all)
set -euo pipefail
want=(build-essential cmake pkg-config libsdl1.2-compat-dev libsndfile1-dev libpng-dev
      libgtest-dev libgmock-dev googletest python3
      libflac-dev libvorbis-dev libopus-dev libogg-dev libsoxr-dev libebur128-dev)
if [ "${1:-test}" = test ]; then
  want+=(clang libclang-rt-14-dev libbenchmark-dev xvfb xdotool x11-apps imagemagick
         desktop-file-utils man-db groff-base shared-mime-info xauth
         flac sox libsox-fmt-all vorbis-tools opus-tools mpg123 ffmpeg)
  # The player's desktop tests: syscall counts, the close request, a private sound server.
  want+=(strace python3-xlib pulseaudio pulseaudio-utils)
  # quandor-tool play's terminal tests.
  want+=(tmux)
fi
# The GStreamer plugin's development files, and the tools and elements its tests run.
if [ "${1:-test}" = test ]; then
  want+=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
         gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps)
fi
# The web page (also alone: scripts/setup.sh web): built with emscripten, tested in chromium
# (puppeteer-core comes from npm); node and npm from Debian only where none is installed.
if [ "${1:-test}" = test ] || [ "${1:-}" = web ]; then
  want+=(emscripten chromium)
  command -v node >/dev/null || want+=(nodejs)
  command -v npm >/dev/null || want+=(npm)
fi
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
