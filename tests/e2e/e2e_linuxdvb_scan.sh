#!/usr/bin/env bash
# The real VornTV on a Linux DVB receiver, under Xvfb, with the stand-in of /dev/dvb preloaded
# and no module: the demo broadcast with channel 59 sent as DVB-T2 (PLP 0). Start-up takes the
# Linux frontend (the log names it); the settings page lists it; "&Scan" of channel 59 finds
# its services as DVB-T2 (channel.dat byte 9 = 1) and of channel 21 as DVB-T (byte 9 = 0), and
# the page's device column names the frontend.
# Then, with the frontend held by another program, start-up refuses and names that program.
# Usage: e2e_linuxdvb_scan.sh BIN_DIR BROADCAST_INI STANDIN_LIBRARY ARTEFACT_DIR
BIN=$1 DEMO=$2 STANDIN=$3 ART=$4
BROADCAST=/nonexistent  # the emulated module is not used here
source "$(dirname "$0")/e2e_pages_lib.sh"
unset VORN_EMULATOR
[[ -f $DEMO ]] || { echo "SKIP: no demo broadcast at $DEMO"; exit 77; }
[[ -f $STANDIN ]] || fail "no stand-in library at $STANDIN"

HOLDER_PID=
cleanup_holder() {
    if [[ -n "$HOLDER_PID" ]] && kill -0 "$HOLDER_PID" 2>/dev/null; then kill "$HOLDER_PID" || true; fi
    cleanup
}
trap cleanup_holder EXIT

# The broadcast: the demo's, channel 59 as DVB-T2.
mkdir -p "$WORK/bc"
for ts in "$(dirname "$DEMO")"/*.ts; do ln -s "$ts" "$WORK/bc/"; done
awk '{print} /^\[mux ch59\]/{print "delivery_system = dvb-t2"; print "plp = 0"}' "$DEMO" \
    >"$WORK/bc/broadcast.ini"
export VORN_DVB_ROOT=$WORK/dvb VORN_DVB_STANDIN_ROOT=$WORK/dvb
export VORN_DVB_STANDIN_BROADCAST=$WORK/bc/broadcast.ini VORN_DVB_STANDIN_LOCK_DELAY_MS=100
start_app() {
    LD_PRELOAD=$STANDIN "$BIN/VornTV" >>"$WORK/stdout.txt" 2>&1 &
    APP_PID=$!
}
now_ms() { date +%s%3N; }
# With its device column the page is 300 dialog units wide, not 200.
click_page_dlu() {  # page x y w h
    local pw
    pw=$(window_size "$1" | cut -d' ' -f1)
    click "$1" $(( ($2 * 2 + $4) * pw / 600 )) $(( ($3 * 2 + $5) * 13 / 16 ))
}

start_app
main=$(main_window 60) || fail "no main window"
grep -q "^Device: Linux DVB VornTV Stand-in DVB-T/T2 (adapter0/frontend0, DVB-T/T2)" \
    "$VORNTV_DATA_DIR/logfile.txt" || fail "start-up did not take the Linux frontend"
wait_drawn "$main" 20 || true
# Room on the left for the settings page with its device column, docked there.
xdotool windowmove "$main" 700 100
sleep 0.5
click_dlu "$main" "${MAIN_SETTINGS_BUTTON[@]}"
page=$(wait_window Settings 30) || fail "the settings page did not open"
wait_drawn "$page" 20 || true
shot "$page" settings-page.png
read -r pw ph < <(window_size "$page")
(( pw > ph )) || fail "the settings page has no device column (${pw}x${ph})"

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
edit=(71 36 40 12) scan=(115 36 31 12)
scan_channel() {
    click_page_dlu "$page" "${edit[@]}"
    xdotool key ctrl+a type "$1"
    click_page_dlu "$page" "${scan[@]}"
    dialog=$(wait_window "Channel Scan" 20) || fail "no scan dialog for channel $1"
    xdotool mousemove 0 0
    read -r dw dh < <(window_size "$dialog")
    strip strip0.png || fail "no picture of the scan dialog"
    wait_ok 90 || fail "the scan of channel $1 did not end within 90 s"
    shot "$dialog" "channel$1.png"
    click "$dialog" $(( dw / 2 )) $(( dh - 22 ))
    window_gone "$dialog" 10 "Channel Scan" || fail "OK did not close the scan dialog"
}
scan_channel 59
scan_channel 21
shot "$main" channel-list.png

# channel.dat: the delivery byte (9) of every record, by channel (7).
dat=$VORNTV_DATA_DIR/channel.dat
for (( i = 0; i < 100; i++ )); do [[ -s $dat ]] && break; sleep 0.1; done
count=$(od -An -tu4 -j3 -N4 "$dat" | tr -d ' ')
t2=0 t=0
for (( r = 0; r < count; r++ )); do
    base=$(( 7 + 740 * r ))
    ch=$(od -An -tu1 -j $(( base + 7 )) -N1 "$dat" | tr -d ' ')
    sys=$(od -An -tu1 -j $(( base + 9 )) -N1 "$dat" | tr -d ' ')
    plp=$(od -An -tu1 -j $(( base + 10 )) -N1 "$dat" | tr -d ' ')
    case $ch in
        59) (( sys == 1 && plp == 0 )) || fail "record $r of channel 59 is not DVB-T2 PLP 0 ($sys/$plp)"; t2=$(( t2 + 1 )) ;;
        21) (( sys == 0 && plp == 0 )) || fail "record $r of channel 21 is not DVB-T ($sys/$plp)"; t=$(( t + 1 )) ;;
        *) fail "record $r of channel $ch" ;;
    esac
done
(( t2 > 0 && t > 0 )) || fail "channel.dat: $t2 records of channel 59, $t of channel 21"
kill "$APP_PID"; wait "$APP_PID" 2>/dev/null || true; APP_PID=

# The frontend held by another program: start-up refuses and names it.
flock "$WORK/dvb/adapter0/frontend0" sleep 120 &
HOLDER_PID=$!
sleep 0.5
start_app
for (( i = 0; i < 200; i++ )); do
    grep -q "is in use by another program (" "$VORNTV_DATA_DIR/logfile.txt" 2>/dev/null && break
    sleep 0.1
done
grep -q "adapter0/frontend0 is in use by another program (\(flock\|sleep\))" \
    "$VORNTV_DATA_DIR/logfile.txt" || fail "no refusal naming the program holding the frontend"
box=$(wait_window VornTV 20) && shot "$box" busy-refusal.png || true
echo "PASS: Linux frontend chosen; channel 59 as DVB-T2 ($t2 records), channel 21 as DVB-T ($t); busy refusal named the holder; artefacts in $ART"
