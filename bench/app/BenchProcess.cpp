/*
 * Gives the benchmarks a throwaway world to run programs in: a temporary folder, an Xvfb server
 * and environments whose paths lead into that folder. A run goes folder first, then server, then
 * the map watch, and only then Spawn, because the later pieces need the earlier ones' paths and
 * display. Process ids are plain numbers shared by Spawn, Running and Stop; whichever of the last
 * two sees the end of a child collects its status. Window timing and the deadlines use one steady
 * clock, so a start time taken by the caller can be subtracted from the time a map was received.
 */
#include "bench/app/BenchProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "channels/ChannelCodecs.h"
#include "channels/ChannelStore.h"

// POSIX leaves the declaration of this variable to the program; CXServer::StartOn copies it for
// Xvfb.
extern char** environ;

namespace benchapp {

// Sorts its own copy, so the caller's samples keep their order. An even count averages the two
// middle values: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5. No samples give 0,
// which a caller must rule out before dividing by it.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Converts to a floating-point count, so fractions survive: 1500 microseconds give 1.5.
double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// --- run folder -----------------------------------------------------------------------------

CRunFolder::CRunFolder() {
    // An empty TMPDIR counts as unset; otherwise the pattern would lie directly below the root
    // folder.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorn-bench-app-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy;
    // the finished path is then read back from that buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        std::fprintf(stderr, "cannot make a run folder from %s: %s\n", pattern.c_str(),
                     std::strerror(errno));
        std::exit(1);
    }
    m_path = buffer.data();
}

