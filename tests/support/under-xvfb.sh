#!/usr/bin/env bash
# under-xvfb.sh XVFB COMMAND...: runs COMMAND against an X server of its own, started on the
# first free display (the server picks it, so parallel runs cannot race for one), and stops
# the server afterwards. Listing a test executable's tests needs no display.
set -euo pipefail
xvfb=$1
shift
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done
fifo_dir=$(mktemp -d)
server=
cleanup() {
  # Never the command's status: under set -e a failure here would replace it.
  if [ -n "$server" ] && kill "$server" 2>/dev/null; then
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$fifo_dir"
}
trap cleanup EXIT
mkfifo "$fifo_dir/display"
"$xvfb" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
server=$!
read -r -t 20 display <"$fifo_dir/display" || { echo "under-xvfb.sh: Xvfb did not start" >&2; exit 1; }
status=0
DISPLAY=:$display "$@" || status=$?
exit "$status"
