#!/usr/bin/env bash
# The include-layering check passes on the repository and fails on a tree with a planted
# include from a lower layer into a higher one (and on one into a test-side layer). The ranks
# end in app <- ui <- program: the windows may use the application shell, not the other way.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
check="$repo/tools/checks/check-layers.py"

python3 "$check" "$repo"

work="$(mktemp -d "${TMPDIR:-/tmp}/vorn-layers.XXXXXX")" || { echo "cannot make a folder" >&2; exit 1; }
[[ -n "$work" && -d "$work" ]] || { echo "cannot make a folder" >&2; exit 1; }
trap 'rm -rf -- "$work"' EXIT

mkdir -p "$work/base" "$work/device" "$work/session" "$work/app" "$work/ui" "$work/program" "$work/emu"
echo '#include "base/LogFile.h"' >"$work/device/Good.cpp"
echo '#include "device/DeviceIo.h"' >"$work/session/Good.cpp"
echo '#include "session/ViewerSession.h"' >"$work/app/Good.cpp"
echo '#include "emu/EmulatedModule.h"' >"$work/app/GoodPort.cpp"
printf '#include "session/ViewerSession.h"\n#include "app/ViewerApp.h"\n' >"$work/ui/Good.cpp"
printf '#include "app/ViewerApp.h"\n#include "ui/RunMainWindow.h"\n#include "device/DeviceIo.h"\n' \
  >"$work/program/main.cpp"
python3 "$check" "$work" >/dev/null || { echo "a clean tree was refused" >&2; exit 1; }

fails_with() {
  local file="$1" line="$2"
  echo "$line" >"$file"
  if python3 "$check" "$work" >"$work/out.txt"; then
    echo "not refused: $line in ${file#"$work"/}" >&2
    exit 1
  fi
  grep -q "${file#"$work"/}:1:" "$work/out.txt" || { echo "no finding for $file" >&2; exit 1; }
  rm -f -- "$file"
}
fails_with "$work/base/Bad.h" '#include "device/DeviceIo.h"'
fails_with "$work/device/Bad.cpp" '#include "ui/MainDlg.h"'
fails_with "$work/session/Bad.cpp" '#include "ui/MainDlg.h"'
fails_with "$work/device/Bad3.cpp" '#include "session/ViewerSession.h"'
fails_with "$work/app/Bad.cpp" '#include "ui/MainDlg.h"'
fails_with "$work/app/Bad.h" '#include "program/Composition.h"'
fails_with "$work/ui/Bad.cpp" '#include "program/Composition.h"'
fails_with "$work/ui/Bad2.cpp" '#include "emu/EmulatedModule.h"'
fails_with "$work/device/Bad2.cpp" '#include "emu/EmulatedModule.h"'
echo "layering check: refuses planted back-up includes"
