// The deck-preferences step and the exact-list variations as Qt-free
// controllers over the real version registry, leases, request builder,
// result gate, query store, collection and edition stores, the real
// calculator holding the ticket of a real-size result, and a latest-request
// scheduler whose answers complete on a hand-run loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/uuid.h"
#include "base/value.h"
#include "cards/collection/collection_state.h"
#include "cards/metadata/card_metadata.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/advisor_test_kit.h"
#include "engine/advisor/deck_preferences.h"
#include "engine/advisor/tracked_deck.h"
#include "engine/catalog/catalog_edition_store.h"
#include "engine/support/advisor_inputs.h"
#include "engine/support/real_meta.h"
#include "features/advisor/controller/deck_preferences.h"
#include "features/advisor/controller/scheduler_channel.h"
#include "features/advisor/controller/variations.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/snapshot_leases.h"
#include "support/manual_event_loop.h"

namespace lorvane::advisor {
namespace {

using engine::advisor_kit::deck_visual;
using engine::advisor_kit::distinct_decks;
using engine::test_kit::with_members;

// The test clock starts here and no test moves it, so a result stamped valid for another 3600
// stays within its time and can become outdated only through a commit.
constexpr double PREFS_NOW = static_cast<double>(test::REAL_META_NOW);
// The reason that follows the failure prefix in a status line once the calculator has released its
// ticket; the tests compare prefix and reason as one string.
constexpr const char* PREFS_RELEASED = "The recommendations changed; select the deck again.";

// The real-size request, calculated once per test on the test's calculator.
const test::AdvisorRun& prefs_run() {
    // Built on the first call and kept for the whole process, since only its request is reused;
    // each PrefsWorld runs that request on its own calculator to get its own ticket.
    static const test::AdvisorRun run = test::run_advisor(test::real_meta_inputs());
    return run;
}

// The page's effects, recorded.
struct PrefsPort final : DeckPreferencesPort {
    // Holds (known, has_dust) of the latest call; an empty optional means that the controller has
    // not reported yet.
    std::optional<std::pair<bool, bool>> available;
    int selected_all = 0;
    std::optional<bool> list_enabled;
    // Empty both before the first call and after the notice was taken away, so a check for nullopt
    // says only that no text is showing now.
    std::optional<std::string> notice;
    std::optional<Value> current_data;
    std::optional<Value> current_visual;
    int mix_redraws = 0;
    std::optional<bool> splitter;
    int cleared = 0;
    int derived_requests = 0;
    std::vector<std::string> statuses;
    // PrefsWorld sets this to run the controller's view again, as the page would; left unset,
    // render() does nothing.
    std::function<void()> on_render;

