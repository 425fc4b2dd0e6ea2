// The Global decks page over the real five-archetype publication: a real
// account store in a temporary folder, the real deck resolver and card list,
// a real version registry, request builder, gate and result buffer, and the
// page's own latest-only channel on the shared scheduler, offscreen.
#include "ui/catalog/global_decks/global_decks_page.h"

#include <QCoreApplication>
#include <QLabel>
#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "base/error.h"
#include "cards/decks/deck_tools.h"
#include "engine/catalog/catalog_edition_store.h"
#include "engine/catalog/deck_groups.h"
#include "features/catalog/global_decks/global_decks_filters.h"
#include "features/catalog/global_decks/global_decks_model.h"
#include "features/catalog/global_decks_sample.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/versions/snapshot_leases.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/catalog/global_decks/global_deck_rows.h"
#include "ui/catalog/global_decks/global_decks_widgets.h"
#include "ui/collection/card_data_signals.h"
#include "ui/core/latest_calculation.h"
#include "ui/theme/kept_background.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

namespace sample = test::global_decks_sample;

// Drives the page through its setters and widgets, and compares what it shows with values the
// tests compute by calling the engine's grouping themselves. One world object owns the store,
// registry, resolver, builder, gate and buffer; a test builds a page from its options, waits for
// the channel to deliver, then checks groups, selection, texts and the channel's revision. The
// grouping is a callback in those options, so a test can answer fixed groups, throw, or publish a
// new version in the middle of a calculation. Results arrive through the event loop, so checks on
// delivered content must follow a wait, which gives up after this many milliseconds.
constexpr int GLOBAL_PAGE_WAIT_MS = 20000;

// Members are initialised in declaration order and depend on it: the store, art cache and resolver
// use the folder, and the builder and gate use the registry. Destruction runs the other way, so
// the folder goes after the objects that hold files in it. Keep a new member below whatever its
// initialiser reads.
struct GlobalPageWorld {
    test::TempDir dir;
    std::shared_ptr<store::PersistentDataManager> store =
        std::make_shared<store::PersistentDataManager>(dir.path() / "matches.sqlite3");
    QObject owner;
    CardDataCache art = make_card_data_cache(dir.path() / "profile", &owner, {}, [] {
        cards::CardDataOptions options;
        // Both origins name a port on the local machine, so a card or art request made during a
        // test does not reach a public server.
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        return options;
    }());
    CardPreviewPopup popup;
    // The lambda runs while the world is being constructed and may therefore use just the members
    // above it, here the folder. It takes the same sample registry that the expected values are
    // grouped with, so the lists on both sides match.
    cards::DeckResolver resolver = [this] {
        cards::DeckResolver made(dir.path() / "profile", sample::sample_registry());
        sample::use_sample_cards(made);
        return made;
    }();
    std::shared_ptr<runtime::DatasetVersionRegistry> versions =
        std::make_shared<runtime::DatasetVersionRegistry>("/profiles/global-decks");
    // The keys are kept because publishing a new version needs them: one test publishes the
    // advisor key to make a running calculation outdated. The three names must match those the
    // readers below are registered under.
    runtime::DatasetKey advisor_key = versions->register_dataset(std::string("advisor"), "advisor-owner");
    runtime::DatasetKey universe_key = versions->register_dataset(std::string("universe"), "universe-owner");
    runtime::DatasetKey metadata_key = versions->register_dataset(std::string("metadata"), "metadata-owner");
    std::shared_ptr<runtime::CalculationRequestBuilder> builder = [this] {
        std::map<runtime::DatasetRef, runtime::SourceReader> readers;
        for (const char* name : {"advisor", "universe", "metadata"}) {
            // The readers answer a default Value, since the tests hand the page its publication
            // through its own setters and need these datasets just for their versions.
            readers.emplace(std::string(name), [] { return Value(); });
        }
        return std::make_shared<runtime::CalculationRequestBuilder>(
            std::make_shared<runtime::SnapshotLeaseProvider>(versions, std::move(readers)));
    }();
    std::shared_ptr<runtime::CalculationResultGate> gate = std::make_shared<runtime::CalculationResultGate>(versions);
    std::shared_ptr<runtime::ResultBuffer> buffer = std::make_shared<runtime::ResultBuffer>();
    std::atomic<int> groupings{0};
    // Set by a test: what the grouping does before it answers.
    std::function<void()> before_grouping;

    // The options carry raw pointers to the resolver, art cache and popup, and the grouping
    // captures this world, so the world must outlive each page made from them. The tests declare
    // the world first for that reason. Each call returns a fresh copy, so a test can replace one
    // field without touching the world.
    CatalogPageOptions options() {
        CatalogPageOptions made;
        made.store = store;
        made.versions = versions;
        made.resolver = &resolver;
        made.art_cache = art.cache.get();
        made.art_signals = art.carrier;
        made.popup = &popup;
        made.buffer = buffer;
        made.request_builder = builder;
        made.gate = gate;
        made.grouping = [this](const Value& snapshot, const Value& registry, const Value& metadata,
                               const std::map<std::string, std::int64_t>& heroes, std::string_view rank,
                               std::string_view period) {
            ++groupings;
            // Runs after the request has been captured and before the engine answers. A throw here
            // therefore becomes the calculation's failure, and a publish here lands between
            // capture and delivery. The hook is a plain std::function, so change it while no
            // grouping is running.
            if (before_grouping) before_grouping();
            return engine::global_deck_groups(snapshot, registry, metadata, heroes, rank, period);
        };
        return made;
    }

    // The width of 1500 lies above the 1390 at which the page switches to class buttons. Passing
    // false leaves the page hidden, which makes it put off its submissions until it is shown.
    std::unique_ptr<GlobalDecksPage> make(bool shown = true) {
        auto page = std::make_unique<GlobalDecksPage>(options());
        page->resize(1500, 900);
        if (shown) page->show();
        return page;
    }
};

