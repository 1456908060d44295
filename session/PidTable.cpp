/*
 * Keeps the PID entries and sends the whole table to the device after each change, with the change
 * and its sending under one lock.
 */
#include "session/PidTable.h"

#include "channels/ChannelRecord.h"
#include "device/FrontEnd.h"

void CPidTable::Load(const ChannelRecord& channel) {
    std::lock_guard<std::mutex> lock(m_lock);
    // This also zeroes the section slot, so a PID lent before a channel switch drops out of the
    // filter.
    m_entries = {0, channel.pmt_pid, channel.video_pid, channel.audio_pid, channel.pcr_pid, 0, 0,
                 0};
    SendLocked();
}

void CPidTable::LendSectionSlot(std::uint16_t pid) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries[kSectionSlot] = pid;
    SendLocked();
}

CPidTable::Entries CPidTable::Get() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries;
}

void CPidTable::SendLocked() {
    if (m_device) m_device->SetPidFilter(m_entries.data());
}

static_assert(CPidTable::kSize == IFrontEnd::kPidSlots, "the table is the device's PID set");
