#!/usr/bin/env bash
# Installs what is needed, builds, and starts VornTV on the emulated module with the demo
# broadcast. Usage: ./run.sh
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)"
demo="$PWD/build/demo/broadcast.ini"
export VORN_EMULATOR="${VORN_EMULATOR:-$demo}"
exec build/bin/VornTV "$@"
