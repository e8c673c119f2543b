#!/usr/bin/env bash
# scripts/run with "-- FILE", as a user types it from a folder of their own: a relative FILE is
# found there, a missing one is named, what is printed is the server's address and the shell
# (the build's lines go to the run's log, shown only when the build fails), and a script run
# ends without a last prompt; nothing the run started outlives it. The test never builds: it runs
# scripts/run --no-build, which fails at once, saying so, when the checkout's build is not current
# (ctest runs after the build); what scripts/run does when it has to build is tried with a cmake
# that only pretends to build.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $1"; cat "$dir/out"; exit 1; }

# With STUB_BUILD set, ninja's dry run lists two steps left, and cmake pretends to build them,
# printing what a build prints (a link and a registration), after the file STUB_WAIT appears when
# that is set, or, with CMAKE_FAILS set too, fails with an error line. Without STUB_BUILD both
# are the real programs.
real_cmake="$(command -v cmake)"
real_ninja="$(command -v ninja)"
mkdir "$dir/bin" "$dir/work" "$dir/tmp" "$dir/runtime"
chmod 700 "$dir/runtime"
cat >"$dir/bin/ninja" <<STUB
#!/usr/bin/env bash
[ -n "\${STUB_BUILD:-}" ] && [[ " \$* " == *" -n "* ]] || exec "$real_ninja" "\$@"
echo "[1/2] Linking CXX shared library bin/libZIO.so"
echo "[2/2] Registering ZIO"
STUB
cat >"$dir/bin/cmake" <<STUB
#!/usr/bin/env bash
[ -n "\${STUB_BUILD:-}" ] && [ "\$1" = --build ] || exec "$real_cmake" "\$@"
echo "\$*" >>"$dir/builds"
for _ in \$(seq 600); do
  [ -z "\${STUB_WAIT:-}" ] || [ -e "\$STUB_WAIT" ] && break
  sleep 0.1
done
echo "[1/2] Linking CXX shared library bin/libZIO.so"
if [ -n "\${CMAKE_FAILS:-}" ]; then
  echo "zio.cpp:1: error: the build broke here"
  exit 1
fi
echo "[2/2] Registered bin/libZIO.so"
STUB
chmod +x "$dir/bin/cmake" "$dir/bin/ninja"
export PATH="$dir/bin:$PATH"
cd "$dir/work"

# The knowledge base, the shortcut file, the programs' settings and the build's log go to
# folders of the test's own: the user's build/kbdata, build/run.log and the build's registry
# (recent files) stay as they were.
export ZELVO_RUN_DATA="$dir/kbdata"
export ZELVO_RUN_REGISTRY="$dir/registry.db"
export ZELVO_RUN_LOG="$dir/run.log"
# The programs' caches too (the GL shader cache), their settings, runtime and temporary files go
# to the test's folder, not ~/.cache, ~/.config, /tmp or the build folder.
export XDG_CACHE_HOME="$dir/cache" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data"
export XDG_RUNTIME_DIR="$dir/runtime" TMPDIR="$dir/tmp"
cp "$top/build/default/registry.db" "$ZELVO_RUN_REGISTRY"

