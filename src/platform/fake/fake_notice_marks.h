#pragma once

#include <set>
#include <string>
#include <string_view>

#include "platform/notice_marks.h"

namespace tarvik::fake {

// A machine's memory of notices, kept in a set the test can fill and look at.
class FakeNoticeMarks final : public platform::NoticeMarks {
  public:
    bool was_shown(std::string_view name) override { return shown.contains(std::string(name)); }
    void remember_shown(std::string_view name) override {
        ++remember_calls;
        if (!refuse) {
            shown.insert(std::string(name));
        }
    }

    std::set<std::string> shown;
    int remember_calls = 0;
    bool refuse = false;  // as a folder that cannot be written
};

}  // namespace tarvik::fake
