// The Advisor's recommendations section over real rows, strips, wheel, help
// markers and the real card-art cache: its tree, the switch between the
// journal and the list, the signals it relays, the card layouts, the legend,
// the pinned current deck and the mix sizing; and the empty-state journal.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "features/advisor/geometry/list_rules.h"
#include "ui/advisor/advisor_hero.h"
#include "ui/advisor/list/advisor_empty_journal.h"
#include "ui/advisor/list/advisor_recommendations_view.h"
#include "ui/advisor/list/list_site.h"
#include "ui/advisor/list/recommended_decks.h"
#include "ui/advisor/rows/current_deck_slot.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/advisor/wheel/premium_donut_view.h"
#include "ui/core/value_metatype.h"
#include "ui/widgets/deck_strip.h"
#include "ui/widgets/help_controls.h"
#include "ui/widgets/vault/vault_button.h"

namespace lorvane::ui {
namespace {

using list_test::ListArtSite;

// An upper bound only: the wait for exposure returns as soon as the window is exposed, so a
// passing run does not spend these 20 seconds.
constexpr int RECS_VIEW_WAIT_MS = 20000;

// Holds one view together with what it borrows. The view is given the site's cache, carrier and
// popup, so the site is declared first: members are destroyed in reverse order, and the view goes
// while those are still alive.
struct RecsViewStage {
    ListArtSite site;
    std::unique_ptr<AdvisorRecommendationsView> view =
        std::make_unique<AdvisorRecommendationsView>(*site.made.cache, site.made.carrier, &site.popup);

    // Builds a page of the given number of rows, ranked from 1, where row i is named "Deck i" and
    // takes the site's visual i, so model(2) gives "Deck 0" at rank 1 and "Deck 1" at rank 2. Two
    // calls with the same count give rows the view can match to each other. Zero groups with
    // visible left true is a valid page: an empty list, not the journal.
    advisor::AdvisorPageModel model(int groups, bool visible = true) {
        advisor::AdvisorPageModel page;
        page.visible = visible;
        for (int i = 0; i < groups; ++i) {
            const Value recommendation = ListArtSite::recommendation("Deck " + std::to_string(i));
            page.groups.push_back(
                {advisor::recommendation_row_model(i + 1, recommendation, site.visual(static_cast<std::size_t>(i))),
                 true});
        }
        page.empty_journal = advisor::AdvisorViewModelBuilder::empty();
        return page;
    }
    // The fatal assertion needs a function returning void, and on failure it leaves only this
    // helper, so the calling test goes on. Tests that read isVisible() or click rows must call
    // this first, since a child of an unshown window is never visible.
    void show(int width = 1560, int height = 760) {
        view->resize(width, height);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), RECS_VIEW_WAIT_MS));
    }
    static void click(QWidget* row) { QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(6, row->height() / 2)); }
};

