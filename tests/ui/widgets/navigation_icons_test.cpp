// The navigation symbols rendered by the real SVG renderer.
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

#include "ui/widgets/navigation_icons.h"

namespace lorvane::ui {
namespace {

// Both sides of an image comparison come through here, so they share one size and pixel format.
QImage state_image(const QIcon& icon, QIcon::Mode mode, QIcon::State state) {
    return icon.pixmap(QSize(64, 64), mode, state).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The colour of the most opaque pixel.
QColor strongest(const QImage& image) {
    // The search starts from a fully transparent pixel, so a blank drawing returns alpha 0 and
    // fails the opacity check in the caller.
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > qAlpha(best)) best = pixel;
        }
    }
    // fromRgba() keeps the alpha, which the QColor constructor taking a QRgb would drop.
    return QColor::fromRgba(best);
}

TEST(NavigationIcons, DrawEverySymbolInItsThreeStateColours) {
    struct Row {
        QIcon::Mode mode;
        QIcon::State state;
        const char* colour;
    };
    const Row rows[] = {{QIcon::Normal, QIcon::Off, "#a9b9c9"},
                        {QIcon::Normal, QIcon::On, "#e8d3a3"},
                        {QIcon::Disabled, QIcon::Off, "#5d6c7d"}};
    const QIcon puzzle = navigation_icon("puzzle");
    const QIcon unknown = navigation_icon("no-such-name");
    for (const auto& drawing : DRAWINGS) {
        const QIcon icon = navigation_icon(drawing.name);
        for (const auto& [mode, state, colour] : rows) {
            const QImage image = state_image(icon, mode, state);
            EXPECT_EQ(image.size(), QSize(64, 64)) << drawing.name;
            const QColor top = strongest(image);
            // Only a fully opaque pixel shows the state's colour unmixed; a softened edge pixel
            // would not do for the exact comparison that follows.
            EXPECT_EQ(top.alpha(), 255) << drawing.name;
            EXPECT_EQ(top.name().toStdString(), colour) << drawing.name << " " << colour;
        }
    }
    for (const auto& [mode, state, colour] : rows) {
        // An unknown name draws the puzzle symbol, in all three states.
        EXPECT_EQ(state_image(unknown, mode, state), state_image(puzzle, mode, state)) << colour;
    }
}

TEST(NavigationIcons, RememberTheLastTwentyFourNames) {
    // The counter is compared with its value at the start, because other tests in the same process
    // draw icons too.
    const std::size_t start = navigation_icon_draw_count();
    (void)navigation_icon("memo-probe");
    (void)navigation_icon("memo-probe");
    EXPECT_EQ(navigation_icon_draw_count(), start + 1);
    // The probe and 23 other names make 24, which all fit, so asking for the probe again draws
    // nothing: 1 + 23 = 24 draws.
    for (int i = 0; i < 23; ++i) (void)navigation_icon("memo-other-" + std::to_string(i));
    (void)navigation_icon("memo-probe");
    EXPECT_EQ(navigation_icon_draw_count(), start + 24);
    // 24 newer names take every place and push the probe out, so its next use costs one more draw.
    for (int i = 0; i < 24; ++i) (void)navigation_icon("memo-later-" + std::to_string(i));
    const std::size_t before = navigation_icon_draw_count();
    (void)navigation_icon("memo-probe");
    EXPECT_EQ(navigation_icon_draw_count(), before + 1);
}

TEST(NavigationIcons, NamePagesAndSizeButtons) {
    EXPECT_EQ(page_symbol(0), "compass");
    EXPECT_EQ(page_symbol(6), "chart");
    EXPECT_EQ(page_symbol(11), "trophy");
    EXPECT_EQ(page_symbol(12), "puzzle");
    // Page 4 lies between pages that have symbols and still gets the fallback, just like page 12
    // past the last one checked.
    EXPECT_EQ(page_symbol(4), "puzzle");
    QPushButton button;
    button.setCheckable(true);
    button.setChecked(true);
    apply_navigation_icon(button, page_symbol(0));
    EXPECT_EQ(button.iconSize(), QSize(19, 19));
    EXPECT_FALSE(button.icon().isNull());
}

}  // namespace
}  // namespace lorvane::ui
