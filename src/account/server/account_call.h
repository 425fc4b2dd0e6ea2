#pragma once

// One authenticated request of the account client, as the clients built on
// it receive it: method, path (with its own query) and body; the decoded JSON
// answer, or ApiError.

#include <functional>
#include <string>
#include <string_view>

#include "account/server/authenticated_request.h"
#include "base/value.h"

namespace lorvane::account {

using AccountCall = std::function<Value(const std::string& method, std::string_view path, const RequestData& data)>;

}  // namespace lorvane::account
