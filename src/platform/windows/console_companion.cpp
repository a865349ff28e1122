// The program's console half. Tarvik.exe is a GUI program: cmd and PowerShell start it and return to the
// prompt at once, so the command line's answer would land after the prompt and its exit code would be lost.
// This console program ships beside it as tarvik.com, which both shells pick before Tarvik.exe for a bare
// `tarvik`: it starts Tarvik.exe from its own folder with the same arguments and the same standard handles,
// waits for it and ends with its exit code. Without arguments it only starts the program and returns, as
// the Start menu would. Kept to the system's calls so that the file stays small.
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/windows/control/forwarded_command_line.h"
#include "platform/windows/unique_handle.h"

namespace {

using tarvik::platform::KernelHandle;

constexpr int EXIT_NOT_STARTED = 1;

std::wstring own_module_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

void write_error(std::wstring_view text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(error, &mode)) {
        WriteConsoleW(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0) return;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

int report_not_started(const std::wstring& program) {
    const DWORD code = GetLastError();
    wchar_t* reason = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&reason), 0, nullptr);
    std::wstring text = L"tarvik: cannot start " + program + L": ";
    text += reason != nullptr ? std::wstring(reason) : L"error " + std::to_wstring(code);
    LocalFree(reason);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    write_error(text + L"\r\n");
    return EXIT_NOT_STARTED;
}

// The program started for good: nothing of this console goes with it, and nothing waits for it.
int start_detached(const std::wstring& program, std::wstring command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &created)) {
        return report_not_started(program);
    }
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    return 0;
}

// An inheritable copy of one standard handle; null where there is none to pass on.
KernelHandle inheritable_copy(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return KernelHandle();
    }
    return KernelHandle(copy);
}

// Ends the program when this process ends, however that comes: Ctrl+C or Ctrl+Break (whose default answer
// ends this process), the console window closed, a kill. A command that is given up on leaves nothing behind.
KernelHandle job_ending_with_this_process() {
    KernelHandle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job &&
        !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        job.reset();
    }
    return job;
}

// Runs the program with this console's standard handles and gives its exit code.
int run_attached(const std::wstring& program, std::wstring command_line) {
    const KernelHandle input = inheritable_copy(STD_INPUT_HANDLE);
    const KernelHandle output = inheritable_copy(STD_OUTPUT_HANDLE);
    const KernelHandle error = inheritable_copy(STD_ERROR_HANDLE);
    // Only these three are inherited, not whatever else this process was handed as inheritable.
    HANDLE inherited[3];
    DWORD inherited_count = 0;
    for (const KernelHandle* handle : {&input, &output, &error}) {
        if (*handle) inherited[inherited_count++] = handle->get();
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = error.get();
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::string list_memory(list_size, '\0');
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    DWORD flags = CREATE_SUSPENDED;
    if (inherited_count > 0 && InitializeProcThreadAttributeList(list, 1, 0, &list_size)) {
        if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                      inherited_count * sizeof(HANDLE), nullptr, nullptr)) {
            startup.lpAttributeList = list;
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        }
    }
    PROCESS_INFORMATION created{};
    const BOOL started =
        CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, inherited_count > 0, flags,
                       nullptr, nullptr, &startup.StartupInfo, &created);
    const DWORD start_error = GetLastError();
    if (startup.lpAttributeList != nullptr) DeleteProcThreadAttributeList(list);
    if (!started) {
        SetLastError(start_error);
        return report_not_started(program);
    }
    const KernelHandle thread(created.hThread);
    const KernelHandle process(created.hProcess);
    // Without a job (one this process may not nest) the program still runs; it only outlives a Ctrl+C.
    const KernelHandle job = job_ending_with_this_process();
    if (job) AssignProcessToJobObject(job.get(), process.get());
    ResumeThread(thread.get());

    WaitForSingleObject(process.get(), INFINITE);
    DWORD exit_code = EXIT_NOT_STARTED;
    GetExitCodeProcess(process.get(), &exit_code);
    return static_cast<int>(exit_code);
}

}  // namespace

int main() {
    using namespace tarvik::platform;
    const std::wstring module = own_module_path();
    const std::wstring program = module.empty() ? std::wstring() : beside_module(module, TARVIK_PROGRAM_FILE);
    if (program.empty()) return report_not_started(L"" TARVIK_PROGRAM_FILE);
    const std::wstring_view own_line = GetCommandLineW();
    std::wstring command_line = forwarded_command_line(program, own_line);
    if (holds_no_argument(arguments_after_program_name(own_line))) {
        return start_detached(program, std::move(command_line));
    }
    return run_attached(program, std::move(command_line));
}