// Waits until the channel has delivered every submission.
bool global_page_settled(GlobalDecksPage& page) {
    // The first wait also needs the page not to be dirty, so it runs out on a hidden page with
    // deferred work. The second one processes events before it looks again, which gives a
    // submission queued by the last delivery the chance to start and be waited for. It returns
    // false on a timeout, so callers must assert it.
    return QTest::qWaitFor([&] { return !page.vote_calculation()->running() && !page.dirty(); }, GLOBAL_PAGE_WAIT_MS) &&
           QTest::qWaitFor(
               [&] {
                   QCoreApplication::processEvents();
                   return !page.vote_calculation()->running();
               },
               GLOBAL_PAGE_WAIT_MS);
}

// The summary of the sample under the default filters.
std::string global_page_sample_summary(GlobalPageWorld& world, std::string_view period = "3d") {
    // Rank and period repeat the page's starting filters by hand; if those defaults change, this
    // call has to follow. The text comes from the same engine and summary functions the page's
    // options use, so it stays right when the sample changes.
    const Value groups =
        engine::global_deck_groups(sample::sample_snapshot(), sample::sample_registry(), world.resolver.metadata(),
                                   sample::sample_heroes(), "diamond_legend_1001_plus", period);
    return catalog::lists_summary(groups);
}

bool global_page_summary_is(GlobalDecksPage& page, const std::string& text) {
    // A match says that the text has arrived, not that the channel is idle. Tests that go on to
    // count submissions or change the hook also wait for the page to settle.
    return QTest::qWaitFor([&] { return page.summary()->text().toStdString() == text; }, GLOBAL_PAGE_WAIT_MS);
}

int global_page_selected_rows(GlobalDecksPage& page, const std::string& identity) {
    int count = 0;
    for (GlobalDeckRow* row : page.rows()) {
        if (row->selected()) {
            // A selected row with another identity fails the test here but is still counted, so
            // the result is the number of lit rows, right or wrong. Callers compare it with the
            // number they expect.
            EXPECT_EQ(catalog::choice_identity(row->choice), identity);
            ++count;
        }
    }
    return count;
}

TEST(GlobalDecksPage, SummaryFiltersAndSubmissions) {
    GlobalPageWorld world;
    auto page = world.make();
    // The first answer comes through the event loop, so the text the page starts with still stands
    // here.
    EXPECT_EQ(page->summary()->text().toStdString(), "Published Global results");
    ASSERT_TRUE(global_page_settled(*page));
    // The show itself causes a submission. Waiting for it first makes the revision a steady base,
    // so the publication below must account for exactly one more.
    const std::int64_t revision = page->vote_calculation()->revision();

    page->set_global_snapshot(sample::sample_snapshot());
    ASSERT_TRUE(global_page_summary_is(*page, global_page_sample_summary(world)));
    EXPECT_EQ(page->summary()->toolTip().toStdString(),
              "Recorded Global results \u00b7 selected minimum rank and time period");
    EXPECT_EQ(page->vote_calculation()->revision(), revision + 1);
    ASSERT_EQ(page->groups().size(), 5u);
    ASSERT_TRUE(page->selected_identity().has_value());
    // Nothing was selected before, so the page picks the leader of the first group, and the
    // wheel's title takes that group's name.
    EXPECT_EQ(*page->selected_identity(), catalog::choice_identity(page->groups()[0]->model["leader"]));
    EXPECT_EQ(page->wheel_title()->text().toStdString(), page->groups()[0]->model["name"].as_string());
    // Rows carry the real lists: a card strip and a deck code.
    const Value& visual = page->groups()[0]->model["leader"].at(1);
    EXPECT_FALSE(visual["cards"].items().empty());
    EXPECT_TRUE(visual["deck_code"].is_string());
    // The publication's exact lists reached the edition store.
    EXPECT_FALSE(page->editions().items().empty());

    // Class and search work on the last groups: no submission.
    const std::int64_t before_filters = page->vote_calculation()->revision();
    // The entry is found by its data and not by its label. The groups are checked on the next line
    // without a wait, because the class filter works at once on the groups already held.
    page->class_select()->setCurrentIndex(page->class_select()->findData(QStringLiteral("MAGE")));
    EXPECT_EQ(page->groups().size(), 1u);
    // The buttons and the select are two views of one filter, so a choice in the select must check
    // the MAGE button and uncheck the others.
    for (const auto& [key, button] : page->class_buttons()->buttons()) {
        EXPECT_EQ(button->isChecked(), key == "MAGE") << key;
    }
    page->class_select()->setCurrentIndex(0);
    EXPECT_EQ(page->groups().size(), 5u);

    // Typing only starts the timer: the five groups stay until its 100 ms have passed, then the
    // list is filtered down to nothing. Clearing the field goes the same way, which is why that
    // check waits too.
    QTest::keyClicks(page->search(), QStringLiteral("zzz"));
    EXPECT_EQ(page->groups().size(), 5u) << "the search waits for its debounce";
    EXPECT_TRUE(page->search_timer()->isActive());
    EXPECT_EQ(page->search_timer()->interval(), 100);
    ASSERT_TRUE(global_page_summary_is(*page, "No lists for these filters"));
    // An empty list also drops the selection, and the wheel and legend fall back to their texts
    // for no opponent. When the groups return, the first leader is selected anew.
    EXPECT_FALSE(page->selected_identity().has_value());
    EXPECT_EQ(page->wheel_title()->text().toStdString(), "Opponents encountered");
    EXPECT_EQ(page->legend()->text().toStdString(), "No recorded matches in this selection.");
    page->search()->clear();
    ASSERT_TRUE(global_page_summary_is(*page, global_page_sample_summary(world)));
    ASSERT_TRUE(page->selected_identity().has_value());
    EXPECT_EQ(*page->selected_identity(), catalog::choice_identity(page->groups()[0]->model["leader"]));
    // The revision has not moved through two class changes and two searches, which proves that
    // these filters never asked for a new grouping.
    EXPECT_EQ(page->vote_calculation()->revision(), before_filters);

    // The rank resubmits once and writes the filters.
    EXPECT_EQ(page->rank_select()->currentText().toStdString(), "Diamond + Legend 1001+");
    page->rank_select()->setCurrentIndex(page->rank_select()->findText(QStringLiteral("Top 100 Legend")));
    // The submission is made inside the index change, so the revision is already one higher before
    // any event is processed.
    EXPECT_EQ(page->vote_calculation()->revision(), before_filters + 1);
    EXPECT_EQ(page->global_rank(), "top100");
    // The class is saved as "all" because the select went back to index 0 above. The search text
    // is not part of the saved filters.
    EXPECT_EQ(world.store->cache(catalog::GLOBAL_DECKS_FILTERS_KEY),
              Value::map({{"rank", Value("top100")}, {"period", Value("3d")}, {"class", Value("all")}}));
    ASSERT_TRUE(global_page_settled(*page));

    // A second page on the same registry.
    try {
        // The first page is still alive and owns the editions dataset in this registry, so the
        // constructor must throw before a second page exists.
        auto second = std::make_unique<GlobalDecksPage>(world.options());
        ADD_FAILURE() << "a second owner was accepted";
    } catch (const ValueError& error) {
        EXPECT_EQ(std::string(error.what()), "Dataset already has an owner: catalog_editions");
    }
    // The filters come back with a new page.
    page.reset();
    // A fresh registry has no owner for the editions dataset yet, while the store is still the one
    // the rank was written to. The builder and gate stay on the old registry, so this page is left
    // unshown and just its restored rank is read.
    world.versions = std::make_shared<runtime::DatasetVersionRegistry>("/profiles/other");
    auto again = std::make_unique<GlobalDecksPage>(world.options());
    EXPECT_EQ(again->global_rank(), "top100");
}

