// The Advisor's selection in the real main window, offscreen: opening and
// closing rows, the wheel and the captain, the current deck in
// advisor_ui.ini, copying deck codes, opponent classes, the panel sizes and
// the collection filter over a collection committed for EU.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>

#include <set>
#include <string>
#include <vector>

#include "cards/collection/collection_state.h"
#include "cards/decks/deck_codes.h"
#include "cards/decks/deck_collection.h"
#include "cards/real_card_data.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/advisor_test_kit.h"
#include "engine/advisor/tracked_deck.h"
#include "features/advisor/controller/advisor_selection.h"
#include "features/advisor/controller/advisor_ui_settings.h"
#include "features/advisor/controller/deck_preferences.h"
#include "features/fealt/page/fealt_page_controller.h"
#include "features/advisor/models/recommendation_row_model.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/advisor_world.h"
#include "ui/advisor/list/advisor_recommendations_view.h"
#include "ui/advisor/list/recommended_decks.h"
#include "ui/advisor/rows/current_deck_slot.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/advisor/rows/track_deck_button.h"
#include "ui/advisor/wheel/premium_donut_view.h"
#include "ui/collection/cards_page.h"
#include "ui/core/jobs.h"
#include "ui/core/latest_calculation.h"
#include "ui/observer/observer_view.h"
#include "ui/core/command_bridge.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"

namespace lorvane::ui {
namespace {

using advisor_world::AdvisorWorld;
using advisor_world::settle_until;

// A null label reads as an empty string, so comparisons with an expected text fail instead of
// dereferencing it.
std::string selection_test_text(const QLabel* label) { return label != nullptr ? label->text().toStdString() : ""; }

// Unlike a stage that is opened step by step, this one is complete after construction: records
// seeded, window made and inputs delivered. Its tests only have to wait for settled() before they
// read rows.
struct SelectionStage {
    test::TempDir dir;
    // The world lives either in this stage's own directory or in the given profile, which must
    // then outlive the stage. Members are destroyed in reverse order, so the window is gone before
    // the world and the directory.
    AdvisorWorld world;
    std::unique_ptr<Window> window;
    AdvisorPage* page = nullptr;

