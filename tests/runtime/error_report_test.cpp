/*
 * Turns uncaught exceptions into one line of text and checks where that line goes: to the
 * installed reporter, or to standard error when the reporter throws or is empty. The reporter is
 * shared by the whole process, so the test keeps the one it replaced and puts it back at the end.
 */
#include "runtime/error_report.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"

namespace lorvane::runtime {
namespace {

std::exception_ptr thrown(auto error) {
    try {
        throw error;
    } catch (...) {
        return std::current_exception();
    }
}

TEST(ErrorReport, DescribesAndRoutesToTheSink) {
    EXPECT_EQ(describe_uncaught("capture", thrown(StateError("closed"))), "capture: StateError: closed");
    // Line breaks in a message become blanks: "a\nb\r" reads "a b ", so the report stays one line.
    EXPECT_EQ(describe_uncaught("job", thrown(std::runtime_error("a\nb\r"))), "job: exception: a b ");
    EXPECT_EQ(describe_uncaught("job", thrown(42)), "job: unknown error");
    EXPECT_EQ(describe_uncaught("job", nullptr), "job: unknown error");

    std::vector<std::string> seen;
    // Refers to the local `seen`, so it has to be replaced before the test returns.
    const auto previous = set_error_reporter([&](std::string_view where, std::exception_ptr error) {
        seen.push_back(describe_uncaught(where, error));
    });
    report_uncaught("slot", thrown(ValueError("bad")));
    EXPECT_EQ(seen, std::vector<std::string>{"slot: ValueError: bad"});

    // A failing sink falls back to standard error; nothing escapes.
    set_error_reporter([](std::string_view, std::exception_ptr) { throw std::runtime_error("sink down"); });
    testing::internal::CaptureStderr();
    report_uncaught("slot", thrown(ValueError("bad")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "slot: ValueError: bad\n");

    // The empty reporter restores the default line.
    set_error_reporter({});
    testing::internal::CaptureStderr();
    report_uncaught("thread", thrown(std::runtime_error("boom")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "thread: exception: boom\n");
    set_error_reporter(previous);
}

}  // namespace
}  // namespace lorvane::runtime
