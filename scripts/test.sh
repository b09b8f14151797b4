#!/usr/bin/env bash
# Installs the test dependencies, checks the sources' layout with clang-format, builds fragmerge
# and runs every test with warnings as errors;
# then the same tests (all but the Psi4 ones) in a build that converts every block of values
# instead of copying those in the written form (FRAGMERGE_VERBATIM=OFF), in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and in a clang build that also builds the fuzz
# targets and replays their seed corpus once, and that replay again on the converting path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
# FRAGMERGE_JOBS: the parallel jobs of each build and test run (all CPUs unless set).
jobs=${FRAGMERGE_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The tree keeps the project's .clang-format layout.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

# Each build is a preset of CMakePresets.json, of the same name as its build directory's suffix.
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"

cmake --preset convert >/dev/null
cmake --build --preset convert -j"$jobs"
ctest --preset convert -j"$jobs"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs"
ctest --preset sanitize -j"$jobs"

cmake --preset clang >/dev/null
cmake --build --preset clang -j"$jobs"
ctest --preset clang -j"$jobs"
for target in records fields list run block_check; do
  build-clang/fuzz/fuzz_"$target" -runs=0 fuzz/corpus/"$target"
done
cmake --preset clang-convert >/dev/null
cmake --build --preset clang-convert -j"$jobs"
for target in run block_check; do
  build-clang-convert/fuzz/fuzz_"$target" -runs=0 fuzz/corpus/"$target"
done
