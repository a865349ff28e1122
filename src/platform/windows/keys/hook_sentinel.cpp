#include "platform/windows/keys/hook_sentinel.h"

#include <algorithm>
#include <cstddef>

namespace tarvik::platform {
namespace {

// A bound on what is kept whatever the clock says: a stream of one side alone (a typing burst, a macro) never
// grows the record beyond it.
constexpr std::size_t MOST_KEPT = 64;

}  // namespace

bool HookSentinel::take(std::deque<Seen>& seen, const KeyStroke& stroke) {
    const auto match =
        std::find_if(seen.begin(), seen.end(), [&](const Seen& one) { return one.stroke == stroke; });
    if (match == seen.end()) {
        return false;
    }
    seen.erase(match);
    return true;
}

void HookSentinel::forget_before(Clock::time_point now) {
    for (std::deque<Seen>* seen : {&hook_only_, &raw_passed_}) {
        while (!seen->empty() && (now - seen->front().at > KEPT || seen->size() > MOST_KEPT)) {
            seen->pop_front();
        }
    }
}

bool HookSentinel::from_hook(KeyStroke stroke, Clock::time_point now) {
    forget_before(now);
    hook_gone_ = false;
    // A hook's late copies come in the order of the events: one that is not the oldest stroke passed on
    // means the hook delivers newer events, and the rest were never going to come (the old hook was gone
    // when they happened). Held against a later press, they would swallow it.
    if (!raw_passed_.empty()) {
        if (raw_passed_.front().stroke == stroke) {
            raw_passed_.pop_front();
            return false;
        }
        raw_passed_.clear();
    }
    if (!take(raw_waiting_, stroke)) {
        hook_only_.push_back({stroke, now});
    }
    return true;
}

std::optional<KeyStroke> HookSentinel::from_raw(KeyStroke stroke, bool may_pass_on, Clock::time_point now) {
    forget_before(now);
    if (take(hook_only_, stroke)) {
        return std::nullopt;
    }
    if (!hook_gone_) {
        raw_waiting_.push_back({stroke, now, may_pass_on});
        return std::nullopt;
    }
    if (!may_pass_on) {
        return std::nullopt;
    }
    raw_passed_.push_back({stroke, now});
    return stroke;
}

std::optional<HookSentinel::Clock::time_point> HookSentinel::check_due() const {
    if (raw_waiting_.empty()) {
        return std::nullopt;
    }
    return raw_waiting_.front().at + GRACE;
}

HookSentinel::Verdict HookSentinel::check(Clock::time_point now) {
    Verdict verdict;
    if (raw_waiting_.empty() || now < raw_waiting_.front().at + GRACE) {
        return verdict;
    }
    verdict.hook_gone = true;
    hook_gone_ = true;
    for (const Seen& waited : raw_waiting_) {
        if (waited.may_pass_on) {
            verdict.pass_on.push_back(waited.stroke);
            raw_passed_.push_back({waited.stroke, now});
        }
    }
    raw_waiting_.clear();
    forget_before(now);
    return verdict;
}

}  // namespace tarvik::platform
