#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/settings_record.h"

namespace tarvik {

// The settings file's text as the program writes it: four spaces of indent per level, CR LF line breaks and
// none after the closing brace, every character outside printable ASCII escaped as \u with lower-case hex,
// keys in record order. The result is plain ASCII. Strings are taken as UTF-8; a malformed byte sequence is
// written as U+FFFD rather than losing the whole save.
std::string write_settings_text(const SettingsRecord& record);

// Reads a settings text (UTF-8): any valid JSON text whose top-level value is an object. A byte-order mark,
// comments, trailing commas, NaN or Infinity, numbers beyond the range of a double, malformed UTF-8 and
// nesting deeper than MAX_SETTINGS_NESTING make it invalid. A key given more than once keeps its first
// position and its last value. Nothing when the text is invalid or its top-level value is not an object.
[[nodiscard]] std::optional<SettingsRecord> read_settings_text(std::string_view utf8);

// Deeper nesting than this is refused on reading, so that writing the record back can never exhaust the
// stack (the writer recurses once per level).
inline constexpr int MAX_SETTINGS_NESTING = 512;

}  // namespace tarvik
