#pragma once

// The one error type of the account and public server clients: a server's
// error answer or a failed transport, with the status, the server's error code,
// the Retry-After wait and the server's details.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/value.h"

namespace lorvane::account {

struct ApiErrorFields {
    // The HTTP status of a server answer, or one the client assigns itself;
    // none for transport and validation failures.
    std::optional<int> status;
    // The server's error code, or one the client assigns.
    std::optional<std::string> code;
    // Seconds to wait: the server's Retry-After or a remaining wait a caller assigns.
    double retry_after = 0;
    // The server's error details; anything but a non-empty map becomes an empty map.
    Value details;
};

class ApiError : public Error {
public:
    explicit ApiError(const std::string& message, ApiErrorFields fields = {});

    [[nodiscard]] std::string_view kind() const noexcept override { return "ApiError"; }

    [[nodiscard]] const std::optional<int>& status() const noexcept { return status_; }
    [[nodiscard]] const std::optional<std::string>& code() const noexcept { return code_; }
    [[nodiscard]] double retry_after() const noexcept { return retry_after_; }
    // Always a frozen map.
    [[nodiscard]] const Value& details() const noexcept { return details_; }

private:
    std::optional<int> status_;
    std::optional<std::string> code_;
    double retry_after_;
    Value details_;
};

// What decoding an error answer gives: the five fields of an ApiError.
struct ApiErrorInfo {
    std::string message;
    std::optional<int> status;
    std::optional<std::string> code;
    // A frozen map.
    Value details;
    std::int64_t retry_after = 0;

    [[nodiscard]] ApiError as_error() const;

    friend bool operator==(const ApiErrorInfo&, const ApiErrorInfo&) = default;
};

}  // namespace lorvane::account
