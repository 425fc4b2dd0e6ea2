#pragma once

// The road to the reader helper program: where the helper lives for each
// platform, the launch options that keep it invisible on Windows, and the one
// process-wide gateway that runs at most one helper at a time, each within
// its caller's time limit.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace lorvane::tracking {

inline constexpr std::string_view READER_PLATFORM_UNSUPPORTED =
    "Automatic Hearthstone reading is not supported on this platform";
inline constexpr std::string_view UNSUPPORTED_NATIVE_COMMAND = "Unsupported native reader command";
inline constexpr std::string_view NATIVE_READER_FOLDER = "native_reader";
inline constexpr std::string_view NATIVE_READER_MACOS_FOLDER = "macos";
inline constexpr std::string_view NATIVE_READER_PROGRAM = "lorvane-reader";
inline constexpr std::string_view NATIVE_READER_WINDOWS_PROGRAM = "lorvane-reader.exe";
inline constexpr double NATIVE_READ_DEFAULT_LIMIT = 12.0;
inline constexpr std::size_t NATIVE_READ_MAX_OUTPUT = 16777216;
inline constexpr std::size_t NATIVE_READ_MAX_ERROR = 1048576;
// The helper a development build runs on a platform that has none of its own
// (the built program with the scenario fake of the game).
inline constexpr std::string_view DEVELOPMENT_READER_VARIABLE = "LORVANE_DEV_READER";

// A helper run that ran out of time: its own limit, the wait for the
// gateway, or a stopped gateway.
class NativeReaderTimeout : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "TimeoutExpired"; }
};

// "Command '<executable> <command>' timed out after <limit> seconds", the
// limit written shortest ("12", "0.5").
[[nodiscard]] std::string native_timeout_text(const std::string& executable, std::string_view command,
                                              double limit_seconds);

struct NativeReaderLocation {
    std::filesystem::path executable;
    std::filesystem::path runtime_directory;
    std::string platform;
};

// "darwin", "win32" or "linux": the word of the platform this build runs on.
[[nodiscard]] std::string current_platform_word();

// The program DEVELOPMENT_READER_VARIABLE names in a development build (when
// set and not empty); nothing otherwise, and always nothing in a packaged
// build, which never reads the variable.
[[nodiscard]] std::optional<std::filesystem::path> development_reader_file();

class NativeReaderExecutableLocator {
public:
    // The running platform and the folder of the running program; on a
    // platform without a helper of its own, a development build's helper
    // (development_reader_file) where one is named.
    NativeReaderExecutableLocator();
    NativeReaderExecutableLocator(std::string platform_word, std::filesystem::path package_folder);

    // The helper under <package>/native_reader for the platform; for a
    // platform without one, the development helper when the locator has one,
    // else a StateError with READER_PLATFORM_UNSUPPORTED. The
    // folder is made absolute (a relative one against the working directory,
    // symbolic links resolved where they exist); the helper itself is neither
    // searched for nor required to exist.
    [[nodiscard]] NativeReaderLocation locate() const;

private:
    std::string platform_;
    std::filesystem::path package_;
    std::optional<std::filesystem::path> development_;
};

// The helper's path for the running platform.
[[nodiscard]] std::filesystem::path native_reader_path();

// The start-up data that keeps a child process invisible on Windows.
struct HiddenProcessOptions {
    unsigned startup_flags = 0;    // STARTF_USESHOWWINDOW | 0x80 (no busy cursor)
    unsigned show_window = 0;      // SW_HIDE
    unsigned creation_flags = 0;   // CREATE_NO_WINDOW
    friend bool operator==(const HiddenProcessOptions&, const HiddenProcessOptions&) = default;
};
inline constexpr unsigned STARTF_USESHOWWINDOW_FLAG = 0x1;
inline constexpr unsigned STARTF_FORCEOFFFEEDBACK_FLAG = 0x80;
inline constexpr unsigned SW_HIDE_VALUE = 0;
inline constexpr unsigned CREATE_NO_WINDOW_FLAG = 0x08000000;

// The options for "win32"; nothing for any other platform.
[[nodiscard]] std::optional<HiddenProcessOptions> hidden_process_options(std::string_view platform_word);

// What a helper run left: its exit status (minus the signal number when a
// signal ended it), both outputs decoded from UTF-8 with U+FFFD for each
// ill-formed sequence, and whether standard output passed its cap.
struct CompletedNativeProcess {
    int returncode = 0;
    std::string stdout_text;
    std::string stderr_text;
    bool output_overflow = false;
};

class NativeReaderGateway {
public:
    // The whole environment every helper gets ("NAME=value" items).
    explicit NativeReaderGateway(std::vector<std::string> environment);
    NativeReaderGateway(const NativeReaderGateway&) = delete;
    NativeReaderGateway& operator=(const NativeReaderGateway&) = delete;

    // True when a file or folder is at the path; never throws.
    [[nodiscard]] bool available(const std::filesystem::path& path) const;

    // Runs the helper once with one command ("rank", "region", "collection"
    // or "diagnose"; anything else is a ValueError before anything starts).
    // The wait for the gateway counts against the limit; a run past it is
    // killed and raises NativeReaderTimeout. A helper that cannot start
    // raises std::system_error.
    [[nodiscard]] CompletedNativeProcess read(const std::filesystem::path& executable, std::string_view command,
                                              double limit_seconds = NATIVE_READ_DEFAULT_LIMIT);

    // Kills the running helper now; every later read raises the time-out
    // error at once without starting a process.
    void stop();

private:
    const std::vector<std::string> environment_;
    // One read at a time: busy_ is set while a helper runs; waiters sleep on
    // free_ until it clears or their deadline passes.
    std::mutex lock_;
    std::condition_variable free_;
    bool busy_ = false;  // guarded by lock_
    std::stop_source stop_;
};

// The one gateway of the process, made on first use with the environment of
// that moment and never destroyed.
[[nodiscard]] NativeReaderGateway& native_reader();

}  // namespace lorvane::tracking
