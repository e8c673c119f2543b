#!/usr/bin/env bash
# scripts/run --desktop as a user runs it, on a display of its own (run under
# platform/ui/testing/x11_session): the desktop opens on the stand-in server, and a close
# request for its main window (what a task bar or `wmctrl -c` sends) ends the desktop with 0;
# scripts/run then returns with that status and leaves nothing it started running (the server
# included). It writes only in a folder of its own. The test never builds: it runs
# scripts/run --no-build, which fails at once, saying so, when the checkout's build is not current
# (ctest runs after the build).
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
dir="$(mktemp -d)"
session=""
cleanup() {
  # Whatever the run left (only on a failure): its own session's processes.
  if [ -s "$dir/session" ]; then pkill -KILL -s "$(cat "$dir/session")" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $1"; cat "$dir/out"; exit 1; }
. "$(dirname "$0")/close_window.sh"
for tool in xdotool wmctrl; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing: run scripts/setup"; exit 1; }
done

# The knowledge base, the programs' settings, the build's log, and the programs' caches, runtime
# and temporary files go to the test's folder, not the build folder, ~/.cache or /tmp.
export ZELVO_RUN_DATA="$dir/kbdata"
export ZELVO_RUN_REGISTRY="$dir/registry.db"
export ZELVO_RUN_LOG="$dir/run.log"
export XDG_CACHE_HOME="$dir/cache" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data"
export XDG_RUNTIME_DIR="$dir/runtime" TMPDIR="$dir/tmp"
cp "$top/build/default/registry.db" "$ZELVO_RUN_REGISTRY"
mkdir "$dir/work" "$dir/tmp" "$dir/runtime"
chmod 700 "$dir/runtime"
cd "$dir/work"

# In a session of its own, so that what it started, and only that, can be found afterwards.
setsid --wait bash -c 'echo $$ >"$0"; exec "$@"' "$dir/session" "$top/scripts/run" --no-build --desktop 0 \
  >"$dir/out" 2>&1 </dev/null &
runner=$!

# The main window, titled with the server's address once the knowledge base is open.
window=""
for _ in $(seq 1200); do
  window="$(xdotool search --name '^http://127\.0\.0\.1:[0-9]+/$' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  kill -0 "$runner" 2>/dev/null || fail "scripts/run ended before the desktop showed its window"
  sleep 0.1
done
[ -n "$window" ] || fail "the desktop showed no window titled with the server's address"
session="$(cat "$dir/session")"

close_window "$window" "$runner" "scripts/run --desktop"
[ "$status" -eq 0 ] || fail "scripts/run --desktop ended with $status, not 0"
grep -q "^Knowledge server on http://127\.0\.0\.1:[0-9]*/\$" "$dir/out" || fail "no server address"
left="$(pgrep -s "$session" || true)"
[ -z "$left" ] || fail "left running after the desktop closed: $(tr '\n' ' ' <<<"$left")"
echo "ok"
