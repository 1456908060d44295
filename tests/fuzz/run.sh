#!/usr/bin/env bash
# Builds the libFuzzer targets of the section assembly, the PSI parsers and the channel file
# loader with clang (ASan + UBSan) in build-fuzz/, runs each briefly and prints how many
# inputs it ran. Exits nonzero when a target finds a crash, a leak or undefined behaviour.
# Usage: bash tests/fuzz/run.sh [seconds per target, default 25]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-25}"
out="$root/build-fuzz"
mkdir -p "$out"
cxx="${CXX_FUZZ:-clang++}"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -I"$root")
common=("$root/app/LogFile.cpp" "$root/si/Crc32.cpp" "$root/si/SectionAssembler.cpp"
        "$root/si/SectionContext.cpp" "$root/si/SiText.cpp" "$root/si/DescriptorWalker.cpp"
        "$root/si/SiParser.cpp")
declare -A sources=(
  [fuzz_section_assembler]="${common[*]}"
  [fuzz_psi_parsers]="${common[*]}"
  [fuzz_ts_scan]="${common[*]}"
  [fuzz_channel_file]="$root/channels/ChannelStore.cpp"
)
targets=(fuzz_section_assembler fuzz_psi_parsers fuzz_ts_scan fuzz_channel_file)
for t in "${targets[@]}"; do
  # shellcheck disable=SC2086
  "$cxx" "${flags[@]}" -o "$out/$t" "$root/tests/fuzz/$t.cpp" ${sources[$t]} &
done
wait
status=0
for t in "${targets[@]}"; do
  corpus="$out/corpus-$t"
  mkdir -p "$corpus"
  log="$out/$t.log"
  if (cd "$out" && "./$t" -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=2048 \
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
