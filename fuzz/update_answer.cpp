// Any bytes as the body of the update service's answer to a check, through the check's worker to the box
// the user sees.
//
// The worker posts exactly one action, whatever the body; it shows exactly one box; every title and text is
// valid UTF-8; a body that is not strict UTF-8 JSON, or nests too deeply, gives the error box; otherwise the
// decision's texts are exactly the ones promised: an update only for a newer version, shown as plain
// [0-9A-Za-z.+-] or "unknown", the notes cleaned of control and format characters, trimmed of white space
// and cut after 500 code points. Besides, slices of the body as version texts: the order of versions is a
// total order (reflexive, antisymmetric, transitive); and the body as notes: cleaning leaves no control,
// bidirectional or zero-width character but line breaks, and cleaning again changes nothing.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/constants.h"
#include "common/settings_record.h"
#include "fuzz_check.h"
#include "platform/fake/fake_http_client.h"
#include "platform/fake/fake_installer_launcher.h"
#include "update/update_check.h"
#include "update/update_flow.h"
#include "update/version_order.h"
#include "utf8_oracle.h"

using tarvik::fuzz::require;
using tarvik::update::UpdateInfo;

namespace {

struct Box {
    tarvik::platform::BoxKind kind;
    std::string title;
    std::string text;
};

bool is_white_space(char32_t c) {
    // Unicode's White_Space property, listed here apart from the code under test.
    for (const char32_t space :
         U"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006"
         U"\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000") {
        if (c == space) return true;
    }
    return false;
}

std::string shown_notes(const std::string& notes) {
    std::u32string text = *tarvik::fuzz::decode_utf8(notes);
    while (!text.empty() && is_white_space(text.back())) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && is_white_space(text[first])) ++first;
    return tarvik::fuzz::encode_utf8(std::u32string_view(text).substr(first, 500));
}

