#include "platform/windows/control/caller_console.h"

#include <windows.h>

#include <cstdio>

namespace tarvik::platform {

namespace {

bool leads_somewhere(DWORD which) noexcept {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void attach_to_callers_console() noexcept {
    const bool has_output = leads_somewhere(STD_OUTPUT_HANDLE);
    const bool has_error = leads_somewhere(STD_ERROR_HANDLE);
    if ((has_output && has_error) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // The C runtime's streams were set up from the handles the process started with; they follow the
    // console only once reopened on it.
    if (!has_output) std::freopen("CONOUT$", "w", stdout);
    if (!has_error) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace tarvik::platform
