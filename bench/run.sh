#!/usr/bin/env bash
# Runs every benchmark of a build once, one after the other, each printing its ratio last.
# Usage: bench/run.sh [build dir, default build] [name filter, e.g. "startup|watch"]
# Benchmarks are never part of ctest; their figures depend on the machine and its load, so
# compare only ratios measured in one run (see bench/README.md).
set -euo pipefail
build=${1:-build}
filter=${2:-.}
bin="$build/bin"
[[ -d $bin ]] || { echo "no $bin: build with -DVORN_BUILD_BENCH=ON first" >&2; exit 1; }
demo="$build/demo/ch21.ts"
runs=(
  "bench_tune"
  "bench_emu_stream"
  "bench_dvr_stream"
  "bench_dvb_switch"
  "bench_dvb_session_switch"
  "bench_si_psi"
  "bench_filter_live"
  "bench_recording_stall $demo"
  "bench_graph_probe $demo"
  "bench_graph_playback $demo"
  "bench_timeshift $demo"
  "bench_timeshift_queries"
  "bench_ui"
  "bench_channel_list"
  "bench_startup"
  "bench_watch"
)
status=0
for run in "${runs[@]}"; do
  name=${run%% *}
  [[ $name =~ $filter ]] || continue
  if [[ ! -x $bin/$name ]]; then
    echo "=== $name: not built (a dependency is missing, see the CMake output)"
    continue
  fi
  echo "=== $run"
  # shellcheck disable=SC2086
  "$bin/$name" ${run#"$name"} || { echo "=== $name failed ($?)"; status=1; }
done
exit $status
