#!/usr/bin/env bash
# scripts/setup as a user without root and without sudo, on a machine missing a package: it must
# fail with the exact command to run as root, and must not try to install anything itself.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

mkdir "$dir/bin"
for tool in bash env grep cat dirname mktemp rm; do
  ln -s "$(command -v "$tool")" "$dir/bin/$tool"
done
# Every package is installed but git (removed, its configuration files left) and ca-certificates
# (never installed); the user is not root; apt-get records a call.
cat >"$dir/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
status=0
for p in "$@"; do
  case "$p" in
    -*) ;;
    ca-certificates) echo "dpkg-query: no packages found matching $p" >&2; status=1 ;;
    git) echo "$p deinstall ok config-files" ;;
    *) echo "$p install ok installed" ;;
  esac
done
exit "$status"
STUB
printf '#!/usr/bin/env bash\necho 1000\n' >"$dir/bin/id"
printf '#!/usr/bin/env bash\necho called >"%s/apt-called"\n' "$dir" >"$dir/bin/apt-get"
# Only the stubs: chmod follows the links above to the system's programs, which only root may
# change.
chmod +x "$dir/bin/dpkg-query" "$dir/bin/id" "$dir/bin/apt-get"

status=0
PATH="$dir/bin" "$top/scripts/setup" >"$dir/out" 2>&1 || status=$?
fail() { echo "FAIL: $1"; cat "$dir/out"; exit 1; }
[ "$status" -ne 0 ] || fail "setup succeeded without a way to install"
grep -q "missing: git ca-certificates\$" "$dir/out" || fail "the missing packages are not named"
grep -q "apt-get install -y -q --no-install-recommends git ca-certificates\$" "$dir/out" ||
  fail "the command to run as root is not printed"
grep -q "command not found" "$dir/out" && fail "setup tried to run a command that is not there"
[ ! -e "$dir/apt-called" ] || fail "setup ran apt-get without root"
grep -q "then run scripts/setup again:\$" "$dir/out" || fail "what to run again is not said"

# The fuzz packages: the command names them, and what to run again is scripts/setup --fuzz.
status=0
PATH="$dir/bin" "$top/scripts/setup" --fuzz >"$dir/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "setup --fuzz succeeded without a way to install"
grep -q "apt-get install -y -q --no-install-recommends git ca-certificates\$" "$dir/out" ||
  fail "the fuzz run's command to run as root is not printed"
grep -q "then run scripts/setup --fuzz again:\$" "$dir/out" || fail "setup --fuzz is not named to run again"

# setup as from a terminal (a pseudo-terminal of script's) and as from a job or a launcher,
# without one (a session of its own), whatever terminal the test itself has.
at_terminal() {
  /usr/bin/script -qec "$(printf '%q ' env PATH="$dir/bin" "$top/scripts/setup")>$(printf '%q' "$dir/out") 2>&1" \
    /dev/null >/dev/null
}
without_terminal() { /usr/bin/setsid -w env PATH="$dir/bin" "$top/scripts/setup" >"$dir/out" 2>&1; }

# With sudo present, the same machine installs through it; without a terminal sudo is asked
# not to ask for a password.
printf '#!/usr/bin/env bash\necho "$*" >>"%s/sudo-calls"\n' "$dir" >"$dir/bin/sudo"
chmod +x "$dir/bin/sudo"
without_terminal || fail "setup failed with sudo present"
grep -q "^apt-get install .* git ca-certificates\$" "$dir/sudo-calls" || fail "sudo did not install"
grep -qx -- "-n -v" "$dir/sudo-calls" || fail "sudo was not asked to go on without a password"

# A user whom sudo does not allow gets the command to hand to an administrator, not only sudo's
# refusal, and nothing is run through sudo.
cat >"$dir/bin/sudo" <<STUB
#!/usr/bin/env bash
if [ "\$1" = -v ]; then echo "sudo: user is not in the sudoers file." >&2; exit 1; fi
echo "\$*" >>"$dir/refused-calls"
STUB
status=0
at_terminal || status=$?
[ "$status" -ne 0 ] || fail "setup succeeded though sudo refused"
grep -q "sudo did not let this user install them" "$dir/out" || fail "the refusal is not explained"
grep -q "apt-get install -y -q --no-install-recommends git ca-certificates\$" "$dir/out" ||
  fail "the command for an administrator is not printed after sudo refused"
[ ! -e "$dir/refused-calls" ] || fail "setup ran a command through sudo after it refused"

# Without a terminal, a sudo that needs a password cannot ask for it: it is not made to try,
# and the user is told why and what to hand on.
cat >"$dir/bin/sudo" <<STUB
#!/usr/bin/env bash
if [ "\$*" = "-n -v" ]; then echo "sudo: a password is required" >&2; exit 1; fi
echo "\$*" >>"$dir/refused-calls"
STUB
status=0
without_terminal || status=$?
[ "$status" -ne 0 ] || fail "setup succeeded though sudo needs a password and there is no terminal"
grep -q "there is no terminal here to type one at" "$dir/out" || fail "the missing terminal is not named"
grep -q "apt-get install -y -q --no-install-recommends git ca-certificates\$" "$dir/out" ||
  fail "the command for an administrator is not printed without a terminal"
[ ! -e "$dir/refused-calls" ] || fail "setup ran sudo as if it could ask for a password"
echo "ok"
