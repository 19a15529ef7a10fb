#!/usr/bin/env bash
# Start-up until the main window is first painted, and idle resident memory, of Quorvel against
# a bare Qt window holding the same kinds of widget (bench/bare_window.cpp), under one Xvfb, in
# alternated pairs (the order flips from pair to pair). Each comparison prints the median of
# the per-pair ratios with their lowest and highest. Comparisons: started in a small directory
# without a session bus and with one; with the accessibility bridge on (an at-spi bus running,
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1); started in a directory of 100,000 files and in one of
# 1,000,000 (STARTUP_BIG=0 leaves that one out). The map of the window is printed beside.
# Usage: bench/startup_bench.sh [BUILD_DIR] [PAIRS]
set -euo pipefail
build=$(realpath "${1:-build}")
pairs=${2:-31}
big=${STARTUP_BIG:-1}
work=$(mktemp -d "${QUORVEL_BENCH_DIR:-${TMPDIR:-/tmp}}/quorvel-startup-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"; mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir "$work/small"
gm convert -size 320x200 gradient:yellow-blue "$work/small/logo.gif"
make_files() {  # DIR COUNT: COUNT empty files and the start-up picture
  mkdir -p "$1"; cp "$work/small/logo.gif" "$1/"
  python3 -c 'import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    os.close(os.open(f"{d}/file-{i * 7919 % 10000019}.txt", os.O_CREAT | os.O_WRONLY, 0o644))' "$1" "$2"
}
echo "making 100,000 files..." >&2; make_files "$work/100000" 100000
[ "$big" = 1 ] && { echo "making 1,000,000 files..." >&2; make_files "$work/1000000" 1000000; }

# Writes "Q mapped-ms painted-ms KiB" and "B ..." lines for N pairs started in DIR (a probe that cannot reach
# the display is tried again). A script of its own: xvfb-run's shell passes no functions on.
cat > "$work/pairs.sh" <<SCRIPT
cd "\$1"
probe() { for try in 1 2 3; do "$build/bench/startup_probe" "\$@" && return; sleep 0.2; done; }
for i in \$(seq "\$2"); do
  if [ \$((i % 2)) = 1 ]; then
    echo Q \$(probe Quorvel 1 "$build/quorvel"); echo B \$(probe Bare 1 "$build/bench/bare_window")
  else
    echo B \$(probe Bare 1 "$build/bench/bare_window"); echo Q \$(probe Quorvel 1 "$build/quorvel")
  fi
done
SCRIPT
pairs_in() { echo "bash '$work/pairs.sh' '$1' $2"; }

# NAME FIELD UNIT TARGET < runs: the RESULT line of one comparison.
report() {
  awk -v name="$1" -v f="$2" -v unit="$3" -v target="$4" '
    $1 == "Q" && NF == 4 { q[++nq] = $f } $1 == "B" && NF == 4 { b[++nb] = $f }
    function median(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    END {
      n = nq < nb ? nq : nb; lo = 1e9; hi = 0
      for (i = 1; i <= n; i++) { r[i] = q[i] / b[i]; if (r[i] < lo) lo = r[i]; if (r[i] > hi) hi = r[i]; qq[i] = q[i]; bb[i] = b[i] }
      if (n == 0) { printf "RESULT %s | no runs\n", name; exit }
      printf "RESULT %s | ours %.1f %s | reference %.1f %s | ratio %.2f (min %.2f, max %.2f, %d pairs) | target %s\n",
        name, median(qq, n), unit, median(bb, n), unit, median(r, n), lo, hi, n, target }'
}

run_xvfb() { xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$1"; }

# Without a session bus, as on a desktop that has none; the map beside the first paint.
run_xvfb "env -u DBUS_SESSION_BUS_ADDRESS $(pairs_in "$work/small" "$pairs")" > "$work/small.runs"
report "start-up: first paint, small directory, no session bus" 3 ms "<= 1.05" < "$work/small.runs"
report "start-up: mapped window, small directory, no session bus" 2 ms "-" < "$work/small.runs"
report "start-up: idle memory, small directory" 4 KiB "<= 1.1" < "$work/small.runs"

if command -v dbus-run-session > /dev/null; then
  run_xvfb "dbus-run-session -- $(pairs_in "$work/small" "$pairs")" > "$work/bus.runs" 2> "$work/bus.err"
  report "start-up: first paint, small directory, session bus" 3 ms "<= 1.05" < "$work/bus.runs"
else
  echo "RESULT start-up: first paint, small directory, session bus | skipped: no dbus-run-session"
fi

# The accessibility bridge: a session bus with the at-spi bus on it, the bridge forced on.
launcher=$(ls /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher 2>/dev/null | head -1 || true)
if [ -n "$launcher" ] && command -v dbus-run-session > /dev/null; then
  run_xvfb "dbus-run-session -- bash -c '
    \"$launcher\" --launch-immediately & launcher_pid=\$!
    sleep 1
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    bash \"$work/pairs.sh\" \"$work/small\" $pairs
    kill \$launcher_pid'" > "$work/a11y.runs" 2> "$work/a11y.err"
  report "start-up: first paint, accessibility on" 3 ms "<= 1.05" < "$work/a11y.runs"
else
  echo "RESULT start-up: first paint, accessibility on | skipped: no at-spi-bus-launcher or dbus-run-session"
fi

run_xvfb "env -u DBUS_SESSION_BUS_ADDRESS $(pairs_in "$work/100000" "$pairs")" > "$work/100000.runs"
report "start-up: first paint, in 100,000 files" 3 ms "<= 1.05" < "$work/100000.runs"
if [ "$big" = 1 ]; then
  run_xvfb "env -u DBUS_SESSION_BUS_ADDRESS $(pairs_in "$work/1000000" "$pairs")" > "$work/1000000.runs"
  report "start-up: first paint, in 1,000,000 files" 3 ms "<= 1.05" < "$work/1000000.runs"
fi