// Uses the view without showing it, so the checks read isHidden(), which is a widget's own state,
// and not isVisible(). The captain is added before the body is built and must still end up as the
// first item of the page.
TEST(AdvisorRecommendationsView, BuildsItsTreeOnce) {
    RecsViewStage stage;
    auto* captain = new QLabel(QStringLiteral("Bridge"));
    stage.view->add_captain(captain);
    // Before the body is built a port has no widget to name, so a known name gives null instead of
    // failing.
    EXPECT_EQ(stage.view->port("rankings"), nullptr);
    stage.view->build_body(QStringLiteral("3 rows"), {320, 880}, QStringLiteral("owned"));
    const auto& view = *stage.view;
    EXPECT_EQ(view.objectName(), "page");
    auto* page = qobject_cast<QVBoxLayout*>(view.layout());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->spacing(), 12);
    ASSERT_EQ(page->count(), 3);
    EXPECT_EQ(page->itemAt(0)->widget(), captain);
    EXPECT_EQ(page->itemAt(1)->widget(), view.advisor_split());
    EXPECT_EQ(page->itemAt(2)->widget(), view.advisor_empty());
    // The child list is kept by pointer. Comparing it after the refused second build shows that
    // the refusal comes before anything is created or replaced, not after a partial build.
    const QObjectList children = view.children();

    try {
        stage.view->build_body();
        // Reached only when the second build does not throw. It records a failure without leaving
        // the test, so the checks on the unchanged tree still run.
        ADD_FAILURE() << "a second build passed";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "Advisor widgets already built");
    }
    EXPECT_EQ(view.children(), children);
    EXPECT_EQ(page->count(), 3);

    // Every port names its widget; the legend's is the layout.
    EXPECT_EQ(ADVISOR_WIDGET_PORTS.size(), 24U);
    for (const std::string_view name : ADVISOR_WIDGET_PORTS) EXPECT_NE(view.port(name), nullptr) << name;
    EXPECT_EQ(view.port("mix_legend"), view.mix_legend());
    EXPECT_EQ(view.port("rankings"), view.rankings());
    EXPECT_EQ(view.port("edge_summary"), view.edge_summary());
    // A name outside the port list gives null even though the view does hold a captain widget; the
    // captain is reached through the page layout, not through a port.
    EXPECT_EQ(view.port("captain"), nullptr);

    // At rest: the journal shows, the splitter and the helpers do not.
    EXPECT_FALSE(view.advisor_empty()->isHidden());
    EXPECT_TRUE(view.advisor_split()->isHidden());
    EXPECT_TRUE(view.card_layout()->isHidden());
    EXPECT_TRUE(view.recommendation_count()->isHidden());
    EXPECT_TRUE(view.advisor_hero()->isHidden());
    EXPECT_TRUE(view.edge_summary()->isHidden());
    // The edge summary and the farm tier are built and filled but belong to no parent widget. A
    // port can therefore name a widget that is not part of the visible tree, and showing one of
    // these two would open it as a window of its own.
    EXPECT_EQ(view.edge_summary()->parent(), nullptr);
    EXPECT_EQ(view.hero_farm_tier()->parent(), nullptr);
    EXPECT_EQ(view.advisor_hero()->parentWidget(), &view);
    EXPECT_EQ(view.card_layout()->currentText(), "Auto");
    EXPECT_EQ(view.card_layout()->count(), 3);
    EXPECT_EQ(view.rankings()->objectName(), "deckRankings");
    EXPECT_EQ(view.rankings()->prefix(), view.current_deck_slot());
    EXPECT_EQ(view.rankings()->verticalScrollBar()->singleStep(), 24);
    EXPECT_EQ(view.mix_panel()->objectName(), "artPanel");
    EXPECT_EQ(view.mix_help()->title(), "Opponent mix");
    EXPECT_TRUE(view.mix_donut()->has_texture());
    EXPECT_EQ(view.mix_donut()->height(), 260);
    EXPECT_EQ(view.recommendation_count()->text(), "0 recommendations");
    EXPECT_EQ(view.hero_deck_name()->text(), "No recommendations yet");
    EXPECT_EQ(view.hero_summary()->text(), "Record matches to chart your opponent field.");
    EXPECT_EQ(view.hero_farm_value()->text(), QString::fromUtf8("\u2014"));
    EXPECT_EQ(view.hero_farm_tier()->text(), "0 = even field");
    EXPECT_EQ(view.hero_collection_summary()->text(), "Sync collection to check cards.");
    EXPECT_EQ(view.hero_copy_button()->text(), "Copy deck code");
    EXPECT_EQ(view.hero_copy_button()->objectName(), "primary");
    EXPECT_EQ(view.hero_advantage_help()->title(), "Statistical advantage");
    EXPECT_EQ(view.advisor_hero()->width(), 250);
    EXPECT_TRUE(view.advisor_hero()->art().isNull());
    QSplitter& split = *view.advisor_split();
    EXPECT_EQ(split.minimumHeight(), 512);
    EXPECT_EQ(split.handleWidth(), 8);
    EXPECT_FALSE(split.childrenCollapsible());
    // QSplitter numbers a handle after the widget to its right, so the handle between the two
    // panels is 1; handle 0 exists but stays hidden.
    EXPECT_EQ(split.handle(1)->toolTip(), "Drag to resize the wheel and deck panels");
    EXPECT_EQ(split.handle(1)->cursor().shape(), Qt::SplitHCursor);

    // A saved layout it does not know reads "Auto": every row gets one card row.
    stage.view->set_model(stage.model(2));
    for (RecommendationRowView* row : stage.view->ranking_widgets()) {
        ASSERT_NE(row->strip(), nullptr);
        EXPECT_EQ(row->strip()->layout_mode(), "1 row");
    }

    // The hero is hidden here, yet click() works, since it needs an enabled button and not a
    // visible one. The view relays the button's click as a signal of its own, and the journal's
    // button takes the same way below.
    QSignalSpy copy(stage.view.get(), &AdvisorRecommendationsView::copyRequested);
    view.hero_copy_button()->click();
    EXPECT_EQ(copy.count(), 1);
    QSignalSpy alchemy(stage.view.get(), &AdvisorRecommendationsView::alchemyRequested);
    view.advisor_empty()->alchemy()->click();
    EXPECT_EQ(alchemy.count(), 1);
}

// The model's visible flag alone decides between journal and list; the number of groups does not.
// Each step sets a model on a window already shown, so isVisible() tells what a user would see.
TEST(AdvisorRecommendationsView, ModelSwitchesJournalAndList) {
    RecsViewStage stage;
    stage.view->build_body();
    stage.show();
    advisor::AdvisorPageModel hidden = stage.model(0, false);
    // No opponents, but blocked: the blocked story wins over the one for an empty field. The same
    // arguments reach the journal's own test below, where the third one tells whether sources are
    // enabled.
    hidden.empty_journal = advisor::AdvisorViewModelBuilder::empty(false, true);
    stage.view->set_model(hidden);
    EXPECT_TRUE(stage.view->advisor_empty()->isVisible());
    EXPECT_FALSE(stage.view->advisor_split()->isVisible());
    EXPECT_EQ(stage.view->advisor_empty()->title()->text(), "No course is certain enough. Yet.");

    // Visible without groups: an empty list, with the pinned slot once a deck is pinned.
    stage.view->present_current(ListArtSite::recommendation("Pinned Deck"), stage.site.visual(4));
    // The deck was pinned while the journal was showing, and the slot must still appear once the
    // list does. Pinning and setting a model are independent, so a pinned deck outlives the change
    // of model.
    stage.view->set_model(stage.model(0, true));
    EXPECT_FALSE(stage.view->advisor_empty()->isVisible());
    EXPECT_TRUE(stage.view->advisor_split()->isVisible());
    EXPECT_EQ(stage.view->rankings()->count(), 0);
    EXPECT_TRUE(stage.view->current_deck_slot()->isVisible());
    // The slot sits at place 0 of the rows layout while the list still counts no rows. It is a
    // prefix and not a row, so layout positions must not be used as row indexes.
    EXPECT_EQ(stage.view->rankings()->rows_layout()->itemAt(0)->widget(), stage.view->current_deck_slot());

    // The journal holds the latest story even while the list shows.
    advisor::AdvisorPageModel sealed = stage.model(1, true);
    sealed.empty_journal = advisor::AdvisorViewModelBuilder::empty(false, false, false);
    stage.view->set_model(sealed);
    EXPECT_EQ(stage.view->advisor_empty()->title()->text(), "The ink is waiting.");
}

