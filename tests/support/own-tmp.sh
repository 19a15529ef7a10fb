#!/usr/bin/env bash
# own-tmp.sh COMMAND...: runs COMMAND with a temporary directory of its own as TMPDIR and
# removes that directory afterwards with whatever is in it, also what a test left unreadable
# or unwritable to its owner, and whether the command passed, failed or crashed. Listing a
# test executable's tests makes nothing.
set -euo pipefail
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-test.XXXXXX")
# Open to every user as /tmp is: tests run parts of themselves as another user.
chmod 1777 "$dir"
cleanup() {
  chmod -R u+rwX "$dir" 2>/dev/null || true
  rm -rf "$dir" || true
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
status=0
TMPDIR=$dir "$@" || status=$?
exit "$status"