TEST(GlobalDecksPage, NoPublicationWrongUniverseAndOtherLayoutShowTheEmptyTexts) {
    GlobalPageWorld world;
    auto page = world.make();
    // Three ways to have nothing to show: a snapshot without voting, a payload of another
    // universe, and a payload of the right universe in another layout. One page takes them in
    // turn, so each must also leave it ready for the next.
    const Value snapshots[] = {
        Value::map({}),
        sample::sample_snapshot(sample::sample_payload(1)),
        sample::sample_snapshot(sample::sample_payload(cards::test_support::REAL_UNIVERSE_ID, "three-v1")),
    };
    for (const Value& snapshot : snapshots) {
        page->set_global_snapshot(snapshot);
        ASSERT_TRUE(global_page_settled(*page));
        ASSERT_TRUE(global_page_summary_is(*page, "No lists for these filters"));
        EXPECT_EQ(page->wheel_title()->text().toStdString(), "Opponents encountered");
        EXPECT_EQ(page->legend()->text().toStdString(), "No recorded matches in this selection.");
        EXPECT_TRUE(page->groups().empty());
    }
}

TEST(GlobalDecksPage, PublishedListNavigation) {
    GlobalPageWorld world;
    auto page = world.make();
    page->set_global_snapshot(sample::sample_snapshot());
    ASSERT_TRUE(global_page_summary_is(*page, global_page_sample_summary(world)));
    ASSERT_TRUE(global_page_settled(*page));

    // Refused: no mapping, an identity the publication lacks.
    const std::int64_t revision = page->vote_calculation()->revision();
    EXPECT_FALSE(page->open_global_deck(Value::list({})));
    EXPECT_FALSE(page->open_global_deck(Value::map({{"deck_identity", Value("00")}})));
    // A refusal must leave no trace: nothing pending, the period unchanged and no submission.
    // Otherwise a bad link would still move the user's filters.
    EXPECT_FALSE(page->pending_navigation().has_value());
    EXPECT_EQ(page->filters().period, "3d");
    EXPECT_EQ(page->vote_calculation()->revision(), revision);

    // A list without games in the period stays pending until the period
    // holds it.
    const std::string late = sample::late_identity();
    // The search is filled first to prove that opening a list clears it, since a leftover search
    // could filter out the very group that is being opened.
    page->search()->setText(QStringLiteral("Rogue"));
    EXPECT_TRUE(page->open_global_deck(Value::map({{"deck_identity", Value(late)}})));
    EXPECT_TRUE(page->search()->text().isEmpty());
    ASSERT_TRUE(global_page_settled(*page));
    ASSERT_TRUE(page->pending_navigation().has_value());
    // The longer period makes the grouping run again, and its answer holds the list, so the
    // pending navigation can be carried out and then forgotten.
    page->period_select()->setCurrentIndex(page->period_select()->findText(QStringLiteral("Since expansion")));
    ASSERT_TRUE(global_page_settled(*page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->pending_navigation().has_value(); }, GLOBAL_PAGE_WAIT_MS));
    ASSERT_TRUE(page->selected_identity().has_value());
    EXPECT_EQ(*page->selected_identity(), late);
    // The list belongs to the last sample archetype, so that group must be the one left open. The
    // pointer stays null when no group is open, which the assertion catches before it is used.
    GlobalDeckGroup* opened = nullptr;
    for (GlobalDeckGroup* group : page->groups()) {
        if (group->expanded()) opened = group;
    }
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->model["name"].as_string(), sample::sample_archetypes().back().name);
    // At least one, because a list gets a row for each place it appears in, and may be both a
    // leader and one of the best lists.
    EXPECT_GE(global_page_selected_rows(*page, late), 1);

    // An archetype opens its group at once on the current groups.
    const ArchetypeOpening archetype = page->open_archetype("MAGE", sample::sample_archetypes()[2].name);
    EXPECT_TRUE(archetype.opened);
    EXPECT_TRUE(archetype.matched);
    ASSERT_EQ(page->groups().size(), 1u);
    EXPECT_TRUE(page->groups()[0]->expanded());
    const std::string leader = catalog::choice_identity(page->groups()[0]->model["leader"]);
    EXPECT_EQ(page->selected_identity(), leader);
    // The leader is also among the best lists: both rows are lit.
    EXPECT_EQ(global_page_selected_rows(*page, leader), 2);
}

