#include "session/SignalSupervisor.h"

#include "device/FrontEnd.h"
#include "graph/GraphManager.h"

void CSignalSupervisor::Check(unsigned ticks) {
    if (!m_device) return;
    const bool reachable = m_device->UpdateSignalStatus() != 0;
    CGraphManager* g = m_graph;
    const bool watching = g && g->IsActive() && !g->IsPlayback();
    const FrontEndStatus status = m_device->Status();
    const std::uint32_t bitErrors = reachable ? status.bitErrors : kBitErrorLimit + 1;
    int level = reachable ? status.level : 0;
    if (level == 255) level = 0;

    if (watching && bitErrors > kBitErrorLimit) {
        if (level == 0)
            m_show(SignalMessage::NoSignal);
        else if (ticks >= kWeakSignalFromTick)
            m_show(SignalMessage::TooWeak);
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
