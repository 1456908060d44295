#pragma once
// The session's options in the settings store: read when the main window starts, written when
// it closes (TimeShifting/ON, EventInfo/ON, TimeSync/ON).
class CSettingsStore;
struct SessionOptions;

namespace vorn_settings {

// Time shifting stays off on a system that cannot do it, whatever the store says.
void LoadSessionOptions(const CSettingsStore& settings, SessionOptions& options);
void StoreSessionOptions(CSettingsStore& settings, const SessionOptions& options);

}  // namespace vorn_settings