    // A given profile is one an earlier stage used (its records are there).
    explicit SelectionStage(bool exact_lists = false, const std::filesystem::path* profile = nullptr)
        : world(profile != nullptr ? *profile : dir.path()) {
        // The database file decides, not the argument: the first stage on an empty profile still
        // seeds it, and a second stage on the same profile keeps the records it finds.
        if (!std::filesystem::exists(world.database())) (void)world.seed_personal();
        window = world.make();
        page = window->advisor_page();
        AdvisorWorld::arrive(*window, exact_lists);
    }
    // The window closes with no calculation of the page running and its
    // first Observer load delivered, the account lane free.
    ~SelectionStage() {
        // The wait below dereferences page, so it is skipped when there is none. The members are
        // still alive while this body runs, so the window can go on delivering events during the
        // wait.
        if (page == nullptr) return;
        (void)settle_until(
            [this] {
                // Without an Observer page there is no load to wait for; otherwise a non-empty
                // status text counts as delivered. The wait is limited to 30000 ms and its outcome
                // is dropped, so a stage that stays busy does not fail the test here.
                const ObserverView* observer = window->observer_page();
                return !page->advisor_calculation()->running() && !page->variation_calculation()->running() &&
                       !page->deck_preferences_calculation()->running() &&
                       (observer == nullptr || !observer->status->text().isEmpty()) && !window->jobs().busy() &&
                       !window->jobs().running();
            },
            30000);
    }
    SelectionStage(const SelectionStage&) = delete;
    SelectionStage& operator=(const SelectionStage&) = delete;
    [[nodiscard]] bool settled() const {
        return settle_until([this] { return advisor_world::advisor_settled(*page); });
    }
    [[nodiscard]] AdvisorRecommendationsView& view() const { return *page->advisor_view(); }
    [[nodiscard]] std::string status() const { return selection_test_text(window->status()); }
    // Built from the window's own root, so it names the right file for a private directory and for
    // a given profile alike.
    [[nodiscard]] std::filesystem::path ini() const {
        return window->root() / std::string(advisor::ADVISOR_UI_FILE);
    }
};

TEST(AdvisorSelectionWindow, RowsOpenCloseAndFallBackAfterRedraws) {
    SelectionStage stage;
    ASSERT_TRUE(stage.settled());
    AdvisorPage& page = *stage.page;
    AdvisorRecommendationsView& view = stage.view();
    // Rows 0 and 1 are both indexed below, so fewer than two must stop the test.
    ASSERT_GE(view.ranking_groups().size(), 2U);
    // Every row shows its representative list.
    for (RecommendationRowView* row : view.ranking_widgets()) {
        EXPECT_TRUE(row->deck_visual()["cards"].size() > 0) << row->recommendation()["deck"].as_string();
    }
    EXPECT_EQ(view.rankings()->currentRow(), 0);
    EXPECT_EQ(selection_test_text(view.recommendation_count()), std::to_string(page.top().size()) + " recommendations");

    // The current row twice: closes, then opens again.
    const bool opened = view.ranking_groups()[0]->expanded();
    page._select_advisor_archetype(0);
    EXPECT_EQ(view.ranking_groups()[0]->expanded(), !opened);
    page._select_advisor_archetype(0);
    EXPECT_EQ(view.ranking_groups()[0]->expanded(), opened);
    // Another row opens and the first closes.
    page._select_advisor_archetype(1);
    EXPECT_EQ(view.rankings()->currentRow(), 1);
    EXPECT_TRUE(view.ranking_groups()[1]->expanded());
    EXPECT_FALSE(view.ranking_groups()[0]->expanded());
    EXPECT_TRUE(view.ranking_widgets()[1]->selected());
    EXPECT_EQ(selection_test_text(view.hero_deck_name()).empty(), false);
    // Remembered by name, so that after the redraw row 1 can be shown to hold the same archetype
    // and not merely the same position.
    const std::string deck = page.top().at(1)["deck"].as_string();

    // A redraw keeps the archetype row selected and its group open.
    page._render_advisor_result();
    ASSERT_EQ(view.rankings()->currentRow(), 1);
    EXPECT_EQ(view.ranking_widgets()[1]->recommendation()["deck"].as_string(), deck);
    EXPECT_TRUE(view.ranking_groups()[1]->expanded());

    // Out of range: nothing selected, every group closed, no wheel selection.
    page.show_matchups(-1);
    for (RecommendationGroup* group : view.ranking_groups()) EXPECT_FALSE(group->expanded());
    for (RecommendationRowView* row : view.ranking_widgets()) EXPECT_FALSE(row->selected());
    // The wheel reports an empty map when nothing is selected, which is what the size check after
    // show_matchups(0) relies on as well.
    EXPECT_EQ(view.mix_donut()->selected(), Value::map({}));

    // The hero's collection line waits for a collection.
    page.show_matchups(0);
    EXPECT_FALSE(view.mix_donut()->selected().size() == 0);
    // Without a collection every row's status is unknown.
    EXPECT_EQ(selection_test_text(view.hero_collection_summary()), std::string(cards::LABEL_SYNC_COLLECTION));
}

TEST(AdvisorSelectionWindow, TrackingAndClearingTheCurrentDeck) {
    SelectionStage stage;
    ASSERT_TRUE(stage.settled());
    AdvisorPage& page = *stage.page;
    AdvisorRecommendationsView& view = stage.view();
    RecommendationRowView* first = view.ranking_widgets().at(0);
    // The payload is derived from the row's own recommendation, list and class, so the code it
    // tracks is the one the pins are compared with below.
    const Value payload = advisor::row_track_payload(first->recommendation(), first->deck_visual(), first->deck_class());
    const std::string code = first->deck_visual()["deck_code"].as_string();
    const std::string name = payload["name"].as_string();

    (void)stage.window->commands().bridge()->invoke("app._track_this_deck", {payload});
    EXPECT_EQ(stage.status(), name + " is now your current deck.");
    ASSERT_TRUE(page.current_tracked_deck().has_value());
    {
        // QSettings objects on the same file within one process see each other's changes at once,
        // so a fresh object shows what the page has set while the window is still open.
        QSettings file(QString::fromStdString(stage.ini().string()), QSettings::IniFormat);
        EXPECT_TRUE(file.contains(QStringLiteral("current_deck")));
    }
    // The pinned row leads, and every pin of that code is checked, no other.
    ASSERT_NE(view.current_deck_slot()->row(), nullptr);
    int checked = 0;
    for (RecommendationRowView* row : view.ranking_widgets()) {
        TrackDeckButton* pin = row->track_button();
        ASSERT_NE(pin, nullptr);
        // Pins are matched by deck code, not by row: two rows with the same list would both have
        // to be checked.
        const bool same = row->deck_visual()["deck_code"] == Value(code);
        EXPECT_EQ(pin->isChecked(), same) << row->recommendation()["deck"].as_string();
        checked += pin->isChecked() ? 1 : 0;
    }
    // Without this, a list in which no row carries the code and no pin is checked would pass the
    // loop.
    EXPECT_GE(checked, 1);

    // Refused payloads keep the stored deck and the file.
    const std::string stored = QSettings(QString::fromStdString(stage.ini().string()), QSettings::IniFormat)
                                   .value(QStringLiteral("current_deck"))
                                   .toString()
                                   .toStdString();
    Value::Items many;
    // Builds 101 different cards, CARD_0 to CARD_100, with one copy each. The rest of the payload
    // stays as it was accepted before, so the card list is the only reason for a refusal.
    for (int i = 0; i < 101; ++i) {
        many.push_back(Value::map({{"card_id", Value("CARD_" + std::to_string(i))}, {"copies", Value(1)}}));
    }
    // The nested call replaces deck_code within the visual and the outer one puts that visual
    // back, so name, class and cards remain those of the accepted payload.
    const Value bad_code = engine::test_kit::with_members(
        payload, {{"visual", engine::test_kit::with_members(payload["visual"], {{"deck_code", Value("InvalidBase64!@#")}})}});
    const Value too_many = engine::test_kit::with_members(
        payload, {{"visual", engine::test_kit::with_members(payload["visual"], {{"cards", Value::list(many)}})}});
    for (const Value& refused : {bad_code, too_many}) {
        page._track_this_deck(refused);
        EXPECT_EQ(stage.status(), std::string(engine::TRACKED_DECK_INVALID));
        EXPECT_EQ(QSettings(QString::fromStdString(stage.ini().string()), QSettings::IniFormat)
                      .value(QStringLiteral("current_deck"))
                      .toString()
                      .toStdString(),
                  stored);
    }

    // Clearing empties the slot, unchecks every pin and removes the key.
    (void)stage.window->commands().bridge()->invoke("app._clear_tracked_deck", {});
    EXPECT_FALSE(page.current_tracked_deck().has_value());
    EXPECT_EQ(view.current_deck_slot()->row(), nullptr);
    // The search covers the whole window, not just the ranking rows. Pins whose remove_current()
    // is true are left out of the check.
    for (TrackDeckButton* pin : stage.window->findChildren<TrackDeckButton*>()) {
        if (!pin->remove_current()) {
            EXPECT_FALSE(pin->isChecked());
        }
    }
    EXPECT_FALSE(QSettings(QString::fromStdString(stage.ini().string()), QSettings::IniFormat)
                     .contains(QStringLiteral("current_deck")));
}

TEST(AdvisorSelectionWindow, CopyingClassesAndPanelSizes) {
    SelectionStage stage;
    ASSERT_TRUE(stage.settled());
    AdvisorPage& page = *stage.page;
    AdvisorRecommendationsView& view = stage.view();
    // The clipboard belongs to the application and outlives a single copy, so the checks below
    // depend on their order.
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);