    void set_collection_available(bool known, bool has_dust) override { available = {known, has_dust}; }
    void select_all_silently() override { ++selected_all; }
    void set_list_enabled(bool enabled) override { list_enabled = enabled; }
    void show_notice(std::optional<std::string> text) override { notice = std::move(text); }
    void present_current(const Value& data, const std::optional<Value>& visual) override {
        current_data = data;
        current_visual = visual;
    }
    void redraw_mix_unselected(const Value&) override { ++mix_redraws; }
    void show_splitter(bool visible) override { splitter = visible; }
    void clear_rows() override { ++cleared; }
    void render() override {
        if (on_render) on_render();
    }
    void request_derived_sources() override { ++derived_requests; }
    void show_status(std::string_view text) override { statuses.emplace_back(text); }
};

// advisor_ui.ini in memory.
struct PrefsSettings final : engine::TrackedDeckPort {
    // The transparent comparison lets read() look up a string_view without building a string
    // first.
    std::map<std::string, std::string, std::less<>> values;
    std::vector<std::string> statuses;
    // A key that was never written gives nullopt, which keeps it apart from a key stored with
    // empty text.
    std::optional<std::string> read(std::string_view key) override {
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    void write(std::string_view key, std::string_view text) override { values[std::string(key)] = std::string(text); }
    void remove(std::string_view key) override { values.erase(std::string(key)); }
    void show_status(std::string_view text) override { statuses.emplace_back(text); }
};

// Two groups, 1 and 2, exist from the start. A test erases a token to act as a view that dropped
// the group while its answer was under way.
struct VariationsPort final : VariationPort {
    std::set<std::int64_t> groups{1, 2};
    int derived_requests = 0;
    [[nodiscard]] bool has_group(std::int64_t token) const override { return groups.contains(token); }
    void request_derived_sources() override { ++derived_requests; }
};

// Control runs in a loop: view() passes input() to the controller, which may submit work on its
// channel; the hand-run event loop delivers the answer, the controller asks the port to render,
// and that hook calls the view again and stores it in last. Tests change the result, the
// collection or a dataset between these steps and then check last, the port and the channel
// revision.
struct PrefsWorld {
    PrefsWorld() {
        (void)registry->bind_scope({.session_epoch = 1,
                                    .account_id = std::optional<std::string>("account-1"),
                                    .session_owner_id = "session-owner",
                                    .universe_epoch = 1,
                                    .universe_uid = "universe-1",
                                    .universe_owner_id = "universe-owner",
                                    .region_scope = "EU"});
        collection = std::make_unique<cards::CollectionStateStore>("/profiles/prefs", "EU", registry);
        editions = std::make_unique<engine::CatalogEditionStore>(Value::list({}), [](const Value&) {}, registry);
        std::map<runtime::DatasetRef, runtime::SourceReader> readers;
        // These three datasets are registered by hand and their keys kept, so commit() works for
        // these names only.
        for (const char* name : {"account", "universe", "metadata"}) {
            keys.emplace(name, registry->register_dataset(std::string(name), uuid4()));
        }
        readers.emplace(std::string("account"), [] { return Value(); });
        readers.emplace(std::string("universe"), [] { return Value(); });
        // Fills in only the advisor view of the snapshot. The reader captures it as a shared
        // pointer to const, so each read hands out the same object.
        auto metadata = std::make_shared<cards::CardMetadataSnapshot>();
        auto advisor_view = std::make_shared<cards::MetadataView>();
        advisor_view->cards = engine::test_kit::real_metadata();
        metadata->advisor = advisor_view;
        readers.emplace(std::string("metadata"), [snapshot = std::shared_ptr<const cards::CardMetadataSnapshot>(metadata)] {
            return Value::of(snapshot);
        });
        readers.emplace(std::string(engine::CATALOG_EDITIONS_DATASET), editions->lease_reader());
        // The collection of each region is a dataset with its own key, so each one gets its own
        // reader; the tests themselves use "EU".
        for (const char* region : {"EU", "US", "AP", "CN", "UNKNOWN"}) {
            readers.emplace(registry->key(std::string(runtime::OWNED_COLLECTION), std::string(region)),
                            collection->reader(region));
        }
        // Published before stamp_result() reads the registry, so the result is stamped with
        // versions that stay current until a test commits again.
        for (const char* name : {"account", "universe", "metadata"}) commit(name);
        builder = std::make_shared<runtime::CalculationRequestBuilder>(
            std::make_shared<runtime::SnapshotLeaseProvider>(registry, std::move(readers)), [this] { return now; });

        // The result's archetypes each get two published lists of real decks.
        core->accept(Value());
        // The calculation leaves an exact query id in the result, and accepting that id makes this
        // calculator hold the ticket. Later exact-list work depends on it, and core->invalidate()
        // is how the tests release it.
        result = core->calculate(*prefs_run().request);
        core->accept(result["_exact_query_id"]);
        top = result["top_rankings"];
        const auto& decks = distinct_decks();
        Value::Items entries;
        for (std::size_t index = 0; index < top.size(); ++index) {
            const std::string deck = top.at(index)["deck"].as_string();
            // Wraps around when there are more archetypes than distinct decks, in which case two
            // archetypes share a representative.
            visuals[deck] = deck_visual(decks[index % decks.size()]);
            for (std::size_t turn = 0; turn < 2; ++turn) {
                // Shifted away from the representative's own index: archetype 0 has deck 0 as
                // representative and lists decks 7 and 12, archetype 1 has deck 1 and lists 8 and
                // 13, each taken modulo the number of decks.
                const auto& real = decks[(index + 7 + turn * 5) % decks.size()];
                // Encodes archetype and turn, as in "exact-0-1", so a test can tell from the
                // prefix which archetype a returned list belongs to.
                const std::string identity = "exact-" + std::to_string(index) + "-" + std::to_string(turn);
                entries.push_back(Value::map({{"key", Value(identity)},
                                              {"archetype_name", Value(deck)},
                                              {"name", Value(deck)},
                                              {"deck_identity", Value(identity)},
                                              {"cards", engine::advisor_kit::deck_rows(real)},
                                              {"code", Value(real.code)}}));
            }
        }
        extended = Value::list(std::move(entries));
        // Editions are looked up by the classifier version of the result's catalog, so the edition
        // and its extended lists must be stored under this same version to be found.
        const Value version = result["published_deck_catalog"]["classifier_version"];
        (void)editions->accept_latest(
            Value::map({{"version", version}, {"universe_id", Value(7)}, {"entries", Value::list({})}}));
        (void)editions->set_extended(version, extended, Value());
        // Must come after the commits above, or the stamped versions would already be behind the
        // registry and each view would ask for fresh sources.
        stamp_result();

        // Both channels share the loop, the buffer and the gate but have sections of their own,
        // and each counts its own submissions, so the tests can check one controller without the
        // other.
        channel = std::make_unique<SchedulerChannel>(
            loop, runtime::LatestRequestScheduler::Options{.buffer = buffer, .section = "deck-preferences", .gate = gate});
        variation_channel = std::make_unique<SchedulerChannel>(
            loop,
            runtime::LatestRequestScheduler::Options{.buffer = buffer, .section = "advisor-variations", .gate = gate});
        tracked = std::make_unique<engine::TrackedDeckController>(settings);
        controller = std::make_unique<DeckPreferencesController>(DeckPreferencesController::Services{
            .builder = *builder,
            .gate = *gate,
            .now = [this] { return now; },
            .queries = queries,
            .channel = *channel,
            .calculator = core,
            .tracked = *tracked,
            .port = port});
        variations = std::make_unique<VariationController>(VariationController::Services{
            .builder = *builder,
            .gate = *gate,
            .now = [this] { return now; },
            .channel = *variation_channel,
            .calculator = core,
            .port = variation_port});
        // The answer is judged against the world's result at delivery time, not the one it was
        // loaded for. A test that replaces result in between therefore gets a stale answer.
        variation_channel->on_ready([this](Value value, std::string error) {
            answers.push_back(variations->answer(value, error, result));
        });
        // Builds a fresh input for each render, so an answer that arrives after a change is looked
        // up under the new key.
        port.on_render = [this] { last = controller->view(input()); };
    }
    // Closes the controllers before their channels, then runs the loop until neither channel is
    // working. The hooks capture this, so work that finished after the members were gone would
    // reach a destroyed object.
    ~PrefsWorld() {
        controller->close();
        variations->close();
        channel->close();
        variation_channel->close();
        (void)loop->run_until([this] { return !channel->running() && !variation_channel->running(); });
    }
    // The clock, render and answer lambdas hold a pointer to this world; a copy would carry
    // lambdas that still point at the first one.
    PrefsWorld(const PrefsWorld&) = delete;
    PrefsWorld& operator=(const PrefsWorld&) = delete;

