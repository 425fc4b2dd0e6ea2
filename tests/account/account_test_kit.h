#pragma once

// Small helpers shared by the account tests.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "account/server/api_error.h"
#include "support/gzip.h"

namespace lorvane::account::test_kit {

using ::lorvane::test::gzip;

// The ApiError the call throws (a failed expectation when it throws none).
inline ApiError api_error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const ApiError& error) {
        return error;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "other error: " << error.what();
        return ApiError("(none)");
    }
    ADD_FAILURE() << "no ApiError";
    return ApiError("(none)");
}

}  // namespace lorvane::account::test_kit
