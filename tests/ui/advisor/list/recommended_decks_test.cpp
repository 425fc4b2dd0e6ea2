// The deck list and its groups over real rows: heights that follow the rows,
// keyboard selection, clearing and the pinned prefix.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/advisor/list/list_site.h"
#include "ui/advisor/list/recommended_decks.h"

namespace lorvane::ui {
namespace {

using list_test::ListArtSite;

// Upper bound only: qWaitForWindowExposed returns as soon as the window is exposed, so the full 20
// seconds pass only when the wait fails.
constexpr int DECK_LIST_WAIT_MS = 20000;

// The group is never shown and no events are processed here, so each height must be right as soon
// as the call that changes it returns. The site is declared first so that it outlives the group,
// whose rows were built on its cache and popup.
TEST(RecommendationGroup, MeasuresItsShownRows) {
    ListArtSite site;
    auto group = std::make_unique<RecommendationGroup>(site.row(ListArtSite::recommendation("Tempo Mage"), site.visual(0)));
    EXPECT_EQ(group->heading()->text(), "TOP 3 VARIATIONS");
    EXPECT_EQ(group->submenu()->objectName(), "miraVariations");
    EXPECT_EQ(group->submenu_layout()->contentsMargins(), QMargins(18, 5, 0, 5));
    EXPECT_EQ(group->height(), 88);
    EXPECT_FALSE(group->loaded());

    // Expanding before the variations arrive shows nothing.
    QSignalSpy heights(group.get(), &RecommendationGroup::preferredHeightChanged);
    group->set_expanded(true);
    EXPECT_TRUE(group->submenu()->isHidden());
    EXPECT_EQ(group->height(), 88);

    // The earlier set_expanded(true) is remembered: the submenu opens as soon as the rows arrive,
    // with no second call.
    group->set_variations(site.choices(3), *site.made.cache, site.made.carrier, &site.popup, QStringLiteral("1 row"));
    ASSERT_EQ(group->variation_rows().size(), 3U);
    EXPECT_TRUE(group->loaded());
    EXPECT_FALSE(group->submenu()->isHidden());
    // Main row 88, 30 for the submenu around its rows, and 90 per variation: 388.
    EXPECT_EQ(group->height(), 88 + 30 + 3 * 90);
    // One variation with two card rows: the group follows the row's report.
    group->variation_rows()[1]->set_card_layout(QStringLiteral("2 rows"));
    // The second card row adds 28 to the 388 measured before.
    EXPECT_EQ(group->height(), 416);
    EXPECT_EQ(group->sizeHint(), QSize(400, 416));
    EXPECT_EQ(heights.last().at(0).toInt(), 416);
    EXPECT_EQ(group->variation_rows()[0]->title_label()->accessibleName(), "Exact 1 · Exact 1");
    EXPECT_EQ(group->variation_rows()[0]->title_label()->toolTip(),
              "Exact 1\nOrdered by Derazaz opinion versus your opponent mix");

    // Collapsing removes the submenu's share and keeps the rows. Hiding the main row of a
    // collapsed group then takes the height from 88 to 0, and that is reported through the signal
    // too.
    group->set_expanded(false);
    EXPECT_EQ(group->height(), 88);
    group->set_main_visible(false);
    EXPECT_EQ(group->height(), 0);
    EXPECT_EQ(heights.last().at(0).toInt(), 0);

    // An empty hand-in leaves the group loaded with nothing to show.
    group->set_main_visible(true);
    group->set_expanded(true);
    // The empty vector replaces the three existing rows. loaded() therefore means that an answer
    // has arrived, not that there are rows, and the submenu stays hidden although the group is
    // expanded.
    group->set_variation_models({}, *site.made.cache, site.made.carrier, &site.popup, QStringLiteral("1 row"));
    EXPECT_TRUE(group->loaded());
    EXPECT_TRUE(group->variation_rows().empty());
    EXPECT_TRUE(group->submenu()->isHidden());
    EXPECT_EQ(group->height(), 88);
}

TEST(RecommendationGroup, RelaysVariationIntents) {
    ListArtSite site;
    auto group = std::make_unique<RecommendationGroup>(site.row(ListArtSite::recommendation("Tempo Mage"), site.visual(0)));
    group->set_variations(site.choices(2), *site.made.cache, site.made.carrier, &site.popup, QStringLiteral("1 row"));
    group->set_expanded(true);
    // Resize after expanding, because height() must already include the submenu: 88 + 30 + 2 * 90
    // = 298.
    group->resize(640, group->height());
    group->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(group.get(), DECK_LIST_WAIT_MS));
    QSignalSpy selected(group.get(), &RecommendationGroup::variationSelected);
    RecommendationRowView* second = group->variation_rows()[1];
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(6, second->height() / 2));
    ASSERT_EQ(selected.count(), 1);
    // The signal carries the recommendation first and the deck visual second. choices() numbers
    // from 1, so the row at index 1 has "id-2".
    EXPECT_EQ(selected.at(0).at(0).value<Value>()["deck_identity"].as_string(), "id-2");
    EXPECT_EQ(selected.at(0).at(1).value<Value>()["deck_code"], second->deck_visual()["deck_code"]);
}

