#include "graph/PsiPrefill.h"

#include <gst/gst.h>

#include "base/TsPacket.h"
#include "graph/ThreadHandOff.h"
#include "si/PmtLookup.h"
#include "si/SiIds.h"

namespace graph {

namespace {

constexpr std::size_t kPacket = ts::kPacketSize;
constexpr std::size_t kPrefillBytes = 8 * kPacket;

void AppendNullPacket(std::vector<std::uint8_t>& out) {
    const std::size_t at = out.size();
    out.resize(at + kPacket, 0xFF);
    out[at] = ts::kSyncByte;
    out[at + 1] = static_cast<std::uint8_t>(ts::kNullPid >> 8);
    out[at + 2] = static_cast<std::uint8_t>(ts::kNullPid & 0xFF);
    out[at + 3] = 0x10;
}

}  // namespace

struct CPsiPrefill::Store {
    mutable std::mutex lock;
    struct Tables {
        std::vector<std::uint8_t> pat, pmt;
    };
    std::map<PsiKey, Tables> tables;
    std::deque<PsiKey> order;  // insertion order, for dropping the oldest

    void Keep(PsiKey key, std::vector<std::uint8_t> pat, std::vector<std::uint8_t> pmt);
    std::vector<std::uint8_t> PacketsFor(PsiKey key) const;
};

// One live graph's watch on its demultiplexer's input: made on the thread that builds the
// graph, used on its streaming thread, deleted where the pad goes (graph/ThreadHandOff.h).
struct PsiTap {
    std::shared_ptr<CPsiPrefill::Store> store;
    PsiKey key;
    bool prefilled = false;
    CPsiCapture capture;
    explicit PsiTap(PsiKey k) : key(k), capture(k.program) {}
};

namespace {

GstPadProbeReturn OnDemuxInput(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* tap = static_cast<PsiTap*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer) return GST_PAD_PROBE_OK;
    const HandOffScope handOff;
    // What was kept before this graph, taken before this buffer's own tables are kept.
    std::vector<std::uint8_t> tables;
    if (!tap->prefilled) {
        tap->prefilled = true;
        tables = tap->store->PacketsFor(tap->key);
    }
    bool kept = false;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        kept = tap->capture.Push(map.data, map.size);
        gst_buffer_unmap(buffer, &map);
        if (kept) tap->store->Keep(tap->key, tap->capture.Pat(), tap->capture.Pmt());
    }
    if (!tables.empty()) {
        GstBuffer* front = gst_buffer_new_memdup(tables.data(), tables.size());
        gst_buffer_copy_into(front, buffer, GST_BUFFER_COPY_METADATA, 0, -1);
        // The buffer handed on: the tables, then the stream's packets.
        GST_PAD_PROBE_INFO_DATA(info) = gst_buffer_append(front, buffer);
    }
    return kept ? GST_PAD_PROBE_REMOVE : GST_PAD_PROBE_OK;
}

}  // namespace

CPsiPrefill::CPsiPrefill() : m_store(std::make_shared<Store>()) {}

void CPsiPrefill::Attach(GstPad* demuxSink, PsiKey key) {
    if (!demuxSink || !key.Valid()) return;
    auto* tap = new PsiTap(key);
    tap->store = m_store;
    HandOffRelease();
    gst_pad_add_probe(demuxSink, GST_PAD_PROBE_TYPE_BUFFER, OnDemuxInput, tap, [](gpointer p) {
        auto* gone = static_cast<PsiTap*>(p);
        HandOffAcquire();
        delete gone;
    });
}

void CPsiPrefill::Keep(PsiKey key, std::vector<std::uint8_t> pat, std::vector<std::uint8_t> pmt) {
    m_store->Keep(key, std::move(pat), std::move(pmt));
}

std::vector<std::uint8_t> CPsiPrefill::PacketsFor(PsiKey key) const {
    return m_store->PacketsFor(key);
}

void CPsiPrefill::Store::Keep(PsiKey key, std::vector<std::uint8_t> pat,
                              std::vector<std::uint8_t> pmt) {
    if (!key.Valid() || pat.empty() || pmt.empty()) return;
    std::lock_guard<std::mutex> guard(lock);
    auto [it, added] = tables.try_emplace(key);
    it->second.pat = std::move(pat);
    it->second.pmt = std::move(pmt);
    if (!added) return;
    order.push_back(key);
    if (order.size() > kMaxServices) {
        tables.erase(order.front());
        order.pop_front();
    }
}

std::vector<std::uint8_t> CPsiPrefill::Store::PacketsFor(PsiKey key) const {
    std::vector<std::uint8_t> out;
    std::lock_guard<std::mutex> guard(lock);
    const auto it = tables.find(key);
    if (it == tables.end()) return out;
    const std::uint16_t pmtPid = PmtPidIn(it->second.pat, key.program);
    if (pmtPid == 0) return out;
    AppendSectionPackets(out, si_pids::kPat, it->second.pat);
    AppendSectionPackets(out, pmtPid, it->second.pmt);
    // tsdemux finds the packet size from four packets of the largest size it knows (4 x 208
    // bytes) and keeps the last packet until the next one is there: null packets follow, so
    // that the tables are read before the stream's first packet comes.
    while (out.size() < kPrefillBytes) AppendNullPacket(out);
    return out;
}

std::size_t CPsiPrefill::Count() const {
    std::lock_guard<std::mutex> guard(m_store->lock);
    return m_store->tables.size();
}

}  // namespace graph
