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

# Each build is a preset of CMakePresets.json (build/, build-convert/, build-sanitize/,
# build-clang/, build-clang-convert/); every test preset but default leaves out the Psi4 tests.
for preset in default convert sanitize clang; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
for target in records fields list run block_check; do
  build-clang/fuzz/fuzz_"$target" -runs=0 fuzz/corpus/"$target"
done
cmake --preset clang-convert >/dev/null
cmake --build --preset clang-convert -j"$jobs"
for target in run block_check; do
  build-clang-convert/fuzz/fuzz_"$target" -runs=0 fuzz/corpus/"$target"
done
