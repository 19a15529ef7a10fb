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
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib
heard = Atspi.EventListener.new(lambda event: None)
for kind in ("object:text-changed", "object:text-caret-moved", "object:text-selection-changed"):
    heard.register(kind)
GLib.MainLoop().run()
PY
listener=$!
trap 'kill "$listener" 2>/dev/null || true' EXIT
sleep 1
QT_QPA_PLATFORM=xcb ${BENCH_WRAP:-} "$build/bench/a11y_keystroke_bench" "$pairs"
