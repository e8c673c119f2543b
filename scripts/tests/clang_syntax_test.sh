#!/usr/bin/env bash
# clang 14 accepts every unit the fuzz targets compile. The fuzz preset's own build (sanitizers,
# libFuzzer) is too slow for CI, so this checks its units with a syntax-only pass: it configures
# the fuzz preset with clang 14 and no sanitizer flags in a folder of its own, takes the compile
# commands of the `fuzz` target from ninja, and runs each with -fsyntax-only.
# Usage: clang_syntax_test.sh FOLDER   (JOBS: compiles at once, default the number of cores)
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
dir="${1:?usage: clang_syntax_test.sh FOLDER}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

for tool in clang-14 clang++-14; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "FAIL: $tool is missing (Debian package clang-14; scripts/setup installs it)"
    exit 1
  fi
done

mkdir -p "$dir"
# Configuring links a test program: without the sanitizer flags no sanitizer runtime is needed.
# No compiler launcher (a CMAKE_CXX_COMPILER_LAUNCHER such as ccache in the environment): the
# commands below are run as clang itself, each with -fsyntax-only.
if ! cmake -S "$top" -B "$dir" --preset fuzz -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
     -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= \
     -DCMAKE_C_FLAGS= -DCMAKE_CXX_FLAGS= -DCMAKE_EXE_LINKER_FLAGS= -DCMAKE_SHARED_LINKER_FLAGS= \
     >"$dir/configure.log" 2>&1; then
  echo "FAIL: configuring the fuzz preset with clang 14 failed"
  cat "$dir/configure.log"
  exit 1
fi

# The compiles among the commands that build `fuzz`, without their outputs (object, dependency
# file), each writing what it says to a log of its own and noting itself when it fails. The
# precompiled headers those compiles read are built first, as the build itself would.
logs="$dir/syntax"
rm -rf "$logs"
mkdir -p "$logs"
ninja -C "$dir" -t commands fuzz | grep -E '^[^ ]*clang\+\+-14 .* -c [^ ]+$' >"$logs/compiles"
build_dir="$(cd "$dir" && pwd)"
mapfile -t headers < <(grep -E -- '-emit-pch' "$logs/compiles" | grep -oE -- ' -o [^ ]+' | cut -c5- |
                       sed "s#^$build_dir/##" | sort -u)
if [ "${#headers[@]}" -gt 0 ] && ! ninja -C "$dir" "${headers[@]}" >"$logs/headers.log" 2>&1; then
  echo "FAIL: clang 14 refuses a precompiled header the fuzz targets use:"
  cat "$logs/headers.log"
  exit 1
fi
grep -v -E -- '-emit-pch' "$logs/compiles" |
  sed -E 's/ -MD//; s/ -M[TF] [^ ]+//g; s/ -o [^ ]+//; s/$/ -fsyntax-only/' >"$logs/commands"
count=$(wc -l <"$logs/commands")
if [ "$count" -eq 0 ]; then
  echo "FAIL: ninja lists no clang++-14 compiles for the fuzz target"
  exit 1
fi
started=$SECONDS
awk -v logs="$logs" '{ printf "%s >%s/%d.log 2>&1 || echo %d >>%s/failed\n", $0, logs, NR, NR, logs }' \
  "$logs/commands" >"$logs/jobs"
(cd "$dir" && xargs -d '\n' -P "$jobs" -I{} sh -c {} <"$logs/jobs")

# Warnings are shown (ctest -V) but do not fail the pass: g++ is the compiler held to zero.
for log in "$logs"/*.log; do
  [ -s "$log" ] && cat "$log"
done
if [ -s "$logs/failed" ]; then
  echo "FAIL: clang 14 refuses $(wc -l <"$logs/failed") of $count units the fuzz targets compile:"
  sort -n "$logs/failed" | while read -r n; do sed -n "${n}p" "$logs/commands" | grep -oE ' -c [^ ]+' | cut -c5-; done
  exit 1
fi
echo "clang 14 accepts the $count units the fuzz targets compile ($((SECONDS - started)) s, $jobs jobs)."
