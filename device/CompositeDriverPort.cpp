/*
 * Passes each call on to its ports in their given order, keeping no device list of its own: every
 * enumeration and open asks the ports afresh.
 */
#include "device/CompositeDriverPort.h"

#include <algorithm>

CCompositeDriverPort::CCompositeDriverPort(std::vector<std::shared_ptr<IDriverPort>> ports)
    : m_ports(std::move(ports)) {
    // Null ports are dropped here, so the loops below can use each port without a test.
    std::erase(m_ports, nullptr);
}

std::vector<std::string> CCompositeDriverPort::EnumerateDevices() {
    std::vector<std::string> all;
    for (const auto& port : m_ports) {
        std::vector<std::string> paths = port->EnumerateDevices();
        all.insert(all.end(), paths.begin(), paths.end());
    }
    return all;
}

std::unique_ptr<IDriverHandle> CCompositeDriverPort::OpenDevice(const std::string& path) {
    for (const auto& port : m_ports) {
        std::vector<std::string> paths = port->EnumerateDevices();
        // The first port that lists the path decides the result; if its open fails, later ports
        // are not tried.
        if (std::find(paths.begin(), paths.end(), path) != paths.end())
            return port->OpenDevice(path);
    }
    return nullptr;
}

std::string CCompositeDriverPort::DriverVersion() {
    for (const auto& port : m_ports) {
        std::string version = port->DriverVersion();
        if (!version.empty()) return version;
    }
    return {};
}
