#pragma once
// CSiParser: reads PAT, PMT and SDT of the multiplex the tuner is locked on straight from the
// driver stream (one table at a time, reassembling sections itself) and keeps what it finds as
// ServiceEntry objects per frequency. The scan turns them into channel records
// (channels/ChannelRecordBuilder.h).
//
// The PMT reads of one multiplex share one deadline: together they wait at most kPmtBudgetMs
// from the start of the first of them, so a PAT listing hundreds of programmes without PMTs
// costs one PMT time-out, not one per programme. Each PMT is first tried for kPmtFirstTryMs
// (on air a PMT comes at least every 0.5 s), and only the ones missing then wait for the rest
// of the deadline, so a missing PMT does not cost the programmes after it their PMTs. A stop
// flag ends any read at once.
//
// Thread use: the scan thread, while no media graph runs. The stop flag may be set from any
// thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "si/DvbText.h"
#include "si/SectionAssembler.h"
#include "si/SectionContext.h"
#include "si/T2Delivery.h"
#include "si/TransportStreamEntry.h"

class CByteReader;
class CNetworkTextTables;
class IFrontEnd;
class ITsPacketSource;

class CSiParser {
public:
    CSiParser();
    ~CSiParser();
    CSiParser(const CSiParser&) = delete;
    CSiParser& operator=(const CSiParser&) = delete;

    // Remembers the device and drops the entries of an earlier scan.
    void StartScan(IFrontEnd* device);
    // The same over any packet source (tests, fuzzing). Not owned.
    void StartScan(ITsPacketSource* source);

    // One locked frequency: new entry, ReadTables.
    void ScanFrequency(std::int32_t frequencyKHz, std::uint8_t channel, std::uint8_t bandwidthMHz);
    // PAT (11 s), then the SDT (21 s) when the PAT completed.
    void ReadTables();

    // Time the PMT reads of one multiplex may take together, in ms.
    static constexpr std::uint32_t kPmtBudgetMs = 11000;
    // The first, short try of each PMT of a PAT, in ms.
    static constexpr std::uint32_t kPmtFirstTryMs = 1000;

    // DVB-T2: reads the NIT of the actual network and answers the PLPs its T2 delivery system
    // descriptors name for the system carrying the current multiplex (empty when none came).
    std::vector<std::uint8_t> ReadT2Plps();
    // The T2 delivery system descriptors of the NIT sections handled since the last ReadT2Plps.
    const std::vector<T2DeliveryEntry>& T2Entries() const { return m_t2Entries; }

    // Time-out of the next ReadTable, in ms.
    void SetTimeout(std::uint32_t ms) { m_timeoutMs = ms; }
    std::uint32_t Timeout() const { return m_timeoutMs; }

    // While *stop is set, every read ends at once (false) and no further read starts. The flag
    // must outlive its use; null: none.
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }
    bool StopRequested() const { return m_stop && m_stop->load(); }

    // The per-network tables of names without a selector; must outlive its use; null: ISO/IEC
    // 6937 for every network.
    void SetTextTables(const CNetworkTextTables* tables) { m_textTables = tables; }

    // Direct read of one table; true when it completed before the time-out.
    bool ReadTable(std::uint16_t pid, std::uint8_t tableId, SectionContext& ctx,
                   std::uint16_t serviceId);
    // Feeds one packet to the assembler and logs each completed section; returns how many
    // sections it completed (read them through assembler.Section(i)).
    int AssemblePacket(const std::uint8_t* packet, CSectionAssembler& assembler);
    // Bookkeeping and parsing of the section in ctx.buffer: 1 table complete, 0 keep reading,
    // -1 wrong table_id, -2 the table parser failed.
    int HandleSection(SectionContext& ctx, std::uint16_t serviceId);

    // Table parsers, given the payload behind the 8-byte long-section header (CRC excluded).
    bool ParsePat(CByteReader payload);
    bool ParsePmt(CByteReader payload, std::uint16_t programNumber);
    bool ParseSdt(CByteReader payload);

    ServiceEntry* FindService(std::uint16_t serviceId) const;
    ServiceEntry* AddService(std::uint16_t serviceId);

    // Makes a new entry current (what ScanFrequency does first); for tests and fuzzing.
    TransportStreamEntry* BeginEntry(std::int32_t frequencyKHz, std::uint8_t channel,
                                     std::uint8_t bandwidthMHz);
    TransportStreamEntry* Current() const { return m_current; }
    // Every frequency of the current scan, in scan order.
    const std::vector<std::unique_ptr<TransportStreamEntry>>& Entries() const { return m_entries; }

private:
    void HandleServiceDescriptor(ServiceEntry& service, CByteReader body);
    void HandleCaIdentifier(ServiceEntry& service, CByteReader body);
    // What is left of the current multiplex's PMT time (ms); the first call starts its clock.
    std::uint32_t PmtTimeLeft();
    // Reads the service's PMT for at most limitMs (and the current time-out); a quiet read
    // writes no time-out line.
    bool ReadPmt(ServiceEntry& service, std::uint32_t limitMs, bool quiet);

    TransportStreamEntry* m_current = nullptr;
    std::vector<std::unique_ptr<TransportStreamEntry>> m_entries;
    std::unique_ptr<ITsPacketSource> m_ownSource;  // the device adapter, when given a device
    ITsPacketSource* m_source = nullptr;
    std::uint32_t m_timeoutMs = 11000;
    int m_continuity = -1;  // shared by all direct reads
    const std::atomic<bool>* m_stop = nullptr;
    bool m_quietTimeOut = false;
    bool m_pmtClockRunning = false;  // per multiplex: since its first PMT read
    std::uint32_t m_pmtStartMs = 0;
    const CNetworkTextTables* m_textTables = nullptr;
    DvbTable m_nameTable = DvbTable::Iso6937;  // of the SDT being parsed
    std::vector<T2DeliveryEntry> m_t2Entries;
};
