#pragma once

// The straightforward form of the Power.log grammar: every step in order, every
// pattern searched by RE2 over bytes (Latin-1 mode) behind its marker test.
// It is the oracle of the differential tests and a middle point of the
// benchmark; the library's decoder must give the same event for every line.

#include <string_view>

#include "capture/logs/power_log.h"

namespace lorvane::capture::reference {

[[nodiscard]] PowerLogEvent decode_power_line(std::string_view line);

}  // namespace lorvane::capture::reference
