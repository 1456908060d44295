/*
 * Appends one line per call, opening and closing the file under the lock so that lines from
 * several threads do not mix.
 */
#include "app/ClockLogFile.h"

#include <cstdio>

bool CClockLogFile::SetUtc(const UtcDateTime& utc) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::FILE* f = std::fopen(m_path.c_str(), "a");
    if (!f) return false;
    const int written = std::fprintf(f, "%04d-%02d-%02d %02d:%02d:%02d\n", utc.year, utc.month,
                                     utc.day, utc.hour, utc.minute, utc.second);
    // fclose comes first so the file is closed in either case; buffered text may fail to reach the
    // disk only there.
    return std::fclose(f) == 0 && written > 0;
}
