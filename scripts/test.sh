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
jobs=$(nproc 2>/dev/null || echo 2)

# The tree keeps the project's .clang-format layout.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

cmake -S . -B build -DFRAGMERGE_TESTS=ON -DFRAGMERGE_WERROR=ON -DFRAGMERGE_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-convert -DFRAGMERGE_TESTS=ON -DFRAGMERGE_WERROR=ON -DFRAGMERGE_VERBATIM=OFF >/dev/null
cmake --build build-convert -j"$jobs"
ctest --test-dir build-convert --output-on-failure -j"$jobs" -LE psi4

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
cmake -S . -B build-clang-convert -DCMAKE_CXX_COMPILER=clang++ -DFRAGMERGE_TESTS=OFF \
  -DFRAGMERGE_WERROR=ON -DFRAGMERGE_FUZZ=ON -DFRAGMERGE_VERBATIM=OFF >/dev/null
cmake --build build-clang-convert -j"$jobs" --target fuzz_run fuzz_block_check
for target in run block_check; do
  build-clang-convert/fuzz/fuzz_"$target" -runs=0 fuzz/corpus/"$target"
done
