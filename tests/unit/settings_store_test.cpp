#include "app/settings_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "app/settings_text.h"
#include "common/constants.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_text_codec.h"

namespace tarvik {
namespace {

// Names each case of a table after its `name` field.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& test) {
    return test.param.name;
}

class SettingsStoreTest : public testing::Test {
  protected:
    const std::filesystem::path config_file = std::filesystem::path("/home/test") / CONFIG_FILE_NAME;
    fake::FakeFiles files;
    fake::FakeTextCodec codec;
    SettingsStore store{files, codec, config_file};
};

TEST_F(SettingsStoreTest, MissingFileGivesDefaultsAndCreatesNothing) {
    EXPECT_EQ(store.load_config(), DEFAULT_CONFIG);
    EXPECT_EQ(files.replace_calls, 0);
    EXPECT_TRUE(files.contents.empty());
}

struct UnusableFileCase {
    const char* name;
    std::string content;
    std::function<void(fake::FakeFiles&, fake::FakeTextCodec&)> break_something;
};
void PrintTo(const UnusableFileCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsStoreUnusableFile : public SettingsStoreTest,
                                  public testing::WithParamInterface<UnusableFileCase> {};

// Whatever is wrong with the file, none of its members survive and the file stays as it was.
TEST_P(SettingsStoreUnusableFile, GivesPlainDefaultsAndLeavesTheFile) {
    const UnusableFileCase& c = GetParam();
    files.contents[config_file] = c.content;
    if (c.break_something) c.break_something(files, codec);

    EXPECT_EQ(store.load_config(), DEFAULT_CONFIG);
    EXPECT_EQ(files.replace_calls, 0);
    EXPECT_EQ(files.contents[config_file], c.content);
}

const std::string only_f2 = R"({"hotkey": "f2", "extra": 1})";

// Valid settings that fill `size` bytes exactly.
std::string settings_of_size(std::size_t size) {
    const std::string head = R"({"hotkey": "f2", "padding": ")";
    const std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsStoreUnusableFile,
    testing::Values(UnusableFileCase{"unreadable", only_f2, [](auto& f, auto&) { f.fail_reads = true; }},
                    UnusableFileCase{"undecodable", only_f2, [](auto&, auto& c) { c.fail_from_file = true; }},
                    UnusableFileCase{"invalid_json", R"({"hotkey": "f2",})", nullptr},
                    UnusableFileCase{"byte_order_mark", "\xef\xbb\xbf" + only_f2, nullptr},
                    UnusableFileCase{"top_level_array", "[" + only_f2 + "]", nullptr},
                    UnusableFileCase{"over_one_mebibyte", settings_of_size(1024 * 1024 + 1), nullptr}),
    case_name<UnusableFileCase>);

TEST_F(SettingsStoreTest, FileMembersMergeOverDefaultsInFileOrderUnknownKeysLast) {
    files.contents[config_file] =
        R"({"zz_unknown": [1], "ptt_mode": "false", "hotkey": "f2", "ptt_hotkey": 5, "aa_unknown": null,)"
        R"( "show_osd": 0, "zz_unknown": {"last": true}})";

    const SettingsRecord config = store.load_config();

    // Known keys keep the defaults' order; values are held exactly as read, whatever their type.
    EXPECT_EQ(config.dump(),
              R"({"hotkey":"f2","ptt_hotkey":5,"play_sounds":false,"start_minimized":false,"show_osd":0,)"
              R"("run_on_startup":false,"ptt_mode":"false","zz_unknown":{"last":true},"aa_unknown":null})");
    EXPECT_EQ(files.replace_calls, 0);
}

TEST_F(SettingsStoreTest, SaveWritesAllKeysAndLoadReadsThemBack) {
    files.contents[config_file] = R"({"hotkey": "f2", "mine": "kept"})";
    SettingsRecord config = store.load_config();
    config["ptt_hotkey"] = "\xc3\xb6";

    EXPECT_TRUE(store.save_config(config));

    const std::string& written = files.contents[config_file];
    EXPECT_EQ(written, write_settings_text(config));
    EXPECT_TRUE(written.starts_with("{\r\n    \"hotkey\": \"f2\",\r\n    \"ptt_hotkey\": \"\\u00f6\",\r\n"));
    EXPECT_EQ(store.load_config(), config);
}

struct FailedSaveCase {
    const char* name;
    std::function<void(fake::FakeFiles&, fake::FakeTextCodec&, const std::filesystem::path&)> break_it;
};
void PrintTo(const FailedSaveCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsStoreFailedSave : public SettingsStoreTest,
                                public testing::WithParamInterface<FailedSaveCase> {};

TEST_P(SettingsStoreFailedSave, IsSilentAndKeepsTheOldContent) {
    const std::string old_content = R"({"hotkey": "f2"})";
    files.contents[config_file] = old_content;
    GetParam().break_it(files, codec, config_file);
    SettingsRecord config = DEFAULT_CONFIG;
    config["hotkey"] = "f9";

    bool saved = true;
    EXPECT_NO_THROW(saved = store.save_config(config));
    EXPECT_FALSE(saved) << "the caller learns that nothing was saved";
    EXPECT_EQ(files.contents[config_file], old_content);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsStoreFailedSave,
    testing::Values(FailedSaveCase{"replace_fails", [](auto& f, auto&, auto&) { f.fail_replaces = true; }},
                    FailedSaveCase{"read_only_file",
                                   [](auto& f, auto&, auto& p) { f.read_only_paths.insert(p); }},
                    FailedSaveCase{"unencodable", [](auto&, auto& c, auto&) { c.fail_to_file = true; }}),
    case_name<FailedSaveCase>);

TEST_F(SettingsStoreTest, FileOfExactlyOneMebibyteIsStillRead) {
    files.contents[config_file] = settings_of_size(1024 * 1024);
    EXPECT_EQ(store.load_config()["hotkey"], "f2");
}

}  // namespace
}  // namespace tarvik
