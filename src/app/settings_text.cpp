#include "app/settings_text.h"

#include "common/line_breaks.h"

namespace tarvik {

namespace {

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

}  // namespace

std::string write_settings_text(const SettingsRecord& record) {
    // The serializer breaks lines with a bare LF. Strings are dumped with every control character escaped,
    // so each LF in its output is a structural line break.
    constexpr int indent = 4;
    constexpr bool ensure_ascii = true;
    return with_crlf_line_breaks(
        record.dump(indent, ' ', ensure_ascii, SettingsRecord::error_handler_t::replace));
}

std::optional<SettingsRecord> read_settings_text(std::string_view utf8) {
    // The parser silently skips a leading byte-order mark, but a JSON text may not start with one.
    if (utf8.starts_with(UTF8_BYTE_ORDER_MARK)) return std::nullopt;

    bool too_deep = false;
    const SettingsRecord::parser_callback_t watch_depth =
        [&too_deep](int depth, SettingsRecord::parse_event_t event, SettingsRecord&) {
            if ((event == SettingsRecord::parse_event_t::object_start ||
                 event == SettingsRecord::parse_event_t::array_start) &&
                depth >= MAX_SETTINGS_NESTING) {
                too_deep = true;
            }
            return true;
        };
    constexpr bool allow_exceptions = false;
    constexpr bool ignore_comments = false;
    SettingsRecord parsed = SettingsRecord::parse(utf8, watch_depth, allow_exceptions, ignore_comments);
    if (parsed.is_discarded() || too_deep || !parsed.is_object()) return std::nullopt;
    return parsed;
}

}  // namespace tarvik
