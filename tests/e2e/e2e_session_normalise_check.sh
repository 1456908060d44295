#!/usr/bin/env bash
# The session run's normaliser against the reference: logs that differ from it only in what
# depends on the machine (start time and time zone, kernel and runtime versions, the run's
# folders) normalise to the reference byte for byte, and a log that differs in anything else
# does not.
# Usage: e2e_session_normalise_check.sh <reference dir>
set -euo pipefail
REF=$1
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/e2e_normalise.XXXXXX")
[[ -n "$WORK" && -d "$WORK" ]] || { echo "FAIL: no work folder" >&2; exit 1; }
trap 'rm -rf -- "$WORK"' EXIT
mkdir -p "$WORK/run/data" "$WORK/bin" "$WORK/real-bin"
ln -s "$WORK/real-bin" "$WORK/link-bin"

# A log of the reference's run as one machine would write it: $1 kernel major, $2 minor,
# $3 runtime, $4 start line, and a plugin line naming the program's folder after the header.
machine_log() {
    sed -e "s/^OS Major Version: <kernel major>\$/OS Major Version: $1/" \
        -e "s/^OS Minor Version: <kernel minor>\$/OS Minor Version: $2/" \
        -e "s/^DirectX Version: <runtime>\$/DirectX Version: $3/" \
        -e "s/^Orvane Log File: <date>\$/Orvane Log File: $4/" \
        -e "s|^Init TDA8275\$|Data: $5/logfile.txt\nInit TDA8275|" "$REF/logfile.txt"
}
# The reference with that line, its folder as placeholder $1.
expected() { sed -e "s|^Init TDA8275\$|Data: $1/logfile.txt\nInit TDA8275|" "$REF/logfile.txt"; }

status=0
check() {  # name, normaliser folders, placeholder, machine_log arguments
    local name=$1 work=$2 bin=$3 placeholder=$4
    shift 4
    machine_log "$@" | "$HERE/e2e_session_normalise.sh" "$work" "$bin" >"$WORK/out.txt"
    if cmp -s <(expected "$placeholder") "$WORK/out.txt"; then
        echo "ok: $name"
    else
        echo "FAIL: $name" >&2
        diff <(expected "$placeholder") "$WORK/out.txt" >&2 || true
        status=1
    fi
}
check "kernel 6.18, GStreamer 1.22.0" "$WORK/run" "$WORK/bin" '<work>' 6 18 1.22.0 "Fri Dec 18 21:07:13 2026" "$WORK/run"
check "kernel 7.3, GStreamer 1.26.2" "$WORK/run" "$WORK/bin" '<work>' 7 3 1.26.2 "Sat Jan  2 04:37:55 2027" "$WORK/run"
check "kernel 10.0, GStreamer 1.22.12" "$WORK/run" "$WORK/bin" '<work>' 10 0 1.22.12 "Mon Mar  1 00:00:00 2100" "$WORK/run"
# The program folder given through a link: the log names the physical folder.
check "program folder through a link" "$WORK/run" "$WORK/link-bin" '<bin>' 7 3 1.26.2 "Sat Jan  2 04:37:55 2027" "$WORK/real-bin"

# Anything else that differs still differs after normalising.
sed -e 's/^TUNER LOCKED!$/TUNER NOT LOCKED!/' "$REF/logfile.txt" |
    "$HERE/e2e_session_normalise.sh" "$WORK/run" "$WORK/bin" >"$WORK/out.txt"
if cmp -s "$REF/logfile.txt" "$WORK/out.txt"; then
    echo "FAIL: a changed lock line normalised to the reference" >&2
    status=1
fi
[[ $status -eq 0 ]] && echo PASS
exit $status
