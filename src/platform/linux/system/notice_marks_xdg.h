#pragma once

#include <filesystem>
#include <string_view>

#include "platform/notice_marks.h"

namespace tarvik::platform {

// The program's folder of state that is not a setting, `<state home>/tarvik`, from the values of
// $XDG_STATE_HOME and $HOME (null when unset). A state home that is unset, empty or relative is ignored for
// `$HOME/.local/state`, as the XDG base directory rules say. Empty when neither gives an absolute folder.
std::filesystem::path xdg_state_directory(const char* state_home, const char* home);

// Each notice shown is an empty file `<name>.shown` in the state folder, made with the folders above it.
class XdgNoticeMarks final : public NoticeMarks {
  public:
    // An empty folder (no home to be found): nothing is remembered, and nothing counts as shown.
    explicit XdgNoticeMarks(std::filesystem::path state_directory);

    bool was_shown(std::string_view name) override;
    void remember_shown(std::string_view name) override;

  private:
    std::filesystem::path mark_path(std::string_view name) const;

    std::filesystem::path state_directory_;
};

}  // namespace tarvik::platform
