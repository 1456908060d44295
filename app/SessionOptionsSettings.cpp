#include "app/SessionOptionsSettings.h"

#include "app/SettingsStore.h"
#include "session/SessionOptions.h"

namespace vorn_settings {

void LoadSessionOptions(const CSettingsStore& settings, SessionOptions& options) {
    options.timeShifting = settings.GetInt(kTimeShiftingOn);
    options.eventInfo = settings.GetInt(kEventInfoOn);
    options.timeSync = settings.GetInt(kTimeSyncOn);
    if (options.noTimeShiftingPlatform != 0) options.timeShifting = 0;
}

void StoreSessionOptions(CSettingsStore& settings, const SessionOptions& options) {
    settings.WriteInt(kTimeShiftingOn, options.timeShifting);
    settings.WriteInt(kEventInfoOn, options.eventInfo);
    settings.WriteInt(kTimeSyncOn, options.timeSync);
}

}  // namespace vorn_settings
