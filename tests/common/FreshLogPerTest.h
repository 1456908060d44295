#pragma once
// For a test binary that keeps one process log: every test starts with that log empty, so a
// line a test finds or counts is its own, whatever ran before it in the same process.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/LogFile.h"

namespace vorn_test {

class CFreshLogPerTest : public ::testing::EmptyTestEventListener {
public:
    explicit CFreshLogPerTest(std::string path) : m_path(std::move(path)) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        TheLog().Close();
        TheLog().Open(m_path.c_str());
    }

private:
    std::string m_path;
};

// Opens the process log at `path` and empties it again at the start of every test.
inline void FreshLogPerTest(const std::string& path) {
    TheLog().Close();
    TheLog().Open(path.c_str());
    ::testing::UnitTest::GetInstance()->listeners().Append(new CFreshLogPerTest(path));
}

}  // namespace vorn_test
