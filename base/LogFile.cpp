#include "LogFile.h"

#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/RegularFile.h"

namespace {
// The file for writing, emptied; a named pipe is not taken (its open would wait for a reader):
// the log then stays closed.
std::FILE* OpenLogStream(const char* path) {
    const int fd = CreateFileForWriting(path, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "w");
    if (!file) ::close(fd);
    return file;
}
}  // namespace

CLogFile::~CLogFile() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_file) std::fclose(m_file);
}

void CLogFile::Open(const char* path) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_file || !path) return;
    m_file = OpenLogStream(path);
    m_path = path;
    m_header.clear();
    m_headerComplete = false;
    m_size = 0;
}

void CLogFile::Close() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

void CLogFile::Write(const char* text) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_file) return;
    const std::size_t length = text ? std::strlen(text) : 0;
    if (length > 0 && m_size > m_header.size() && m_size + length > kMaxBytes) {
        StartNextGeneration();
        if (!m_file) return;
    }
    if (length > 0) {
        std::fputs(text, m_file);
        m_size += length;
        if (!m_headerComplete) {
            const char* end = std::strchr(text, '\n');
            m_header.append(text, end ? static_cast<std::size_t>(end - text) + 1 : length);
            m_headerComplete = end != nullptr || m_header.size() >= 4096;
        }
    }
    std::fflush(m_file);
}

void CLogFile::StartNextGeneration() {
    std::fclose(m_file);
    // When the rename fails the file is started afresh all the same: the bound holds.
    std::rename(m_path.c_str(), (m_path + ".1").c_str());
    m_file = OpenLogStream(m_path.c_str());
    m_size = 0;
    if (!m_file || !m_headerComplete) return;
    std::fputs(m_header.c_str(), m_file);
    m_size = m_header.size();
}

CLogFile& TheLog() {
    static CLogFile log;
    return log;
}

namespace {
std::mutex g_presenterMutex;
MessagePresenter g_presenter;

thread_local CHeldReports* t_heldReports = nullptr;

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
    if (t_heldReports) {
        t_heldReports->m_texts.emplace_back(buffer);
        return 1;
    }
    return ShowHeldReport(buffer);
}

int ShowHeldReport(const std::string& text) {
    MessagePresenter presenter;
    {
        std::lock_guard<std::mutex> lock(g_presenterMutex);
        presenter = g_presenter;
    }
    return presenter ? presenter(text) : PresentDefault(text);
}

CHeldReports::CHeldReports() : m_outer(t_heldReports) {
    t_heldReports = this;
}

CHeldReports::~CHeldReports() {
    t_heldReports = m_outer;
}

std::vector<std::string> CHeldReports::Take() {
    return std::exchange(m_texts, {});
}

void SetMessagePresenter(MessagePresenter presenter) {
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}
