#include "app/crash_log.h"

#include <cstdio>

#include "common/constants.h"
#include "common/line_breaks.h"

namespace tarvik {
namespace {

std::string two_digits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

std::string format_crash_entry(const platform::LocalTime& time, std::string_view message) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d-", time.year);
    std::string timestamp = date + two_digits(time.month) + "-" + two_digits(time.day) + " " +
                            two_digits(time.hour) + ":" + two_digits(time.minute) + ":" +
                            two_digits(time.second);
    if (time.microsecond != 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%06d", time.microsecond);
        timestamp += fraction;
    }
    return with_crlf_line_breaks("[" + timestamp + "] " + std::string(message) + "\n");
}

CrashLog::CrashLog(platform::Files& files, platform::TextCodec& text_codec, platform::LocalClock& clock,
                   OutputWriter write_standard_output)
    : files_(files),
      text_codec_(text_codec),
      clock_(clock),
      write_standard_output_(std::move(write_standard_output)) {}

void CrashLog::log_crash(const std::string& message) {
    try {
        std::lock_guard lock(entry_lock_);
        const auto path = files_.home_directory() / std::string(CRASH_LOG_FILE_NAME);
        // An entry the file's encoding cannot represent is lost rather than written mangled.
        if (const auto encoded =
                text_codec_.utf8_to_file_encoding(format_crash_entry(clock_.now(), message))) {
            // A log that cannot be written loses the entry; there is nowhere else to say so.
            static_cast<void>(files_.append_to_file(path, *encoded));
        }
    } catch (...) {
        // The log must never fail its caller; standard output still gets the entry.
    }
    // Outside the lock: a reader that stops reading would otherwise hold up every later entry of the file.
    try {
        write_standard_output_("CRITICAL ERROR:\n" + message + "\n");
    } catch (...) {
    }
}

void CrashLog::write_to_standard_output(std::string_view text) {
    // One call for the whole echo: the stream's own lock keeps echoes of different threads apart.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void exception_hook(CrashLog& crash_log, const std::string& trace) {
    crash_log.log_crash("Unhandled Exception:\n" + trace);
}

void report_start_failure(CrashLog& crash_log, const std::string& reason) {
    std::fputs((reason + "\n").c_str(), stderr);
    std::fflush(stderr);
    crash_log.log_crash("Start Failure: " + reason);
}

}  // namespace tarvik
