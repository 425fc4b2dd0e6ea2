// The player deck roster over the real Advisor rows, groups and record wheel,
// with real decks (cards and codes) as the resolver's visuals: the order of
// qualified and other decks, expanding archetypes, selection, signatures,
// keyboard and wheel routing, and the fallbacks.
#include "ui/fealt/deck_roster.h"

#include <QApplication>
#include <QPaintEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "ui/advisor/list/list_site.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/advisor/rows/track_deck_button.h"
#include "ui/advisor/wheel/player_record_wheel.h"
#include "ui/canvas/aspect_canvas.h"

namespace lorvane::ui {
namespace {

using list_test::ListArtSite;

// An upper limit for slow machines; the waits return as soon as their condition holds.
constexpr int ROSTER_TEST_WAIT_MS = 20000;

// A deck record; `variants` exact lists with masks "<name>-<i>".
std::string roster_test_deck(const std::string& name, const std::string& cls, int games, double rate, int variants) {
    // The cast cuts off decimals, so 0.5 is added to round to the nearest whole win: 19 games at
    // 0.9 give 17.1, then 17.6, then 17 wins and 2 losses. Taking losses as the remainder keeps
    // wins plus losses equal to games.
    const int wins = static_cast<int>(games * rate + 0.5);
    // The JSON is joined by hand and the names are not escaped, so they must hold no quotes or
    // backslashes. The archetype carries the mask "<name>-0", the same as its first exact list, so
    // the stage's resolver gives both the same visual.
    std::string text = "{\"name\":\"" + name + "\",\"class_name\":\"" + cls + "\",\"games\":" + std::to_string(games) +
                       ",\"winrate\":" + std::to_string(rate) + ",\"wins\":" + std::to_string(wins) +
                       ",\"losses\":" + std::to_string(games - wins) + ",\"own_mask\":\"" + name + "-0\"," +
                       "\"matchups\":[{\"name\":\"Tempo Mage\",\"class\":\"MAGE\",\"wins\":3,\"losses\":2}," +
                       "{\"name\":\"Control Warrior\",\"class\":\"WARRIOR\",\"wins\":1,\"losses\":1}],\"variants\":[";
    for (int i = 0; i < variants; ++i) {
        if (i > 0) text += ",";
        // Each exact list has 10 games whatever the archetype's total, so a test can tell from the
        // wheel's weight which of the two is selected. The matchup wins rise with the index, which
        // makes the lists differ in content too.
        text += "{\"name\":\"" + name + "\",\"class_name\":\"" + cls + "\",\"games\":10,\"winrate\":0.6,\"wins\":6," +
                "\"losses\":4,\"own_mask\":\"" + name + "-" + std::to_string(i) + "\"," +
                "\"matchups\":[{\"name\":\"Big Shaman\",\"class\":\"SHAMAN\",\"wins\":" + std::to_string(i + 1) +
                ",\"losses\":1}]}";
    }
    return text + "]}";
}

// The id decides whether a later render counts as the same player. An empty vector becomes the
// text "[]", a profile with no decks.
Value roster_test_profile(const std::string& id, const std::vector<std::string>& decks) {
    std::string list = "[";
    for (std::size_t i = 0; i < decks.size(); ++i) list += (i > 0 ? "," : "") + decks[i];
    list += "]";
    return Value::map({{"player", Value::map({{"id", Value(id)}, {"status", Value("accepted")}})},
                       {"decks", parse_json(list)},
                       {"available", Value(true)},
                       {"is_self", Value(false)},
                       {"data_source", Value("publication")}});
}

// The roster on the real art site; visuals by mask from the real decks.
struct RosterStage {
    // Declared before the roster and so destroyed after it, because the roster is handed plain
    // pointers to this site's cache and popup.
    ListArtSite site;
    FealtPlayerDeckList roster;
    std::map<std::string, Value> visuals;