// The sample's groups with at most `keep` best lists each.
Value global_page_groups_keeping_best(GlobalPageWorld& world, std::size_t keep) {
    Value::Items groups;
    const Value made = engine::global_deck_groups(sample::sample_snapshot(), sample::sample_registry(),
                                                  world.resolver.metadata(), sample::sample_heroes(),
                                                  "diamond_legend_1001_plus", "3d");
    for (const Value& group : made.items()) {
        std::vector<Value::Entry> entries;
        for (const auto& [key, value] : group.as_map()) {
            if (key != "best") {
                entries.emplace_back(key, value);
                continue;
            }
            // Only the best lists are cut; the full choices stay, so the show-all button still has
            // lists to add. The minimum keeps the end iterator inside a shorter list: keeping 2 of
            // 5 copies two, keeping 2 of 1 copies one, and keeping 0 leaves an empty list.
            Value::Items best(value.items().begin(),
                              value.items().begin() + static_cast<std::ptrdiff_t>(std::min(keep, value.size())));
            entries.emplace_back(key, Value::list(std::move(best)));
        }
        groups.push_back(Value::map(std::move(entries)));
    }
    return Value::list(std::move(groups));
}

std::unique_ptr<GlobalDecksPage> global_page_over_groups(GlobalPageWorld& world, const Value& groups) {
    CatalogPageOptions options = world.options();
    // The groups are captured by value because the callback outlives this function's arguments. It
    // replaces the world's own grouping, so the hook that runs before a grouping has no effect on
    // such a page.
    options.grouping = [groups](const Value&, const Value&, const Value&, const std::map<std::string, std::int64_t>&,
                                std::string_view, std::string_view) { return groups; };
    auto page = std::make_unique<GlobalDecksPage>(options);
    page->resize(1500, 900);
    page->show();
    return page;
}

// The sample's groups again and again up to `count`, each with its own key
// and name.
Value global_page_many_groups(GlobalPageWorld& world, std::size_t count) {
    const Value made = engine::global_deck_groups(sample::sample_snapshot(), sample::sample_registry(),
                                                  world.resolver.metadata(), sample::sample_heroes(),
                                                  "diamond_legend_1001_plus", "3d");
    Value::Items groups;
    for (std::size_t i = 0; groups.size() < count; ++i) {
        std::vector<Value::Entry> entries;
        // The index wraps around the sample: with five sample groups, i = 5 copies group 0 again,
        // adds " 5" to its name and makes its key a pair of the old key and 5. Distinct keys keep
        // the copies apart as groups, while their leaders stay equal, so selecting one lights the
        // others too. The sample must hold at least one group, as its size is the divisor.
        for (const auto& [key, value] : made.at(i % made.size()).as_map()) {
            if (key == "name") {
                entries.emplace_back(key, Value(value.as_string() + " " + std::to_string(i)));
            } else if (key == "key") {
                entries.emplace_back(key, Value::list({value, Value(static_cast<std::int64_t>(i))}));
            } else {
                entries.emplace_back(key, value);
            }
        }
        groups.push_back(Value::map(std::move(entries)));
    }
    return Value::list(std::move(groups));
}

// A page of the world whose grouping always answers `groups`.
std::unique_ptr<GlobalDecksPage> global_page_grouped_as(GlobalPageWorld& world, const Value& groups) {
    CatalogPageOptions options = world.options();
    options.grouping = [groups](const Value&, const Value&, const Value&, const std::map<std::string, std::int64_t>&,
                                std::string_view, std::string_view) { return groups; };
    auto page = std::make_unique<GlobalDecksPage>(options);
    page->resize(1500, 900);
    // The page is returned unshown, so a test can connect to the channel before the show makes the
    // first submission.
    return page;
}

// A long list is placed a few new groups per turn of the event loop: the
// first turn shows the first groups and the rebuild's selection, the next
// turns add the rest in the list's order, and the finished list is the one
// a single build makes. A filter that brings kept groups back places them
// all at once.
TEST(GlobalDecksPage, ALongListIsPlacedAFewGroupsPerTurnInItsOrder) {
    GlobalPageWorld world;
    // Two full turns and a rest of three, so the list needs three turns and the last one is not
    // full.
    const std::size_t count = GLOBAL_DECKS_GROUPS_PER_TURN * 2 + 3;
    const Value groups = global_page_many_groups(world, count);
    const auto made = global_page_grouped_as(world, groups);
    GlobalDecksPage& page = *made;
    std::vector<std::size_t> placed_at_result;
    std::vector<bool> placing_at_result;
    std::optional<std::string> selected_at_result;
    // Qt calls slots in the order they were connected, and the page connected its own in its
    // constructor. This one therefore sees the page just after it has taken the result and placed
    // the first turn's groups, before the later turns run.
    QObject::connect(page.vote_calculation(), &LatestCalculation::ready, &page, [&](const Value&, const QString&) {
        placed_at_result.push_back(page.groups().size());
        placing_at_result.push_back(page.placing());
        selected_at_result = page.selected_identity();
    });
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.groups().size() == count; }, GLOBAL_PAGE_WAIT_MS));
    ASSERT_TRUE(global_page_settled(page));
    EXPECT_FALSE(page.placing());

    // A single result must account for the whole list: the later turns go on placing it and do not
    // submit again. At that moment the page held one turn's groups and reported that it was still
    // placing.
    ASSERT_EQ(placed_at_result.size(), 1u);
    ASSERT_EQ(placing_at_result, std::vector<bool>{true});
    EXPECT_EQ(placed_at_result[0], GLOBAL_DECKS_GROUPS_PER_TURN);
    const std::string first = catalog::choice_identity(groups.at(0)["leader"]);
    // The selection is made in the first turn and must still be the same once the later groups are
    // in.
    EXPECT_EQ(selected_at_result, first);
    EXPECT_EQ(page.selected_identity(), first);
    ASSERT_EQ(page.deck_list()->count(), static_cast<int>(count));
    for (std::size_t i = 0; i < count; ++i) {
        // Comparing models proves the order, and comparing pointers proves that the page and its
        // list widget hold the same groups in the same places.
        EXPECT_EQ(page.groups()[i]->model, groups.at(i)) << i;
        EXPECT_EQ(page.deck_list()->groups()[i], page.groups()[i]) << i;
    }
    // Closed groups have no rows yet for their variations, so each one contributes just its
    // leader.
    EXPECT_EQ(page.rows().size(), count);
    // The copies of the first group share its leader list: each is lit.
    const auto lit = std::count_if(groups.items().begin(), groups.items().end(), [&](const Value& group) {
        return catalog::choice_identity(group["leader"]) == first;
    });
    EXPECT_EQ(global_page_selected_rows(page, first), static_cast<int>(lit));
    EXPECT_EQ(page.summary()->text().toStdString(), catalog::lists_summary(groups));

    // A class without groups and back: the kept groups return in one turn.
    const std::vector<GlobalDeckGroup*> shown = page.groups();
    page.class_select()->setCurrentIndex(page.class_select()->findData(QStringLiteral("PALADIN")));
    page.class_select()->setCurrentIndex(0);
    // The vectors hold pointers, so equality means that the very same widgets came back, in the
    // same order. There is no wait in between, so a placement spread over turns would fail here.
    EXPECT_EQ(page.groups(), shown);
    EXPECT_EQ(page.selected_identity(), first);
}