// How deeply a valid JSON text nests its arrays and objects.
int nesting(std::string_view json) {
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

std::string shown_version_oracle(std::string text) {
    if (text.size() > 1 && (text[0] == 'v' || text[0] == 'V')) text.erase(0, 1);
    const bool plain =
        !text.empty() && text.size() <= 32 &&
        text.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.+-") ==
            std::string::npos;
    return plain ? text : "unknown";
}

// Characters that must never reach a box from a server's notes.
bool is_forbidden_in_notes(char32_t c) {
    return (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || c == 0x061C ||
           c == 0x2028 || c == 0x2029;
}

void check_version_order(std::string_view body) {
    const std::size_t third = body.size() / 3;
    const auto a = tarvik::update::parse_version(body.substr(0, third));
    const auto b = tarvik::update::parse_version(body.substr(third, third));
    const auto c = tarvik::update::parse_version(body.substr(2 * third));
    using tarvik::update::compare_versions;
    for (const auto* v : {&a, &b, &c}) {
        if (*v) require(compare_versions(**v, **v) == 0, "a version is the same as itself");
    }
    if (a && b) {
        require(compare_versions(*a, *b) == -compare_versions(*b, *a), "the order is antisymmetric");
    }
    if (a && b && c && compare_versions(*a, *b) <= 0 && compare_versions(*b, *c) <= 0) {
        require(compare_versions(*a, *c) <= 0, "the order is transitive");
    }
}

void check_clean_notes(const std::string& body) {
    if (!tarvik::fuzz::is_utf8(body)) return;
    const std::string clean = tarvik::update::clean_notes(body);
    require(tarvik::fuzz::is_utf8(clean), "clean notes are UTF-8");
    const std::u32string code_points = *tarvik::fuzz::decode_utf8(clean);
    for (const char32_t c : code_points) {
        require(!is_forbidden_in_notes(c),
                "clean notes hold no control, bidirectional or zero-width character");
    }
    require(tarvik::update::clean_notes(clean) == clean, "cleaning twice changes nothing");
}

UpdateInfo field(const UpdateInfo& answer, const char* name) {
    return answer.contains(name) ? answer.at(name) : UpdateInfo();
}

// The box the decision promises for an answer that parsed.
Box expected_box(const UpdateInfo& answer) {
    const std::string version(tarvik::APP_VERSION);
    if (!answer.is_object() || !tarvik::is_on(field(answer, "configured"))) {
        return {tarvik::platform::BoxKind::Information, "Check for Updates",
                "The update service is not available right now."};
    }
    const UpdateInfo latest = field(answer, "latest_version");
    if (!tarvik::is_on(field(answer, "update_available")) || !latest.is_string() ||
        !tarvik::update::is_newer_version(latest.get<std::string>(), version)) {
        return {tarvik::platform::BoxKind::Information, "Check for Updates",
                "You are running the latest version (v" + version + ")."};
    }
    std::string text = "A new version is available!\n\nInstalled: v" + version + "\nLatest: v";
    text += shown_version_oracle(latest.get<std::string>());
    const UpdateInfo notes = field(answer, "notes");
    if (notes.is_string()) {
        const std::string shown = shown_notes(tarvik::update::clean_notes(notes.get<std::string>()));
        if (!shown.empty()) text += "\n\n" + shown;
    }
    text += "\n\nDownload and install now?\nTarvik will close while it updates.";
    return {tarvik::platform::BoxKind::YesNo, "Update Available", text};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);

    tarvik::fake::FakeHttpServer server;
    // The body arrives in two pieces, cut where its first byte says, so that reading across pieces counts.
    const std::size_t cut = size == 0 ? 0 : data[0] % size;
    server.script({.body_pieces = {body.substr(0, cut), body.substr(cut)}});

    std::vector<std::function<void()>> posted;
    std::vector<Box> boxes;
    tarvik::update::UpdateFlowHost host;
    host.make_http_client = [&server] { return std::make_unique<tarvik::fake::FakeHttpClient>(server); };
    host.post_to_ui = [&posted](std::chrono::milliseconds delay, std::function<void()> action) {
        require(delay == std::chrono::milliseconds::zero(), "the check posts without delay");
        posted.push_back(std::move(action));
    };
    host.show_message_box = [&boxes](tarvik::platform::BoxKind kind, const std::string& title,
                                     const std::string& text) {
        boxes.push_back({kind, title, text});
        return tarvik::platform::BoxAnswer::No;
    };
    tarvik::fake::FakeInstallerLauncher launcher(std::filesystem::temp_directory_path());
    host.installer_launcher = [&launcher] { return &launcher; };
    // The check's thread runs at once, inside check_for_updates.
    host.start_background_thread = [](std::function<void()> body) { body(); };
    tarvik::update::UpdateFlow flow(host);

    flow.check_for_updates();
    require(posted.size() == 1, "the worker posts exactly one action");
    posted.front()();
    require(boxes.size() == 1, "the answer shows exactly one box");
    const Box& box = boxes.front();
    require(tarvik::fuzz::is_utf8(box.title) && tarvik::fuzz::is_utf8(box.text), "every text is valid UTF-8");

    check_version_order(body);
    check_clean_notes(body);

    const bool parses = tarvik::fuzz::is_utf8(body) && !body.starts_with("\xEF\xBB\xBF") &&
                        body.size() <= tarvik::update::MAX_ANSWER_BYTES && UpdateInfo::accept(body) &&
                        nesting(body) <= tarvik::update::MAX_ANSWER_NESTING;
    if (!parses) {
        require(
            box.kind == tarvik::platform::BoxKind::Error && box.title == "Check for Updates" &&
                box.text.starts_with("Could not reach the update server.\n\n") &&
                box.text.size() > std::string_view("Could not reach the update server.\n\n").size(),
            "a body that is not strict UTF-8 JSON, or nests too deeply, gives the error box with its reason");
        return 0;
    }
    const Box expected = expected_box(UpdateInfo::parse(body));
    require(box.kind == expected.kind && box.title == expected.title,
            "the decision's box is the one promised");
    require(box.text == expected.text, "the decision's text is the one promised");
    return 0;
}