    // The resolver captures this stage, so a stage must stay where it was built and not be copied
    // or moved. Passing false leaves the resolver empty, for the fallback test.
    explicit RosterStage(bool with_resolver = true) {
        DeckVisualResolver resolver;
        if (with_resolver) {
            resolver = [this](const Value& deck) -> Value {
                const Value& mask = deck["own_mask"];
                // A deck without a text mask gets a null visual, not an entry in the map.
                if (!mask.is_string()) return Value();
                auto found = visuals.find(mask.as_string());
                if (found == visuals.end()) {
                    // The index is the number of masks seen so far: the first mask gets visual 0,
                    // the next new one visual 1. The map then returns the same visual when a
                    // rebuild asks for that mask again.
                    Value visual = site.visual(visuals.size());
                    found = visuals.emplace(mask.as_string(), visual).first;
                }
                return found->second;
            };
        }
        roster.set_resources(site.made.cache.get(), site.made.carrier, &site.popup, std::move(resolver));
        roster.resize(1300, 800);
    }
    // The widgets of the list content in layout order.
    std::vector<QWidget*> items() const {
        std::vector<QWidget*> widgets;
        QVBoxLayout* layout = roster.list()->content_layout();
        for (int i = 0; i < layout->count(); ++i) {
            // Spacers in the layout have no widget and are left out, so the counts in the tests
            // are of widgets alone.
            if (QWidget* widget = layout->itemAt(i)->widget(); widget != nullptr) widgets.push_back(widget);
        }
        return widgets;
    }
    PlayerDeckGroup* group(std::size_t i) const { return roster.groups().at(i); }
};

// Two decks meet the limits of 20 games and more than 50%: Zoo Warlock (40 at 60%) and Tempo Mage
// (30 at 70%). Big Priest has too few games and Odd Rogue too low a rate. The Zoo comes before the
// Mage here, so the expected order has to come from sorting.
const std::vector<std::string>& roster_test_mixed() {
    static const std::vector<std::string> decks{
        roster_test_deck("Zoo Warlock", "WARLOCK", 40, 0.6, 3), roster_test_deck("Tempo Mage", "MAGE", 30, 0.7, 0),
        roster_test_deck("Big Priest", "PRIEST", 5, 0.8, 1), roster_test_deck("Odd Rogue", "ROGUE", 50, 0.4, 2)};
    return decks;
}

// Each deck misses the criteria in its own way: 5 games, a 40% win rate, and 19 games, one short
// of the limit. The roster is shown and kept low because visibility and scroll position are
// checked.
TEST(FealtPlayerDeckList, OnlyOtherDecksWaitBehindTheToggle) {
    RosterStage stage;
    stage.roster.resize(1300, 420);
    stage.roster.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage.roster, ROSTER_TEST_WAIT_MS));
    stage.roster.render(roster_test_profile("7", {roster_test_deck("Big Priest", "PRIEST", 5, 0.8, 1),
                                                  roster_test_deck("Odd Rogue", "ROGUE", 50, 0.4, 2),
                                                  roster_test_deck("Slow Druid", "DRUID", 19, 0.9, 0)}),
                        QStringLiteral("Ädel#77"));
    EXPECT_EQ(stage.roster.objectName(), "fealtPlayerDeckList");
    EXPECT_EQ(stage.roster.title()->text(), QString::fromUtf8("Ädel#77 · Decks"));
    auto items = stage.items();
    ASSERT_EQ(items.size(), 2U);
    ASSERT_NE(qobject_cast<QLabel*>(items[0]), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(items[0])->text(), "No decks with 20+ games and a win rate above 50% yet.");
    EXPECT_EQ(items[1], stage.roster.more_button());
    EXPECT_EQ(stage.roster.more_button()->text(), QString::fromUtf8("Show other decks · 3"));
    EXPECT_EQ(stage.roster.more_button()->accessibleName(), "Show or hide decks outside the qualification criteria");
    EXPECT_TRUE(stage.roster.groups().empty());
    EXPECT_EQ(stage.roster.caption()->text(), "Select an archetype or played list");

    QTest::mouseClick(stage.roster.more_button(), Qt::LeftButton);
    EXPECT_TRUE(stage.roster.show_unqualified());
    items = stage.items();
    // The note, the button, the separator and three archetypes.
    ASSERT_EQ(items.size(), 6U);
    EXPECT_EQ(items[1], stage.roster.more_button());
    EXPECT_EQ(stage.roster.more_button()->text(), QString::fromUtf8("Hide other decks · 3"));
    EXPECT_EQ(items[2], stage.roster.separator());
    EXPECT_TRUE(stage.roster.separator()->isVisible());
    ASSERT_EQ(stage.roster.groups().size(), 3U);
    // The separator is inside the viewport with its margin when the list can scroll that far.
    QScrollBar* bar = stage.roster.list()->verticalScrollBar();
    // The separator's y is measured in the scrolled content, so the bar's value is taken off to
    // get its place in the viewport.
    const int top = stage.roster.separator()->y() - bar->value();
    EXPECT_GE(top, 0);
    EXPECT_LE(top + 1, stage.roster.list()->viewport()->height());
    const int viewport = stage.roster.list()->viewport()->height();
    // Either the separator and its margin fit above the lower edge, or the list is already at its
    // end and could not scroll further.
    EXPECT_TRUE(stage.roster.separator()->y() + 1 + ROSTER_SEPARATOR_MARGIN <= bar->value() + viewport ||
                bar->value() == bar->maximum());
    // The first archetype is selected after the rebuild.
    EXPECT_EQ(stage.roster.caption()->text().toStdString(), "Slow Druid · All played lists");
}

