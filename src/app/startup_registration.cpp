#include "app/startup_registration.h"

#include "common/constants.h"
#include "common/settings_keys.h"

namespace tarvik {

std::optional<std::string> apply_startup_setting(const SettingsRecord& config,
                                                 platform::RunAtLogin& run_at_login) {
    try {
        if (is_on(config, settings_keys::RUN_ON_STARTUP)) {
            const std::filesystem::path executable = run_at_login.executable_path();
            if (const std::optional<std::string> unfit = run_at_login.unfit_for_login(executable)) {
                return std::string(APP_NAME) + " was not set to run on startup: " + *unfit;
            }
            run_at_login.register_program(APP_NAME, executable);
        } else {
            run_at_login.unregister_program(APP_NAME);
        }
    } catch (...) {
        // The registry or autostart folder refused: the setting still reads on everywhere.
    }
    return std::nullopt;
}

}  // namespace tarvik
