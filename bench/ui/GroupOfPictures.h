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
#include <vector>

namespace benchui {

struct GroupOfPictures {
    double frames = 0;         // median frames per group; 0: no two I pictures found
    double frameRate = 0;      // frames per second; 0: no sequence header
    int groups = 0;            // complete groups seen
    double reorderFrames = 0;  // median coded pictures from an I picture to the next I or P
    double Seconds() const { return frameRate > 0 ? frames / frameRate : 0; }
    double ReorderSeconds() const { return frameRate > 0 ? reorderFrames / frameRate : 0; }
};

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
    return result;
}

}  // namespace benchui
