#pragma once
// The length of a group of pictures of an MPEG-2 video stream in a transport-stream file: the
// pictures from one I picture to the next (coded order; two field pictures make one frame) and
// the frame rate of the sequence header. A decoder joining the stream at a random point waits up
// to one group for an I picture (half a group at the median), so the group belongs to the floor
// of a channel switch; so does the decoder's reorder delay: a decoder of a stream with B
// pictures hands an I picture out only once it has the next reference picture, the pictures
// from the I picture to that one (coded order) later.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace benchui {

struct GroupOfPictures {
    double frames = 0;         // median frames per group; 0: no two I pictures found
    double frameRate = 0;      // frames per second; 0: no sequence header
    int groups = 0;            // complete groups seen
    double reorderFrames = 0;  // median coded pictures from an I picture to the next I or P
    // Median time, on the multiplex's clock, from an I picture's first packet to the start of
    // the PES after the next reference picture: when a demultiplexer and parser that learn a
    // picture's end from the next one's start can hand the decoder both pictures, and so the
    // earliest the decoder can hand the I picture out. 0: not measured.
    double transmittedReorderSeconds = 0;
    double Seconds() const { return frameRate > 0 ? frames / frameRate : 0; }
    double ReorderSeconds() const { return frameRate > 0 ? reorderFrames / frameRate : 0; }
};

// See GroupOfPictures::transmittedReorderSeconds. Packet times come from the PCRs of any PID
// (one multiplex clock), interpolated by packet position.
inline double MeasureTransmittedReorder(const std::string& path, std::uint16_t videoPid) {
    constexpr std::size_t kPacket = 188;
    constexpr std::size_t kMaxPackets = (64u << 20) / kPacket;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> p(kPacket);
    std::vector<std::pair<std::size_t, double>> pcrs;  // packet index, seconds
    struct Start {
        std::size_t index;
        int type;  // picture_coding_type of its first picture, 0 when not found
    };
    std::vector<Start> starts;
    for (std::size_t i = 0; i < kMaxPackets && in.read(reinterpret_cast<char*>(p.data()),
                                                       static_cast<std::streamsize>(kPacket));
         ++i) {
        if (p[0] != 0x47) continue;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        const int control = (p[3] >> 4) & 3;
        std::size_t at = 4;
        if (control & 2) {
            if (p[4] >= 7 && (p[5] & 0x10)) {
                const std::uint64_t base = (std::uint64_t(p[6]) << 25) | (p[7] << 17) |
                                           (p[8] << 9) | (p[9] << 1) | (p[10] >> 7);
                pcrs.emplace_back(i, base / 90000.0);
            }
            at += 1 + p[4];
        }
        if (pid != videoPid || !(control & 1) || !(p[1] & 0x40) || at + 9 > kPacket) continue;
        if (p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1) continue;
        at += 9 + p[at + 8];
        int type = 0;
        for (std::size_t k = at; k + 5 < kPacket; ++k)
            if (p[k] == 0 && p[k + 1] == 0 && p[k + 2] == 1 && p[k + 3] == 0) {
                type = (p[k + 5] >> 3) & 7;
                break;
            }
        starts.push_back({i, type});
    }
    if (pcrs.size() < 2) return 0;
    const auto timeOf = [&](std::size_t index) {
        auto next = std::lower_bound(
            pcrs.begin(), pcrs.end(), index,
            [](const std::pair<std::size_t, double>& a, std::size_t i) { return a.first < i; });
        if (next == pcrs.begin()) ++next;
        if (next == pcrs.end()) --next;
        const auto& [i1, t1] = *next;
        const auto& [i0, t0] = *(next - 1);
        return t0 + (t1 - t0) * (double(index) - double(i0)) / double(i1 - i0);
    };
    std::vector<double> waits;
    for (std::size_t k = 0; k + 2 < starts.size(); ++k) {
        if (starts[k].type != 1) continue;
        std::size_t r = k + 1;
        while (r + 1 < starts.size() && starts[r].type != 1 && starts[r].type != 2) ++r;
        if (r + 1 >= starts.size()) break;
        waits.push_back(timeOf(starts[r + 1].index) - timeOf(starts[k].index));
    }
    if (waits.empty()) return 0;
    std::sort(waits.begin(), waits.end());
    return waits[waits.size() / 2];
}

inline GroupOfPictures MeasureGroupOfPictures(const std::string& path, std::uint16_t videoPid) {
    constexpr std::size_t kPacket = 188;
    constexpr std::size_t kMaxBytes = 64u << 20;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> es;
    std::vector<std::uint8_t> packet(kPacket);
    for (std::size_t read = 0; read < kMaxBytes && in.read(reinterpret_cast<char*>(packet.data()),
                                                           static_cast<std::streamsize>(kPacket));
         read += kPacket) {
        const std::uint8_t* p = packet.data();
        if (p[0] != 0x47 || (((p[1] & 0x1F) << 8) | p[2]) != videoPid) continue;
        std::size_t at = 4;
        const int control = (p[3] >> 4) & 3;
        if (!(control & 1)) continue;  // no payload
        if (control & 2) at += 1 + p[4];
        // A PES packet starts here: skip its header to the elementary stream.
        if ((p[1] & 0x40) && at + 9 <= kPacket && p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1)
            at += 9 + p[at + 8];
        if (at < kPacket) es.insert(es.end(), p + at, p + kPacket);
    }

    static const double kRates[16] = {0,  24000.0 / 1001, 24, 25, 30000.0 / 1001, 30,
                                      50, 60000.0 / 1001, 60};
    GroupOfPictures result;
    std::vector<double> lengths, reorders;
    double sinceGroupI = -1;  // frames since the last I picture, until the next reference
    double sinceI = -1;       // frames since the last I picture that opened a group; -1: none yet
    double weight = 1;        // the current picture's share of a frame (0.5 for a field picture)
    bool havePicture = false;
    for (std::size_t i = 0; i + 8 < es.size(); ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
        const std::uint8_t code = es[i + 3];
        if (code == 0xB3 && result.frameRate == 0) {
            result.frameRate = kRates[es[i + 7] & 0x0F];
        } else if (code == 0xB5 && (es[i + 4] >> 4) == 8 && havePicture) {
            // Picture coding extension: picture_structure 1 or 2 is a single field.
            if ((es[i + 6] & 3) != 3) {
                if (sinceI >= 0) sinceI -= weight - 0.5;
                weight = 0.5;
            }
        } else if (code == 0x00) {
            const int type = (es[i + 5] >> 3) & 7;
            if (sinceGroupI >= 0 && (type == 1 || type == 2) && sinceI >= 1) {
                reorders.push_back(sinceI);
                sinceGroupI = -1;
            }
            // An I picture opens a group unless it is the second field of an I frame.
            if (type == 1 && (sinceI < 0 || sinceI >= 1)) {
                if (sinceI > 0) lengths.push_back(sinceI);
                sinceI = 0;
                sinceGroupI = 0;
            }
            weight = 1;
            if (sinceI >= 0) sinceI += weight;
            havePicture = true;
        }
    }
    // The first group may have been entered part way: it counts only from its own I picture,
    // so every entry of `lengths` is whole.
    if (!lengths.empty()) {
        std::sort(lengths.begin(), lengths.end());
        result.frames = lengths[lengths.size() / 2];
        result.groups = static_cast<int>(lengths.size());
    }
    if (!reorders.empty()) {
        std::sort(reorders.begin(), reorders.end());
        result.reorderFrames = reorders[reorders.size() / 2];
    }
    result.transmittedReorderSeconds = MeasureTransmittedReorder(path, videoPid);
    return result;
}

}  // namespace benchui
