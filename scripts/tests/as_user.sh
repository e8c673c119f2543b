#!/usr/bin/env bash
# Runs a test of scripts/ as a user without root, as a fresh user account runs it: as root, as
# the user nobody (through runuser) on a copy of scripts/ that user can read. Not as root the
# test is skipped (exit 77), since ctest already runs it as that user.
# Usage: scripts/tests/as_user.sh scripts/tests/<test>.sh
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
test="$1"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: not root, the test runs as this user already"
  exit 77
fi
if ! command -v runuser >/dev/null 2>&1 || ! id nobody >/dev/null 2>&1; then
  echo "skipped: no runuser or no user nobody"
  exit 77
fi
copy="$(mktemp -d)"
trap 'rm -rf "$copy"' EXIT
cp -R "$top/scripts" "$copy/"
chmod -R a+rX "$copy"
cd /
runuser -u nobody -- bash "$copy/$test"
