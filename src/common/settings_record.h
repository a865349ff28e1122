#pragma once

#include <nlohmann/json.hpp>

namespace tarvik {

// The settings record: keys in the order of their first insertion, values held as read, whatever their type.
using SettingsRecord = nlohmann::ordered_json;

// A setting used as a flag counts by its truth value: false, null, 0, the empty text, the empty array and the
// empty object are off, everything else is on (so the text "false" is on).
bool is_on(const SettingsRecord& value);

// The flag `key` of a record by its truth value; off when the key is absent.
bool is_on(const SettingsRecord& record, const char* key);

}  // namespace tarvik
