#!/usr/bin/env bash
# The language buttons of the settings page in the real VornTV under Xvfb: choosing German
# shows the bilingual restart message once (choosing it again shows nothing), closing the
# program stores the choice, and the next start shows the settings page in German.
# Usage: e2e_pages_language.sh BIN_DIR BROADCAST_INI ARTEFACT_DIR
BIN=$1 BROADCAST=$2 ART=$3
source "$(dirname "$0")/e2e_pages_lib.sh"

start_app
main=$(main_window 60) || fail "no main window"
wait_drawn "$main" 20 || true
click_dlu "$main" "${MAIN_SETTINGS_BUTTON[@]}"
page=$(wait_window Settings 30) || fail "the settings page did not open"
wait_drawn "$page" 20 || true
# The message box is a new top-level window (titled with the application name).
before=$(visible_windows)

click_page_dlu "$page" "${PAGE_GERMAN[@]}"
box=
for (( i = 0; i < 300; i++ )); do
    [[ -n $box ]] && break
    box=$(comm -13 <(echo "$before") <(visible_windows) | head -1)
    sleep 0.1
done
[[ -n $box ]] || fail "no restart message after choosing German"
(( $(comm -13 <(echo "$before") <(visible_windows) | wc -l) == 1 )) ||
    fail "more than one message"
wait_drawn "$box" 20 || true
shot "$box" language-restart-message.png
# Return closes it; pressed again (only while the box is still up) if the first press came
# before the box took the keyboard.
gone=0
for (( try = 0; try < 3; try++ )); do
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key Return
    box_gone "$box" 10 && { gone=1; break; }
done
(( gone )) || fail "the message did not close on Return"
grep -q "Die Änderung der Spracheinstellung" "$VORNTV_DATA_DIR/logfile.txt" ||
    fail "the restart message was not logged"

# The same button again: no message.
click_page_dlu "$page" "${PAGE_GERMAN[@]}"
sleep 2
[[ "$(visible_windows)" == "$before" ]] || fail "a second message appeared"

# Close the program with its close button (top right), which writes the settings.
read -r mw mh < <(window_size "$main")
click "$main" $(( mw - $(dlu_x 9) )) "$(dlu_y 10)"
wait_app_end 30 || fail "the program did not end on its close button"
grep -q "^EN=0" "$CONF" || fail "Language/EN=0 was not written: $(cat "$CONF" 2>/dev/null)"

# Next start: German captions.
start_app
main=$(main_window 60) || fail "no main window on the second start"
wait_drawn "$main" 20 || true
click_dlu "$main" "${MAIN_SETTINGS_BUTTON[@]}"
page=$(wait_window Einstellungen 30) || fail "no German settings page (\"Einstellungen\") on the next start: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' ',')"
sleep 0.5
shot "$page" settings-page-german.png
echo "PASS: restart message once, German captions after the restart; artefacts in $ART"
