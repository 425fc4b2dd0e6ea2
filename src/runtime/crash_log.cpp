/*
 * Appends crash reports to a log file for uncaught errors, std::terminate and, outside Windows,
 * fatal signals. install() opens the file and then points three hooks at it: the signal handlers,
 * the error reporter and the terminate handler. Exception reports are first built in memory by
 * append_block() and then written under one process-wide mutex, while the signal handler takes no
 * lock and writes straight to the descriptor. The reporter shares ownership of State, so it works
 * on after the writer is gone, and the stream is left open because the hooks keep using it.
 */
#include "runtime/crash_log.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/atomic_file.h"
#include "base/iso_time.h"
#include "runtime/error_report.h"
#include "runtime/error_text.h"
#include "runtime/profile/platform_paths.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif
#if !defined(_WIN32)
#include <execinfo.h>
#include <unistd.h>
#endif

namespace lorvane::runtime {

struct CrashLogWriter::State {
    explicit State(std::filesystem::path file) : path(std::move(file)) {}
    const std::filesystem::path path;
    // Null until install() has opened the file; write_text() reports failure for a null stream.
    std::FILE* stream = nullptr;
    std::mutex install_mutex;
};

namespace {

// Held while one block is formatted and written, so the blocks of two
// threads never interleave. Never taken by the signal handler. A plain mutex:
// ThreadSanitizer does not see the lock a timed mutex's timed wait takes.
std::mutex& block_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Takes the block mutex unless another thread keeps it past the limit (a
// thread that terminates while another one writes waits for it, not forever).
bool lock_block_within(std::chrono::milliseconds limit) {
    // The mutex is tried before the clock is read, so even a zero limit gets one attempt. On true
    // the caller owns the mutex and must unlock it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!block_mutex().try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A variable that is set but empty counts as unset.
std::optional<std::filesystem::path> non_empty_variable(const char* name) {
    auto value = environment_path(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::string demangled(const std::string& symbol) {
#if defined(__GNUG__)
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free. "_Z3foov" becomes "foo()";
    // a name it rejects is returned unchanged.
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                std::free);
    if (status == 0 && text) return text.get();
#endif
    return symbol;
}

// "module(symbol+offset) [address]" as "  at function (module+offset)".
std::string frame_line(const char* raw) {
    const std::string text(raw);
    const auto open = text.find('(');
    // The search starts at the opening bracket, so an earlier closing one cannot give a negative
    // length. "app(_Z3foov+0x1a) [0x40]" splits into app, _Z3foov and +0x1a and, once demangled,
    // reads "  at foo() (app+0x1a)"; "app(+0x1a) [0x40]" has no symbol and reads "  at app+0x1a".
    const auto close = text.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return "  at " + text;
    const std::string module = text.substr(0, open);
    const std::string inside = text.substr(open + 1, close - open - 1);
    const auto plus = inside.find('+');
    const std::string symbol = inside.substr(0, plus);
    const std::string offset = plus == std::string::npos ? std::string() : inside.substr(plus);
    if (symbol.empty()) return "  at " + module + offset;
    return "  at " + demangled(symbol) + " (" + module + offset + ")";
}

// An exception_ptr gives no direct access to its object, so the error is rethrown to read what().
// Anything not derived from std::exception, or with an empty text, leaves just the type name.
std::string last_line(std::string_view type_name, const std::exception_ptr& error) {
    std::string text;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
    }
    std::string line(type_name);
    if (!text.empty()) line += ": " + text;
    return line;
}

// The error that this one wraps through std::nested_exception, if any.
std::exception_ptr nested_of(const std::exception_ptr& error) {
    if (!error) return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception& nested) {
        // May be null when nothing was being handled as the wrapper was made; append_block() then
        // treats the error as having no cause.
        return nested.nested_ptr();
    } catch (...) {
    }
    return nullptr;
}

// Recurses before writing its own block, so the innermost cause comes first and the error itself
// last. Frames belong to the outermost error; causes are written without any. The depth limit
// bounds the recursion: starting at 0, at most 65 blocks are written and deeper causes are left
// out.
void append_block(std::string& out, std::string_view type_name, const std::exception_ptr& error,
                  const std::vector<std::string>& frames, int depth) {
    if (depth < 64) {
        if (const auto cause = nested_of(error)) {
            append_block(out, error_type_name(cause), cause, {}, depth + 1);
            out += "\n";
            out += CRASH_CAUSE_LINE;
            out += "\n\n";
        }
    }
    out += CRASH_BLOCK_HEADER;
    out += "\n";
    for (const auto& frame : frames) {
        out += frame;
        out += "\n";
    }
    out += last_line(type_name, error);
    out += "\n";
}

bool write_text(std::FILE* stream, const std::string& text) {
    if (stream == nullptr) return false;
    std::lock_guard lock(block_mutex());
    // Cleared so that the reporter, which reads errno after a failure, does not pick up an older
    // error.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // The flush comes first in the condition, so whatever was buffered is pushed out even after a
    // short write.
    return std::fflush(stream) == 0 && written && std::ferror(stream) == 0;
}

void line_on_stderr(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// ---- fault dump -----------------------------------------------------------

constexpr std::array<int, 5> FATAL_SIGNALS = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The descriptor the signal handler writes to; -1 turns the text off. Atomic because the handler
// may read it at any moment.
std::atomic<int> fault_fd{-1};

const char* fatal_signal_line(int signal) noexcept {
    switch (signal) {
        case SIGSEGV: return "Fatal signal: Segmentation fault (SIGSEGV)\n";
        case SIGBUS: return "Fatal signal: Bus error (SIGBUS)\n";
        case SIGILL: return "Fatal signal: Illegal instruction (SIGILL)\n";
        case SIGFPE: return "Fatal signal: Floating-point exception (SIGFPE)\n";
        case SIGABRT: return "Fatal signal: Aborted (SIGABRT)\n";
        default: return "Fatal signal\n";
    }
}

#if !defined(_WIN32)
// Continues after partial writes: if 4 of 10 bytes go out, the next call starts at the fifth. An
// interrupted call is repeated, while any other error or a zero result gives up, as a handler has
// nowhere to report it.
void write_all(int fd, const char* text) noexcept {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t done = ::write(fd, text, left);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        text += done;
        left -= static_cast<std::size_t>(done);
    }
}

// Only async-signal-safe calls on the file's descriptor (backtrace was loaded
// during installation), then the default disposition ends the process.
void on_fatal_signal(int signal) {
    const int fd = fault_fd.load();
    if (fd >= 0) {
        write_all(fd, "\n");
        write_all(fd, fatal_signal_line(signal));
        write_all(fd, "Stack of the faulting thread (most recent call first):\n");
        void* frames[128];
        const int count = ::backtrace(frames, 128);
        ::backtrace_symbols_fd(frames, count, fd);
    }
    // The signal is blocked while its own handler runs, so the raised one is delivered when the
    // handler returns and meets the default action. The process thus ends with the original signal
    // as its status.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(signal, &plain, nullptr);
    ::raise(signal);
}

void enable_fault_dump(int fd) noexcept {
    void* warm[4];
    (void)::backtrace(warm, 4);  // loads the unwinder now, outside any handler
    // Stored before the handlers are set, so a fault right after the first sigaction already finds
    // its target.
    fault_fd.store(fd);
    // Static because the system goes on using this memory after the function returns. Together
    // with SA_ONSTACK it lets the handler run when the normal stack is exhausted; sigaltstack
    // covers only the calling thread.
    static std::array<char, 256 * 1024> alternate_stack{};
    stack_t stack{};
    stack.ss_sp = alternate_stack.data();
    stack.ss_size = alternate_stack.size();
    stack.ss_flags = 0;
    (void)::sigaltstack(&stack, nullptr);
    for (const int signal : FATAL_SIGNALS) {
        struct sigaction action {};
        action.sa_handler = on_fatal_signal;
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        (void)::sigaction(signal, &action, nullptr);
    }
}
#else
void enable_fault_dump(int) noexcept {}
#endif

// ---- std::terminate -------------------------------------------------------

std::terminate_handler previous_terminate = nullptr;
// Holds the stream until the first on_terminate() claims it.
std::atomic<std::FILE*> terminate_stream{nullptr};

[[noreturn]] void on_terminate() {
    // The exchange lets one call write the report; a second thread, or a terminate raised while
    // formatting, goes straight on to the previous handler.
    if (std::FILE* stream = terminate_stream.exchange(nullptr)) {
        // Building the text allocates and may throw; the error is swallowed so that the process
        // still reaches the previous handler.
        try {
            const auto error = std::current_exception();
            std::string text;
            if (error) {
                append_block(text, error_type_name(error), error, current_stack_frames(), 0);
            } else {
                // Reached without an exception, for example when a joinable std::thread is
                // destroyed.
                text = std::string(CRASH_BLOCK_HEADER) + "\n";
                for (const auto& frame : current_stack_frames()) text += frame + "\n";
                text += "UnknownError: terminate was called without an active error\n";
            }
            // If another thread holds the mutex for over two seconds, this block is dropped so the
            // process can still end.
            if (lock_block_within(std::chrono::seconds(2))) {
                std::fwrite(text.data(), 1, text.size(), stream);
                std::fflush(stream);
                block_mutex().unlock();
            }
        } catch (...) {
        }
    }
    if (previous_terminate != nullptr) previous_terminate();
    // Reached when there is no previous handler or it returns. Outside Windows the resulting
    // SIGABRT also runs on_fatal_signal(), which adds its own stack to the file.
    std::abort();
}

}  // namespace

std::filesystem::path crash_log_path() {
    return startup_log_directory(current_platform(), home_directory(), non_empty_variable("LOCALAPPDATA"),
                                 non_empty_variable("APPDATA")) /
           std::string(CRASH_LOG_FILE);
}

std::vector<std::string> current_stack_frames(int skip) {
    std::vector<std::string> lines;
#if !defined(_WIN32)
    void* frames[128];
    const int count = ::backtrace(frames, 128);
    // The strings live in the same allocation as the array, so one free releases both.
    std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, count), std::free);
    if (!symbols) return lines;
    // Index 0 is this function, so it is always dropped, and a negative skip counts as 0. Walking
    // backwards puts the most recent call last: with 10 frames and a skip of 1, indices 9 down to
    // 2 give 8 lines.
    const int first = 1 + (skip > 0 ? skip : 0);
    for (int i = count - 1; i >= first; --i) lines.push_back(frame_line(symbols.get()[i]));
#else
    (void)skip;
#endif
    return lines;
}