    // Without an exact list: the row's list, named by its deck.
    page._select_advisor_archetype(0);
    const Value& row = page.top().at(0);
    // Name and code are fetched before the copy, so the expected text comes from the row and not
    // from the clipboard. The copied text has four parts: "### " with the name, a line holding
    // "#", the code and a final line break.
    const std::string deck = row["deck"].as_string();
    const std::string code = page._advisor_visual(row)["deck_code"].as_string();
    (void)stage.window->commands().bridge()->invoke("app._copy_selected_deck", {});
    EXPECT_EQ(clipboard->text().toStdString(), "### " + deck + "\n#\n" + code + "\n");
    EXPECT_EQ(stage.status(), deck + " deck code copied to clipboard.");

    // An active exact list copies that list under its recommendation's name.
    const auto& decks = engine::advisor_kit::distinct_decks();
    // The recommendation's name differs from that of the selected row, so the clipboard shows
    // whether the active list or the row was copied.
    const Value exact = Value::map({{"deck", Value("Exact Pick")}, {"deck_identity", Value("exact-1")}});
    page._select_advisor_variation(exact, engine::advisor_kit::deck_visual(decks[3]));
    page._copy_selected_deck();
    EXPECT_EQ(clipboard->text().toStdString(), "### Exact Pick\n#\n" + decks[3].code + "\n");
    // A list without a code copies nothing.
    page._select_advisor_variation(Value::map({{"deck", Value("Aggro Mage")}}), Value::map({{"cards", Value::list({})}}));
    page._copy_selected_deck();
    EXPECT_EQ(stage.status(), "Deck code unavailable for Aggro Mage.");
    // The clipboard still holds the previous list: a missing code neither overwrites nor empties
    // it.
    EXPECT_EQ(clipboard->text().toStdString(), "### Exact Pick\n#\n" + decks[3].code + "\n");

