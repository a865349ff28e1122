#include "app/startup_registration.h"

#include "common/constants.h"
#include "common/settings_keys.h"

namespace tarvik {

void apply_startup_setting(const SettingsRecord& config, platform::RunAtLogin& run_at_login) {
    try {
        if (is_on(config, settings_keys::RUN_ON_STARTUP)) {
            run_at_login.register_program(APP_NAME, run_at_login.executable_path());
        } else {
            run_at_login.unregister_program(APP_NAME);
        }
    } catch (...) {
        // The registry or autostart folder refused: the setting still reads on everywhere.
    }
}

}  // namespace tarvik
