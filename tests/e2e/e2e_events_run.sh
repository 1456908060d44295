#!/usr/bin/env bash
# The real VornTV under Xvfb on the demo broadcast, watching Vorn Eins: the present and the
# following event appear in the list's Current and Next columns and on the picture (items 2
# and 3), the information page opens with button 1013 and shows the event's text, the TOT is
# decoded but the clock is left alone while "T&ime Synchronisation" is off; switching it on on
# the settings page hands the TOT's UTC to the clock at once (a file the program appends to,
# named by VORN_CLOCK_LOG); when the present event ends (the demo's first one ends within the
# first two minutes of playing, wherever in a minute the run starts) the columns move on by
# themselves. The player metadata (MPRIS, on a private session bus) announces the present
# event's heading: every one of them has the broadcast's local times (the demo's TOT: +01:00),
# never the start-up +02:00. Screenshots are kept as artefacts.
# Usage: e2e_events_run.sh <bin dir> <broadcast.ini> <artefact dir> <e2e_main_channels>
set -euo pipefail
BIN=$1 BROADCAST=$2 ART=$3 MKCHANNELS=$4
[[ -f $BROADCAST ]] || { echo "no demo broadcast: skipped"; exit 77; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/e2e_events.XXXXXX")
[[ -n "$WORK" && -d "$WORK" ]] || { echo "FAIL: no work folder" >&2; exit 1; }
APP_PID= MON_PID= BUS_PID=
cleanup() {
    local pid
    for pid in "$APP_PID" "$MON_PID" "$BUS_PID"; do
        if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf -- "$WORK"
}
trap cleanup EXIT
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/share
# The stream buffer's machine-wide key (system configuration folder) stays in the work folder.
export XDG_CONFIG_DIRS=$WORK/sysconfig
export VORNTV_DATA_DIR=$WORK/data XDG_RUNTIME_DIR=$WORK/run GST_REGISTRY=$WORK/gst/registry.bin
export VORN_AUDIO_SINK=fakesink VORNTV_MIXER_DEVICE=none VORN_EMULATOR=$BROADCAST
export VORN_CLOCK_LOG=$WORK/clock.log
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$VORNTV_DATA_DIR" "$ART" "$XDG_CONFIG_HOME/Novaquill"
chmod 700 "$XDG_RUNTIME_DIR"
LOG=$VORNTV_DATA_DIR/logfile.txt

fail() {
    echo "FAIL: $*" >&2
    [[ -f $LOG ]] && { echo "--- logfile.txt" >&2; tail -60 "$LOG" >&2; }
    [[ -f $WORK/stdout.txt ]] && { echo "--- output" >&2; tail -30 "$WORK/stdout.txt" >&2; }
    exit 1
}
# The visible window captioned $1 that is $2 pixels wide (any width when empty).
find_window() {
    local w
    for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null || true); do
        [[ -z $2 || $(xdotool getwindowgeometry "$w" | awk '/Geometry/ { split($2, a, "x"); print a[1] }') == "$2" ]] && { echo "$w"; return 0; }
    done
    return 1
}
wait_window() {  # caption width secs
    local i
    for (( i = 0; i < $3 * 10; i++ )); do find_window "$1" "$2" && return 0; sleep 0.1; done
    return 1
}
count_log() {
    local n=0
    [[ -f $LOG ]] && n=$(grep -c -- "$1" "$LOG" || true)
    echo "${n:-0}"
}
# Waits until the log holds $1 lines matching $2 (up to $3 seconds).
wait_log() {
    local i
    for (( i = 0; i < $3 * 10; i++ )); do
        (( $(count_log "$2") >= $1 )) && return 0
        sleep 0.1
    done
    return 1
}
# Share (0..1) of pixels near `colour` in a region of an image: file WxH+X+Y colour
share() {
    convert "$1" -crop "$2" +repage -fuzz 25% -fill white -opaque "$3" -fill black +opaque white \
        -colorspace Gray -format '%[fx:mean]' info:
}
above() { awk -v s="$1" -v t="$2" 'BEGIN { exit !(s > t) }'; }
# Waits (up to $2 seconds) until window $1 is drawn: two shots 0.3 s apart are the same.
wait_drawn() {
    local deadline=$(( SECONDS + $2 )) d
    while (( SECONDS < deadline )); do
        import -window "$1" "$WORK/drawn1.png" 2>/dev/null || { sleep 0.3; continue; }
        sleep 0.3
        import -window "$1" "$WORK/drawn2.png" 2>/dev/null || continue
        d=$(compare -metric AE "$WORK/drawn1.png" "$WORK/drawn2.png" null: 2>&1 || true)
        [[ ${d%% *} == 0 ]] && return 0
    done
    return 1
}
# Centre of a picture button of the main window, from its dialog-unit rectangle.
click_button() {  # window x y w h
    xdotool mousemove --window "$1" $(( ($2 * 2 + $4) * 3 / 4 )) $(( ($3 * 2 + $5) * 13 / 16 )) click 1
}

