/*
 * Builds broadcast tables byte by byte, cuts them into 188-byte transport packets and plays those
 * packets to code that reads through ITsPacketSource. Each table builder assembles a body and
 * hands it to LongSection, which adds the header and the CRC; Packetize then lays the finished
 * sections into packets, and CFakePacketSource serves them. The continuity counter belongs to the
 * caller, so successive Packetize calls for one PID must pass the same variable to keep it
 * running. The source delivers nothing before StartStream, and a PID other than 0 also has to be
 * in the filter.
 */
#pragma once
// Test helpers: hand-built PSI sections, packetisation, and a packet source that plays a list
// of transport packets on virtual time.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Crc32.h"
#include "si/TsPacketSource.h"
#include "base/TsPacket.h"

namespace sitest {

using Bytes = std::vector<std::uint8_t>;
using Packet = std::array<std::uint8_t, 188>;

// A long section: table_id, syntax bit, section_length, extension, version, numbers, body, CRC.
inline Bytes LongSection(std::uint8_t tableId, std::uint16_t extension, int version, int number,
                         int last, const Bytes& body, bool badCrc = false) {
    Bytes s;
    // section_length counts what follows its own field: 5 more header bytes, the body and 4 CRC
    // bytes. An empty body gives 9, so 12 bytes in all. The field has 12 bits, which limits the
    // body to 4086 bytes.
    const int sectionLength = static_cast<int>(body.size()) + 5 + 4;
    s.push_back(tableId);
    s.push_back(static_cast<std::uint8_t>(0xB0 | ((sectionLength >> 8) & 0x0F)));
    s.push_back(static_cast<std::uint8_t>(sectionLength & 0xFF));
    s.push_back(static_cast<std::uint8_t>(extension >> 8));
    s.push_back(static_cast<std::uint8_t>(extension));
    // The two reserved bits and the current_next bit are set around the 5-bit version: version 3
    // gives 0xC7, and version 32 wraps to 0.
    s.push_back(static_cast<std::uint8_t>(0xC1 | ((version & 0x1F) << 1)));
    s.push_back(static_cast<std::uint8_t>(number));
    s.push_back(static_cast<std::uint8_t>(last));
    s.insert(s.end(), body.begin(), body.end());
    // The CRC covers everything from table_id to the end of the body, so it has to come after the
    // last body byte. Inverting it changes every bit, which guarantees a mismatch.
    std::uint32_t crc = Crc32Mpeg(s.data(), s.size());
    if (badCrc) crc = ~crc;
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return s;
}

inline void Put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

struct PatEntry {
    std::uint16_t program;
    std::uint16_t pmtPid;
};
inline Bytes Pat(std::uint16_t tsid, const std::vector<PatEntry>& entries, int version = 0) {
    Bytes body;
    for (const auto& e : entries) {
        Put16(body, e.program);
        // Three reserved bits sit above the 13-bit PID: 0x100 is stored as E1 00. The PID is not
        // masked, so a larger value would spill into them.
        Put16(body, 0xE000u | e.pmtPid);
    }
    return LongSection(0x00, tsid, version, 0, 0, body);
}

struct EsEntry {
    std::uint8_t type;
    std::uint16_t pid;
    Bytes descriptors;
};
inline Bytes Pmt(std::uint16_t program, std::uint16_t pcrPid, const std::vector<EsEntry>& streams,
                 int version = 0) {
    Bytes body;
    Put16(body, 0xE000u | pcrPid);
    Put16(body, 0xF000u);
    for (const auto& es : streams) {
        body.push_back(es.type);
        Put16(body, 0xE000u | es.pid);
        Put16(body, 0xF000u | static_cast<unsigned>(es.descriptors.size()));
        body.insert(body.end(), es.descriptors.begin(), es.descriptors.end());
    }
    return LongSection(0x02, program, version, 0, 0, body);
}

inline Bytes Descriptor(std::uint8_t tag, const Bytes& body) {
    // The length is one byte, so a body may hold at most 255 bytes.
    Bytes d{tag, static_cast<std::uint8_t>(body.size())};
    d.insert(d.end(), body.begin(), body.end());
    return d;
}
inline Bytes Language(const char* code) {
    return Descriptor(
        0x0A, {Bytes{std::uint8_t(code[0]), std::uint8_t(code[1]), std::uint8_t(code[2]), 0}});
}
inline Bytes ServiceDescriptor(std::uint8_t type, const std::string& provider,
                               const std::string& name) {
    Bytes body{type, static_cast<std::uint8_t>(provider.size())};
    body.insert(body.end(), provider.begin(), provider.end());
    body.push_back(static_cast<std::uint8_t>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    return Descriptor(0x48, body);
}

struct SdtEntry {
    std::uint16_t serviceId;
    Bytes descriptors;
    bool scrambled = false;
    int running = 4;
};
inline Bytes Sdt(std::uint16_t tsid, const std::vector<SdtEntry>& services, int version = 0,
                 int number = 0, int last = 0) {
    Bytes body;
    Put16(body, 0x2101);  // original_network_id
    body.push_back(0xFF);
    for (const auto& s : services) {
        Put16(body, s.serviceId);
        body.push_back(0xFC | 0x01);
        const unsigned loop = static_cast<unsigned>(s.descriptors.size());
        // running_status fills the top three bits, the scrambled flag bit 4, and the loop length
        // the 12 bits below. Running 4 with a short loop gives 0x80, or 0x90 when scrambled.
        body.push_back(static_cast<std::uint8_t>((s.running << 5) | (s.scrambled ? 0x10 : 0) |
                                                 ((loop >> 8) & 0x0F)));
        body.push_back(static_cast<std::uint8_t>(loop));
        body.insert(body.end(), s.descriptors.begin(), s.descriptors.end());
    }
    return LongSection(0x42, tsid, version, number, last, body);
}

// Packetises sections of one PID. packed: sections follow each other (several per packet,
// spanning packets); otherwise each starts a packet of its own. `cc` carries the counter.
inline std::vector<Packet> Packetize(std::uint16_t pid, const std::vector<Bytes>& sections,
                                     bool packed, int& cc) {
    std::vector<Packet> out;
    Bytes stream;
    std::vector<std::size_t> starts;
    // Lays the gathered bytes into packets and empties both lists, so the offsets in the next
    // batch count from zero again.
    auto flush = [&](Bytes& data, std::vector<std::size_t>& st) {
        std::size_t pos = 0;
        std::size_t nextStart = 0;
        while (pos < data.size()) {
            Packet p;
            p.fill(0xFF);
            p[0] = 0x47;
            p[2] = static_cast<std::uint8_t>(pid);
            p[3] = static_cast<std::uint8_t>(0x10 | (cc & 0x0F));
            cc = (cc + 1) & 0x0F;
            std::size_t at = 4;
            // Is there a section start within this packet's payload?
            while (nextStart < st.size() && st[nextStart] < pos) ++nextStart;
            const std::size_t room = 184;
            // The pointer byte leaves room for 183 section bytes, so a start exactly 183 bytes
            // ahead does not fit. This packet then carries those 183 bytes and one stuffing byte,
            // and the section opens the next one.
            bool start = nextStart < st.size() && st[nextStart] < pos + room - 1;
            if (start) {
                p[1] = static_cast<std::uint8_t>(0x40 | ((pid >> 8) & 0x1F));
                // Bytes left of the previous section before the first new one. With a 200-byte
                // section followed by another, packet one carries 183 bytes and packet two has the
                // pointer 17.
                p[4] = static_cast<std::uint8_t>(st[nextStart] - pos);
                at = 5;
            } else {
                p[1] = static_cast<std::uint8_t>((pid >> 8) & 0x1F);
            }
            std::size_t n = std::min<std::size_t>(188 - at, data.size() - pos);
            // A section may only begin in a packet with the start indicator: stuff instead.
            if (!start && nextStart < st.size()) n = std::min<std::size_t>(n, st[nextStart] - pos);
            std::copy(data.begin() + pos, data.begin() + pos + n, p.begin() + at);
            pos += n;
            out.push_back(p);
        }
        data.clear();
        st.clear();
    };
    for (const auto& s : sections) {
        if (!packed && !stream.empty()) flush(stream, starts);
        starts.push_back(stream.size());
        stream.insert(stream.end(), s.begin(), s.end());
    }
    if (!stream.empty()) flush(stream, starts);
    return out;
}

// Plays packets (looped) through the PID filter, one packet per read, 1 ms per read.
class CFakePacketSource : public ITsPacketSource {
public:
    std::vector<Packet> packets;
    bool loop = true;
    std::uint32_t now = 1000;
    bool streaming = false;
    int stops = 0;
    std::array<std::uint16_t, 8> filter{};
    std::size_t pos = 0;
    std::uint64_t reads = 0;

    void Add(const std::vector<Packet>& more) {
        packets.insert(packets.end(), more.begin(), more.end());
    }

    int StopStream() override {
        streaming = false;
        ++stops;
        return 1;
    }
    int FlushStream() override { return 1; }
    int SetPidFilter(std::uint16_t* pids) override {
        std::copy(pids, pids + 8, filter.begin());
        return 1;
    }
    // The position is kept across a stop, so playback resumes where it left off.
    int StartStream() override {
        streaming = true;
        return 1;
    }
    std::uint32_t ReadStream(std::uint8_t* buffer, std::int32_t size) override {
        // Time moves on even when nothing is delivered, so a caller timing out on NowMs does not
        // wait forever.
        ++now;
        ++reads;
        if (!streaming || packets.empty() || size < 188) return 0;
        // Looks at each packet at most once per read: with no match in the whole list it returns 0
        // instead of circling.
        for (std::size_t tried = 0; tried < packets.size(); ++tried) {
            if (pos >= packets.size()) {
                if (!loop) return 0;
                pos = 0;
            }
            const Packet& p = packets[pos++];
            const std::uint16_t pid = ts::PacketPid(p);
            if (pid == 0 || std::find(filter.begin(), filter.end(), pid) != filter.end()) {
                std::copy(p.begin(), p.end(), buffer);
                return 188;
            }
        }
        return 0;
    }
    std::uint32_t NowMs() override { return now; }
};

inline std::string Hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x ", p[i]);
        s += b;
    }
    return s;
}

}  // namespace sitest
