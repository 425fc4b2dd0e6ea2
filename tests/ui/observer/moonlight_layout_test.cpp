// The Moonlight page of Spy Reports: the line chart in place of the glass
// chart, the catalog as a popup, the band heights, the backdrop's scaled
// copy, the refresh icon, the chevron, the header figures and the filters.
#include "ui/observer/moonlight_layout.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ui/observer/observer_line_timeline.h"
#include "ui/observer/observer_select.h"
#include "ui/observer/observer_view.h"
#include "ui/observer/rank_voyage_map.h"

namespace lorvane::ui {
namespace {

TEST(MoonlightLayout, RearrangesThePage) {
    ObserverView view;
    ASSERT_NE(view.moonlight_surface, nullptr);
    EXPECT_NE(qobject_cast<ObserverLineTimeline*>(view.chart), nullptr);
    EXPECT_EQ(view.chart->parentWidget(), view.moonlight_surface);
    EXPECT_TRUE(view.catalog->isWindow());
    EXPECT_TRUE(view.catalog->windowFlags().testFlag(Qt::Popup));
    EXPECT_TRUE(view.catalog->isHidden());
    auto* column = qobject_cast<QBoxLayout*>(view.catalog->layout());
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->itemAt(2)->widget(), view.resolution);
    EXPECT_TRUE(view.status->isHidden());
    EXPECT_TRUE(view.summary->isHidden());
    ASSERT_NE(view.moonlight_more, nullptr);
    EXPECT_TRUE(view.moonlight_more->isHidden());
    EXPECT_EQ(view.moonlight_more->text(), QStringLiteral("Filters"));
    EXPECT_EQ(view.moonlight_more->toolTip(),
              QStringLiteral("Search opponents, class and tag filters, interval resolution"));
    EXPECT_EQ(view.moonlight_more->accessibleName(), QStringLiteral("Search and additional observation filters"));
    EXPECT_EQ(view.refresh->text(), QStringLiteral("Refresh"));
    EXPECT_EQ(view.refresh->size(), QSize(126, 31));
    EXPECT_TRUE(view.rank_map->property("moonlightCompact").toBool());
    EXPECT_EQ(view.rank_map->height(), 82);
    EXPECT_TRUE(view.styleSheet().contains(QStringLiteral("observer_select_chevron.svg\")")));
    // The moved drop-downs keep their signals.
    QSignalSpy graphs(&view, &ObserverView::graphRequested);
    QSignalSpy queries(&view, &ObserverView::queryRequested);
    view.metric_combo->setCurrentIndex(0);
    view.duration->setCurrentIndex(1);
    EXPECT_EQ(graphs.count(), 1);
    EXPECT_EQ(queries.count(), 1);
}

TEST(MoonlightLayout, BandsFollowThePageHeight) {
    ObserverView view;
    view.resize(1400, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    struct Case {
        int height;
        int header;
        int controls;
    };
    for (const Case& c : std::vector<Case>{{900, 104, 77}, {600, 84, 53}, {1100, 126, 95}}) {
        view.resize(1400, c.height);
        QApplication::processEvents();
        ASSERT_EQ(view.moonlight_surface->height(), c.height);
        EXPECT_EQ(view.moonlight_header->height(), c.header) << c.height;
        EXPECT_EQ(view.moonlight_controls->height(), c.controls) << c.height;
    }
}

TEST(MoonlightLayout, BackdropIsScaledOncePerSize) {
    ObserverView view;
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.moonlight_surface->has_backdrop());
    const auto before = view.moonlight_surface->scaled_builds();
    (void)view.moonlight_surface->grab();
    (void)view.moonlight_surface->grab();
    EXPECT_EQ(view.moonlight_surface->scaled_builds(), std::max<std::int64_t>(before, 1));
    view.resize(1000, 640);
    QApplication::processEvents();
    (void)view.moonlight_surface->grab();
    EXPECT_EQ(view.moonlight_surface->scaled_builds(), std::max<std::int64_t>(before, 1) + 1);
}

// The bright moon disc's bounding box in a picture of the surface: its
// pixels are warm (red well above blue) and bright, unlike the cold stars and
// the dark sky. Only the sky is searched (the horizon stands at 300 of the
// backdrop's 820 rows): the moon's path on the water is warm too.
QRect moon_disc(const QImage& picture) {
    QRect box;
    const int sky = picture.height() * 290 / 820;
    for (int y = 0; y < sky; ++y) {
        // Right of the gold brand emblem at the top left.
        for (int x = picture.width() / 4; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() > 185 && c.red() - c.blue() > 15) box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

TEST(MoonlightLayout, TheMoonStaysRoundAtEveryPageShape) {
    ObserverView view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.moonlight_surface->has_moon());
    struct Shape {
        int width;
        int height;
    };
    // Wider and taller than the backdrop's own shape, and a large page.
    for (const Shape shape : {Shape{1500, 560}, Shape{760, 900}, Shape{1610, 920}}) {
        SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height);
        view.resize(shape.width, shape.height);
        QApplication::processEvents();
        // The surface alone, without the header, controls and chart over it.
        QImage picture(view.moonlight_surface->size(), QImage::Format_ARGB32);
        picture.fill(Qt::black);
        view.moonlight_surface->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        const QRect disc = moon_disc(picture);
        ASSERT_FALSE(disc.isEmpty());
        EXPECT_LE(std::abs(disc.width() - disc.height()), 2) << disc.width() << "x" << disc.height();
        EXPECT_TRUE(picture.rect().contains(disc));
    }
}

// Mean grey of a band of the picture.
double moonlight_mean_grey(const QImage& picture, const QRect& band) {
    double sum = 0;
    int n = 0;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            sum += qGray(picture.pixel(x, y));
            ++n;
        }
    }
    return n == 0 ? 0 : sum / n;
}

