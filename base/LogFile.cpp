#include "LogFile.h"

#include <cstdarg>
#include <mutex>
#include <utility>

CLogFile::~CLogFile() {
    if (m_file) std::fclose(m_file);
}

void CLogFile::Open(const char* path) {
    if (m_file || !path) return;
    m_file = std::fopen(path, "w");
}

void CLogFile::Close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

void CLogFile::Write(const char* text) {
    if (!m_file) return;
    if (text && *text) std::fputs(text, m_file);
    std::fflush(m_file);
}

CLogFile& TheLog() {
    static CLogFile log;
    return log;
}

namespace {
std::mutex g_presenterMutex;
MessagePresenter g_presenter;

int PresentDefault(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
    return 1;
}
}  // namespace

void LogPrintf(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;  // a formatting failure drops the message
    TheLog().Write(buffer);
}

int ReportError(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return 0;
    TheLog().Write(buffer);
    MessagePresenter presenter;
    {
        std::lock_guard<std::mutex> lock(g_presenterMutex);
        presenter = g_presenter;
    }
    return presenter ? presenter(buffer) : PresentDefault(buffer);
}

void SetMessagePresenter(MessagePresenter presenter) {
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}
