// The record wheel of one deck's recorded opponents on the shipped glass.
#include "ui/advisor/wheel/player_record_wheel.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include "base/json.h"
#include "ui/support/application_state.h"

namespace lorvane::ui {
namespace {

// Checks the wheel that shows one deck's recorded opponents as ring slices around a centre: with
// no record, with named opponents, and with games but no named opponent. A record enters through
// set_opponents, or as a ready model through set_model, and the tests then read back the segments,
// the record, the selection and the description. Painting is checked by rendering into a
// transparent image without the window background, so a pixel with zero alpha is one the wheel
// left alone.
QImage record_test_render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The two named opponents account for 8 and 7 of the 22 games, which leaves 7 games without a
// name. The win rate is 13 / 22, rounded to 0.5909.
Value record_test_deck() {
    return parse_json(R"({"name": "Pirate Warrior", "class_name": "WARRIOR", "games": 22, "wins": 13, "losses": 9,
        "winrate": 0.5909, "matchups": [
          {"name": "Control Priest", "class_name": "PRIEST", "wins": 6, "losses": 2},
          {"name": "Big Druid", "class_name": "DRUID", "wins": 3, "losses": 4}]})");
}

TEST(RecordWheel, AnEmptyRecordShowsTheDarkCentreAlone) {
    PlayerRecordWheel wheel;
    EXPECT_EQ(wheel.minimumHeight(), 240);
    EXPECT_EQ(wheel.accessibleName().toStdString(),
              "Opponents encountered with the selected archetype or exact list. Hover to see matchup results.");
    // Before any record is set the wheel reports an empty map, not a null value, and an empty
    // record leaves the selection in the same form.
    EXPECT_EQ(wheel.record(), Value::map({}));
    wheel.resize(290, 290);
    wheel.set_opponents(Value::map({}));
    EXPECT_EQ(wheel.accessibleDescription().toStdString(), "0 recorded encounters across 0 opponent archetypes");
    EXPECT_EQ(wheel.selected(), Value::map({}));
    EXPECT_EQ(wheel.segments().size(), 0U);

    const QImage image = record_test_render(wheel);
    const advisor::WheelGeometry g = wheel.wheel_geometry();
    const double cx = g.inner.centre().x;
    const double cy = g.inner.centre().y;
    // The disc beside the mark, away from the mark and its caption.
    const QColor disc = image.pixelColor(static_cast<int>(cx - 0.36 * g.inner.width), static_cast<int>(cy));
    // The sample lies 0.36 of the inner width left of the centre, which is 72% of the way to the
    // disc's edge. It must be fully opaque, while each colour channel may differ by 8 to 10 steps.
    EXPECT_EQ(disc.alpha(), 255);
    EXPECT_NEAR(disc.red(), 0x15, 8);
    EXPECT_NEAR(disc.green(), 0x1f, 8);
    EXPECT_NEAR(disc.blue(), 0x30, 10);
    // The ring's place stays clear.
    const double ring = (g.outer.width + g.inner.width) / 4.0;
    // The widths are diameters, so a quarter of their sum is the radius halfway across the ring.
    // Eight points 45 degrees apart are tested there, with acos(-1) giving pi.
    for (int k = 0; k < 8; ++k) {
        const double a = k * std::acos(-1.0) / 4.0;
        EXPECT_EQ(qAlpha(image.pixel(static_cast<int>(cx + ring * std::cos(a)), static_cast<int>(cy + ring * std::sin(a)))), 0);
    }
}

TEST(RecordWheel, ASelectionStaysWhenTheModelDoesNotApplyItsOwn) {
    PlayerRecordWheel wheel;
    wheel.resize(290, 290);
    wheel.set_opponents(record_test_deck());
    ASSERT_TRUE(wheel.selected().is_map());
    // Taken before the second model arrives, as the value the selection must still have
    // afterwards.
    const Value kept = wheel.selected();
    EXPECT_EQ(kept["deck"], Value("Pirate Warrior"));
    // The weight is the deck's number of games, 22, not the 15 covered by named opponents.
    EXPECT_EQ(wheel.record()["weight"], Value(22));

    advisor::PlayerWheelModel other = advisor::player_opponents_model(
        parse_json(R"({"name": "Other", "games": 4, "wins": 1, "losses": 3,
            "matchups": [{"name": "Zoo Warlock", "wins": 1, "losses": 3}]})"));
    // With this flag off, set_model still replaces the segments, the record and the description,
    // but leaves the earlier selection standing.
    other.apply_selection = false;
    wheel.set_model(other);
    EXPECT_EQ(wheel.selected(), kept);
    EXPECT_EQ(wheel.segments(), other.segments);
    EXPECT_EQ(wheel.record(), other.record);
    EXPECT_EQ(wheel.accessibleDescription().toStdString(), other.description);

    // A record with named opponents and a remainder.
    wheel.set_opponents(record_test_deck());
    // Two named opponents and one slice for the 7 unnamed games, which comes last, at index 2.
    ASSERT_EQ(wheel.segments().size(), 3U);
    EXPECT_EQ(wheel.segments().at(2)["opponent"], Value("Uncharted opponents"));
}

TEST(RecordWheel, GamesWithoutNamedOpponentsHoverAsOneUnchartedSlice) {
    // The state is application-wide, so the test sets it itself instead of relying on what ran
    // before.
    test::set_application_state(Qt::ApplicationActive);
    PlayerRecordWheel wheel;
    wheel.resize(290, 290);
    wheel.set_opponents(parse_json(R"({"name": "Zoo Warlock", "class_name": "WARLOCK", "games": 10, "wins": 6,
        "losses": 4, "winrate": 0.6})"));
    ASSERT_EQ(wheel.segments().size(), 1U);
    EXPECT_EQ(wheel.segments().at(0)["opponent"], Value("Uncharted opponents"));
    wheel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wheel));
    // Rendered before the pointer moves, as the picture to compare the hovered wheel with.
    const QImage rest = record_test_render(wheel);

    const advisor::WheelGeometry g = wheel.wheel_geometry();
    const double ring = (g.outer.width + g.inner.width) / 4.0;
    const geometry::PointF middle = g.outer.centre();
    // Three o'clock, halfway across the ring. The single slice goes all the way round, so the
    // angle does not matter, only the radius.
    QTest::mouseMove(&wheel, QPoint(static_cast<int>(middle.x + ring), static_cast<int>(middle.y)));
    ASSERT_EQ(wheel.hovered(), std::optional<int>(0));
    // The hovered centres are indexed like the slices, so slice 0 takes entry 0.
    const advisor::WheelCenter& centre = wheel.model().hovered_centers.at(0);
    EXPECT_TRUE(centre.recorded);
    EXPECT_EQ(centre.eyebrow, "RECORDED MATCHUP");
    EXPECT_EQ(centre.caption, "10 GAMES · 6 W / 4 L");
    // 6 wins in 10 games, shown with one decimal.
    EXPECT_EQ(centre.value_text, "60.0%");
    // The hovered centre is painted, not the resting one.
    const QImage hovered = record_test_render(wheel);
    const QRect inner(static_cast<int>(g.inner.x), static_cast<int>(g.inner.y), static_cast<int>(g.inner.width),
                      static_cast<int>(g.inner.height));
    EXPECT_NE(rest.copy(inner), hovered.copy(inner));
}

}  // namespace
}  // namespace lorvane::ui