// A list placed over several turns shows its scroll bar from the first turn
// on: the rows placed first keep their width when the later turns make the
// list longer than it shows, and the finished list scrolls as before.
TEST(GlobalDecksPage, ALongListKeepsTheWidthOfItsFirstRowsWhileTheRestArePlaced) {
    GlobalPageWorld world;
    const std::size_t count = GLOBAL_DECKS_GROUPS_PER_TURN * 3;
    const Value groups = global_page_many_groups(world, count);
    const auto made = global_page_grouped_as(world, groups);
    GlobalDecksPage& page = *made;
    std::optional<int> first_width;
    std::optional<bool> bar_at_result;
    QObject::connect(page.vote_calculation(), &LatestCalculation::ready, &page, [&](const Value&, const QString&) {
        // Read at the first turn, when the rest of the list is still missing. If the bar came
        // later, it would take its width from the viewport, and the rows already placed would have
        // to be laid out again.
        bar_at_result = page.deck_list()->verticalScrollBar()->isVisible();
        if (!page.groups().empty()) first_width = page.deck_list()->viewport()->width();
    });
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.groups().size() == count && !page.placing(); }, GLOBAL_PAGE_WAIT_MS));
    ASSERT_TRUE(global_page_settled(page));
    ASSERT_TRUE(first_width.has_value());
    EXPECT_EQ(bar_at_result, true);
    EXPECT_EQ(page.deck_list()->viewport()->width(), *first_width);
    EXPECT_TRUE(page.deck_list()->verticalScrollBar()->isVisible());
    // Showing the bar early must not outlast the placement: the policy has to be back at
    // as-needed, and the bar must have a real range to scroll.
    EXPECT_EQ(page.deck_list()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_GT(page.deck_list()->verticalScrollBar()->maximum(), 0);
    // A class without groups: the empty list has no scroll bar.
    page.class_select()->setCurrentIndex(page.class_select()->findData(QStringLiteral("PALADIN")));
    ASSERT_TRUE(page.groups().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.deck_list()->verticalScrollBar()->isVisible(); }, GLOBAL_PAGE_WAIT_MS));
}

// The same lists with other figures in the reverse order: what another rank
// answers when it only reorders the field.
Value global_page_reordered_figures(const Value& groups) {
    const auto refigured = [](const Value& choice) {
        // A choice is a pair of figures and list, and anything else, such as a missing leader,
        // passes through unchanged. The list half is kept as it is, so the choice still stands for
        // the same deck; 20 games with 10 wins become 27 games with 14.
        if (!choice.is_sequence() || choice.size() < 2) return choice;
        MutableValue data = thaw(choice.at(0));
        data["games"] = choice.at(0)["games"].as_int() + 7;
        data["wins"] = choice.at(0)["wins"].as_int() + 4;
        return Value::list({freeze(std::move(data)), choice.at(1)});
    };
    Value::Items out;
    // Walking backwards turns the order round, so of eight groups the one at index 0 ends at index
    // 7. The leader, the choices and the best lists all get the same additions, so a deck found in
    // several of them keeps one set of figures.
    for (auto group = groups.items().rbegin(); group != groups.items().rend(); ++group) {
        MutableValue edited = thaw(*group);
        edited["leader"] = refigured((*group)["leader"]);
        for (const char* list : {"choices", "best"}) {
            Value::Items choices;
            for (const Value& choice : (*group)[list].items()) choices.push_back(refigured(choice));
            edited[list] = Value::list(std::move(choices));
        }
        out.push_back(freeze(std::move(edited)));
    }
    return Value::list(std::move(out));
}

// Counts the hide events its watched widgets receive.
class GlobalPageHideCounter final : public QObject {
public:
    int hides = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide) ++hides;
        // The base class does not consume the event, so the watched widget still gets its hide;
        // the counter only looks on.
        return QObject::eventFilter(watched, event);
    }
};

