#pragma once
// IRegisterBus: the requests a tuner front end issues to programme its chips: the channel
// decoder's registers and the I2C bus behind it, plus the pauses of the tuning procedure.
// CDeviceIo implements it over the module driver; the tuner sees nothing else of the device.
#include <cstdint>

class IRegisterBus {
public:
    virtual ~IRegisterBus() = default;

    virtual bool IsOpen() const = 0;
    virtual int ResetDemodulator() = 0;
    virtual int WriteDemodRegister(std::uint8_t reg, std::uint8_t value) = 0;
    // 0 when the request failed.
    virtual std::uint8_t ReadDemodRegister(std::uint8_t reg) = 0;
    virtual int ReadI2c(std::uint8_t address, std::uint8_t length, std::uint8_t* buffer) = 0;
    // At most 29 data bytes.
    virtual int WriteI2c(std::uint8_t address, std::uint8_t subAddress, std::uint8_t length,
                         const std::uint8_t* data) = 0;
    virtual int WriteI2cByte(std::uint8_t address, std::uint8_t subAddress, std::uint8_t value) = 0;
    // Every pause of the tuning procedure.
    virtual void Pause(int milliseconds) const = 0;
};
