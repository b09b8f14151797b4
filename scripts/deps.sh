#!/usr/bin/env bash
# Installs what fragmerge needs on a Debian machine: the compiler and CMake to build it, and with
# --tests also clang (the second compiler and the fuzz targets), GoogleTest, Google Benchmark,
# Psi4 (for the closing-the-loop test), numpy and pytest (for the Python package's tests), venv, pip,
# setuptools and wheel (for the test that installs the package into a venv).
# Packages already present are left alone; without apt-get it only checks for the compiler.
set -euo pipefail

packages=(g++ cmake make)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(clang clang-format libclang-rt-dev libgtest-dev libgmock-dev libbenchmark-dev psi4 python3-numpy python3-pytest
             python3-venv python3-pip python3-setuptools python3-wheel)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then exit 0; fi
if ! command -v apt-get >/dev/null; then
  echo "please install: ${missing[*]}" >&2
  exit 1
fi
sudo=""
[[ "$(id -u)" -ne 0 ]] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
