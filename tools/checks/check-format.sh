#!/usr/bin/env bash
# Fails when a C++ source or header of the repository is not formatted as .clang-format says.
# Usage: tools/checks/check-format.sh        (run from anywhere inside the repository)
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v clang-format >/dev/null; then
  echo "format: clang-format is not installed" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ((${#files[@]} == 0)); then
  echo "format: no sources found" >&2
  exit 1
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "format: run clang-format -i on the files above"
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
