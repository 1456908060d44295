#pragma once
// The seam between CDeviceIo and whatever answers the module driver's requests: the Linux
// character device of a real module, or the emulated module of emu/.
//
// Contract:
//  - Transact is called with CDeviceIo's lock held, so one port sees one request at a time,
//    from whichever thread holds the lock (user interface, scan, section worker, streaming).
//  - `in` holds exactly `inLen` bytes; `out` has room for `outLen` bytes (it may be null when
//    outLen is 0). For the stream read, `out` is the caller's own buffer (direct transfer).
//  - Returns true when the driver accepted the request; `*returned` is its byte count.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IDriverHandle {
public:
    virtual ~IDriverHandle() = default;
    virtual bool Transact(std::uint32_t code, const void* in, std::uint32_t inLen, void* out,
                          std::uint32_t outLen, std::uint32_t* returned) = 0;
    // Called by the stream's reader before each stream read, without CDeviceIo's lock, so other
    // requests go on meanwhile: waits until the driver has a transfer's worth of stream data to
    // hand out (at most `maxMs`). A driver whose reads return whatever it holds does not wait.
    // Thread-safe against Transact from other threads.
    virtual void WaitForStream(int maxMs) { (void)maxMs; }
};

class IDriverPort {
public:
    virtual ~IDriverPort() = default;
    // Device paths of the present modules, index 0 first. Empty: none present.
    virtual std::vector<std::string> EnumerateDevices() = 0;
    // Opens one of the enumerated paths; null when it cannot be opened.
    virtual std::unique_ptr<IDriverHandle> OpenDevice(const std::string& path) = 0;
    // The module driver's version text ("2.0.8"); empty when no driver is installed.
    virtual std::string DriverVersion() = 0;
};
