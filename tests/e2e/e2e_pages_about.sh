#!/usr/bin/env bash
# The about box from the main window's about button in the real VornTV under Xvfb: caption
# "About Orvane" at its dialog size, one box only, closed by a click on its picture.
# Usage: e2e_pages_about.sh BIN_DIR BROADCAST_INI ARTEFACT_DIR
BIN=$1 BROADCAST=$2 ART=$3
source "$(dirname "$0")/e2e_pages_lib.sh"

start_app
main=$(main_window 60) || fail "no main window"
wait_drawn "$main" 20 || true
click_dlu "$main" "${MAIN_ABOUT_BUTTON[@]}"
box=$(wait_window "About Orvane" 30) || fail "no about box"
sleep 0.5
shot "$box" about-box.png
read -r bw bh < <(window_size "$box")
(( bw == $(dlu_x 164) && bh == $(dlu_y 117) )) || fail "about box is ${bw}x${bh}"
(( $(windows_named "About Orvane" | wc -l) == 1 )) || fail "more than one about box"
click "$box" $(( bw / 2 )) $(( bh / 3 ))  # on the picture
box_gone "$box" 10 || fail "a click on the picture did not close the about box"
echo "PASS: about box shown and closed by a click; artefact in $ART"