// Separates the ways a current row can change: restoring and setting a model are silent, while
// keys and clear_rows(false) are reported. A listener can thus take rowSelected as a real change
// and does not hear the view's own rebuilding.
TEST(AdvisorRecommendationsView, RowSignalsAndSelection) {
    RecsViewStage stage;
    stage.view->build_body();
    stage.show();
    // The spies are attached before the first model, so a signal sent while rows are being built
    // or the selection is restored would be counted.
    QSignalSpy selected(stage.view.get(), &AdvisorRecommendationsView::rowSelected);
    QSignalSpy archetypes(stage.view.get(), &AdvisorRecommendationsView::archetypeSelected);

    advisor::AdvisorPageModel model = stage.model(3);
    model.groups[1].main_visible = false;
    model.selected_row = 2;
    stage.view->set_model(model);
    stage.view->restore_row(model);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(stage.view->rankings()->currentRow(), 2);
    ASSERT_EQ(stage.view->ranking_groups().size(), 3U);
    // A group whose main row is not to be shown shrinks to height 0 instead of leaving the list.
    // That keeps list indexes equal to model indexes: with group 1 hidden, the third row is still
    // 2 and not 1.
    EXPECT_EQ(stage.view->ranking_groups()[1]->height(), 0);
    EXPECT_FALSE(stage.view->ranking_groups()[1]->main_visible());

    // The hidden row keeps its index: row 2 still reports 2.
    RecsViewStage::click(stage.view->ranking_widgets()[2]);
    ASSERT_EQ(archetypes.count(), 1);
    EXPECT_EQ(archetypes.at(0).at(0).toInt(), 2);
    // The keyboard lands on the hidden row too.
    QTest::keyClick(stage.view->rankings(), Qt::Key_Up);
    EXPECT_EQ(stage.view->rankings()->currentRow(), 1);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 1);

    // A second model clears silently.
    selected.clear();
    stage.view->set_model(model);
    EXPECT_EQ(selected.count(), 0);
    // Setting a model leaves no current row, even if the model names one. The selection returns
    // only through restore_row, so a caller that wants to keep it must make both calls, in that
    // order.
    EXPECT_EQ(stage.view->rankings()->currentRow(), -1);

    stage.view->restore_row(model);
    // With false the lost selection is reported as row -1. The row has to be restored first,
    // because the set_model just before already cleared the current row and there would be nothing
    // to lose.
    stage.view->clear_rows(false);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), -1);
    EXPECT_TRUE(stage.view->ranking_widgets().empty());

    // With no current row there is no deck and nothing expanded.
    stage.view->set_model(stage.model(2));
    // Group 0 really is expanded here, but the selection state describes the current row only. It
    // reports the expansion once row 0 becomes current a few lines below, without another call to
    // expand_group.
    stage.view->expand_group(0, true);
    const advisor::AdvisorSelectionState none = stage.view->selection_state();
    EXPECT_FALSE(none.deck.has_value());
    EXPECT_FALSE(none.expanded);
    EXPECT_FALSE(none.exact_identity.has_value());
    stage.view->rankings()->setCurrentRow(0);
    // The exact choice and the current row are reported side by side: the choice named "Exact"
    // supplies only its identity "id-9", while the deck name still comes from the current row,
    // "Deck 0".
    stage.view->set_active_choice(std::pair{ListArtSite::recommendation("Exact", "id-9"), Value::map({})});
    const advisor::AdvisorSelectionState state = stage.view->selection_state();
    EXPECT_EQ(state.deck, "Deck 0");
    EXPECT_TRUE(state.expanded);
    EXPECT_EQ(state.exact_identity, "id-9");

    // Highlighting selects exactly one main row; out of range selects none.
    stage.view->highlight_main(1);
    EXPECT_FALSE(stage.view->active_choice().has_value());
    EXPECT_FALSE(stage.view->ranking_widgets()[0]->selected());
    EXPECT_TRUE(stage.view->ranking_widgets()[1]->selected());
    // Only rows 0 and 1 exist, so 5 matches none, and the old highlight is removed instead of
    // being kept.
    stage.view->highlight_main(5);
    for (RecommendationRowView* row : stage.view->ranking_widgets()) EXPECT_FALSE(row->selected());
    stage.view->expand_group(9, true);
    stage.view->expand_group(-1, true);
    EXPECT_FALSE(stage.view->ranking_groups()[1]->expanded());
}

