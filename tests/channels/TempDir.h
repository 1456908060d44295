#pragma once
// A fresh temporary folder per test, removed afterwards; the test fails when it cannot be made.
#include "tests/common/TempFolder.h"

namespace chtest {

class CTempDir : public vorn_test::CTempFolder {
public:
    CTempDir() : CTempFolder("channels") {}
};

}  // namespace chtest
