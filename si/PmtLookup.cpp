/*
 * Finds a programme's PMT PID by filtering the device down to the PAT, assembling sections from
 * its packets and searching each one until a match or the timeout. The source's stream is stopped
 * on return and its filter still names the PAT, so the caller has to set it up again.
 */
#include "si/PmtLookup.h"

#include <algorithm>
#include <cstring>
#include <chrono>
#include <iterator>
#include <thread>

#include "si/ByteReader.h"
#include "si/SectionAssembler.h"
#include "si/SiIds.h"
#include "si/TableCollector.h"
#include "si/TsPacketSource.h"

std::uint16_t PmtPidIn(std::span<const std::uint8_t> section, std::uint16_t programNumber) {
    SectionHeader h;
    if (!ReadSectionHeader(section.data(), section.size(), h) || h.tableId != si_table::kPat)
        return 0;
    // The program loop lies behind the 8-byte header and ends before the 4-byte CRC.
    const long declared = static_cast<long>(h.sectionLength) - 9;
    // section_length counts 5 header bytes and the CRC besides the loop: 13 means one 4-byte entry
    // and 16 bytes in all.
    if (declared <= 0 || section.size() < 8 + static_cast<std::size_t>(declared) + 4) return 0;
    CByteReader loop(section.data() + 8, static_cast<std::size_t>(declared));
    while (loop.Remaining() >= 4) {
        const std::uint16_t number = loop.U16();
        // The upper three bits are reserved: 0xE100 gives PID 0x0100.
        const std::uint16_t pid = loop.U16() & 0x1FFF;
        if (number == programNumber && number != 0) return pid;
    }
    return 0;
}

std::uint16_t FindPmtPid(ITsPacketSource& source, std::uint16_t programNumber,
                         std::uint32_t timeoutMs) {
    std::uint16_t pids[8];
    std::fill(std::begin(pids), std::end(pids), si_pids::kPat);
    source.StopStream();
    source.FlushStream();
    source.SetPidFilter(pids);
    source.StartStream();
    CSectionAssembler assembler(si_pids::kPat);
    std::uint8_t packet[CSectionAssembler::kPacketSize];
    std::uint16_t found = 0;
    const std::uint32_t start = source.NowMs();
    // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps.
    while (found == 0 && source.NowMs() - start < timeoutMs) {
        std::memset(packet, 0, sizeof packet);
        if (source.ReadStream(packet, sizeof packet) != sizeof packet) {
            // Nothing there yet: the next packet comes within a millisecond at any bit rate.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // The sections are searched at once, as the next PushPacket clears them.
        const int count = assembler.PushPacket(packet);
        for (int i = 0; i < count && found == 0; ++i)
            found = PmtPidIn(assembler.Section(i), programNumber);
    }
    source.StopStream();
    return found;
}