// A row is reused only if the new model asks for an equal one and nobody has changed it since it
// was made. The test compares widget pointers, because a rebuilt row would look the same and only
// its address gives it away.
TEST(AdvisorRecommendationsView, EqualRowsUnchangedSinceMadeComeBack) {
    RecsViewStage stage;
    stage.view->build_body();
    stage.show();
    const advisor::AdvisorPageModel three = stage.model(3);
    stage.view->set_model(three);
    const std::vector<RecommendationRowView*> made = stage.view->ranking_widgets();
    const std::vector<RecommendationGroup*> groups = stage.view->ranking_groups();
    int heard = 0;
    // A listener attached from outside to a row's own signal. Reuse must drop the old connections
    // before wiring the row to its new place; otherwise a click would also report the old index.
    // The count staying at 0 after the later click shows that this connection went too.
    QObject::connect(made[0], &RecommendationRowView::clicked, [&heard] { ++heard; });

    // The same rows in another order: the rows come back, wired to their new places.
    advisor::AdvisorPageModel turned = three;
    // Places 0 and 2 change while 1 stays, so the rows must return as made[2], made[1], made[0]. A
    // click on made[0] then has to report 2, its new place, and not 0.
    std::swap(turned.groups[0], turned.groups[2]);
    turned.groups[1].main_visible = false;
    stage.view->set_model(turned);
    ASSERT_EQ(stage.view->ranking_widgets().size(), 3U);
    EXPECT_EQ(stage.view->ranking_widgets()[0], made[2]);
    EXPECT_EQ(stage.view->ranking_widgets()[1], made[1]);
    EXPECT_EQ(stage.view->ranking_widgets()[2], made[0]);
    EXPECT_EQ(stage.view->ranking_groups()[2], groups[0]);
    EXPECT_FALSE(stage.view->ranking_groups()[1]->main_visible());
    QSignalSpy archetypes(stage.view.get(), &AdvisorRecommendationsView::archetypeSelected);
    // Layout work is posted, not done at once. Running the event loop first puts the moved rows
    // where they belong, so the click lands on a row with its final geometry.
    QCoreApplication::processEvents();
    RecsViewStage::click(made[0]);
    ASSERT_EQ(archetypes.count(), 1);
    EXPECT_EQ(archetypes.at(0).at(0).toInt(), 2);
    EXPECT_EQ(heard, 0);
    QSignalSpy copies(stage.view.get(), &AdvisorRecommendationsView::codeCopied);
    Q_EMIT made[0]->copied(QStringLiteral("code"));
    ASSERT_EQ(copies.count(), 1);
    EXPECT_EQ(copies.at(0).at(1).toString(), "Deck 0");

    // Rows or groups changed since they were made are made anew; the rest stay.
    stage.view->expand_group(0, true);
    // Changes the row behind the view's back. Its model still equals the one about to be set, so
    // only a check of the widget itself can tell that it no longer shows what it was made with.
    made[1]->accent_color = QColor(Qt::red);
    const QPointer<RecommendationRowView> expanded(made[2]);
    const QPointer<RecommendationRowView> recoloured(made[1]);
    // The order turns back, so made[0] returns to place 0 untouched. made[1] was recoloured, and
    // made[2] sits in the group expanded while it was at place 0; both are replaced by new
    // widgets, and their groups start closed.
    stage.view->set_model(three);
    EXPECT_EQ(stage.view->ranking_widgets()[0], made[0]);
    EXPECT_NE(stage.view->ranking_widgets()[1], made[1]);
    EXPECT_NE(stage.view->ranking_widgets()[2], made[2]);
    EXPECT_FALSE(stage.view->ranking_groups()[2]->expanded());
    EXPECT_TRUE(stage.view->ranking_groups()[1]->main_visible());
    // Deferred deletions wait for an event loop, and none is running around the test body. They
    // are delivered here by hand; only then do the guarded pointers turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(expanded.isNull());
    EXPECT_TRUE(recoloured.isNull());

    // Rows the next model has no place for leave the list and wait, hidden,
    // for a later model with a row of their shape, which takes them again.
    const QPointer<RecommendationRowView> last(stage.view->ranking_widgets()[2]);
    stage.view->set_model(stage.model(2));
    EXPECT_EQ(stage.view->ranking_widgets()[0], made[0]);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(last.isNull());
    // Asks whether the row would show if the view did, which depends on the hidden state of the
    // row and of the parents between them. That proves the waiting row was hidden, whatever the
    // state of the window.
    EXPECT_FALSE(last->isVisibleTo(stage.view.get()));
    EXPECT_EQ(stage.view->rankings()->count(), 2);
    stage.view->set_model(three);
    ASSERT_EQ(stage.view->ranking_widgets().size(), 3U);
    EXPECT_EQ(stage.view->ranking_widgets()[2], last.data());
    EXPECT_TRUE(last->isVisibleTo(stage.view.get()));
    EXPECT_EQ(stage.view->rankings()->count(), 3);
}

TEST(AdvisorRecommendationsView, AtMostTenRowsWaitForALaterModelAndTheRestGo) {
    RecsViewStage stage;
    stage.view->build_body();
    stage.show();
    // Two rows more than may wait: of the 12 made here, 10 are kept once the list empties and 2
    // are destroyed.
    stage.view->set_model(stage.model(12));
    std::vector<QPointer<RecommendationRowView>> rows;
    for (RecommendationRowView* row : stage.view->ranking_widgets()) rows.emplace_back(row);
    ASSERT_EQ(rows.size(), 12U);

    advisor::AdvisorPageModel none = stage.model(0);
    stage.view->set_model(none);
    // Without this the surplus rows would still exist when the loop below counts the waiting ones,
    // and all 12 would seem to be kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(stage.view->rankings()->count(), 0);
    std::size_t waiting = 0;
    for (const QPointer<RecommendationRowView>& row : rows) {
        if (row.isNull()) continue;
        ++waiting;
        EXPECT_FALSE(row->isVisibleTo(stage.view.get()));
    }
    EXPECT_EQ(waiting, 10U);
    // The two made first went.
    EXPECT_TRUE(rows[0].isNull());
    EXPECT_TRUE(rows[1].isNull());

    // Emptying the rows lets the waiting ones go as well.
    stage.view->clear_rows(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<RecommendationRowView>& row : rows) EXPECT_TRUE(row.isNull());
}

// A recommendation as the engine hands it: its estimate carries an engine
// object, which compares equal only to itself.
Value recs_view_engine_recommendation(const std::string& deck, double winrate, double farm) {
    // A new shared object on each call, so two recommendations made from the same arguments show
    // the same texts and yet compare unequal. The tests use this to stand for a recalculation that
    // changed nothing visible; plain equality of models would then rebuild every row.
    const Value diagnostics = Value::map({{"derazaz", Value::of(std::make_shared<const std::string>(deck))}});
    return Value::map({{"deck", deck},
                       {"archetype", "Archetype of " + deck},
                       {"winrate", winrate},
                       {"farm_value", farm},
                       {"estimate", Value::map({{"diagnostics", diagnostics}})}});
}

// Counts what a widget went through: hidden, shown, laid out, painted.
struct RecsViewEventTally : QObject {
    // Counts add up over the whole life of the tally and are never reset, so an expected 0 covers
    // everything since the filters were installed, not just the last step.
    std::map<QObject*, std::map<QEvent::Type, int>> seen;
    bool eventFilter(QObject* watched, QEvent* event) override {
        ++seen[watched][event->type()];
        // Returning false passes the event on. Returning true would swallow paints and layout
        // requests and change the very behaviour being counted.
        return false;
    }
    int of(QObject* watched, QEvent::Type type) { return seen[watched][type]; }
};

