#pragma once
// CTuner: the front end behind CDeviceIo::Tune and UpdateSignalStatus. Owns the tuning
// procedure (reset and programme the channel decoder, programme the tuner chip, wait for lock)
// and writes the request and the signal figures into the device's CTunerState; the
// chip-specific steps belong to the subclasses. It reaches the module only through an
// IRegisterBus.
//
// Lock order: this object's m_lock first, then the device's lock inside each request.
#include <atomic>
#include <cstdint>
#include <mutex>

class IRegisterBus;
class CTunerState;

class CTuner {
public:
    // Both outlive the object (the device owns them and the tuner).
    CTuner(IRegisterBus* bus, CTunerState* state);
    virtual ~CTuner();
    CTuner(const CTuner&) = delete;
    CTuner& operator=(const CTuner&) = delete;

    // Chip operations, in slot order after the destructor.
    virtual int Init() = 0;
    virtual int EnterSleep() = 0;
    virtual int SetFrequency(std::uint32_t frequencyKHz, std::int32_t bandwidthMHz) = 0;
    virtual int IsPllLocked() = 0;

    // The whole tuning procedure: 1 when the channel decoder locked, else 0.
    int Tune(std::int32_t frequencyKHz, std::int32_t channel, std::int32_t bandwidthMHz);
    // Refreshes the state's lock flag, level, quality and bit errors.
    int ReadSignalStatus();
    // The same with every request and pause on `bus` (the device's status read passes its own).
    int ReadSignalStatus(IRegisterBus& bus);
    // The channel decoder's register set for 8, 7 or 6 MHz (other values: no timing registers).
    int InitDemodulator(std::int32_t bandwidthMHz);

    // The I2C address of the chip (0xC0 or 0xC2).
    virtual std::uint8_t Address() const = 0;
    // Whether the chip's band table holds the frequency (SetFrequency programmes nothing else).
    virtual bool InBand(std::uint32_t frequencyKHz) const = 0;

protected:
    // Takes m_lock for one operation. While CDeviceIo::Open prepares a new tuner (holding the
    // device's lock, before any other thread can reach the object) the lock is not taken, so
    // the order "tuner lock, then device lock" holds everywhere.
    std::unique_lock<std::recursive_mutex> Lock() {
        return m_shared ? std::unique_lock<std::recursive_mutex>(m_lock)
                        : std::unique_lock<std::recursive_mutex>();
    }
    // Channel decoder register 0x07: 0x02 opens the I2C path to the tuner, 0x00 closes it.
    void OpenPath();
    void ClosePath();
    void Pause(int milliseconds);

    IRegisterBus* m_pBus;
    CTunerState* m_pState;
    std::recursive_mutex m_lock;

private:
    friend class CDeviceIo;
    std::atomic<bool> m_shared{false};  // set by CDeviceIo when it hands the object out
};