TEST(FealtPlayerDeckList, OtherDecksFollowTheLastQualifiedDeck) {
    RosterStage stage;
    stage.roster.render(roster_test_profile("7", roster_test_mixed()), QStringLiteral("Ädel#77"));
    auto items = stage.items();
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[0], stage.group(0));
    EXPECT_EQ(items[1], stage.group(1));
    EXPECT_EQ(items[2], stage.roster.more_button());
    EXPECT_EQ(stage.roster.more_button()->text(), QString::fromUtf8("Show other decks · 2"));
    EXPECT_EQ(stage.group(0)->heading()->text(), "ALL PLAYED LISTS");
    EXPECT_EQ(stage.group(0)->main()->height(), 96);
    // The closed group is two units taller than its 96 unit row; the expanded height checked in
    // another test builds on this 98.
    EXPECT_EQ(stage.group(0)->height(), 98);

    stage.roster.more_button()->click();
    items = stage.items();
    ASSERT_EQ(items.size(), 6U);
    EXPECT_EQ(items[2], stage.roster.more_button());
    EXPECT_EQ(items[3], stage.roster.separator());
    ASSERT_EQ(stage.roster.groups().size(), 4U);
    EXPECT_EQ(items[4], stage.group(2));
    // Positions start at 1 and run on across the separator, so the first of the other decks is 3
    // and not 1 again.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(stage.group(i)->position, static_cast<std::int64_t>(i + 1));
    // Qualified by win rate: the Mage first; others by the ranking key.
    EXPECT_EQ(stage.group(0)->deck["name"].as_string(), "Tempo Mage");
    EXPECT_EQ(stage.group(2)->deck["name"].as_string(), "Big Priest");

    // Rows: the Fealt texts on the shared row.
    RecommendationRowView* row = stage.group(1)->main();
    EXPECT_EQ(row->title_label()->text(), "Zoo Warlock");
    EXPECT_EQ(row->score_label()->text(), "60.0%");
    EXPECT_EQ(row->score_label()->toolTip(), QString::fromUtf8("This player’s observed win rate, not an Advisor estimate."));
    EXPECT_EQ(row->crafting_label()->toolTip(), "Total recorded results across every played list in this archetype.");
    EXPECT_TRUE(row->meter()->isHidden());
    EXPECT_EQ(row->deck_class(), "WARLOCK");
    ASSERT_NE(row->strip(), nullptr);
    EXPECT_TRUE(row->copy_button()->isEnabled());
    EXPECT_TRUE(row->track_button()->isEnabled());
    EXPECT_EQ(row->anchor_label()->text(), QString::fromUtf8("▸ 3 played lists"));
    EXPECT_EQ(row->anchor_label()->accessibleName(), "Expand all played deck lists");
    // Tempo Mage was made with no variants, so its row has nothing to expand and says so.
    EXPECT_EQ(stage.group(0)->main()->anchor_label()->text(), "No exact lists available");

    QSignalSpy decks(&stage.roster, &FealtPlayerDeckList::deckRequested);
    // With four groups the valid indexes are 0 to 3. Index 3 emits the request, while 4 and -1 are
    // ignored, which leaves a single signal.
    stage.roster.select_deck_index(3);
    stage.roster.select_deck_index(4);
    stage.roster.select_deck_index(-1);
    ASSERT_EQ(decks.count(), 1);
    EXPECT_EQ(decks.at(0).at(0).toString(), "Odd Rogue");
}