// Guards against flicker on a recalculation. It is not enough that the same widgets remain: they
// must not be hidden and shown on the way, and a row whose texts are equal must not be painted
// again.
TEST(AdvisorRecommendationsView, TheSameRowsInTheSameOrderStayInPlaceAndRepaintOnlyWhatChanged) {
    RecsViewStage stage;
    stage.view->build_body();
    stage.show();
    // Only the third deck's win rate varies between calls, while each call makes new engine
    // objects for all three. Any repaint of the first two rows would thus come from those objects
    // alone.
    auto page_of = [&stage](double last_winrate) {
        advisor::AdvisorPageModel page = stage.model(0);
        const std::vector<Value> recommendations = {recs_view_engine_recommendation("Deck A", 0.55, 5.0),
                                                    recs_view_engine_recommendation("Deck B", 0.53, 3.0),
                                                    recs_view_engine_recommendation("Deck C", last_winrate, 1.0)};
        for (std::size_t i = 0; i < recommendations.size(); ++i) {
            page.groups.push_back({advisor::recommendation_row_model(static_cast<std::int64_t>(i) + 1,
                                                                     recommendations[i], stage.site.visual(i)),
                                   true});
        }
        page.selected_row = 1;
        return page;
    };
    // What a recalculation does to the list: the model, the restored
    // selection, the selected row highlighted again.
    auto present = [&stage](const advisor::AdvisorPageModel& page) {
        stage.view->set_model(page);
        stage.view->restore_row(page);
        stage.view->highlight_main(1);
        // Handling one posted event can post another, as a layout request can lead to an update
        // and then a paint. Several turns let such a chain run out before the counts are read.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::sendPostedEvents();
    };
    present(page_of(0.51));
    const std::vector<RecommendationGroup*> groups = stage.view->ranking_groups();
    const std::vector<RecommendationRowView*> rows = stage.view->ranking_widgets();
    ASSERT_EQ(rows.size(), 3U);
    ASSERT_TRUE(rows[1]->selected());

    RecsViewEventTally tally;
    // Installed after the first presentation, so the work of making the rows is not counted. The
    // score label is watched apart from its row because a child widget gets its own paint event.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        groups[i]->installEventFilter(&tally);
        rows[i]->installEventFilter(&tally);
        rows[i]->score_label()->installEventFilter(&tally);
    }
    stage.view->rankings()->content()->installEventFilter(&tally);
    // The same recommendations once more (new engine objects): nothing is
    // hidden, shown, laid out or painted again.
    present(page_of(0.51));
    EXPECT_EQ(tally.of(stage.view->rankings()->content(), QEvent::LayoutRequest), 0);
    auto expect_kept = [&] {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (const QEvent::Type type : {QEvent::Hide, QEvent::Show}) {
                EXPECT_EQ(tally.of(groups[i], type), 0) << i << " " << type;
                EXPECT_EQ(tally.of(rows[i], type), 0) << i << " " << type;
            }
        }
    };
    expect_kept();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(tally.of(rows[i], QEvent::Paint), 0) << i;
        EXPECT_EQ(tally.of(rows[i]->score_label(), QEvent::Paint), 0) << i;
    }

    // Another score: only that score is painted again; the selected row,
    // cleared by the model and selected again at once, keeps its surface.
    present(page_of(0.47));
    // Comparing the whole vectors checks order and identity together: the same group and row
    // widgets, each still at its old place.
    EXPECT_EQ(stage.view->ranking_groups(), groups);
    EXPECT_EQ(stage.view->ranking_widgets(), rows);
    EXPECT_EQ(rows[2]->score_label()->text(), "47.0%");
    EXPECT_TRUE(rows[1]->selected());
    EXPECT_EQ(stage.view->rankings()->currentRow(), 1);
    expect_kept();
    EXPECT_GE(tally.of(rows[2]->score_label(), QEvent::Paint), 1);
    // Stops before the third row, whose score did change. Nothing is claimed about that row's own
    // surface, since painting a label may involve the widget behind it.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(tally.of(rows[i], QEvent::Paint), 0) << i;
        EXPECT_EQ(tally.of(rows[i]->score_label(), QEvent::Paint), 0) << i;
    }

    // A selection that really moves repaints both rows.
    stage.view->highlight_main(0);
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::sendPostedEvents();
    // Both counts were checked to be 0 just above, so any paint found here comes from moving the
    // highlight: row 0 gains the selected surface and row 1 loses it.
    EXPECT_GE(tally.of(rows[0], QEvent::Paint), 1);
    EXPECT_GE(tally.of(rows[1], QEvent::Paint), 1);
}

