// A whole frequency of a scan over an arbitrary stream: PAT, the nested PMT reads and the SDT,
// then the records.
#include <cstdint>
#include <vector>

#include "channels/ChannelRecordBuilder.h"
#include "si/SiParser.h"
#include "tests/fuzz/FuzzSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> stream(data, data + size);
    ShapePackets(stream.data(), stream.size());
    CFuzzSource source(stream.data(), stream.size());
    ChannelList channels;
    CSiParser parser;
    parser.StartScan(&source);
    parser.ScanFrequency(474000, 21, 8);
    BuildRecords(parser.Entries(), channels);
    for (const auto& r : channels)
        if (r->ServiceName().size() > 255 || r->AudioCount() > 32) __builtin_trap();
    return 0;
}