    (void)stage.window->commands().bridge()->invoke("app._advisor_code_copied", {Value("current"), Value("")});
    EXPECT_EQ(stage.status(), "Current deck code copied.");

    // Opponent classes: the representative's cards, else the label.
    EXPECT_EQ(page._opponent_class("Tempo Mage"), "MAGE");
    EXPECT_EQ(page._opponent_class("Mystery Brew"), "");
    EXPECT_FALSE(page._opponent_class(deck).empty());

    // The splitter's sizes go to the file at once.
    view.advisor_split()->setSizes({340, 860});
    (void)stage.window->commands().bridge()->invoke("app._advisor_split_moved", {});
    // Read back rather than taken as 340 and 860, because QSplitter may adjust requested sizes to
    // the space it has.
    const QList<int> sizes = view.advisor_split()->sizes();
    QSettings file(QString::fromStdString(stage.ini().string()), QSettings::IniFormat);
    std::vector<std::string> stored;
    for (const QString& text : file.value(QStringLiteral("mix_sizes")).toStringList()) stored.push_back(text.toStdString());
    ASSERT_EQ(stored.size(), 2U);
    // The stored texts go through panel_sizes(), so the comparison covers the parsing as well as
    // the writing.
    const std::array<int, 2> read = advisor::panel_sizes(stored);
    EXPECT_EQ(read[0], sizes[0]);
    EXPECT_EQ(read[1], sizes[1]);
}

TEST(AdvisorSelectionWindow, ReadyToPlayListsOnlyDecksTheCollectionBuilds) {
    SelectionStage stage;
    ASSERT_TRUE(stage.settled());
    AdvisorPage& page = *stage.page;
    AdvisorRecommendationsView& view = stage.view();
    // Kept as a number, because top() changes with the filter. It is the upper bound while
    // filtering and the exact size expected after the return to "all".
    const std::size_t all = page.top().size();
    ASSERT_GE(all, 3U);
    // The collection lacks one card of the first row's list.
    const Value first_cards = page._advisor_visual(page.top().at(0))["cards"];
    ASSERT_GT(first_cards.size(), 0U);
    // The first entry with a text card_id is taken. One missing card is enough to make the first
    // row's list incomplete.
    std::string lacking;
    for (const Value& card : first_cards.items()) {
        if (card["card_id"].is_string()) {
            lacking = card["card_id"].as_string();
            break;
        }
    }
    Window& window = *stage.window;
    (void)window.collection_state().bind("EU");
    // The region is bound before the commit, and a null return would mean that the collection was
    // not taken, so the filter checks below would have nothing to work on.
    ASSERT_NE(window.collection_state().commit(engine::advisor_kit::collection_without({lacking})), nullptr);

    (void)stage.window->commands().bridge()->invoke("app._set_deck_budget", {Value("owned")});
    // Both parts are awaited: the preferences calculation has ended and the list accepts input
    // again. Only then are top() and the rows read.
    ASSERT_TRUE(settle_until([&] { return !page.deck_preferences_calculation()->running() && view.rankings()->isEnabled(); }));
    EXPECT_LT(page.top().size(), all);
    for (const Value& row : page.top().items()) {
        // top() now holds the filtered rows, while the result's top_rankings is still unfiltered.
        // Its first entry is therefore the deck whose card is missing, and no listed row may name
        // it.
        EXPECT_NE(row["deck"], page.result()["top_rankings"].at(0)["deck"]);
    }
    EXPECT_EQ(selection_test_text(view.recommendation_count()), std::to_string(page.top().size()) + " recommendations");
    // Every listed row is complete in the collection.
    for (RecommendationRowView* row : view.ranking_widgets()) {
        ASSERT_TRUE(row->collection_state().has_value());
        // An unknown count becomes -1 and fails; value_or(0) would let it pass as complete.
        EXPECT_EQ(row->collection_state()->missing.value_or(-1), 0) << row->recommendation()["deck"].as_string();
    }
    // Copying copies the representative list of the row's archetype.
    page._select_advisor_archetype(0);
    (void)stage.window->commands().bridge()->invoke("app._copy_selected_deck", {});
    const std::string first_deck = page.top().at(0)["deck"].as_string();
    const Value representative = advisor::representative_visual(window.deck_resolver().resolve(first_deck));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "### " + first_deck + "\n#\n" + representative["deck_code"].as_string() + "\n");
    // Back to every deck.
    page._set_deck_budget("all");
    // Checked without waiting: going back to "all" has to restore the full list within the call.
    EXPECT_EQ(page.top().size(), all);
}

