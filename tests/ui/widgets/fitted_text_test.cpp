#include "ui/widgets/fitted_text.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <vector>

namespace lorvane::ui {
namespace {

QFont fitted_test_font(int pixels) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

double fitted_test_width(int pixels, const QString& text) {
    return QFontMetricsF(fitted_test_font(pixels)).horizontalAdvance(text);
}

// A text keeps its size where it fits, takes the largest smaller size that
// fits, and stops at the smallest size when nothing fits.
TEST(FittedFont, KeepsItsSizeThenStepsDownToTheSmallest) {
    const QString text = QStringLiteral("Control Demon Hunter");
    struct Case {
        double width;
        int smallest;
        int expected;
    };
    const std::vector<Case> cases{
        {fitted_test_width(14, text) + 1.0, 12, 14},  // fits at its own size
        {fitted_test_width(13, text) + 0.5, 12, 13},  // one pixel less fits
        {fitted_test_width(12, text) + 0.5, 12, 12},  // the smallest fits
        {fitted_test_width(12, text) - 5.0, 12, 12},  // nothing fits: the smallest
        {fitted_test_width(12, text) - 5.0, 20, 14},  // a smallest above its size leaves it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(fitted_font(fitted_test_font(14), text, c.width, c.smallest).pixelSize(), c.expected);
    }
}

TEST(FittedFont, AFontInPointsIsLeftAsItIs) {
    QFont points(QStringLiteral("DejaVu Sans"));
    points.setPointSizeF(11.0);
    const QFont fitted = fitted_font(points, QStringLiteral("A long name that never fits"), 10.0, 6);
    EXPECT_EQ(fitted.pointSizeF(), 11.0);
    EXPECT_EQ(fitted.pixelSize(), -1);
}

}  // namespace
}  // namespace lorvane::ui