// New figures for the same lists, in another order, are shown by the groups
// already placed: each leader takes its new figures where it stands, the
// list takes the new order, and no group is hidden or made again. An opened
// group makes the next answer a rebuild, which shows the same.
TEST(GlobalDecksPage, NewFiguresForTheSameListsReorderTheShownGroupsWithoutHidingThem) {
    GlobalPageWorld world;
    const Value first = global_page_many_groups(world, 8);
    const Value second = global_page_reordered_figures(first);
    // The callback and the test share this flag. It is a plain bool, so it is changed only when
    // the page has settled and no grouping can be reading it.
    auto other = std::make_shared<bool>(false);
    CatalogPageOptions options = world.options();
    options.grouping = [first, second, other](const Value&, const Value&, const Value&,
                                              const std::map<std::string, std::int64_t>&, std::string_view,
                                              std::string_view) { return *other ? second : first; };
    GlobalDecksPage page(options);
    page.resize(1500, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.groups().size() == 8u && !page.placing(); }, GLOBAL_PAGE_WAIT_MS));
    ASSERT_TRUE(global_page_settled(page));
    const std::vector<GlobalDeckGroup*> before = page.groups();
    // Declared after the page and so destroyed before it. Qt drops a destroyed object from the
    // filters it was installed on, so hides during the page's own teardown do not reach it.
    GlobalPageHideCounter counter;
    for (GlobalDeckGroup* group : before) group->installEventFilter(&counter);
    const std::optional<std::string> selected = page.selected_identity();
    ASSERT_TRUE(selected.has_value());

    // The rank is switched between the first two entries just to cause a submission, as the
    // grouping ignores it and answers by the flag. The wait looks for the first model of the
    // expected field, because the number of groups is eight before and after. An assertion that
    // fails in here leaves the lambda and not the test, so the size is asserted again before
    // groups are indexed.
    const auto show_field = [&](bool second_field) {
        *other = second_field;
        const int rank = page.rank_select()->currentIndex();
        page.rank_select()->setCurrentIndex(rank == 0 ? 1 : 0);
        const Value& expected = second_field ? second : first;
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.groups().size() == 8u && page.groups().front()->model ==
                                                                                     expected.at(0); },
                                    GLOBAL_PAGE_WAIT_MS));
        ASSERT_TRUE(global_page_settled(page));
    };
    show_field(true);
    ASSERT_EQ(page.groups().size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        // The same widget as before, at the mirrored place: group 0 of the new order is the old
        // group 7.
        EXPECT_EQ(page.groups()[i], before[7 - i]) << i;
        EXPECT_EQ(page.deck_list()->groups()[i], page.groups()[i]) << i;
        EXPECT_EQ(page.groups()[i]->model, second.at(i)) << i;
        auto* leader = static_cast<GlobalDeckRow*>(page.groups()[i]->main());
        EXPECT_EQ(leader->choice, second.at(i)["leader"]) << i;
        const Value& data = second.at(i)["leader"].at(0);
        // The row's label is checked as well as its choice, since a row could take the new data
        // and go on showing the old figures.
        EXPECT_EQ(leader->stat_label()->text().toStdString(),
                  catalog::stat_line(data["games"].as_int(), data["wins"].as_int(), data["losses"].as_int()))
            << i;
        EXPECT_TRUE(page.groups()[i]->isVisible()) << i;
    }
    // The filter was in place during the whole change, so zero means that no group was hidden even
    // for a moment, which would show as a flicker.
    EXPECT_EQ(counter.hides, 0);
    EXPECT_EQ(page.rows().size(), 8u);
    EXPECT_EQ(page.selected_identity(), selected);
    EXPECT_EQ(page.summary()->text().toStdString(), catalog::lists_summary(second));
    // The list is laid out in the new order.
    for (std::size_t i = 1; i < 8; ++i) EXPECT_LT(page.groups()[i - 1]->y(), page.groups()[i]->y()) << i;

    // An opened group is rebuilt by the next answer, as before.
    QTest::mouseClick(page.groups().front()->main(), Qt::LeftButton);
    ASSERT_TRUE(page.groups().front()->expanded());
    show_field(false);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(page.groups()[i]->model, first.at(i)) << i;
    // An open group takes the path of a full rebuild, which does hide groups. This also shows that
    // the counter works, so the zero above is not just a filter that never fires.
    EXPECT_GT(counter.hides, 0);
}

// Groups placed below the shown rows paint only what the list's growth
// uncovers: the window shows what a paint of the whole page shows.
// The most one colour channel of what the window shows differs from a paint
// of the whole page.
int global_page_screen_difference(GlobalDecksPage& page) {
    // The first image is what the window holds on screen, the second a fresh paint of the whole
    // page. Both are brought to one format so their pixels can be compared channel by channel.
    const QImage a = page.screen()->grabWindow(page.winId()).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage b = page.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Images of different size cannot be compared, so they count as the largest possible
    // difference, which fails any sensible limit.
    if (a.size() != b.size()) return 255;
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // Keeps the largest difference of a single channel and not a sum, so one wrong pixel
            // is enough to be seen. A red of 200 against 197 gives 3. Alpha is left out.
            most = std::max({most, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                             std::abs(qBlue(p[x]) - qBlue(q[x]))});
        }
    }
    return most;
}

// The window comes to show what a paint of the whole page shows (its own
// pixels blend in another format: a level of difference at most); pixels
// left unpainted would stay.
void expect_global_page_shown_as_painted(GlobalDecksPage& page) {
    int most = 255;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Repaints wait in the event queue, so each try lets them run before it compares. The
            // last difference measured is printed on failure, where 255 can also mean that the
            // sizes never matched.
            QCoreApplication::processEvents();
            most = global_page_screen_difference(page);
            return most <= 1;
        },
        GLOBAL_PAGE_WAIT_MS))
        << most;
}

TEST(GlobalDecksPage, GroupsPlacedBelowTheShownRowsLeaveTheWindowAsAWholePaintShowsIt) {
    GlobalPageWorld world;
    const std::size_t count = GLOBAL_DECKS_GROUPS_PER_TURN * 3 + 5;
    const Value groups = global_page_many_groups(world, count);
    const auto made = global_page_grouped_as(world, groups);
    GlobalDecksPage& page = *made;
    page.show();
    // The window must be exposed before its pixels are read from the screen, otherwise there is
    // nothing painted to compare.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.groups().size() == count; }, GLOBAL_PAGE_WAIT_MS));
    ASSERT_TRUE(global_page_settled(page));
    // With this attribute Qt repaints only the newly uncovered part when a widget grows, which is
    // the case under test. The content must also be taller than the viewport, or scrolling to the
    // end below would not move anything.
    ASSERT_TRUE(page.deck_list()->content()->testAttribute(Qt::WA_StaticContents));
    ASSERT_GT(page.deck_list()->content()->height(), page.deck_list()->viewport()->height());
    // At the top and scrolled down.
    expect_global_page_shown_as_painted(page);
    page.deck_list()->verticalScrollBar()->setValue(page.deck_list()->verticalScrollBar()->maximum());
    expect_global_page_shown_as_painted(page);
}

