#!/usr/bin/env bash
# A scripted run of the real VornTV on the demo broadcast under Xvfb: start with a filled
# channel list, let the first clock tick tune the first row, switch three channels with cursor
# down, close with the close button. The log, channel.dat and the settings it leaves are
# compared with the reference files. What depends on the machine is normalised: in the log the
# start time, the kernel's and the runtime's versions and the run's folders
# (e2e_session_normalise.sh), in the settings the placements and column widths, which follow the
# window manager and the fonts. Recording has no command in the program yet; the session tests
# cover it.
# Usage: e2e_session_run.sh <bin dir> <broadcast.ini> <e2e_main_channels> <reference dir> [--write]
set -euo pipefail
BIN=$1 BROADCAST=$2 MKCHANNELS=$3 REF=$4 MODE=${5:-}
[[ -f $BROADCAST ]] || { echo "no demo broadcast: skipped"; exit 77; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/e2e_session.XXXXXX")
[[ -n "$WORK" && -d "$WORK" ]] || { echo "FAIL: no work folder" >&2; exit 1; }
APP_PID=
cleanup() {
    if [[ -n "$APP_PID" ]] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID" 2>/dev/null || true
        wait "$APP_PID" 2>/dev/null || true
    fi
    rm -rf -- "$WORK"
}
trap cleanup EXIT
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/share
# The stream buffer's machine-wide key (system configuration folder) stays in the work folder.
export XDG_CONFIG_DIRS=$WORK/sysconfig
export VORNTV_DATA_DIR=$WORK/data XDG_RUNTIME_DIR=$WORK/run GST_REGISTRY=$WORK/gst/registry.bin
export VORN_AUDIO_SINK=fakesink VORNTV_MIXER_DEVICE=none VORN_EMULATOR=$BROADCAST
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$VORNTV_DATA_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
CONF=$XDG_CONFIG_HOME/Novaquill/VornTV.conf
LOG=$VORNTV_DATA_DIR/logfile.txt

fail() {
    echo "FAIL: $*" >&2
    [[ -f $LOG ]] && { echo "--- logfile.txt" >&2; cat "$LOG" >&2; }
    [[ -f $WORK/stdout.txt ]] && { echo "--- output" >&2; tail -30 "$WORK/stdout.txt" >&2; }
    exit 1
}
main_window() {
    local w
    for w in $(xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null || true); do
        [[ $(xdotool getwindowgeometry "$w" | awk '/Geometry/ { split($2, a, "x"); print a[1] }') == 300 ]] && { echo "$w"; return 0; }
    done
    return 1
}
# Waits until the log holds $1 lines matching $2 (up to $3 seconds).
wait_log() {
    local i
    for (( i = 0; i < $3 * 10; i++ )); do
        [[ -f $LOG ]] && (( $(grep -c -- "$2" "$LOG" || true) >= $1 )) && return 0
        sleep 0.1
    done
    return 1
}

"$MKCHANNELS" "$VORNTV_DATA_DIR/channel.dat" || fail "cannot write channel.dat"
# Event information off: its requests come with the status tick after each lock, so whether
# their answers reach the log before the close would depend on the machine's speed (the events
# have a run of their own, e2e_events_run).
mkdir -p "$(dirname "$CONF")"
printf '[EventInfo]\nON=0\n' >"$CONF"
"$BIN/VornTV" >"$WORK/stdout.txt" 2>&1 &
APP_PID=$!
MAIN=
for (( i = 0; i < 600; i++ )); do MAIN=$(main_window) && break; sleep 0.1; done
[[ -n $MAIN ]] || fail "no main window"

# The first tick tunes row 0; each cursor down switches to the next row once it has locked.
# The bounds are far above what a busy two-core machine needs; the waits end on the log.
wait_log 1 'VPID(' 60 || fail "the first channel did not lock"
for n in 2 3 4; do
    # A press while the last switch still settles (until its first status tick) is refused and
    # changes nothing, so it is pressed again until the tune starts. An accepted press logs
    # its tune at once; the wait after each press is long enough that a late one is not taken
    # for a refusal (a second accepted press would switch twice).
    sleep 1
    for (( try = 0; try < 10; try++ )); do
        xdotool key --window "$MAIN" Down
        wait_log "$n" 'WriteTDA8275Freq' 5 && break
    done
    wait_log "$n" 'WriteTDA8275Freq' 1 || fail "switch $((n - 1)) was not taken"
    wait_log "$n" 'VPID(' 60 || fail "switch $((n - 1)) did not lock"
done

xdotool mousemove --window "$MAIN" $(( (183 * 2 + 17) * 3 / 4 )) $(( (3 * 2 + 14) * 13 / 16 )) click 1
for (( i = 0; i < 600; i++ )); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the program did not end"
wait "$APP_PID" || true
APP_PID=

OUT=$WORK/out
mkdir -p "$OUT"
"$(dirname "$0")/e2e_session_normalise.sh" "$WORK" "$BIN" <"$LOG" >"$OUT/logfile.txt"
cp "$VORNTV_DATA_DIR/channel.dat" "$OUT/channel.dat"
# Window placements and column widths follow the window manager and the fonts.
grep -v -E '^(WP|W)=' "$CONF" >"$OUT/VornTV.conf"

if [[ $MODE == --write ]]; then
    mkdir -p "$REF"
    cp "$OUT"/* "$REF"/
    echo "reference written to $REF"
    exit 0
fi
status=0
for f in logfile.txt channel.dat VornTV.conf; do
    if ! cmp -s "$REF/$f" "$OUT/$f"; then
        echo "FAIL: $f differs from the reference" >&2
        diff <(cat -v "$REF/$f") <(cat -v "$OUT/$f") >&2 || true
        status=1
    fi
done
[[ $status -eq 0 ]] && echo "PASS"
exit $status
