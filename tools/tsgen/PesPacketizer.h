#pragma once
// PesPacketizer: cuts the PES packets of one elementary stream into transport packets. Each PES
// is due for delivery in a window before its decoding time, so the multiplexer can interleave
// the streams earliest deadline first.
#include <cstdint>
#include <deque>
#include <optional>

#include "tools/tsgen/MuxDescription.h"

namespace tsgen {

struct Pes {
    Bytes bytes;       // the whole PES packet, timestamps already in the multiplex's time base
    double dts_s = 0;  // decoding time in multiplex seconds
    bool random_access = false;
};

class PesPacketizer {
public:
    explicit PesPacketizer(std::uint16_t pid);

    std::uint16_t Pid() const { return m_pid; }
    void Queue(Pes pes);
    bool HasData() const { return !m_queue.empty(); }
    // True when the head PES may be sent at time t.
    bool Ready(double t) const;
    double Deadline() const;
    void Next(std::uint8_t* packet, bool discontinuity, std::optional<std::uint64_t> pcr27);

    static constexpr double kLeadS = 0.8;     // earliest: this long before the decoding time
    static constexpr double kMarginS = 0.05;  // deadline: this long before it

private:
    std::uint16_t m_pid;
    std::deque<Pes> m_queue;
    std::size_t m_offset = 0;
};

}  // namespace tsgen