// Covers reuse where the models differ. A row with the same cards, class and anchor keeps its
// widget and takes the new texts, score and recommendation; a different shape gets another widget.
// Everything the row reports afterwards must speak of the new recommendation, not of the one it
// was made with.
TEST(AdvisorRecommendationsView, ARowOfTheSameShapePresentsTheNextRecommendationInPlace) {
    RecsViewStage stage;
    stage.view->build_body();
    stage.show();
    // Three rows from one calculation, the second selected.
    auto page_of = [&stage](const std::vector<Value>& recommendations, const std::vector<std::size_t>& visuals) {
        // Pairs recommendation i with the site's visual visuals[i], which lets a test change a
        // deck's name and its card list separately. The second vector must be at least as long as
        // the first.
        advisor::AdvisorPageModel page = stage.model(0);
        for (std::size_t i = 0; i < recommendations.size(); ++i) {
            page.groups.push_back({advisor::recommendation_row_model(static_cast<std::int64_t>(i) + 1,
                                                                     recommendations[i], stage.site.visual(visuals[i])),
                                   true});
        }
        page.selected_row = 1;
        return page;
    };
    const advisor::AdvisorPageModel first =
        page_of({recs_view_engine_recommendation("Deck A", 0.55, 5.0), recs_view_engine_recommendation("Deck B", 0.53, 3.0),
                 recs_view_engine_recommendation("Deck C", 0.51, 1.0)},
                {0, 1, 2});
    stage.view->set_model(first);
    stage.view->restore_row(first);
    stage.view->highlight_main(1);
    const std::vector<RecommendationRowView*> made = stage.view->ranking_widgets();
    QSignalSpy selected(stage.view.get(), &AdvisorRecommendationsView::rowSelected);

    // The next calculation: the same lists, other scores and names. Rows
    // equal in all but the engine's objects, and rows whose texts changed,
    // are taken again and show the new recommendation.
    const Value renamed = recs_view_engine_recommendation("Deck B Prime", 0.612, 11.2);
    const advisor::AdvisorPageModel next =
        page_of({recs_view_engine_recommendation("Deck A", 0.55, 5.0), renamed,
                 recs_view_engine_recommendation("Deck C", 0.47, -3.0)},
                {0, 1, 2});
    // Checks the premise before the behaviour. Deck A shows the same texts in both pages but its
    // models compare unequal, and the second row differs in title and score, so reuse below cannot
    // be the result of equal models.
    ASSERT_FALSE(next.groups[0].row == first.groups[0].row);
    ASSERT_NE(next.groups[1].row.title, first.groups[1].row.title);
    ASSERT_NE(next.groups[1].row.score, first.groups[1].row.score);
    stage.view->set_model(next);
    stage.view->restore_row(next);
    EXPECT_EQ(selected.count(), 0);
    ASSERT_EQ(stage.view->ranking_widgets(), made);
    for (std::size_t i = 0; i < made.size(); ++i) {
        const advisor::RecommendationRowModel& model = next.groups[i].row;
        // The texts alone would not show this: for Deck A they are the same either way. The row
        // must hand on the new recommendation with its new engine object, since later actions read
        // it from the row.
        EXPECT_TRUE(made[i]->recommendation().same(model.recommendation)) << i;
        EXPECT_EQ(made[i]->title_label()->text().toStdString(), model.title) << i;
        EXPECT_EQ(made[i]->title_label()->toolTip().toStdString(), model.title_tooltip) << i;
        EXPECT_EQ(made[i]->score_label()->text().toStdString(), model.score) << i;
        EXPECT_DOUBLE_EQ(made[i]->meter()->score(), model.farm_value) << i;
    }
    EXPECT_EQ(made[1]->score_label()->text(), "61.2%");
    EXPECT_EQ(made[2]->score_label()->text(), "47.0%");
    // The selection comes back as before: the second row is current and
    // names the new deck; only a highlight selects a row.
    EXPECT_EQ(stage.view->rankings()->currentRow(), 1);
    EXPECT_EQ(stage.view->selection_state().deck, "Deck B Prime");
    // Row 1 was highlighted before the new model and is current again now, yet it is not selected.
    // Being current and being highlighted are separate states, so a caller has to highlight again
    // after restoring.
    for (RecommendationRowView* row : made) EXPECT_FALSE(row->selected());
    stage.view->highlight_main(1);
    EXPECT_TRUE(made[1]->selected());
    // Clicks and copies speak of the new places and names.
    QSignalSpy archetypes(stage.view.get(), &AdvisorRecommendationsView::archetypeSelected);
    QSignalSpy copies(stage.view.get(), &AdvisorRecommendationsView::codeCopied);
    QCoreApplication::processEvents();
    RecsViewStage::click(made[2]);
    ASSERT_EQ(archetypes.count(), 1);
    EXPECT_EQ(archetypes.at(0).at(0).toInt(), 2);
    Q_EMIT made[1]->copied(QStringLiteral("code"));
    ASSERT_EQ(copies.count(), 1);
    EXPECT_EQ(copies.at(0).at(1).toString(), "Deck B Prime");

    // Another list, class or anchor is another shape: that row is made anew.
    Value anchored_visual = stage.site.visual(2);
    // The visual is rebuilt with the same cards and deck code plus an anchor, so the anchor is the
    // only reason the third row may not be reused.
    anchored_visual = Value::map({{"cards", anchored_visual["cards"]},
                                  {"deck_code", anchored_visual["deck_code"]},
                                  {"anchor", Value::map({{"battle_tag", "Mira#1234"}, {"player_id", "p-1"}})}});
    // The renamed deck keeps visual 1 but moves to place 0, and its widget must follow it there.
    // Deck A keeps its name but gets visual 3 instead of 0, another card list, so the equal name
    // must not win its old widget back.
    advisor::AdvisorPageModel moved = page_of({renamed, recs_view_engine_recommendation("Deck A", 0.55, 5.0),
                                               recs_view_engine_recommendation("Deck C", 0.47, -3.0)},
                                              {1, 3, 2});
    moved.groups[2].row = advisor::recommendation_row_model(3, recs_view_engine_recommendation("Deck C", 0.47, -3.0),
                                                            anchored_visual);
    const QPointer<RecommendationRowView> gone_a(made[0]);
    const QPointer<RecommendationRowView> gone_c(made[2]);
    stage.view->set_model(moved);
    ASSERT_EQ(stage.view->ranking_widgets().size(), 3U);
    EXPECT_EQ(stage.view->ranking_widgets()[0], made[1]);
    EXPECT_NE(stage.view->ranking_widgets()[1], made[0]);
    EXPECT_NE(stage.view->ranking_widgets()[2], made[2]);
    EXPECT_TRUE(stage.view->ranking_widgets()[2]->anchor_label()->isVisibleTo(stage.view->ranking_widgets()[2]));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The rows left over wait, hidden and out of the list.
    for (const QPointer<RecommendationRowView>& gone : {gone_a, gone_c}) {
        ASSERT_FALSE(gone.isNull());
        EXPECT_FALSE(gone->isVisibleTo(stage.view.get()));
        EXPECT_EQ(std::count(stage.view->ranking_widgets().begin(), stage.view->ranking_widgets().end(), gone.data()), 0);
    }
}

