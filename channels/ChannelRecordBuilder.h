#pragma once
// BuildRecords: turns the usable services of a scan into channel records and merges them into
// the combined channel list, sorted by name.
//
// A service is usable when it is not scrambled, is TV (types 0x01, 0x11, 0x16, 0x19, 0x1F) with
// a usable video and first audio PID, or radio (types 0x02, 0x0A) with a usable first audio PID;
// its record stores it as type 1 (TV) or 2 (radio), with its codecs (channels/ChannelCodecs.h). A
// service without names gets "Provider<program_number>" and "Service<service_id>", which stay with
// it. A record with the same service_id, program_number and channel_number as an existing one
// updates that one in place (its audio table keeps its old values); otherwise it is appended. The
// list is then sorted by service name without regard to letter case (not a stable sort).
#include <memory>
#include <vector>

#include "channels/ChannelList.h"
#include "si/TransportStreamEntry.h"

// Every frequency of the scan so far, in scan order; the services' default names are set here.
void BuildRecords(const std::vector<std::unique_ptr<TransportStreamEntry>>& entries,
                  ChannelList& list);
