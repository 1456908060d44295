// PAT, PMT, SDT and NIT (its T2 delivery system descriptors) parsing: the input is one section (its
// table_id chosen from the first byte) handled against a multiplex that already knows the services
// it names, followed by the stream the nested PMT reads get; then the records are built.
#include <cstdint>
#include <cstring>
#include <vector>

#include "channels/ChannelRecordBuilder.h"
#include "si/SiParser.h"
#include "si/T2Delivery.h"
#include "tests/fuzz/FuzzSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const std::uint8_t kTables[4] = {0x00, 0x02, 0x42, 0x40};
    const std::uint8_t table = kTables[data[0] % 4];
    const std::size_t sectionSize = std::min<std::size_t>(size - 1, 4096);
    std::vector<std::uint8_t> rest(data + 1 + sectionSize, data + size);
    ShapePackets(rest.data(), rest.size());
    CFuzzSource source(rest.data(), rest.size());

    ChannelList channels;
    CSiParser parser;
    parser.StartScan(&source);
    parser.BeginEntry(474000, 21, 8);
    parser.SetTimeout(1000);

    SectionContext ctx{};
    std::memcpy(ctx.buffer.data(), data + 1, sectionSize);
    ctx.buffer[0] = table;
    ctx.bufferSize = static_cast<std::uint32_t>(sectionSize);
    ctx.expectedTableId = table;
    if (sectionSize >= 5) {
        // The services the section names are known (and TV), so PMT and SDT are parsed.
        const std::uint16_t ext = static_cast<std::uint16_t>(ctx.buffer[3] << 8 | ctx.buffer[4]);
        parser.AddService(ext)->service_type = 1;
        if (sectionSize >= 13) {
            const std::uint16_t first =
                static_cast<std::uint16_t>(ctx.buffer[11] << 8 | ctx.buffer[12]);
            if (!parser.FindService(first)) parser.AddService(first);
        }
    }
    parser.HandleSection(ctx, 0);
    parser.HandleSection(ctx, 0);  // the repeat is not handled again
    (void)si_t2::Plps(parser.T2Entries(), std::nullopt);
    (void)si_t2::Plps(parser.T2Entries(), 1);
    BuildRecords(parser.Entries(), channels);
    BuildRecords(parser.Entries(), channels);  // merged, not duplicated
    return 0;
}
