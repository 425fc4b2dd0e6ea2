// The navigation decisions over the window's twelve pages.
#include "features/shell/navigation.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace lorvane::shell {
namespace {

// Valid pages run from 0 to 11, so 12 and -1 in the first test lie just outside.
constexpr int NAVIGATION_TEST_PAGES = 12;

TEST(NavigationControllerTest, OutsidePagesAreIgnoredAndHiddenPagesRedirected) {
    struct Case {
        int page;
        NavigationChange expected;
    };
    const std::vector<Case> cases = {
        {12, {NAVIGATION_IGNORE, 12, std::nullopt}}, {-1, {NAVIGATION_IGNORE, -1, std::nullopt}},
        {6, {NAVIGATION_REDIRECT, 8, std::nullopt}}, {5, {NAVIGATION_REDIRECT, 1, std::nullopt}},
        {7, {NAVIGATION_REDIRECT, 1, std::nullopt}},
    };
    // Page 2 is presented first, so that the loop can show it surviving every ignored or
    // redirected request.
    NavigationController controller;
    (void)controller.activate(2, std::nullopt, NAVIGATION_TEST_PAGES);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // Each request passes 0 as its second value, yet the expected changes carry none. A
        // redirect only names the page to go to, such as 8 for 6, and the caller has to activate
        // that page itself.
        EXPECT_EQ(controller.activate(c.page, 0, NAVIGATION_TEST_PAGES), c.expected);
        // Neither an ignored request nor a redirect moves what is presented.
        EXPECT_EQ(controller.presented(), (NavigationController::Presented{2, std::nullopt}));
    }
}

TEST(NavigationControllerTest, OnlyAChangedPairIsPresented) {
    NavigationController controller;
    EXPECT_FALSE(controller.presented().has_value());
    EXPECT_EQ(controller.activate(0, 0, NAVIGATION_TEST_PAGES), (NavigationChange{NAVIGATION_ACTIVATE, 0, 0}));
    EXPECT_EQ(controller.presented(), (NavigationController::Presented{0, 0}));
    EXPECT_EQ(controller.activate(0, 0, NAVIGATION_TEST_PAGES), (NavigationChange{NAVIGATION_IGNORE, 0, 0}));
    EXPECT_EQ(controller.activate(0, 1, NAVIGATION_TEST_PAGES), (NavigationChange{NAVIGATION_ACTIVATE, 0, 1}));
    EXPECT_EQ(controller.activate(11, std::nullopt, NAVIGATION_TEST_PAGES),
              (NavigationChange{NAVIGATION_ACTIVATE, 11, std::nullopt}));
    // Going back to a pair shown earlier activates it again, because a request is compared only
    // with the pair presented last: here page 11, not the older 0 and 1.
    EXPECT_EQ(controller.activate(0, 1, NAVIGATION_TEST_PAGES), (NavigationChange{NAVIGATION_ACTIVATE, 0, 1}));
    EXPECT_EQ(controller.presented(), (NavigationController::Presented{0, 1}));
}

}  // namespace
}  // namespace lorvane::shell
