/*
 * Runs the helper's diagnose command once and boils the result down to a small JSON report, which
 * is written to a file when the program is started with the matching flag. The report grows in
 * order: platform facts, whether the helper file exists, then the outcome of the run. A missing
 * file, a time-out or a failed start ends it early with its own status. From the helper's payload
 * only listed boolean flags and a known region are copied, so its free text, the error message
 * included, stays out.
 */
#include "tracking/reader/reader_diagnostics_report.h"

#include <array>
#include <iostream>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/text.h"
#include "contract/regions.h"
#include "tracking/reader/native_response.h"

namespace lorvane::tracking {
namespace {

constexpr std::string_view DIAGNOSE_COMMAND = "diagnose";

// Searched from the top, and the first phrase found wins: an error with both "could not
// initialize" and "compatibility" gives framework_not_ready. Phrases must be in lower case,
// because the error is lowered before the search.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> REASONS{{
    {"process not found", "game_not_running"},
    {"architectures differ", "architecture_mismatch"},
    {"authorization was denied", "authorization_denied"},
    {"memory access was denied", "task_port_denied"},
    {"could not initialize", "framework_not_ready"},
    {"compatibility", "framework_error"},
}};

constexpr std::array<std::string_view, 5> FLAGS{"memory_access_granted", "account_available", "match_available",
                                                "log_session_available", "collection_available"};

std::string_view reason_of(std::string_view error) {
    const std::string folded = ascii_lower(error);
    for (const auto& [phrase, reason] : REASONS) {
        if (folded.find(phrase) != std::string::npos) return reason;
    }
    // Also the answer for the decoder's own messages, such as NATIVE_NO_JSON, which contain none
    // of the phrases.
    return "reader_failed";
}

std::pair<std::string, std::string> platform_facts() {
#ifdef _WIN32
    // The native call answers for the machine even when a 32-bit build runs under WOW64. Any
    // architecture other than the two tested below is reported as "x86".
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    std::string machine = "x86";
    if (info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) machine = "AMD64";
    if (info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64) machine = "ARM64";
    return {"Windows", machine};
#else
    struct utsname name {};
    if (uname(&name) != 0) return {"", ""};
    return {name.sysname, name.machine};
#endif
}

}  // namespace

Value capture_reader_diagnostics(const ReaderDiagnosticsOptions& options) {
    const auto [platform, architecture] = platform_facts();
    std::vector<Value::Entry> report{{"platform", Value(platform)}, {"architecture", Value(architecture)}};
    const NativeReaderLocation location =
        (options.locator ? *options.locator : NativeReaderExecutableLocator()).locate();
    std::error_code error;
    // The error_code overload does not throw on a path that cannot be examined; that case, like a
    // folder at the path, counts as not found.
    const bool found = std::filesystem::is_regular_file(location.executable, error);
    report.emplace_back("reader_found", Value(found));
    if (!found) {
        report.emplace_back("status", Value("missing"));
        return Value::map(std::move(report));
    }
    NativeReaderGateway& gateway = options.gateway != nullptr ? *options.gateway : native_reader();
    CompletedNativeProcess process;
    try {
        process = gateway.read(location.executable, DIAGNOSE_COMMAND, options.limit);
    } catch (const NativeReaderTimeout&) {
        report.emplace_back("status", Value("timeout"));
        return Value::map(std::move(report));
    } catch (const std::system_error&) {
        report.emplace_back("status", Value("launch_failed"));
        return Value::map(std::move(report));
    }
    const NativeReadResponse response = decode_native_result(process);
    report.emplace_back("status", Value(response.status));
    report.emplace_back("returncode", Value(process.returncode));
    if (!response.ready()) report.emplace_back("reason", Value(reason_of(response.error)));
    const Value& envelope = response.payload;
    for (std::string_view flag : FLAGS) {
        const Value* value = envelope.find(flag);
        // A flag that is absent or not a boolean is left out instead of being written as false, so
        // the report keeps "unknown" apart from "no".
        if (value != nullptr && value->is_bool()) report.emplace_back(std::string(flag), *value);
    }
    if (const Value* region = envelope.find("region"); region != nullptr && region->is_string()) {
        for (std::string_view known : contract::REGIONS) {
            if (region->as_string() == known) {
                report.emplace_back("region", *region);
                break;
            }
        }
    }
    return Value::map(std::move(report));
}

void write_reader_diagnostics(const std::filesystem::path& path, const ReaderDiagnosticsOptions& options) {
    // The report is complete before the file is touched, so an exception during the capture leaves
    // an existing file as it was.
    const Value report = capture_reader_diagnostics(options);
    const std::string text = write_json(report, JsonFormat{",", ": ", false, true, 2});
    write_file_atomically(path, text);
}

std::optional<int> reader_diagnostics_mode(std::span<const std::string_view> args,
                                           const ReaderDiagnosticsOptions& options) {
    if (args.size() != 2 || args[0] != READER_DIAGNOSTICS_FLAG) return std::nullopt;
    try {
        write_reader_diagnostics(std::filesystem::path(std::string(args[1])), options);
        // The answer is 0 whenever a report was written, even one whose status is "missing" or
        // "timeout"; only an exception leads to 1.
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

}  // namespace lorvane::tracking
