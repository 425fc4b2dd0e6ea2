#pragma once

// English month and weekday names, for the dates the pages write out.

#include <array>
#include <string_view>

namespace lorvane {

inline constexpr std::array<std::string_view, 12> MONTH_NAMES{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

inline constexpr std::array<std::string_view, 12> MONTH_ABBREVIATIONS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Sunday first, as std::chrono::weekday::c_encoding counts.
inline constexpr std::array<std::string_view, 7> WEEKDAY_NAMES{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                               "Thursday", "Friday", "Saturday"};

}  // namespace lorvane