TEST(AdvisorSelectionWindow, CopyingCopiesTheRepresentativeOfTheRowsArchetype) {
    // With exact lists, "Ready to play" over a collection that lacks one card
    // of an archetype's representative shows another list of the archetype.
    SelectionStage stage(true);
    ASSERT_TRUE(stage.settled());
    AdvisorPage& page = *stage.page;
    AdvisorRecommendationsView& view = stage.view();
    Window& window = *stage.window;
    // Resolves an archetype name to its representative list independently of the rows, which may
    // show another list.
    const auto visual_of = [&](const std::string& deck) {
        return advisor::representative_visual(window.deck_resolver().resolve(deck));
    };
    const Value& first = page.top().at(0);
    // Name and code are taken now, because filtering replaces the contents of top() that the
    // reference above points into.
    const std::string deck = first["deck"].as_string();
    const Value representative = visual_of(deck);
    ASSERT_TRUE(representative["deck_code"].is_string());
    const std::string code = representative["deck_code"].as_string();
    std::set<std::string> own;
    for (const Value& card : representative["cards"].items()) own.insert(card["card_id"].as_string());
    // A card of the representative that another real list of its class lacks.
    std::string lacking;
    // Looks for a list of the same class that can still be built without the chosen card. With own
    // cards A, B, C and another list A, B, D, the card is C: the representative becomes
    // incomplete, the other list does not.
    for (const auto& real : cards::test_support::real_decks()) {
        if (real.code == code || real.class_name != view.ranking_widgets().at(0)->deck_class()) continue;
        const std::set<std::string> theirs(real.cards.begin(), real.cards.end());
        for (const std::string& id : own) {
            // If several cards qualify, the last one in set order remains; any of them serves,
            // since the other list lacks them all.
            if (!theirs.contains(id)) lacking = id;
        }
        if (!lacking.empty()) break;
    }
    ASSERT_FALSE(lacking.empty());
    (void)window.collection_state().bind("EU");
    ASSERT_NE(window.collection_state().commit(engine::advisor_kit::collection_without({lacking})), nullptr);
    (void)window.commands().bridge()->invoke("app._set_deck_budget", {Value("owned")});
    ASSERT_TRUE(settle_until([&] { return !page.deck_preferences_calculation()->running() && view.rankings()->isEnabled(); }));
    // The row is searched by name because filtering can change its position; -1 means the
    // archetype is no longer listed.
    int row = -1;
    for (std::size_t i = 0; i < page.top().size(); ++i) {
        if (page.top().at(i)["deck"] == Value(deck)) row = static_cast<int>(i);
    }
    ASSERT_GE(row, 0) << "the archetype has no list the collection builds";
    const Value shown = view.ranking_widgets()[static_cast<std::size_t>(row)]->deck_visual();
    // A precondition of the test: if the row showed the representative itself, the copied code
    // could not tell the two lists apart.
    ASSERT_NE(shown["deck_code"], Value(code));
    page._select_advisor_archetype(row);
    // With an active choice the copy would take that exact list, so there must be none for the
    // archetype's representative to be copied.
    ASSERT_FALSE(view.active_choice().has_value());
    (void)window.commands().bridge()->invoke("app._copy_selected_deck", {});
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "### " + deck + "\n#\n" + code + "\n");
    EXPECT_EQ(stage.status(), deck + " deck code copied to clipboard.");
}

