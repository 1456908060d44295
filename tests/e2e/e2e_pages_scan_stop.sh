#!/usr/bin/env bash
# Stopping a channel scan in the real VornTV under Xvfb, over a broadcast whose first multiplex
# (channel 21) has a PAT of 500 programmes (two sections of 250) of which only the first has a
# PMT: the scan thread waits in PMT time-outs there.
#  - Cancel while it waits: the button reads "OK" within 2 s.
#  - "&Scan" of channel 21 alone: the dialog reads "OK" within 15 s of the click (the PMT waits
#    of one multiplex share one deadline); the PAT's second section never arrives within the
#    PAT's own time-out, so nothing of channel 21 is stored.
#  - SIGTERM while it waits: the program ends within 2 s.
# Usage: e2e_pages_scan_stop.sh BIN_DIR ARTEFACT_DIR
BIN=$1 ART=$2
BROADCAST=/nonexistent  # replaced below, once the work folder exists
source "$(dirname "$0")/e2e_pages_lib.sh"

# A program that does not end on SIGTERM (the fault looked for here) is killed at last.
cleanup() {
    if [[ -n "$APP_PID" ]] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID" 2>/dev/null || true
        for (( i = 0; i < 50; i++ )); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$APP_PID" 2>/dev/null || true
        wait "$APP_PID" 2>/dev/null || true
    fi
    if [[ -n "$WORK" && -d "$WORK" ]]; then rm -rf -- "$WORK"; fi
}

# The broadcast, written into the work folder.
json=$WORK/hostile.json
{
    echo '{"module": {"tuner": "TDA8275", "descriptor": "VORN DVB-T Module", "driver_version": "2.0.8"},'
    echo ' "multiplexes": ['
    echo '  {"name": "ch21", "frequency_khz": 474000, "bandwidth_mhz": 8,'
    echo '   "mux": {"duration_s": 4, "media": false, "start_utc": "2026-12-18T12:00:00Z", "transport_stream_id": 1,'
    echo '           "pat_services_per_section": 250,'
    echo '           "repetition": {"pat_ms": 100, "pmt_ms": 100, "sdt_ms": 500, "eit_ms": 1000, "tot_ms": 2000, "pcr_ms": 30},'
    echo '           "services": ['
    echo '             {"service_id": 257, "pmt_pid": "0x100", "service_type": "tv", "service_name": "Alpha TV",'
    echo '              "streams": [{"pid": "0x110", "type": "video"}, {"pid": "0x120", "type": "audio", "language": "deu"}]}'
    for (( i = 1; i < 500; i++ )); do
        printf '            ,{"service_id": %d, "pmt_pid": %d, "service_type": "tv", "service_name": "X", "has_pmt": false, "in_sdt": false}\n' \
            $(( 0x1000 + i )) $(( 0x1000 + i ))
    done
    echo '           ]}},'
    echo '  {"name": "ch30", "frequency_khz": 546000, "bandwidth_mhz": 8,'
    echo '   "mux": {"duration_s": 4, "media": false, "start_utc": "2026-12-18T12:00:00Z", "transport_stream_id": 2,'
    echo '           "repetition": {"pat_ms": 100, "pmt_ms": 100, "sdt_ms": 500, "eit_ms": 1000, "tot_ms": 2000, "pcr_ms": 30},'
    echo '           "services": ['
    echo '             {"service_id": 514, "pmt_pid": "0x400", "service_type": "tv", "service_name": "Beta TV",'
    echo '              "streams": [{"pid": "0x410", "type": "video"}, {"pid": "0x420", "type": "audio", "language": "deu"}]}'
    echo '           ]}}'
    echo ' ]}'
} >"$json"
"$BIN/vorn-tsgen" --broadcast "$json" "$WORK/broadcast" >"$WORK/tsgen.txt" 2>&1 ||
    { cat "$WORK/tsgen.txt" >&2; fail "the broadcast could not be written"; }
export VORN_EMULATOR=$WORK/broadcast/broadcast.ini

now_ms() { date +%s%3N; }

open_page() {
    main=$(main_window 30) || fail "no main window"
    sleep 1
    click_dlu "$main" "${MAIN_SETTINGS_BUTTON[@]}"
    page=$(wait_window Settings 10) || fail "the settings page did not open"
}

# Waits (up to $1 s) until the scan dialog's top strip differs from strip0.png, the strip of
# the running scan: the text reads "Scanning completed." (the button's focus frame after a
# click lies outside it).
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
open_dialog() {
    dialog=$(wait_window "Channel Scan" 15) || fail "no scan dialog"
    xdotool mousemove 0 0  # keep the pointer off the dialog's button
    read -r dw dh < <(window_size "$dialog")
    strip strip0.png || fail "no picture of the scan dialog"
}
close_dialog() {
    click "$dialog" $(( dw / 2 )) $(( dh - 22 ))
    window_gone "$dialog" 10 "Channel Scan" || fail "OK did not close the scan dialog"
}

# 1. Cancel during the PMT waits of channel 21.
start_app
open_page
click_page_dlu "$page" "${PAGE_AUTOSCAN[@]}"
open_dialog
sleep 3  # channel 21 locked, its PAT read: the thread waits for the missing PMTs
grep -q "TIME OUT" "$VORNTV_DATA_DIR/logfile.txt" && fail "the PMT wait was over before the cancel"
t0=$(now_ms)
click "$dialog" $(( dw / 2 )) $(( dh - 22 ))
wait_ok 10 || fail "Cancel did not end the scan within 10 s"
cancel_ms=$(( $(now_ms) - t0 ))
shot "$dialog" cancelled.png
close_dialog
(( cancel_ms <= 2000 )) || fail "Cancel took ${cancel_ms} ms to end the scan"

# 2. The one-channel scan of channel 21: one multiplex, 499 PAT entries without PMTs.
edit=(71 36 40 12) scan=(115 36 31 12)
click_page_dlu "$page" "${edit[@]}"
xdotool key ctrl+a type 21
t0=$(now_ms)
click_page_dlu "$page" "${scan[@]}"
open_dialog
wait_ok 60 || fail "the scan of channel 21 did not end within 60 s"
mux_ms=$(( $(now_ms) - t0 ))
shot "$dialog" channel21.png
close_dialog
(( mux_ms <= 15000 )) || fail "the scan of channel 21 took ${mux_ms} ms"
grep -q "(249)PMTs not read" "$VORNTV_DATA_DIR/logfile.txt" || fail "no line on the PMTs left unread"
count=0
[[ -s $VORNTV_DATA_DIR/channel.dat ]] && count=$(od -An -tu4 -j3 -N4 "$VORNTV_DATA_DIR/channel.dat" | tr -d ' ')
(( ${count:-0} == 0 )) || fail "channel.dat holds $count records of a PAT that never completed"

# 3. SIGTERM during the PMT waits: the program ends like its exit command, at once.
click_page_dlu "$page" "${PAGE_AUTOSCAN[@]}"
open_dialog
sleep 3
t0=$(now_ms)
kill -TERM "$APP_PID"
wait_app_end 60 || fail "SIGTERM did not end the program within 60 s"
term_ms=$(( $(now_ms) - t0 ))
(( term_ms <= 2000 )) || fail "SIGTERM took ${term_ms} ms to end the program"

echo "PASS: Cancel ended the scan in ${cancel_ms} ms; the scan of channel 21 took ${mux_ms} ms; SIGTERM ended the program in ${term_ms} ms"
