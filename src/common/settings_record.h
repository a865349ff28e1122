#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tarvik {

// The settings record: keys in the order of their first insertion, values held as read, whatever their type.
using SettingsRecord = nlohmann::ordered_json;

// A setting used as a flag counts by its truth value: false, null, 0, the empty text, the empty array and the
// empty object are off, everything else is on (so the text "false" is on).
bool is_on(const SettingsRecord& value);

// The flag `key` of a record by its truth value; off when the key is absent.
bool is_on(const SettingsRecord& record, std::string_view key);

// The text `key` of a record; empty when the key is absent or holds no text (only a hand-edited file has
// that).
std::string text_of(const SettingsRecord& record, std::string_view key);

}  // namespace tarvik
