#!/usr/bin/env bash
# Fails when a source file is compiled more than once in a build: each library's sources are
# compiled into one target, which the shared object, the tests and the benchmarks link.
# Usage: scripts/tests/compiled_once.sh BUILD_DIR_OR_BUILD_NINJA
set -euo pipefail
ninja_file="${1:?usage: compiled_once.sh BUILD_DIR_OR_BUILD_NINJA}"
[ -d "$ninja_file" ] && ninja_file="$ninja_file/build.ninja"
if [ ! -r "$ninja_file" ]; then
  echo "compiled_once: cannot read $ninja_file" >&2
  exit 2
fi

# A compile edge reads "build OBJECT: CXX_COMPILER__<target>_<config> SOURCE [| ...] [|| ...]".
# A batch (a generated Unity/unity_N_<lang>.<ext> that includes several sources) compiles each
# source it includes.
awk '
  function compiled(source, target) {
    count[source]++; targets[source] = targets[source] " " target; compiles++
  }
  $1 == "build" && $3 ~ /^(CXX|C)_COMPILER__/ {
    target = $3; sub(/^(CXX|C)_COMPILER__/, "", target); sub(/_[^_]+$/, "", target)
    if ($4 !~ /(^|\/)Unity\/unity_[0-9]+_[a-z]+\.[a-z]+$/) { compiled($4, target); next }
    while ((getline line < $4) > 0) {
      if (line ~ /^#include "/) { sub(/^#include "/, "", line); sub(/"$/, "", line); compiled(line, target) }
    }
    close($4)
  }
  END {
    for (source in count) if (count[source] > 1) {
      printf "compiled %d times:%s: %s\n", count[source], targets[source], source; repeated++
    }
    if (compiles == 0) { print "compiled_once: no compile edges found" > "/dev/stderr"; exit 2 }
    if (repeated) { printf "%d of %d compilations repeat a source\n", repeated, compiles; exit 1 }
    printf "%d compilations, each source once\n", compiles
  }' "$ninja_file"
