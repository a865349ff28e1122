#include "common/settings_record.h"

namespace tarvik {

bool is_on(const SettingsRecord& value) {
    switch (value.type()) {
        case SettingsRecord::value_t::null:
        case SettingsRecord::value_t::discarded:
            return false;
        case SettingsRecord::value_t::boolean:
            return value.get<bool>();
        case SettingsRecord::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case SettingsRecord::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case SettingsRecord::value_t::number_float:
            // Negative zero equals 0.0 and is off; NaN is unequal to everything and is on.
            return value.get<double>() != 0.0;
        case SettingsRecord::value_t::string:
            // empty() is false for every text, the empty one included: ask the text itself.
            return !value.get_ref<const std::string&>().empty();
        // empty() looks inside arrays and objects only: a binary value is on even with zero bytes.
        case SettingsRecord::value_t::array:
        case SettingsRecord::value_t::object:
        case SettingsRecord::value_t::binary:
            return !value.empty();
    }
    return false;
}

bool is_on(const SettingsRecord& record, std::string_view key) {
    const auto found = record.find(std::string(key));
    return found != record.end() && is_on(*found);
}

std::string text_of(const SettingsRecord& record, std::string_view key) {
    const auto found = record.find(std::string(key));
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace tarvik