// Anything that still writes into the folder has to end first. An object declared after the
// folder, such as the X server with its log in it, is destroyed before it. The error_code overload
// keeps a failed removal from throwing out of a destructor.
CRunFolder::~CRunFolder() {
    if (m_path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// --- processes ------------------------------------------------------------------------------

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& logFile) {
    // The pointer arrays borrow the characters of argv and env, which outlive the spawn call. Both
    // arrays must end in a null pointer, and argv needs at least one entry because args[0] names
    // the program.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Appending lets several programs of a run share one log without overwriting each other's
    // lines.
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // The actions run in the order they were added: descriptor 1 must already be the log when 2
    // becomes a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno; any such failure becomes the
    // -1 that Running and Stop accept as "no process".
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// With WNOHANG, waitpid returns 0 only while the child exists and has not ended. The call that
// finds it ended also collects its status; later calls get an error and answer false as well. This
// works for children of this process only.
bool Running(pid_t pid) {
    if (pid <= 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

void Stop(pid_t pid, int graceMs) {
    // To kill, 0 means the caller's own process group and -1 every process it may signal, so a
    // failed Spawn's id must not get that far.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    int status = 0;
    while (Clock::now() < deadline) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // An error other than an interrupted call means there is no such child left to wait for,
        // for example because Running has collected it already.
        if (r == pid || (r < 0 && errno != EINTR)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be ignored, so this wait may block; it is repeated only when a signal
    // interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Must be read before the process is reaped, since its /proc entry goes away then; an unreadable
// entry gives -1. The kernel counts in clock ticks: with 100 ticks a second, utime 150 and stime
// 50 give 2.0 seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 3.. of proc(5): state is 3, utime 14, stime 15.
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (k == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Picks lines by their prefix and lets strtol skip the blanks and stop at the unit: "VmRSS:   5120
// kB" gives 5120. A value whose line is absent stays 0, and so do all four when the process is
// gone.
Memory MemoryOf(pid_t pid) {
    Memory m;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        long* target = nullptr;
        if (line.rfind("VmRSS:", 0) == 0) target = &m.rssKb;
        if (line.rfind("VmHWM:", 0) == 0) target = &m.hwmKb;
        if (line.rfind("RssAnon:", 0) == 0) target = &m.anonKb;
        if (line.rfind("RssFile:", 0) == 0) target = &m.fileKb;
        if (target) *target = std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    return m;
}

void PrintTail(const std::string& file, std::size_t lines) {
    std::ifstream in(file);
    std::vector<std::string> kept;
    std::string line;
    while (std::getline(in, line)) {
        // Holds no more than one line above the limit at a time, so a long log is not kept in
        // memory; a limit of 0 prints nothing.
        kept.push_back(line);
        if (kept.size() > lines) kept.erase(kept.begin());
    }
    for (const std::string& l : kept) std::fprintf(stderr, "  | %s\n", l.c_str());
}

// --- X server -------------------------------------------------------------------------------

CXServer::~CXServer() {
    // Does nothing when no server was started, as m_pid is then -1.
    Stop(m_pid, 2000);
}

bool CXServer::Start(const std::string& logFile, const std::string& screen) {
    // The benchmarks' own display numbers: never a desktop's or a test run's server. A number
    // whose lock file is there is taken; Xvfb itself refuses one in use, and the next is tried.
    for (int display = kFirstDisplay; display <= kLastDisplay; ++display) {
        // The lock file check only saves a useless start. Another server may still take the number
        // in between, which StartOn then reports as a failure.
        if (::access(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), F_OK) == 0) continue;
        if (StartOn(display, logFile, screen)) return true;
    }
    std::fprintf(stderr, "Xvfb did not start on any of :%d..:%d (see %s)\n", kFirstDisplay,
                 kLastDisplay, logFile.c_str());
    return false;
}

bool CXServer::StartOn(int display, const std::string& logFile, const std::string& screen) {
    int fds[2];
    // Both ends close on exec, so Xvfb does not inherit the read end. The F_DUPFD copy lacks that
    // flag and is numbered 3 or higher, which keeps it clear of descriptors 0 to 2 that Spawn
    // redirects.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    // Only the write end goes to Xvfb: it prints its display number there once it is ready.
    const int writeEnd = ::fcntl(fds[1], F_DUPFD, 3);
    ::close(fds[1]);
    // Spawn passes on nothing by itself, so the caller's whole environment is copied for Xvfb.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    m_pid = Spawn({"Xvfb", ":" + std::to_string(display), "-displayfd", std::to_string(writeEnd),
                   "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                  env, logFile);
    ::close(writeEnd);
    // This process has closed its copies of the write end by now; with one left open, the read
    // below would never see the end of the pipe if Xvfb quit.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // The number may arrive in pieces and is complete only with its newline, so "9" alone keeps
    // the loop waiting for "91\n".
    while (m_pid > 0 && Clock::now() < deadline && number.find('\n') == std::string::npos) {
        if (::poll(&p, 1, 100) <= 0) {
            // A poll without data, every 100 ms, is the chance to notice a dead server long before
            // the 20 seconds are over.
            if (!Running(m_pid)) break;
            continue;
        }
        char c[16];
        const ssize_t n = ::read(fds[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos || std::atoi(number.c_str()) != display) {
        if (m_pid > 0) Stop(m_pid, 2000);
        // Forgets the stopped process, so the destructor does not signal an id that may belong to
        // another process by then.
        m_pid = -1;
        return false;
    }
    m_display = ":" + std::to_string(display);
    return true;
}

// --- window maps ----------------------------------------------------------------------------

CMapWatch::~CMapWatch() {
    // A connection in the error state still has to be disconnected, so this also covers a Connect
    // that returned false.
    if (m_connection) xcb_disconnect(m_connection);
}

// The 0 asks the server to create the atom if no program has used the name yet. An id fetched
// before the viewer starts is therefore the one the viewer gets later. Waits for the reply; a
// failed request gives XCB_NONE.
xcb_atom_t CMapWatch::Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

bool CMapWatch::Connect(const std::string& display) {
    m_connection = xcb_connect(display.c_str(), nullptr);
    if (!m_connection || xcb_connection_has_error(m_connection)) return false;
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen) return false;
    // Selected on the root window, this mask reports maps of its direct children, not of widgets
    // nested inside them.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    // The server handles a client's requests in order, so a reply to this one also shows that the
    // event selection above has been processed.
    m_pidAtom = Atom("_NET_WM_PID");
    m_typeAtom = Atom("_NET_WM_WINDOW_TYPE");
    m_dialogAtom = Atom("_NET_WM_WINDOW_TYPE_DIALOG");
    m_nameAtom = Atom("_NET_WM_NAME");
    m_utf8Atom = Atom("UTF8_STRING");
    xcb_flush(m_connection);
    return true;
}

void CMapWatch::Drain() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(m_connection)) std::free(e);
}

namespace {
// Asks for up to 1024 units of four bytes, 4096 bytes in all. An absent property, one of another
// type or a window already destroyed all give an empty result. The value lies inside the reply,
// hence the copy before the free.
std::vector<std::uint8_t> Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                   xcb_atom_t type) {
    std::vector<std::uint8_t> bytes;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr);
    if (reply) {
        const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
        const int length = xcb_get_property_value_length(reply);
        if (data && length > 0) bytes.assign(data, data + length);
        std::free(reply);
    }
    return bytes;
}
}  // namespace

// Checks owner, window type and title in turn, and each mismatch saves the remaining round trips
// to the server. The title must match byte for byte.
bool CMapWatch::IsDialogOf(xcb_window_t window, pid_t pid, const std::string& title) {
    const auto pidBytes = Property(m_connection, window, m_pidAtom, XCB_ATOM_CARDINAL);
    if (pidBytes.size() < 4) return false;
    std::uint32_t ownerPid = 0;
    std::memcpy(&ownerPid, pidBytes.data(), 4);
    if (static_cast<pid_t>(ownerPid) != pid) return false;
    const auto types = Property(m_connection, window, m_typeAtom, XCB_ATOM_ATOM);
    bool dialog = false;
    // The property is a list of four-byte atoms, and the dialog type may stand anywhere in it; a
    // trailing fragment shorter than four bytes is ignored.
    for (std::size_t at = 0; at + 4 <= types.size(); at += 4) {
        xcb_atom_t type = XCB_NONE;
        std::memcpy(&type, types.data() + at, 4);
        dialog = dialog || type == m_dialogAtom;
    }
    if (!dialog) return false;
    auto name = Property(m_connection, window, m_nameAtom, m_utf8Atom);
    // The older WM_NAME serves windows that set no UTF-8 title.
    if (name.empty()) name = Property(m_connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    return std::string(name.begin(), name.end()) == title;
}

// Takes events already received before it looks at the connection, the deadline or the process. A
// map that has arrived thus still counts if the program ended right after it.
template <typename Accept>
bool CMapWatch::WaitForMap(pid_t pid, Clock::time_point deadline, Clock::time_point* mappedAt,
                           Accept accept) {
    pollfd p{xcb_get_file_descriptor(m_connection), POLLIN, 0};
    while (true) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_connection)) {
            // Taken before accept runs, because IsDialogOf makes several round trips to the server
            // that would otherwise be added to the measured start-up.
            const auto now = Clock::now();
            // The top bit only marks events sent by another client, so it is masked off before the
            // comparison.
            const bool map = (e->response_type & 0x7F) == XCB_MAP_NOTIFY;
            const xcb_window_t window =
                map ? reinterpret_cast<xcb_map_notify_event_t*>(e)->window : XCB_NONE;
            std::free(e);
            if (map && accept(window)) {
                *mappedAt = now;
                return true;
            }
        }
        if (xcb_connection_has_error(m_connection)) return false;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero() || (pid > 0 && !Running(pid))) return false;
        // Rounding down could turn the last 0.4 ms into a poll of 0 and a busy loop, hence the
        // added 1. The cap of 50 ms makes sure that the end of the process is noticed soon.
        const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
        ::poll(&p, 1, static_cast<int>(std::min<long long>(50, leftMs + 1)));
    }
}

