#!/usr/bin/env bash
# Builds fragmerge and runs it on the stretched-H2 example in a fresh copy under build/,
# leaving the merged broken-symmetry guess there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DFRAGMERGE_TESTS=OFF >/dev/null
cmake --build build -j2 --target fragmerge >/dev/null
work=build/example-h2
rm -rf "$work"
cp -r examples/h2_stretched "$work"
(cd "$work" && ../fragmerge)
echo "merged guess written to $(pwd)/$work/merged.fchk"
