/*
 * Turns NIT sections into a list of PLPs. ParseNit flattens one section into entries, and Plps
 * picks one T2 system from the entries it is given and lists its PLPs. Neither keeps state, so the
 * caller joins the entries of several sections.
 */
#include "si/T2Delivery.h"

#include <algorithm>

#include "si/DescriptorWalker.h"

namespace si_t2 {

std::vector<T2DeliveryEntry> ParseNit(CByteReader payload) {
    std::vector<T2DeliveryEntry> found;
    const std::size_t networkLength = payload.U16() & 0x0FFF;
    payload.Skip(networkLength);
    const std::size_t loopLength = payload.U16() & 0x0FFF;
    if (payload.Error()) return found;
    // A loop longer than the section is read as far as the section goes.
    CByteReader loop = payload.Sub(std::min(loopLength, payload.Remaining()));
    while (loop.Remaining() >= 6) {
        const std::uint16_t tsid = loop.U16();
        const std::uint16_t onid = loop.U16();
        const std::size_t length = loop.U16() & 0x0FFF;
        if (length > loop.Remaining()) break;
        WalkDescriptors(loop.Sub(length), [&](std::uint8_t tag, CByteReader body) {
            // Four bytes cover the extension tag, PLP and system id read below; anything after
            // them is ignored.
            if (tag != kExtensionDescriptor || body.Size() < 4) return;
            if (body.U8() != kT2DeliveryExtension) return;
            T2DeliveryEntry entry;
            entry.transportStreamId = tsid;
            entry.originalNetworkId = onid;
            entry.plpId = body.U8();
            entry.t2SystemId = body.U16();
            found.push_back(entry);
        });
    }
    return found;
}

std::vector<std::uint8_t> Plps(const std::vector<T2DeliveryEntry>& entries,
                               std::optional<std::uint16_t> tsid) {
    // The first entry with this tsid decides the system: with (tsid 1, PLP 1, system 5), (2, 0, 5)
    // and (3, 2, 9), tsid 1 gives PLPs 0 and 1.
    std::optional<std::uint16_t> system;
    if (tsid)
        for (const T2DeliveryEntry& e : entries)
            if (e.transportStreamId == *tsid) {
                system = e.t2SystemId;
                break;
            }
    std::vector<std::uint8_t> plps;
    for (const T2DeliveryEntry& e : entries)
        if (!system || e.t2SystemId == *system) plps.push_back(e.plpId);
    // std::unique drops only adjacent equals, so the sort must come first.
    std::sort(plps.begin(), plps.end());
    plps.erase(std::unique(plps.begin(), plps.end()), plps.end());
    return plps;
}

}  // namespace si_t2
