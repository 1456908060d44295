#!/usr/bin/env bash
# GStreamer's dvbsrc through the stand-in: pictures come out when the frequency, the delivery
# system and the PLP name a multiplex of the broadcast file, none otherwise, and none while the
# control file says the frontend does not lock.
# Usage: dvbsrc_test.sh <libvorndvbstandin.so> <demo folder>
set -euo pipefail
standin=$1
demo=$2
[[ -f "$standin" && -f "$demo/ch21.ts" && -f "$demo/ch59.ts" ]] || { echo "missing $standin or the demo"; exit 1; }
gst-inspect-1.0 dvbsrc >/dev/null 2>&1 || { echo "dvbsrc not installed"; exit 1; }

parent=${VORN_TEST_TMP:-${TMPDIR:-/tmp}}
work=$(mktemp -d "$parent/dvbsrc-XXXXXX")
[[ -n "$work" && -d "$work" ]] || exit 1
trap 'rm -rf -- "$work"' EXIT

cat >"$work/broadcast.ini" <<INI
[mux ch21]
frequency_khz = 474000
bandwidth_mhz = 8
file = $demo/ch21.ts
bitrate = 5000000

[mux ch59]
frequency_khz = 778000
bandwidth_mhz = 8
file = $demo/ch59.ts
bitrate = 5000000
delivery_system = dvb-t2
plp = 0
INI
: >"$work/control"

export VORN_DVB_STANDIN_ROOT="$work/dvb" VORN_DVB_STANDIN_BROADCAST="$work/broadcast.ini" \
       VORN_DVB_STANDIN_CONTROL="$work/control" VORN_DVB_STANDIN_LOCK_DELAY_MS=100

# Decoded video frames in 8 s of "dvbsrc frequency=$1 delsys=$2 [more properties]".
frames() {
    local frequency=$1 delsys=$2
    shift 2
    LD_PRELOAD="$standin" timeout 8 gst-launch-1.0 -v dvbsrc adapter=0 frequency="$frequency" \
        delsys="$delsys" bandwidth-hz=8000000 tuning-timeout=1500000000 "$@" ! tsdemux ! \
        decodebin ! video/x-raw ! fakesink silent=false sync=false 2>&1 |
        grep -c 'chain.*fakesink' || true
}

failed=0
expect() {
    local want=$1 got=$2 what=$3
    if [[ $want == some && $got -ge 3 ]] || [[ $want == none && $got -eq 0 ]]; then
        echo "ok: $what ($got frames)"
    else
        echo "FAILED: $what: $got frames, expected $want"
        failed=1
    fi
}

expect some "$(frames 474000000 dvb-t)" "DVB-T multiplex as DVB-T"
expect none "$(frames 474000000 dvb-t2)" "DVB-T multiplex as DVB-T2"
expect none "$(frames 482000000 dvb-t)" "an empty channel"
expect some "$(frames 778000000 dvb-t2)" "DVB-T2 multiplex as DVB-T2"
expect some "$(frames 778000000 dvb-t2 stream-id=0)" "DVB-T2 multiplex, its PLP"
expect none "$(frames 778000000 dvb-t2 stream-id=1)" "DVB-T2 multiplex, another PLP"
expect none "$(frames 778000000 dvb-t)" "DVB-T2 multiplex as DVB-T"
echo "no_lock = 1" >"$work/control"
expect none "$(frames 474000000 dvb-t)" "a frontend that never locks"
exit $failed
