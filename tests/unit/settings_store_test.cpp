#include "app/settings_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "app/settings_text.h"
#include "common/constants.h"
#include "common/optional_settings.h"
#include "common/settings_keys.h"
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

TEST_F(SettingsStoreTest, OptionalSettingsAreWrittenOnlyOnceTheyDifferFromTheirDefault) {
    const std::string before = write_settings_text(SettingsRecord{{"hotkey", "f2"},
                                                                  {"ptt_hotkey", "v"},
                                                                  {"play_sounds", true},
                                                                  {"start_minimized", false},
                                                                  {"show_osd", true},
                                                                  {"run_on_startup", false},
                                                                  {"ptt_mode", true},
                                                                  {"mine", "kept"}});
    files.contents[config_file] = before;
    SettingsRecord config = store.load_config();
    // What a settings page that stores every value it shows leaves in the record when nothing was changed.
    config[settings_keys::MUTE_HOTKEY] = "";
    config[settings_keys::UNMUTE_HOTKEY] = "";
    config[settings_keys::PTM_HOTKEY] = "";
    config[settings_keys::PTT_RELEASE_DELAY_MS] = 0;
    config[settings_keys::PTT_TAP_TOGGLES] = false;
    ASSERT_TRUE(store.save_config(config));
    EXPECT_EQ(files.contents[config_file], before) << "byte for byte the file it was";

    config[settings_keys::PTM_HOTKEY] = "f7";
    config[settings_keys::PTT_RELEASE_DELAY_MS] = 150;
    ASSERT_TRUE(store.save_config(config));
    const std::string& written = files.contents[config_file];
    EXPECT_TRUE(written.starts_with(before.substr(0, before.size() - 3) + ",\r\n")) << written;
    EXPECT_TRUE(
        written.ends_with("\"mine\": \"kept\",\r\n    \"ptm_hotkey\": \"f7\",\r\n"
                          "    \"ptt_release_delay_ms\": 150\r\n}"))
        << written;

    config[settings_keys::PTM_HOTKEY] = "";
    config[settings_keys::PTT_RELEASE_DELAY_MS] = 0;
    ASSERT_TRUE(store.save_config(config));
    EXPECT_EQ(files.contents[config_file], before) << "set back to the default, an option leaves the file";
}

TEST_F(SettingsStoreTest, WrongOptionalValueIsKeptInTheFileButReadsAsTheDefault) {
    files.contents[config_file] = R"({"ptt_release_delay_ms": 5000, "ptt_tap_toggles": "yes"})";
    const SettingsRecord config = store.load_config();
    EXPECT_EQ(ptt_release_delay(config), std::chrono::milliseconds(0));
    EXPECT_FALSE(ptt_tap_toggles(config));
    ASSERT_TRUE(store.save_config(config));
    EXPECT_NE(files.contents[config_file].find("\"ptt_release_delay_ms\": 5000"), std::string::npos)
        << "a hand edit is not thrown away, only not used";
}

// How each optional setting reads, whatever the file holds.
struct OptionalReadCase {
    const char* name;
    SettingsRecord config;
    std::string mute_hotkey;
    int delay_ms;
    bool tap_toggles;
};
void PrintTo(const OptionalReadCase& c, std::ostream* out) {
    *out << c.name;
}

class OptionalSettingRead : public testing::TestWithParam<OptionalReadCase> {};

TEST_P(OptionalSettingRead, WrongValueFallsBackToTheDefault) {
    const OptionalReadCase& c = GetParam();
    EXPECT_EQ(optional_hotkey(c.config, settings_keys::MUTE_HOTKEY), c.mute_hotkey);
    EXPECT_EQ(ptt_release_delay(c.config), std::chrono::milliseconds(c.delay_ms));
    EXPECT_EQ(ptt_tap_toggles(c.config), c.tap_toggles);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionalSettingRead,
    testing::Values(
        OptionalReadCase{"Absent", SettingsRecord::object(), "", 0, false},
        OptionalReadCase{
            "Set",
            {{"mute_hotkey", "ctrl+f5"}, {"ptt_release_delay_ms", 150}, {"ptt_tap_toggles", true}},
            "ctrl+f5",
            150,
            true},
        OptionalReadCase{"Bounds", {{"ptt_release_delay_ms", 2000}}, "", 2000, false},
        OptionalReadCase{"DelayAboveRange", {{"ptt_release_delay_ms", 2001}}, "", 0, false},
        OptionalReadCase{"DelayNegative", {{"ptt_release_delay_ms", -1}}, "", 0, false},
        OptionalReadCase{"DelayNotWhole", {{"ptt_release_delay_ms", 150.5}}, "", 0, false},
        OptionalReadCase{"DelayAsText", {{"ptt_release_delay_ms", "150"}}, "", 0, false},
        OptionalReadCase{"NotText", {{"mute_hotkey", 116}, {"ptt_tap_toggles", 1}}, "", 0, false},
        OptionalReadCase{
            "TruthValueOfText", {{"mute_hotkey", nullptr}, {"ptt_tap_toggles", "true"}}, "", 0, false}),
    case_name<OptionalReadCase>);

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
