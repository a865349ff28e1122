// Any bytes as the body of the update service's answer to a check, through the check's worker to the box
// the user sees.
//
// The worker posts exactly one action, whatever the body; it shows exactly one box; every title and text is
// valid UTF-8; a body that is not strict UTF-8 JSON, or nests too deeply, gives the error box; otherwise the
// decision's texts are exactly the ones promised, the notes shown trimmed of white space and cut after 500
// code points.

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
#include "update/update_check.h"
#include "update/update_flow.h"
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
    if (!tarvik::is_on(field(answer, "update_available"))) {
        return {tarvik::platform::BoxKind::Information, "Check for Updates",
                "You are running the latest version (v" + version + ")."};
    }
    const UpdateInfo latest = field(answer, "latest_version");
    std::string text = "A new version is available!\n\nInstalled: v" + version + "\nLatest: v";
    text += !tarvik::is_on(latest) ? "?" : latest.is_string() ? latest.get<std::string>() : latest.dump();
    const UpdateInfo notes = field(answer, "notes");
    if (notes.is_string() && !shown_notes(notes.get<std::string>()).empty()) {
        text += "\n\n" + shown_notes(notes.get<std::string>());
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
    host.post_to_ui = [&posted](int delay_ms, std::function<void()> action) {
        require(delay_ms == 0, "the check posts without delay");
        posted.push_back(std::move(action));
    };
    host.show_message_box = [&boxes](tarvik::platform::BoxKind kind, const std::string& title,
                                     const std::string& text) {
        boxes.push_back({kind, title, text});
        return tarvik::platform::BoxAnswer::No;
    };
    tarvik::update::UpdateFlow flow(host);

    flow._check_updates_worker();
    require(posted.size() == 1, "the worker posts exactly one action");
    posted.front()();
    require(boxes.size() == 1, "the answer shows exactly one box");
    const Box& box = boxes.front();
    require(tarvik::fuzz::is_utf8(box.title) && tarvik::fuzz::is_utf8(box.text), "every text is valid UTF-8");

    const bool parses = tarvik::fuzz::is_utf8(body) && !body.starts_with("\xEF\xBB\xBF") &&
                        UpdateInfo::accept(body) && nesting(body) <= tarvik::update::MAX_ANSWER_NESTING;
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