TEST(FealtPlayerDeckList, ArchetypesOpenOntoTheirExactLists) {
    RosterStage stage;
    stage.roster.render(roster_test_profile("7", roster_test_mixed()), QStringLiteral("Ädel#77"));
    PlayerDeckGroup* zoo = stage.group(1);
    // Emitting the row's signal takes the same path as a click but needs no shown window or mouse
    // position.
    Q_EMIT zoo->main()->clicked();
    EXPECT_EQ(stage.roster.caption()->text().toStdString(), "Zoo Warlock · All played lists");
    EXPECT_TRUE(zoo->main()->selected());
    EXPECT_FALSE(stage.group(0)->main()->selected());
    ASSERT_EQ(zoo->variation_rows().size(), 3U);
    EXPECT_TRUE(zoo->expanded());
    EXPECT_FALSE(zoo->submenu()->isHidden());
    EXPECT_EQ(zoo->main()->anchor_label()->text(), QString::fromUtf8("▾ 3 played lists"));
    EXPECT_TRUE(zoo->variation_rows()[0]->title_label()->isHidden());
    // The closed height of 98, plus the heading, plus 14, plus 98 for each of the three exact
    // lists.
    EXPECT_EQ(zoo->height(), 98 + zoo->heading()->sizeHint().height() + 14 + 3 * 98);
    // The weight tells whose results the wheel shows: 40 is the archetype's total games, and the
    // exact list selected below has 10.
    EXPECT_EQ(stage.roster.wheel()->record()["weight"], Value(40));

    Q_EMIT zoo->variation_rows()[1]->clicked();
    EXPECT_EQ(stage.roster.caption()->text().toStdString(), "Zoo Warlock · Exact played list");
    EXPECT_TRUE(zoo->expanded());
    EXPECT_TRUE(zoo->variation_rows()[1]->selected());
    // Selecting an exact list moves the mark off the archetype row but leaves the group open.
    EXPECT_FALSE(zoo->main()->selected());
    EXPECT_EQ(stage.roster.wheel()->record()["weight"], Value(10));
    EXPECT_EQ(zoo->variation_rows()[1]->copy_button()->toolTip(), "Copy this exact played deck list");

    // The main row toggles: the group is open, so this click closes it although one of its exact
    // lists was the selected row.
    Q_EMIT zoo->main()->clicked();
    EXPECT_FALSE(zoo->expanded());
    EXPECT_TRUE(zoo->submenu()->isHidden());
    EXPECT_EQ(zoo->main()->anchor_label()->text(), QString::fromUtf8("▸ 3 played lists"));
    EXPECT_EQ(zoo->height(), 98);
    // An archetype without lists only selects its totals.
    Q_EMIT stage.group(0)->main()->clicked();
    EXPECT_EQ(stage.roster.caption()->text().toStdString(), "Tempo Mage · All played lists");
    EXPECT_FALSE(stage.group(0)->expanded());
}

TEST(FealtPlayerDeckList, SignaturesKeepOrRebuildTheRows) {
    RosterStage stage;
    stage.roster.resize(1300, 500);
    stage.roster.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage.roster, ROSTER_TEST_WAIT_MS));
    std::vector<std::string> decks = roster_test_mixed();
    stage.roster.render(roster_test_profile("7", decks), QStringLiteral("Ädel#77"));
    stage.roster.more_button()->click();
    Q_EMIT stage.group(1)->main()->clicked();
    Q_EMIT stage.group(1)->variation_rows()[2]->clicked();
    QScrollBar* bar = stage.roster.list()->verticalScrollBar();
    // The range has to exceed 30, or setValue would clamp the position and the later checks of the
    // scroll value would compare something else.
    ASSERT_GT(bar->maximum(), 30);
    bar->setValue(30);
    // Keeps the addresses of the group widgets, so that a kept row can be told from a rebuilt one.
    const std::vector<PlayerDeckGroup*> before = stage.roster.groups();
    const RecommendationRowView* exact = stage.group(1)->variation_rows()[2];

    stage.roster.render(roster_test_profile("7", decks), QStringLiteral("Ädel#77"));
    // Equal content for the same player keeps the very same widgets, and with them the selection
    // and the scroll position.
    EXPECT_EQ(stage.roster.groups(), before);
    EXPECT_EQ(stage.group(1)->variation_rows()[2], exact);
    EXPECT_EQ(bar->value(), 30);
    EXPECT_EQ(stage.roster.caption()->text().toStdString(), "Zoo Warlock · Exact played list");

    // Changed results: rebuilt, the same group open, the same list selected.
    decks[0] = roster_test_deck("Zoo Warlock", "WARLOCK", 44, 0.6, 3);
    stage.roster.render(roster_test_profile("7", decks), QStringLiteral("Ädel#77"));
    ASSERT_EQ(stage.roster.groups().size(), 4U);
    // The old pointer is compared only by address; it must not be followed after the rebuild.
    EXPECT_NE(stage.group(1), before[1]);
    EXPECT_TRUE(stage.group(1)->expanded());
    ASSERT_EQ(stage.group(1)->variation_rows().size(), 3U);
    EXPECT_TRUE(stage.group(1)->variation_rows()[2]->selected());
    EXPECT_EQ(stage.roster.caption()->text().toStdString(), "Zoo Warlock · Exact played list");
    EXPECT_EQ(bar->value(), 30);

    // Another player: everything closed, the others hidden, the first archetype selected.
    stage.roster.render(roster_test_profile("8", decks), QStringLiteral("Бритва#2048"));
    EXPECT_FALSE(stage.roster.show_unqualified());
    EXPECT_TRUE(stage.roster.expanded_archetypes().empty());
    // Back to the two qualified decks, because the toggle does not carry over to another player.
    ASSERT_EQ(stage.roster.groups().size(), 2U);
    EXPECT_FALSE(stage.group(1)->expanded());
    EXPECT_TRUE(stage.group(0)->main()->selected());
    EXPECT_EQ(stage.roster.caption()->text().toStdString(), "Tempo Mage · All played lists");
}

