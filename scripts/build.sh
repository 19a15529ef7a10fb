#!/usr/bin/env bash
# Configures and builds Quorvel into build/ (or $QUORVEL_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${QUORVEL_BUILD_DIR:-build}
cmake --preset dev -B "$dir" "$@" >/dev/null
cmake --build "$dir" --parallel