TEST(AdvisorRecommendationsView, VariationsCardLayoutsAndCopies) {
    RecsViewStage stage;
    stage.view->build_body(QStringLiteral("2 rows"));
    stage.show();
    QSignalSpy copies(stage.view.get(), &AdvisorRecommendationsView::codeCopied);
    QSignalSpy variants(stage.view.get(), &AdvisorRecommendationsView::variantSelected);
    QSignalSpy current(stage.view.get(), &AdvisorRecommendationsView::currentSelected);
    stage.view->set_model(stage.model(2));
    EXPECT_EQ(stage.view->ranking_widgets()[0]->strip()->layout_mode(), "2 rows");
    RecommendationGroup* group = stage.view->ranking_groups()[0];
    // Three choices with the identities "id-1" to "id-3", so variation row n carries "id-(n+1)".
    // They start at "1 row", unlike the main rows, which lets the later change of layout be seen
    // on them as well.
    group->set_variations(stage.site.choices(3), *stage.site.made.cache, stage.site.made.carrier, &stage.site.popup,
                          QStringLiteral("1 row"));
    stage.view->expand_group(0, true);
    const Value pinned = ListArtSite::recommendation("Pinned Deck");
    const Value pinned_visual = stage.site.visual(6);
    stage.view->present_current(pinned, pinned_visual);
    QApplication::processEvents();

    stage.view->apply_card_layout(QStringLiteral("2 rows"));
    for (RecommendationRowView* row : stage.view->ranking_widgets()) EXPECT_EQ(row->strip()->layout_mode(), "2 rows");
    for (RecommendationRowView* row : group->variation_rows()) EXPECT_EQ(row->strip()->layout_mode(), "2 rows");
    RecommendationRowView* pinned_row = stage.view->current_deck_slot()->row();
    ASSERT_NE(pinned_row, nullptr);
    // The layout choice applies to the main and variation rows of the list. The pinned deck is
    // left out and keeps its own layout.
    EXPECT_NE(pinned_row->strip()->layout_mode(), "2 rows");
    // The open group with three variations is 116 + 30 + 3 * 118 = 500 pixels high. The total has
    // to follow the layout change at once, since taller card strips need more room in the list.
    EXPECT_EQ(group->height(), 116 + 30 + 3 * 118);
    stage.view->apply_card_layout(QStringLiteral("Auto"));
    EXPECT_EQ(group->variation_rows()[2]->strip()->layout_mode(), "1 row");

    // Exact highlighting by identity, over every group.
    stage.view->highlight_exact("id-2");
    EXPECT_FALSE(group->variation_rows()[0]->selected());
    EXPECT_TRUE(group->variation_rows()[1]->selected());
    // The group is already open, but the call still drops the highlight of the exact row. A caller
    // that expands a group and wants an exact row marked must highlight it after expanding.
    stage.view->expand_group(0, true);
    EXPECT_FALSE(group->variation_rows()[1]->selected());
    stage.view->highlight_current();
    EXPECT_TRUE(pinned_row->selected());
    stage.view->highlight_main(0);
    EXPECT_FALSE(pinned_row->selected());

    // Copies say which kind of row copied.
    stage.view->rankings()->ensureWidgetVisible(stage.view->ranking_widgets()[0]);
    stage.view->ranking_widgets()[0]->copy_button()->click();
    group->variation_rows()[0]->copy_button()->click();
    pinned_row->copy_button()->click();
    // One signal serves all three kinds of row, and its first argument tells them apart. The
    // entries stand in the order of the clicks above: main, variation, pinned. A variation sends
    // an empty name, so a listener must not rely on the second argument there.
    ASSERT_EQ(copies.count(), 3);
    EXPECT_EQ(copies.at(0).at(0).toString(), "archetype");
    EXPECT_EQ(copies.at(0).at(1).toString(), "Deck 0");
    EXPECT_EQ(copies.at(1).at(0).toString(), "exact");
    EXPECT_EQ(copies.at(1).at(1).toString(), "");
    EXPECT_EQ(copies.at(2).at(0).toString(), "current");

    // The pinned row carries the pair of the last presentation, whatever the list's selection.
    stage.view->rankings()->setCurrentRow(1);
    stage.view->rankings()->ensureWidgetVisible(pinned_row);
    // A real mouse click at a position, unlike click() on the buttons above, so the row is
    // scrolled into view first. The list's current row is 1 at this point and must not influence
    // what the pinned row sends.
    RecsViewStage::click(pinned_row);
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current.at(0).at(0).value<Value>(), pinned);
    EXPECT_EQ(current.at(0).at(1).value<Value>(), pinned_visual);

    stage.view->rankings()->ensureWidgetVisible(group->variation_rows()[2]);
    RecsViewStage::click(group->variation_rows()[2]);
    ASSERT_EQ(variants.count(), 1);
    EXPECT_EQ(variants.at(0).at(0).value<Value>()["deck_identity"].as_string(), "id-3");
}