TEST(FealtPlayerDeckList, KeysActAndTheWheelPassesOnAtTheEnd) {
    RosterStage stage;
    // Declared after the stage and so destroyed before it. The scroll area owns the roster set on
    // it, so the roster is gone before the site whose cache and popup it uses.
    QScrollArea outer;
    // The roster keeps its own 700 height inside a 400 high area, which is what gives the outer
    // page a range to scroll.
    outer.setWidgetResizable(false);
    auto* roster = new FealtPlayerDeckList();
    roster->set_resources(stage.site.made.cache.get(), stage.site.made.carrier, &stage.site.popup,
                          [&stage](const Value& deck) { return stage.site.visual(deck["name"].as_string().size()); });
    roster->resize(1200, 700);
    outer.setWidget(roster);
    outer.resize(1240, 400);
    outer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&outer, ROSTER_TEST_WAIT_MS));
    roster->render(roster_test_profile("7", roster_test_mixed()), QStringLiteral("Ädel#77"));
    roster->more_button()->click();
    Q_EMIT roster->groups().at(1)->main()->clicked();
    // Lets pending layout work finish before focus and scroll ranges are used.
    QApplication::processEvents();

    // Tab from the back button reaches a deck row.
    roster->back_button()->setFocus();
    RecommendationRowView* focused = nullptr;
    // How many other controls come before the first row is not fixed, so Tab is pressed until a
    // row has the focus, with 40 as a limit against an endless loop.
    for (int i = 0; i < 40 && focused == nullptr; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        focused = qobject_cast<RecommendationRowView*>(QApplication::focusWidget());
    }
    ASSERT_NE(focused, nullptr);
    QSignalSpy clicks(focused, &RecommendationRowView::clicked);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(focused, key);
    EXPECT_EQ(clicks.count(), 3);

    QScrollBar* inner = roster->list()->verticalScrollBar();
    QScrollBar* page = outer.verticalScrollBar();
    // Both bars need room to move, or the checks on which one scrolled would prove nothing.
    ASSERT_GT(inner->maximum(), 0);
    ASSERT_GT(page->maximum(), 0);
    // Near the top of the list's viewport, whatever row lies there.
    QWidget* target = roster->list()->viewport();
    // A wheel turn as the window system delivers it, so that Qt passes an
    // unconsumed event on to the parents.
    auto turn = [&outer, target](int angle) {
        // The point lies in the list's viewport but is given in the outer window's coordinates, as
        // the window system would report it.
        const QPointF at = target->mapTo(&outer, QPointF(60, 20));
        QWindowSystemInterface::handleWheelEvent(outer.windowHandle(), at, outer.mapToGlobal(at), QPoint(),
                                                 QPoint(0, angle));
        // Delivers the queued wheel event now, so the bar values can be read right after the call.
        QWindowSystemInterface::flushWindowSystemEvents();
    };
    // Inside the range the list moves by wheel lines × its step and keeps the event.
    inner->setValue(0);
    page->setValue(0);
    turn(-120);
    // An angle of -120 is one notch down. With three wheel lines the list moves 24 * 3 = 72, or to
    // its end if that is nearer.
    EXPECT_EQ(inner->value(), std::min(inner->maximum(), 24 * QApplication::wheelScrollLines()));
    EXPECT_EQ(page->value(), 0);
    // At the end the enclosing page scrolls instead.
    inner->setValue(inner->maximum());
    turn(-120);
    EXPECT_EQ(inner->value(), inner->maximum());
    // The inner list cannot move any further, so it lets the event go and the page takes it.
    EXPECT_GT(page->value(), 0);
}

