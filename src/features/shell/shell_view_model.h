#pragma once

// ShellViewModelBuilder: the small immutable models that the shell chrome
// applies. Every operation is a pure function of its arguments.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::shell {

// The status line while the account lane works.
inline constexpr std::string_view SHELL_WORKING = "Working\u2026";
// Followed by the error text of a result that could not be shown.
inline constexpr std::string_view UNABLE_TO_REFRESH_VIEW = "Unable to refresh view: ";

// The busy state of the account lane: whether "Sync now" is enabled, and the
// status text to show (none leaves the status line as it is).
struct ShellOperationModel {
    bool sync_enabled = true;
    std::optional<std::string> message;

    friend bool operator==(const ShellOperationModel&, const ShellOperationModel&) = default;
};

class ShellViewModelBuilder {
public:
    // Running: sync disabled and SHELL_WORKING. Otherwise sync enabled and the
    // error text, or no message for an empty error.
    [[nodiscard]] static ShellOperationModel operation(bool running = false, std::string_view error = {});
    // UNABLE_TO_REFRESH_VIEW followed by the error's text.
    [[nodiscard]] static std::string view_error(std::exception_ptr error);
};

}  // namespace lorvane::shell
