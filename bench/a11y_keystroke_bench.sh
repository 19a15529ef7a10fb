#!/usr/bin/env bash
# a11y_keystroke_bench.sh BUILD_DIR [PAIRS]: runs a11y_keystroke_bench under an X server, a
# session bus and the accessibility bus of its own, with a listener for the text's events
# registered first, as a screen reader would have them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
pairs=${2:-31}
if [ "${INSIDE:-}" != 1 ]; then
  INSIDE=1 exec "$root/tests/support/under-a11y.sh" "$(command -v Xvfb)" "$0" "$build" "$pairs"
fi
/usr/bin/python3 - <<'PY' &
import signal, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib
count = {}
def hear(event):
    count[event.type] = count.get(event.type, 0) + 1
heard = Atspi.EventListener.new(hear)
for kind in ("object:text-changed", "object:text-caret-moved", "object:text-selection-changed"):
    heard.register(kind)
loop = GLib.MainLoop()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
loop.run()
print("listener heard:", ", ".join(f"{n} {k}" for k, n in sorted(count.items())) or "nothing", file=sys.stderr)
PY
listener=$!
trap 'kill "$listener" 2>/dev/null && wait "$listener" || true' EXIT
sleep 1
QT_QPA_PLATFORM=xcb "$build/bench/a11y_keystroke_bench" "$pairs"
