#!/usr/bin/env bash
# Builds the web player and serves it on this machine: bash scripts/serve_web.sh [PORT]
# (default 8000), then open http://localhost:PORT/ in a browser. Ctrl+C stops the server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8000}
bash "$root/scripts/build_web.sh" "$root/build-web/site"
echo "Serving on http://localhost:$port/ (Ctrl+C to stop)"
cd "$root/build-web/site"
exec python3 -m http.server --bind 127.0.0.1 "$port"
