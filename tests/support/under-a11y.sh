#!/usr/bin/env bash
# under-a11y.sh XVFB COMMAND...: runs COMMAND against an X server of its own (under-xvfb.sh),
# a session bus of its own and the accessibility bus with its registry, with accessibility
# switched on the way a screen reader switches it on, so that programs started by COMMAND
# publish their accessibility tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside ]; then
  xvfb=$1
  shift
  exec "$here/under-xvfb.sh" "$xvfb" dbus-run-session -- "$0" --inside "$@"
fi
shift
launcher=
for dir in /usr/libexec /usr/lib/at-spi2-core /usr/lib/x86_64-linux-gnu/at-spi2-core; do
  [ -x "$dir/at-spi-bus-launcher" ] && launcher=$dir/at-spi-bus-launcher && break
done
[ -n "$launcher" ] || { echo "under-a11y.sh: at-spi-bus-launcher not found" >&2; exit 1; }
"$launcher" --launch-immediately >/dev/null 2>&1 &
bus=$!
# The launcher may have ended on its own by then; under set -e a failing kill here would
# replace the command's status.
trap 'kill "$bus" 2>/dev/null || true; wait "$bus" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null 2>&1 && break
  sleep 0.1
done
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
status=0
"$@" || status=$?
exit "$status"
