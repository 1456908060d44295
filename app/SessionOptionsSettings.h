#pragma once
// The session's options in the settings store: read when the main window starts, written when
// it closes (TimeShifting/ON, EventInfo/ON, TimeSync/ON). The per-network character tables
// (BroadcastText/NetworkTables) are read with them and never written.
class CNetworkTextTables;
class CSettingsStore;
struct SessionOptions;

namespace vorn_settings {

// Time shifting stays off on a system that cannot do it, whatever the store says.
void LoadSessionOptions(const CSettingsStore& settings, SessionOptions& options);
void StoreSessionOptions(CSettingsStore& settings, const SessionOptions& options);
// BroadcastText/NetworkTables into `tables`; entries that cannot be read are logged and left out.
void LoadTextTables(const CSettingsStore& settings, CNetworkTextTables& tables);

}  // namespace vorn_settings
