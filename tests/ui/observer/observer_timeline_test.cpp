// The Spy Reports timelines' shared rules (paths, series colours) and the
// base and glass charts over the real chart models of the Observer sample.
#include "ui/observer/observer_timeline.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "features/observer/observer_chart_sample.h"
#include "ui/observer/timeline_paths.h"

namespace lorvane::ui {
namespace {

using observer::ArchetypeKey;

TEST(TimelinePaths, CurvedPathPassesThroughEveryPointWithFlatEnds) {
    EXPECT_TRUE(curved_path({}).isEmpty());
    const std::vector<QPointF> points{{0, 10}, {30, 40}, {60, 40}, {90, 0}};
    const QPainterPath path = curved_path(points);
    // One move to the first point, then three elements for each cubic segment: four points give
    // three segments and 10 elements.
    ASSERT_EQ(path.elementCount(), 1 + 3 * 3);
    EXPECT_EQ(QPointF(path.elementAt(0)), points[0]);
    for (int s = 0; s < 3; ++s) {
        const QPointF a = points[static_cast<std::size_t>(s)];
        const QPointF b = points[static_cast<std::size_t>(s + 1)];
        // The control points lie a third of the way in from each end, at the height of that end,
        // so the curve is level at each point. From (0, 10) to (30, 40), d is 10 and the control
        // points are (10, 10) and (20, 40).
        const double d = (b.x() - a.x()) / 3;
        EXPECT_EQ(QPointF(path.elementAt(1 + 3 * s)), QPointF(a.x() + d, a.y()));
        EXPECT_EQ(QPointF(path.elementAt(2 + 3 * s)), QPointF(b.x() - d, b.y()));
        EXPECT_EQ(QPointF(path.elementAt(3 + 3 * s)), b);
    }
}

TEST(TimelinePaths, SeriesColourFollowsTheKeysDigest) {
    // No key means no class to take a colour from, so a fixed grey is used.
    EXPECT_EQ(series_color(std::nullopt), QStringLiteral("#697885"));
    EXPECT_EQ(series_key_text({"MAGE", 17, "active"}), "('MAGE', 17, 'active')");
    struct Case {
        ArchetypeKey key;
        int factor;
    };
    // The factors are percentages for QColor::lighter, so 101 is one percent brighter. They are
    // pinned as numbers because a series has to keep its colour from one run to the next.
    const std::array<Case, 3> cases{{{{"MAGE", 17, "active"}, 101},
                                     {{"WARLOCK", 42, "cold"}, 102},
                                     {{"DEATHKNIGHT", 3, "active"}, 106}}};
    for (const Case& c : cases) {
        EXPECT_EQ(series_lightening_factor(c.key), c.factor) << series_key_text(c.key);
        // Rebuilds the colour by hand: the class accent keeps its hue, saturation is scaled by
        // 0.72 and value by 0.43, and the key's factor is applied last.
        QColor expected(observer_class_accent(c.key.cls));
        float h = 0, s = 0, v = 0, a = 0;
        expected.getHsvF(&h, &s, &v, &a);
        expected.setHsvF(h, s * 0.72f, v * 0.43f, a);
        EXPECT_EQ(series_color(c.key), expected.lighter(c.factor).name());
        // A copy of the key gives the same colour, so the content counts and not the object.
        EXPECT_EQ(series_color(c.key), series_color(ArchetypeKey(c.key)));
    }
    // Class keys are single words, so lowercasing alone would give "deathknight"; these two need a
    // hyphen put in.
    EXPECT_EQ(observer_class_slug("DEATHKNIGHT"), "death-knight");
    EXPECT_EQ(observer_class_slug("DEMONHUNTER"), "demon-hunter");
    EXPECT_EQ(observer_class_slug("MAGE"), "mage");
}

TEST(TimelineRules, AxisLabelsAreShortGeneralNumbers) {
    EXPECT_EQ(timeline_axis_label(12.5, true), QStringLiteral("12.5%"));
    // Six significant digits are kept, so 1234567 turns to exponent form, while 40 gets no
    // trailing zeros. The flag only adds the percent sign.
    EXPECT_EQ(timeline_axis_label(1234567, false), QStringLiteral("1.23457e+06"));
    EXPECT_EQ(timeline_axis_label(40, false), QStringLiteral("40"));
}

class TimelineViews : public ::testing::Test {
protected:
    // grab() renders the widget at once, without waiting for the event loop, so texts, positions
    // and build counts can be checked on the next line.
    static void paint(QWidget& widget) { (void)widget.grab(); }
};

TEST_F(TimelineViews, BaseViewEmptyTextAndHoverTuple) {
    ObserverTimelineView view;
    view.resize(700, 320);
    EXPECT_EQ(view.minimumHeight(), 290);
    EXPECT_TRUE(view.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(view.hasMouseTracking());
    EXPECT_EQ(view.title(), TIMELINE_EMPTY_TITLE);
    paint(view);
    EXPECT_EQ(view.message_text(), QStringLiteral("No completed observation intervals in this publication"));

    const auto model = ::lorvane::test::observer_sample_chart(::lorvane::test::observer_sample_top_layers());
    view.set_series(model->points, "All opponents", "count");
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    paint(view);
    EXPECT_TRUE(view.message_text().isEmpty());
    ASSERT_EQ(view.positions().size(), model->points.size());

    QSignalSpy hovered(&view, &ObserverTimelineView::pointHovered);
    const QPointF third = view.positions()[2];
    // Only x is taken from the point; 150 is just a height inside the chart. The cast may cut off
    // part of a pixel, and the hover must still find interval 2.
    QTest::mouseMove(&view, QPoint(static_cast<int>(third.x()), 150));
    ASSERT_EQ(hovered.count(), 1);
    const Value tuple = hovered.at(0).at(0).value<Value>();
    ASSERT_TRUE(tuple.is_tuple());
    // The base view sends two fields, the index and the point; the glass chart below puts the
    // layer key between them.
    EXPECT_EQ(tuple.at(0), Value(2));
    EXPECT_EQ(*tuple.at(1).object_as<observer::ObserverPoint>(), view.points()[2]);
    EXPECT_EQ(QToolTip::text(), QString::fromStdString(view.model()->single_tooltips[2]));
}

TEST_F(TimelineViews, GlassKeepsCachesForAnotherSelectionAndRebuildsForNewLayers) {
    ObserverGlassTimeline glass;
    glass.resize(900, 420);
    EXPECT_EQ(glass.minimumHeight(), 280);
    EXPECT_EQ(glass.accessibleName(), QStringLiteral("Opponent field over time, curved stacked areas"));
    paint(glass);
    EXPECT_EQ(glass.message_text(),
              QStringLiteral("No completed observation intervals\nRefresh observations to load the spy reports."));

    const auto layers = ::lorvane::test::observer_sample_top_layers();
    const auto model = ::lorvane::test::observer_sample_chart(layers);
    ASSERT_FALSE(model->layers->empty());
    glass.set_model(model);
    EXPECT_EQ(glass.accessibleDescription(),
              QStringLiteral("Most observed archetypes at the bottom. Smoothed between completed intervals; no "
                             "extrapolation. Gaps have no observations."));
    glass.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&glass));
    paint(glass);
    EXPECT_EQ(glass.curve_builds(), 1);
    // A second paint with nothing changed must reuse the curves, so the count stays at 1.
    paint(glass);
    EXPECT_EQ(glass.curve_builds(), 1);