TEST(FealtPlayerDeckList, FallsBackWithoutResolverOrDecks) {
    RosterStage stage(false);
    stage.roster.render(roster_test_profile("7", roster_test_mixed()), QStringLiteral("Ädel#77"));
    RecommendationRowView* row = stage.group(0)->main();
    EXPECT_EQ(row->strip(), nullptr);
    bool absent = false;
    // The label is looked up by its text among all labels of the row.
    for (QLabel* label : row->findChildren<QLabel*>()) absent = absent || label->text() == "Card list not published";
    EXPECT_TRUE(absent);
    // Without a resolver there is no card list to copy or track, so both buttons are off although
    // the deck itself is shown.
    EXPECT_FALSE(row->copy_button()->isEnabled());
    EXPECT_FALSE(row->track_button()->isEnabled());
    EXPECT_TRUE(stage.roster.empty_note()->isHidden());

    stage.roster.render(roster_test_profile("9", {}), QStringLiteral("Nobody#1"));
    EXPECT_FALSE(stage.roster.empty_note()->isHidden());
    EXPECT_EQ(stage.roster.empty_note()->text(), "No decks are available for this player.");
    EXPECT_EQ(stage.roster.caption()->text(), "Select an archetype or played list");
    EXPECT_TRUE(stage.roster.groups().empty());
    EXPECT_EQ(stage.roster.wheel()->segments().size(), 0U);
    // With no decks at all even the button for other decks leaves the layout.
    EXPECT_TRUE(stage.items().empty());
}

}  // namespace
}  // namespace lorvane::ui

namespace lorvane::ui {
namespace {

// A repaint asked for a widget on the scaled canvas paints that widget's area
// of the canvas, not the whole window.
class RepaintedArea : public QObject {
public:
    QRect area;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // One repaint may arrive as several paint events, so their rectangles are united. Uniting
        // with an empty rectangle gives the other one, so the first event needs no special case.
        if (event->type() == QEvent::Paint) area |= static_cast<QPaintEvent*>(event)->rect();
        // The event is passed on, so the canvas still paints while it is being watched.
        return QObject::eventFilter(watched, event);
    }
};

TEST(RepaintThroughCanvas, PaintsOnlyTheWidgetsAreaOfTheCanvas) {
    auto* design = new QWidget();
    auto* holder = new QWidget(design);
    // The label sits at (40, 30) in a holder at (300, 200), so its corner in the design is (340,
    // 230). The nesting shows that the whole chain of parents is mapped.
    holder->setGeometry(300, 200, 500, 400);
    auto* child = new QLabel(QStringLiteral("scrolled"), holder);
    child->setGeometry(40, 30, 120, 60);
    AspectCanvas canvas(design);
    canvas.resize(1600, 900);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    RepaintedArea painted;
    // A scroll area paints in its viewport, so the filter goes there and not on the canvas itself.
    canvas.viewport()->installEventFilter(&painted);
    // The first paint of the window, in full.
    canvas.viewport()->repaint();
    ASSERT_FALSE(painted.area.isEmpty());
    // Forgets the full first paint, so what is collected from here on belongs to the repaint asked
    // for below.
    painted.area = QRect();

    repaint_through_canvas(child);
    // The paint may come from a later turn of the event loop, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.area.isEmpty(); }, ROSTER_TEST_WAIT_MS));
    const QRect area = canvas.mapFromScene(QRectF(QPointF(child->mapTo(design, QPoint(0, 0))), QSizeF(child->size())))
                           .boundingRect();
    // Scaling rounds the edges, so one pixel per side may be missing and up to four may be added
    // in each direction. A repaint of the whole 1600 by 900 canvas would be far beyond that.
    EXPECT_TRUE(painted.area.contains(area.adjusted(1, 1, -1, -1)));
    EXPECT_LE(painted.area.width(), area.width() + 4);
    EXPECT_LE(painted.area.height(), area.height() + 4);
}

}  // namespace
}  // namespace lorvane::ui
