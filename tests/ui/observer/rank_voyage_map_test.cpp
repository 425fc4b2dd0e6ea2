// The rank voyage map: selection by zone key or rank key, clicks, the
// disabled map, and the geometry of its full and compact looks.
#include "ui/observer/rank_voyage_map.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "features/observer/observer_query.h"

namespace lorvane::ui {
namespace {

// Checks a map of five zones through its checked buttons, its rankSelected signal and its pixel
// geometry. Two helpers read the state from the zone buttons themselves, so it can be compared
// with what the map reports in selected_zone(). Setting a rank from code is silent while a click
// emits, and the compact look is switched on by a dynamic property.
std::optional<std::size_t> voyage_checked(const RankVoyageMap& map) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < 5; ++i) {
        if (!map.zone(i)->isChecked()) continue;
        EXPECT_FALSE(found.has_value()) << "two zones checked";
        found = i;
    }
    return found;
}

// Returns six x positions for five zones: the left of the first, then the end of each.
// QRect::right() is the last pixel inside, so a zone at 0 with width 230 has right 229 and gives
// 230.
std::vector<int> voyage_edges(const RankVoyageMap& map) {
    std::vector<int> edges{map.zone(0)->geometry().left()};
    for (std::size_t i = 0; i < 5; ++i) edges.push_back(map.zone(i)->geometry().right() + 1);
    return edges;
}

TEST(RankVoyageMap, SetRankFindsTheZone) {
    RankVoyageMap map;
    EXPECT_EQ(map.accessibleName(), QStringLiteral("Observer voyage: select a rank stage"));
    EXPECT_EQ(map.height(), 210);
    QSignalSpy selected(&map, &RankVoyageMap::rankSelected);
    struct Case {
        Value key;
        std::optional<std::size_t> zone;
    };
    // A plain string is looked up as a rank, a tuple or list as a whole zone key. One map serves
    // all cases in order, so "legend", which matches no zone, must also clear the zone 1 left by
    // the case before it.
    const std::vector<Case> cases{
        {Value("gold"), 0},
        {Value::tuple({Value("diamond"), Value("legend_1001_plus")}), 1},
        {Value::list({Value("diamond"), Value("legend_1001_plus")}), 1},
        {Value("legend"), std::nullopt},
        {Value("unknown"), std::nullopt},
        {Value(), std::nullopt},
    };
    for (const Case& c : cases) {
        map.set_rank(c.key);
        EXPECT_EQ(map.selected_zone(), c.zone);
        EXPECT_EQ(voyage_checked(map), c.zone);
    }
    EXPECT_EQ(selected.count(), 0);
}

TEST(RankVoyageMap, ClickSelectsOneZoneAndDisabledMapIgnoresIt) {
    RankVoyageMap map;
    map.resize(960, 180);
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    // Starts with zone 0 checked, so the click on zone 3 must also uncheck it.
    map.set_rank(Value("gold"));
    QSignalSpy selected(&map, &RankVoyageMap::rankSelected);
    QTest::mouseClick(map.zone(3), Qt::LeftButton);
    EXPECT_EQ(voyage_checked(map), 3U);
    ASSERT_EQ(selected.count(), 1);
    // The signal carries the zone key, a tuple even when the zone holds a single rank.
    EXPECT_EQ(selected.at(0).at(0).value<Value>(), Value::tuple({Value("legend_101_300")}));
    EXPECT_EQ(map.zone(3)->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(map.zone(3)->focusPolicy(), Qt::StrongFocus);

    const QImage enabled = map.grab().toImage();
    map.setEnabled(false);
    QTest::mouseClick(map.zone(1), Qt::LeftButton);
    // Qt delivers no mouse clicks to a disabled widget, so these direct calls test that the map
    // itself refuses the change.
    map.select_zone(1);
    map.preview_zone(1);
    EXPECT_EQ(voyage_checked(map), 3U);
    EXPECT_EQ(selected.count(), 1);
    // The veil darkens the card.
    const QImage veiled = map.grab().toImage();
    const QPoint probe(480, 40);
    EXPECT_LT(qGray(veiled.pixel(probe)), qGray(enabled.pixel(probe)));
}

TEST(RankVoyageMap, FullAndCompactGeometry) {
    RankVoyageMap map;
    map.resize(960, 210);
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    // The map sets its own height: 210 was asked for, but the full look at width 960 is 180 high.
    EXPECT_EQ(map.height(), 180);
    // The full look has uneven zones, with widths 230, 173, 173, 182 and 202, which add up to 960.
    EXPECT_EQ(voyage_edges(map), (std::vector<int>{0, 230, 403, 576, 758, 960}));
    EXPECT_EQ(map.caption_pixel_size(), 10);
    const std::array<const char*, 5> names{"Bronze\u2013Platinum", "Diamond \u00b7 Legend 1001+",
                                           "Legend 301\u20131000", "Legend 101\u2013300", "Top 100"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(map.zone(i)->accessibleName(), QString::fromUtf8(names[i]));
        EXPECT_EQ(map.zone(i)->toolTip(), QStringLiteral("Observe ") + QString::fromUtf8(names[i]));
        EXPECT_EQ(map.zone(i)->height(), 180);
    }

    map.setProperty(VOYAGE_COMPACT_PROPERTY, true);
    map.resize(960, 180);
    // Lets pending events run before the geometry is read.
    QTest::qWait(0);
    EXPECT_EQ(map.height(), 82);
    // Compact zones share the width equally: 960 / 5 = 192 each.
    EXPECT_EQ(voyage_edges(map), (std::vector<int>{0, 192, 384, 576, 768, 960}));
    EXPECT_EQ(map.caption_pixel_size(), 12);
    EXPECT_EQ(map.zone(0)->accessibleName(), QStringLiteral("Bronze\u2013 Platinum"));
    // Steps across the caption's width limit in the compact look: 469 still gives 11 pixels and
    // 470 gives 12. The map is visible, so each resize takes effect at once without an event loop
    // turn.
    map.resize(469, 82);
    EXPECT_EQ(map.caption_pixel_size(), 11);
    map.resize(470, 82);
    EXPECT_EQ(map.caption_pixel_size(), 12);
}

}  // namespace
}  // namespace lorvane::ui
