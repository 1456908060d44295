#pragma once
// CPidTable: the one PID table of the viewer, the eight entries the device's PID filter gets.
// A channel switch loads PAT, PMT, video, audio and PCR; a section request lends slot 5 to its
// PID while it runs. Both send the table to the device from here, under the table's lock, so
// the section worker and the user-interface thread never send a half-changed table.
//
// Lock order: this table's lock, then the device's.
#include <array>
#include <cstdint>
#include <mutex>

class IFrontEnd;
struct ChannelRecord;

class CPidTable {
public:
    static constexpr int kSize = 8;
    static constexpr int kSectionSlot = 5;
    using Entries = std::array<std::uint16_t, kSize>;

    // `device` may be null: the table is then kept but sent nowhere.
    explicit CPidTable(IFrontEnd* device) : m_device(device) {}

    // 0 (the PAT), pmt_pid, video_pid, audio_pid, pcr_pid, then three empty entries; sent.
    void Load(const ChannelRecord& channel);
    // Puts `pid` into slot 5 (0 gives the slot back) and sends the table.
    void LendSectionSlot(std::uint16_t pid);
    // The entries as last sent (the device clears entries of 0x1FFF and above).
    Entries Get() const;

private:
    void SendLocked();

    IFrontEnd* m_device;
    mutable std::mutex m_lock;
    Entries m_entries{};
};
