#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Arguments go to the configure step
# (.ci/run passes -DQUORVEL_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The tests are built whatever an earlier run.sh left configured, and a run without any fails.
bash scripts/build.sh -DQUORVEL_TESTS=ON "$@"
cd "${QUORVEL_BUILD_DIR:-build}"
ctest --output-on-failure --timeout 300 --parallel "$(nproc)" --no-tests=error
