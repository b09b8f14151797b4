#!/usr/bin/env bash
# Installs the test dependencies, builds fragmerge and runs every test with warnings as errors;
# then the same tests (all but the Psi4 ones) again in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, and in a clang build that also builds the fuzz targets and replays
# their seed corpus once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DFRAGMERGE_TESTS=ON -DFRAGMERGE_WERROR=ON -DFRAGMERGE_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DFRAGMERGE_TESTS=ON -DFRAGMERGE_WERROR=ON -DFRAGMERGE_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-sanitize -j"$jobs"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -LE psi4

cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DFRAGMERGE_TESTS=ON -DFRAGMERGE_WERROR=ON \
  -DFRAGMERGE_FUZZ=ON >/dev/null
cmake --build build-clang -j"$jobs"
ctest --test-dir build-clang --output-on-failure -j"$jobs" -LE psi4
for target in records fields list run block_check; do
  build-clang/fuzz/fuzz_"$target" -runs=0 fuzz/corpus/"$target"
done
