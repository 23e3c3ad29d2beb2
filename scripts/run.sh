#!/usr/bin/env bash
# Installs what is missing, builds the interface and the program, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: set DISPLAY (or run under xvfb-run) to open the Veloxa window." >&2
  exit 1
fi
exec ./build/veloxa "$@"
