#pragma once
// The system's driver port: the real module's device nodes (/dev/vorn*, name order) first, then
// the emulated module when $VORN_EMULATOR names a readable broadcast file. CDeviceIo's default
// constructor uses it; it lives in vorn_device_ports so that the device library itself never
// depends on the emulator.
#include <memory>

#include "device/DriverPort.h"

std::shared_ptr<IDriverPort> MakeSystemDriverPort();
