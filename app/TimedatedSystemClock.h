#pragma once
// CTimedatedSystemClock: sets the machine's clock the way a desktop program may: it asks
// systemd-timedated over D-Bus (org.freedesktop.timedate1.SetTime, absolute UTC microseconds,
// without asking the user), and when that is refused or not there, sets CLOCK_REALTIME
// itself. Every refusal is silent: SetUtc then answers false.
//
// Thread use: any thread (the section worker calls it); each call blocks for at most the
// D-Bus time-out.
#include <ctime>
#include <functional>
#include <optional>

#include <QString>

#include "base/SystemClock.h"

class CTimedatedSystemClock : public ISystemClock {
public:
    // The direct fallback: 0 on success (clock_settime's convention).
    using SetRealtimeFunction = std::function<int(const timespec&)>;
    static constexpr int kCallTimeoutMs = 3000;

    // The system bus and clock_settime(CLOCK_REALTIME).
    CTimedatedSystemClock();
    // A bus at `busAddress` (empty: the system bus) and the given fallback.
    CTimedatedSystemClock(QString busAddress, SetRealtimeFunction setRealtime);
    ~CTimedatedSystemClock() override;

    bool SetUtc(const UtcDateTime& utc) override;

    // Microseconds since 1970 of a UTC date and time; none when it is not a valid one.
    static std::optional<qint64> UtcMicroseconds(const UtcDateTime& utc);

private:
    bool AskTimedated(qint64 microseconds);

    QString m_busAddress;
    QString m_connectionName;
    SetRealtimeFunction m_setRealtime;
};