// The sea lies behind the chart's plot: under the moon it is hardly brighter
// than far from it, so the moon's path on the water does not compete with the
// plotted lines.
TEST(MoonlightLayout, TheMoonlitWaterStaysFaintBehindThePlot) {
    ObserverView view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* chart = qobject_cast<ObserverLineTimeline*>(view.chart);
    ASSERT_NE(chart, nullptr);
    for (const QSize shape : {QSize(1400, 800), QSize(1600, 900)}) {
        SCOPED_TRACE(testing::Message() << shape.width() << "x" << shape.height());
        view.resize(shape);
        QApplication::processEvents();
        QImage picture(view.moonlight_surface->size(), QImage::Format_ARGB32);
        picture.fill(Qt::black);
        view.moonlight_surface->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        const QRect disc = moon_disc(picture);
        ASSERT_FALSE(disc.isEmpty());
        const QRect plot =
            chart->plot_rect().translated(chart->mapTo(view.moonlight_surface, QPoint(0, 0))).toRect() &
            picture.rect();
        // The water: from a little below the horizon (300 of 820 rows) down
        // to the plot's foot.
        const int top = std::max(plot.top(), picture.height() * 310 / 820);
        ASSERT_GT(plot.bottom() - top, 100);
        ASSERT_GT(disc.center().x() - 60, plot.left() + 200);
        const QRect under(disc.center().x() - 60, top, 120, plot.bottom() - top);
        const QRect far(plot.left() + 20, top, 120, plot.bottom() - top);
        EXPECT_LT(moonlight_mean_grey(picture, under) - moonlight_mean_grey(picture, far), 6.0);
    }
}

TEST(MoonlightLayout, TheMoonFollowsTheStretchAtOneScale) {
    const QSizeF backdrop(1600, 820);
    const QSizeF moon(520, 520);
    const QPointF centre(1130, 176);
    struct Case {
        QSizeF target;
        QRectF expected;
    };
    const std::vector<Case> cases{
        // The backdrop's own size: the moon where it was drawn.
        {QSizeF(1600, 820), QRectF(1130 - 260, 176 - 260, 520, 520)},
        // Twice as wide: the centre moves with the width, the size stays.
        {QSizeF(3200, 820), QRectF(2260 - 260, 176 - 260, 520, 520)},
        // Half as high: the centre moves up, the size halves both ways.
        {QSizeF(1600, 410), QRectF(1130 - 130, 88 - 130, 260, 260)},
    };
    for (const Case& c : cases) {
        const QRectF rect = moonlight_overlay_rect(backdrop, moon, centre, c.target);
        EXPECT_NEAR(rect.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(rect.y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(rect.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(rect.height(), c.expected.height(), 1e-9);
    }
    EXPECT_TRUE(moonlight_overlay_rect(backdrop, moon, centre, QSizeF()).isNull());
}

TEST(MoonlightLayout, RefreshIconIsAnArc) {
    const QImage icon = moonlight_refresh_icon();
    EXPECT_EQ(icon.size(), QSize(24, 24));
    EXPECT_GT(icon.pixelColor(4, 12).alpha(), 0);
    EXPECT_EQ(icon.pixelColor(20, 12).alpha(), 0);
}

TEST(MoonlightLayoutSvg, TheImagePluginReadsSvg) {
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("svg"));
}

TEST(MoonlightLayout, HeaderShowsErrorsAndKeepsTheTooltip) {
    ObserverView plain(nullptr, {.moonlight = false});
    plain.summary->setText(QStringLiteral("Unable to update observations: boom"));
    sync_header(plain);
    EXPECT_EQ(plain.moonlight_stats, nullptr);

    ObserverView view;
    view.status->setText(QStringLiteral("Patch 31.2"));
    sync_header(view);
    const QString tooltip = view.moonlight_stats->toolTip();
    EXPECT_TRUE(tooltip.contains(QStringLiteral("Patch 31.2")));
    view.summary->setText(QStringLiteral("Unable to update observations: Invalid observation count"));
    sync_header(view);
    EXPECT_TRUE(view.moonlight_stats->text().contains(QStringLiteral("Invalid observation count")));
    EXPECT_TRUE(view.moonlight_stats->text().contains(QStringLiteral("#e4b087")));
    EXPECT_EQ(view.moonlight_stats->toolTip(), tooltip);
}

TEST(MoonlightLayout, FiltersOpenInsideTheScreen) {
    ObserverView view;
    view.resize(700, 500);
    view.move(0, 0);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.moonlight_more->move(0, 0);
    show_filters(view);
    const QRect bounds = view.screen()->availableGeometry().adjusted(8, 8, -8, -8);
    EXPECT_TRUE(view.catalog->isVisible());
    EXPECT_EQ(view.catalog->size(), QSize(std::min(560, bounds.width()), std::min(510, bounds.height() - 20)));
    EXPECT_EQ(view.catalog->x(), bounds.left());
    EXPECT_TRUE(bounds.contains(view.catalog->frameGeometry()));
    EXPECT_TRUE(view.search->hasFocus() || QApplication::focusWidget() == view.search);
    view.catalog->hide();
}

}  // namespace
}  // namespace lorvane::ui
