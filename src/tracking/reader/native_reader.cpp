/*
 * Finds the helper program for the platform and runs it for one command at a time, handing back
 * its exit status and repaired output. Reads on one gateway queue on a mutex and condition
 * variable, and a single deadline covers both the wait and the run. Running out of time and being
 * stopped end in the same timeout exception, so callers handle one case. A stop is final: its
 * request is never withdrawn, and later reads with a known command fail at once.
 */
#include "tracking/reader/native_reader.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <system_error>

#include "capture/logs/log_lines.h"
#include "net/https.h"
#include "runtime/child_process.h"
#include "runtime/profile/platform_paths.h"

#if defined(_WIN32)
#include <stdlib.h>
#define environ _environ
#else
extern char** environ;
#endif

namespace lorvane::tracking {

namespace {

constexpr std::array<std::string_view, 4> NATIVE_COMMANDS = {"rank", "region", "collection", "diagnose"};

// Gives the shortest text that reads back as the same number, so a limit of 5.0 appears as "5" and
// 0.5 as "0.5".
std::string shortest(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string native_timeout_text(const std::string& executable, std::string_view command, double limit_seconds) {
    return "Command '" + executable + " " + std::string(command) + "' timed out after " + shortest(limit_seconds) +
           " seconds";
}

std::string current_platform_word() {
#if defined(__APPLE__)
    return "darwin";
#elif defined(_WIN32)
    return "win32";
#else
    return "linux";
#endif
}

std::optional<std::filesystem::path> development_reader_file() {
    if (auto value = net::development_variable(DEVELOPMENT_READER_VARIABLE)) return std::filesystem::path(*value);
    return std::nullopt;
}

// Only this constructor looks up the development file; a locator built from an explicit platform
// and folder has none.
NativeReaderExecutableLocator::NativeReaderExecutableLocator()
    : NativeReaderExecutableLocator(current_platform_word(), runtime::executable_directory()) {
    development_ = development_reader_file();
}

NativeReaderExecutableLocator::NativeReaderExecutableLocator(std::string platform_word,
                                                             std::filesystem::path package_folder)
    : platform_(std::move(platform_word)), package_(std::move(package_folder)) {}

NativeReaderLocation NativeReaderExecutableLocator::locate() const {
    // Absolute, so the path still names the helper once it runs in its own folder.
    std::error_code error;
    std::filesystem::path base = std::filesystem::weakly_canonical(package_ / NATIVE_READER_FOLDER, error);
    // The fallback tidies the path as text only and does not resolve links.
    if (error || base.is_relative()) base = std::filesystem::absolute(package_ / NATIVE_READER_FOLDER).lexically_normal();
    std::filesystem::path executable;
    if (platform_ == "win32") {
        executable = base / NATIVE_READER_WINDOWS_PROGRAM;
    } else if (platform_ == "darwin") {
        // Chosen before the development file is considered, so that override has no effect on
        // Windows or macOS.
        executable = base / NATIVE_READER_MACOS_FOLDER / NATIVE_READER_PROGRAM;
    } else if (development_) {
        executable = std::filesystem::absolute(*development_).lexically_normal();
    } else {
        throw StateError(std::string(READER_PLATFORM_UNSUPPORTED));
    }
    return NativeReaderLocation{executable, executable.parent_path(), platform_};
}

std::filesystem::path native_reader_path() { return NativeReaderExecutableLocator().locate().executable; }

// read() uses only whether a value is present, to set the launch's hidden-window switch.
std::optional<HiddenProcessOptions> hidden_process_options(std::string_view platform_word) {
    if (platform_word != "win32") return std::nullopt;
    return HiddenProcessOptions{STARTF_USESHOWWINDOW_FLAG | STARTF_FORCEOFFFEEDBACK_FLAG, SW_HIDE_VALUE,
                                CREATE_NO_WINDOW_FLAG};
}

NativeReaderGateway::NativeReaderGateway(std::vector<std::string> environment) : environment_(std::move(environment)) {}

// The error-code form makes a path that can't be examined count as absent instead of throwing.
bool NativeReaderGateway::available(const std::filesystem::path& path) const {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

CompletedNativeProcess NativeReaderGateway::read(const std::filesystem::path& executable, std::string_view command,
                                                 double limit_seconds) {
    bool known = false;
    // Checked before queueing, so an unknown command neither waits for the gateway nor starts a
    // process.
    for (const std::string_view word : NATIVE_COMMANDS) known = known || word == command;
    if (!known) throw ValueError(std::string(UNSUPPORTED_NATIVE_COMMAND));

    using Clock = std::chrono::steady_clock;
    const std::string program = executable.string();
    // A negative limit becomes 0. Infinity and NaN become 1e9 seconds, which still fits a 64-bit
    // nanosecond clock: 1e18 out of about 9.2e18.
    const double limit = std::isfinite(limit_seconds) ? std::max(limit_seconds, 0.0) : 1e9;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    // Quotes the limit as the caller gave it, not the adjusted one.
    auto timeout = [&] { return NativeReaderTimeout(native_timeout_text(program, command, limit_seconds)); };

    if (stop_.stop_requested()) throw timeout();
    {
        std::unique_lock guard(lock_);
        // The predicate is tested before any waiting, so even a limit of 0 gets through when the
        // gateway is free.
        if (!free_.wait_until(guard, deadline, [this] { return !busy_; })) throw timeout();
        busy_ = true;
    }
    // Hands the gateway to the next waiter however this read ends.
    struct Release {
        NativeReaderGateway& gateway;
        ~Release() {
            {
                const std::lock_guard guard(gateway.lock_);
                gateway.busy_ = false;
            }
            // One wake-up is enough, as only one reader can take the gateway; it comes after the
            // lock is released so the woken thread need not wait for it.
            gateway.free_.notify_one();
        }
    } release{*this};
    // A stop may have come while this read was queued, since stop() does not wake waiters.
    // Throwing here is fine for the next one: the release object already exists and frees the
    // gateway.
    if (stop_.stop_requested()) throw timeout();

    const bool hidden = hidden_process_options(current_platform_word()).has_value();
    // The child gets what the queue left of the deadline. If a 5-second read waits 3 seconds,
    // about 2 remain; if nothing remains, 1 millisecond is given so the deadline is not already
    // past.
    runtime::ChildLaunch launch{
        .executable = program,
        .arguments = {program, std::string(command)},
        .environment = environment_,
        .working_directory = executable.parent_path().string(),
        .deadline = std::max(deadline, Clock::now() + std::chrono::milliseconds(1)),
        .max_output = NATIVE_READ_MAX_OUTPUT,
        .max_error = NATIVE_READ_MAX_ERROR,
        .hidden_window = hidden,
    };
    runtime::ChildOutcome outcome = runtime::run_child_process(launch, stop_.get_token());
    if (outcome.timed_out) throw timeout();
    // A failing exit status or cut-off output is not an error here; both are passed on for the
    // decoder to judge.
    return CompletedNativeProcess{outcome.exit_status, capture::repair_utf8(outcome.output),
                                  capture::repair_utf8(outcome.error_output), outcome.output_overflow};
}

void NativeReaderGateway::stop() { stop_.request_stop(); }

NativeReaderGateway& native_reader() {
    // Never destroyed: a thread still reading at exit must not meet a destroyed mutex.
    static NativeReaderGateway* const NATIVE_READER = [] {
        // Copied once, on the first call, so later changes to the process environment don't reach
        // the helper.
        std::vector<std::string> environment;
        for (char** item = environ; item != nullptr && *item != nullptr; ++item) environment.emplace_back(*item);
        return new NativeReaderGateway(std::move(environment));
    }();
    return *NATIVE_READER;
}

}  // namespace lorvane::tracking