bool CMapWatch::WaitForDialog(pid_t pid, const std::string& title, Clock::time_point deadline,
                              Clock::time_point* mappedAt) {
    return WaitForMap(pid, deadline, mappedAt,
                      [&](xcb_window_t w) { return IsDialogOf(w, pid, title); });
}

bool CMapWatch::WaitForAnyWindow(Clock::time_point deadline, Clock::time_point* mappedAt) {
    // Process id 0 switches off the check for an ended process, so only a map, the deadline or a
    // lost connection ends this wait.
    return WaitForMap(0, deadline, mappedAt, [](xcb_window_t) { return true; });
}

// --- environments ---------------------------------------------------------------------------

namespace {
// Builds the records in memory and saves them at the given path, whose folder must exist. The HEVC
// service's name is split into two literals because a "d" directly after \xBC would be read as
// part of the hex escape.
bool WriteDemoChannelList(const std::string& path, WatchedService first) {
    struct Service {
        const char* name;
        std::uint32_t khz;
        std::uint8_t channel, type;
        std::uint16_t sid, pmt, video, audio, pcr;
        // Rows that stop before the codecs get these defaults; only the HEVC service names its
        // own.
        VideoCodec video_codec = VideoCodec::Mpeg2;
        AudioCodec audio_codec = AudioCodec::Mpeg;
    };
    // The demo broadcast's services as a scan stores them (tools/demo/README.md).
    const Service hevc = {
        "Vorn S\xC3\xBC"
        "d HD",
        522000,
        27,
        1,
        0x701,
        0x100,
        0x700,
        0x701,
        0x700,
        VideoCodec::Hevc,
        AudioCodec::HeAac};
    std::vector<Service> services = {
        {"Vorn Eins", 474000, 21, 1, 0x101, 0x100, 0x200, 0x201, 0x200},
        {"Vorn Zwei", 474000, 21, 1, 0x102, 0x101, 0x210, 0x211, 0x21F},
        {"Vorn Nord", 198500, 8, 1, 0x401, 0x100, 0x500, 0x501, 0x500},
        {"Vorn Radio", 474000, 21, 2, 0x103, 0x102, 0, 0x221, 0x221},
    };
    // Row order is the order of this vector, so inserting at the front makes this service the
    // first row and moves Vorn Eins to the second.
    if (first == WatchedService::Hevc) services.insert(services.begin(), hevc);
    CChannelStore store(path);
    for (const Service& s : services) {
        auto r = std::make_unique<ChannelRecord>();
        // Clears every field not set below, and must come before the setters, whose work it would
        // wipe out.
        std::memset(r.get(), 0, sizeof(ChannelRecord));
        r->frequency_khz = s.khz;
        r->channel_number = s.channel;
        // Channels below 21 get 7 MHz, the others 8: Vorn Nord on channel 8 gets 7, Vorn Eins on
        // 21 gets 8.
        r->bandwidth_mhz = s.channel < 21 ? 7 : 8;
        r->program_number = s.sid;
        r->service_id = s.sid;
        r->service_type = s.type;
        r->SetNamesUtf8("Vorn Rundfunk", s.name);
        r->pmt_pid = s.pmt;
        r->video_pid = s.video;
        r->audio_pid = s.audio;
        r->pcr_pid = s.pcr;
        r->ca_system_id[0] = r->ca_system_id[1] = 0xFF;
        r->audio_count = 1;
        r->audio_pids[0] = s.audio;
        std::memcpy(r->audio_languages[0], "deu", 3);
        channel_codecs::SetVideoCodec(*r, s.video_codec);
        channel_codecs::SetAudioCodec(*r, 0, s.audio_codec);
        store.Combined().push_back(std::move(r));
    }
    store.Split();
    return store.Save();
}

// Builds a "NAME=value" entry from this process's environment; a variable set to nothing gets the
// fallback too.
std::string Inherited(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return std::string(name) + "=" + (value && *value ? value : fallback);
}
}  // namespace

