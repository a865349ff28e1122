// Any bytes as the settings file: the record read over the defaults, saved and read again.
//
// Reading never fails and always gives the seven known keys first, in their order, with the file's values
// over them; what is saved is plain ASCII with CR LF line breaks and reads back as the same record; saving
// what was read back writes the same bytes again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/settings_store.h"
#include "app/settings_text.h"
#include "common/constants.h"
#include "fuzz_check.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_text_codec.h"

using tarvik::fuzz::require;

namespace {

const std::filesystem::path CONFIG_PATH = "/home/test/.deverer_config.json";

bool is_settings_file_form(const std::string& written) {
    if (written.empty() || written.back() == '\n') return false;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const auto byte = static_cast<unsigned char>(written[i]);
        if (byte >= 0x80) return false;
        if (byte == '\n' && (i == 0 || written[i - 1] != '\r')) return false;
        if (byte == '\r' && (i + 1 == written.size() || written[i + 1] != '\n')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    tarvik::fake::FakeFiles files;
    tarvik::fake::FakeTextCodec codec;
    files.contents[CONFIG_PATH] = file;
    tarvik::SettingsStore store(files, codec, CONFIG_PATH);

    // The store swallows every failure, so the reader is asked directly too: it must not throw either, and
    // the store must give exactly what it read.
    const auto from_file = tarvik::read_settings_text(file);
    const tarvik::SettingsRecord loaded = store.load_config();
    require(loaded.size() >= tarvik::DEFAULT_CONFIG.size(), "every known key is present");
    auto known = tarvik::DEFAULT_CONFIG.items().begin();
    auto read = loaded.items().begin();
    for (; known != tarvik::DEFAULT_CONFIG.items().end(); ++known, ++read) {
        require(read.key() == known.key(), "the known keys come first, in their order");
    }
    if (!from_file) {
        require(loaded == tarvik::DEFAULT_CONFIG, "an unusable file gives the plain defaults");
    } else {
        for (const auto& [key, value] : from_file->items()) {
            require(loaded.at(key) == value, "the file's values stand over the defaults");
        }
        for (const auto& [key, value] : loaded.items()) {
            require(from_file->contains(key) || tarvik::DEFAULT_CONFIG.at(key) == value,
                    "a key the file does not hold keeps its default");
        }
    }

    const std::string direct = tarvik::write_settings_text(loaded);
    require(store.save_config(loaded), "a loaded record saves");
    const std::string written = files.contents.at(CONFIG_PATH);
    require(written == direct, "the store saves what the writer writes");
    require(is_settings_file_form(written),
            "the saved file is ASCII with CR LF line breaks and none at the end");

    const auto reread = tarvik::read_settings_text(written);
    require(reread.has_value(), "a saved file reads back");
    require(*reread == loaded, "a saved file reads back as the record saved");
    require(store.load_config() == loaded, "loading a saved file gives the record saved");
    require(store.save_config(*reread), "a record read back saves");
    require(files.contents.at(CONFIG_PATH) == written, "saving what was read back writes the same bytes");
    return 0;
}