    // Moves the dataset's version without changing its content. An unregistered name throws from
    // at() instead of passing unnoticed.
    void commit(const std::string& name) {
        (void)registry->publish({keys.at(name)}, [](const std::vector<runtime::DatasetStamp>&) {});
    }
    // The result calculated from the registry's inputs as they are now.
    void stamp_result() {
        // The Advisor reads neither the collection nor the editions.
        const std::vector<runtime::DatasetRef> read{std::string("account"), std::string("universe"),
                                                    std::string("metadata")};
        // Because neither collection nor editions are listed, own() and new editions leave the
        // result current, while commit("metadata") makes it outdated. The tests use this
        // difference to choose between a recalculation and a request for derived sources.
        result = with_members(result, {{"_input_versions", Value::of(std::make_shared<const runtime::DataVersionVector>(
                                                                 registry->vector(read)))},
                                       {"_valid_until", Value(PREFS_NOW + 3600)}});
    }
    // A failed assertion here leaves only this function; the failure is recorded, but the calling
    // test runs on.
    void own(const Value& payload) { ASSERT_NE(collection->commit(payload), nullptr); }
    [[nodiscard]] DeckPreferencesInput input() const {
        DeckPreferencesInput in;
        in.result = result;
        // Feeds back the rows of the previous view; they are a default value until the first view
        // has run.
        in.top = last.top;
        in.mode = tracked->mode();
        in.current = tracked->current();
        in.has_cards_page = true;
        const cards::CollectionSnapshotPtr snapshot = collection->snapshot();
        // No snapshot and an empty payload both become null, which the controller takes as an
        // unknown collection. Passing the empty payload on would blur that single signal.
        in.owned = snapshot && snapshot->payload.size() > 0 ? snapshot->payload : Value();
        in.region = "EU";
        // An archetype without a visual yields an empty map, so the controller can index the
        // answer directly.
        in.visual_of = [this](const std::string& deck) {
            const auto found = visuals.find(deck);
            return found != visuals.end() ? found->second : Value::map({});
        };
        return in;
    }
    // Stores the view as well as returning it, since the next input() reads its rows and the
    // render hook overwrites the same field.
    DeckPreferencesView view() { return last = controller->view(input()); }
    bool settle() {
        // Waits for both channels, since an answer's render may submit again and the test must see
        // the state after that.
        return loop->run_until([this] { return !channel->running() && !variation_channel->running(); });
    }
    [[nodiscard]] Value applied(const std::string& selector) const {
        const runtime::QuerySnapshotPtr snapshot = queries.snapshot("deck-preferences");
        if (!snapshot) return Value("<none>");
        const Value* value = snapshot->query_as<runtime::PageQuery>()->selector(selector);
        return value != nullptr ? *value : Value();
    }
    // A track payload of a real list under an archetype of the result.
    [[nodiscard]] Value pin(const std::string& name, const std::string& archetype, const Value& visual) const {
        // Carries no identity; the tests read that back from the tracked deck after track().
        return Value::map({{"name", Value(name)}, {"archetype", Value(archetype)}, {"visual", visual}});
    }

