/*
 * Builds the port list behind a default-constructed CDeviceIo: the character device port is always
 * present, the emulated one only on request through the environment.
 */
#include "app/SystemDriverPort.h"

#include <cstdlib>

#include "device/CharDevicePort.h"
#include "device/CompositeDriverPort.h"
#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"

std::shared_ptr<IDriverPort> MakeSystemDriverPort() {
    std::vector<std::shared_ptr<IDriverPort>> ports;
    ports.push_back(std::make_shared<CCharDevicePort>());
    // A variable set to empty text counts as unset.
    if (const char* broadcast = std::getenv("VORN_EMULATOR"); broadcast && *broadcast)
        ports.push_back(EmulatorPortFromEnvironment());
    return std::make_shared<CCompositeDriverPort>(std::move(ports));
}

CDeviceIo::CDeviceIo() : CDeviceIo(MakeSystemDriverPort()) {}