// Member order matters: the list is destroyed before the site, whose cache and popup its rows were
// built on. At 640 by 300 the list is slightly too short for three groups: 2 + 40 + 3 * 90 + 2 =
// 314, which leaves 14 pixels to scroll.
struct DeckListStage {
    ListArtSite site;
    std::unique_ptr<RecommendedDecks> list = std::make_unique<RecommendedDecks>();
    QLabel* prefix = new QLabel(QStringLiteral("Pinned"));

    explicit DeckListStage(int groups) {
        prefix->setFixedHeight(40);
        list->set_prefix(prefix);
        for (int i = 0; i < groups; ++i) add(i);
        list->resize(640, 300);
    }
    // The index picks only the deck name and visual; the group's position comes from the order of
    // the calls. The "1 row" layout keeps the main row at the 88 pixels that the height sums rely
    // on.
    RecommendationGroup* add(int i) {
        RecommendationRowView* main =
            site.row(ListArtSite::recommendation("Deck " + std::to_string(i)), site.visual(static_cast<std::size_t>(i)));
        main->set_card_layout(QStringLiteral("1 row"));
        auto* group = new RecommendationGroup(main);
        list->addGroup(group);
        return group;
    }
    // Google Test's ASSERT macros need a void function, and a failure returns from this helper
    // only, not from the calling test.
    void show() {
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get(), DECK_LIST_WAIT_MS));
    }
    // Whether the group stands wholly inside the viewport.
    [[nodiscard]] bool fully_visible(int row) const {
        // mapTo includes the scroll offset. With three groups, the last row spans 224 to 312 when
        // unscrolled, past a 300-pixel viewport, and 210 to 298 when scrolled by 14.
        const QWidget* group = list->group(row);
        const QRect in_viewport(group->mapTo(list->viewport(), QPoint(0, 0)), group->size());
        return list->viewport()->rect().contains(in_viewport);
    }
};

