/*
 * Carries an error that nothing else handles to its report. report_uncaught copies the shared sink
 * pointer under the mutex and calls the sink with the mutex released. With no sink set, or one
 * that throws, write_line prints the text from describe_uncaught on standard error.
 * set_error_reporter swaps the pointer under the same mutex.
 */
#include "runtime/error_report.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "base/error.h"

namespace lorvane::runtime {

namespace {

std::mutex& sink_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Held by shared pointer so a report runs the sink outside the mutex while
// another thread replaces it.
std::shared_ptr<const ErrorReporter>& sink() {
    static std::shared_ptr<const ErrorReporter> current;
    return current;
}

// Building the line allocates and may itself throw; the fallback prints a fixed literal, which
// needs no allocation.
void write_line(std::string_view where, const std::exception_ptr& error) noexcept {
    try {
        const std::string line = describe_uncaught(where, error) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    } catch (...) {
        std::fputs("uncaught error (not describable)\n", stderr);
    }
}

}  // namespace

// For the place "sync" and an Error of kind "ValueError" with text "bad\r\nid" the line is "sync:
// ValueError: bad  id": each break character becomes its own blank.
std::string describe_uncaught(std::string_view where, std::exception_ptr error) {
    std::string kind = "unknown error";
    std::string text;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const Error& e) {
            kind = e.kind();
            text = e.what();
        } catch (const std::exception& e) {
            kind = "exception";
            text = e.what();
        } catch (...) {
        }
    }
    std::string line(where);
    line += ": ";
    line += kind;
    if (!text.empty()) {
        line += ": ";
        for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return line;
}

void report_uncaught(std::string_view where, std::exception_ptr error) noexcept {
    std::shared_ptr<const ErrorReporter> reporter;
    {
        std::lock_guard lock(sink_mutex());
        reporter = sink();
    }
    if (reporter) {
        try {
            (*reporter)(where, error);
            return;
        } catch (...) {
        }
    }
    write_line(where, error);
}

// A report that copied the old sink before the swap may still be running it after this returns, so
// what the old sink uses must outlive such calls.
ErrorReporter set_error_reporter(ErrorReporter reporter) {
    // An empty function is stored as a null pointer, so report_uncaught needs to test only the
    // pointer.
    auto next = reporter ? std::make_shared<const ErrorReporter>(std::move(reporter)) : nullptr;
    std::lock_guard lock(sink_mutex());
    auto previous = std::exchange(sink(), std::move(next));
    return previous ? *previous : ErrorReporter();
}

}  // namespace lorvane::runtime