    const auto key = model->layers->at(0).key;
    // Sets a preview that the next set_model has to drop, while the same key comes back as the
    // selection.
    glass.preview_layer(key);
    EXPECT_EQ(glass.preview_key(), key);
    // The same layer collection with another selection: the caches stay.
    glass.set_model(model, key);
    EXPECT_FALSE(glass.preview_key().has_value());
    EXPECT_EQ(glass.selected_key(), key);
    paint(glass);
    EXPECT_EQ(glass.curve_builds(), 1);

    QSignalSpy hovered(&glass, &ObserverTimelineView::pointHovered);
    const QPointF first = glass.positions()[1];
    QTest::mouseMove(&glass, QPoint(static_cast<int>(first.x()), 200));
    ASSERT_EQ(hovered.count(), 1);
    const Value tuple = hovered.at(0).at(0).value<Value>();
    EXPECT_EQ(tuple.at(0), Value(1));
    // With a layer selected the tuple has three fields: the interval index, the key and the point.
    EXPECT_EQ(tuple.at(1), key->to_value());
    EXPECT_EQ(*tuple.at(2).object_as<observer::ObserverPoint>(), glass.points()[1]);
    const auto& focused = glass.model()->focused_tooltips;
    // A layer may have no tooltips of its own in the model; the text for an empty focus at the
    // same interval is then the expected one.
    const auto tips = focused.find(key);
    const std::string& expected_tip = tips != focused.end() ? tips->second.at(1) : glass.model()->empty_focus_tooltips.at(1);
    EXPECT_EQ(QToolTip::text(), QString::fromStdString(expected_tip));

