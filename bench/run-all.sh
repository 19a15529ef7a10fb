#!/usr/bin/env bash
# Runs every benchmark that is built and prints one table of this machine's figures: each
# comparison's Quorvel figure, the peer's (another program doing the same for the user, where
# the benchmark times one) and the floor's (the reference: the least the work can cost), the
# median of the per-pair ratios to the floor with the lowest and highest, the ratio to the peer,
# and the target. A benchmark that is not built (or not in this checkout) is listed as absent;
# one whose output has no RESULT lines is shown by its last lines. Each one's whole output is
# kept in the log directory.
# Usage: bench/run-all.sh [BUILD_DIR]; PIN="taskset -c 0,1" runs each benchmark pinned so;
# ONLY="browser_bench startup_bench" runs those alone.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
logs=${QUORVEL_BENCH_LOGS:-$(mktemp -d "${TMPDIR:-/tmp}/quorvel-bench-logs-XXXXXX")}
mkdir -p "$logs"
read -r -a pin <<< "${PIN:-}"

# name | how to run it (from the checkout's root)
benchmarks=(
  "startup_bench|bash $root/bench/startup_bench.sh $build"
  "browser_bench|bash $root/tests/support/under-xvfb.sh $(command -v Xvfb) $build/bench/browser_bench"
  "browser_peer_bench|dbus-run-session -- bash $root/tests/support/under-xvfb.sh $(command -v Xvfb) $build/bench/browser_peer_bench"
  "editor_bench|$build/bench/editor_bench"
  "editor_peer_bench|bash $root/tests/support/under-xvfb.sh $(command -v Xvfb) $build/bench/editor_peer_bench"
  "copy_bench|$build/bench/copy_bench"
  "unzip_bench|bash $root/tests/support/under-xvfb.sh $(command -v Xvfb) $build/bench/unzip_bench"
  "picture_bench|$build/bench/picture_bench"
  "picture_show_bench|bash $root/tests/support/under-xvfb.sh $(command -v Xvfb) $build/bench/picture_show_bench"
  "picture_viewers_bench|bash $root/tests/support/under-xvfb.sh $(command -v Xvfb) $build/bench/picture_viewers_bench"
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
  if [ -n "${ONLY:-}" ] && ! [[ " $ONLY " == *" $name "* ]]; then
    continue
  fi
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
# A RESULT line: name | ours X unit | reference Y unit | ratio R (min, max, n pairs) | target T
# [| peer NAME Z unit ratio P (min, max)]; other lines (a skipped row, a failure) pass as they are.
printf '%s\n' "${results[@]}" | awk -F' [|] ' '
  function cell(text, word) { sub("^" word " ", "", text); return text }
  BEGIN { printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", "benchmark", "comparison", "Quorvel", "peer", "floor",
                 "ratio to floor: median (min, max, pairs)", "ratio to peer", "target"
          print "|---|---|---|---|---|---|---|---|" }
  {
    split($1, head, "|"); bench = head[1]; what = substr($1, length(bench) + 2)
    if (NF < 4) { line = substr($0, length(bench) + 2); gsub(/ [|] /, ": ", line); printf "| %s | %s | | | | | | |\n", bench, line; next }
    ours = cell($2, "ours"); floor = cell($3, "reference"); ratio = cell($4, "ratio"); target = cell($5, "target")
    peer = "-"; peerRatio = "-"
    if (NF >= 6 && $6 ~ /^peer /) {
      p = cell($6, "peer"); at = index(p, " ratio ")
      peer = substr(p, 1, at - 1); peerRatio = substr(p, at + 7)
    }
    printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", bench, what, ours, peer, floor, ratio, peerRatio, target
  }'
