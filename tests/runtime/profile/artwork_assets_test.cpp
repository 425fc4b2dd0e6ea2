/*
 * Checks that asset names resolve below a given root, that names leading out of it are refused,
 * and that the default assets folder is absolute and stable.
 */
#include "runtime/profile/artwork_assets.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace lorvane::runtime {
namespace {

TEST(Assets, PathsStayInsideTheFolder) {
    EXPECT_EQ(asset_path("hero.png", std::filesystem::path("/r")), std::filesystem::path("/r/hero.png"));
    EXPECT_EQ(asset_path("fonts/x.ttf", std::filesystem::path("/r")), std::filesystem::path("/r/fonts/x.ttf"));
    // "fonts/../../x" starts inside the folder but goes one level down and two up, ending at "/x".
    for (const char* bad : {"../x", "/etc/passwd", "fonts/../../x", ".."}) {
        try {
            (void)asset_path(bad, std::filesystem::path("/r"));
            ADD_FAILURE() << bad;
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "Asset name must stay inside the assets folder");
        }
    }
    EXPECT_TRUE(package_assets_folder().is_absolute());
    EXPECT_EQ(package_assets_folder().filename(), "assets");
    // Equal addresses mean that each call refers to one stored path.
    EXPECT_EQ(&package_assets_folder(), &package_assets_folder());
}

}  // namespace
}  // namespace lorvane::runtime
