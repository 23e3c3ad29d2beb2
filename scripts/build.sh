#!/usr/bin/env bash
# Builds the interface and the program into build/.
# Usage: scripts/build.sh [build-dir] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-path.sh
build_dir=${1:-build}
shift || true

(cd ui && { [[ -d node_modules ]] && [[ node_modules/.package-lock.json -nt package-lock.json ]] || npm ci --no-audit --no-fund; } && npm run build)

cmake -S . -B "$build_dir" -G Ninja -DVELOXA_WERROR=ON "$@"
cmake --build "$build_dir" -j "$(nproc)"
