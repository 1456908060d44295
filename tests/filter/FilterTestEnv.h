#pragma once
// Shared helpers of the filter tests: a private GStreamer registry with vornts.so loaded from
// the build tree, a fresh temporary folder per test, transport-stream files whose packets carry
// their own index, and a small appsink pipeline around the source element.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/DriverPort.h"
#include "filter/TsSourceControl.h"
#include "tests/common/TempFolder.h"

namespace filtertest {

// Sets GST_REGISTRY into a temporary folder, initialises GStreamer and loads the plugin.
// Returns false (with a message on stderr) when the plugin cannot be loaded.
bool InitGstreamer(int* argc, char*** argv, bool loadPlugin);

// A fresh folder per test; the test fails when it cannot be made.
class CTempDir {
public:
    CTempDir() : m_folder("vorn-filter-test"), m_path(m_folder.Path()) {}
    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_folder.File(name); }

private:
    vorn_test::CTempFolder m_folder;
    std::filesystem::path m_path;
};

// A 188-byte packet: sync byte, `pid`, continuity counter, then `index` (32-bit big-endian)
// repeated through the payload.
void MakePacket(std::uint8_t* out, std::uint16_t pid, std::uint32_t index);
// `packets` packets of `pid` numbered from 0, then `extra` bytes of packet number `packets`.
std::vector<std::uint8_t> MakeStream(std::uint32_t packets, std::uint16_t pid = 0x100,
                                     std::uint32_t extra = 0);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::string& path);
// The index a packet made by MakePacket carries.
std::uint32_t PacketIndex(const std::uint8_t* packet);

// vornmpeg2 ! appsink, with the appsink not syncing to the clock.
struct Pipeline {
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    GstElement* sink = nullptr;
    ITsSourceControl* control = nullptr;

    Pipeline();
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    bool SetState(GstState state);  // waits for the change to finish
    // A copy of the next sample's buffer (times, offsets, flags; the same memory); null at end
    // of stream or after `timeoutMs`.
    GstBuffer* Pull(int timeoutMs = 5000);
    // The same for the prerolled sample.
    GstBuffer* PullPreroll(int timeoutMs = 5000);
    // The first error or warning message on the bus within `timeoutMs` (ref'd), or null.
    GstMessage* WaitMessage(GstMessageType types, int timeoutMs);
    GstPad* Pad() const;  // not ref'd
};

std::vector<std::uint8_t> BufferBytes(GstBuffer* buffer);

// A driver that answers every request; after StartStream each stream read delivers
// `packetsPerRead` numbered packets (PID 0x100) straight into the caller's buffer, and it keeps
// the codes it was sent and the buffers it wrote into.
class CFakeStreamPort : public IDriverPort {
public:
    struct State {
        std::mutex mutex;
        std::vector<std::uint32_t> codes;
        std::vector<const void*> readTargets;
        std::uint32_t nextPacket = 0;
        std::uint32_t packetsPerRead = 1000;
        bool streaming = false;
    };

    std::vector<std::string> EnumerateDevices() override { return {"fake:vorn0"}; }
    std::unique_ptr<IDriverHandle> OpenDevice(const std::string& path) override;
    std::string DriverVersion() override { return "2.0.8"; }

    std::vector<std::uint32_t> Codes();
    void ClearCodes();
    std::vector<const void*> ReadTargets();

    std::shared_ptr<State> state = std::make_shared<State>();
};

}  // namespace filtertest