TEST(AdvisorSelectionWindow, OpeningARowLoadsItsExactListsOnce) {
    SelectionStage stage(true);
    ASSERT_TRUE(stage.settled());
    AdvisorPage& page = *stage.page;
    AdvisorRecommendationsView& view = stage.view();
    const Value editions = stage.window->catalog_library()->edition_store().editions();
    // The extended entries are counted first, so that a catalog without any stops the test here
    // and does not look like a failed load later on.
    std::size_t extended = 0;
    for (const Value& edition : editions.items()) extended += edition["extended_entries"].size();
    ASSERT_GT(extended, 0U) << editions.size();

    page.show_matchups(0);
    // Taken right after the row was opened, so an equal revision after the second call proves that
    // no further calculation was submitted.
    const std::int64_t submitted = page.variation_calculation()->revision();
    // The same row again while its lists are calculated: no second submission.
    page.show_matchups(0);
    EXPECT_EQ(page.variation_calculation()->revision(), submitted);
    ASSERT_TRUE(settle_until([&] { return !page.variation_calculation()->running(); }));
    RecommendationGroup* group = view.ranking_groups().at(0);
    EXPECT_TRUE(group->loaded()) << stage.status();
    EXPECT_GT(group->variation_rows().size(), 0U) << stage.status();
    // At most three rows are shown. The group's advisor_choices may hold more than that, but not
    // fewer.
    EXPECT_LE(group->variation_rows().size(), 3U);
    EXPECT_GE(group->advisor_choices.size(), group->variation_rows().size());
    for (RecommendationRowView* row : group->variation_rows()) {
        EXPECT_FALSE(row->recommendation()["deck_identity"].as_string().empty());
        EXPECT_TRUE(row->collection_state().has_value());
    }
    // Choosing a list shows it in the hero and copies it.
    RecommendationRowView* first = group->variation_rows().empty() ? nullptr : group->variation_rows().front();
    ASSERT_NE(first, nullptr);
    page._select_advisor_variation(first->recommendation(), first->deck_visual());
    EXPECT_TRUE(first->selected());
    // A new Global snapshot changes the scope: opening the row loads again.
    const Value scope = *group->affinity_scope;
    const Value& snapshot = advisor_world::exact_list_snapshot();
    // Only stats_version inside voting is replaced, so the difference in scope comes from the
    // version and not from other content.
    stage.window->set_global_snapshot(advisor_world::world_with(
        snapshot, "voting", advisor_world::world_with(snapshot["voting"], "stats_version", Value(42))));
    EXPECT_FALSE(page._advisor_variation_scope() == scope);
    // The new snapshot's recommendations arrive before the window closes.
    EXPECT_TRUE(stage.settled());
    EXPECT_TRUE(settle_until([&] { return !page.variation_calculation()->running(); }));
}

