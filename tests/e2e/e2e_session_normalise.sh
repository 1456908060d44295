#!/usr/bin/env bash
# Filters a log of the scripted session run into its machine-independent form, as the
# reference holds it: the start time (date and time zone), the kernel's version, the
# multimedia runtime's version and the run's folders become placeholders.
# Usage: e2e_session_normalise.sh <work folder> <program folder> <log >normalised
set -euo pipefail
WORK=$1 BIN=$2
[[ -n $WORK && -n $BIN ]] || { echo "usage: $0 <work folder> <program folder>" >&2; exit 2; }
work_real=$(cd "$WORK" 2>/dev/null && pwd -P || echo "$WORK")
bin_real=$(cd "$BIN" 2>/dev/null && pwd -P || echo "$BIN")
# Folders as sed patterns (every character that sed could read as an operator is escaped).
quote() { printf '%s' "$1" | sed -e 's/[][\.*^$|/]/\\&/g'; }
args=(-e 's/^Orvane Log File: .*/Orvane Log File: <date>/'
      -e 's/^OS Major Version: [0-9]*$/OS Major Version: <kernel major>/'
      -e 's/^OS Minor Version: [0-9]*$/OS Minor Version: <kernel minor>/'
      -e 's/^DirectX Version: [0-9.]*$/DirectX Version: <runtime>/')
# The longer (physical) spelling first, so that a link's target is not half replaced.
for pair in "$work_real:<work>" "$WORK:<work>" "$bin_real:<bin>" "$BIN:<bin>"; do
    folder=${pair%:*} name=${pair##*:}
    args+=(-e "s/$(quote "$folder")/$name/g")
done
exec sed "${args[@]}"
