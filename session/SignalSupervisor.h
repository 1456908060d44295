#pragma once
// CSignalSupervisor: the signal check of every status tick. While a live channel plays, a bit
// error count above 600 stops the device stream and pauses the graphs once ("No Signal" at
// level 0, "Signal Too Weak" from the fifth tick after the switch); a count below 600 runs them
// again. A module that is closed or does not answer counts as level 0 with failing bit errors,
// so a vanished module shows "No Signal" and stops the stream instead of freezing the picture.
#include <cstdint>
#include <functional>
#include <optional>

#include "session/SessionListener.h"

class IFrontEnd;
class CGraphManager;

class CSignalSupervisor {
public:
    static constexpr std::uint32_t kBitErrorLimit = 600;
    static constexpr unsigned kWeakSignalFromTick = 5;

    // What the display's item 5 is to show: a signal message, or nothing (hide).
    using ShowFunction = std::function<void(std::optional<SignalMessage> message)>;

    CSignalSupervisor(IFrontEnd* device, CGraphManager* graph, ShowFunction show)
        : m_device(device), m_graph(graph), m_show(std::move(show)) {}

    // A channel switch starts with the signal taken as good.
    void Reset() { m_signalLost = false; }
    // What one tick reads from the device: the slow part, which may run off the
    // user-interface thread.
    struct Reading {
        bool reachable = false;
        std::uint32_t bitErrors = 0;
        int level = 0;
    };
    Reading Read() const;
    // What the tick does with the reading; `ticks` counts the status ticks since the switch
    // (this one included).
    void Apply(const Reading& reading, unsigned ticks);
    // One tick's check: Read, then Apply.
    void Check(unsigned ticks) {
        if (m_device) Apply(Read(), ticks);
    }
    bool HasDevice() const { return m_device != nullptr; }
    bool SignalLost() const { return m_signalLost; }

private:
    IFrontEnd* m_device;
    CGraphManager* m_graph;
    ShowFunction m_show;
    bool m_signalLost = false;
};
