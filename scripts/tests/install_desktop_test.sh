#!/usr/bin/env bash
# scripts/install-desktop into a data folder of its own: both files land under XDG_DATA_HOME
# (or HOME/.local/share), a build folder without them is refused, and --uninstall takes them
# back. The desktop's cache tools are stubbed to record their calls.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $1"; exit 1; }

mkdir -p "$dir/bin" "$dir/tools" "$dir/home"
printf '#!/bin/sh\n' >"$dir/bin/zpropsheet"
echo '<mime-info/>' >"$dir/bin/zelvo-mime.xml"
printf '[Desktop Entry]\nExec=zpropsheet %%f\n' >"$dir/bin/zelvo-zpropsheet.desktop"
for tool in update-mime-database update-desktop-database; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$dir" >"$dir/tools/$tool"
  chmod +x "$dir/tools/$tool"
done
export PATH="$dir/tools:$PATH"

XDG_DATA_HOME="$dir/data" "$top/scripts/install-desktop" "$dir/bin" >"$dir/out"
cmp -s "$dir/bin/zelvo-mime.xml" "$dir/data/mime/packages/zelvo-mime.xml" || fail "MIME type not installed"
cmp -s "$dir/bin/zelvo-zpropsheet.desktop" "$dir/data/applications/zelvo-zpropsheet.desktop" ||
  fail "desktop entry not installed"
grep -qx "update-mime-database $dir/data/mime" "$dir/calls" || fail "MIME cache not refreshed"
grep -qx "update-desktop-database $dir/data/applications" "$dir/calls" || fail "desktop cache not refreshed"

# Without XDG_DATA_HOME, the user's ~/.local/share.
env -u XDG_DATA_HOME HOME="$dir/home" "$top/scripts/install-desktop" "$dir/bin" >/dev/null
[ -f "$dir/home/.local/share/applications/zelvo-zpropsheet.desktop" ] || fail "HOME/.local/share not used"

# A build folder without the files is refused, and nothing is written.
mkdir "$dir/empty"
if XDG_DATA_HOME="$dir/other" "$top/scripts/install-desktop" "$dir/empty" 2>"$dir/err"; then
  fail "an empty build folder was accepted"
fi
grep -q "zpropsheet is missing: build first" "$dir/err" || fail "the refusal does not say why"
[ ! -e "$dir/other" ] || fail "something was written for an empty build folder"

XDG_DATA_HOME="$dir/data" "$top/scripts/install-desktop" --uninstall >/dev/null
[ ! -e "$dir/data/mime/packages/zelvo-mime.xml" ] || fail "MIME type left behind"
[ ! -e "$dir/data/applications/zelvo-zpropsheet.desktop" ] || fail "desktop entry left behind"
echo "ok"
