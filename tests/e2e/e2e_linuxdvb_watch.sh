#!/usr/bin/env bash
# The real VornTV watching through a Linux DVB receiver, under Xvfb, with the stand-in of
# /dev/dvb preloaded and no module: the demo broadcast as DVB-T with the HEVC multiplex ch27 as
# DVB-T2 (PLP 0). The settings page's "&Scan" finds ch27 as DVB-T2 and ch21 as DVB-T
# (channel.dat byte 9); after a new start the first service plays with a moving picture; double
# clicks play another service of its multiplex and the HEVC one; a recording from the recording
# page goes on through an unplug (its bytes kept, HEVC inside); the receiver unplugged while
# watching shows "No Signal" and the picture comes back when it is plugged in again, without a
# restart; a frontend that never locks at a switch leaves the viewer running, and the picture
# comes once it locks; a frontend busy
# at start gives its refusal. Screenshots of each step are kept as artefacts.
# Usage: e2e_linuxdvb_watch.sh BIN_DIR BROADCAST_INI STANDIN_LIBRARY ARTEFACT_DIR
BIN=$1 DEMO=$2 STANDIN=$3 ART=$4
BROADCAST=/nonexistent  # the emulated module is not used here
source "$(dirname "$0")/e2e_pages_lib.sh"
unset VORN_EMULATOR
[[ -f $DEMO ]] || { echo "SKIP: no demo broadcast at $DEMO"; exit 77; }
[[ -f $STANDIN ]] || fail "no stand-in library at $STANDIN"
rm -f "$ART"/*.png

mkdir -p "$WORK/bc"
for ts in "$(dirname "$DEMO")"/*.ts; do ln -s "$ts" "$WORK/bc/"; done
awk '{print} /^\[mux ch27-hevc\]/{print "delivery_system = dvb-t2"; print "plp = 0"}' "$DEMO" \
    >"$WORK/bc/broadcast.ini"
CONTROL=$WORK/control
export VORN_DVB_ROOT=$WORK/dvb VORN_DVB_STANDIN_ROOT=$WORK/dvb VORN_DVB_STANDIN_CONTROL=$CONTROL
export VORN_DVB_STANDIN_BROADCAST=$WORK/bc/broadcast.ini VORN_DVB_STANDIN_LOCK_DELAY_MS=100
LOG=$VORNTV_DATA_DIR/logfile.txt
control() {  # written aside and renamed: the stand-in never reads half a file
    printf '%s\n' "$@" >"$CONTROL.new"
    mv "$CONTROL.new" "$CONTROL"
}
control ""
start_app() {
    LD_PRELOAD=$STANDIN "$BIN/VornTV" >>"$WORK/stdout.txt" 2>&1 &
    APP_PID=$!
}
stop_app() { kill "$APP_PID"; wait "$APP_PID" 2>/dev/null || true; APP_PID=; }
now_ms() { date +%s%3N; }
log_count() { grep -c -- "$1" "$LOG" 2>/dev/null || true; }
# Waits up to $2 seconds until the log holds more than $3 lines with $1.
wait_log() {
    local until=$(( $(now_ms) + $2 * 1000 ))
    while (( $(now_ms) < until )); do
        (( $(log_count "$1") > ${3:-0} )) && return 0
        sleep 0.1
    done
    return 1
}
# The viewer still runs and its window is there to capture. (A window whose thread hangs passes
# this too: that the tune runs on the session worker is the session tests' part; here the
# picture moving again after the faults is what shows the window's thread alive.)
answers() {
    kill -0 "$APP_PID" 2>/dev/null || return 1
    xdotool getwindowname "$1" >/dev/null 2>&1 || return 1
    timeout 5 import -window "$1" "$WORK/answer.png" 2>/dev/null
}
# Standard deviation of an image's grey levels: a picture, not one flat colour.
spread() { convert "$1" -colorspace Gray -format '%[fx:standard_deviation]' info:; }
differ() { compare -metric AE -fuzz 5% "$1" "$2" /dev/null 2>&1 || true; }
# Waits up to $1 s until two shots of the video window 0.5 s apart differ: the picture moves.
wait_moving() {
    local until=$(( $(now_ms) + $1 * 1000 )) d
    while (( $(now_ms) < until )); do
        import -window "$VIDEO" "$WORK/a.png" 2>/dev/null || true
        sleep 0.5
        import -window "$VIDEO" "$WORK/b.png" 2>/dev/null || true
        d=$(differ "$WORK/a.png" "$WORK/b.png")
        [[ $d =~ ^[0-9]+$ ]] && (( d > 500 )) && return 0
    done
    return 1
}
click_page_dlu() {  # page x y w h; with its device column the page is 300 dialog units wide
    local pw
    pw=$(window_size "$1" | cut -d' ' -f1)
    click "$1" $(( ($2 * 2 + $4) * pw / 600 )) $(( ($3 * 2 + $5) * 13 / 16 ))
}
strip() { import -window "$dialog" -crop "${dw}x25+0+0" +repage "$WORK/$1" 2>/dev/null; }
wait_ok() {
    local until=$(( $(now_ms) + $1 * 1000 )) diff
    while (( $(now_ms) < until )); do
        windows_named "Channel Scan" | grep -qx "$dialog" || fail "the scan dialog closed by itself"
        if strip strip.png; then
            diff=$(compare -metric AE "$WORK/strip0.png" "$WORK/strip.png" null: 2>&1 || true)
            [[ $diff =~ ^[0-9]+$ ]] && (( diff > 20 )) && return 0
        fi
        sleep 0.05
    done
    return 1
}
scan_channel() {
    click_page_dlu "$page" 71 36 40 12
    xdotool key ctrl+a type "$1"
    click_page_dlu "$page" 115 36 31 12
    dialog=$(wait_window "Channel Scan" 20) || fail "no scan dialog for channel $1"
    xdotool mousemove 0 0
    read -r dw dh < <(window_size "$dialog")
    strip strip0.png || fail "no picture of the scan dialog"
    wait_ok 60 || fail "the scan of channel $1 did not end within 60 s"
    shot "$dialog" "scan-channel$1.png"
    click "$dialog" $(( dw / 2 )) $(( dh - 22 ))
    window_gone "$dialog" 10 "Channel Scan" || fail "OK did not close the scan dialog"
}

# 1. Scan ch27 (DVB-T2) and ch21 (DVB-T) from the settings page.
start_app
main=$(main_window 60) || fail "no main window"
grep -q "^Device: Linux DVB " "$LOG" || fail "start-up did not take the Linux frontend"
wait_drawn "$main" 20 || true
xdotool windowmove "$main" 700 100
sleep 0.5
click_dlu "$main" "${MAIN_SETTINGS_BUTTON[@]}"
page=$(wait_window Settings 30) || fail "the settings page did not open"
wait_drawn "$page" 20 || true
scan_channel 27
scan_channel 21
dat=$VORNTV_DATA_DIR/channel.dat
for (( i = 0; i < 100; i++ )); do [[ -s $dat ]] && break; sleep 0.1; done
count=$(od -An -tu4 -j3 -N4 "$dat" | tr -d ' ')
t2=0 t=0
for (( r = 0; r < count; r++ )); do
    base=$(( 7 + 740 * r ))
    ch=$(od -An -tu1 -j $(( base + 7 )) -N1 "$dat" | tr -d ' ')
    sys=$(od -An -tu1 -j $(( base + 9 )) -N1 "$dat" | tr -d ' ')
    case $ch in
        27) (( sys == 1 )) || fail "record $r of channel 27 is not DVB-T2 ($sys)"; t2=$(( t2 + 1 )) ;;
        21) (( sys == 0 )) || fail "record $r of channel 21 is not DVB-T ($sys)"; t=$(( t + 1 )) ;;
        *) fail "record $r of channel $ch" ;;
    esac
done
(( t2 > 0 && t > 0 )) || fail "channel.dat: $t2 records of channel 27, $t of channel 21"
echo "scanned: $t2 services on ch27 (DVB-T2), $t on ch21 (DVB-T)"
stop_app
# The recordings go to a folder of the work folder.
REC=$WORK/recordings
mkdir -p "$REC"
if grep -q '^\[Video\]' "$CONF"; then
    sed -i "/^\[Video\]/a Path=$REC" "$CONF"
else
    printf '[Video]\nPath=%s\n' "$REC" >>"$CONF"
fi

# 2. A new start plays the first service (ch27's, HEVC over DVB-T2) with a moving picture.
start_app
main=$(main_window 60) || fail "no main window after the scan"
VIDEO=$(wait_window Orvane 30 640) || fail "no video window"
wait_moving 40 || fail "the first service shows no moving picture"
shot "$VIDEO" video-first.png
shot "$main" main-first.png
awk -v s="$(spread "$ART/video-first.png")" 'BEGIN { exit !(s > 0.05) }' ||
    fail "the first service's picture is one flat colour"

# 3. Double clicks (list sorted by name: Vorn Eins, Vorn Süd HD, Vorn Zwei): Vorn Zwei, the
# same multiplex as Vorn Eins, plays; then Vorn Süd HD, from ch21's DVB-T to ch27's DVB-T2.
for row in 3:zwei 2:sued; do
    xdotool mousemove --window "$main" 40 $(( 47 + 14 * ${row%%:*} )) click --repeat 2 --delay 80 1
    sleep 1
    wait_moving 30 || fail "row ${row%%:*} shows no moving picture"
    shot "$VIDEO" "video-${row#*:}.png"
    shot "$main" "main-${row#*:}.png"
done

# Recording on the page while watching Vorn Süd HD; it goes on through the unplug below.
xdotool mousemove --window "$main" $(( (36 * 2 + 17) * 3 / 4 )) $(( (1 * 2 + 14) * 13 / 16 )) click 1
PAGE=$(wait_window 'Recording and Playback' 30) || fail "the recording button shows no page"
click_rec_button() {  # x y: the page's picture button at these dialog units (42 x 24 pixels)
    local pw
    pw=$(window_size "$PAGE" | cut -d' ' -f1)
    click "$PAGE" $(( $1 * pw / 200 + 21 )) $(( $2 * 13 / 8 + 12 ))
}
# The page docks left of the main window; the video window goes below both, in full view.
xdotool windowmove "$VIDEO" 0 500
sleep 0.5
click_rec_button 128 81
recording_file() { find "$REC" -maxdepth 1 -name '*.ts' -print -quit; }
for (( i = 0; i < 300; i++ )); do [[ -n $(recording_file) ]] && break; sleep 0.1; done
FILE=$(recording_file)
[[ -n $FILE ]] || fail "no recording file in $REC"
sleep 3
shot "$PAGE" page-recording.png

# 4. Unplugged while watching and recording: the window answers, then plugged in again: the
# picture moves again without a restart, and the recording has kept its bytes and goes on.
before_unplug=$(stat -c %s "$FILE")
control "unplugged = 1"
wait_log "not responding" 20 || fail "the unplug was not noticed"
# "No Signal": a black band across the middle of the picture with the words in red (the last
# picture stays behind it; the colour bars there are never black).
band=0
for (( i = 0; i < 50; i++ )); do
    shot "$VIDEO" video-unplugged.png
    band=$(convert "$ART/video-unplugged.png" -crop 640x16+0+246 +repage -colorspace Gray \
           -fx 'p < 0.08 ? 1 : 0' -format '%[fx:round(mean*100)]' info: || echo 0)
    (( band > 80 )) && break
    sleep 0.2
done
(( band > 80 )) || fail "no \"No Signal\" band on the picture while unplugged ($band % black)"
shot "$main" main-unplugged.png
answers "$main" || fail "the main window does not answer while the receiver is unplugged"
control "unplugged = 0"
wait_log "is back" 30 || fail "the receiver did not come back"
wait_moving 40 || fail "no moving picture after the receiver came back"
shot "$VIDEO" video-replugged.png
kill -0 "$APP_PID" || fail "the viewer ended"
sleep 2
click_rec_button 44 81
sleep 2
size=$(stat -c %s "$FILE")
(( size >= before_unplug )) || fail "the recording shrank from $before_unplug to $size bytes"
(( size > before_unplug )) || fail "the recording did not go on after the receiver came back"
ffprobe -v error -show_entries stream=codec_name -of default=nw=1 "$FILE" >"$WORK/probe.txt" 2>&1 ||
    fail "ffprobe cannot read the recording: $(cat "$WORK/probe.txt")"
grep -qx 'codec_name=hevc' "$WORK/probe.txt" || fail "no HEVC picture in the recording: $(cat "$WORK/probe.txt")"
echo "recording: $before_unplug bytes before the unplug, $size at the stop"

# 5. A frontend that never locks, at a switch: the window still answers, the viewer runs.
control "no_lock = 1"
xdotool mousemove --window "$main" 40 61 click --repeat 2 --delay 80 1
answers "$main" || fail "the main window froze at a switch that never locks"
sleep 3
answers "$main" || fail "the main window froze while the frontend does not lock"
shot "$main" main-nolock.png
kill -0 "$APP_PID" || fail "the viewer ended on a frontend that never locks"
# The lock regained: Vorn Eins plays without another click.
control ""
wait_moving 40 || fail "no moving picture once the frontend locks again"
shot "$VIDEO" video-relocked.png
stop_app

# 6. The frontend busy at start: the refusal names it.
control "busy = 1"
refusals=$(log_count "in use by another program")
start_app
wait_log "in use by another program" 30 "$refusals" || fail "no busy refusal at start"
box=$(wait_window VornTV 20) && shot "$box" busy-refusal.png || true
grep "in use by another program" "$LOG" | tail -1
control ""
echo "PASS: ch27 as DVB-T2 ($t2 services), ch21 as DVB-T ($t); played, switched, unplugged and back, no lock, busy refusal; artefacts in $ART"
