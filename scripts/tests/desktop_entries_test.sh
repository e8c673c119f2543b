#!/usr/bin/env bash
# The build's programs as a file manager starts them, on a display of its own (run under
# platform/ui/testing/x11_session): a fresh home, no ZELVO_REGISTRY and nothing registered for
# the user. The README's zelvo.desktop entry opens a knowledge base shortcut file, and the
# "Properties" entry that scripts/install-desktop installs shows the shortcut's sheet, which the
# window manager's close ends with 0. The programs find the build's classes in the registry the
# build wrote; the user's settings go to the user's own. Everything is written in the test's
# folder (the home included); the build's registry is only read.
# Usage: desktop_entries_test.sh BIN   (the build's program folder)
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
bin="$1"
dir="$(mktemp -d)"
server=""
sheet=""
cleanup() {
  for pid in $sheet $server; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $1"; cat "$dir/err" 2>/dev/null || true; exit 1; }
. "$(dirname "$0")/close_window.sh"
for tool in xdotool wmctrl; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup"
done

mkdir -p "$dir/home" "$dir/tmp" "$dir/runtime"
chmod 700 "$dir/runtime"
unset ZELVO_REGISTRY XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" TMPDIR="$dir/tmp"
registry_before="$(sha256sum "$(dirname "$bin")/registry.db")"

# The stand-in server with its sample, and a shortcut file for it.
mkfifo "$dir/started"
"$bin/zkbserver" --data "$dir/kb" --port 0 >"$dir/started" 2>"$dir/server.err" &
server=$!
exec 3<"$dir/started"
read -r first <&3 || fail "the knowledge server did not start"
cat <&3 >/dev/null &
exec 3<&-
url="$(sed -n 's#.*\(http://127\.0\.0\.1:[0-9]*/\).*#\1#p' <<<"$first")"
[ -n "$url" ] || fail "the knowledge server said: $first"
shortcut="$dir/muestra.zkb"
printf "<KnowledgeBase href='%s'/>\n" "$url" >"$shortcut"

# exec_line ENTRY FILE: the command a desktop runs for ENTRY's Exec line on FILE, as words.
exec_line() {
  local line
  line="$(sed -n 's/^Exec=//p' "$1" | head -n 1)"
  [ -n "$line" ] || fail "$1 has no Exec line"
  line="${line//%f/$(printf '%q' "$2")}"
  eval "words=($line)"
}

# The README's entry for zelvo, with the switch that ends it once the file is open.
mkdir -p "$HOME/.local/share/applications"
cat >"$HOME/.local/share/applications/zelvo.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=ZELVO Darlix
Exec=$bin/zelvo %f
MimeType=application/x-zelvo-knowledge-base;
Terminal=false
ENTRY
exec_line "$HOME/.local/share/applications/zelvo.desktop" "$shortcut"
status=0
timeout 120 "${words[@]}" --exit-after-load --screenshot "$dir/zelvo.png" </dev/null >/dev/null 2>"$dir/err" ||
  status=$?
[ "$status" -eq 0 ] || fail "zelvo from its desktop entry ended with $status opening the shortcut file"
[ -s "$dir/zelvo.png" ] || fail "zelvo wrote no picture of the open knowledge base"
[ -s "$HOME/.config/zelvo/registry.db" ] || fail "zelvo kept its settings outside the user's registry"

# The "Properties" entry as scripts/install-desktop installs it.
"$top/scripts/install-desktop" "$bin" >/dev/null
exec_line "$HOME/.local/share/applications/zelvo-zpropsheet.desktop" "$shortcut"
"${words[@]}" </dev/null >/dev/null 2>"$dir/err" &
sheet=$!
window=""
for _ in $(seq 600); do
  window="$(xdotool search --name 'muestra\.zkb' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  if ! kill -0 "$sheet" 2>/dev/null; then
    status=0
    wait "$sheet" || status=$?
    sheet=""
    fail "the Properties entry's command ended with $status without showing the sheet"
  fi
  sleep 0.1
done
[ -n "$window" ] || fail "no sheet for muestra.zkb within 60 s"
close_window "$window" "$sheet" "the sheet"
sheet=""
[ "$status" -eq 0 ] || fail "the sheet ended with $status after the close request"

[ "$registry_before" = "$(sha256sum "$(dirname "$bin")/registry.db")" ] || fail "the build's registry changed"
echo "ok"
