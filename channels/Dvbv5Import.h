#pragma once
// Import of a channel file written by dvbv5-scan (the dvbv5 format), read with libdvbv5's file
// reader: each DVB-T or DVB-T2 service with a video or an audio PID becomes a channel record
// (frequency, bandwidth, channel of the band plan, delivery system and PLP, service id, video
// and audio PIDs). The file names no PMT or PCR PID: the PMT PID stays 0 (the switch looks it
// up in the PAT) and the PCR is taken to ride on the video PID (radio: the audio PID). Services of
// other delivery systems and entries without a service id or PIDs are skipped and counted.
#include <string>

#include "channels/ChannelList.h"

struct Dvbv5ImportResult {
    bool read = false;  // false: no dvbv5 channel file with an entry (nothing was added)
    int added = 0;      // records appended
    int already = 0;    // services the list had already (same service, frequency, system, PLP)
    int skipped = 0;    // entries that are no usable DVB-T/T2 service
};

// Appends the services of `path` to `list` (sorted by name afterwards, as a scan leaves it).
Dvbv5ImportResult ImportDvbv5File(const std::string& path, ChannelList& list);