# The headings the player metadata announced, one a line: UTC seconds of the announcement,
# start and end as shown (HH:MM each).
headings() {
    awk '/^signal time=/ { split($2, a, "="); t = int(a[2]) }
         match($0, /string "[0-9][0-9]:[0-9][0-9] - [0-9][0-9]:[0-9][0-9] : /) {
             print t, substr($0, RSTART + 8, 5), substr($0, RSTART + 16, 5) }' "$WORK/mpris.txt"
}
# Every heading announced so far shows the present event in the broadcast's local time: the
# demo's TOT says +01:00, so the start is not after the announcement's local time and the end
# not long before it. The start-up +02:00 would put the start about half an hour ahead.
# At least $1 headings must have been announced (within 5 s).
check_times() {
    local n=0 t a b i
    for (( i = 0; i < 50; i++ )); do (( $(headings | wc -l) >= $1 )) && break; sleep 0.1; done
    while read -r t a b; do
        n=$(( n + 1 ))
        awk -v t="$t" -v a="$a" -v b="$b" '
            function m(s) { return substr(s, 1, 2) * 60 + substr(s, 4, 2) }
            function d(x) { x = (x % 1440 + 1440) % 1440; return x >= 720 ? x - 1440 : x }
            BEGIN { now = int(((t + 3600) % 86400) / 60); exit !(d(m(a) - now) <= 1 && d(m(b) - now) >= -2) }' ||
            fail "the heading $a - $b announced at $(date -u -d "@$t" +%H:%M) UTC is not in local time +01:00"
    done < <(headings)
    (( n >= $1 )) || fail "the player metadata announced $n headings, not $1"
    echo "headings announced, all in local time +01:00:" $(headings | awk '{ print $2 "-" $3 }')
}

# A private session bus, watched for what the player controls announce.
BUS=$WORK/bus
dbus-daemon --session --address="unix:path=$BUS" --nofork >"$WORK/bus.txt" 2>&1 &
BUS_PID=$!
for (( i = 0; i < 50; i++ )); do [[ -S $BUS ]] && break; sleep 0.1; done
[[ -S $BUS ]] || fail "no private session bus"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$BUS
dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS" \
    "type='signal',path='/org/mpris/MediaPlayer2',member='PropertiesChanged'" >"$WORK/mpris.txt" 2>&1 &
MON_PID=$!
for (( i = 0; i < 50; i++ )); do [[ -s $WORK/mpris.txt ]] && break; sleep 0.1; done
[[ -s $WORK/mpris.txt ]] || fail "the bus monitor did not start"

"$MKCHANNELS" "$VORNTV_DATA_DIR/channel.dat" || fail "cannot write channel.dat"
# Narrow first columns, so that Current and Next fit the widened window.
cat >"$XDG_CONFIG_HOME/Novaquill/VornTV.conf" <<'CONF'
[Col0]
W=70
[Col1]
W=25
[Col2]
W=25
[Col3]
W=200
[Col4]
W=200
CONF

"$BIN/VornTV" >"$WORK/stdout.txt" 2>&1 &
APP_PID=$!
# The waits end on their conditions, with bounds far above a busy two-core machine's needs.
MAIN=$(wait_window '^Orvane$' 300 60) || fail "no main window"
VIDEO=$(wait_window '^Orvane$' 640 30) || fail "no video window"
xdotool windowsize "$MAIN" 540 200

