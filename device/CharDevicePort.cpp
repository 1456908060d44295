/*
 * Finds the module's device nodes, opens one as a handle and sends requests through it as ioctl
 * calls. A path from the enumeration is what the open expects, and the handle it returns owns the
 * descriptor until destroyed. Failures come back as empty lists, null, false or empty text, not as
 * messages.
 */
#include "device/CharDevicePort.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {
class CCharDeviceHandle : public IDriverHandle {
public:
    explicit CCharDeviceHandle(int fd) : m_fd(fd) {}
    ~CCharDeviceHandle() override { ::close(m_fd); }
    CCharDeviceHandle(const CCharDeviceHandle&) = delete;
    CCharDeviceHandle& operator=(const CCharDeviceHandle&) = delete;

    bool Transact(std::uint32_t code, const void* in, std::uint32_t inLen, void* out,
                  std::uint32_t outLen, std::uint32_t* returned) override {
        // Only the buffer addresses are passed, so both buffers must stay valid until the ioctl
        // returns.
        VornRequest request{inLen, outLen, in, out, 0};
        int rc = ::ioctl(m_fd, static_cast<unsigned long>(code), &request);
        // Caps the driver's count at the buffer size: 80 reported for a 64-byte buffer gives 64. A
        // failed call gives 0.
        if (returned) *returned = rc == 0 ? std::min(request.returned, outLen) : 0;
        return rc == 0;
    }

private:
    int m_fd;
};
}  // namespace

CCharDevicePort::CCharDevicePort(std::string deviceDir, std::string versionFile)
    : m_deviceDir(std::move(deviceDir)), m_versionFile(std::move(versionFile)) {}

std::vector<std::string> CCharDevicePort::EnumerateDevices() {
    std::vector<std::string> paths;
    std::error_code ec;
    std::filesystem::directory_iterator it(m_deviceDir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("vorn", 0) != 0) continue;
        std::error_code typeEc;
        if (!it->is_character_file(typeEc)) continue;
        paths.push_back(it->path().string());
    }
    // Directory order is unspecified, and callers may take the first entry. The order is by text,
    // so vorn10 comes before vorn2.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::unique_ptr<IDriverHandle> CCharDevicePort::OpenDevice(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<CCharDeviceHandle>(fd);
}

std::string CCharDevicePort::DriverVersion() {
    std::ifstream file(m_versionFile);
    if (!file) return {};
    std::string line;
    std::getline(file, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    if (line.size() > 64) line.resize(64);
    return line;
}
