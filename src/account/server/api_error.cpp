#include "account/server/api_error.h"

#include <utility>

namespace lorvane::account {

namespace {

Value details_map(Value details) {
    if (details.is_map() && details.size() > 0) return details;
    // Never destroyed: a job may still fail while the process ends through
    // exit() (Qt calls it when the display connection breaks), and a copy of
    // a destroyed static would release a freed control block.
    static const auto* const empty = new Value(Value::map({}));
    return *empty;
}

}  // namespace

ApiError::ApiError(const std::string& message, ApiErrorFields fields)
    : Error(message),
      status_(fields.status),
      code_(std::move(fields.code)),
      retry_after_(fields.retry_after),
      details_(details_map(std::move(fields.details))) {}

ApiError ApiErrorInfo::as_error() const {
    return ApiError(message, {.status = status,
                              .code = code,
                              .retry_after = static_cast<double>(retry_after),
                              .details = details});
}

}  // namespace lorvane::account
