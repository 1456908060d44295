#include "app/SystemDriverPort.h"

#include "device/CharDevicePort.h"
#include "device/CompositeDriverPort.h"
#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"

std::shared_ptr<IDriverPort> MakeSystemDriverPort() {
    std::vector<std::shared_ptr<IDriverPort>> ports;
    ports.push_back(std::make_shared<CCharDevicePort>());
    if (std::shared_ptr<CEmulatedModule> emulated = EmulatedModuleFromEnvironment())
        ports.push_back(emulated);
    return std::make_shared<CCompositeDriverPort>(std::move(ports));
}

CDeviceIo::CDeviceIo() : CDeviceIo(MakeSystemDriverPort()) {}