// The page paints every one of its pixels opaque, so the window does not
// paint what lies beneath it; its repaints copy the kept atlas, and show what
// a paint of the whole page shows.
TEST(GlobalDecksPage, PaintsOpaqueOverTheKeptAtlas) {
    GlobalPageWorld world;
    const auto made = global_page_grouped_as(world, global_page_many_groups(world, GLOBAL_DECKS_GROUPS_PER_TURN));
    GlobalDecksPage& page = *made;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.groups().size() == GLOBAL_DECKS_GROUPS_PER_TURN; },
                                GLOBAL_PAGE_WAIT_MS));
    ASSERT_TRUE(global_page_settled(page));
    EXPECT_TRUE(page.testAttribute(Qt::WA_OpaquePaintEvent));
    QImage alone(page.size(), QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::transparent);
    // Only the page and its children are drawn, without the window background flag, onto a
    // transparent image. A pixel the page leaves out therefore keeps an alpha below 255, and the
    // loop below counts it.
    page.render(&alone, QPoint(), QRegion(page.rect()), QWidget::DrawChildren);
    int clear = 0;
    for (int y = 0; y < alone.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(alone.constScanLine(y));
        for (int x = 0; x < alone.width(); ++x) clear += qAlpha(line[x]) != 255 ? 1 : 0;
    }
    EXPECT_EQ(clear, 0);
    const int copies = page.atlas().copies();
    EXPECT_GT(copies, 0);
    EXPECT_EQ(page.atlas().renders(), 1);
    page.summary()->setText(QStringLiteral("a part painted again"));
    // A direct repaint paints before it returns, so the counters can be read on the next line. It
    // must copy from the atlas again without rendering it a second time.
    page.summary()->repaint();
    EXPECT_GT(page.atlas().copies(), copies);
    EXPECT_EQ(page.atlas().renders(), 1);
    expect_global_page_shown_as_painted(page);
}

TEST(GlobalDecksPage, ShowAllSurvivesARebuildAndGroupsWithoutBadges) {
    GlobalPageWorld world;
    auto page = global_page_over_groups(world, global_page_groups_keeping_best(world, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->groups().size() == 5; }, GLOBAL_PAGE_WAIT_MS));
    ASSERT_TRUE(global_page_settled(*page));
    GlobalDeckGroup* first = page->groups()[0];
    EXPECT_TRUE(first->variation_rows().empty()) << "rows of a group are built on its first opening";
    QTest::mouseClick(first->main(), Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_TRUE(first->expanded());
    // Opening builds rows for the best lists, which the test's groups limit to two. The show-all
    // button then adds the rest of the choices and turns itself off.
    EXPECT_EQ(first->variation_rows().size(), 2u);
    ASSERT_FALSE(first->more.isNull());
    const std::size_t all = first->model["choices"].size();
    EXPECT_EQ(first->more->text().toStdString(), catalog::show_all_text(all));
    first->more->click();
    EXPECT_EQ(first->variation_rows().size(), all);
    EXPECT_FALSE(first->more->isEnabled());
    EXPECT_EQ(first->more->text().toStdString(), "All played lists shown");

    // An equal result rebuilds nothing.
    page->render_matchup();
    ASSERT_TRUE(global_page_settled(*page));
    EXPECT_EQ(page->groups()[0], first);
    // A rebuild that keeps the group reopens it with all lists shown.
    const std::string name = first->model["name"].as_string();
    // Setting the text only starts the debounce, so the list is rebuilt by hand to apply the
    // search now. The name was copied beforehand, and after the rebuild the old group is merely
    // compared by address and not read, as it may be gone.
    page->search()->setText(QString::fromStdString(name));
    page->rebuild_list();
    ASSERT_EQ(page->groups().size(), 1u);
    GlobalDeckGroup* again = page->groups()[0];
    EXPECT_NE(again, first);
    EXPECT_TRUE(again->expanded());
    EXPECT_EQ(again->variation_rows().size(), all);
    ASSERT_FALSE(again->more.isNull());
    EXPECT_FALSE(again->more->isEnabled());

    // Without badges: only "Hide variants" and the show-all button.
    GlobalPageWorld other;
    auto bare = global_page_over_groups(other, global_page_groups_keeping_best(other, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bare->groups().size() == 5; }, GLOBAL_PAGE_WAIT_MS));
    GlobalDeckGroup* group = bare->groups()[0];
    QTest::mouseClick(group->main(), Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_TRUE(group->expanded());
    EXPECT_TRUE(group->variation_rows().empty());
    ASSERT_FALSE(group->more.isNull());
    EXPECT_EQ(group->more->text().toStdString(), catalog::show_all_text(group->model["choices"].size()));
    EXPECT_TRUE(group->submenu_shown());
    // Visibility is asked relative to the group, so the answer does not depend on whether the page
    // or the list around it is on screen. Without best lists there is nothing for the heading to
    // stand over.
    EXPECT_TRUE(group->hide_link()->isVisibleTo(group));
    EXPECT_FALSE(group->heading()->isVisibleTo(group));
    group->hide_link()->click();
    EXPECT_FALSE(group->expanded());
    ASSERT_TRUE(global_page_settled(*bare));
}

