#include "update/download.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "common/ascii_text.h"
#include "common/constants.h"
#include "common/settings_record.h"
#include "common/shown_text.h"
#include "update/http_exchange.h"

namespace tarvik::update {
namespace {

std::int64_t parse_decimal(std::string_view text) {
    text = trim_ascii_white_space(text);
    // from_chars takes a minus sign but not a plus sign.
    if (text.starts_with('+') && !text.starts_with("+-")) {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        std::string message = "The download's size is not a whole number: \"";
        message += shown_text(text, MAX_SHOWN_SIZE_TEXT);
        message += "\".";
        throw DownloadError(message);
    }
    return value;
}

std::int64_t whole_part(double number) {
    const double truncated = std::trunc(number);
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    constexpr double LIMIT = 9223372036854775808.0;
    if (!std::isfinite(truncated) || truncated >= LIMIT || truncated < -LIMIT) {
        throw DownloadError("The download's size is too large.");
    }
    return static_cast<std::int64_t>(truncated);
}

std::int64_t size_as_whole_number(const UpdateInfo& size) {
    switch (size.type()) {
        case UpdateInfo::value_t::boolean:
            return size.get<bool>() ? 1 : 0;
        case UpdateInfo::value_t::number_integer:
            return size.get<std::int64_t>();
        case UpdateInfo::value_t::number_unsigned:
            if (size.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                throw DownloadError("The download's size is too large.");
            }
            return static_cast<std::int64_t>(size.get<std::uint64_t>());
        case UpdateInfo::value_t::number_float:
            return whole_part(size.get<double>());
        case UpdateInfo::value_t::string:
            return parse_decimal(size.get<std::string>());
        default:
            throw DownloadError("The download's size is not a number.");
    }
}

// Windows opens a device, not a file, for these names, with any extension and trailing blanks before it
// ("nul.exe", "COM1 .txt"); writing the installer there would send it to a port or lose it.
bool is_reserved_device_name(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (base.ends_with(' ')) {
        base.remove_suffix(1);
    }
    const std::string upper = upper_ascii(base);
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (upper == device) return true;
    }
    if (upper.starts_with("COM") || upper.starts_with("LPT")) {
        // Digits 0 to 9 and the superscripts one to three, which Windows counts as digits here.
        const std::string_view number = std::string_view(upper).substr(3);
        return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\u00B9" ||
               number == "\u00B2" || number == "\u00B3";
    }
    return false;
}

// A name that means the same plain file on every system. On Windows a colon names a drive ("C:C:x" would
// land in drive C's current folder) or a stream, control characters and <>"|?* are refused, trailing dots
// and blanks are dropped (so "..." names the folder itself) and device names open devices.
bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name.ends_with('.') || name.ends_with(' ') || is_reserved_device_name(name)) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F ||
               std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
    });
}

// The name with ".exe" in place of its extension; a name that starts with its only dot keeps it whole.
std::string with_exe_extension(std::string name) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        if (upper_ascii(std::string_view(name).substr(dot)) == ".EXE") {
            return name;
        }
        name.erase(dot);
    }
    return name + ".exe";
}

bool is_https_url(std::string_view url) {
    return url.size() > 8 && upper_ascii(url.substr(0, 8)) == "HTTPS://";
}

}  // namespace

std::string installer_file_name(const UpdateInfo& info) {
    const auto found = info.find("asset_name");
    if (found == info.end() || !is_on(*found)) {
        return std::string(DEFAULT_INSTALLER_NAME);
    }
    if (!found->is_string()) {
        throw DownloadError("The installer's file name is not text.");
    }
    std::string name = found->get<std::string>();
    // A name from the server never chooses the directory: only its last component is kept.
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const auto is_ascii_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') {
        name.erase(0, 2);
    }
    if (!is_plain_file_name(name)) {
        return std::string(DEFAULT_INSTALLER_NAME);
    }
    return with_exe_extension(name);
}

std::optional<std::int64_t> announced_size(const std::optional<std::string>& content_length,
                                           const UpdateInfo& info) {
    if (content_length && !content_length->empty()) {
        return parse_decimal(*content_length);
    }
    const auto size = info.find("size");
    if (size != info.end() && is_on(*size)) {
        return size_as_whole_number(*size);
    }
    return std::nullopt;
}

std::int64_t download_total(const std::optional<std::string>& content_length, const UpdateInfo& info) {
    return announced_size(content_length, info).value_or(0);
}

std::int64_t progress_percent(std::int64_t received, std::int64_t total) {
    // Both are non-negative here, so truncating division is the floor.
    return received * 100 / total;
}

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::unique_ptr<platform::InstallerFile> download_installer(
    platform::HttpClient& client, const UpdateInfo& info, platform::InstallerLauncher& launcher,
    platform::HttpTimeouts timeouts, const std::function<void(std::int64_t percent)>& on_progress) {
    const std::string name = installer_file_name(info);
    const UpdateInfo& url = info.at("download_url");
    if (!url.is_string()) {
        throw DownloadError("The download URL is not text.");
    }
    if (!is_https_url(url.get_ref<const std::string&>())) {
        throw DownloadError("The download URL is not an https URL.");
    }
    const auto response = client.get(url.get<std::string>(), APP_NAME, timeouts);
    require_success_status(*response);
    const std::optional<std::int64_t> announced = announced_size(response->header("Content-Length"), info);
    const std::int64_t total = announced.value_or(0);
    if (total > MAX_INSTALLER_BYTES) {
        throw DownloadError("The download announces " + std::to_string(total) +
                            " bytes, more than an installer may hold (" +
                            std::to_string(MAX_INSTALLER_BYTES) + ").");
    }
    const std::int64_t limit = announced.value_or(MAX_INSTALLER_BYTES);

    // Only now, with the answer accepted, is a file made.
    std::unique_ptr<platform::InstallerFile> file = launcher.create_file(name);
    std::vector<char> buffer(READ_SIZE);
    std::int64_t received = 0;
    while (const std::size_t count = response->read(buffer.data(), buffer.size())) {
        received += static_cast<std::int64_t>(count);
        if (received > limit) {
            throw DownloadError(announced ? "The download is longer than the " + std::to_string(limit) +
                                                " bytes it announced."
                                          : "The download is longer than an installer may be (" +
                                                std::to_string(limit) + " bytes).");
        }
        file->write(std::string_view(buffer.data(), count));
        if (total > 0) {
            on_progress(progress_percent(received, total));
        }
    }
    file->finish_writing();
    return file;
}

}  // namespace tarvik::update
