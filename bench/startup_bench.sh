#!/usr/bin/env bash
# Start-up time until the main window is mapped, and idle resident memory, of Quorvel beside a
# bare Qt window holding one editor widget; both under the same Xvfb, started in turn, median
# of RUNS starts each.
# Usage: bench/startup_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gm convert -size 320x200 gradient:yellow-blue "$work/logo.gif"
cd "$work"
export XDG_RUNTIME_DIR="$work/runtime"; mkdir -m 700 "$XDG_RUNTIME_DIR"
# The two programs start in turn, so that a change in the machine's load touches both alike.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "
  # A probe that cannot reach the display is tried again.
  probe() { for try in 1 2 3; do '$build/bench/startup_probe' \"\$@\" && return; sleep 0.2; done; }
  for i in \$(seq $runs); do
    echo Q \$(probe Quorvel 1 '$build/quorvel')
    echo B \$(probe Bare 1 '$build/bench/bare_window')
  done" > "$work/runs"
median() { awk -v k="$1" -v f="$2" '$1 == k && NF == 3 { print $f }' "$work/runs" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
awk -v qt="$(median Q 2)" -v bt="$(median B 2)" -v qm="$(median Q 3)" -v bm="$(median B 3)" 'BEGIN {
  printf "start-up to mapped window: quorvel %.1f ms, bare window %.1f ms, ratio %.2f (target <= 1.5)\n", qt, bt, qt / bt
  printf "idle resident memory:      quorvel %d KiB, bare window %d KiB, ratio %.2f (target <= 1.5)\n", qm, bm, qm / bm }'
