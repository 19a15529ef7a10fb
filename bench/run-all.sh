#!/usr/bin/env bash
# Runs every benchmark that is built and prints one table of this machine's figures: each
# comparison's ours, reference, the median of its per-pair ratios with the lowest and highest,
# and its target. A benchmark that is not built (or not in this checkout) is listed as absent;
# one whose output has no RESULT lines is shown by its last lines. Each one's whole output is
# kept in the log directory.
# Usage: bench/run-all.sh [BUILD_DIR]; PIN="taskset -c 0,1" runs each benchmark pinned so.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
logs=${QUORVEL_BENCH_LOGS:-$(mktemp -d "${TMPDIR:-/tmp}/quorvel-bench-logs-XXXXXX")}
mkdir -p "$logs"
read -r -a pin <<< "${PIN:-}"

# name | how to run it (from the checkout's root)
benchmarks=(
  "startup_bench|bash $root/bench/startup_bench.sh $build"
  "browser_bench|$build/bench/browser_bench"
  "editor_bench|$build/bench/editor_bench"
  "copy_bench|$build/bench/copy_bench"
  "unzip_bench|bash $root/tests/support/under-xvfb.sh $(command -v Xvfb) $build/bench/unzip_bench"
  "picture_bench|$build/bench/picture_bench"
  "picture_show_bench|bash $root/tests/support/under-xvfb.sh $(command -v Xvfb) $build/bench/picture_show_bench"
  "a11y_keystroke_bench|bash $root/bench/a11y_keystroke_bench.sh $build"
)
# Benchmarks built here that the list above does not know yet run too.
for exe in "$build"/bench/*_bench; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  printf '%s\n' "${benchmarks[@]}" | grep -q "^$name|" || benchmarks+=("$name|$exe")
done

present() {  # NAME COMMAND: whether what the command runs exists
  local word
  for word in $2; do
    case $word in
      "$build"/bench/*|"$root"/bench/*) [ -e "$word" ] || return 1 ;;
    esac
  done
}

echo "Quorvel benchmarks on $(hostname), $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')${PIN:+, pinned: $PIN}"
echo "commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown); logs in $logs"
results=()
for entry in "${benchmarks[@]}"; do
  name=${entry%%|*}
  command=${entry#*|}
  if ! present "$name" "$command"; then
    results+=("$name|absent (not built in $build)")
    continue
  fi
  echo "running $name..." >&2
  (cd "$root" && eval "${pin[*]:-} $command") > "$logs/$name.log" 2>&1
  status=$?
  if grep -q '^RESULT ' "$logs/$name.log"; then
    while IFS= read -r line; do results+=("$name|${line#RESULT }"); done < <(grep '^RESULT ' "$logs/$name.log")
  else
    results+=("$name|no RESULT lines (exit $status); last lines:")
    while IFS= read -r line; do results+=("$name|    $line"); done < <(sed 's/\x1b\[[0-9;]*m//g' "$logs/$name.log" | grep -v '^\s*$' | tail -n 6)
  fi
  [ "$status" = 0 ] || results+=("$name|exited with status $status; see $logs/$name.log")
done

echo
printf '%-22s %s\n' "benchmark" "comparison | ours | reference | ratio: median (min, max, pairs) | target"
for r in "${results[@]}"; do
  printf '%-22s %s\n' "${r%%|*}" "${r#*|}"
done
