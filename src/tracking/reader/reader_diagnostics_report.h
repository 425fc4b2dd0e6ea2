#pragma once

// The reader diagnostics report: one run of the helper with "diagnose" and a
// small JSON report of what worked (platform facts, outcome codes and
// availability flags, nothing of the account), for a user to pass on by hand.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/value.h"
#include "tracking/reader/native_reader.h"

namespace lorvane::tracking {

inline constexpr std::string_view READER_DIAGNOSTICS_FLAG = "--reader-diagnostics-report";
inline constexpr double READER_DIAGNOSTICS_LIMIT = 45.0;

struct ReaderDiagnosticsOptions {
    // Empty: the running platform's.
    std::optional<NativeReaderExecutableLocator> locator;
    // Null: native_reader().
    NativeReaderGateway* gateway = nullptr;
    double limit = READER_DIAGNOSTICS_LIMIT;
};

// The report. The locator's StateError for a platform without a helper
// propagates.
[[nodiscard]] Value capture_reader_diagnostics(const ReaderDiagnosticsOptions& options = {});

// The report as two-space indented ASCII JSON without a final line feed,
// written atomically over `path`.
void write_reader_diagnostics(const std::filesystem::path& path, const ReaderDiagnosticsOptions& options = {});

// Nothing unless the arguments after the program name are exactly the flag
// and one path; otherwise writes the report and answers 0, or prints the
// error on standard error and answers 1.
[[nodiscard]] std::optional<int> reader_diagnostics_mode(std::span<const std::string_view> args,
                                                         const ReaderDiagnosticsOptions& options = {});

}  // namespace lorvane::tracking