    double now = PREFS_NOW;
    // Must stay above gate, whose initializer takes this pointer; members are initialized in the
    // order they are declared.
    std::shared_ptr<runtime::DatasetVersionRegistry> registry =
        std::make_shared<runtime::DatasetVersionRegistry>("/profiles/prefs");
    std::map<std::string, runtime::DatasetKey> keys;
    std::unique_ptr<cards::CollectionStateStore> collection;
    std::unique_ptr<engine::CatalogEditionStore> editions;
    std::shared_ptr<runtime::CalculationRequestBuilder> builder;
    std::shared_ptr<const runtime::CalculationResultGate> gate =
        std::make_shared<runtime::CalculationResultGate>(registry, [this] { return now; });
    std::shared_ptr<runtime::ResultBuffer> buffer = std::make_shared<runtime::ResultBuffer>();
    std::shared_ptr<test::ManualEventLoop> loop = std::make_shared<test::ManualEventLoop>();
    std::shared_ptr<engine::AdvisorCalculator> core = std::make_shared<engine::AdvisorCalculator>();
    runtime::QueryStateStore queries;
    Value result;
    Value top;
    // A flat list with two entries per archetype in ranking order, so entries 0 and 1 belong to
    // the first archetype and entry 2 is the first list of the second.
    Value extended;
    std::map<std::string, Value> visuals;
    PrefsPort port;
    PrefsSettings settings;
    VariationsPort variation_port;
    std::unique_ptr<SchedulerChannel> channel;
    std::unique_ptr<SchedulerChannel> variation_channel;
    std::unique_ptr<engine::TrackedDeckController> tracked;
    // Declared after the builder, gate, query store, port, channel and tracked deck that it is
    // given, so it is destroyed before them.
    std::unique_ptr<DeckPreferencesController> controller;
    std::unique_ptr<VariationController> variations;
    std::vector<VariationAnswer> answers;
    DeckPreferencesView last;
};

// Reduces rows to their deck names so that a test can compare the order alone.
std::vector<std::string> prefs_decks(const Value& rows) {
    std::vector<std::string> names;
    for (const Value& row : rows.items()) names.push_back(row["deck"].as_string());
    return names;
}

// Runs one world through a growing collection: unknown, then known without dust. The channel
// revision shows whether a step submitted work, and selected_all counts the silent resets.
TEST(DeckPreferencesController, PlainCaseAndTheResetRule) {
    PrefsWorld world;
    ASSERT_GE(world.top.size(), 3U);
    ASSERT_TRUE(world.result["_exact_query_id"].is_int());

    // Every deck, none pinned: no lease, no query, no calculation.
    DeckPreferencesView view = world.view();
    EXPECT_TRUE(view.ready);
    EXPECT_EQ(view.top, world.top);
    EXPECT_TRUE(view.overrides.empty());
    EXPECT_EQ(world.applied("mode"), Value("<none>"));
    EXPECT_EQ(world.channel->revision(), 0);
    EXPECT_EQ(world.port.available, std::make_pair(false, false));

    // An unknown collection: a stored "owned" falls back to "all" silently.
    world.tracked->set_mode("owned");
    view = world.view();
    EXPECT_TRUE(view.ready);
    // The fallback is written back to the tracked state, so the next input already carries "all"
    // and the reset does not repeat.
    EXPECT_EQ(world.tracked->mode(), "all");
    EXPECT_EQ(world.port.selected_all, 1);
    EXPECT_EQ(world.port.available, std::make_pair(false, false));
    EXPECT_EQ(world.channel->revision(), 0);

    // A known collection without dust: only "dust" falls back.
    std::vector<Value::Entry> dustless;
    // Copies each member except dust, so here the member is missing instead of null.
    for (const auto& [key, value] : cards::test_support::real_triple_collection().as_map()) {
        if (key != "dust") dustless.emplace_back(key, value);
    }
    world.own(Value::map(std::move(dustless)));
    world.tracked->set_mode("dust");
    view = world.view();
    EXPECT_TRUE(view.ready);
    EXPECT_EQ(world.tracked->mode(), "all");
    EXPECT_EQ(world.port.selected_all, 2);
    EXPECT_EQ(world.port.available, std::make_pair(true, false));
    world.tracked->set_mode("owned");
    view = world.view();
    // "owned" needs no dust, so the mode stays and a real check starts. Until its answer arrives
    // the list is disabled, the notice says so and the view is not ready.
    EXPECT_FALSE(view.ready);
    EXPECT_EQ(world.tracked->mode(), "owned");
    EXPECT_EQ(world.port.selected_all, 2);
    EXPECT_EQ(world.port.notice, std::string(DECK_PREFERENCES_CHECKING));
    EXPECT_EQ(world.port.list_enabled, false);
    EXPECT_EQ(world.port.splitter, true);
    EXPECT_EQ(world.port.mix_redraws, 1);
    EXPECT_EQ(world.applied("mode"), Value("owned"));
    EXPECT_EQ(world.applied("parent_region"), Value("EU"));
}

// Follows one controller through four situations in order: same key pending, same key cached,
// collection changed in flight, and metadata committed after the result. Each part builds on the
// state left by the one before.
TEST(DeckPreferencesController, CachedPendingAndStaleAnswers) {
    PrefsWorld world;
    world.own(cards::test_support::real_triple_collection());
    world.tracked->set_mode("owned");

    // First view submits; the same key while pending submits nothing more.
    EXPECT_FALSE(world.view().ready);
    // The revision serves as a count of submissions: an unchanged number after a view means that
    // the request was joined or answered from the cache.
    const std::int64_t first = world.channel->revision();
    EXPECT_EQ(first, 1);
    EXPECT_FALSE(world.view().ready);
    EXPECT_EQ(world.channel->revision(), first);
    ASSERT_TRUE(world.settle());
    // The answer rendered again, which applied it.
    EXPECT_TRUE(world.last.ready);
    EXPECT_EQ(world.last.top.size(), world.top.size());
    // One override per archetype is expected, because with the complete collection no archetype
    // drops out of the filter.
    EXPECT_EQ(world.last.overrides.size(), world.top.size());
    EXPECT_EQ(world.port.notice, std::nullopt);
    EXPECT_EQ(world.port.list_enabled, true);
    // Nothing changed: a cache hit.
    EXPECT_TRUE(world.view().ready);
    EXPECT_EQ(world.channel->revision(), first);

    // A collection change while the answer is in flight: the answer is not
    // shown, the next view calculates again for the new collection.
    world.controller->changed();
    // The key is unchanged here, yet the view is not ready: changed() made the controller give up
    // its cached rows, so it submits again.
    EXPECT_FALSE(world.view().ready);
    const std::int64_t second = world.channel->revision();
    world.controller->changed();
    // Takes a card from the first archetype's representative, so that a collection without it
    // surely rules out that list.
    const std::string lacking = world.visuals.at(world.top.at(0)["deck"].as_string())["cards"].at(0)["card_id"].as_string();
    world.own(engine::advisor_kit::collection_without({lacking}));
    // The stale answer's render found another key and submitted again.
    ASSERT_TRUE(world.loop->run_until([&] { return world.channel->revision() > second; }));
    // Exactly one more submission: the stale answer led to a single recalculation and not to a
    // chain of them.
    EXPECT_EQ(world.channel->revision(), second + 1);
    EXPECT_FALSE(world.last.ready);
    ASSERT_TRUE(world.settle());
    ASSERT_TRUE(world.last.ready);
    // The first archetype's representative is not buildable any more.
    const std::string first_deck = world.top.at(0)["deck"].as_string();
    // Null is a valid answer, since the archetype may have no list left that can be built. If
    // there is one, it must not be the representative with the missing card.
    const Value* chosen = world.controller->override_for(first_deck);
    if (chosen != nullptr) {
        EXPECT_NE((*chosen)["deck_code"], world.visuals.at(first_deck)["deck_code"]);
    }

    // A dataset committed after the result: nothing computed from other
    // inputs, one request for fresh derived sources, the pending one dropped.
    world.controller->changed();
    EXPECT_FALSE(world.view().ready);
    // Makes sure that work is really in flight before the commit; without it the later check that
    // pending work was dropped would prove nothing.
    EXPECT_TRUE(world.controller->pending());
    world.commit("metadata");
    EXPECT_FALSE(world.view().ready);
    EXPECT_EQ(world.port.derived_requests, 1);
    EXPECT_FALSE(world.controller->pending());
    ASSERT_TRUE(world.settle());
    // Still not ready after the loop ran dry: the dropped answer must not come back, and the test
    // never supplies a newly derived result.
    EXPECT_FALSE(world.last.ready);
}

// Separates two outcomes that both leave no rows: a filter that worked and matched nothing, which
// is ready, and a calculation that failed, which clears the list. Each has its own world because
// the second loses its ticket.
TEST(DeckPreferencesController, FiltersThatFailOrExcludeEveryDeck) {
    {
        PrefsWorld world;
        // An empty collection is still a known one, so "owned" is not reset and the calculation
        // runs.
        world.own(engine::advisor_kit::empty_collection());
        world.tracked->set_mode("owned");
        EXPECT_FALSE(world.view().ready);
        ASSERT_TRUE(world.settle());
        ASSERT_TRUE(world.last.ready);
        EXPECT_EQ(world.last.top.size(), 0U);
        EXPECT_EQ(world.port.notice, std::string(DECK_PREFERENCES_NONE));
    }
    {
        // The ticket is released before the work runs.
        PrefsWorld world;
        world.own(cards::test_support::real_triple_collection());
        world.tracked->set_mode("owned");
        // Releases the ticket before anything is submitted, so the work itself fails and the error
        // comes back through the channel.
        world.core->invalidate();
        EXPECT_FALSE(world.view().ready);
        ASSERT_TRUE(world.settle());
        EXPECT_EQ(world.port.cleared, 1);
        // The list must be enabled again after a failure, or the user could not choose another
        // filter.
        EXPECT_EQ(world.port.list_enabled, true);
        EXPECT_EQ(world.port.notice, std::string(DECK_PREFERENCES_FAILED));
        ASSERT_FALSE(world.port.statuses.empty());
        EXPECT_EQ(world.port.statuses.back(), std::string(DECK_FILTERS_FAILED) + PREFS_RELEASED);
        EXPECT_TRUE(world.controller->overrides().empty());
    }
}

// With every deck shown, a pinned list must never blank the page. The three parts cover a score
// taken from a row, a score that arrives later and a score that cannot be had.
TEST(DeckPreferencesController, PinnedDecksWhileEveryDeckIsShown) {
    PrefsWorld world;
    world.own(cards::test_support::real_triple_collection());
    const std::string second = world.top.at(1)["deck"].as_string();

    // A pinned list that is the second row's representative: ready at once,
    // that row's scores under the pinned name, its archetype first.
    ASSERT_TRUE(world.tracked->track(world.pin("My list", second, world.visuals.at(second))));
    DeckPreferencesView view = world.view();
    ASSERT_TRUE(view.ready);
    // Nothing submitted (the channel was only withdrawn).
    EXPECT_FALSE(world.channel->running());
    EXPECT_FALSE(world.controller->pending());
    EXPECT_EQ(prefs_decks(view.top).front(), second);
    // Pinning changes only the order, so the number of rows stays the same.
    EXPECT_EQ(view.top.size(), world.top.size());
    ASSERT_TRUE(world.port.current_data.has_value());
    EXPECT_EQ((*world.port.current_data)["deck"], Value("My list"));
    EXPECT_EQ((*world.port.current_data)["winrate"], world.top.at(1)["winrate"]);
    EXPECT_EQ(world.applied("current_identity"), (*world.tracked->current())["identity"]);

    // An unlisted published list: provisional rows at once, one submission,
    // then its exact score.
    world.controller->changed();
    // Entry 2 is "exact-1-0", the first published list of the second archetype. It therefore fits
    // the pinned archetype without being its representative.
    const Value& exact = world.extended.at(2);
    ASSERT_TRUE(world.tracked->track(world.pin(
        "Published pick", second, Value::map({{"cards", exact["cards"]}, {"deck_code", exact["code"]}}))));
    // Taken as a baseline because the revision may already have moved when the channel was
    // withdrawn; only the difference counts from here.
    const std::int64_t before = world.channel->revision();
    view = world.view();
    ASSERT_TRUE(view.ready);
    EXPECT_TRUE(world.channel->running());
    EXPECT_EQ(world.channel->revision(), before + 1);
    // Null until the exact answer arrives; borrowing the archetype's score would show a number
    // that belongs to another list.
    EXPECT_TRUE((*world.port.current_data)["winrate"].is_null());
    EXPECT_EQ(prefs_decks(view.top).front(), second);
    ASSERT_TRUE(world.settle());
    ASSERT_TRUE(world.last.ready);
    EXPECT_TRUE((*world.port.current_data)["winrate"].is_number());
    // The answer triggered another render, and that one must find the score in the cache instead
    // of submitting again.
    EXPECT_EQ(world.channel->revision(), before + 1);

    // The ticket released: the provisional rows stay, the status names it.
    world.controller->changed();
    world.core->invalidate();
    view = world.view();
    ASSERT_TRUE(view.ready);
    ASSERT_TRUE(world.settle());
    ASSERT_TRUE(world.last.ready);
    // Unlike a failed filter, a missing exact score costs only that score: the rows stay and
    // nothing is cleared.
    EXPECT_EQ(world.last.top.size(), world.top.size());
    EXPECT_EQ(world.port.cleared, 0);
    ASSERT_FALSE(world.port.statuses.empty());
    EXPECT_EQ(world.port.statuses.back(), std::string(CURRENT_SCORE_UNAVAILABLE) + PREFS_RELEASED);
}

// Records the thread its last holder let go of it on.
struct PrefsFreedMarker {
    // The flag and the thread id are shared with the test because they must outlive the marker,
    // whose destructor writes both.
    std::shared_ptr<std::atomic<bool>> freed;
    std::shared_ptr<std::thread::id> on;
    PrefsFreedMarker(std::shared_ptr<std::atomic<bool>> flag, std::shared_ptr<std::thread::id> thread)
        : freed(std::move(flag)), on(std::move(thread)) {}
    // A copy would set the flag when it was destroyed, although the watched object was still
    // alive.
    PrefsFreedMarker(const PrefsFreedMarker&) = delete;
    PrefsFreedMarker& operator=(const PrefsFreedMarker&) = delete;
    ~PrefsFreedMarker() {
        *on = std::this_thread::get_id();
        // Set after the thread id is written, so a test that sees the flag may read the id without
        // a further lock.
        freed->store(true);
    }
};

// Hides a marker inside a result, lets the controller become its last holder, and then checks
// which thread ran the marker's destructor.
TEST(DeckPreferencesController, AnEarlierResultIsFreedOffTheCallingThread) {
    PrefsWorld world;
    world.own(cards::test_support::real_triple_collection());
    const std::string second = world.top.at(1)["deck"].as_string();
    // Kept without the marker, so this reference cannot hold the marker alive later in the test.
    const Value plain = world.result;
    auto freed = std::make_shared<std::atomic<bool>>(false);
    auto on = std::make_shared<std::thread::id>();
    world.result = with_members(
        plain, {{"_marker", Value::of(std::make_shared<const PrefsFreedMarker>(freed, on))}});

    // A pinned list is checked and kept for this result.
    ASSERT_TRUE(world.tracked->track(world.pin("My list", second, world.visuals.at(second))));
    ASSERT_TRUE(world.view().ready);
    world.controller->changed();
    ASSERT_TRUE(world.view().ready);
    EXPECT_TRUE(world.controller->cached());
    // The marker must still be alive here; if it were already freed, the later checks would not be
    // about the switch of results.
    EXPECT_FALSE(freed->load());

    // The next result: the controller is its earlier one's last holder.
    world.result = plain;
    world.controller->changed();
    ASSERT_TRUE(world.view().ready);
    // The release happens on another thread, so the test polls. 600000 turns of 100 microseconds
    // give it at least about 60 seconds before the check fails.
    for (int turn = 0; turn < 600000 && !freed->load(); ++turn) std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_TRUE(freed->load());
    EXPECT_NE(*on, std::this_thread::get_id());
}

// Goes through the ways a load can end: nothing submitted, choices, ignored, failed, and a request
// for derived sources. Answers are collected by the world's channel hook.
TEST(VariationController, LoadsOnceAndDropsStaleAnswers) {
    PrefsWorld world;
    const Value global = test::real_meta_inputs()["global_snapshot"];
    const std::string deck = world.top.at(0)["deck"].as_string();

    // No ticket: nothing submitted.
    world.variations->load(with_members(world.result, {{"_exact_query_id", Value()}}), 1, deck, global);
    EXPECT_EQ(world.variation_channel->revision(), 0);

    // The same group twice while it runs: one submission.
    world.variations->load(world.result, 1, deck, global);
    world.variations->load(world.result, 1, deck, global);
    EXPECT_EQ(world.variation_channel->revision(), 1);
    ASSERT_TRUE(world.settle());
    // The second load joined the first, so there must also be just one answer and not two for the
    // same group.
    ASSERT_EQ(world.answers.size(), 1U);
    const VariationAnswer& answer = world.answers.back();
    ASSERT_EQ(answer.kind, VariationAnswer::Kind::choices);
    EXPECT_EQ(answer.token, 1);
    // The answer carries the scope it was calculated for, which must equal the current one so that
    // the view can file it there.
    EXPECT_EQ(answer.scope, world.variations->scope(global));
    ASSERT_EQ(answer.choices.size(), 2U);
    for (const Value& pair : answer.choices.items()) {
        // rfind with start 0 returns 0 only when the text begins with the prefix, so both lists
        // must be published ones of archetype 0.
        EXPECT_EQ(pair.at(0)["deck_identity"].as_string().rfind("exact-0-", 0), 0U);
        EXPECT_TRUE(pair.at(1)["deck_code"].is_string());
    }

    // An answer after a new result, or for a group the view dropped: ignored.
    world.variations->load(world.result, 2, deck, global);
    // The content is unchanged, since rankings is replaced by itself; only the result object is
    // new, and that alone must make the running answer stale.
    const Value newer = with_members(world.result, {{"rankings", world.result["rankings"]}});
    world.result = newer;
    ASSERT_TRUE(world.settle());
    EXPECT_EQ(world.answers.back().kind, VariationAnswer::Kind::ignored);
    world.variations->load(world.result, 2, deck, global);
    // Erased after the load but before the loop runs, so the group existed at submission and is
    // gone at delivery.
    world.variation_port.groups.erase(2);
    ASSERT_TRUE(world.settle());
    EXPECT_EQ(world.answers.back().kind, VariationAnswer::Kind::ignored);

    // A released ticket.
    world.core->invalidate();
    world.variations->load(world.result, 1, deck, global);
    // The submission itself is accepted although the ticket is gone; the failure shows only when
    // the work runs and its error is delivered.
    ASSERT_TRUE(world.settle());
    EXPECT_EQ(world.answers.back().kind, VariationAnswer::Kind::failed);
    EXPECT_EQ(world.answers.back().status, std::string(VARIATIONS_FAILED) + PREFS_RELEASED);

    // A dataset committed after the result: no calculation, derived sources.
    const std::int64_t submitted = world.variation_channel->revision();
    world.commit("metadata");
    world.variations->load(world.result, 1, deck, global);
    // The outdated result is noticed before submission, so the revision stays at the baseline and
    // no work is left in flight.
    EXPECT_EQ(world.variation_channel->revision(), submitted);
    EXPECT_EQ(world.variation_port.derived_requests, 1);
    EXPECT_FALSE(world.variations->in_flight());
}

// Changes the global snapshot and the editions separately, with the result left alone, so each of
// them is shown to move the scope by itself.
TEST(VariationController, ScopeFollowsTheGlobalSnapshotObjectAndEditions) {
    PrefsWorld world;
    const Value global = test::real_meta_inputs()["global_snapshot"];
    const Value first = world.variations->scope(global);
    EXPECT_EQ(world.variations->scope(global), first);
    // An equal copy is another snapshot object.
    const Value copy = freeze(thaw(global));
    // Confirms that the copy is equal in content, so the different scope below can come only from
    // object identity.
    ASSERT_EQ(copy, global);
    const Value second = world.variations->scope(copy);
    EXPECT_NE(second, first);
    (void)world.editions->set_extended(world.result["published_deck_catalog"]["classifier_version"],
                                       Value::list({world.extended.at(0)}), Value());
    // Compared with the scope of the same copy, so the only change is the extended list, now one
    // entry under an unchanged version.
    EXPECT_NE(world.variations->scope(copy), second);
}

}  // namespace
}  // namespace lorvane::advisor
