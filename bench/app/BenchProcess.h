#pragma once
// What the whole-program benchmarks share: a private run folder, a private X server (Xvfb),
// spawning and stopping programs, reading their CPU time and memory from /proc, watching the X
// server for a program's window to be mapped, and the viewer's environment on the demo
// broadcast with a channel list of its TV and radio services.
#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <string>
#include <vector>

namespace benchapp {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values);
double Milliseconds(Clock::duration d);

// A folder of this run (mkdtemp below $TMPDIR, else /tmp), removed with its contents at the
// end. A folder that cannot be made ends the program: nothing falls back to a shared folder.
class CRunFolder {
public:
    CRunFolder();
    ~CRunFolder();
    CRunFolder(const CRunFolder&) = delete;
    CRunFolder& operator=(const CRunFolder&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Starts `argv` with exactly the environment `env` ("NAME=value"), its output appended to
// `logFile`. Returns the process id, -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& logFile);
// SIGTERM, up to `graceMs` for the process to end, then SIGKILL; the process is reaped.
void Stop(pid_t pid, int graceMs = 5000);
// Whether the process still runs (it is reaped when it has ended).
bool Running(pid_t pid);

// The last `lines` lines of a log, to stderr (a failed run's folder is removed at its end).
void PrintTail(const std::string& file, std::size_t lines = 30);

// User plus system CPU time of the whole process (all its threads, ended ones included).
double CpuSeconds(pid_t pid);

struct Memory {
    long rssKb = 0;   // resident now
    long hwmKb = 0;   // resident at most
    long anonKb = 0;  // of the resident: anonymous (heap, buffers)
    long fileKb = 0;  // of the resident: file pages (libraries, mapped files)
};
Memory MemoryOf(pid_t pid);

// Xvfb for this run on the first free display of :91..:99 (ready when it says so on
// -displayfd).
class CXServer {
public:
    static constexpr int kFirstDisplay = 91;
    static constexpr int kLastDisplay = 99;
    CXServer() = default;
    ~CXServer();
    CXServer(const CXServer&) = delete;
    CXServer& operator=(const CXServer&) = delete;
    bool Start(const std::string& logFile, const std::string& screen = "1280x1024x24");
    const std::string& Display() const { return m_display; }
    pid_t Pid() const { return m_pid; }

private:
    bool StartOn(int display, const std::string& logFile, const std::string& screen);
    pid_t m_pid = -1;
    std::string m_display;
};

// Watches the X server's root window for top-level windows being mapped. Connect before the
// program under test starts, so that no map is missed.
class CMapWatch {
public:
    ~CMapWatch();
    bool Connect(const std::string& display);
    // Waits for a dialog window of `pid` titled `title` to be mapped; `mappedAt` is when this
    // watch received the map. False when none was mapped before `deadline`.
    bool WaitForDialog(pid_t pid, const std::string& title, Clock::time_point deadline,
                       Clock::time_point* mappedAt);
    // Waits for any top-level window to be mapped (for programs that do not name theirs).
    bool WaitForAnyWindow(Clock::time_point deadline, Clock::time_point* mappedAt);
    // Drops the events of earlier runs.
    void Drain();

private:
    xcb_atom_t Atom(const char* name);
    bool IsDialogOf(xcb_window_t window, pid_t pid, const std::string& title);
    // Waits for a map that `accept` takes; pid > 0: gives up once that process ended.
    template <typename Accept>
    bool WaitForMap(pid_t pid, Clock::time_point deadline, Clock::time_point* mappedAt,
                    Accept accept);

    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_pidAtom = XCB_NONE;
    xcb_atom_t m_typeAtom = XCB_NONE;
    xcb_atom_t m_dialogAtom = XCB_NONE;
    xcb_atom_t m_nameAtom = XCB_NONE;
    xcb_atom_t m_utf8Atom = XCB_NONE;
};

// Which demo service the channel list puts in its first row (the one tuned at start).
enum class WatchedService {
    VornEins,  // ch21.ts, MPEG-2 720x576 interlaced, MPEG audio
    Hevc,      // ch27.ts, "Vorn Süd HD": HEVC 1920x1080 at 50 pictures a second, HE-AAC (LATM)
};

// The viewer's environment in `folder`: its own home, settings, data folder and GStreamer
// registry, audio to a synchronised fakesink, no mixer, the emulated module of `broadcast`,
// the X server `display`. With `channelList`, data/channel.dat holds the demo's TV and radio
// services with `first` in the first row (Vorn Eins: the first programme of ch21.ts).
std::vector<std::string> ViewerEnvironment(const std::string& folder, const std::string& broadcast,
                                           const std::string& display, bool channelList,
                                           WatchedService first = WatchedService::VornEins);
// The environment of a reference program under the same X server (and, when given, the same
// GStreamer registry): PATH, HOME and the display only.
std::vector<std::string> PlainEnvironment(const std::string& folder, const std::string& display,
                                          const std::string& gstRegistry = {});

}  // namespace benchapp