TEST(GlobalDecksPage, HiddenPageDefersAndOutdatedResultsAskForEvidence) {
    GlobalPageWorld world;
    auto page = world.make(false);
    const std::int64_t revision = page->vote_calculation()->revision();
    page->set_global_snapshot(sample::sample_snapshot());
    page->render_matchup();
    // A hidden page submits nothing for the new publication or the explicit render; it just
    // remembers that it is dirty. Both are made good by one submission after the show, as the
    // revision below confirms.
    EXPECT_EQ(page->vote_calculation()->revision(), revision);
    EXPECT_TRUE(page->dirty());
    page->show();
    EXPECT_EQ(page->vote_calculation()->revision(), revision) << "the show renders 0 ms later";
    ASSERT_TRUE(global_page_summary_is(*page, global_page_sample_summary(world)));
    EXPECT_EQ(page->vote_calculation()->revision(), revision + 1);
    ASSERT_TRUE(global_page_settled(*page));

    // A new advisor stamp between capture and delivery.
    QSignalSpy refreshes(page.get(), &CatalogPage::evidenceRefreshRequested);
    // The request has already captured the advisor's version when this publishes a newer one, so
    // the gate finds the result outdated on delivery. The page must then ask for fresh evidence
    // and leave its summary and selection as they were.
    world.before_grouping = [&world] {
        (void)world.versions->publish({world.advisor_key}, [](const std::vector<runtime::DatasetStamp>&) {});
    };
    const QString summary = page->summary()->text();
    const auto shown = page->selected_identity();
    page->rank_select()->setCurrentIndex(page->rank_select()->findText(QStringLiteral("Top 100 Legend")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.count() >= 1; }, GLOBAL_PAGE_WAIT_MS));
    ASSERT_TRUE(global_page_settled(*page));
    // Counted again after settling, since a page that kept asking for the same outdated result
    // would raise this above one.
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_EQ(page->summary()->text(), summary);
    EXPECT_EQ(page->selected_identity(), shown);

    // A failing grouping keeps the list; the next good one sets the summary.
    world.before_grouping = [] { throw ValueError("boom"); };
    page->render_matchup();
    ASSERT_TRUE(global_page_summary_is(*page, "Could not load global decks: boom"));
    EXPECT_EQ(page->groups().size(), 5u);
    world.before_grouping = nullptr;
    page->render_matchup();
    ASSERT_TRUE(global_page_summary_is(*page, global_page_sample_summary(world)));

    // Hiding hides the card preview; closed pages submit nothing.
    page->hide();
    page->close_calculations();
    page->show();
    const std::int64_t closed_at = page->vote_calculation()->revision();
    page->render_matchup();
    // A show normally queues a render for 0 ms later. The short wait gives such a render the time
    // to run, so an unchanged revision means it was refused and not just late.
    QTest::qWait(1);
    EXPECT_EQ(page->vote_calculation()->revision(), closed_at);
}

TEST(GlobalDecksPage, PublicationsFromTheAdvisorAndReset) {
    GlobalPageWorld world;
    auto page = world.make();
    ASSERT_TRUE(global_page_settled(*page));
    // An Advisor result's catalog counts only while the snapshot has no voting.
    page->set_recipe(Value::map({{"published_deck_catalog", sample::sample_payload()}}));
    EXPECT_EQ(page->global_snapshot()["voting"], sample::sample_payload());
    EXPECT_EQ(page->published_catalog(), sample::sample_payload());
    ASSERT_TRUE(global_page_summary_is(*page, global_page_sample_summary(world)));
    const Value other = sample::sample_payload(cards::test_support::REAL_UNIVERSE_ID, "three-v1");
    page->set_recipe(Value::map({{"published_deck_catalog", other}}));
    EXPECT_EQ(page->published_catalog(), sample::sample_payload());
    // A payload of another layout is kept as the catalog, not as the voting.
    page->set_deck_publication(other);
    EXPECT_EQ(page->published_catalog(), other);
    EXPECT_EQ(page->global_snapshot()["voting"], sample::sample_payload());
    ASSERT_TRUE(global_page_settled(*page));

    // Reset forgets what is shown and empties the kept editions.
    EXPECT_FALSE(page->editions().items().empty());
    page->reset();
    EXPECT_TRUE(page->editions().items().empty());
    // The reset also writes the empty list to the store, so a later page would not bring the old
    // editions back. These checks come before any event is processed, because a visible dirty page
    // may render again.
    EXPECT_EQ(world.store->cache(engine::CATALOG_EDITIONS_CACHE_KEY), Value::list({}));
    EXPECT_EQ(page->global_snapshot(), Value::map({}));
    EXPECT_TRUE(page->groups().empty());
    EXPECT_FALSE(page->selected_identity().has_value());
    EXPECT_TRUE(page->dirty());
    // Editions written back restore the list.
    const Value edition = Value::map({{"version", Value("e1")}, {"universe_id", Value("u1")},
                                      {"entries", Value::list({})}});
    page->set_editions(Value::list({edition}));
    EXPECT_EQ(page->editions(), Value::list({edition}));
    EXPECT_EQ(world.store->cache(engine::CATALOG_EDITIONS_CACHE_KEY), Value::list({edition}));
}

TEST(GlobalDecksPage, ClassButtonsShowOnWidePagesAndTheArchetypeSelectorOpensGroups) {
    GlobalPageWorld world;
    auto page = world.make();
    // The limit is inclusive: at 1390 the buttons are shown and at 1389 the select takes their
    // place. One of the two is visible at each width, so the class filter can always be reached.
    page->resize(1390, 900);
    EXPECT_TRUE(page->class_buttons()->isVisible());
    EXPECT_FALSE(page->class_select()->isVisible());
    page->resize(1389, 900);
    EXPECT_FALSE(page->class_buttons()->isVisible());
    EXPECT_TRUE(page->class_select()->isVisible());

    page->set_global_snapshot(sample::sample_snapshot());
    ASSERT_TRUE(global_page_summary_is(*page, global_page_sample_summary(world)));
    // The selector has one entry for each of the five groups, in their order, and carries the
    // group's name as a map, so entry 2 stands for group 2. Its contents are kept up even though
    // it is not visible.
    ASSERT_EQ(page->archetype()->count(), 5);
    EXPECT_FALSE(page->archetype()->isVisible());
    EXPECT_EQ(page->archetype()->itemData(2).value<Value>(), Value::map({{"name", page->groups()[2]->model["name"]}}));
    page->archetype()->setCurrentIndex(2);
    // Changing the index from code does not send activated, which Qt keeps for a choice made by
    // the user, so the test sends it itself. The group is then open on the next line without a
    // wait.
    Q_EMIT page->archetype()->activated(2);
    EXPECT_TRUE(page->groups()[2]->expanded());
    EXPECT_EQ(page->selected_identity(), catalog::choice_identity(page->groups()[2]->model["leader"]));
}

}  // namespace
}  // namespace lorvane::ui
