#!/usr/bin/env bash
# The installed viewer: `cmake --install` into a temporary prefix puts the program, vornts.so in
# its private library folder, the catalogs, the launcher entry, the AppStream metainfo and the
# hicolor icons in place; desktop-file-validate and appstreamcli pass on them; the installed
# copy starts on the emulated module under Xvfb, loads its plugin from its own folder (not the
# build tree's), plays the first channel, writes its log and carries the application icon.
# Screenshots are kept as artefacts (the README's screenshot comes from here).
# Usage: e2e_desktop_install.sh <build dir> <broadcast.ini> <artefact dir> <e2e_main_channels>
set -euo pipefail
BUILD=$1 BROADCAST=$2 ART=$3 MKCHANNELS=$4
[[ -f $BROADCAST ]] || { echo "no demo broadcast: skipped"; exit 77; }
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate missing: skipped"; exit 77; }
command -v appstreamcli >/dev/null || { echo "appstreamcli missing: skipped"; exit 77; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/e2e_desktop_install.XXXXXX")
[[ -n "$WORK" && -d "$WORK" ]] || { echo "FAIL: no work folder" >&2; exit 1; }
APP_PID=
cleanup() {
    if [[ -n "$APP_PID" ]] && kill -0 "$APP_PID" 2>/dev/null; then
        kill -KILL "$APP_PID" 2>/dev/null || true
        wait "$APP_PID" 2>/dev/null || true
    fi
    rm -rf -- "$WORK"
}
trap cleanup EXIT
PREFIX=$WORK/prefix
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/share
# The stream buffer's machine-wide key (system configuration folder) stays in the work folder.
export XDG_CONFIG_DIRS=$WORK/sysconfig
export VORNTV_DATA_DIR=$WORK/data XDG_RUNTIME_DIR=$WORK/run GST_REGISTRY=$WORK/gst/registry.bin
export VORN_AUDIO_SINK=fakesink VORNTV_MIXER_DEVICE=none VORN_EMULATOR=$BROADCAST
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$VORNTV_DATA_DIR" "$ART"
chmod 700 "$XDG_RUNTIME_DIR"
LOG=$VORNTV_DATA_DIR/logfile.txt

fail() {
    echo "FAIL: $*" >&2
    [[ -f $LOG ]] && { echo "--- logfile.txt" >&2; cat "$LOG" >&2; }
    [[ -f $WORK/stdout.txt ]] && { echo "--- output" >&2; tail -30 "$WORK/stdout.txt" >&2; }
    exit 1
}

# 1. Install and look at what arrived.
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.txt" 2>&1 || { cat "$WORK/install.txt"; fail "install failed"; }
ID=tv.vorn.Orvane
[[ -x $PREFIX/bin/VornTV ]] || fail "no bin/VornTV"
plugin=$(find "$PREFIX" -path '*/VornTV/vornts.so' -type f | head -1)
[[ -n $plugin && $plugin != $PREFIX/bin/* ]] || fail "vornts.so is not in a private library folder ($plugin)"
[[ $plugin == $PREFIX/lib*/VornTV/vornts.so ]] || fail "vornts.so at $plugin"
for qm in OrvaneEN.qm OrvaneDE.qm; do [[ -f $PREFIX/share/VornTV/$qm ]] || fail "no $qm"; done
DESKTOP=$PREFIX/share/applications/$ID.desktop
META=$PREFIX/share/metainfo/$ID.metainfo.xml
[[ -f $DESKTOP ]] || fail "no launcher entry"
[[ -f $META ]] || fail "no metainfo"
grep -qx 'Name=Orvane' "$DESKTOP" || fail "launcher name"
grep -qx 'Exec=VornTV' "$DESKTOP" || fail "launcher command"
grep -qx 'Categories=AudioVideo;Video;TV;Player;' "$DESKTOP" || fail "launcher categories"
grep -qx "Icon=$ID" "$DESKTOP" || fail "launcher icon"
[[ -s $PREFIX/share/icons/hicolor/scalable/apps/$ID.svg ]] || fail "no scalable icon"
grep -q '<svg ' "$PREFIX/share/icons/hicolor/scalable/apps/$ID.svg" || fail "the scalable icon is no SVG"
for size in 16 32 48 64 128 256; do
    png=$PREFIX/share/icons/hicolor/${size}x${size}/apps/$ID.png
    [[ -f $png ]] || fail "no ${size}px icon"
    [[ $(identify -format '%wx%h' "$png") == "${size}x${size}" ]] || fail "the ${size}px icon has another size"
done
cp "$PREFIX/share/icons/hicolor/256x256/apps/$ID.png" "$ART/icon_256.png"

# 2. The validators.
out=$(desktop-file-validate "$DESKTOP" 2>&1) || fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate warns: $out"
appstreamcli validate --no-net --explain "$META" >"$WORK/appstream.txt" 2>&1 ||
    { cat "$WORK/appstream.txt"; fail "appstreamcli validate"; }
cat "$WORK/appstream.txt"

# 3. The installed copy runs on the emulated module.
"$MKCHANNELS" "$VORNTV_DATA_DIR/channel.dat" || fail "cannot write channel.dat"
"$PREFIX/bin/VornTV" >>"$WORK/stdout.txt" 2>&1 &
APP_PID=$!
window_width() { xdotool getwindowgeometry "$1" | awk '/Geometry/ { split($2, a, "x"); print a[1] }'; }
find_window() {
    local w
    for w in $(xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null || true); do
        [[ $(window_width "$w") == "$1" ]] && { echo "$w"; return 0; }
    done
    return 1
}
wait_window() {
    local i
    for (( i = 0; i < $2 * 10; i++ )); do find_window "$1" && return 0; sleep 0.1; done
    return 1
}
# The waits end on their conditions, with bounds far above a busy two-core machine's needs.
MAIN=$(wait_window 300 60) || fail "no main window"
VIDEO=$(wait_window 640 30) || fail "no video window"
[[ -f $LOG ]] || fail "no log file"
grep -q '^Orvane Log File: ' "$LOG" || fail "the log has no header"
grep -q '^MD: ' "$LOG" || fail "the emulated module was not opened"
grep -q 'Load library failed.*vornts' "$LOG" && fail "vornts.so did not load"
grep -q 'Load library failed.*vornsbe' "$LOG" && fail "vornsbe.so did not load"
sbe_maps=$(grep 'vornsbe.so' "/proc/$APP_PID/maps" | awk '{ print $6 }' | sort -u)
[[ $sbe_maps == "$(dirname "$plugin")/vornsbe.so" ]] || fail "the viewer mapped $sbe_maps for vornsbe.so"
# The plugin is the installed one: its mapping comes from the prefix, none from the build tree.
maps=$(grep 'vornts.so' "/proc/$APP_PID/maps" | awk '{ print $6 }' | sort -u)
[[ $maps == "$plugin" ]] || fail "the viewer mapped $maps, not $plugin"
# The window carries the application icon (the X11 property holds sizes up to 128 pixels). On a
# busy machine the X server may answer late: asked again for up to 20 s.
has_icon=0
for (( i = 0; i < 100; i++ )); do
    icon=$(xprop -id "$MAIN" _NET_WM_ICON 2>&1 || true)
    grep -q 'Icon (128 x 128)' <<<"$icon" && { has_icon=1; break; }
    sleep 0.2
done
(( has_icon )) || fail "the main window lacks the application icon (xprop: ${icon:0:300})"

# A picture plays: the video window shows it (the demo's pictures are still colour bars, so two
# frames a second apart may well be the same): more than a third of the window is not black.
shown=0
for (( i = 0; i < 60; i++ )); do
    sleep 0.5
    import -window "$VIDEO" "$WORK/a.png"
    shown=$(convert "$WORK/a.png" -colorspace gray -threshold 10% -format '%[fx:mean]' info: || true)
    awk -v s="$shown" 'BEGIN { exit !(s + 0 > 0.33) }' && break
done
echo "picture: $shown of the video window not black"
awk -v s="$shown" 'BEGIN { exit !(s + 0 > 0.33) }' || fail "no picture"
sleep 1
import -window root "$ART/desktop_screen.png"
import -window "$MAIN" "$ART/desktop_main.png"
import -window "$VIDEO" "$ART/desktop_video.png"

# A termination request closes it like the exit command.
kill -TERM "$APP_PID"
for (( i = 0; i < 300; i++ )); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the installed copy did not end"
wait "$APP_PID" || true
APP_PID=
[[ -f $XDG_CONFIG_HOME/Novaquill/VornTV.conf ]] || fail "no settings written"
echo "PASS"
