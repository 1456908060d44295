#pragma once
// CTempFolder: a fresh private folder for a test or a test process, made with mkdtemp and
// removed with its content at the end. Only the exact folder mkdtemp returned is ever removed.
// When no folder can be made, construction throws std::runtime_error with the reason: the test
// fails (gtest reports the exception) instead of writing into, or later removing, a folder
// other work shares.
#include <filesystem>
#include <string>

namespace vorn_test {

// Where test folders are made: $VORN_TEST_TMP, else $TMPDIR, else /tmp.
std::string TestTempRoot();

// Makes `<parent>/<prefix>-XXXXXX` and returns its path; empty, with the reason in `error`,
// when it cannot be made.
std::string MakeTempFolder(const std::string& parent, const std::string& prefix,
                           std::string* error);

// Removes `path` and its content, owner permissions restored first so that folders a test
// made read-only go too. Refuses an empty or relative path and the root.
void RemoveTempFolder(const std::string& path);

class CTempFolder {
public:
    // Under TestTempRoot().
    explicit CTempFolder(const std::string& prefix = "vorn-test");
    CTempFolder(const std::string& parent, const std::string& prefix);
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::filesystem::path Dir() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace vorn_test
