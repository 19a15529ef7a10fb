#!/usr/bin/env bash
# Fails when a function under src/ is harder to follow than the threshold allows, by clang-tidy's
# readability-function-cognitive-complexity, and lists each such function with its figure.
# Reads the compile commands of build/ (or $QUORVEL_BUILD_DIR), building it first so that the
# generated sources exist. QUORVEL_TIDY_JOBS sets how many files are checked at once.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${QUORVEL_BUILD_DIR:-build}
threshold=40
tidy=clang-tidy-14
jobs=${QUORVEL_TIDY_JOBS:-$(nproc)}

if ! command -v "$tidy" >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends clang-tidy-14
fi
[ -f "$dir/compile_commands.json" ] || cmake --preset dev -B "$dir" >/dev/null
if ! built=$(cmake --build "$dir" --parallel 2>&1); then
  echo "$built" | tail -n 40 >&2
  echo "tidy-check: the build in $dir failed" >&2
  exit 1
fi

# The program's own sources: not the files Qt generates into the build tree.
mapfile -t sources < <(python3 - "$dir/compile_commands.json" "$root/src/" <<'EOF'
import json, os, sys
commands, prefix = sys.argv[1], sys.argv[2]
files = set()
for entry in json.load(open(commands)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(prefix):
        files.add(path)
print("\n".join(sorted(files)))
EOF
)
[ ${#sources[@]} -gt 0 ] || { echo "tidy-check: no sources of src/ in $dir/compile_commands.json" >&2; exit 1; }

config="{Checks: '-*,readability-function-cognitive-complexity', CheckOptions: [
  {key: readability-function-cognitive-complexity.Threshold, value: $threshold},
  {key: readability-function-cognitive-complexity.DescribeBasicIncrements, value: false}]}"
# Headers are reached through the include roots in the build tree as well as from src/.
headers="^$root/(src|$dir/include)/"

output=$(mktemp "$dir/tidy-check.XXXXXX")
trap 'rm -f "$output"' EXIT
status=0
printf '%s\n' "${sources[@]}" \
  | xargs -P "$jobs" -n 1 "$tidy" -p "$dir" --quiet --config="$config" --header-filter="$headers" \
  >"$output" 2>&1 || status=$?

# A header's function is reported once for every file that includes it; include roots are
# links to the folders of src/.
offenders=$(grep -E "warning: function .* has cognitive complexity of [0-9]+ \(threshold $threshold\)" "$output" \
  | sed -E "s#^$root/##; s#^$dir/include/[^/]+/#src/#; s# \[readability-function-cognitive-complexity\]##" \
  | sort -u || true)
failures=$(grep -E ': error: ' "$output" | sort -u || true)

if [ -n "$failures" ]; then
  echo "tidy-check: clang-tidy could not read every file:" >&2
  echo "$failures" >&2
  exit 1
fi
if [ -n "$offenders" ]; then
  echo "tidy-check: functions over a cognitive complexity of $threshold:" >&2
  echo "$offenders" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "tidy-check: clang-tidy failed (status $status):" >&2
  cat "$output" >&2
  exit 1
fi
echo "tidy-check: ${#sources[@]} files, no function over a cognitive complexity of $threshold"