// An unchanged legend must not be rebuilt. The first and second presentation are compared by
// widget pointer, as equal texts would not show a rebuild.
TEST(AdvisorRecommendationsView, LegendKeepsIdenticalLines) {
    RecsViewStage stage;
    stage.view->build_body();
    const std::vector<advisor::AdvisorLegendRow> rows{{"Zoo Warlock", "31.0%", "#B18AC0"},
                                                      {"Control Priest", "22.5%", "#E4EAF2"}};
    stage.view->present_legend(rows);
    QVBoxLayout* legend = stage.view->mix_legend();
    ASSERT_EQ(legend->count(), 2);
    QWidget* first = legend->itemAt(0)->widget();
    QWidget* second = legend->itemAt(1)->widget();
    auto* line = qobject_cast<QHBoxLayout*>(first->layout());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->spacing(), 9);
    EXPECT_EQ(qobject_cast<QLabel*>(line->itemAt(0)->widget())->text(), QString::fromUtf8("\u25CF"));
    EXPECT_EQ(qobject_cast<QLabel*>(line->itemAt(1)->widget())->text(), "Zoo Warlock");
    // The name takes all spare width, which pushes the muted share to the right edge whatever the
    // length of the name.
    EXPECT_EQ(line->stretch(1), 1);
    EXPECT_EQ(line->itemAt(2)->widget()->objectName(), "muted");

    stage.view->present_legend(rows);
    EXPECT_EQ(legend->itemAt(0)->widget(), first);
    EXPECT_EQ(legend->itemAt(1)->widget(), second);

    // A guarded pointer, because the old line may be destroyed at once or only hidden until a
    // deferred deletion runs. The check below accepts both; what matters is that the line no
    // longer shows.
    const QPointer<QWidget> old(first);
    stage.view->present_legend({rows[1]});
    ASSERT_EQ(legend->count(), 1);
    EXPECT_NE(legend->itemAt(0)->widget(), first);
    EXPECT_TRUE(old.isNull() || old->isHidden());
    stage.view->present_legend({});
    EXPECT_EQ(legend->count(), 0);
}

TEST(AdvisorRecommendationsView, MixSizingFollowsTheViewport) {
    RecsViewStage stage;
    stage.view->build_body(QStringLiteral("Auto"), {300, 900});
    stage.view->set_model(stage.model(1));
    stage.show();
    QSignalSpy sizes(stage.view.get(), &AdvisorRecommendationsView::mixSizesChanged);
    stage.view->resize_mix_panel();
    const QSize narrow = stage.view->mix_scroll()->viewport()->size();
    // The expected height comes from the same rule the view uses, fed with the viewport's present
    // size. The test thus checks that the view applies the rule to the viewport, not to the panel
    // or the window, and leaves the rule's numbers alone.
    EXPECT_EQ(stage.view->mix_donut()->height(), advisor::mix_wheel_height(narrow.width(), narrow.height()));
    EXPECT_TRUE(stage.view->mix_details()->isVisible());

    // Drag the handle 300 pixels to the right.
    QSplitterHandle* handle = stage.view->advisor_split()->handle(1);
    const QPoint middle = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, middle);
    QTest::mouseMove(handle, middle + QPoint(150, 0));
    QTest::mouseMove(handle, middle + QPoint(300, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle + QPoint(300, 0));
    // A drag may report sizes at each mouse move, so the number of signals is open. Only the last
    // one has to agree with where the splitter came to rest.
    ASSERT_GE(sizes.count(), 1);
    const auto last = sizes.last().at(0).value<QList<int>>();
    EXPECT_EQ(last, stage.view->advisor_split()->sizes());
    ASSERT_EQ(last.size(), 2);
    // The wheel panel was asked to start at 300, and the drag adds up to 300 more. The bound stays
    // below that sum, because the splitter fits the saved sizes to the window's real width.
    EXPECT_GT(last[0], 500);
    const QSize wide = stage.view->mix_scroll()->viewport()->size();
    EXPECT_EQ(stage.view->mix_donut()->height(), advisor::mix_wheel_height(wide.width(), wide.height()));
}

TEST(AdvisorEmptyJournal, StoriesAndColumns) {
    AdvisorEmptyJournal journal;
    EXPECT_EQ(journal.objectName(), "advisorEmptyJournal");
    EXPECT_EQ(journal.minimumHeight(), 400);
    EXPECT_EQ(journal.title()->text(), "A story waiting to be written.");
    EXPECT_TRUE(journal.alchemy()->isHidden());
    EXPECT_EQ(journal.alchemy()->text(), "VISIT ALCHEMY");
    EXPECT_EQ(journal.eyebrow()->text(), QString::fromUtf8("CAPTAIN MIRA\u2019S LOG"));
    EXPECT_EQ(journal.seal()->font().pixelSize(), 48);
    EXPECT_EQ(journal.expedition()->text(), "THE FIRST\nEXPEDITION");
    EXPECT_TRUE(journal.log_entry()->font().italic());
    EXPECT_EQ(journal.story()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(journal.story()->wordWrap());

    struct Case {
        bool has_opponents, blocked, sources_enabled;
        const char* title;
        bool alchemy;
    };
    // Each row gives the inputs, the title and whether the alchemy button is offered. In these
    // cases it is offered when the result is blocked or the sources are off, and not when records
    // are merely lacking. Turned-off sources are tried with opponents present, so that story must
    // win over the one asking for more records.
    for (const Case& c : std::vector<Case>{{false, false, true, "A story waiting to be written.", false},
                                           {true, false, true, "The next chapter needs more ink.", false},
                                           {true, true, true, "No course is certain enough. Yet.", true},
                                           {true, false, false, "The ink is waiting.", true}}) {
        // All cases run on one journal, so each must undo what the case before it set. The last
        // case leaves the alchemy button shown, and the mouse click at the end of the test depends
        // on that.
        journal.set_context(c.has_opponents, c.blocked, c.sources_enabled);
        EXPECT_EQ(journal.title()->text(), c.title);
        EXPECT_EQ(!journal.alchemy()->isHidden(), c.alchemy) << c.title;
    }

    auto* columns = qobject_cast<QHBoxLayout*>(journal.layout());
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(columns->stretch(0), 1);
    EXPECT_EQ(columns->stretch(1), 3);
    journal.resize(1400, 500);
    journal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&journal, RECS_VIEW_WAIT_MS));
    // Extra width goes 1 : 3, so the body is about three seals wide.
    EXPECT_GT(journal.body_column()->width(), 2 * journal.seal_column()->width());
    EXPECT_LE(journal.story()->width(), journal.body_column()->width());

    QSignalSpy alchemy(&journal, &AdvisorEmptyJournal::alchemyRequested);
    QTest::mouseClick(journal.alchemy(), Qt::LeftButton);
    EXPECT_EQ(alchemy.count(), 1);
}

}  // namespace
}  // namespace lorvane::ui
