#pragma once
// CPsiPrefill: the PAT and PMT of the services watched live, kept from their own streams and
// handed to the next live graph of the same service in front of its first packet. tsdemux maps
// no elementary stream before it has both tables, and on air each comes only every 100 ms or
// so (the demo's every 100 ms: 100-190 ms from the graph's start to the programme, measured):
// a switch back to a service does not wait for them again. The tables handed over are the
// bytes the stream carried, CRC-checked; when the service has changed its PMT since, the
// demultiplexer takes the new version from the stream as it takes any version change.
//
// Only the demultiplexer sees the tables handed over: the section filter is teed off in front
// of it, and a recording is written from the device's packets.
//
// Threads: the probe of Attach runs on the graph's streaming thread; the kept tables are locked.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "graph/PsiCapture.h"

typedef struct _GstPad GstPad;

namespace graph {

struct PsiKey {
    std::uint32_t frequencyKHz = 0;
    std::uint16_t program = 0;
    bool Valid() const { return frequencyKHz != 0 && program != 0; }
    bool operator<(const PsiKey& o) const {
        return frequencyKHz != o.frequencyKHz ? frequencyKHz < o.frequencyKHz : program < o.program;
    }
};

class CPsiPrefill {
public:
    // Services whose tables are kept; the oldest kept goes first.
    static constexpr std::size_t kMaxServices = 1024;

    CPsiPrefill();

    // Watches the packets going into a live graph's demultiplexer (its sink pad) for the
    // service `key`: the tables kept for it go in front of the first buffer, and the stream's
    // first whole PAT and PMT of `key.program` are kept. An invalid key does nothing.
    void Attach(GstPad* demuxSink, PsiKey key);

    // Keeps one service's tables: whole sections, CRC included (a PAT of one section).
    void Keep(PsiKey key, std::vector<std::uint8_t> pat, std::vector<std::uint8_t> pmt);
    // The kept tables of `key` as transport packets (PAT first), or nothing.
    std::vector<std::uint8_t> PacketsFor(PsiKey key) const;
    std::size_t Count() const;

    // The kept tables, shared with the probes of the graphs attached.
    struct Store;

private:
    std::shared_ptr<Store> m_store;
};

}  // namespace graph
