/*
 * Read turns the device's status into a Reading and leaves the supervisor's state alone; Apply
 * acts on it, with m_signalLost limiting stream and graph changes to the moments the signal goes
 * or returns.
 */
#include "session/SignalSupervisor.h"

#include "device/FrontEnd.h"
#include "graph/GraphManager.h"

CSignalSupervisor::Reading CSignalSupervisor::Read() const {
    Reading r;
    if (!m_device) return r;
    r.reachable = m_device->UpdateSignalStatus() != 0;
    const FrontEndStatus status = m_device->Status();
    r.bitErrors = r.reachable ? status.bitErrors : kBitErrorLimit + 1;
    r.level = r.reachable ? status.level : 0;
    // 255 counts as level 0, so with failing bit errors it gives NoSignal, not TooWeak.
    if (r.level == 255) r.level = 0;
    return r;
}

void CSignalSupervisor::Apply(const Reading& reading, unsigned ticks) {
    if (!m_device) return;
    CGraphManager* g = m_graph;
    const bool watching = g && g->IsActive() && !g->IsPlayback();
    const std::uint32_t bitErrors = reading.bitErrors;
    const int level = reading.level;

    if (watching && bitErrors > kBitErrorLimit) {
        if (level == 0)
            m_show(SignalMessage::NoSignal);
        else if (ticks >= kWeakSignalFromTick)
            m_show(SignalMessage::TooWeak);
        // Independent of the message: at tick 3 with level 40 nothing is shown yet, but the stream
        // stops.
        if (!m_signalLost) {
            m_device->StopStream();
            g->Pause(false);
            m_signalLost = true;
        }
    } else if (watching && !g->IsPausedByUser() && bitErrors < kBitErrorLimit && m_signalLost) {
        // Exactly 600 changes nothing in either direction.
        m_show(std::nullopt);
        m_device->StartStream();
        g->Run();
        m_signalLost = false;
    }
}
