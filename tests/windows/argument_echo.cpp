// A stand-in for Tarvik.exe beside tarvik.com in the console tests: a GUI program, as the real one is, that
// writes to its standard output one line per argument it read ("[argument]") and the file name of the
// process that started it ("parent: tarvik.com"), then exits with 40 plus the number of arguments.
// With the one argument "--wait" it writes "waiting <the parent's process ID>" and waits for good, to be
// ended from outside.
#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <string>

namespace {

void write_line(const std::wstring& text) {
    const std::wstring line = text + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(), size, nullptr,
                        nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
}

struct Parent {
    DWORD id = 0;
    std::wstring file_name = L"?";
};

Parent parent_process() {
    Parent found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) found.id = entry.th32ParentProcessID;
    }
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == found.id) found.file_name = entry.szExeFile;
    }
    CloseHandle(snapshot);
    return found;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/, int /*show*/) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const Parent parent = parent_process();
    if (count == 2 && std::wstring(arguments[1]) == L"--wait") {
        write_line(L"waiting " + std::to_wstring(parent.id));
        Sleep(INFINITE);
    }
    for (int at = 1; at < count; ++at) write_line(L"[" + std::wstring(arguments[at]) + L"]");
    write_line(L"parent: " + parent.file_name);
    LocalFree(arguments);
    return 40 + count - 1;
}
