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
