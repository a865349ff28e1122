// The settings' read and write: the file read over the defaults at start, the whole record written on save,
// and the control loop's view taken from the record when it changed.
#include <benchmark/benchmark.h>

#include "app/settings_store.h"
#include "common/constants.h"
#include "mute/control_loop.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_text_codec.h"

namespace tarvik {
namespace {

const std::filesystem::path CONFIG_PATH = "/home/user/.deverer_config.json";

SettingsRecord saved_record() {
    SettingsRecord config = DEFAULT_CONFIG;
    config["hotkey"] = "ctrl+alt+f9";
    config["ptt_mode"] = true;
    config["show_osd"] = false;
    return config;
}

void BM_SettingsLoad(benchmark::State& state) {
    fake::FakeFiles files;
    fake::FakeTextCodec codec;
    SettingsStore store(files, codec, CONFIG_PATH);
    if (!store.save_config(saved_record())) {
        state.SkipWithError("the settings could not be saved");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.load_config());
    }
}
BENCHMARK(BM_SettingsLoad);

void BM_SettingsSave(benchmark::State& state) {
    fake::FakeFiles files;
    fake::FakeTextCodec codec;
    SettingsStore store(files, codec, CONFIG_PATH);
    const SettingsRecord config = saved_record();
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.save_config(config));
    }
}
BENCHMARK(BM_SettingsSave);

void BM_LoopSettingsFromRecord(benchmark::State& state) {
    const SettingsRecord config = saved_record();
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_loop_settings(config));
    }
}
BENCHMARK(BM_LoopSettingsFromRecord);

}  // namespace
}  // namespace tarvik
