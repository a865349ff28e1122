#pragma once

#include <string_view>

namespace tarvik::platform {

// Notices the program shows once per user on this machine, remembered apart from the settings file (which
// holds the settings and nothing else). UI thread only.
class NoticeMarks {
  public:
    virtual ~NoticeMarks() = default;

    // True once remember_shown(name) succeeded, in this run or an earlier one.
    virtual bool was_shown(std::string_view name) = 0;

    // Failures are swallowed: the notice then shows again at a later start, which is better than never.
    virtual void remember_shown(std::string_view name) = 0;
};

}  // namespace tarvik::platform