TEST(RecommendedDecks, ContentFollowsGroupHeights) {
    DeckListStage stage(3);
    EXPECT_EQ(stage.list->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(stage.list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(stage.list->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(stage.list->rows_layout()->sizeConstraint(), QLayout::SetMinimumSize);
    stage.show();
    // Margins 2 + prefix 40 + three rows of 88, spaced by 2 + margin 2.
    EXPECT_EQ(stage.list->content()->minimumSizeHint().height(), 2 + 40 + 3 * (2 + 88) + 2);
    stage.site.visual(5);
    stage.list->group(1)->set_variations(stage.site.choices(3), *stage.site.made.cache, stage.site.made.carrier,
                                         &stage.site.popup, QStringLiteral("1 row"));
    stage.list->group(1)->set_expanded(true);
    const int expanded = 88 + 30 + 3 * 90;
    EXPECT_EQ(stage.list->group(1)->height(), expanded);
    EXPECT_EQ(stage.list->content()->minimumSizeHint().height(), 2 + 40 + 2 * (2 + 88) + 2 + expanded + 2);
    // The size hint above is current at once, but the content widget gets its new geometry, and
    // the scroll bar its range, only once the pending layout events run.
    QApplication::processEvents();
    EXPECT_GE(stage.list->content()->height(), 2 + 40 + 2 * (2 + 88) + 2 + expanded + 2);
    EXPECT_EQ(stage.list->verticalScrollBar()->maximum(),
              stage.list->content()->height() - stage.list->viewport()->height());
}

TEST(RecommendedDecks, UpAndDownMoveTheCurrentRow) {
    DeckListStage stage(3);
    stage.show();
    QSignalSpy changes(stage.list.get(), &RecommendedDecks::currentRowChanged);
    // No row is current at first, so the first Down selects row 0.
    QTest::keyClick(stage.list.get(), Qt::Key_Down);
    EXPECT_EQ(stage.list->currentRow(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 0);
    QTest::keyClick(stage.list.get(), Qt::Key_Down);
    QTest::keyClick(stage.list.get(), Qt::Key_Down);
    EXPECT_EQ(stage.list->currentRow(), 2);
    EXPECT_EQ(changes.count(), 3);
    // At the last row: no change, yet it is scrolled fully into view.
    stage.list->verticalScrollBar()->setValue(0);
    // Guards the check below: if the row were already visible, the scrolling would prove nothing.
    ASSERT_FALSE(stage.fully_visible(2));
    QTest::keyClick(stage.list.get(), Qt::Key_Down);
    EXPECT_EQ(stage.list->currentRow(), 2);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_TRUE(stage.fully_visible(2));
    QTest::keyClick(stage.list.get(), Qt::Key_Up);
    EXPECT_EQ(stage.list->currentRow(), 1);

    // Other keys go to the scroll area: Page Down scrolls a page.
    stage.list->verticalScrollBar()->setValue(0);
    QTest::keyClick(stage.list.get(), Qt::Key_PageDown);
    // The scroll range is shorter than a page, so one Page Down reaches the end.
    EXPECT_EQ(stage.list->verticalScrollBar()->value(), stage.list->verticalScrollBar()->maximum());
    EXPECT_EQ(stage.list->currentRow(), 1);

    // Out-of-range rows select nothing.
    stage.list->setCurrentRow(7);
    // Row 7 of three becomes -1, which is a change from row 1 and is signalled. The -4 below also
    // means no selection, so nothing changes and no signal follows.
    EXPECT_EQ(stage.list->currentRow(), -1);
    EXPECT_EQ(changes.last().at(0).toInt(), -1);
    const int before = changes.count();
    stage.list->setCurrentRow(-4);
    EXPECT_EQ(changes.count(), before);

    // A click on a row leaves the focus on the list.
    stage.list->clearFocus();
    RecommendationRowView* row = stage.list->group(0)->main();
    stage.list->ensureWidgetVisible(row);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(6, row->height() / 2));
    EXPECT_TRUE(stage.list->hasFocus());
}

// The pinned prefix does not count as a row, so Down finds nothing to select.
TEST(RecommendedDecks, EmptyListPassesKeysOn) {
    DeckListStage stage(0);
    stage.show();
    QSignalSpy changes(stage.list.get(), &RecommendedDecks::currentRowChanged);
    QTest::keyClick(stage.list.get(), Qt::Key_Down);
    EXPECT_EQ(stage.list->currentRow(), -1);
    EXPECT_EQ(changes.count(), 0);
}

TEST(RecommendedDecks, ClearKeepsThePrefix) {
    DeckListStage stage(3);
    QSignalSpy changes(stage.list.get(), &RecommendedDecks::currentRowChanged);
    std::vector<QPointer<RecommendationGroup>> old;
    // QPointer turns null when its object is destroyed, which lets the test tell groups that are
    // merely hidden from deleted ones.
    for (RecommendationGroup* group : stage.list->groups()) old.emplace_back(group);
    stage.list->clear();
    // Nothing was selected, so clearing changes no current row and stays silent.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(stage.list->count(), 0);
    for (const auto& group : old) {
        ASSERT_FALSE(group.isNull());
        EXPECT_TRUE(group->isHidden());
    }
    // Deferred deletions normally wait for the event loop; naming the event type delivers them
    // here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& group : old) EXPECT_TRUE(group.isNull());
    // Prefix, then the stretch.
    ASSERT_EQ(stage.list->rows_layout()->count(), 2);
    EXPECT_EQ(stage.list->rows_layout()->itemAt(0)->widget(), stage.prefix);

    // New groups go between the prefix and the stretch: prefix 0, groups 1 and 2, spacer 3.
    stage.add(0);
    stage.add(1);
    stage.list->setCurrentRow(1);
    EXPECT_EQ(stage.list->rows_layout()->itemAt(0)->widget(), stage.prefix);
    EXPECT_EQ(stage.list->rows_layout()->itemAt(2)->widget(), stage.list->group(1));
    EXPECT_NE(stage.list->rows_layout()->itemAt(3)->spacerItem(), nullptr);
    // Drops the signal from setCurrentRow(1), so the count below covers only clear(), which resets
    // the selection from 1 to -1.
    changes.clear();
    stage.list->clear();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), -1);
    EXPECT_EQ(stage.list->rows_layout()->itemAt(0)->widget(), stage.prefix);
}

}  // namespace
}  // namespace lorvane::ui