std::vector<std::string> ViewerEnvironment(const std::string& folder, const std::string& broadcast,
                                           const std::string& display, bool channelList,
                                           WatchedService first) {
    // The folders come first because the channel list is written into one of them; ones that
    // already exist are left as they are. The runtime folder is then limited to its owner, as the
    // XDG rules demand.
    for (const char* sub : {"home", "config", "sysconfig", "share", "data", "run", "gst"})
        std::filesystem::create_directories(folder + "/" + sub);
    ::chmod((folder + "/run").c_str(), 0700);
    if (channelList && !WriteDemoChannelList(folder + "/data/channel.dat", first)) {
        std::fprintf(stderr, "cannot write %s/data/channel.dat\n", folder.c_str());
        std::exit(1);
    }
    // Spawn uses this list as the complete environment, so of the caller's variables only PATH
    // gets through. The registry path is also known to bench_startup, which deletes that file to
    // force a rebuild; the two must stay the same.
    return {Inherited("PATH", "/usr/bin:/bin"), "HOME=" + folder + "/home",
            "XDG_CONFIG_HOME=" + folder + "/config",
            // The machine-wide stream-buffer key stays in the run's own folder.
            "XDG_CONFIG_DIRS=" + folder + "/sysconfig", "XDG_DATA_HOME=" + folder + "/share",
            "XDG_RUNTIME_DIR=" + folder + "/run", "VORNTV_DATA_DIR=" + folder + "/data",
            "GST_REGISTRY=" + folder + "/gst/registry.bin", "VORN_AUDIO_SINK=fakesink sync=true",
            "VORNTV_MIXER_DEVICE=none", "VORN_EMULATOR=" + broadcast, "QT_QPA_PLATFORM=xcb",
            "TMPDIR=" + folder + "/run", "DISPLAY=" + display};
}

std::vector<std::string> PlainEnvironment(const std::string& folder, const std::string& display,
                                          const std::string& gstRegistry) {
    std::filesystem::create_directories(folder + "/home");
    std::vector<std::string> env = {Inherited("PATH", "/usr/bin:/bin"), "HOME=" + folder + "/home",
                                    "QT_QPA_PLATFORM=xcb", "DISPLAY=" + display};
    // Without a given path the variable is left out altogether, not set to an empty value.
    if (!gstRegistry.empty()) env.push_back("GST_REGISTRY=" + gstRegistry);
    return env;
}

}  // namespace benchapp
