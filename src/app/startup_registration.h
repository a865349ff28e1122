#pragma once

#include <optional>
#include <string>

#include "common/settings_record.h"
#include "platform/run_at_login.h"

namespace tarvik {

// Brings the run-at-login entry into line with `run_on_startup`: the running executable registered under
// APP_NAME while it is on (written every time, even when it already holds the same), removed while it is
// off. A failure of the system's list is ignored: nothing is reported and the setting is not changed.
// An executable that is unfit to start at login (RunAtLogin::unfit_for_login) is not registered, and any
// entry is left as it was; the result is then the text that tells the user why. Nothing otherwise.
std::optional<std::string> apply_startup_setting(const SettingsRecord& config,
                                                 platform::RunAtLogin& run_at_login);

}  // namespace tarvik
