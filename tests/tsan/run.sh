#!/usr/bin/env bash
# ThreadSanitizer run of the threaded tests: a build of its own (build-tsan/, the viewer's code,
# its plugins and the tests compiled with -fsanitize=thread), then under ctest the graph and
# filter tests, the section worker (si_WorkQueue, si_SectionRequest), the scan thread
# (channels_ChannelScan), the session tests, the text decoder (si_DvbText) and the Linux DVB
# device (device_LinuxDvbFrontEnd), with the suppressions of suppressions.txt: they
# name only GLib's, GStreamer's and FFmpeg's libraries (not instrumented, so TSan cannot see
# their locks); a race in the project's code is still reported. Reports do not fail a test:
# the script prints each report's summary (counted by place) and the report files, and exits
# nonzero when a test failed, or with --strict when any report was written.
# Usage: bash tests/tsan/run.sh [--strict] [ctest regex, default: the tests above]
# Environment: VORN_TSAN_BUILD (build folder, default build-tsan/), VORN_TSAN_JOBS (default 8).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
strict=0
if [[ ${1:-} == --strict ]]; then strict=1; shift; fi
pattern="${1:-^(graph|filter|session)_|^si_(WorkQueue|SectionRequest|DvbText)\.|^channels_ChannelScan\.|^device_LinuxDvbFrontEnd}"
build="${VORN_TSAN_BUILD:-$root/build-tsan}"
jobs="${VORN_TSAN_JOBS:-8}"
mkdir -p "$build"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BUILD_TESTS=ON \
  -DVORN_BUILD_BENCH=OFF "${launcher[@]}" \
  "-DCMAKE_C_FLAGS=-fsanitize=thread -fno-omit-frame-pointer" \
  "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread" \
  "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread" >"$build/configure.log" 2>&1 ||
  { tail -n 30 "$build/configure.log"; exit 1; }

reports="$build/tsan-reports"
mkdir -p "$reports"
find "$reports" -maxdepth 1 -type f -name 'tsan.*' -delete
# Set for the build as well: listing a test binary's tests (at build time) runs it.
export TSAN_OPTIONS="suppressions=$root/tests/tsan/suppressions.txt second_deadlock_stack=1 history_size=4 exitcode=0 log_path=$reports/tsan"
# GLib's slice allocator hands a freed block (a buffer, an event, a message) to the next
# allocation on any thread without freeing it, so TSan keeps the old owner's accesses and takes
# the new owner's for races with them; with plain malloc and free it forgets a freed block.
export G_SLICE=always-malloc
# GStreamer scans its plugins in a helper process of its own, so the system's other plugins are
# never loaded into (and reported by) the instrumented test processes.
export GST_REGISTRY_FORK=yes
cmake --build "$build" -j"$jobs" --target graph_tests filter_core_test filter_element_test vornts vornsbe \
  si_tests channels_scan_tests session_event_tests session_tests
status=0
ctest --test-dir "$build" -j"$jobs" --timeout 600 -R "$pattern" --output-on-failure || status=1

count=0
for f in "$reports"/tsan.*; do
  [[ -e $f ]] || continue
  count=$((count + $(grep -c '^WARNING: ThreadSanitizer' "$f" || true)))
done
if ((count > 0)); then
  grep -h '^SUMMARY: ThreadSanitizer' "$reports"/tsan.* | sed 's/ (pid=[0-9]*)//' | sort | uniq -c |
    sort -rn
fi
echo "tsan: $count report(s) in $reports"
((strict == 0 || count == 0)) || status=1
exit $status
