#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (ctest), then the fuzz targets
# briefly. Usage: ./test.sh
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BUILD_TESTS=ON -DVORN_BUILD_BENCH=ON
cmake --build build -j"$jobs"

# A viewer started by a test keeps its machine-wide stream-buffer key in the build's test folder
# (CI runs as root, which could otherwise write it below /etc/xdg).
mkdir -p build/test-tmp/sysconfig
export XDG_CONFIG_DIRS="$PWD/build/test-tmp/sysconfig:/etc/xdg"

status=0
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600 2>&1 | tee build/ctest.log ||
  status=1
if [[ -f tests/fuzz/run.sh ]]; then bash tests/fuzz/run.sh || status=1; fi

# One closing line with the ctest counts, after the fuzz output.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' build/ctest.log | tail -1 || true)
if [[ -n "$summary" ]]; then
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  failed=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$summary")
  echo "ctest: $((total - failed)) passed, $failed failed"
fi
exit $status
