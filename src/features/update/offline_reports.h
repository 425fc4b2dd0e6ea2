#pragma once

// The release self-test and platform smoke report modes of the program. Until
// their checks exist both write a report whose overall result is not ok and
// then fail, so no build reports success before it was checked.

#include <filesystem>
#include <string_view>

namespace lorvane::update {

inline constexpr std::string_view OFFLINE_SMOKE_FAILED = "Mac preview offline smoke failed";
inline constexpr std::string_view NOT_OK_REPORT = "{\"ok\": false}\n";

// Each writes the report atomically at the path, then throws a StateError
// OFFLINE_SMOKE_FAILED.
[[noreturn]] void run_release_self_test(const std::filesystem::path& path);
[[noreturn]] void run_platform_smoke(const std::filesystem::path& path);

}  // namespace lorvane::update
