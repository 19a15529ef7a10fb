#!/usr/bin/env bash
# Installs what is missing, builds and starts Quorvel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF
exec "${QUORVEL_BUILD_DIR:-build}/quorvel"
