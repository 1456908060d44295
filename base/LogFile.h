#pragma once
// The diagnostic log: one plain-text file, rewritten at every start, no levels, no time stamps.
// Every text carries its own line breaks. Writes before Open (or after a failed Open) are
// dropped silently.
//
// The file is bounded: a text that would take it past kMaxBytes first moves the file to
// "<path>.1" (replacing an older one) and starts the file afresh with the log's first line (its
// header). One older generation is kept; a text is never split between the two.
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CLogFile {
public:
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;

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
    // Moves the full file to <path>.1 and opens a new one that begins with the header.
    void StartNextGeneration();

    std::mutex m_lock;  // writes come from several threads; a new generation swaps the file
    std::FILE* m_file = nullptr;
    std::string m_path;
    std::string m_header;  // the first line written since Open, with its line break
    bool m_headerComplete = false;
    std::size_t m_size = 0;  // bytes in the current file
};

// The process-wide log of this binary (each deliverable has its own copy; the plugin never
// opens one, so everything it logs is dropped).
CLogFile& TheLog();

// printf-style line into the log; the formatted text is cut at 4095 characters.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats (cut at 1023 characters), writes the text to the log, then shows it to the user
// through the installed presenter, which waits for the user's answer.
int ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Who shows ReportError's text. The default writes it to stderr; the viewer installs one that
// shows it to the user; tests install a recorder. Returns the user's answer (1 = OK, the only
// one the viewer offers).
using MessagePresenter = std::function<int(const std::string& text)>;
void SetMessagePresenter(MessagePresenter presenter);

// While one lives, ReportError on the thread that made it writes the log line at once and keeps
// the text instead of showing it (its answer is then 1, OK). A worker doing the user-interface
// thread's work holds its reports this way and hands them over: showing them itself would wait
// for that thread, which may be waiting for the worker. Nested ones keep to the innermost.
class CHeldReports {
public:
    CHeldReports();
    ~CHeldReports();
    CHeldReports(const CHeldReports&) = delete;
    CHeldReports& operator=(const CHeldReports&) = delete;
    // The texts kept so far, in the order they came; the list starts again empty.
    std::vector<std::string> Take();

private:
    friend int ReportError(const char* format, ...);
    std::vector<std::string> m_texts;
    CHeldReports* m_outer;
};

// Shows a text kept by CHeldReports through the installed presenter (it is in the log already).
int ShowHeldReport(const std::string& text);
