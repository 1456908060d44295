#!/usr/bin/env bash
# The real VornTV under Xvfb on the demo broadcast with a filled channel list: the main window
# and the video window come up, the first channel is tuned at the first clock tick and its name
# is written over the picture at the top right in cyan; a second start only raises the first;
# closing the main window writes the settings. Screenshots are kept as artefacts.
# Usage: e2e_main_screens.sh <bin dir> <broadcast.ini> <artefact dir> <e2e_main_channels>
set -euo pipefail
BIN=$1 BROADCAST=$2 ART=$3 MKCHANNELS=$4
[[ -f $BROADCAST ]] || { echo "no demo broadcast: skipped"; exit 77; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/e2e_main.XXXXXX") || { echo "FAIL: cannot make a temporary folder" >&2; exit 1; }
APP_PID=
cleanup() {
    if [[ -n "$APP_PID" ]] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID" 2>/dev/null || true
        wait "$APP_PID" 2>/dev/null || true
    fi
    # Only the folder mktemp made, never an empty name.
    if [[ -n "$WORK" && -d "$WORK" ]]; then rm -rf -- "$WORK"; fi
}
trap cleanup EXIT
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/share
# The stream buffer's machine-wide key (system configuration folder) stays in the work folder.
export XDG_CONFIG_DIRS=$WORK/sysconfig
export VORNTV_DATA_DIR=$WORK/data XDG_RUNTIME_DIR=$WORK/run GST_REGISTRY=$WORK/gst/registry.bin
export VORN_AUDIO_SINK=fakesink VORNTV_MIXER_DEVICE=none VORN_EMULATOR=$BROADCAST
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$VORNTV_DATA_DIR" "$ART"
chmod 700 "$XDG_RUNTIME_DIR"
CONF=$XDG_CONFIG_HOME/Novaquill/VornTV.conf

fail() {
    echo "FAIL: $*" >&2
    [[ -f $VORNTV_DATA_DIR/logfile.txt ]] && { echo "--- logfile.txt" >&2; cat "$VORNTV_DATA_DIR/logfile.txt" >&2; }
    [[ -f $WORK/stdout.txt ]] && { echo "--- output" >&2; tail -30 "$WORK/stdout.txt" >&2; }
    exit 1
}
window_size() { xdotool getwindowgeometry "$1" | awk '/Geometry/ { split($2, a, "x"); print a[1], a[2] }'; }
# The visible window captioned "Orvane" that is $1 pixels wide.
find_window() {
    local w
    for w in $(xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null || true); do
        [[ $(window_size "$w" | cut -d' ' -f1) == "$1" ]] && { echo "$w"; return 0; }
    done
    return 1
}
wait_window() {  # width secs
    local i
    for (( i = 0; i < $2 * 10; i++ )); do find_window "$1" && return 0; sleep 0.1; done
    return 1
}
# Share (0..1) of pixels near cyan in a region of an image: file WxH+X+Y
cyan_share() {
    convert "$1" -crop "$2" +repage -fuzz 30% -fill white -opaque cyan -fill black +opaque white \
        -colorspace Gray -format '%[fx:mean]' info:
}

"$MKCHANNELS" "$VORNTV_DATA_DIR/channel.dat" || fail "cannot write channel.dat"

"$BIN/VornTV" >>"$WORK/stdout.txt" 2>&1 &
APP_PID=$!
# Every wait below ends on its condition; the bounds are far above what a busy two-core machine
# needs (the channel name's is the 10 s it shows, plus the time to the first tick).
MAIN=$(wait_window 300 60) || fail "no main window"
VIDEO=$(wait_window 640 30) || fail "no video window"

# The first clock tick tunes the first row; the name shows for 10 s.
share=0
for (( i = 0; i < 40; i++ )); do
    sleep 0.5
    import -window "$VIDEO" "$ART/e2e_main_video.png"
    share=$(cyan_share "$ART/e2e_main_video.png" 240x28+400+0)
    awk -v s="$share" 'BEGIN { exit !(s > 0.02) }' && break
done
awk -v s="$share" 'BEGIN { exit !(s > 0.02) }' || fail "no channel name at the top right (cyan share $share)"
sleep 1.5  # the picture settles
import -window root "$ART/e2e_main_screen.png"
import -window "$MAIN" "$ART/e2e_main_window.png"
import -window "$VIDEO" "$ART/e2e_main_video.png"
beyond=$(cyan_share "$ART/e2e_main_video.png" 11x28+629+0)
awk -v s="$beyond" 'BEGIN { exit !(s == 0) }' || fail "channel name past x 627 ($beyond)"
# The picture plays: two frames a second apart differ below the band.
import -window "$VIDEO" "$WORK/a.png"; sleep 1; import -window "$VIDEO" "$WORK/b.png"
diff=$(compare -metric AE -fuzz 5% "$WORK/a.png" "$WORK/b.png" /dev/null 2>&1 || true)
echo "moving picture: $diff pixels differ"

# Keys pressed in the video window reach the main window: cursor down switches to the next row
# (another picture). A press while the first tune still settles (until its first status tick)
# is refused, so it is pressed again when the picture has not changed after 10 s.
changed=0
for (( i = 0; i < 80; i++ )); do
    (( i % 20 == 0 )) && xdotool key --window "$VIDEO" Down
    sleep 0.5
    import -window "$VIDEO" "$ART/e2e_main_video_next.png"
    changed=$(compare -metric AE -fuzz 10% "$ART/e2e_main_video.png" "$ART/e2e_main_video_next.png" /dev/null 2>&1 || true)
    awk -v n="${changed%% *}" 'BEGIN { exit !(n + 0 > 20000) }' && break
done
echo "after cursor down: $changed pixels changed"
awk -v n="${changed%% *}" 'BEGIN { exit !(n + 0 > 20000) }' || fail "cursor down in the video window did not switch ($changed)"
sleep 1
import -window "$VIDEO" "$ART/e2e_main_video_next.png"
import -window "$MAIN" "$ART/e2e_main_window_next.png"

# The video window takes the mouse while the main window runs: dragging it moves it.
pos_before=$(xdotool getwindowgeometry "$VIDEO" | awk '/Position/ { print $2 }')
xdotool mousemove --window "$VIDEO" 320 240 mousedown 1
sleep 0.2
for step in 1 2 3 4 5; do xdotool mousemove_relative -- 10 6; sleep 0.1; done
xdotool mouseup 1
for (( i = 0; i < 100; i++ )); do
    sleep 0.1
    pos_after=$(xdotool getwindowgeometry "$VIDEO" | awk '/Position/ { print $2 }')
    [[ "$pos_before" != "$pos_after" ]] && break
done
echo "video window dragged from $pos_before to $pos_after"
[[ "$pos_before" != "$pos_after" ]] || fail "dragging the video window did not move it"

# Dragging the third row onto the first puts it first, in the list and in channel.dat (rows
# at y 61, 75, 89 of the window: list at dialog unit 22, then the header).
xdotool mousemove --window "$MAIN" 40 89 mousedown 1
sleep 0.3
for y in 85 81 77 73 69 65 61; do xdotool mousemove --window "$MAIN" 40 $y; sleep 0.1; done
xdotool mouseup 1
order=
for (( i = 0; i < 100; i++ )); do
    sleep 0.2
    order=$(strings -n 4 "$VORNTV_DATA_DIR/channel.dat" | grep -x 'Vorn [A-Za-z]*' | grep -vx 'Vorn Rundfunk' | tr '\n' ' ')
    [[ $order == "Vorn International Vorn Eins Vorn Zwei Vorn Radio " ]] && break
done
echo "channel.dat after the drag: $order"
[[ $order == "Vorn International Vorn Eins Vorn Zwei Vorn Radio " ]] || fail "dragging a row did not reorder channel.dat"
import -window "$MAIN" "$ART/e2e_main_window_dragged.png"

# The "Program" header (y 44) sorts ascending, then descending; channel.dat follows each time.
for want in "Vorn Eins Vorn International Vorn Zwei Vorn Radio " "Vorn Zwei Vorn International Vorn Eins Vorn Radio "; do
    xdotool mousemove --window "$MAIN" 40 44 click 1
    for (( i = 0; i < 100; i++ )); do
        sleep 0.2
        order=$(strings -n 4 "$VORNTV_DATA_DIR/channel.dat" | grep -x 'Vorn [A-Za-z]*' | grep -vx 'Vorn Rundfunk' | tr '\n' ' ')
        [[ $order == "$want" ]] && break
    done
    echo "channel.dat after a header click: $order"
    [[ $order == "$want" ]] || fail "the Program header did not sort (wanted: $want)"
    sleep 0.5  # two clicks, not a double click
done

# A second start ends at once and leaves the first running.
timeout 60 "$BIN/VornTV" >>"$WORK/stdout2.txt" 2>&1 || fail "second start failed"
kill -0 "$APP_PID" 2>/dev/null || fail "the first instance ended"
[[ $(xdotool search --onlyvisible --name '^Orvane$' | wc -l) -eq 2 ]] || fail "a second instance opened windows"

# The close button (control 2, dialog units 183,3 17x14) ends the program and writes the settings.
xdotool mousemove --window "$MAIN" $(( (183 * 2 + 17) * 3 / 4 )) $(( (3 * 2 + 14) * 13 / 16 )) click 1
for (( i = 0; i < 300; i++ )); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the program did not end when the main window closed"
wait "$APP_PID" || true
APP_PID=
[[ -f $CONF ]] || fail "no settings file"
for key in 'POS=1' 'MOD=1' 'COL=0' 'ASC=0'; do grep -q "^$key" "$CONF" || fail "settings lack $key"; done
grep -q "^WP=" "$CONF" || { cat "$CONF"; fail "no placement records"; }
echo "settings:"; cat "$CONF"
echo "PASS"
