#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
cd "${QUORVEL_BUILD_DIR:-build}"
ctest --output-on-failure --timeout 300 --parallel "$(nproc)"
