#!/usr/bin/env bash
# run-isolated's own folders: removed when the test ends, also when the test was killed
# outright (CTest's timeout sends SIGKILL, which leaves no chance to clean up: the next test
# started through run-isolated removes them), and never while their test is still running.
set -uo pipefail
launcher=$(cd "$(dirname "$0")" && pwd)/run-isolated
export TMPDIR
TMPDIR=$(mktemp -d) || exit 1
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$TMPDIR"' EXIT
fail() {
  echo "FAIL: $*" >&2
  ls -la "$TMPDIR" >&2
  exit 1
}
folders() { find "$TMPDIR" -mindepth 1 -maxdepth 1 -name 'lumivar-test-*' | sort; }
# Waits (at most 10 s) for the folder of a test started in the background.
wait_folder() {
  for _ in $(seq 100); do
    [ -n "$(folders)" ] && [ -d "$(folders | head -1)/tmp" ] && return 0
    sleep 0.1
  done
  return 1
}

# A test that ends leaves nothing.
"$launcher" sh -c 'touch "$TMPDIR/x" "$HOME/y"' || fail "a test that ends"
[ -z "$(folders)" ] || fail "the folders of a test that ended are left"

# A test killed outright, launcher and program alike.
setsid "$launcher" sleep 300 &
killed=$!
pids+=("$killed")
wait_folder || fail "no folder for the test started"
stale=$(folders)
kill -9 -- "-$killed"
wait "$killed" 2>/dev/null
[ -d "$stale" ] || fail "the killed test's folder was removed at once (the check sees nothing)"

# A test still running beside the next one.
setsid "$launcher" sleep 300 &
running=$!
pids+=("$running")
# (Its launcher may already have removed the killed test's folder.)
live=
for _ in $(seq 100); do
  live=$(folders | grep -vxF "$stale" | head -1)
  [ -n "$live" ] && [ -f "$live/owner" ] && break
  sleep 0.1
done
[ -n "$live" ] || fail "no folder for the running test"

"$launcher" true || fail "the next test"
[ ! -e "$stale" ] || fail "the folder of a test killed outright is left: $stale"
[ -d "$live" ] || fail "the folder of a test still running was removed: $live"
kill -9 -- "-$running"
echo "run-isolated: folders removed after a kill, kept while running"
