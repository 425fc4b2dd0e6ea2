#pragma once

// NavigationController: decides, for each requested (page, section) pair,
// whether the window ignores it, shows another page instead, or presents it.

#include <optional>
#include <string_view>
#include <utility>

namespace lorvane::shell {

inline constexpr std::string_view NAVIGATION_IGNORE = "ignore";
inline constexpr std::string_view NAVIGATION_REDIRECT = "redirect";
inline constexpr std::string_view NAVIGATION_ACTIVATE = "activate";

// `page` is the requested page, or for a redirect the page to show instead;
// `section` is carried by an activation and by a repeated request.
struct NavigationChange {
    std::string_view action;
    int page = 0;
    std::optional<int> section;

    friend bool operator==(const NavigationChange&, const NavigationChange&) = default;
};

class NavigationController {
public:
    using Presented = std::pair<int, std::optional<int>>;

    // Pages outside [0, page_count) are ignored; 6 is shown as 8, 5 and 7 as
    // 1; the pair presented last is ignored as a repeat; anything else is
    // presented and remembered. Only an activation changes `presented`.
    NavigationChange activate(int page, std::optional<int> section, int page_count);

    // The pair presented last; none before the first activation.
    [[nodiscard]] const std::optional<Presented>& presented() const noexcept { return presented_; }

private:
    std::optional<Presented> presented_;
};

}  // namespace lorvane::shell
