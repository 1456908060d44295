// The test folder helper: it makes a private folder and removes exactly that one; when no
// folder can be made it fails loudly and touches nothing around it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>

#include "tests/common/TempFolder.h"

namespace fs = std::filesystem;
using vorn_test::CTempFolder;

namespace {

// Every path below `root`, to compare a folder before and after.
std::set<std::string> Listing(const std::string& root) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root)) names.insert(e.path().string());
    return names;
}

// Sets an environment variable for one scope (unset when `value` is empty).
class CEnvSetting {
public:
    CEnvSetting(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    ~CEnvSetting() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A folder with a file and a subfolder of others, beside which the tests make their folders.
struct Neighbourhood {
    Neighbourhood() {
        fs::create_directory(outer.File("other"));
        std::ofstream(outer.File("other/keep.txt")) << "someone else's";
        std::ofstream(outer.File("plain-file")) << "not a folder";
    }
    CTempFolder outer{"vorn-tempfolder-test"};
};

TEST(TempFolder, RemovesExactlyTheFolderItMade) {
    Neighbourhood n;
    const auto before = Listing(n.outer.Path());
    std::string made;
    {
        CTempFolder folder(n.outer.Path(), "inner");
        made = folder.Path();
        EXPECT_EQ(fs::path(made).parent_path(), n.outer.Dir());
        EXPECT_TRUE(fs::is_directory(made));
        // Content the test made read-only goes with it.
        fs::create_directories(folder.File("deep/er"));
        std::ofstream(folder.File("deep/er/data.bin")) << "x";
        fs::permissions(folder.File("deep"), fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(Listing(n.outer.Path()), before);
}

TEST(TempFolder, AFolderThatCannotBeMadeFailsAndRemovesNothing) {
    Neighbourhood n;
    const auto before = Listing(n.outer.Path());
    // A missing parent, and a parent that is a file (unmakeable even for root).
    for (const std::string& parent : {n.outer.File("missing"), n.outer.File("plain-file")}) {
        SCOPED_TRACE(parent);
        try {
            CTempFolder folder(parent, "inner");
            ADD_FAILURE() << "made " << folder.Path();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(parent + "/inner-XXXXXX"), std::string::npos)
                << e.what();
        }
        // The same through the environment, as the test helpers use it.
        CEnvSetting root("VORN_TEST_TMP", "");
        CEnvSetting tmp("TMPDIR", parent);
        EXPECT_EQ(vorn_test::TestTempRoot(), parent);
        EXPECT_THROW(CTempFolder("inner"), std::runtime_error);
        EXPECT_EQ(Listing(n.outer.Path()), before);
    }
}

TEST(TempFolder, RootIsTheTestFolderThenTmpdir) {
    CEnvSetting root("VORN_TEST_TMP", "/a");
    CEnvSetting tmp("TMPDIR", "/b");
    EXPECT_EQ(vorn_test::TestTempRoot(), "/a");
    {
        CEnvSetting unset("VORN_TEST_TMP", "");
        EXPECT_EQ(vorn_test::TestTempRoot(), "/b");
        CEnvSetting none("TMPDIR", "");
        EXPECT_EQ(vorn_test::TestTempRoot(), "/tmp");
    }
}

TEST(TempFolder, RemovalRefusesEmptyRelativeAndRootPaths) {
    Neighbourhood n;
    const auto before = Listing(n.outer.Path());
    const fs::path cwd = fs::current_path();
    fs::current_path(n.outer.Path());
    for (const std::string path : {"", "other", ".", "/", "//"}) vorn_test::RemoveTempFolder(path);
    fs::current_path(cwd);
    EXPECT_EQ(Listing(n.outer.Path()), before);
}

}  // namespace