TEST(AdvisorSelectionWindow, CurrentDeckRowAndAnchorRequests) {
    SelectionStage stage;
    ASSERT_TRUE(stage.settled());
    AdvisorPage& page = *stage.page;
    AdvisorRecommendationsView& view = stage.view();
    ASSERT_GE(view.ranking_widgets().size(), 3U);
    // The second row is tracked rather than the first, so selecting its archetype is
    // distinguishable from falling back to row 0.
    RecommendationRowView* second = view.ranking_widgets().at(1);
    const std::string archetype = second->recommendation()["deck"].as_string();
    const Value payload =
        advisor::row_track_payload(second->recommendation(), second->deck_visual(), second->deck_class());
    (void)stage.window->commands().bridge()->invoke("app._track_this_deck", {payload});
    ASSERT_TRUE(page.current_tracked_deck().has_value());
    RecommendationRowView* current = view.current_deck_slot()->row();
    ASSERT_NE(current, nullptr);
    // The pinned list is the row's representative: the slot carries its score.
    ASSERT_FALSE(current->recommendation()["winrate"].is_null());

    // Clicking the current-deck row selects its archetype's row, makes the
    // pinned list the active choice and highlights only the slot.
    page._select_advisor_archetype(2);
    (void)stage.window->commands().bridge()->invoke(
        "app._select_current_advisor_deck", {current->recommendation(), current->deck_visual()});
    // Row 2 was selected just before, so the selection really has to move to reach the tracked
    // archetype.
    EXPECT_EQ(page.top().at(static_cast<std::size_t>(view.rankings()->currentRow()))["deck"].as_string(), archetype);
    ASSERT_TRUE(view.active_choice().has_value());
    // The active choice is a pair of recommendation and list, and both must be the slot's own
    // values, not those of the archetype's row.
    EXPECT_EQ(view.active_choice()->first, current->recommendation());
    EXPECT_EQ(view.active_choice()->second, current->deck_visual());
    EXPECT_TRUE(current->selected());
    for (RecommendationRowView* row : view.ranking_widgets()) EXPECT_FALSE(row->selected());
    // Without a score the list is not made the active choice.
    page._select_advisor_archetype(0);
    // Emptied by hand, so that a choice found afterwards could only come from the call below.
    view.set_active_choice(std::nullopt);
    page._select_current_advisor_deck(engine::test_kit::with_members(current->recommendation(), {{"winrate", Value()}}),
                                      current->deck_visual());
    EXPECT_FALSE(view.active_choice().has_value());
    // The highlight does not depend on the score: the slot is selected even though no active
    // choice was made.
    EXPECT_TRUE(current->selected());

    // A row's anchor request reaches the Fealt page, also after the lines
    // were brought up to date again (its connection is made once).
    page._update_advisor_collection();
    for (RecommendationRowView* row : {view.ranking_widgets().at(0), current}) {
        // Back to the first tab before each request, so that arriving at the Fealt tab is the
        // effect of this row and not of the previous one.
        stage.window->tabs()->setCurrentIndex(0);
        Q_EMIT row->anchorRequested(QStringLiteral("player-77"));
        EXPECT_TRUE(settle_until([&] { return stage.window->tabs()->currentIndex() == fealt::FEALT_TAB_INDEX; }, 10000));
    }

    // The rows' "I need dust" rings follow the Cards page's motion switch.
    CardsPage* cards = stage.window->card_collection();
    ASSERT_NE(cards, nullptr);
    ASSERT_NE(cards->motion_toggle, nullptr);
    // Going through both states guarantees at least one real change whatever the switch showed
    // before, since setChecked() emits nothing when the state stays the same.
    for (const bool motion : {false, true}) {
        cards->motion_toggle->setChecked(motion);
        for (RecommendationRowView* row : {view.ranking_widgets().at(0), view.ranking_widgets().at(2), current}) {
            EXPECT_EQ(row->copy_button()->motion_enabled(), motion) << row->recommendation()["deck"].as_string();
        }
    }
}

