#pragma once

#include "common/settings_record.h"
#include "platform/run_at_login.h"

namespace tarvik {

// Brings the run-at-login entry into line with `run_on_startup`: the running executable registered under
// APP_NAME while it is on (written every time, even when it already holds the same), removed while it is
// off. Every failure is ignored: nothing is reported and the setting is not changed.
void apply_startup_setting(const SettingsRecord& config, platform::RunAtLogin& run_at_login);

}  // namespace tarvik
