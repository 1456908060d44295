# Shared steps of the settings-page end-to-end tests: a private environment, the real VornTV
# on the emulated module inside the current X display (xvfb-run), windows found by caption,
# clicks at dialog-unit positions, screenshots kept as artefacts.
# Usage: source it after setting BIN (program folder), BROADCAST (broadcast.ini) and ART
# (artefact folder).

set -euo pipefail

WORK=$(mktemp -d "${TMPDIR:-/tmp}/e2e_pages.XXXXXX") || { echo "FAIL: cannot make a temporary folder" >&2; exit 1; }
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
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$ART"
chmod 700 "$XDG_RUNTIME_DIR"
CONF=$XDG_CONFIG_HOME/Novaquill/VornTV.conf

fail() {
    echo "FAIL: $*" >&2
    [[ -f $VORNTV_DATA_DIR/logfile.txt ]] && { echo "--- logfile.txt" >&2; cat "$VORNTV_DATA_DIR/logfile.txt" >&2; }
    [[ -f $WORK/stdout.txt ]] && { echo "--- output" >&2; tail -30 "$WORK/stdout.txt" >&2; }
    exit 1
}

# Dialog units of the 8-point dialog font to pixels (as the windows lay themselves out).
dlu_x() { echo $(( $1 * 3 / 2 )); }
dlu_y() { echo $(( $1 * 13 / 8 )); }

start_app() {
    "$BIN/VornTV" >>"$WORK/stdout.txt" 2>&1 &
    APP_PID=$!
}

# Waits until the program ends by itself (up to $1 seconds).
wait_app_end() {
    local i
    for (( i = 0; i < $1 * 10; i++ )); do
        kill -0 "$APP_PID" 2>/dev/null || { wait "$APP_PID" || true; APP_PID=; return 0; }
        sleep 0.1
    done
    return 1
}

# Visible windows whose caption is exactly $1.
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }

# Waits for a visible window with caption $1 (up to $2 seconds) and prints its id. With $3, only
# a window of that width in pixels.
wait_window() {
    local name=$1 secs=$2 width=${3:-} i w
    for (( i = 0; i < secs * 10; i++ )); do
        for w in $(windows_named "$name"); do
            if [[ -z $width ]] || [[ $(window_size "$w" | cut -d' ' -f1) == "$width" ]]; then
                echo "$w"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}

visible_windows() { xdotool search --onlyvisible --name '.' 2>/dev/null | sort || true; }

box_gone() {  # window secs: until the window is no longer visible
    local i
    for (( i = 0; i < $2 * 10; i++ )); do
        visible_windows | grep -qx "$1" || return 0
        sleep 0.1
    done
    return 1
}

window_gone() {
    local id=$1 secs=$2 i
    for (( i = 0; i < secs * 10; i++ )); do
        windows_named "$3" | grep -qx "$id" || return 0
        sleep 0.1
    done
    return 1
}

# "WIDTH HEIGHT" of a window.
window_size() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$WIDTH $HEIGHT"
}

click() {  # window x y (pixels inside the window)
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.3
}

click_dlu() {  # window, control rectangle in dialog units: x y w h; clicks its centre
    click "$1" $(( ($2 * 2 + $4) * 3 / 4 )) $(( ($3 * 2 + $5) * 13 / 16 ))
}

# The settings page sizes its horizontal dialog units by its font (200 units wide): a control
# rectangle in dialog units is clicked at its centre, scaled by the page's real width.
click_page_dlu() {  # page x y w h
    local pw
    pw=$(window_size "$1" | cut -d' ' -f1)
    click "$1" $(( ($2 * 2 + $4) * pw / 400 )) $(( ($3 * 2 + $5) * 13 / 16 ))
}

# The main window is the 300-pixel-wide window "Orvane" (the video window shares the caption).
main_window() { wait_window Orvane "$1" "$(dlu_x 200)"; }

# Waits (up to $2 seconds) until window $1 is drawn: two shots 0.3 s apart are the same. Used
# before the first click into a new window, which would be lost before (and a toggle cannot be
# clicked again in case).
wait_drawn() {
    local deadline=$(( SECONDS + $2 )) d
    sleep 0.5
    while (( SECONDS < deadline )); do
        import -window "$1" "$WORK/drawn1.png" 2>/dev/null || { sleep 0.3; continue; }
        sleep 0.3
        import -window "$1" "$WORK/drawn2.png" 2>/dev/null || continue
        d=$(compare -metric AE "$WORK/drawn1.png" "$WORK/drawn2.png" null: 2>&1 || true)
        [[ ${d%% *} == 0 ]] && return 0
    done
    return 1
}

shot() {  # window file
    import -window "$1" "$ART/$2" 2>/dev/null || true
}

# Control rectangles (dialog units) of the windows driven here.
MAIN_SETTINGS_BUTTON=(6 1 17 14)
MAIN_ABOUT_BUTTON=(96 1 17 14)
PAGE_AUTOSCAN=(152 36 43 12)
PAGE_GERMAN=(119 90 30 10)  # the button's indicator and the start of its text
