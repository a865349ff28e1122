#include "platform/windows/desktop/dpi.h"

#include <cwchar>
#include <string>
#include <utility>

#include "platform/windows/utf16_text.h"

namespace tarvik::platform {
namespace {

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using GetDpiForSystemFunction = UINT(WINAPI*)();
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

// user32 is loaded in every GUI process, so its handle stays valid; only the lookup may fail.
template <typename Function>
Function user32_function(const char* name) {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

UINT screen_device_dpi() {
    const HDC screen = GetDC(nullptr);
    if (screen == nullptr) {
        return BASE_DPI;
    }
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : BASE_DPI;
}

}  // namespace

UINT window_dpi(HWND window) {
    static const auto get_dpi_for_window = user32_function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (get_dpi_for_window != nullptr && window != nullptr) {
        if (const UINT dpi = get_dpi_for_window(window); dpi != 0) {
            return dpi;
        }
    }
    return system_dpi();
}

UINT system_dpi() {
    static const auto get_dpi_for_system = user32_function<GetDpiForSystemFunction>("GetDpiForSystem");
    if (get_dpi_for_system != nullptr) {
        return get_dpi_for_system();
    }
    return screen_device_dpi();
}

UINT primary_monitor_dpi() {
    // shcore.dll has the monitor's own DPI from Windows 8.1 on; the module is kept for the process's life.
    static const auto get_dpi_for_monitor = [] {
        const HMODULE shcore = LoadLibraryW(L"shcore.dll");
        return shcore == nullptr ? nullptr
                                 : reinterpret_cast<GetDpiForMonitorFunction>(
                                       reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    }();
    if (get_dpi_for_monitor != nullptr) {
        const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        UINT dpi_x = 0;
        UINT dpi_y = 0;
        constexpr int EFFECTIVE_DPI = 0;
        if (SUCCEEDED(get_dpi_for_monitor(primary, EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x != 0) {
            return dpi_x;
        }
    }
    return system_dpi();
}

SIZE outer_size_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi) {
    static const auto adjust_for_dpi =
        user32_function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
    RECT rect{0, 0, client.cx, client.cy};
    if (adjust_for_dpi == nullptr || adjust_for_dpi(&rect, style, FALSE, ex_style, dpi) == 0) {
        AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    }
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

Font::Font(const ui::FontSpec& spec, UINT dpi) {
    LOGFONTW description{};
    // Negative: the character height without the internal leading, which is what a point size means.
    description.lfHeight = -MulDiv(spec.points, static_cast<int>(dpi), 72);
    description.lfWeight = spec.bold ? FW_BOLD : FW_NORMAL;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfQuality = CLEARTYPE_QUALITY;
    const std::wstring family = utf8_to_utf16(spec.family);
    wcsncpy(description.lfFaceName, family.c_str(), LF_FACESIZE - 1);
    handle_.reset(CreateFontIndirectW(&description));
}

SIZE text_extent(HWND window, HFONT font, const wchar_t* text) {
    SIZE size{0, 0};
    const HDC context = GetDC(window);
    const HGDIOBJ previous = SelectObject(context, font);
    GetTextExtentPoint32W(context, text, static_cast<int>(std::wcslen(text)), &size);
    SelectObject(context, previous);
    ReleaseDC(window, context);
    return size;
}

TEXTMETRICW font_metrics(HWND window, HFONT font) {
    TEXTMETRICW metrics{};
    const HDC context = GetDC(window);
    const HGDIOBJ previous = SelectObject(context, font);
    GetTextMetricsW(context, &metrics);
    SelectObject(context, previous);
    ReleaseDC(window, context);
    return metrics;
}

}  // namespace tarvik::platform
