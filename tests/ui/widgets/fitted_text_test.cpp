#include "ui/widgets/fitted_text.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>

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

// A name keeps one line where it fits at most two pixels smaller; a wider one
// breaks at the blank that leaves the narrower wider line, at the largest
// size whose two lines fit the box; what fits no size is elided.
TEST(FittedLines, OneLineThenTwoLinesThenElided) {
    const QString name = QStringLiteral("Midrange Demon Hunter");
    const double two_line_height = 2 * QFontMetricsF(fitted_test_font(10)).height() + 0.5;
    const double second_line = fitted_test_width(10, QStringLiteral("Demon Hunter"));
    struct Case {
        double width;
        double height;
        int pixels;
        QStringList lines;
    };
    const std::vector<Case> cases{
        {fitted_test_width(12, name) + 1.0, 30, 12, {name}},
        {fitted_test_width(10, name) + 0.5, 30, 10, {name}},
        {second_line + 0.5, two_line_height, 10, {QStringLiteral("Midrange"), QStringLiteral("Demon Hunter")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const FittedLines fitted = fitted_lines(fitted_test_font(12), name, c.width, c.height, 8);
        EXPECT_EQ(fitted.font.pixelSize(), c.pixels);
        EXPECT_EQ(fitted.lines, c.lines);
    }
    // Too narrow for every size: the smallest size, both lines elided to the width.
    const FittedLines narrow = fitted_lines(fitted_test_font(12), name, 30, 100, 8);
    EXPECT_EQ(narrow.font.pixelSize(), 8);
    ASSERT_EQ(narrow.lines.size(), 2);
    for (const QString& line : narrow.lines) {
        EXPECT_TRUE(line.endsWith(QChar(0x2026))) << line.toStdString();
        EXPECT_LE(QFontMetricsF(narrow.font).horizontalAdvance(line), 30.0);
    }
    // One word that fits no size is one elided line.
    const FittedLines word = fitted_lines(fitted_test_font(12), QStringLiteral("Highlander"), 20, 100, 8);
    ASSERT_EQ(word.lines.size(), 1);
    EXPECT_TRUE(word.lines.front().endsWith(QChar(0x2026)));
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
