#include "app/settings_store.h"

#include <utility>

#include "app/settings_text.h"
#include "common/constants.h"
#include "common/optional_settings.h"

namespace tarvik {

SettingsStore::SettingsStore(platform::Files& files, platform::TextCodec& codec,
                             std::filesystem::path config_file)
    : files_(files), codec_(codec), config_file_(std::move(config_file)) {}

SettingsRecord SettingsStore::load_config() {
    try {
        SettingsRecord config = DEFAULT_CONFIG;
        const std::optional<std::string> bytes = files_.read_file(config_file_, MAX_SETTINGS_FILE_BYTES);
        if (!bytes) return config;
        const std::optional<std::string> text = codec_.file_encoding_to_utf8(*bytes);
        if (!text) return config;
        const std::optional<SettingsRecord> from_file = read_settings_text(*text);
        if (!from_file) return config;

        // The record keeps insertion order, so assigning an existing key replaces its value in place and a
        // new key lands after everything before it.
        for (const auto& [key, value] : from_file->items()) config[key] = value;
        return config;
    } catch (...) {
        // Even running out of memory on a huge file only costs the user's settings, never the start.
        return DEFAULT_CONFIG;
    }
}

bool SettingsStore::save_config(const SettingsRecord& config) {
    try {
        // An optional setting at its default is left out, so that the file of a user who never set one stays
        // what the seven settings alone make of it, byte for byte.
        SettingsRecord written = SettingsRecord::object();
        for (const auto& [key, value] : config.items()) {
            if (!is_optional_default(key, value)) written[key] = value;
        }
        const std::optional<std::string> bytes = codec_.utf8_to_file_encoding(write_settings_text(written));
        return bytes && files_.replace_file(config_file_, *bytes);
    } catch (...) {
        return false;
    }
}

}  // namespace tarvik
