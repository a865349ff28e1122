// Prints the mute state of the named sources whenever it changes, with the time, for the fault runs
// (scripts/fault-runs.sh). One long-lived client sees a change within a millisecond or two, where starting
// pactl for every look costs hundreds of milliseconds on a loaded machine. It follows the server through
// restarts: "connected" when a server answers again, "disconnected" when it goes.
//
//   tarvik_source_mute_watch SOURCE...     (the server from PULSE_SERVER)
//
// Lines: "MS connected", "MS disconnected", "MS SOURCE=yes|no|absent ...", MS in milliseconds since the
// epoch.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/sound_watch.h"

namespace {

using tarvik::watch::SourceState;

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void print_line(const std::string& what) {
    std::printf("%lld %s\n", now_ms(), what.c_str());
    std::fflush(stdout);
}

const char* written(SourceState state) {
    switch (state) {
        case SourceState::Muted:
            return "yes";
        case SourceState::Open:
            return "no";
        case SourceState::Absent:
            break;
    }
    return "absent";
}

}  // namespace

int main(int argc, char** argv) {
    const tarvik::watch::SoundWatch watch(std::vector<std::string>(argv + 1, argv + argc),
                                          {
                                              .connected = [] { print_line("connected"); },
                                              .changed =
                                                  [](const auto& states) {
                                                      std::string line;
                                                      for (const auto& [name, state] : states) {
                                                          line += (line.empty() ? "" : " ") + name + "=" +
                                                                  written(state);
                                                      }
                                                      print_line(line);
                                                  },
                                              .disconnected = [] { print_line("disconnected"); },
                                          });
    // Ends with the signal that the fault runs send it; the watch's own thread does the work.
    for (;;) ::pause();
}
