#pragma once
// A fresh temporary folder per test, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace chtest {

class CTempDir {
public:
    CTempDir() {
        const char* base = std::getenv("VORN_TEST_TMP");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/channels-XXXXXX";
        m_path = mkdtemp(templ.data()) ? templ : std::string();
    }
    ~CTempDir() {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace chtest
