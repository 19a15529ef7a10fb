#!/usr/bin/env bash
# Start-up time until the main window is mapped, and idle resident memory, of Quorvel beside a
# bare Qt window holding one editor widget; both under the same Xvfb, median of RUNS starts.
# Usage: bench/startup_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gm convert -size 320x200 gradient:yellow-blue "$work/logo.gif"
cd "$work"
export XDG_RUNTIME_DIR="$work/runtime"; mkdir -m 700 "$XDG_RUNTIME_DIR"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "
  read qt qm < <('$build/bench/startup_probe' Quorvel $runs '$build/quorvel')
  read bt bm < <('$build/bench/startup_probe' Bare $runs '$build/bench/bare_window')
  awk -v qt=\$qt -v bt=\$bt -v qm=\$qm -v bm=\$bm 'BEGIN {
    printf \"start-up to mapped window: quorvel %.1f ms, bare window %.1f ms, ratio %.2f (target <= 1.5)\\n\", qt, bt, qt / bt
    printf \"idle resident memory:      quorvel %d KiB, bare window %d KiB, ratio %.2f (target <= 1.5)\\n\", qm, bm, qm / bm }'
"