TEST(AdvisorSelectionWindow, ARecalculationShowsItsRecommendationsInTheRowsItKeeps) {
    SelectionStage stage;
    ASSERT_TRUE(stage.settled());
    AdvisorPage& page = *stage.page;
    AdvisorRecommendationsView& view = stage.view();
    ASSERT_GE(view.ranking_widgets().size(), 3U);
    // A fresh calculation of the same evidence: a new result, whose
    // recommendations the rows show.
    auto recalculate = [&] {
        // The earlier result is held so that the wait can tell a new result from the one already
        // accepted.
        const Value before = page.result();
        // The evidence is unchanged, so the core is invalidated before calculate() to get a new
        // result. The wait below depends on this, because it does not end while result() is still
        // the earlier one.
        stage.window->advisor_core().invalidate();
        page.calculate();
        return settle_until([&] {
            return !page.result().same(before) && advisor_world::advisor_settled(page) && !page.render_pending();
        });
    };
    auto shows_the_result = [&](std::size_t selected) {
        for (std::size_t i = 0; i < view.ranking_widgets().size(); ++i) {
            RecommendationRowView* row = view.ranking_widgets()[i];
            const Value& recommendation = page.top().at(i);
            EXPECT_TRUE(row->recommendation().same(recommendation)) << i;
            // The expected texts are computed from the new recommendation, with ranks starting at
            // 1: row 0 is given rank 1. A kept row still showing old texts would differ.
            const advisor::RecommendationRowModel model = advisor::recommendation_row_model(
                static_cast<std::int64_t>(i) + 1, recommendation, row->deck_visual());
            EXPECT_EQ(selection_test_text(row->title_label()), model.title) << i;
            EXPECT_EQ(selection_test_text(row->score_label()), model.score) << i;
            // Checks the whole list, so exactly the given row may be selected and no highlight may
            // remain on another.
            EXPECT_EQ(row->selected(), i == selected) << i;
        }
        EXPECT_EQ(view.rankings()->currentRow(), static_cast<int>(selected));
    };

    // Nothing open: every row stays where it is.
    const std::vector<RecommendationRowView*> first = view.ranking_widgets();
    ASSERT_TRUE(recalculate());
    // Equal pointers mean that the rows were updated in place; shows_the_result() then checks that
    // they carry the new recommendations.
    EXPECT_EQ(view.ranking_widgets(), first);
    shows_the_result(0);
    // A kept row still asks for its anchor's profile.
    stage.window->tabs()->setCurrentIndex(0);
    Q_EMIT first[2]->anchorRequested(QStringLiteral("player-77"));
    EXPECT_TRUE(settle_until([&] { return stage.window->tabs()->currentIndex() == fealt::FEALT_TAB_INDEX; }, 10000));
    // The request above left the window on the Fealt tab. Returning to the first tab also gives
    // the last request of this test a real change to cause.
    stage.window->tabs()->setCurrentIndex(0);

    // The second row open and selected: its group holds exact lists and is
    // made anew, the others are kept; the selection is kept.
    page._select_advisor_archetype(1);
    ASSERT_TRUE(view.ranking_groups()[1]->expanded());
    const std::string deck = page.top().at(1)["deck"].as_string();
    // Taken again after the second row was opened, as the reference for which rows the next
    // calculation keeps.
    const std::vector<RecommendationRowView*> made = view.ranking_widgets();
    ASSERT_TRUE(recalculate());
    ASSERT_EQ(view.ranking_widgets().size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (i == 1) {
            // The old pointer of row 1 is only compared and not dereferenced, as its row has been
            // replaced.
            EXPECT_NE(view.ranking_widgets()[i], made[i]);
        } else {
            EXPECT_EQ(view.ranking_widgets()[i], made[i]) << i;
        }
    }
    shows_the_result(1);
    EXPECT_EQ(view.ranking_widgets()[1]->recommendation()["deck"].as_string(), deck);
    EXPECT_TRUE(view.ranking_groups()[1]->expanded());
    // Row 0 was kept, so its old pointer is still usable, and its request must still reach the
    // Fealt page after a second calculation.
    Q_EMIT made[0]->anchorRequested(QStringLiteral("player-77"));
    EXPECT_TRUE(settle_until([&] { return stage.window->tabs()->currentIndex() == fealt::FEALT_TAB_INDEX; }, 10000));
}

TEST(AdvisorSelectionWindow, ASecondPageStartsWithTheStoredPanelSizes) {
    // Declared outside both stages, so the directory and its settings file survive the closing of
    // the first window.
    test::TempDir profile;
    QList<int> stored;
    {
        SelectionStage first(false, &profile.path());
        ASSERT_TRUE(first.settled());
        first.view().advisor_split()->setSizes({300, 900});
        (void)first.window->commands().bridge()->invoke("app._advisor_split_moved", {});
        // The sizes the splitter really took are the expectation, as it may adjust the requested
        // 300 and 900 to its width.
        stored = first.view().advisor_split()->sizes();
        ASSERT_EQ(stored.size(), 2);
    }
    // Made after the first stage has closed, so the sizes can only come from the profile. They are
    // read without waiting for a result, because the page has them from its start.
    SelectionStage second(false, &profile.path());
    EXPECT_EQ(second.page->panel_sizes(), stored);
}

}  // namespace
}  // namespace lorvane::ui
