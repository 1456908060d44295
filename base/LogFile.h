#pragma once
// The diagnostic log: one plain-text file, rewritten at every start, no levels, no time stamps.
// Every text carries its own line breaks. Writes before Open (or after a failed Open) are
// dropped silently.
#include <cstdio>
#include <functional>
#include <string>

class CLogFile {
public:
    CLogFile() = default;
    virtual ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Opens `path` for writing, replacing earlier content. A second Open is ignored.
    void Open(const char* path);
    // Closes the file; later writes are dropped until the next Open. (Tests that run one
    // after another in one process start each with a log of its own.)
    void Close();
    // Writes the text whole and flushes at once; nothing is added to it.
    void Write(const char* text);
    bool IsOpen() const { return m_file != nullptr; }

private:
    std::FILE* m_file = nullptr;
};

// The process-wide log of this binary (each deliverable has its own copy; the plugin never
// opens one, so everything it logs is dropped).
CLogFile& TheLog();

// printf-style line into the log; the formatted text is cut at 4095 characters.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats (cut at 1023 characters), writes the text to the log, then shows it to the user
// through the installed presenter (a message box with only OK in the viewer).
int ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Who shows ReportError's text. The default writes it to stderr; the viewer installs a message
// box; tests install a recorder. Returns what the box answers (1 = OK).
using MessagePresenter = std::function<int(const std::string& text)>;
void SetMessagePresenter(MessagePresenter presenter);
