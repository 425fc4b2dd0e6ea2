/*
 * Installs an error reporter that stores each report as a described line under a lock, and puts
 * the former reporter back at destruction.
 */
#pragma once

// Collects what reaches the error reporter while it lives, from any thread.

#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error_report.h"

namespace lorvane::test {

class CapturedReports {
public:
    CapturedReports()
        : previous_(runtime::set_error_reporter([this](std::string_view where, std::exception_ptr error) {
              const std::lock_guard lock(mutex_);
              lines_.push_back(runtime::describe_uncaught(where, error));
          })) {}
    ~CapturedReports() { runtime::set_error_reporter(previous_); }
    CapturedReports(const CapturedReports&) = delete;
    CapturedReports& operator=(const CapturedReports&) = delete;

    [[nodiscard]] std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    // Declared last because its initialiser installs the reporter, which another thread may call
    // at once and which needs mutex_ and lines_ already built.
    runtime::ErrorReporter previous_;
};

}  // namespace lorvane::test
