// Saves the settings without end, through the same store and file operations as the program, for the fault
// runs that kill a save half-way (scripts/fault-runs.sh). Each save writes the defaults plus a member
// "save_number" that counts up from the number given, so a file found after a kill tells which save wrote it.
// With a count, it ends after that many saves.
//
//   tarvik_settings_save_driver SETTINGS_FILE FIRST_SAVE_NUMBER [COUNT]
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/settings_store.h"
#include "common/constants.h"
#include "platform/linux/system/files_posix.h"
#include "platform/linux/system/text_codec_iconv.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: tarvik_settings_save_driver SETTINGS_FILE FIRST_SAVE_NUMBER [COUNT]\n", stderr);
        return 2;
    }
    const long long first = std::atoll(argv[2]);
    const long long end = argc == 4 ? first + std::atoll(argv[3]) : LLONG_MAX;
    tarvik::platform::LinuxFiles files;
    tarvik::platform::LinuxTextCodec codec;
    tarvik::SettingsStore store(files, codec, argv[1]);
    tarvik::SettingsRecord config = tarvik::DEFAULT_CONFIG;
    for (long long number = first; number < end; ++number) {
        config["save_number"] = number;
        // A failed save is one the fault runs look for in the file itself.
        static_cast<void>(store.save_config(config));
    }
}
