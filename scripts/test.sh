#!/usr/bin/env bash
# Installs the test dependencies, builds fragmerge and runs every test; then the same tests
# (all but the Psi4 ones) again in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DFRAGMERGE_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DFRAGMERGE_TESTS=ON -DFRAGMERGE_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-sanitize -j"$jobs"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -LE psi4
