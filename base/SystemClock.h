#pragma once
// ISystemClock: sets the machine's clock from a UTC calendar date and time. The broadcast's
// time offset table drives it when time synchronisation is on.
//
// Implementations never report a refusal to the user (no service, no privilege): SetUtc then
// simply answers false. Callable from any thread; it may block for a short while (a system
// service is asked).
class ISystemClock {
public:
    struct UtcDateTime {
        int year = 0;
        int month = 0;  // 1..12
        int day = 0;    // 1..31
        int hour = 0;
        int minute = 0;
        int second = 0;
    };

    virtual ~ISystemClock() = default;
    // Sets the clock to `utc` (milliseconds 0). True when the clock was set.
    virtual bool SetUtc(const UtcDateTime& utc) = 0;
};
