#!/usr/bin/env bash
# The recording page in the real VornTV under Xvfb on the demo broadcast.
#   play:  the record button of the main window docks the page; a demo channel is recorded
#          for 10 s from the page and stopped; the recording is opened from the page (the
#          chooser answers from a file, $VORNTV_TEST_CHOOSER_ANSWERS) and plays with picture
#          and sound while the position slider moves. ffprobe reads the recording.
#   full:  the recording folder is a tmpfs a few MiB above the free-space reserve; the
#          recording ends by itself with a logged reason, the page goes idle, and the file
#          plays up to its last whole packet. Needs mount rights (skipped without them).
# Screenshots of the page while recording and while playing are kept as artefacts.
# Usage: e2e_record_page.sh <play|full> <bin dir> <broadcast.ini> <e2e_main_channels> <artefacts>
set -euo pipefail
MODE=$1 BIN=$2 BROADCAST=$3 MKCHANNELS=$4 ART=$5
[[ -f $BROADCAST ]] || { echo "no demo broadcast: skipped"; exit 77; }
command -v ffprobe >/dev/null || { echo "ffprobe missing: skipped"; exit 77; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/e2e_record.XXXXXX")
[[ -n "$WORK" && -d "$WORK" ]] || { echo "FAIL: no work folder" >&2; exit 1; }
APP_PID=
MOUNTED=
cleanup() {
    if [[ -n "$APP_PID" ]] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID" 2>/dev/null || true
        wait "$APP_PID" 2>/dev/null || true
    fi
    [[ -n $MOUNTED ]] && umount "$MOUNTED" 2>/dev/null
    rm -rf -- "$WORK"
}
trap cleanup EXIT
REC=$WORK/recordings
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/share
# The stream buffer's machine-wide key (system configuration folder) stays in the work folder.
export XDG_CONFIG_DIRS=$WORK/sysconfig
export VORNTV_DATA_DIR=$WORK/data XDG_RUNTIME_DIR=$WORK/run GST_REGISTRY=$WORK/gst/registry.bin
export VORNTV_MIXER_DEVICE=none VORN_EMULATOR=$BROADCAST
export VORNTV_TEST_CHOOSER_ANSWERS=$WORK/answers
# The sound of every graph goes to a file (each graph built starts it again).
WAV=$WORK/sound.wav
export VORN_AUDIO_SINK="audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink location=$WAV"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$VORNTV_DATA_DIR" "$ART" "$REC" "$XDG_CONFIG_HOME/Novaquill"
chmod 700 "$XDG_RUNTIME_DIR"
LOG=$VORNTV_DATA_DIR/logfile.txt
rm -f "$ART"/*.png

fail() {
    echo "FAIL: $*" >&2
    [[ -f $LOG ]] && { echo "--- logfile.txt" >&2; tail -40 "$LOG" >&2; }
    [[ -f $WORK/stdout.txt ]] && { echo "--- output" >&2; tail -20 "$WORK/stdout.txt" >&2; }
    exit 1
}

if [[ $MODE == full ]]; then
    # The reserve is 524,288 units of free MiB x 1000; the tmpfs leaves 2 MiB above it (about 20 s of one service).
    size_kib=$(( (524288 * 1048576 / 1000 + 2 * 1048576) / 1024 ))
    mount -t tmpfs -o size=${size_kib}k vorn-e2e "$REC" 2>/dev/null ||
        { echo "mounting a tmpfs is not allowed here: skipped"; exit 77; }
    MOUNTED=$REC
fi
printf '[Video]\nPath=%s\n' "$REC" >"$XDG_CONFIG_HOME/Novaquill/VornTV.conf"

window_size() { xdotool getwindowgeometry "$1" | awk '/Geometry/ { split($2, a, "x"); print a[1], a[2] }'; }
# A visible window captioned $1 (and $2 pixels wide when given).
find_window() {
    local w
    for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true); do
        [[ -z ${2:-} || $(window_size "$w" | cut -d' ' -f1) == "$2" ]] && { echo "$w"; return 0; }
    done
    return 1
}
wait_window() {  # caption secs [width]
    local i
    for (( i = 0; i < $2 * 10; i++ )); do find_window "$1" "${3:-}" && return 0; sleep 0.1; done
    return 1
}
# Polls the command "$@" for up to $1 seconds.
wait_until() {
    local secs=$1 i
    shift
    for (( i = 0; i < secs * 10; i++ )); do "$@" && return 0; sleep 0.1; done
    return 1
}
log_has() { [[ -f $LOG ]] && grep -q -- "$1" "$LOG"; }
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }
# The page lays out 200 horizontal dialog units over its width and 13 pixels per 8 vertical
# ones; picture buttons take the size of one picture (42 x 24, folder buttons 21 x 19).
click_page_button() {  # x y (dialog units of the button's top left) [w h in pixels]
    local pw
    pw=$(window_size "$PAGE" | cut -d' ' -f1)
    click "$PAGE" $(( $1 * pw / 200 + ${3:-42} / 2 )) $(( $2 * 13 / 8 + ${4:-24} / 2 ))
}
shot() { import -window "$1" "$ART/$2" 2>/dev/null || true; }
recording_file() { find "$REC" -maxdepth 1 -name '*.ts' -print -quit; }
file_size() { stat -c %s "$1"; }
# Mean brightness (0..1) of an image.
brightness() { convert "$1" -colorspace Gray -format '%[fx:mean]' info:; }
# Pixels of an image that are clearly red (the record button's dot while recording).
red_pixels() { convert "$1" -fx '(r > 0.7 && g < 0.35 && b < 0.35) ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:; }
# Pixels that differ between two images.
differ() { compare -metric AE -fuzz 5% "$1" "$2" /dev/null 2>&1 || true; }
# Waits (up to $2 seconds) until a shot of the page, kept as artefact $1, shows the record
# button's red dot ($3 = on) or not ($3 = off); $red is the last count.
red=0
wait_red() {
    local deadline=$(( SECONDS + $2 ))
    while :; do
        shot "$PAGE" "$1"
        red=$(red_pixels "$ART/$1" 2>/dev/null || echo 0)
        if [[ $3 == on ]]; then awk -v r="$red" 'BEGIN { exit !(r > 20) }' && return 0
        else awk -v r="$red" 'BEGIN { exit !(r <= 20) }' && return 0; fi
        (( SECONDS < deadline )) || return 1
        sleep 0.5
    done
}
# Waits (up to $2 seconds) until file $1 keeps its size for 2 s; $size is that size.
wait_size_settles() {
    local deadline=$(( SECONDS + $2 )) now
    size=$(file_size "$1")
    while :; do
        sleep 2
        now=$(file_size "$1")
        [[ $now == "$size" ]] && return 0
        size=$now
        (( SECONDS < deadline )) || return 1
    done
}
now_ms() { date +%s%3N; }
# Largest absolute sample of the sound file (16-bit PCM after a 44-byte header).
loudest() {
    python3 - "$WAV" <<'EOF'
import array, sys
data = open(sys.argv[1], 'rb').read()[44:]
a = array.array('h', data[:len(data) // 2 * 2])
print(max((abs(x) for x in a), default=0))
EOF
}

"$MKCHANNELS" "$VORNTV_DATA_DIR/channel.dat" || fail "cannot write channel.dat"
"$BIN/VornTV" >"$WORK/stdout.txt" 2>&1 &
APP_PID=$!
# The bounds of the waits are far above what a busy two-core machine needs; each wait ends as
# soon as its condition holds.
MAIN=$(wait_window Orvane 60 300) || fail "no main window"
VIDEO=$(wait_window Orvane 30 640) || fail "no video window"
wait_until 60 log_has 'TUNER LOCKED' || fail "the first channel did not lock"

# The main window's recording button (1009 at 36,1) docks the page at its left edge.
xdotool mousemove --window "$MAIN" $(( (36 * 2 + 17) * 3 / 4 )) $(( (1 * 2 + 14) * 13 / 16 )) click 1
PAGE=$(wait_window 'Recording and Playback' 30) || fail "the recording button shows no page"
eval "$(xdotool getwindowgeometry --shell "$MAIN")"; main_x=$X
eval "$(xdotool getwindowgeometry --shell "$PAGE")"; page_x=$X page_w=$WIDTH
(( page_x + page_w <= main_x )) || fail "the page is not docked left of the main window"
sleep 2  # the picture settles

# Record (1015 at 128,81).
click_page_button 128 81
record_ms=$(now_ms)
wait_until 30 test -n "$(recording_file)" || fail "no recording file in $REC"
FILE=$(recording_file)
echo "recording into $FILE"
# The record button shows its red dot while recording.
wait_red e2e_record_page_recording.png 30 on || fail "no red record button while recording ($red pixels)"

if [[ $MODE == full ]]; then
    # The free-space watch ends the recording when the tmpfs nears its reserve; the page then
    # goes idle and the file stops growing.
    wait_until 120 log_has 'Recording stopped: free space' || fail "the recording did not end by itself"
    wait_red e2e_record_page_ended.png 30 off || fail "the page did not go idle ($red red pixels)"
    wait_size_settles "$FILE" 30 || fail "the file still grows after the end"
    echo "recording ended at $size bytes: $(grep 'Recording stopped' "$LOG")"
else
    # 10 s of recording from the click, then stop (1011).
    while (( $(now_ms) - record_ms < 10000 )); do sleep 0.1; done
    click_page_button 44 81
    recorded_s=$(awk -v ms="$(( $(now_ms) - record_ms ))" 'BEGIN { printf "%.1f", ms / 1000 }')
    wait_red e2e_record_page_stopped.png 30 off || fail "the page did not go idle after stop ($red red pixels)"
    wait_size_settles "$FILE" 30 || fail "the file still grows after stop"
    echo "recorded $size bytes in $recorded_s s"
fi
(( size % 188 == 0 )) || echo "note: $size is not a whole number of packets (ends in a part packet)"

# ffprobe reads the recording: a video and an audio stream and a duration.
ffprobe -v error -show_entries stream=codec_type:format=duration -of default=nw=1 "$FILE" \
    >"$WORK/probe.txt" 2>&1 || fail "ffprobe cannot read the recording: $(cat "$WORK/probe.txt")"
cat "$WORK/probe.txt"
grep -qx 'codec_type=video' "$WORK/probe.txt" || fail "no video stream in the recording"
grep -qx 'codec_type=audio' "$WORK/probe.txt" || fail "no audio stream in the recording"
duration=$(sed -n 's/^duration=//p' "$WORK/probe.txt")
if [[ $MODE == play ]]; then
    # About the time between the record and the stop click (a busy machine may deliver less).
    awk -v d="$duration" -v r="$recorded_s" 'BEGIN { exit !(d >= 6 && d <= r + 4) }' ||
        fail "recording lasts $duration s, not about the $recorded_s s between record and stop"
fi
# Every whole packet decodes: ffmpeg reads to the end without an error.
ffmpeg -v error -nostdin -i "$FILE" -f null - >"$WORK/decode.txt" 2>&1 ||
    fail "the recording does not decode: $(tail -5 "$WORK/decode.txt")"

# Open the recording from the page (1026 at 176,5): it plays.
printf '%s\n' "$FILE" >"$VORNTV_TEST_CHOOSER_ANSWERS"
rm -f "$WAV"
click_page_button 176 5 21 19
wait_until 30 test -s "$WAV" || fail "no sound from the playback"
slider() {  # the slider's strip of the page (control 1027 at 11,66 178x15)
    local pw
    pw=$(window_size "$PAGE" | cut -d' ' -f1)
    import -window "$PAGE" -crop "$(( 178 * pw / 200 ))x$(( 15 * 13 / 8 ))+$(( 11 * pw / 200 ))+$(( 66 * 13 / 8 ))" \
        +repage "$1" 2>/dev/null
}
# The picture comes up and the sound is loud enough (each within its bound).
light=0
for (( deadline = SECONDS + 30; ; )); do
    import -window "$VIDEO" "$WORK/v1.png"
    light=$(brightness "$WORK/v1.png")
    awk -v b="$light" 'BEGIN { exit !(b > 0.05) }' && break
    (( SECONDS < deadline )) || fail "the playback picture is black ($light)"
    sleep 0.5
done
sleep 2
import -window "$VIDEO" "$WORK/v2.png"
shot "$PAGE" e2e_record_page_playing.png
cp "$WORK/v2.png" "$ART/e2e_record_page_video.png"
light=$(brightness "$WORK/v2.png")
# The demo pictures are test cards: how much of them changes is only reported.
changed=$(differ "$WORK/v1.png" "$WORK/v2.png")
peak=0
for (( deadline = SECONDS + 30; ; )); do
    peak=$(loudest)
    (( peak > 100 )) && break
    (( SECONDS < deadline )) || fail "the playback is silent (peak $peak)"
    sleep 0.5
done
echo "playback: picture $light bright, $changed px changed, sound peak $peak"

# The slider counts in steps of 10,000 packets (1,880,000 bytes): a 10 s recording of one
# service is shorter than one step, so its position shows 0. The demo multiplex file (60 s of
# the whole multiplex) moves it every few seconds.
if (( size / 188 >= 20000 )); then MOVING=$FILE; else MOVING=${BROADCAST%/*}/ch21.ts; fi
printf '%s\n' "$MOVING" >"$VORNTV_TEST_CHOOSER_ANSWERS"
rm -f "$WAV"
click_page_button 176 5 21 19
# Its graph has started when its sound does: only then is the slider's first position taken.
wait_until 30 test -s "$WAV" || fail "no sound from the playback of $MOVING"
slider "$WORK/s1.png"
moved=0
start=$SECONDS
for (( deadline = SECONDS + 40; ; )); do
    sleep 0.5
    slider "$WORK/s2.png"
    moved=$(differ "$WORK/s1.png" "$WORK/s2.png")
    [[ $moved =~ ^[0-9]+$ ]] && (( moved > 0 )) && break
    (( SECONDS < deadline )) || fail "the position slider does not move while $MOVING plays"
done
shot "$PAGE" e2e_record_page_playing_moving.png
echo "slider: $moved px moved within $(( SECONDS - start + 1 )) s of $MOVING"
log_has 'PID scan failed' && fail "the playback graph found no streams"

# Close with the close button (2 at 183,3).
xdotool mousemove --window "$MAIN" $(( (183 * 2 + 17) * 3 / 4 )) $(( (3 * 2 + 14) * 13 / 16 )) click 1
wait_until 60 bash -c "! kill -0 $APP_PID 2>/dev/null" || fail "the program did not end"
wait "$APP_PID" || true
APP_PID=
echo PASS
