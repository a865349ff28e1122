#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/system/file_descriptor.h"

namespace tarvik::platform {

// A folder reached from the root one name at a time, so that what is opened in it is what was checked.
//
// A folder is trusted when it belongs to the running user or to root and nobody else may write in it: only
// they can have put a link there. A link in a trusted folder is followed; a link in any other folder (another
// user's home, as when root runs with that user's HOME, or a folder anyone may write to) is refused, and the
// refusal is said on standard error. So a user's own deliberate links keep working, and nobody can point the
// program's writes at a file elsewhere.
struct OpenedFolder {
    FileDescriptor descriptor;  // O_PATH is not enough for openat's creating calls: a real directory handle
    bool trusted = false;
};

// `folder` (made absolute from the working directory when it is relative). With `create_missing`, each
// missing folder on the way is made for the running user alone (mode 0700). Nothing when a name on the way is
// missing (without `create_missing`), is no folder, cannot be opened, or is a link that is refused.
[[nodiscard]] std::optional<OpenedFolder> open_folder(const std::filesystem::path& folder,
                                                      bool create_missing = false);

// Whether the folder open at `fd` is trusted, as above.
[[nodiscard]] bool is_trusted_folder(int fd);

// The line on standard error for a link at `link` that was not followed.
void report_refused_link(const std::filesystem::path& link);

}  // namespace tarvik::platform