# run <expected status> <arguments...>: scripts/run --no-build (or, with mode set empty, scripts/run)
# from $dir/work, output into $dir/out. It runs in a session of its own, so that what it started,
# and only that, can be found afterwards.
run() {
  local expected="$1" status=0
  shift
  setsid --wait bash -c 'echo $$ >"$0"; exec timeout 120 "$@"' "$dir/session" "$top/scripts/run" \
    ${mode---no-build} 0 "$@" >"$dir/out" 2>&1 </dev/null || status=$?
  [ "$status" -eq "$expected" ] || fail "scripts/run $* ended with $status, not $expected"
}
# left_running: the processes of the last run's session that are still there once they have
# had 15 s to end (on a loaded machine a program's helpers may still be ending when it returns),
# each with its command line.
left_running() {
  local session deadline=$((SECONDS + 15))
  session="$(cat "$dir/session")"
  while pgrep -s "$session" >/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      ps -o pid=,args= -s "$session"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

printf 'ECHO from the user folder\n' >"$dir/work/hello.zs"
mkdir "$dir/work/sub" "$dir/work/my scripts"
printf 'ECHO from a subfolder\nCHDIR /no/such/folder\nECHO after the failed line\n' >"$dir/work/sub/fails.zs"
printf 'ECHO with blanks\n' >"$dir/work/my scripts/a \"quoted\" name.zs"

# A relative FILE, one with a folder and one with blanks and quotes, all from where the command
# is typed; a failing line gives the shell's status after the whole script.
for case in "0|hello.zs|from the user folder" "1|sub/fails.zs|after the failed line" \
            '0|my scripts/a "quoted" name.zs|with blanks'; do
  IFS='|' read -r status file echoed <<<"$case"
  run "$status" -- "$file"
  grep -q "^$echoed\$" "$dir/out" || fail "$file did not run"
  grep -q "^Knowledge server on http://127\.0\.0\.1:[0-9]*/\$" "$dir/out" || fail "no server address"
  grep -qE "Linking|Registered|ninja|^-- |scripts/run: build" "$dir/out" && fail "the build's lines were shown"
  last="$(grep -v '^$' "$dir/out" | tail -n 1)"
  [[ "$last" != *">" ]] || fail "the run ended at a prompt: $last"
done

# A missing FILE is named, as typed, before anything is built or started.
for missing in nothing.zs sub nothing/there.zs; do
  run 2 -- "$missing"
  grep -q "$missing" "$dir/out" || fail "the missing file $missing is not named"
  grep -q "Knowledge server" "$dir/out" && fail "the server started for a missing file"
done

# The desktop opens the shortcut file written for the server, and its test hook's picture lands
# in the folder the command is typed in; the desktop's end stops the server.
QT_QPA_PLATFORM=offscreen run 0 --desktop --exit-after-load --screenshot shot.png
[ -s "$dir/work/shot.png" ] || fail "the desktop wrote no picture"
grep -q "href='http://127\.0\.0\.1:[0-9]*/'" "$dir/kbdata/muestra.zkb" || fail "no shortcut file for the desktop"
[ -s "$dir/kbdata/kb.db" ] || fail "the knowledge base is not in the folder given"
if left="$(left_running)"; then fail "the run left processes behind: $left"; fi

# The files a desktop script writes by a relative name land in the folder the command is typed
# in, not in the checkout.
printf 'state state.txt\nscreenshot "script shot.png"\nquit\n' >"$dir/work/desktop.txt"
QT_QPA_PLATFORM=offscreen run 0 --desktop --script desktop.txt
grep -q "^title=" "$dir/work/state.txt" || fail "the script's state is not in the user folder"
[ -s "$dir/work/script shot.png" ] || fail "the script's picture is not in the user folder"
[ ! -e "$top/state.txt" ] || fail "the script wrote into the checkout"
if left="$(left_running)"; then fail "the run left processes behind: $left"; fi

# On a tree that needs building, scripts/run says so first, while the build is still going, and
# then shows how far it is; the build's own lines go to the run's log only.
export STUB_BUILD=1 STUB_WAIT="$dir/go"
setsid --wait bash -c 'exec timeout 120 "$@"' - "$top/scripts/run" 0 -- hello.zs \
  >"$dir/out" 2>&1 </dev/null &
building=$!
for _ in $(seq 200); do
  [ -s "$dir/out" ] && break
  sleep 0.1
done
[ -s "$dir/out" ] || fail "nothing was said within 20 s of starting"
[ ! -e "$dir/go" ] && kill -0 "$building" 2>/dev/null || fail "the build was not going on"
first="$(head -n 1 "$dir/out")"
[[ "$first" == "scripts/run: building first (2 steps); the build's lines go to $dir/run.log" ]] ||
  fail "the first line does not say that it builds: $first"
touch "$dir/go"
wait "$building" || fail "scripts/run ended with $? after building"
grep -qx "scripts/run: built 2 of 2 steps" "$dir/out" || fail "the build's progress is not shown"
grep -qE "Linking|Registered" "$dir/out" && fail "the build's lines were shown"
grep -q "Linking" "$dir/run.log" || fail "the build's lines are not in the run's log"
grep -q "^from the user folder\$" "$dir/out" || fail "the script did not run after the build"
unset STUB_WAIT

# With --no-build a build that is not current is refused at once, saying so, and nothing is built
# or started.
rm -f "$dir/builds"
run 1 -- hello.zs
grep -q "scripts/run: the build is not current (2 steps to build)" "$dir/out" ||
  fail "--no-build does not say that the build is not current"
[ ! -e "$dir/builds" ] || fail "--no-build built"
grep -q "Knowledge server" "$dir/out" && fail "the server started though the build is not current"

# A failed build shows its lines and starts nothing.
CMAKE_FAILS=1 mode="" run 1 -- hello.zs
grep -q "error: the build broke here" "$dir/out" || fail "the failed build's lines are not shown"
grep -q "Knowledge server" "$dir/out" && fail "the server started after a failed build"
echo "ok"
