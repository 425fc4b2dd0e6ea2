// The one large card preview: its window, its content built only when what
// it shows changes, and artwork that arrives while it is open.
#include "ui/advisor/card_preview_popup.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/fixtures.h"
#include "support/png.h"

namespace lorvane::ui {
namespace {

std::filesystem::path preview_test_png(const std::filesystem::path& dir, const char* name) {
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << test::make_png(256, 256);
    return path;
}

TEST(CardPreviewPopup, AFramelessWindowThatTakesNoInput) {
    CardPreviewPopup popup;
    EXPECT_EQ(popup.objectName(), "cardHoverPopup");
    EXPECT_TRUE(popup.isHidden());
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::ToolTip));
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::BypassGraphicsProxyWidget));
    EXPECT_TRUE(popup.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(popup.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(popup.width(), 210);
    EXPECT_EQ(popup.image_label().size(), QSize(210, 315));
    EXPECT_TRUE(popup.current_card_id().empty());
}

TEST(CardPreviewPopup, RendersOnlyWhatChanges) {
    const test::TempDir dir;
    const std::filesystem::path art = preview_test_png(dir.path(), "CS2_029.png");
    CardPreviewPopup popup;

    // Neither name, cost nor copies: the art still shows.
    popup.show_card(Value::map({{"card_id", "CS2_029"}}), art, QPoint(100, 100));
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.current_card_id(), "CS2_029");
    EXPECT_FALSE(popup.image_label().pixmap().isNull());
    EXPECT_TRUE(popup.image_label().text().isEmpty());
    EXPECT_EQ(popup.image_label().pixmap().size(), QSize(210, 210));
    EXPECT_EQ(popup.render_count(), 1);
    const QPoint first = popup.pos();

    // Moving within one card only moves the window.
    popup.show_card(Value::map({{"card_id", "CS2_029"}}), art, QPoint(120, 110));
    EXPECT_EQ(popup.render_count(), 1);
    EXPECT_EQ(popup.pos(), first + QPoint(20, 10));

    // Another card without art: the loading text; then its art arrives.
    const Value other = Value::map({{"card_id", "EX1_277"}, {"name", "Arcane Missiles"}, {"cost", 1}, {"copies", 2}});
    popup.show_card(other, std::nullopt, QPoint(400, 300));
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.render_count(), 2);
    EXPECT_EQ(popup.image_label().text(), QString::fromUtf8("Loading card artwork…"));
    EXPECT_TRUE(popup.image_label().pixmap().isNull());
    // Art of a card not on show changes nothing.
    popup.refresh_if_current(Value::map({{"card_id", "CS2_029"}}), art);
    EXPECT_EQ(popup.render_count(), 2);
    const std::filesystem::path arrived = preview_test_png(dir.path(), "EX1_277.png");
    popup.refresh_if_current(other, arrived);
    EXPECT_EQ(popup.render_count(), 3);
    EXPECT_FALSE(popup.image_label().pixmap().isNull());
    EXPECT_TRUE(popup.image_label().text().isEmpty());

    // A file that is no image: the loading text, never an error.
    const std::filesystem::path broken = dir.path() / "broken.png";
    std::ofstream(broken) << "not an image";
    popup.show_card(Value::map({{"card_id", "X"}}), broken, QPoint(10, 10));
    EXPECT_EQ(popup.image_label().text(), QString::fromUtf8("Loading card artwork…"));

    popup.hide_preview();
    EXPECT_FALSE(popup.isVisible());
    // Hidden: no refresh.
    popup.refresh_if_current(Value::map({{"card_id", "X"}}), art);
    EXPECT_FALSE(popup.isVisible());
}

}  // namespace
}  // namespace lorvane::ui
