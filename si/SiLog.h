#pragma once
// Log lines of the service-information code: formatted only while the log file is open, so
// that reading tables without a log (tests, tools, benchmarks) spends nothing on text.
#include "base/LogFile.h"

#define SI_LOG(...)                                    \
    do {                                               \
        if (TheLog().IsOpen()) LogPrintf(__VA_ARGS__); \
    } while (0)
