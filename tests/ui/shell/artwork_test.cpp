// The shipped shell artwork: every file is there and has the size that its
// painters rely on; the screenshot command draws the contact sheet.
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::ui {
namespace {

// Checks pictures straight from the source asset directory, then runs the screenshot command as a
// separate process and reads back the files it writes. Both parts rely on QImage being null, with
// size 0 x 0, when a file is missing or cannot be decoded. The command's tests look at its exit
// code first and its output after that.
QImage asset(const std::string& name) {
    return QImage(QString::fromStdString(std::string(LORVANE_SOURCE_ASSETS_DIR) + "/" + name));
}

TEST(ShellArtwork, EveryFileHasItsReferenceSize) {
    struct Case {
        const char* file;
        int width;  // exact, or the least with at_least
        int height;
        bool at_least;
    };
    // Exact rows pin pictures whose pixel size matters. The 1 x 1 rows with at_least ask for no
    // more than a file that decodes, so such artwork may be replaced at another size.
    const Case cases[] = {
        {"opponent_mix_glass.png", 512, 512, false},
        {"astral_zodiac/affinity-atlas.png", 512, 384, false},
        {"catalog_glass_atlas.png", 1672, 941, false},
        {"advisor_silent_harbor_reference.png", 1910, 278, true},
        {"card_vault/vault_frame.png", 1, 1, true},
        {"card_vault/vault_button.png", 1, 1, true},
        {"catalog_bookmark_band.png", 1, 1, true},
        {"catalog_book_spines.png", 1, 1, true},
        {"arcane_dust.png", 1, 1, true},
        {"derazaz_glass_installed.png", 1, 1, true},
        {"advisor_mira_panorama.png", 1, 1, true},
        {"lorvane_mark.png", 1, 1, true},
        {"login_splash.jpg", 1, 1, true},
        {"orsendi_welcome_hall.png", 1920, 1080, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QImage image = asset(c.file);
        // Fatal, so the first unreadable file ends the test; the trace names it.
        ASSERT_FALSE(image.isNull());
        if (c.at_least) {
            EXPECT_GE(image.width(), c.width);
            EXPECT_GE(image.height(), c.height);
        } else {
            EXPECT_EQ(image.width(), c.width);
            EXPECT_EQ(image.height(), c.height);
        }
    }
    for (const char* name : {"death-knight", "demon-hunter", "druid", "hunter", "mage", "paladin", "priest", "rogue",
                             "shaman", "warlock", "warrior"}) {
        SCOPED_TRACE(name);
        const QImage icon = asset(std::string("class_icons/") + name + ".png");
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(128, 128));
    }
}

TEST(ScreenshotCommand, ListsAndDrawsRegisteredPictures) {
    const auto listed = test::run_test_tool({"screenshot", "--list"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    // The newline belongs to the match: the name must end its line, so a longer name that merely
    // starts with it does not count.
    EXPECT_NE(listed.out.find("artwork\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("login\n"), std::string::npos) << listed.out;

    const test::TempDir dir;
    const std::string sheet = (dir.path() / "artwork.png").string();
    auto result = test::run_test_tool({"screenshot", "--page", "artwork", "--out", sheet});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Also fails when no file was written, since a null image reports 0 x 0.
    EXPECT_EQ(QImage(QString::fromStdString(sheet)).size(), QSize(1600, 900));

    const std::string small = (dir.path() / "login.png").string();
    result = test::run_test_tool({"screenshot", "--page", "login", "--out", small, "--width", "800", "--height", "500"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(QImage(QString::fromStdString(small)).size(), QSize(800, 500));

    // The output path still holds the previous picture, so the exit code alone is checked here.
    result = test::run_test_tool({"screenshot", "--page", "nothing", "--out", small});
    EXPECT_EQ(result.exit_code, 2);
}

}  // namespace
}  // namespace lorvane::ui
