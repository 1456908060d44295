#!/usr/bin/env bash
# The real VornTV watching through the Linux DVB stand-in (no module) with time shifting on in
# the settings file before start: the demo broadcast as DVB-T, the HEVC multiplex ch27 as
# DVB-T2 (PLP 0). The settings page's "&Scan" of ch27 finds Vorn Süd HD; after a new start it
# plays. On the recording page: pause (the picture stands still), run (it moves again), "to
# start" and a click into the position slider (it moves after each seek), "to end". Then a
# recording of it is made on the page and played from the page's open button, the picture
# moving. Screenshots of each step are kept as artefacts.
# Usage: e2e_linuxdvb_timeshift.sh BIN_DIR BROADCAST_INI STANDIN_LIBRARY ARTEFACT_DIR
BIN=$1 DEMO=$2 STANDIN=$3 ART=$4
[[ -f $2 ]] && DEMO=$(realpath "$2")  # the multiplex files are linked from their folder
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
export VORN_DVB_ROOT=$WORK/dvb VORN_DVB_STANDIN_ROOT=$WORK/dvb
export VORN_DVB_STANDIN_BROADCAST=$WORK/bc/broadcast.ini VORN_DVB_STANDIN_LOCK_DELAY_MS=100
export VORNTV_TEST_CHOOSER_ANSWERS=$WORK/answers
LOG=$VORNTV_DATA_DIR/logfile.txt
REC=$WORK/recordings
mkdir -p "$REC" "$(dirname "$CONF")"
printf '[TimeShifting]\nON=1\n[Video]\nPath=%s\n' "$REC" >"$CONF"
start_app() {
    LD_PRELOAD=$STANDIN "$BIN/VornTV" >>"$WORK/stdout.txt" 2>&1 &
    APP_PID=$!
}
stop_app() { kill "$APP_PID"; wait "$APP_PID" 2>/dev/null || true; APP_PID=; }
now_ms() { date +%s%3N; }
differ() { compare -metric AE -fuzz 5% "$1" "$2" /dev/null 2>&1 || true; }
# Two shots of the video window 0.5 s apart: how many pixels differ.
change() {
    import -window "$VIDEO" "$WORK/a.png" 2>/dev/null || true
    sleep 0.5
    import -window "$VIDEO" "$WORK/b.png" 2>/dev/null || true
    differ "$WORK/a.png" "$WORK/b.png"
}
# Waits up to $1 s until the picture moves (two shots 0.5 s apart differ).
wait_moving() {
    local until=$(( $(now_ms) + $1 * 1000 )) d
    while (( $(now_ms) < until )); do
        d=$(change)
        [[ $d =~ ^[0-9]+$ ]] && (( d > 500 )) && return 0
    done
    return 1
}
# Waits up to $1 s until the picture stands still for three shots in a row.
wait_still() {
    local until=$(( $(now_ms) + $1 * 1000 )) d still=0
    while (( $(now_ms) < until )); do
        d=$(change)
        if [[ $d =~ ^[0-9]+$ ]] && (( d < 50 )); then
            (( ++still >= 3 )) && return 0
        else still=0; fi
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

# 1. Scan ch27 (DVB-T2) from the settings page.
start_app
main=$(main_window 60) || fail "no main window"
grep -q "^Device: Linux DVB " "$LOG" || fail "start-up did not take the Linux frontend"
wait_drawn "$main" 20 || true
xdotool windowmove "$main" 700 100
sleep 0.5
click_dlu "$main" "${MAIN_SETTINGS_BUTTON[@]}"
page=$(wait_window Settings 30) || fail "the settings page did not open"
wait_drawn "$page" 20 || true
shot "$page" settings.png
click_page_dlu "$page" 71 36 40 12
xdotool key ctrl+a type 27
click_page_dlu "$page" 115 36 31 12
dialog=$(wait_window "Channel Scan" 20) || fail "no scan dialog for channel 27"
xdotool mousemove 0 0
read -r dw dh < <(window_size "$dialog")
strip strip0.png || fail "no picture of the scan dialog"
wait_ok 60 || fail "the scan of channel 27 did not end within 60 s"
shot "$dialog" scan-channel27.png
click "$dialog" $(( dw / 2 )) $(( dh - 22 ))
window_gone "$dialog" 10 "Channel Scan" || fail "OK did not close the scan dialog"
dat=$VORNTV_DATA_DIR/channel.dat
records() { [[ -f $dat ]] && echo $(( ($(stat -c %s "$dat") - 7) / 740 )) || echo 0; }
for (( i = 0; i < 100; i++ )); do (( $(records) > 0 )) && break; sleep 0.1; done
(( $(records) > 0 )) || fail "channel.dat holds no record after the scan"
(( $(od -An -tu1 -j $(( 7 + 9 )) -N1 "$dat" | tr -d ' ') == 1 )) || fail "ch27 is not stored as DVB-T2"
stop_app

# 2. A new start plays Vorn Süd HD with time shifting.
start_app
main=$(main_window 60) || fail "no main window after the scan"
VIDEO=$(wait_window Orvane 30 640) || fail "no video window"
wait_moving 40 || fail "Vorn Süd HD shows no moving picture"
xdotool mousemove --window "$main" $(( (36 * 2 + 17) * 3 / 4 )) $(( (1 * 2 + 14) * 13 / 16 )) click 1
PAGE=$(wait_window 'Recording and Playback' 30) || fail "the recording button shows no page"
xdotool windowmove "$VIDEO" 0 500
sleep 0.5
wait_drawn "$PAGE" 20 || true
pw=$(window_size "$PAGE" | cut -d' ' -f1)
click_rec_button() {  # x y: the page's picture button at these dialog units (42 x 24 pixels)
    click "$PAGE" $(( $1 * pw / 200 + 21 )) $(( $2 * 13 / 8 + 12 ))
}
shot "$PAGE" page-live.png
sleep 3  # some seconds in the buffer to seek back into

# 3. Pause: the picture stands still (for more than a second); run: it moves again.
click_rec_button 100 81
wait_still 15 || fail "the picture does not stand still after pause"
shot "$VIDEO" video-paused.png
shot "$PAGE" page-paused.png
sleep 3
d=$(change)
[[ $d =~ ^[0-9]+$ ]] && (( d < 50 )) || fail "the paused picture moved ($d pixels)"
click_rec_button 72 81
wait_moving 20 || fail "no moving picture after run"
shot "$VIDEO" video-run.png
shot "$PAGE" page-behind.png

# 4. Seeks, each changing the page's figure behind live: to the start of the buffer, the
# slider's thumb dragged to the middle (past what is buffered yet: live), to the start again,
# to the end (live).
# The page's figure of how far behind live the picture is (control 1032 at 143,51 54x10).
times_strip() {
    import -window "$PAGE" -crop "$(( 54 * pw / 200 ))x$(( 10 * 13 / 8 ))+$(( 143 * pw / 200 ))+$(( 51 * 13 / 8 ))" \
        +repage "$1" 2>/dev/null
}
seek() {  # name, "figure" when the seek must change the page's figure, then the click
    local name=$1 figure=$2 i d
    shift 2
    times_strip "$WORK/t1.png"
    "$@"
    wait_moving 20 || fail "no moving picture after the seek $name"
    if [[ $figure == figure ]]; then
        for (( i = 0; i < 20; i++ )); do
            times_strip "$WORK/t2.png"
            d=$(differ "$WORK/t1.png" "$WORK/t2.png")
            [[ $d =~ ^[0-9]+$ ]] && (( d > 0 )) && break
            sleep 0.25
        done
        (( d > 0 )) || fail "the page's figure did not change at the seek $name"
    fi
    shot "$VIDEO" "video-seek-$name.png"
    shot "$PAGE" "page-seek-$name.png"
}
seek start figure click_rec_button 16 81
# The slider seeks when its thumb is let go: dragged from where it stands (the left end: some
# seconds are little of the buffer) to the middle.
slider_drag() {
    local y=$(( (66 * 2 + 15) * 13 / 16 )) from=$(( 11 * pw / 200 + 8 ))
    xdotool mousemove --window "$PAGE" "$from" "$y" mousedown 1
    sleep 0.2
    xdotool mousemove --window "$PAGE" $(( (11 + 89) * pw / 200 )) "$y"
    sleep 0.2
    xdotool mouseup 1
    sleep 0.3
}
seek slider figure slider_drag
seek start-again figure click_rec_button 16 81
seek end figure click_rec_button 156 81
kill -0 "$APP_PID" || fail "the viewer ended"

# 5. Record from the page for some seconds, stop, and play the recording from the page.
click_rec_button 128 81
recording_file() { find "$REC" -maxdepth 1 -name '*.ts' -print -quit; }
for (( i = 0; i < 300; i++ )); do [[ -n $(recording_file) ]] && break; sleep 0.1; done
FILE=$(recording_file)
[[ -n $FILE ]] || fail "no recording file in $REC"
sleep 8
click_rec_button 44 81
sleep 2
size=$(stat -c %s "$FILE")
(( size > 0 )) || fail "the recording is empty"
ffprobe -v error -show_entries stream=codec_name -of default=nw=1 "$FILE" >"$WORK/probe.txt" 2>&1 ||
    fail "ffprobe cannot read the recording: $(cat "$WORK/probe.txt")"
grep -qx 'codec_name=hevc' "$WORK/probe.txt" || fail "no HEVC picture in the recording: $(cat "$WORK/probe.txt")"
printf '%s\n' "$FILE" >"$VORNTV_TEST_CHOOSER_ANSWERS"
click "$PAGE" $(( 176 * pw / 200 + 10 )) $(( 5 * 13 / 8 + 9 ))
sleep 1
wait_moving 30 || fail "the playback of the recording shows no moving picture"
shot "$VIDEO" video-playback.png
shot "$PAGE" page-playback.png
kill -0 "$APP_PID" || fail "the viewer ended"
stop_app
echo "PASS: Vorn Süd HD over DVB-T2 time shifted: paused, run, seeks to start, slider and end each moving again; recorded $size bytes and played back; artefacts in $ART"
