#pragma once

// The helper's standard output turned into one immutable response: the last
// line that holds a JSON object, its "ok" and "error" members checked, and a
// status of "ready", "unavailable", "error" or "invalid".

#include <string>
#include <string_view>

#include "base/value.h"
#include "tracking/reader/native_reader.h"

namespace lorvane::tracking {

inline constexpr std::string_view NATIVE_STATUS_READY = "ready";
inline constexpr std::string_view NATIVE_STATUS_UNAVAILABLE = "unavailable";
inline constexpr std::string_view NATIVE_STATUS_ERROR = "error";
inline constexpr std::string_view NATIVE_STATUS_INVALID = "invalid";

inline constexpr std::string_view NATIVE_NO_JSON = "native reader returned no JSON";
inline constexpr std::string_view NATIVE_INVALID_OK = "native reader returned invalid ok status";
inline constexpr std::string_view NATIVE_INVALID_ERROR = "native reader returned invalid error status";
inline constexpr std::string_view NATIVE_FAILED = "native reader failed";
inline constexpr std::string_view NATIVE_NOT_READY = "native data is not ready";

struct NativeReadResponse {
    std::string status;
    Value payload = Value::map({});  // the frozen envelope; empty when nothing was decoded
    std::string error;
    int returncode = 0;

    [[nodiscard]] bool ready() const noexcept { return status == NATIVE_STATUS_READY; }
};

// The last line (lines end at LF, CR LF or CR) that parses as a JSON object;
// a ValueError with NATIVE_NO_JSON when none does.
[[nodiscard]] Value decode_native_response(std::string_view text);

// The response of a completed helper run; never throws. An output that passed
// its cap holds no object, since a cut answer cannot be trusted.
[[nodiscard]] NativeReadResponse decode_native_result(const CompletedNativeProcess& process);

}  // namespace lorvane::tracking
