#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tarvik::platform {

// Whether the connection that owns the control's name on the bus is a Tarvik of this user, from what the bus
// says of it (the uid and pid it took from the socket): empty when it is, else the reason in words.
//
// The uid must be ours. The program must be the same executable as `own_program` (this process's, unless a
// test says otherwise): the same file by st_dev/st_ino, read through /proc/<pid>/exe, which the kernel sets
// at exec and a program cannot rename itself into the way it can its argv or comm; or, when an upgrade
// replaced the file under a running instance, a file since deleted from the path `own_program` has now. A
// name on the bus is first come, first served, so neither the name nor what the owner says of itself proves
// anything. The same executable as the command line's is what the user trusts by running it.
std::string why_owner_is_not_tarvik(uid_t owner_uid, pid_t owner_pid,
                                    const std::filesystem::path& own_program);

}  // namespace tarvik::platform
