#pragma once

// Which public data server a profile talks to: the one decision that the
// onboarding dialog and the main window's public client share.

#include <filesystem>
#include <string>

namespace lorvane::shell {

inline constexpr const char* PUBLIC_URL_VARIABLE = "LORVANE_PUBLIC_URL";

// The public server of connection.json in the root when it is a valid origin,
// else the value of LORVANE_PUBLIC_URL (blank counts as unset), else the
// build's default. An invalid variable is an OriginValidationError with the
// origin rule's text.
[[nodiscard]] std::string configured_public_server(const std::filesystem::path& root);

}  // namespace lorvane::shell
