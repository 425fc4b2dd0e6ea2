#pragma once

// Small helpers shared by the account tests.

#include <stdexcept>
#include <string>
#include <string_view>

#include "support/gzip.h"

namespace lorvane::account::test_kit {

using ::lorvane::test::gzip;

}  // namespace lorvane::account::test_kit
