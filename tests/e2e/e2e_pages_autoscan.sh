#!/usr/bin/env bash
# "&Auto Scan" from the settings page of the real VornTV under Xvfb, over a broadcast on the
# emulated module: the scan dialog runs to its end ("Scanning completed.", button "OK"), the
# channel list is filled, and channel.dat holds the services sorted by name with the TV
# services first. Screenshots of the finished dialog and of the filled list are kept.
# Usage: e2e_pages_autoscan.sh BIN_DIR BROADCAST_INI ARTEFACT_DIR [EXPECTED_TV,... [EXPECTED_RADIO,...]]
BIN=$1 BROADCAST=$2 ART=$3
EXPECT_TV=${4:-} EXPECT_RADIO=${5:-}
source "$(dirname "$0")/e2e_pages_lib.sh"

start_app
main=$(main_window 60) || fail "no main window"
wait_drawn "$main" 20 || true
shot "$main" main-before-scan.png
click_dlu "$main" "${MAIN_SETTINGS_BUTTON[@]}"
page=$(wait_window Settings 30) || fail "the settings page did not open"
wait_drawn "$page" 20 || true
click_page_dlu "$page" "${PAGE_AUTOSCAN[@]}"
dialog=$(wait_window "Channel Scan" 30) ||
    fail "no scan dialog after Auto Scan (the main window must hand the page its channel store through ISettingsOwner::ChannelStore)"
xdotool mousemove 0 0  # keep the pointer off the dialog's button
sleep 1

# While the scan runs only the button row stays as it is; when the scan is finished the button
# reads "OK": the bottom strip of the dialog changes.
read -r dw dh < <(window_size "$dialog")
strip() { import -window "$dialog" -crop "${dw}x40+0+$(( dh - 40 ))" +repage "$WORK/$1" 2>/dev/null; }
strip strip0.png
finished=0
for (( i = 0; i < 600; i++ )); do
    sleep 0.5
    windows_named "Channel Scan" | grep -qx "$dialog" || fail "the scan dialog closed by itself"
    strip strip.png || continue
    diff=$(compare -metric AE "$WORK/strip0.png" "$WORK/strip.png" null: 2>&1 || true)
    if [[ $diff =~ ^[0-9]+$ ]] && (( diff > 20 )); then finished=1; break; fi
done
(( finished )) || fail "the scan did not finish within 300 s"
sleep 0.5
shot "$dialog" scan-dialog-completed.png

# "OK" ends the dialog; the page then saves the list and refills the main window's list.
click "$dialog" $(( dw / 2 )) $(( dh - 22 ))
window_gone "$dialog" 30 "Channel Scan" || fail "OK did not close the scan dialog"
for (( i = 0; i < 300; i++ )); do [[ -s $VORNTV_DATA_DIR/channel.dat ]] && break; sleep 0.1; done
[[ -s $VORNTV_DATA_DIR/channel.dat ]] || fail "channel.dat was not written"
same=1
for (( i = 0; i < 40; i++ )); do
    sleep 0.5
    cmp -s <(import -window "$main" png:- 2>/dev/null | convert - -crop "300x100+0+36" rgb:-) \
           <(convert "$ART/main-before-scan.png" -crop "300x100+0+36" rgb:-) || { same=0; break; }
done
shot "$main" channel-list-filled.png
(( same == 0 )) || fail "the channel list looks the same as before the scan"

# channel.dat: "V3" 0, a 32-bit count, 740-byte records; service_type at 16, name at 273.
dat=$VORNTV_DATA_DIR/channel.dat
[[ $(head -c 3 "$dat" | od -An -tx1 | tr -d ' \n') == 563300 ]] || fail "channel.dat lacks V3"
count=$(od -An -tu4 -j3 -N4 "$dat" | tr -d ' ')
(( count > 0 )) || fail "channel.dat holds no records"
(( $(stat -c %s "$dat") == 7 + 740 * count )) || fail "channel.dat size does not match $count records"
tv=() radio=()
for (( r = 0; r < count; r++ )); do
    base=$(( 7 + 740 * r ))
    type=$(od -An -tu1 -j $(( base + 16 )) -N1 "$dat" | tr -d ' ')
    name=$(dd if="$dat" bs=1 skip=$(( base + 273 )) count=256 2>/dev/null | tr -d '\0')
    if (( type == 2 )); then radio+=("$name"); else
        (( ${#radio[@]} == 0 )) || fail "a TV record follows a radio record"
        tv+=("$name")
    fi
done
sorted_ok() { [[ "$(printf '%s\n' "$@")" == "$(printf '%s\n' "$@" | LC_ALL=C.UTF-8 sort -f)" ]]; }
sorted_ok "${tv[@]}" || fail "TV records not sorted: ${tv[*]}"
(( ${#radio[@]} == 0 )) || sorted_ok "${radio[@]}" || fail "radio records not sorted: ${radio[*]}"
if [[ -n $EXPECT_TV ]]; then
    [[ "$(IFS=,; echo "${tv[*]}")" == "$EXPECT_TV" ]] || fail "TV list: ${tv[*]}"
    [[ "$(IFS=,; echo "${radio[*]}")" == "$EXPECT_RADIO" ]] || fail "radio list: ${radio[*]}"
fi
echo "PASS: $count records (TV: ${tv[*]}; radio: ${radio[*]}); artefacts in $ART"