std::string crash_block_text(std::string_view type_name, std::exception_ptr error,
                             const std::vector<std::string>& frames) {
    std::string text;
    append_block(text, type_name, error, frames, 0);
    return text;
}

CrashLogWriter::CrashLogWriter(std::filesystem::path path) : state_(std::make_shared<State>(std::move(path))) {}

CrashLogWriter::~CrashLogWriter() = default;

const std::filesystem::path& CrashLogWriter::path() const noexcept { return state_->path; }

std::FILE* CrashLogWriter::stream() const noexcept { return state_->stream; }

std::FILE* CrashLogWriter::install() {
    std::lock_guard lock(state_->install_mutex);
    // A repeated call returns the open stream and sets no hook twice; otherwise the reporter would
    // be chained to itself and log every error again. After a throw the stream is still null, so
    // install() can be retried.
    if (state_->stream != nullptr) return state_->stream;
    const auto& path = state_->path;
    if (path.has_parent_path()) {
        std::error_code failed;
        std::filesystem::create_directories(path.parent_path(), failed);
        if (failed) {
            throw FileError("Could not create the crash log folder " + path.parent_path().string() + ": " +
                            failed.message());
        }
    }
    // Append mode keeps the reports of earlier runs.
    std::FILE* stream = std::fopen(path.c_str(), "a");
    if (stream == nullptr) {
        throw FileError("Could not open the crash log " + path.string() + ": " + std::strerror(errno));
    }
    // Must precede any output on the stream. Line buffering leaves little unwritten at a crash,
    // which matters because the signal handler bypasses this buffer.
    std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    const auto now = std::chrono::time_point_cast<IsoMicroseconds>(std::chrono::system_clock::now());
    const std::string banner = "\n=== Lorvane start " + iso_utc_text(now) + " ===\n";
    std::fputs(banner.c_str(), stream);
    std::fflush(stream);
    // Set before the reporter goes in, since the reporter reads it from State.
    state_->stream = stream;

#if !defined(_WIN32)
    enable_fault_dump(::fileno(stream));
#endif

    // Uncaught errors of every thread, slot and loop task end in the reporter.
    auto remembered = std::make_shared<ErrorReporter>();
    // The closure has to exist before set_error_reporter() can return the earlier reporter, so it
    // captures a shared holder that is filled by the assignment.
    auto state = state_;
    *remembered = set_error_reporter([state, remembered](std::string_view where, std::exception_ptr error) {
        const std::string text = crash_block_text(error_type_name(error), error, current_stack_frames(1));
        if (!write_text(state->stream, text)) {
            // Read before any other call can change errno.
            const int reason = errno;
            line_on_stderr("Could not write the crash log " + state->path.string() + ": " +
                           (reason != 0 ? std::string(std::strerror(reason)) : std::string("write failed")) + "\n");
            line_on_stderr(describe_uncaught(where, error) + "\n");
            return;
        }
        // After a successful write the error is passed on to the earlier reporter, or to stderr
        // when there was none. A failed write returns above and uses stderr alone.
        if (*remembered) {
            (*remembered)(where, error);
        } else {
            line_on_stderr(describe_uncaught(where, error) + "\n");
        }
    });
    // Set before the handler is installed, so a terminate in between cannot find a null stream.
    terminate_stream.store(stream);
    previous_terminate = std::set_terminate(on_terminate);
    return stream;
}

// Writes a block with the type name and frames the caller gives; false before install() or when
// the write fails.
bool CrashLogWriter::write_exception(std::string_view type_name, std::exception_ptr error,
                                     const std::vector<std::string>& frames) {
    return write_text(state_->stream, crash_block_text(type_name, error, frames));
}

// Points the fault dump at the given descriptor without needing install(); it must stay open for
// as long as a signal may arrive.
void enable_fatal_trace(int fd) noexcept { enable_fault_dump(fd); }

// Removes only the target. The handlers stay in place and still end the process through the
// default action, without writing a dump.
void disable_fatal_trace() noexcept { fault_fd.store(-1); }

}  // namespace lorvane::runtime
