#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvik::update {

// The update service's answer record. Every field is optional and counts by its truth value (is_on).
using UpdateInfo = nlohmann::ordered_json;

inline constexpr std::size_t NOTES_SHOWN_CODE_POINTS = 500;

// Every byte of `text` except ASCII letters, digits and "_.-~/" as %XX with upper-case hex digits. Written
// here rather than taken from a system helper because those differ in what they leave unchanged.
std::string percent_encode(std::string_view text);

// The check request's URL: the origin, the path, the platform as given and the version percent-encoded.
std::string update_check_url(std::string_view base_url, std::string_view platform, std::string_view version);

// The body of the check's answer as JSON. A byte-order mark is not skipped: it makes the body fail to parse,
// as bytes that are not UTF-8 do, and so does nesting deeper than MAX_ANSWER_NESTING. Throws
// std::runtime_error with a short description a person can read, in UTF-8.
[[nodiscard]] UpdateInfo parse_update_answer(std::string_view body);

// Deeper nesting than this is refused, so that copying or writing the answer, which recurses once per level,
// can never exhaust the stack.
inline constexpr int MAX_ANSWER_NESTING = 512;

// The check's answer is read whole before it is parsed; a larger one is refused unread.
inline constexpr std::size_t MAX_ANSWER_BYTES = 64 * 1024;

// `latest_version` as the boxes show it (behind their own "v"): a text of 1 to MAX_SHOWN_VERSION characters
// of [0-9A-Za-z.+-], without its own leading "v"; "unknown" for anything else.
inline constexpr std::size_t MAX_SHOWN_VERSION = 32;
std::string shown_version(const UpdateInfo& latest_version);

// `notes` (valid UTF-8) without control and format characters (bidirectional controls, zero-width
// characters and the like), which could make the text read otherwise than it is. Line breaks stay, each as
// one "\n" (CR LF, CR, NEL and the Unicode line and paragraph separators included); a tab becomes a space.
std::string clean_notes(std::string_view notes);

// `notes` without Unicode white space at either end, cut after `max_code_points` code points. `notes` is
// valid UTF-8.
std::string trimmed_notes(std::string_view notes, std::size_t max_code_points = NOTES_SHOWN_CODE_POINTS);

// What the answer leads to: a box that only informs, or a yes/no question whose Yes starts the download.
struct UpdateDecision {
    enum class Kind { Information, Question };
    Kind kind;
    std::string title;
    std::string text;
};

// How an update reaches the user: downloaded and started by the program, or through the system's package
// manager where the program starts nothing it downloads.
enum class UpdateRoute { Download, PackageManager };

// An update is offered only when `latest_version` names a version after `installed_version` (see
// version_order.h), whatever `update_available` says; otherwise the user is told that theirs is the latest.
[[nodiscard]] UpdateDecision decide_update(const UpdateInfo& answer, std::string_view installed_version,
                                           UpdateRoute route);

// The error box of a check that failed anywhere between building the URL and parsing the answer. Every
// failure's description in the update's boxes is shown_text (common/shown_text.h) with its line breaks, at
// most MAX_SHOWN_ERROR code points: whatever a layer below quoted of the server's words, it stays plain text.
inline constexpr std::string_view CHECK_TITLE = "Check for Updates";
inline constexpr std::size_t MAX_SHOWN_ERROR = 600;
std::string check_failure_text(std::string_view error);

}  // namespace tarvik::update
