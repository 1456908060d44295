/*
 * Creates uniquely named folders with mkdtemp and deletes them again with everything inside. A
 * CTempFolder takes its path from MakeTempFolder, turns an empty answer into an exception, and
 * gives that same path to RemoveTempFolder at the end of its life. A constructor that throws runs
 * no destructor, so a failed creation leads to no removal.
 */
#include "tests/common/TempFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vorn_test {

namespace {
// A variable set to an empty string counts as unset, so TestTempRoot moves on to its next choice.
std::string NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : std::string();
}
}  // namespace

std::string TestTempRoot() {
    std::string root = NonEmptyEnv("VORN_TEST_TMP");
    if (root.empty()) root = NonEmptyEnv("TMPDIR");
    return root.empty() ? "/tmp" : root;
}

std::string MakeTempFolder(const std::string& parent, const std::string& prefix,
                           std::string* error) {
    const std::string pattern = parent + "/" + prefix + "-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        if (error) *error = "cannot make a folder " + pattern + ": " + std::strerror(errno);
        return {};
    }
    return buffer.data();
}

void RemoveTempFolder(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find_first_not_of('/') == std::string::npos)
        return;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    // Each folder gets its owner permissions before increment steps into it; a link is skipped so
    // that its target keeps its own.
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path, ec);
}

CTempFolder::CTempFolder(const std::string& prefix) : CTempFolder(TestTempRoot(), prefix) {}

CTempFolder::CTempFolder(const std::string& parent, const std::string& prefix) {
    std::string error;
    m_path = MakeTempFolder(parent, prefix, &error);
    if (m_path.empty()) throw std::runtime_error(error);
}

CTempFolder::~CTempFolder() {
    RemoveTempFolder(m_path);
}

}  // namespace vorn_test