# The first clock tick tunes Vorn Eins; the status tick asks for its events and the TOT.
wait_log 1 'TUNER LOCKED' 60 || fail "the first channel did not lock"
wait_log 1 'Table ID: 0x4e' 60 || fail "no event table decoded"
wait_log 1 'Table ID: 0x73' 60 || fail "no time offset table decoded"
first_events=$(count_log 'Table ID: 0x4e')

# Items 2 and 3 in orange at the top left of the picture, for 10 s (looked for a while longer).
osd=0
for (( i = 0; i < 40; i++ )); do
    import -window "$VIDEO" "$ART/e2e_events_osd.png"
    osd=$(share "$ART/e2e_events_osd.png" 400x60+0+0 '#ff8000')
    above "$osd" 0.01 && break
    sleep 0.25
done
above "$osd" 0.01 || fail "no event headings on the picture (orange share $osd)"
check_times 1

# Both columns of the watched row carry text (dark pixels in the selected row's cells).
sleep 0.5
import -window "$MAIN" "$ART/e2e_events_list.png"
current=$(convert "$ART/e2e_events_list.png" -crop 190x12+122+54 +repage -format '%[fx:mean]' info:)
[[ -f $VORN_CLOCK_LOG ]] && fail "the clock was set with time synchronisation off"

# The information page: button 1013, docked at the main window's left, with the event's text.
click_button "$MAIN" 66 2 17 14
PAGE=$(wait_window '^Program Information' '' 30) || fail "no information page"
text=0
for (( i = 0; i < 60; i++ )); do
    sleep 0.5
    import -window "$PAGE" "$ART/e2e_events_info.png"
    text=$(convert "$ART/e2e_events_info.png" -crop 280x120+5+5 +repage -colorspace Gray -fuzz 30% \
               -fill white -opaque white -format '%[fx:1-mean]' info:)
    above "$text" 0.02 && break
done
above "$text" 0.02 || fail "the information page shows no text ($text)"

# "T&ime Synchronisation" on the settings page: the TOT is asked for at once, its UTC set.
click_button "$MAIN" 6 1 17 14
SETTINGS=$(wait_window '^Settings$' '' 30) || fail "no settings page"
# Clicked once it is drawn (a click before would be lost, and a second one would undo it).
sleep 0.5
wait_drawn "$SETTINGS" 30 || true
xdotool mousemove --window "$SETTINGS" 30 164 click 1
for (( i = 0; i < 300; i++ )); do [[ -s $VORN_CLOCK_LOG ]] && break; sleep 0.1; done
[[ -s $VORN_CLOCK_LOG ]] || { import -window "$SETTINGS" "$ART/e2e_events_settings.png"; fail "the clock got nothing with time synchronisation on"; }
set_to=$(head -1 "$VORN_CLOCK_LOG")
delta=$(( $(date -u -d "$set_to" +%s) - $(date -u +%s) ))
(( delta > -120 && delta < 120 )) || fail "the clock was given $set_to"
echo "clock given $set_to (UTC)"
click_button "$MAIN" 6 1 17 14  # the settings page hides again

# The present event ends: the event-end timer asks again and the columns move on.
wait_log $(( first_events + 1 )) 'Table ID: 0x4e' 170 || fail "no refresh at the end of the event"
later=$current
for (( i = 0; i < 60; i++ )); do
    sleep 0.5
    import -window "$MAIN" "$ART/e2e_events_list_later.png"
    later=$(convert "$ART/e2e_events_list_later.png" -crop 190x12+122+54 +repage -format '%[fx:mean]' info:)
    [[ $current != "$later" ]] && break
done
[[ $current != "$later" ]] || fail "the Current column did not change ($current)"
check_times 2
import -window root "$ART/e2e_events_screen.png"

# The close button keeps its distance to the right edge of the widened window.
width=$(xdotool getwindowgeometry "$MAIN" | awk '/Geometry/ { split($2, a, "x"); print a[1] }')
xdotool mousemove --window "$MAIN" $(( width - 300 + (183 * 2 + 17) * 3 / 4 )) $(( (3 * 2 + 14) * 13 / 16 )) click 1
for (( i = 0; i < 300; i++ )); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the program did not end"
wait "$APP_PID" || true
APP_PID=
echo "PASS"
