#pragma once

// The crash log: one append-only file, client-crash.log in the start-up log
// folder, that receives a start banner per run, one block for every error
// that nothing handled (any thread, Qt slots and event handlers, loop tasks,
// std::terminate) and a stack dump when the process dies of a fatal signal.
// Nothing reads it back. The desktop road installs it first of all; the
// report modes run without it.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::runtime {

inline constexpr std::string_view CRASH_LOG_FILE = "client-crash.log";
inline constexpr std::string_view CRASH_BLOCK_HEADER = "Uncaught error (most recent call last):";
inline constexpr std::string_view CRASH_CAUSE_LINE = "The above error was the direct cause of the following error:";

// startup_log_directory of this platform, the home folder and the variables
// LOCALAPPDATA and APPDATA (an empty one counts as unset), joined with
// "client-crash.log".
[[nodiscard]] std::filesystem::path crash_log_path();

// The frames of the calling thread, outermost first, demangled, without the
// innermost `skip` frames (and this function's own).
[[nodiscard]] std::vector<std::string> current_stack_frames(int skip = 0);

// The text of the error block(s) of an error: a nested chain writes the
// innermost error's block first, then an empty line, the cause line and an
// empty line before the next. Only the outermost block carries the frames.
[[nodiscard]] std::string crash_block_text(std::string_view type_name, std::exception_ptr error,
                                           const std::vector<std::string>& frames);

// The fatal-signal trace on an open descriptor (the caller keeps it open):
// a process that dies of a fatal signal writes the signal and the crashing
// thread's stack there. Disabling stops the writing; the signals then end the
// process as before.
void enable_fatal_trace(int fd) noexcept;
void disable_fatal_trace() noexcept;

class CrashLogWriter {
public:
    explicit CrashLogWriter(std::filesystem::path path);
    CrashLogWriter(const CrashLogWriter&) = delete;
    CrashLogWriter& operator=(const CrashLogWriter&) = delete;
    // The file stays open: the writer's handlers may still run while the
    // process ends.
    ~CrashLogWriter();

    [[nodiscard]] const std::filesystem::path& path() const noexcept;
    // The open file once installed; null before.
    [[nodiscard]] std::FILE* stream() const noexcept;

    // Makes the folder, opens the file for appending (line-buffered), writes
    // the banner, enables the fault dump and wraps the process's error
    // reporter and terminate handler. A second call answers the same file and
    // does nothing else. A FileError when the folder or file cannot be made.
    std::FILE* install();

    // Appends the error's block(s) and flushes; false when writing failed.
    bool write_exception(std::string_view type_name, std::exception_ptr error,
                         const std::vector<std::string>& frames);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace lorvane::runtime
