// Prints the mute state of the named sources whenever it changes, with the time, for the fault runs
// (scripts/fault-runs.sh). One long-lived client sees a change within a millisecond or two, where starting
// pactl for every look costs hundreds of milliseconds on a loaded machine. It follows the server through
// restarts: "connected" when a server answers again, "disconnected" when it goes.
//
//   tarvik_source_mute_watch SOURCE...     (the server from PULSE_SERVER)
//
// Lines: "MS connected", "MS disconnected", "MS SOURCE=yes|no|absent ...", MS in milliseconds since the
// epoch.
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Watch {
    std::vector<std::string> names;
    std::map<std::string, std::string> seen;  // filled by one listing
    std::string last_printed;
    bool listing = false;
    bool list_again = false;
};

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void print_line(const std::string& what) {
    std::printf("%lld %s\n", now_ms(), what.c_str());
    std::fflush(stdout);
}

void list_sources(pa_context* context, Watch& watch);

void on_source(pa_context* context, const pa_source_info* info, int eol, void* opaque) {
    auto& watch = *static_cast<Watch*>(opaque);
    if (eol == 0 && info != nullptr) {
        watch.seen[info->name] = info->mute != 0 ? "yes" : "no";
        return;
    }
    std::string line;
    for (const auto& name : watch.names) {
        const auto found = watch.seen.find(name);
        line +=
            (line.empty() ? "" : " ") + name + "=" + (found == watch.seen.end() ? "absent" : found->second);
    }
    if (line != watch.last_printed) {
        print_line(line);
        watch.last_printed = line;
    }
    watch.listing = false;
    if (watch.list_again) list_sources(context, watch);
}

void list_sources(pa_context* context, Watch& watch) {
    if (watch.listing) {
        watch.list_again = true;  // a change during a listing may not be in it
        return;
    }
    watch.listing = true;
    watch.list_again = false;
    watch.seen.clear();
    if (pa_operation* operation = pa_context_get_source_info_list(context, on_source, &watch))
        pa_operation_unref(operation);
}

}  // namespace

int main(int argc, char** argv) {
    Watch watch;
    watch.names.assign(argv + 1, argv + argc);
    pa_mainloop* mainloop = pa_mainloop_new();
    for (;;) {
        watch.listing = false;
        watch.last_printed.clear();
        pa_context* context = pa_context_new(pa_mainloop_get_api(mainloop), "source-mute-watch");
        pa_context_set_subscribe_callback(
            context,
            [](pa_context* c, pa_subscription_event_type_t, uint32_t, void* w) {
                list_sources(c, *static_cast<Watch*>(w));
            },
            &watch);
        bool ready = false;
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            for (;;) {
                const pa_context_state_t state = pa_context_get_state(context);
                if (!PA_CONTEXT_IS_GOOD(state)) break;
                if (state == PA_CONTEXT_READY && !ready) {
                    ready = true;
                    print_line("connected");
                    if (pa_operation* operation =
                            pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
                        pa_operation_unref(operation);
                    list_sources(context, watch);
                }
                if (pa_mainloop_iterate(mainloop, 1, nullptr) < 0) break;
            }
        }
        if (ready) print_line("disconnected");
        pa_context_disconnect(context);
        pa_context_unref(context);
        ::usleep(2000);
    }
}
