// Any bytes as the update answer's `asset_name`: as a JSON value when they are one, else as text.
//
// The name the installer is stored under always lands directly in the temporary directory and is a plain
// file name on every system: not empty, no path separator, no drive letter or other colon, not "." or "..",
// no control character or character Windows refuses in a name, no trailing dot or space (Windows drops
// them) and no reserved device name, and it always ends in ".exe". A name from the server that already is
// one is kept with ".exe" in place of its extension; anything else that is text gives the last usable part
// or the default name; only a value that is true and not text is refused.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/settings_record.h"
#include "fuzz_check.h"
#include "update/download.h"
#include "utf8_oracle.h"

using tarvik::fuzz::require;
using tarvik::update::UpdateInfo;

namespace {

std::string upper_ascii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

bool is_reserved_device_name(std::string_view name) {
    // Windows takes the part before the first dot, without trailing spaces, as the device.
    std::string_view base = name.substr(0, name.find('.'));
    while (base.ends_with(' ')) base.remove_suffix(1);
    const std::string upper = upper_ascii(base);
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (upper == device) return true;
    }
    if (upper.size() >= 4 && (upper.starts_with("COM") || upper.starts_with("LPT"))) {
        const std::string_view number = std::string_view(upper).substr(3);
        return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\u00B9" ||
               number == "\u00B2" || number == "\u00B3";
    }
    return false;
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name.ends_with('.') || name.ends_with(' ') || is_reserved_device_name(name))
        return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F ||
            std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return tarvik::fuzz::is_utf8(name);
}

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The name with ".exe" for whatever follows its last dot (a leading dot starts no extension).
std::string as_program_name(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && lower_ascii(name.substr(dot)) == ".exe") return name;
    return (dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name) + ".exe";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    UpdateInfo asset_name;
    if (UpdateInfo::accept(bytes)) {
        asset_name = UpdateInfo::parse(bytes);
    } else if (tarvik::fuzz::is_utf8(bytes)) {
        asset_name = bytes;  // what a JSON string can hold
    } else {
        return 0;
    }
    const UpdateInfo info = {{"asset_name", asset_name}};

    std::string name;
    try {
        name = tarvik::update::installer_file_name(info);
    } catch (const tarvik::update::DownloadError&) {
        require(tarvik::is_on(asset_name) && !asset_name.is_string(),
                "only a true value that is not text is refused");
        return 0;
    }
    require(is_plain_file_name(name), "the name is a plain file name on every system");
    require(name.size() >= 4 && lower_ascii(name.substr(name.size() - 4)) == ".exe", "the name ends in .exe");
    const std::filesystem::path directory = "/tmp/tarvik-temp";
    const std::filesystem::path destination = directory / tarvik::update::path_from_utf8(name);
    require(destination.parent_path() == directory && destination.filename() == name,
            "the installer lands directly in the temporary directory");
    if (!tarvik::is_on(asset_name)) {
        require(name == tarvik::update::DEFAULT_INSTALLER_NAME, "no name gives the default name");
    } else if (is_plain_file_name(asset_name.get<std::string>())) {
        require(name == as_program_name(asset_name.get<std::string>()),
                "a plain file name from the server is kept, with the extension .exe");
    }
    return 0;
}
