#pragma once

// The one place where errors that nobody can handle any more end up: the
// bodies of threads, Qt slots and timer callbacks catch everything and report
// it here. By default a report is one line on standard error; the shell points
// the sink at its crash log.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace lorvane::runtime {

// Receives the place of the failure and the error.
using ErrorReporter = std::function<void(std::string_view where, std::exception_ptr error)>;

// One line describing the failure: "<where>: <kind>: <text>", line breaks of
// the text turned into blanks. A lorvane::Error gives its kind; any other
// exception "exception", anything that is not an exception "unknown error".
[[nodiscard]] std::string describe_uncaught(std::string_view where, std::exception_ptr error);

// Hands the error to the current sink. Never throws: a sink that fails is
// replaced for this report by the line on standard error.
void report_uncaught(std::string_view where, std::exception_ptr error) noexcept;

// Replaces the sink and answers the previous one; an empty reporter restores
// the default line on standard error. Safe from any thread.
ErrorReporter set_error_reporter(ErrorReporter reporter);

}  // namespace lorvane::runtime
