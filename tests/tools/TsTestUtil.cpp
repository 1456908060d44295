/*
 * Takes transport streams apart for the tests: it loads files, finds payloads and clock values
 * inside single packets, and joins payloads into whole table sections. Sections drives that path,
 * walking a TsView packet by packet, asking PayloadOffset where the payload begins and returning
 * copies that do not depend on the view. The packet functions work on a bare pointer and need a
 * full 188-byte packet behind it. Besides these there are decoders for BCD times, a runner for
 * child processes, and temporary folders, whose paths collect in one gtest environment that
 * removes them after a run without failures.
 */
#include "TsTestUtil.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/Crc32.h"
#include "tests/common/TempFolder.h"

namespace tstest {

Bytes ReadFile(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    // tellg gives -1 when the file could not be opened; clamping to 0 keeps that from becoming a
    // huge size, so such a file reads as empty.
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
    in.seekg(0);
    Bytes data(std::min(size, limit));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}

namespace {

// Removes the folders the tests made once every test passed (kept for a look otherwise).
class TempDirs : public ::testing::Environment {
public:
    static TempDirs& Instance() {
        // The initialiser of a function-local static runs once, even with several threads calling,
        // so the environment is registered a single time.
        static TempDirs* self = [] {
            auto* env = new TempDirs;
            ::testing::AddGlobalTestEnvironment(env);  // gtest owns it
            return env;
        }();
        return *self;
    }
    void Add(const std::string& dir) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dirs.push_back(dir);
    }
    void TearDown() override {
        // One failure anywhere in the run keeps the folders of all tests, not just those of the
        // failed one.
        if (::testing::UnitTest::GetInstance()->Failed()) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& d : m_dirs) vorn_test::RemoveTempFolder(d);
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_dirs;
};

// Registered before main runs the tests.
[[maybe_unused]] TempDirs& g_tempDirs = TempDirs::Instance();

}  // namespace

std::string MakeTempDir() {
    std::string base = VORN_TEST_TMP;
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    std::string why;
    const std::string dir = vorn_test::MakeTempFolder(base, "tools", &why);
    if (dir.empty()) throw std::runtime_error(why);
    TempDirs::Instance().Add(dir);
    return dir;
}

// The low bit of Afc announces a payload, the next one an adaptation field whose length byte p[4]
// does not count itself. With both set and p[4] = 7 the payload starts at 4 + 1 + 7 = 12; p[4] =
// 183 gives 188, so no payload is left.
int PayloadOffset(const std::uint8_t* p) {
    const int afc = Afc(p);
    if (!(afc & 1)) return -1;
    int off = 4;
    if (afc & 2) off += 1 + p[4];
    return off < 188 ? off : -1;
}

// The field needs at least 7 bytes, one of flags and six of PCR. The 33-bit base counts at 90 kHz
// and the extension at 27 MHz, so base 90000 with extension 0 gives 27000000, one second.
std::optional<std::uint64_t> Pcr27(const std::uint8_t* p) {
    if (!(Afc(p) & 2) || p[4] < 7 || !(p[5] & 0x10)) return std::nullopt;
    const std::uint8_t* q = p + 6;
    // Only the first byte needs widening: 0xFF << 25 does not fit an int, while the later terms
    // do.
    const std::uint64_t base = (static_cast<std::uint64_t>(q[0]) << 25) | (q[1] << 17) |
                               (q[2] << 9) | (q[3] << 1) | (q[4] >> 7);
    const std::uint64_t ext = ((q[4] & 1) << 8) | q[5];
    return base * 300 + ext;
}

// Continuity counters and CRCs are not checked here. A section still incomplete at the next unit
// start, or when the view ends, is dropped.
std::vector<RawSection> Sections(const TsView& ts, std::uint16_t pid) {
    std::vector<RawSection> out;
    Bytes pending;
    bool active = false;
    std::size_t startPacket = 0;
    int startPointer = 0;
    auto drain = [&]() {
        while (active && pending.size() >= 3) {
            // 0xFF in place of a table id means stuffing up to the packet's end, so collecting
            // stops until the next unit start.
            if (pending[0] == 0xFF) {
                active = false;
                pending.clear();
                return;
            }
            // The length is 12 bits wide and counts the bytes after itself: B0 0D in bytes 1 and 2
            // gives 3 + 13 = 16.
            const std::size_t len =
                3 + static_cast<std::size_t>((pending[1] & 0x0F) << 8 | pending[2]);
            if (pending.size() < len) return;
            out.push_back(RawSection{
                Bytes(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(len)),
                startPacket, startPointer});
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(len));
            startPointer = -1;  // later sections of the same packet follow without a pointer
        }
    };
    for (std::size_t i = 0; i < ts.Count(); ++i) {
        const std::uint8_t* p = ts.Packet(i);
        if (p[0] != 0x47 || Pid(p) != pid) continue;
        const int off = PayloadOffset(p);
        if (off < 0) continue;
        if (Pusi(p)) {
            const int pointer = p[off];
            const int from = off + 1;
            // Bytes ahead of the pointer's target finish the previous section, so they are drained
            // before pending is cleared. The tail may end exactly at 188, in which case no new
            // section starts in this packet.
            if (active && from + pointer <= 188) {
                pending.insert(pending.end(), p + from, p + from + pointer);
                drain();
            }
            pending.clear();
            if (from + pointer >= 188) {
                active = false;  // pointer_field past the packet: nothing to start here
                continue;
            }
            pending.assign(p + from + pointer, p + 188);
            active = true;
            startPacket = i;
            startPointer = pointer;
            drain();
        } else if (active) {
            pending.insert(pending.end(), p + off, p + 188);
            drain();
        }
    }
    return out;
}

std::uint32_t ReferenceCrc(const std::uint8_t* data, std::size_t size) {
    return Crc32Mpeg(data, size);
}

namespace {
int FromBcd(unsigned v) {
    return static_cast<int>((v >> 4) * 10 + (v & 0x0F));
}
}  // namespace

// The top 16 bits are the day, and day 40587 is 1970-01-01. 0x9E8C013000 is day 40588 at 01:30:00,
// so 86400 + 5400 = 91800.
std::int64_t UtcFromMjdBcd(std::uint64_t f) {
    const std::int64_t mjd = static_cast<std::int64_t>(f >> 24);
    const int h = FromBcd((f >> 16) & 0xFF), m = FromBcd((f >> 8) & 0xFF), s = FromBcd(f & 0xFF);
    return (mjd - 40587) * 86400 + h * 3600 + m * 60 + s;
}

int SecondsFromBcd24(std::uint32_t bcd) {
    return FromBcd((bcd >> 16) & 0xFF) * 3600 + FromBcd((bcd >> 8) & 0xFF) * 60 +
           FromBcd(bcd & 0xFF);
}

// Only stdout is captured. The result is -1 when the pipe cannot be made or the child did not exit
// normally, and 127 when the program could not be started.
int Run(const std::vector<std::string>& argv, std::string* out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers the child inherited from the test
        // process.
        _exit(127);
    }
    // While the parent holds a write end, read never reports the end of the output. Reading comes
    // before waitpid because a child blocked on a full pipe would never exit.
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tstest
