#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/local_clock.h"
#include "platform/text_codec.h"

namespace tarvik {

// "[{timestamp}] {message}\n" with every line break written as CR LF; the fraction of the second is left out
// when the microseconds are 0.
std::string format_crash_entry(const platform::LocalTime& time, std::string_view message);

// The crash log in the home directory, echoed to standard output. Callable from any thread; entries are
// written whole, one at a time; it never fails (an entry that cannot be written to the file is lost). The
// echo is made outside the log's lock, so a blocked standard output delays only its own caller's entry.
class CrashLog {
  public:
    using OutputWriter = std::function<void(std::string_view)>;

    CrashLog(platform::Files& files, platform::TextCodec& text_codec, platform::LocalClock& clock,
             OutputWriter write_standard_output = write_to_standard_output);

    void log_crash(const std::string& message);

    static void write_to_standard_output(std::string_view text);

  private:
    platform::Files& files_;
    platform::TextCodec& text_codec_;
    platform::LocalClock& clock_;
    OutputWriter write_standard_output_;
    std::mutex entry_lock_;
};

// The handler for failures that escape to the top of the main thread.
void exception_hook(CrashLog& crash_log, const std::string& trace);

// For a start that cannot go on: `reason` on standard error for the person who started the program, and a
// crash-log entry.
void report_start_failure(CrashLog& crash_log, const std::string& reason);

}  // namespace tarvik
