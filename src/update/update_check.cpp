#include "update/update_check.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/settings_record.h"
#include "common/shown_text.h"
#include "common/utf8.h"
#include "update/version_order.h"

namespace tarvik::update {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// The slash counts as unreserved here too, so percent_encode leaves it as it is.
bool is_unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '_' || byte == '.' || byte == '-' || byte == '~' || byte == '/';
}

// The code points with Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_shown_version_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '+' || c == '-';
}

// Returns a copy; a missing field comes back as null, so callers need no separate test for it.
UpdateInfo field(const UpdateInfo& record, const char* name) {
    const auto found = record.find(name);
    return found == record.end() ? UpdateInfo() : *found;
}

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // Without the cast, a byte from 0x80 up would be negative where char is signed, and the
        // shift below would index outside HEX_DIGITS. A plus sign, 0x2B, becomes %2B.
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += HEX_DIGITS[byte >> 4];
            encoded += HEX_DIGITS[byte & 0x0Fu];
        }
    }
    return encoded;
}

// Only the version is encoded; `base_url` and `platform` go in as they are, so they must already
// be fit for a URL.
std::string update_check_url(std::string_view base_url, std::string_view platform, std::string_view version) {
    std::string url(base_url);
    url += "/api/update/check?platform=";
    url += platform;
    url += "&current_version=";
    url += percent_encode(version);
    return url;
}

UpdateInfo parse_update_answer(std::string_view body) {
    if (!is_valid_utf8(body)) {
        throw std::runtime_error("The answer is not valid UTF-8.");
    }
    // The JSON parser would skip the mark silently; the answer must be JSON from its first byte.
    if (body.starts_with(BYTE_ORDER_MARK)) {
        throw std::runtime_error("The answer starts with a byte-order mark, which is not JSON.");
    }
    // The callback only sets a flag and keeps every value, so parsing runs on and a syntax error
    // is reported ahead of the depth. The outermost object or array has depth 0:
    // MAX_ANSWER_NESTING levels pass, one more sets the flag.
    bool too_deep = false;
    const UpdateInfo::parser_callback_t watch_depth = [&too_deep](int depth, UpdateInfo::parse_event_t event,
                                                                  UpdateInfo&) {
        if ((event == UpdateInfo::parse_event_t::object_start ||
             event == UpdateInfo::parse_event_t::array_start) &&
            depth >= MAX_ANSWER_NESTING) {
            too_deep = true;
        }
        return true;
    };
    UpdateInfo answer;
    try {
        answer = UpdateInfo::parse(body, watch_depth);
    } catch (const UpdateInfo::parse_error& error) {
        // The parser's message ends with the raw text it stopped in: as long as the answer, at worst, and cut
        // anywhere, even inside a UTF-8 sequence. Neither belongs in a message box.
        std::string message = error.what();
        // When the marker is absent, find returns npos and min makes this erase nothing; erasing
        // from npos itself would throw.
        message.erase(std::min(message.size(), message.find("; last read:")));
        throw std::runtime_error(message);
    }
    if (too_deep) {
        throw std::runtime_error("The answer is nested too deeply.");
    }
    return answer;
}

std::string shown_version(const UpdateInfo& latest_version) {
    if (!latest_version.is_string()) {
        return "unknown";
    }
    std::string_view text = latest_version.get_ref<const std::string&>();
    if ((text.starts_with('v') || text.starts_with('V')) && text.size() > 1) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > MAX_SHOWN_VERSION ||
        !std::all_of(text.begin(), text.end(), is_shown_version_char)) {
        return "unknown";
    }
    return std::string(text);
}

std::string clean_notes(std::string_view notes) {
    std::string clean;
    clean.reserve(notes.size());
    for (std::string_view rest = notes; !rest.empty();) {
        const auto decoded = decode_utf8(rest);
        if (!decoded) {
            throw std::invalid_argument("notes are not valid UTF-8");
        }
        const char32_t c = decoded->code_point;
        if (c == '\r' && rest.size() > 1 && rest[1] == '\n') {
            // CR LF is one line break: the LF that follows gives it.
        } else if (is_line_break(c)) {
            clean += '\n';
        } else if (c == '\t') {
            clean += ' ';
        } else if (!is_control_or_format(c)) {
            clean.append(rest.substr(0, decoded->length));
        }
        rest.remove_prefix(decoded->length);
    }
    return clean;
}

std::string trimmed_notes(std::string_view notes, std::size_t max_code_points) {
    std::vector<Utf8Sequence> code_points;
    for (std::string_view rest = notes; !rest.empty();) {
        const auto decoded = decode_utf8(rest);
        if (!decoded) {
            throw std::invalid_argument("notes are not valid UTF-8");
        }
        code_points.push_back(*decoded);
        rest.remove_prefix(decoded->length);
    }
    std::size_t first = 0;
    std::size_t end = code_points.size();
    while (first < end && is_white_space(code_points[first].code_point)) {
        ++first;
    }
    while (end > first && is_white_space(code_points[end - 1].code_point)) {
        --end;
    }
    std::size_t byte_start = 0;
    for (std::size_t i = 0; i < first; ++i) {
        byte_start += code_points[i].length;
    }
    std::size_t byte_length = 0;
    for (std::size_t i = first; i < end && i - first < max_code_points; ++i) {
        byte_length += code_points[i].length;
    }
    return std::string(notes.substr(byte_start, byte_length));
}

UpdateDecision decide_update(const UpdateInfo& answer, std::string_view installed_version,
                             UpdateRoute route) {
    const std::string title(CHECK_TITLE);
    if (!answer.is_object() || !is_on(field(answer, "configured"))) {
        return {UpdateDecision::Kind::Information, title, "The update service is not available right now."};
    }
    const UpdateInfo latest = field(answer, "latest_version");
    // A service that says "update" for a version that is not newer (an old release, perhaps one with a known
    // fault, or no version at all) is not believed: nothing older than what runs is ever offered.
    const bool newer = latest.is_string() && is_newer_version(latest.get<std::string>(), installed_version);
    if (!is_on(field(answer, "update_available")) || !newer) {
        std::string text = "You are running the latest version (v";
        text += installed_version;
        text += ").";
        return {UpdateDecision::Kind::Information, title, text};
    }
    const UpdateInfo notes_field = field(answer, "notes");
    // Notes that are not text are left out; the question is still asked.
    const std::string notes = is_on(notes_field) && notes_field.is_string()
                                  ? trimmed_notes(clean_notes(notes_field.get<std::string>()))
                                  : "";

    std::string question = "A new version is available!\n\nInstalled: v";
    question += installed_version;
    question += "\nLatest: v";
    question += shown_version(latest);
    if (!notes.empty()) {
        question += "\n\n";
        question += notes;
    }
    if (route == UpdateRoute::PackageManager) {
        question +=
            "\n\nUpdate Tarvik with your package manager, or install the Debian package from the publisher.";
        return {UpdateDecision::Kind::Information, "Update Available", question};
    }
    question += "\n\nDownload and install now?\nTarvik will close while it updates.";
    return {UpdateDecision::Kind::Question, "Update Available", question};
}

std::string check_failure_text(std::string_view error) {
    std::string text = "Could not reach the update server.\n\n";
    text += shown_text(error, MAX_SHOWN_ERROR, ShownLines::Kept);
    return text;
}

}  // namespace tarvik::update
