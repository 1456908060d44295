#!/usr/bin/env bash
# Builds the libFuzzer targets of the section assembly, the PSI parsers, the event and time
# sections and the channel file loader with clang (ASan + UBSan), runs each briefly and prints
# how many inputs it ran.
# Exits nonzero when a target does not build or finds a crash, a leak, undefined behaviour or
# an input that runs too long; 0 when nothing is found.
# Usage: bash tests/fuzz/run.sh [seconds per target, default 25]
# Environment: CXX_FUZZ (default clang++), VORN_FUZZ_OUT (output folder, default build-fuzz/).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-25}"
out="${VORN_FUZZ_OUT:-$root/build-fuzz}"
mkdir -p "$out"
cxx="${CXX_FUZZ:-clang++}"
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz: $cxx not found (install clang and libclang-rt-dev)" >&2
  exit 1
fi
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -I"$root")
common=("$root/base/LogFile.cpp" "$root/base/Crc32.cpp" "$root/si/SectionAssembler.cpp"
        "$root/si/TableCollector.cpp" "$root/si/SiText.cpp" "$root/si/DescriptorWalker.cpp"
        "$root/si/SiParser.cpp" "$root/channels/ChannelRecordBuilder.cpp")
declare -A sources=(
  [fuzz_section_assembler]="${common[*]}"
  [fuzz_psi_parsers]="${common[*]}"
  [fuzz_ts_scan]="${common[*]}"
  [fuzz_channel_file]="$root/channels/ChannelStore.cpp $root/base/DataFolder.cpp"
  [fuzz_event_sections]="$root/base/LogFile.cpp $root/si/SiText.cpp $root/si/BroadcastTime.cpp
    $root/si/ServiceEventInfo.cpp $root/si/EventSection.cpp $root/si/EventDisplay.cpp
    $root/si/EventInfoDecoder.cpp"
)
targets=(fuzz_section_assembler fuzz_psi_parsers fuzz_ts_scan fuzz_channel_file fuzz_event_sections)

# Build all targets at once; a target that does not build is a failure of its own.
declare -A builders=()
for t in "${targets[@]}"; do
  # shellcheck disable=SC2086
  "$cxx" "${flags[@]}" -o "$out/$t" "$root/tests/fuzz/$t.cpp" ${sources[$t]} >"$out/$t.build.log" 2>&1 &
  builders[$t]=$!
done
built=1
for t in "${targets[@]}"; do
  if ! wait "${builders[$t]}"; then
    echo "$t: BUILD FAILED"
    tail -n 30 "$out/$t.build.log"
    built=0
  fi
done
[[ $built == 1 ]] || exit 1

status=0
for t in "${targets[@]}"; do
  corpus="$out/corpus-$t"
  mkdir -p "$corpus"
  log="$out/$t.log"
  # -timeout: one input running longer than 20 s is a finding (a read loop that never ends).
  if (cd "$out" && "./$t" -max_total_time="$seconds" -timeout=20 -max_len=8192 -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus" >"$log" 2>&1); then
    runs=$(grep -oE 'Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' || echo "?")
    echo "$t: $runs executions in ${seconds} s, no finding"
  else
    echo "$t: FINDING (see $log)"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
