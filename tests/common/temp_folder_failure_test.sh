#!/usr/bin/env bash
# Runs test binaries whose temporary folder cannot be made ($VORN_TEST_TMP and $TMPDIR name a
# folder that does not exist): each must fail, say why, and leave the folder around the missing
# one exactly as it was.
# Usage: temp_folder_failure_test.sh <binary> <gtest filter> [<binary> <gtest filter> ...]
set -euo pipefail
(( $# >= 2 && $# % 2 == 0 )) || { echo "usage: $0 <binary> <filter> ..." >&2; exit 2; }

outer="$(mktemp -d "${TMPDIR:-/tmp}/vorn-tempfail.XXXXXX")" || { echo "cannot make a folder" >&2; exit 1; }
[[ -n "$outer" && -d "$outer" ]] || { echo "cannot make a folder" >&2; exit 1; }
trap 'rm -rf -- "$outer"' EXIT
mkdir "$outer/other"
echo "someone else's" >"$outer/other/keep.txt"
before="$(cd "$outer" && find . | sort)"

status=0
while (( $# )); do
  binary=$1 filter=$2
  shift 2
  name=$(basename "$binary")
  set +e
  output=$(VORN_TEST_TMP="$outer/missing" TMPDIR="$outer/missing" HOME="$outer/missing" \
           QT_QPA_PLATFORM=offscreen "$binary" --gtest_filter="$filter" 2>&1)
  rc=$?
  set -e
  after="$(cd "$outer" && find . | sort)"
  if (( rc == 0 )); then
    echo "FAIL: $name passed without a folder of its own"; status=1
  elif ! grep -q "cannot make" <<<"$output"; then
    echo "FAIL: $name did not say why it failed:"; echo "$output" | tail -n 20; status=1
  elif [[ "$after" != "$before" ]]; then
    echo "FAIL: $name changed the folder around its own:"; diff <(echo "$before") <(echo "$after") || true
    status=1
  else
    echo "ok: $name fails with: $(grep -m1 "cannot make" <<<"$output")"
  fi
done
exit $status
