#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (ctest), then the fuzz targets
# briefly. Usage: ./test.sh
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600
if [[ -f tests/fuzz/run.sh ]]; then bash tests/fuzz/run.sh; fi
