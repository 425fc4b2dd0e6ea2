/*
 * Checks range, redirect and repeat in that order; a redirect only names its target, and nothing
 * is stored until that target is itself requested.
 */
#include "features/shell/navigation.h"

namespace lorvane::shell {

NavigationChange NavigationController::activate(int page, std::optional<int> section, int page_count) {
    if (page < 0 || page >= page_count) return {NAVIGATION_IGNORE, page, std::nullopt};
    if (page == 6) return {NAVIGATION_REDIRECT, 8, std::nullopt};
    if (page == 7 || page == 5) return {NAVIGATION_REDIRECT, 1, std::nullopt};
    Presented pair{page, section};
    if (presented_ == pair) return {NAVIGATION_IGNORE, page, section};
    presented_ = pair;
    return {NAVIGATION_ACTIVATE, page, section};
}

}  // namespace lorvane::shell