    // An equal but new collection is new data.
    glass.setAccessibleDescription(QString());
    // The copied vector holds equal layers at another address. Identity decides, not equality, so
    // the curves are built again and the count goes from 1 to 2.
    glass.set_model(::lorvane::test::observer_sample_chart(
        std::make_shared<const std::vector<observer::ObserverLayer>>(*layers)));
    // The text was cleared just before, so finding one again shows that set_model took the new
    // data path.
    EXPECT_FALSE(glass.accessibleDescription().isEmpty());
    paint(glass);
    EXPECT_EQ(glass.curve_builds(), 2);
}

TEST_F(TimelineViews, GlassHoverCopiesTheKeptPlotPixelsExactly) {
    const auto model = ::lorvane::test::observer_sample_chart(::lorvane::test::observer_sample_top_layers());
    // Moves the pointer to an interval and returns the widget as painted with that hover. The
    // check inside is an EXPECT because a fatal ASSERT cannot be used in a lambda that returns a
    // value.
    const auto hovered_image = [&](ObserverGlassTimeline& glass, std::size_t index) {
        QTest::mouseMove(&glass, glass.positions().at(index).toPoint());
        EXPECT_EQ(glass.hovered_index(), index);
        return glass.grab().toImage();
    };
    ObserverGlassTimeline glass;
    glass.resize(900, 420);
    glass.set_model(model);
    glass.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&glass));
    paint(glass);
    // Showing the window may paint more than once, so the count is noted here and later checks are
    // relative to it.
    const std::int64_t builds = glass.band_frame_builds();
    EXPECT_GE(builds, 1);
    const QImage first = hovered_image(glass, 1);
    const QImage third = hovered_image(glass, 3);
    // Two hovers were painted and no band frame was built for them, yet the pictures differ, so
    // the hover is drawn over kept pixels.
    EXPECT_EQ(glass.band_frame_builds(), builds);
    EXPECT_NE(first, third);

    // A chart that paints this hover from scratch paints the same pixels.
    glass.hide();
    {
        ObserverGlassTimeline fresh;
        fresh.resize(900, 420);
        fresh.set_model(model);
        fresh.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
        paint(fresh);
        // (The pointer stands at interval 3 already: a move there alone is
        // no move.)
        (void)hovered_image(fresh, 2);
        EXPECT_EQ(hovered_image(fresh, 3), third);
    }
    glass.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&glass));
    // Back at interval 1 after interval 3 and a hide, the picture must match the first one
    // exactly, with nothing left over from the other hover.
    EXPECT_EQ(hovered_image(glass, 1), first);

    // Another focus changes the bands; a rotated target is painted directly.
    glass.preview_layer(model->layers->at(0).key);
    paint(glass);
    // The preview costs one new band frame, not one for each paint that follows.
    EXPECT_EQ(glass.band_frame_builds(), builds + 1);
    QImage turned(420, 900, QImage::Format_ARGB32_Premultiplied);
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    // Shift and turn together map widget point (x, y) to (420 - y, x), so the 900 by 420 widget
    // exactly fills the 420 by 900 image.
    painter.translate(420, 0);
    painter.rotate(90);
    glass.render(&painter);
    painter.end();
    // The rotated render leaves the kept band frame alone, so the count does not move.
    EXPECT_EQ(glass.band_frame_builds(), builds + 1);
    // Image pixel (210, 450) is the widget's centre (450, 210); anything but transparent there
    // shows that the chart was drawn.
    EXPECT_NE(turned.pixel(210, 450), qRgba(0, 0, 0, 0));
}

}  // namespace
}  // namespace lorvane::ui
