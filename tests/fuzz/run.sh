#!/usr/bin/env bash
# Builds the libFuzzer targets of the parsers with clang (ASan + UBSan), runs each briefly and
# prints how many inputs it ran. The project's code is compiled per folder into archives, so a
# target links whatever its entry points need, however the code behind them is split up.
# Exits nonzero when a target does not build or finds a crash, a leak, undefined behaviour or
# an input that runs too long; 0 when nothing is found.
# Usage: bash tests/fuzz/run.sh [seconds per target, default 25]
# Environment: CXX_FUZZ (default clang++), VORN_FUZZ_OUT (output folder, default build-fuzz/),
# VORN_FUZZ_JOBS (parallel compilers, default 8).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-25}"
out="${VORN_FUZZ_OUT:-$root/build-fuzz}"
jobs="${VORN_FUZZ_JOBS:-8}"
mkdir -p "$out"
cxx="${CXX_FUZZ:-clang++}"
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz: $cxx not found (install clang and libclang-rt-dev)" >&2
  exit 1
fi
sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
flags=(-std=c++20 -g -O1 -fPIC "${sanitize[@]}" -fsanitize=fuzzer-no-link -I"$root")
read -r -a qt_flags <<<"$(pkg-config --cflags Qt6Widgets)"
read -r -a qt_libs <<<"$(pkg-config --libs Qt6Widgets)"
read -r -a gst_flags <<<"$(pkg-config --cflags gstreamer-1.0 gstreamer-base-1.0 gstreamer-app-1.0 gstreamer-video-1.0 gstreamer-audio-1.0)"

# One archive per folder of plain C++ (and graph/ with GStreamer's headers); app/ only for the
# placement record, the rest of app/ being the Qt application.
declare -A folder_flags=([base]="" [device]="" [si]="" [channels]="" [emu]="" [graph]="${gst_flags[*]}")
archives=()
build_failed=0
for folder in base device si channels emu graph; do
  objdir="$out/obj/$folder"
  mkdir -p "$objdir"
  mapfile -t sources < <(find "$root/$folder" -maxdepth 1 -name '*.cpp' | sort)
  ((${#sources[@]})) || continue
  # shellcheck disable=SC2086
  if ! printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} sh -c \
      'f="$1"; shift; o="$0/$(basename "$f" .cpp).o"; "$@" -c "$f" -o "$o"' \
      "$objdir" {} "$cxx" "${flags[@]}" ${folder_flags[$folder]} >"$out/$folder.build.log" 2>&1; then
    echo "$folder/: BUILD FAILED"
    tail -n 30 "$out/$folder.build.log"
    build_failed=1
    continue
  fi
  # Exactly the objects of today's sources: one left from a removed source is not taken.
  objects=()
  for f in "${sources[@]}"; do objects+=("$objdir/$(basename "$f" .cpp).o"); done
  rm -f -- "$out/lib$folder.a"
  ar rcs "$out/lib$folder.a" "${objects[@]}"
  archives+=("$out/lib$folder.a")
done
[[ $build_failed == 0 ]] || exit 1

declare -A extra=(
  [fuzz_placement_record]="$root/app/PlacementRecord.cpp ${qt_flags[*]} ${qt_libs[*]}"
)
targets=(fuzz_section_assembler fuzz_psi_parsers fuzz_ts_scan fuzz_channel_file fuzz_event_sections
         fuzz_pid_probe fuzz_broadcast_file fuzz_placement_record fuzz_section_filter fuzz_dvb_text
         fuzz_psi_capture)
# The longest input of each target. Stream-shaped inputs (transport-stream packets, runs of
# sections, a multiplex file) get 64 KiB, room for a PAT of hundreds of programmes beside its
# PMTs (8 KiB holds only 43 packets), and are tried at full length from the start
# (-len_control=0): with libFuzzer's slow default growth they would stay below 4 KiB in a run
# of 25 s. The other inputs are small records; a broadcast text is at most 255 bytes.
stream=(-max_len=65536 -len_control=0)
declare -A limits=([fuzz_section_assembler]="${stream[*]}" [fuzz_psi_parsers]="${stream[*]}"
                   [fuzz_ts_scan]="${stream[*]}" [fuzz_event_sections]="${stream[*]}"
                   [fuzz_pid_probe]="${stream[*]}" [fuzz_broadcast_file]="${stream[*]}"
                   [fuzz_section_filter]="${stream[*]}" [fuzz_psi_capture]="${stream[*]}"
                   [fuzz_channel_file]=-max_len=8192
                   [fuzz_placement_record]=-max_len=8192 [fuzz_dvb_text]=-max_len=1024)

# Link the targets in parallel; a target that does not build is a failure of its own.
declare -A builders=()
for t in "${targets[@]}"; do
  # shellcheck disable=SC2086
  "$cxx" "${flags[@]}" -fsanitize=fuzzer -o "$out/$t" "$root/tests/fuzz/$t.cpp" ${extra[$t]:-} \
    -Wl,--start-group "${archives[@]}" -Wl,--end-group -lpthread >"$out/$t.build.log" 2>&1 &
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
  read -r -a limit <<<"${limits[$t]}"
  if (cd "$out" && "./$t" -max_total_time="$seconds" -timeout=20 "${limit[@]}" -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus" >"$log" 2>&1); then
    runs=$(grep -oE 'Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' || echo "?")
    echo "$t: $runs executions in ${seconds} s (${limit[*]}), no finding"
  else
    echo "$t: FINDING (see $log)"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
