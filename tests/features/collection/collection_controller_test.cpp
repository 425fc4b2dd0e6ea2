/*
 * Drives a CollectionController with a recording page, a query channel and a read port, and checks
 * the counters, models and texts the page has kept. Queries go through LoopChannel to the real
 * scheduler, and their completions wait as closures on a manual loop, so a channel result reaches
 * the controller only when a test runs that loop, usually through settle(). Account reads go to
 * HeldReads, where the test finishes them by hand, or, under ReaderWorld, to a real
 * AccountReadPort. Harness works without a gate, while LeaseWorld ties its stores, request builder
 * and gate to one version registry, so a result can be refused as outdated. Both close the
 * controller and drain the loop before their members are destroyed.
 */
#include "features/collection/collection_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/published/published_artifact_state.h"
#include "base/error.h"
#include "base/uuid.h"
#include "contract/regions.h"
#include "base/json.h"
#include "cards/collection/collection_query.h"
#include "cards/metadata/card_metadata.h"
#include "cards/metadata/card_metadata_store.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "features/collection/collection_texts.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/latest_request_scheduler.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/snapshot_leases.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/manual_event_loop.h"
#include "features/collection/account_read_port.h"
#include "runtime/named_thread.h"
#include "support/reader_package.h"
#include "tracking/collection/account_collection_read.h"
#include "tracking/collection/account_collection_refresh.h"
#include "tracking/reader/native_reader.h"
#include "cards/real_card_data.h"
#include "features/collection/recording_page.h"

namespace lorvane::collection {
namespace {

using cards::test_support::real_cards;
using cards::test_support::real_registry;
using cards::test_support::real_triple_collection;

// The channel over the real latest-only scheduler; completions run on the
// manual loop, as the window's channel runs them on the GUI thread.
class LoopChannel final : public CollectionChannel {
public:
    LoopChannel(test::ManualEventLoop& loop, std::shared_ptr<runtime::ResultBuffer> buffer,
                std::shared_ptr<const runtime::CalculationResultGate> gate)
        : loop_(loop) {
        // The callbacks hold their own reference to the function slot, so a completion still
        // queued on the loop can look into the slot even after the channel has been destroyed.
        auto receiver = receiver_;
        core_ = runtime::LatestRequestScheduler::create(
            [this, receiver](std::int64_t revision) {
                // The completion is only posted here. Running it directly would call the
                // controller from wherever the scheduler reports, and not from the thread that
                // runs the loop.
                loop_.post([receiver, revision] {
                    // The slot is empty before bind() and after the destructor, and a completion
                    // that arrives then does nothing.
                    if (*receiver) (*receiver)(revision);
                });
            },
            {.buffer = std::move(buffer), .section = "collection", .gate = std::move(gate)});
    }
    // Empties the shared function and not just this object's pointer to it, so closures already
    // posted on the loop see the change too.
    ~LoopChannel() override { *receiver_ = nullptr; }

    // Must be called before the loop runs the first completion. The controller is captured by
    // reference, so it has to outlive the channel or at least the last completion that is run.
    void bind(CollectionController& controller) {
        *receiver_ = [this, &controller](std::int64_t revision) {
            // complete() may return nothing for a revision, and then the controller hears nothing
            // about it. A snapshot carries either a value or an error text, and query_ready gets
            // both.
            if (const auto snapshot = core_->complete(revision)) controller.query_ready(snapshot->value(), snapshot->error());
            // A result that the gate has refused is reported here as a reason, and the controller
            // answers by submitting the query again.
            if (const auto reason = core_->take_outdated()) controller.query_outdated(*reason);
            // Comes last, so that a query submitted by the controller inside the two calls above
            // is already known when the next pending one is started.
            core_->start_pending();
        };
    }
    void submit(runtime::ChannelOperation job, std::optional<runtime::DataVersionVector> versions) override {
        ++submits;
        core_->submit(std::move(job), std::move(versions));
    }
    void invalidate() override { core_->invalidate(); }
    void close() override { core_->close(); }
    [[nodiscard]] bool running() const override { return core_->running(); }
    [[nodiscard]] runtime::CalculationGateDecision retained_status() const override {
        return core_->retained_status();
    }
    [[nodiscard]] const std::shared_ptr<runtime::LatestRequestScheduler>& core() const { return core_; }

    // Counts calls to submit(), not jobs that ran: a query replaced by a newer one still counts,
    // and so does a job that a test submits itself.
    int submits = 0;

private:
    test::ManualEventLoop& loop_;
    // Declared before core_ and filled by its initializer, so the slot exists when the constructor
    // body copies it into the scheduler's callback.
    std::shared_ptr<std::function<void(std::int64_t)>> receiver_ =
        std::make_shared<std::function<void(std::int64_t)>>();
    std::shared_ptr<runtime::LatestRequestScheduler> core_;
};

// Keeps the read jobs; the test finishes them.
class HeldReads final : public CollectionReadPort {
public:
    void start(CollectionReadJob job) override {
        // With failure set, the port acts like one that cannot start: it ends the ticket with the
        // error first, then throws. The job is not kept, so nothing else would ever finish that
        // ticket.
        if (failure) {
            job.ticket.finish(*failure);
            throw StateError(*failure);
        }
        jobs.push_back(std::move(job));
    }
    // Jobs stay in the list after a test has moved one out, so size() counts the reads started so
    // far and not the reads still open.
    std::vector<CollectionReadJob> jobs;
    std::optional<std::string> failure;
};

// Turns the real card list into the map form that the metadata calls take, keyed by each card's
// own id.
Value cards_by_id() {
    std::vector<Value::Entry> entries;
    for (const Value& card : real_cards().items()) entries.emplace_back(card["id"].as_string(), card);
    return Value::map(std::move(entries));
}

// A controller without leases or a gate, for tests about the page, the filters and the reads. The
// constructor does not attach the page, so a test can still change page, reads or read_port before
// it calls attach().
struct Harness {
    explicit Harness(CollectionControllerOptions options = {}) {
        // Tests that pass no registry get the real one, so queries have a universe to work on.
        options.registry = options.registry.is_null() ? real_registry() : options.registry;
        // The controller and the channel must share this buffer, because the scheduler keeps its
        // results under the "collection" section there.
        options.buffer = buffer;
        controller = std::make_unique<CollectionController>(root.path(), std::move(options));
        channel = std::make_unique<LoopChannel>(loop, buffer, nullptr);
        channel->bind(*controller);
    }
    ~Harness() {
        // Closing comes before draining, so completions that are still queued find a closed
        // controller and change nothing on the page.
        controller->close_calculations();
        loop.run_posted();
    }
    void attach() {
        // The metadata is set before the page is attached, so the first query, which attach()
        // submits, already has the cards.
        controller->set_metadata(cards_by_id());
        // Falls back to the held reads unless a test has put its own port into read_port
        // beforehand.
        controller->attach(page, *channel, read_port != nullptr ? *read_port : reads);
    }
    // Runs completions until the channel is idle.
    void settle() {
        // Both conditions are needed: a completion still queued has not reached the controller,
        // and running it may submit another query. A failed ASSERT here leaves only settle(), so
        // the calling test goes on after the failure is recorded.
        ASSERT_TRUE(loop.run_until([&] { return !channel->running() && loop.posted() == 0; }));
    }

    test::TempDir root;
    std::shared_ptr<test::ManualEventLoop> loop_ptr = std::make_shared<test::ManualEventLoop>();
    test::ManualEventLoop& loop = *loop_ptr;
    std::shared_ptr<runtime::ResultBuffer> buffer = std::make_shared<runtime::ResultBuffer>();
    // Declared before the controller, as are reads and the loop, because members are destroyed in
    // reverse order: the channel goes first, then the controller, and only then the objects they
    // refer to.
    RecordingPage page;
    HeldReads reads;
    CollectionReadPort* read_port = nullptr;
    std::unique_ptr<CollectionController> controller;
    std::unique_ptr<LoopChannel> channel;
};

TEST(CollectionController, RefusesInputsWithoutOneVersionAuthority) {
    const test::TempDir root;
    auto versions = std::make_shared<runtime::DatasetVersionRegistry>("p");
    // Has the same name "p" as the first registry but is another object, so the test shows that
    // equal names do not make one authority.
    auto other = std::make_shared<runtime::DatasetVersionRegistry>("p");
    auto leases = std::make_shared<runtime::SnapshotLeaseProvider>(versions, std::map<runtime::DatasetRef, runtime::SourceReader>{});
    auto builder = std::make_shared<const runtime::CalculationRequestBuilder>(leases);
    // Two cases with the same builder: a gate over the other registry, and no gate at all. Both
    // must be refused with the same message.
    for (auto gate : {std::make_shared<const runtime::CalculationResultGate>(other),
                      std::shared_ptr<const runtime::CalculationResultGate>()}) {
        CollectionControllerOptions options;
        options.calculation_inputs = builder;
        options.calculation_gate = gate;
        test::expect_error<ValueError>(
            [&] { CollectionController controller(root.path(), options); },
            "Collection inputs and gate require one version authority");
    }
    // Nothing was bound: no card folders were made below the root.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "card_collection"));
}

// The window's composition: one version registry behind the published
// universe, the card metadata and the owned collection, a lease builder over
// them and the gate of the same registry.
struct LeaseWorld {
    // The datasets get their versions and first contents here, before the leases and the
    // controller are built, so the first query can lease each of them.
    LeaseWorld() {
        (void)versions->register_dataset(std::string("account"), uuid4());
        (void)publication->commit({.registry = real_registry()});
        (void)catalog->store()->replace_view("public", cards_by_id());
        // The provider gets one reader per dataset. The owned collection has one for each region,
        // under a key made by the registry, so a lease names the region it reads.
        std::map<runtime::DatasetRef, runtime::SourceReader> readers;
        // The account dataset is registered and leased like the others but has no content in these
        // tests, so its reader returns a null value.
        readers.emplace(std::string("account"), [] { return Value(); });
        readers.emplace(std::string("universe"), publication->lease_reader());
        readers.emplace(std::string("metadata"), catalog->store()->lease_reader());
        for (std::string_view region : contract::REGIONS) {
            readers.emplace(versions->key(std::string("owned_collection"), std::string(region)), store->reader(region));
        }
        auto leases = std::make_shared<runtime::SnapshotLeaseProvider>(versions, std::move(readers));
        // Built on the same registry as the lease provider. With any other registry the
        // controller's constructor throws, as the first test shows.
        gate = std::make_shared<const runtime::CalculationResultGate>(versions);
        CollectionControllerOptions options;
        options.region = "EU";
        options.buffer = buffer;
        options.collection_state = store;
        options.metadata_catalog = catalog;
        options.calculation_inputs = std::make_shared<const runtime::CalculationRequestBuilder>(leases);
        options.calculation_gate = gate;
        controller = std::make_unique<CollectionController>(root.path(), std::move(options));
        // Unlike Harness, this channel gets the gate, so a result is checked against the current
        // versions before the controller sees it.
        channel = std::make_unique<LoopChannel>(loop, buffer, gate);
        channel->bind(*controller);
    }
    ~LeaseWorld() {
        controller->close_calculations();
        loop.run_posted();
    }
    void settle() {
        ASSERT_TRUE(loop.run_until([&] { return !channel->running() && loop.posted() == 0; }));
    }

    test::TempDir root;
    // Declared ahead of the publication, the catalog and the store, whose initializers below all
    // take this registry.
    std::shared_ptr<runtime::DatasetVersionRegistry> versions = std::make_shared<runtime::DatasetVersionRegistry>("p");
    std::shared_ptr<account::PublishedArtifactStateStore> publication =
        std::make_shared<account::PublishedArtifactStateStore>("p", versions);
    std::shared_ptr<cards::MetadataCatalogRepository> catalog = std::make_shared<cards::MetadataCatalogRepository>(
        root.path(), nullptr, std::nullopt, std::nullopt, versions);
    std::shared_ptr<cards::CollectionStateStore> store =
        std::make_shared<cards::CollectionStateStore>(root.path().string(), "EU", versions);
    std::shared_ptr<const runtime::CalculationResultGate> gate;
    test::ManualEventLoop loop;
    std::shared_ptr<runtime::ResultBuffer> buffer = std::make_shared<runtime::ResultBuffer>();
    RecordingPage page;
    HeldReads reads;
    std::unique_ptr<CollectionController> controller;
    std::unique_ptr<LoopChannel> channel;
};

TEST(CollectionController, AFullLeaseQueriesTheLeasedUniverseAndCollection) {
    // No registry is passed in the options, so the universe checked at the end can only have come
    // through the lease.
    LeaseWorld world;
    (void)world.store->commit(real_triple_collection());
    world.controller->attach(world.page, *world.channel, world.reads);
    EXPECT_EQ(world.channel->submits, 1);
    world.settle();
    // Still one submission after settling: the gate took the first result, since a refusal would
    // have led to a second query.
    EXPECT_EQ(world.channel->submits, 1);
    EXPECT_EQ(world.page.filter_models, 1);
    ASSERT_TRUE(world.page.page_model);
    EXPECT_FALSE(world.page.page_model->cards.empty());
    // The registry is the leased universe's.
    EXPECT_EQ(world.controller->registry()["universe_id"], real_registry()["universe_id"]);
    EXPECT_TRUE(world.controller->dataset() != nullptr);
}

TEST(CollectionController, AResultTheGateRefusesRunsTheQueryAgainOnFreshInputs) {
    LeaseWorld world;
    world.controller->attach(world.page, *world.channel, world.reads);
    // The first query is submitted but its completion cannot run before settle(), which leaves
    // room to change the metadata whether or not the job has already finished.
    ASSERT_EQ(world.channel->submits, 1);
    // The metadata moves on before the completion is taken.
    const Value& first = real_cards().items().front();
    (void)world.catalog->store()->replace_view("public", Value::map({{first["id"].as_string(), first}}));
    world.settle();
    EXPECT_EQ(world.channel->submits, 2);
    ASSERT_TRUE(world.page.page_model);
    // One filter model for two submissions: the refused result never reached the page, and only
    // the second one was drawn.
    EXPECT_EQ(world.page.filter_models, 1);
    EXPECT_TRUE(world.channel->accepts_last_result());
}

TEST(CollectionController, StandaloneComputesAndRendersAtOnceWithoutTheChannel) {
    CollectionControllerOptions options;
    options.standalone = true;
    Harness h(std::move(options));
    // The page is hidden on purpose. A standalone controller renders anyway, while the attached
    // one in HiddenPageRendersOnceWhenShown waits for on_show().
    h.page.shown = false;
    h.attach();
    EXPECT_EQ(h.channel->submits, 0);
    EXPECT_EQ(h.page.filter_models, 1);
    ASSERT_TRUE(h.page.page_model);
    EXPECT_EQ(h.page.page_model->cards.size(), 40U);  // rendered while hidden
    EXPECT_GE(h.page.changes, 1);
    EXPECT_FALSE(h.controller->render_pending());
    // Baselines for the checks below, which compare differences because set-up has already
    // rendered and reported changes.
    const std::int64_t revision = h.controller->render_revision();
    const int rebuilds = h.page.rebuilds;
    const int changes = h.page.changes;
    h.controller->apply_filters();  // the same query: a new revision, new tiles
    EXPECT_EQ(h.controller->render_revision(), revision + 1);
    EXPECT_EQ(h.page.rebuilds, rebuilds + 1);
    EXPECT_EQ(h.page.changes, changes);  // a query alone does not report a change
    h.controller->set_registry(real_registry());
    EXPECT_EQ(h.page.changes, changes + 1);
    EXPECT_EQ(h.channel->submits, 0);
}

TEST(CollectionController, FirstQueryAdoptsTheRealCardListOnce) {
    Harness h;
    h.attach();
    EXPECT_EQ(h.channel->submits, 1);
    // Read before settle(), so this shows that the query is recorded when it is submitted and not
    // when its result arrives.
    const auto applied = h.controller->query_state()->snapshot("collection");
    ASSERT_TRUE(applied);
    const auto record = applied->query_as<runtime::PageQuery>();
    ASSERT_TRUE(record);
    EXPECT_EQ(*record->selector("page"), Value(0));
    EXPECT_EQ(*record->selector("page_size"), Value(40));
    h.settle();
    ASSERT_TRUE(h.controller->dataset());
    EXPECT_EQ(h.page.filter_models, 1);
    EXPECT_EQ(h.page.changes, 1);
    EXPECT_EQ(h.page.rebuilds, 1);
    ASSERT_TRUE(h.page.page_model);
    EXPECT_EQ(h.page.page_model->cards.size(), 40U);
    EXPECT_EQ(static_cast<std::int64_t>(h.controller->results().size()), cards::test_support::REAL_CARD_COUNT);

    // The same dataset again: no new filter model and no change notice.
    const auto dataset = h.controller->dataset();
    h.controller->apply_filters();
    h.settle();
    // Compares the pointers: the repeated query has to hand back the same dataset object, which is
    // why no new filter model or change notice follows.
    EXPECT_EQ(h.controller->dataset(), dataset);
    EXPECT_EQ(h.page.filter_models, 1);
    EXPECT_EQ(h.page.changes, 1);

    // Equal page, size, count and ids keep the render key.
    const Value key = h.page.render_key;
    h.controller->render_page();
    h.controller->render_page();
    EXPECT_EQ(h.page.render_key, key);
    EXPECT_EQ(h.page.rebuilds, 1);
}

TEST(CollectionController, PagingStaysInsideTheResultsWithoutAQuery) {
    Harness h;
    h.attach();
    h.settle();
    const int submits = h.channel->submits;
    const auto count = static_cast<std::int64_t>(h.controller->results().size());
    // Index of the last page, counted from 0 with 40 cards a page and rounded up. With 81 results,
    // (81 + 39) / 40 is 3 and the last index is 2; with 80 it is 1. The formula needs at least one
    // result, since 0 would give -1.
    const std::int64_t last = (count + 39) / 40 - 1;
    h.page.page = last;
    // Five pages past the end is cut back to the last page, both in the page's own counter and in
    // the model that is rendered.
    h.controller->change_page(5);
    EXPECT_EQ(h.page.page, last);
    ASSERT_TRUE(h.page.page_model);
    EXPECT_EQ(h.page.page_model->page, last);
    h.page.search = "no card is called this";
    h.controller->apply_filters();
    h.settle();
    EXPECT_TRUE(h.controller->results().empty());
    h.controller->change_page(5);
    // An empty result still has one page, numbered 0, so the page number never points before the
    // start.
    EXPECT_EQ(h.page.page, 0);
    EXPECT_EQ(h.page.page_model->pages, 1);
    // Only the search added a submission. Both change_page calls worked on results the controller
    // already had.
    EXPECT_EQ(h.channel->submits, submits + 1);
}

TEST(CollectionController, ForeignScopeIsDroppedAndFailuresKeepThePage) {
    Harness h;
    h.attach();
    h.settle();
    const auto model = h.page.page_model;
    // With nothing owned the reserves are a full map of zeros, not a null value.
    EXPECT_EQ(h.controller->crafting_reserves(), Value::map({{"garbage", 0}, {"extras", 0}, {"combined", 0}}) ) ;

    // A result built for another universe or region is dropped.
    for (const Value::Items& scope : {Value::Items{Value("other"), Value(1), Value("UNKNOWN")},
                                      Value::Items{Value(""), Value(0), Value("EU")}}) {
        auto result = std::make_shared<cards::CollectionQueryResult>();
        auto dataset = std::make_shared<cards::CollectionDataset>();
        dataset->scope = Value::list(scope);
        result->dataset = dataset;
        h.controller->query_ready(Value::of(std::shared_ptr<const cards::CollectionQueryResult>(result)), "");
        EXPECT_NE(h.controller->dataset(), result->dataset);
        EXPECT_EQ(h.page.page_model, model);
    }

    // An error with a null value changes only the summary text. The last good page model stays, so
    // the user keeps the cards on screen.
    h.controller->query_ready(Value(), "boom");
    EXPECT_EQ(h.page.summary, "Unable to update collection: boom");
    EXPECT_EQ(h.page.page_model, model);
}

TEST(CollectionController, AQueryJobThatThrowsReportsItsError) {
    Harness h;
    h.attach();
    h.settle();
    const auto model = h.page.page_model;
    // Submitted on the channel directly, so the exception takes the whole way: the scheduler
    // catches it, the completion carries its text, and query_ready reports it. The return type is
    // written out because a lambda that only throws would be deduced as void.
    h.channel->submit([]() -> Value { throw StateError("boom"); }, std::nullopt);
    h.settle();
    EXPECT_EQ(h.page.summary, "Unable to update collection: boom");
    EXPECT_EQ(h.page.page_model, model);
}

TEST(CollectionController, HiddenPageRendersOnceWhenShown) {
    Harness h;
    h.page.shown = false;
    h.attach();
    h.settle();
    // The query ran and its result was taken, but drawing was put off. render_pending() is what
    // makes on_show() draw it later.
    EXPECT_EQ(h.page.page_models, 0);
    EXPECT_TRUE(h.controller->render_pending());
    h.page.shown = true;
    h.controller->on_show();
    EXPECT_EQ(h.page.page_models, 1);
    EXPECT_EQ(h.page.fits, 1);
    EXPECT_FALSE(h.controller->render_pending());
}

TEST(CollectionController, ReserveViewsAndResetSetControlsAndQueryOnce) {
    Harness h;
    h.attach();
    h.settle();
    const int submits = h.channel->submits;
    h.controller->show_tier3_cards();
    // Three controls change but only one query follows. A query for each control would add three.
    EXPECT_EQ(h.channel->submits, submits + 1);
    EXPECT_EQ(h.page.ownership_value, "owned");
    EXPECT_EQ(h.page.importance_value, "low");
    EXPECT_EQ(h.page.sort_value, "dust");
    h.controller->show_crafting_reserve();
    EXPECT_EQ(h.channel->submits, submits + 2);
    EXPECT_EQ(h.page.ownership_value, "extras");
    EXPECT_EQ(h.page.importance_value, "");
    EXPECT_EQ(h.page.format_value, "all");
    // One bulk change of the controls for each of the two views.
    EXPECT_EQ(h.page.control_sets, 2);
    h.settle();

    // Nothing owned yet: reset shows every card of the standard format.
    h.controller->reset_filters();
    EXPECT_EQ(h.page.format_value, "standard");
    EXPECT_EQ(h.page.ownership_value, "all");
    h.settle();
}

TEST(CollectionController, OwnedCopiesMakeResetShowOwnedCardsAndReserves) {
    Harness h;
    h.attach();
    // Both inputs are set before the loop runs, so settle() ends with a dataset that covers the
    // owned copies and the registry together.
    h.controller->set_account_snapshot(real_triple_collection());
    h.controller->set_registry(real_registry());
    h.settle();
    h.controller->reset_filters();
    // The same reset gives "all" when nothing is owned, as the previous test shows. Owned copies
    // are what turn it into "owned".
    EXPECT_EQ(h.page.ownership_value, "owned");
    h.settle();

    const Value reserves = h.controller->crafting_reserves();
    ASSERT_TRUE(reserves.is_map());
    // A low-priority card given twice reduces the combined reserve once.
    const cards::DatasetPtr dataset = h.controller->dataset();
    ASSERT_TRUE(dataset);
    std::optional<std::string> low;
    for (std::size_t i = 0; i < dataset->cards.size() && !low; ++i) {
        const auto& value = dataset->values[i];
        // The card must have dust above extras. If the two were equal, leaving it out would change
        // nothing and the check below would prove nothing. values[i] belongs to cards[i].
        if (value.low_priority && value.dust > value.extras) low = dataset->cards[i]["id"].as_string();
    }
    ASSERT_TRUE(low);
    const auto* value = dataset->value_of(*low);
    const Value twice = h.controller->crafting_reserves({*low, *low});
    // With dust 400 and extras 100, for example, the combined reserve falls by 300 although the id
    // is given twice. A fall of 600 would mean the duplicate was counted.
    EXPECT_EQ(twice["combined"].as_int(), reserves["combined"].as_int() - (value->dust - value->extras));
    EXPECT_EQ(twice["garbage"], reserves["garbage"]);
}

TEST(CollectionController, OwnedCaptionsAndDustFollowTheEvidence) {
    Harness h;
    h.attach();
    h.controller->set_account_snapshot(real_triple_collection());
    h.controller->set_registry(real_registry());
    h.settle();
    const cards::DatasetPtr dataset = h.controller->dataset();
    ASSERT_TRUE(dataset);
    const Value& card = dataset->cards.front();
    // The caption is the plain owned count that the dataset holds for this card.
    EXPECT_EQ(h.controller->owned_caption(card), std::to_string(dataset->value_of(card["id"].as_string())->owned));

    // Without an adopted value the caption and dust come from the copies.
    const Value unknown = Value::map({{"id", "NOT_A_CARD"}});
    EXPECT_EQ(h.controller->owned_caption(unknown), "0");
    EXPECT_EQ(h.controller->dust_values(unknown), CardDustValues{});
}

TEST(CollectionController, MetadataArrivalRebuildsOnlyForANewIndex) {
    Harness h;
    h.attach();
    h.settle();
    const int submits = h.channel->submits;
    // An empty map without an error is no new index: it starts no query and does not replace the
    // cards that are already loaded.
    h.controller->metadata_ready(Value::map({}), "");
    EXPECT_EQ(h.channel->submits, submits);
    h.controller->metadata_ready(Value::map({}), "x");
    EXPECT_EQ(h.page.status_tooltip, "Card metadata refresh failed: x");
    EXPECT_EQ(h.channel->submits, submits);
    // The cards equal those that attach() has already set, and a filled map still starts exactly
    // one query.
    h.controller->metadata_ready(cards_by_id(), "");
    EXPECT_EQ(h.channel->submits, submits + 1);
    h.settle();
}

TEST(CollectionController, BundledAndDisplayLayersGoThroughTheCatalog) {
    Harness h;
    const Value& first = real_cards().items().front();
    const std::string id = first["id"].as_string();
    // The page is not attached here, so the card layers can be filled and read before any page
    // exists.
    h.controller->set_bundled(Value::map({{id, first}}));
    EXPECT_EQ(h.controller->bundled()[id]["name"], first["name"]);
    h.controller->set_metadata(Value::map({{id, first}}));
    EXPECT_EQ(h.controller->metadata().size(), 1U);
    EXPECT_EQ(h.controller->metadata()[id]["dbfId"], first["dbfId"]);
}

TEST(CollectionController, ArtIsRelayedUntilClose) {
    Harness h;
    h.attach();
    h.settle();
    const std::string first = h.controller->dataset()->cards.front()["id"].as_string();
    h.page.current_card = first;
    h.controller->art_ready(first, "/art/" + first + ".png");
    // Art for a card other than the current one is passed on as well, so choosing what to show is
    // left to the page.
    h.controller->art_ready("ELSEWHERE", "/art/ELSEWHERE.png");
    h.controller->art_failed(first, "404");
    EXPECT_EQ(h.page.art, (std::vector<std::string>{first + ":replace", "ELSEWHERE:replace", first + ":404"}));
}

TEST(CollectionController, ReadsStartOnceAndReportTheirOutcome) {
    Harness h;
    h.attach();
    h.settle();
    // Switching art loading on also starts the account read. The repeated call and
    // refresh_account() below find that read open and start no second one.
    h.controller->activate_art_loading();
    EXPECT_TRUE(h.page.art_on);
    ASSERT_EQ(h.reads.jobs.size(), 1U);
    EXPECT_EQ(h.page.button, "Reading collection…");
    EXPECT_FALSE(h.page.button_enabled);
    EXPECT_EQ(h.page.status, "LOCAL READ IN PROGRESS");
    h.controller->activate_art_loading();
    h.controller->refresh_account();
    EXPECT_EQ(h.reads.jobs.size(), 1U);

    // A successful read while the region is unknown binds it to the payload's.
    Value payload = real_triple_collection();
    std::vector<Value::Entry> entries(payload.as_map().begin(), payload.as_map().end());
    entries.emplace_back("region", "EU");
    entries.emplace_back("captured_at", "2026-12-17T10:00:00Z");
    // Moving the job out leaves its emptied entry in the list, so after the next read the size is
    // 2 and back() is the new job.
    CollectionReadJob job = std::move(h.reads.jobs.front());
    // The test plays the port's part from here: it ends the ticket, then passes the outcome with
    // the job's token to read_finished().
    job.ticket.finish();
    h.controller->read_finished({job.token, Value::map(entries)}, "");
    EXPECT_EQ(h.controller->account_reader().region(), "EU");
    EXPECT_EQ(h.page.status, "EU · ACCOUNT SYNCED LOCALLY");
    EXPECT_EQ(h.page.status_tooltip, "Captured 2026-12-17T10:00:00Z. Nothing was uploaded.");
    // A committed read also moves the ownership filter to "owned", so the page shows the synced
    // cards at once.
    EXPECT_EQ(h.page.ownership_value, "owned");
    EXPECT_EQ(h.page.button, "Sync from Hearthstone");
    EXPECT_TRUE(h.page.button_enabled);
    EXPECT_EQ(h.controller->account_snapshot()["region"], Value("EU"));
    h.settle();

    // The same payload read while bound to US commits nothing.
    h.controller->set_region("US");
    ASSERT_EQ(h.reads.jobs.size(), 2U);
    CollectionReadJob second = std::move(h.reads.jobs.back());
    second.ticket.finish();
    h.controller->read_finished({second.token, Value::map(entries)}, "");
    EXPECT_EQ(h.page.status, "WAITING FOR ACTIVE REGION COLLECTION");
    EXPECT_NE(h.controller->account_snapshot()["region"], Value("EU"));
    h.settle();
}

TEST(CollectionController, RegionChangeDuringAReadStartsANewRead) {
    Harness h;
    h.attach();
    h.settle();
    h.controller->refresh_account();
    ASSERT_EQ(h.reads.jobs.size(), 1U);
    h.controller->set_region("US");
    // The change does not start a second read beside the open one. The new read has to wait until
    // the old one reports back.
    EXPECT_EQ(h.reads.jobs.size(), 1U);
    CollectionReadJob job = std::move(h.reads.jobs.front());
    job.ticket.finish();
    // The old read's outcome has no payload and no error, and its return is what starts the read
    // for US. reading() therefore stays true.
    h.controller->read_finished({job.token, std::nullopt}, "");
    EXPECT_EQ(h.reads.jobs.size(), 2U);
    EXPECT_TRUE(h.controller->reading());
    // Ends the second ticket by hand, because no port will do it and the write would stay open
    // when the harness is torn down.
    h.reads.jobs.back().ticket.finish();
    h.settle();
}

TEST(CollectionController, AReadThatCannotStartIsReported) {
    Harness h;
    h.attach();
    h.settle();
    h.reads.failure = "no threads";
    // The error is both shown on the page and thrown on to the caller. The page's button is
    // enabled again, so the user can retry.
    test::expect_error<StateError>([&] { h.controller->refresh_account(); }, "no threads");
    EXPECT_EQ(h.page.status, "COLLECTION READ FAILED");
    EXPECT_EQ(h.page.status_tooltip, "no threads");
    EXPECT_TRUE(h.page.button_enabled);
    EXPECT_EQ(h.page.button, "Sync from Hearthstone");
    EXPECT_FALSE(h.controller->reading());
    // Exactly one entry: the port finished the ticket with the error before throwing, and the
    // controller does not add the same error again.
    EXPECT_EQ(h.controller->collection_writes().errors(), std::vector<std::string>{"no threads"});
}

TEST(CollectionController, CloseIgnoresLateWork) {
    Harness h;
    h.attach();
    h.settle();
    h.controller->refresh_account();
    ASSERT_EQ(h.reads.jobs.size(), 1U);
    // Leaves a query and a read open at the moment of closing, the two kinds of work that can come
    // back late.
    h.controller->apply_filters();
    h.controller->close_calculations();
    h.settle();
    // Taken after closing and draining, so any later difference could only come from the calls
    // below.
    const int submits = h.channel->submits;
    const int pages = h.page.page_models;
    h.controller->apply_filters();
    h.controller->refresh_account();
    h.controller->query_ready(Value(), "late");
    CollectionReadJob job = std::move(h.reads.jobs.front());
    job.ticket.finish();
    h.controller->read_finished({job.token, real_triple_collection()}, "");
    EXPECT_EQ(h.channel->submits, submits);
    EXPECT_EQ(h.page.page_models, pages);
    EXPECT_NE(h.page.summary, "Unable to update collection: late");
    EXPECT_EQ(h.page.pixmap_clears, 1);
    EXPECT_TRUE(h.controller->collection_writes().closed());
}

// Reads through the built reader helper with a scenario of the running game.
constexpr const char* SESSION = "Hearthstone_2026_04_23_08_43_35";

// The answers the reader helper gives for a running game. The high part of the account id is the
// only variable, as the region of a read follows from it. The log folder in the text has the same
// name as SESSION, so the two must be changed together.
std::string collection_scenario(std::int64_t account_hi) {
    return R"({"running_applications": [{"bundle_id": "unity.Blizzard Entertainment.Hearthstone", "pid": 4242, "cpu_type": 16777228}],
 "acquireTaskportRight": 0, "task_for_pid": true,
 "getLogSessionDir": "/Users/p/Library/Logs/Hearthstone/Hearthstone_2026_04_23_08_43_35",
 "getAccountId": {"hi": )" +
           std::to_string(account_hi) + R"(},
 "getCollection": {"cards": [{"cardId": "CS2_029", "count": 2, "premium": 0}, {"cardId": "EX1_287", "count": 1, "premium": 1}],
   "dust": 500, "gold": 100}})";
}

struct ReaderWorld {
    explicit ReaderWorld(std::string region = "UNKNOWN", bool missing = false)
        : gateway(package.environment()) {
        const std::filesystem::path logs = dir.path() / "game" / "Logs" / SESSION;
        std::filesystem::create_directories(logs);
        std::filesystem::copy_file(test::shared_fixture(std::string("session/") + SESSION + "/Net.log"),
                                   logs / "Net.log");
        CollectionControllerOptions options;
        // The two flags choose the start: the region the controller is bound to, and whether the
        // locator gets the real helper or an empty package in which none is found.
        options.region = std::move(region);
        options.install_dir = [game = (dir.path() / "game").string()] { return game; };
        options.reader_options.locator =
            tracking::NativeReaderExecutableLocator("darwin", missing ? empty.package() : package.package());
        // Only a pointer is passed on, so the gateway has to outlive the harness. That is why it
        // is declared above h.
        options.reader_options.gateway = &gateway;
        options.reader_options.limit = 20.0;
        h = std::make_unique<Harness>(std::move(options));
        // Built after the harness, whose controller supplies the shared reader, and before
        // attach(), which picks up read_port. The port shares ownership of the loop, and its last
        // argument lets it ask whether the controller has closed.
        port = std::make_unique<AccountReadPort>(
            h->controller->shared_account_reader(), h->loop_ptr,
            [this](const cards::CollectionReadOutcome& outcome, const std::string& message) {
                h->controller->read_finished(outcome, message);
            },
            [this] { return h->controller->closed(); });
        h->read_port = port.get();
        h->attach();
        h->settle();
    }
    ~ReaderWorld() {
        (void)h->controller->collection_writes().wait_idle(std::chrono::seconds(30));
        runtime::join_named_threads();
    }
    // Runs the loop until the read has come back.
    void finish_read() {
        // The outcome is delivered by the loop, so it has to be run while waiting. The settle()
        // after it takes the query that a committed read starts.
        ASSERT_TRUE(h->loop.run_until([&] { return !h->controller->reading(); }, std::chrono::seconds(30)));
        h->settle();
    }

    test::ReaderPackage package{LORVANE_READER_PATH};
    test::ReaderPackage empty{""};
    test::TempDir dir;
    tracking::NativeReaderGateway gateway;
    std::unique_ptr<Harness> h;
    std::unique_ptr<AccountReadPort> port;
};

TEST(CollectionControllerReads, AReadOfTheUnknownRegionBindsItAndCommits) {
    ReaderWorld world;
    world.package.answer(collection_scenario(test::ACCOUNT_HI_EU));
    world.h->controller->activate_art_loading();
    EXPECT_TRUE(world.h->controller->reading());
    EXPECT_EQ(world.h->page.button, "Reading collection…");
    world.h->controller->refresh_account();
    world.finish_read();
    EXPECT_EQ(world.h->controller->account_reader().region(), "EU");
    // The store has to follow the reader to EU. Otherwise the next commit would go under the scope
    // of the unknown region.
    EXPECT_EQ(world.h->controller->collection_state()->snapshot()->scope.region, "EU");
    const Value snapshot = world.h->controller->account_snapshot();
    EXPECT_EQ(snapshot["region"], Value("EU"));
    EXPECT_EQ(world.h->page.status, "EU · ACCOUNT SYNCED LOCALLY");
    EXPECT_EQ(world.h->page.status_tooltip,
              "Captured " + snapshot["captured_at"].as_string() + ". Nothing was uploaded.");
    EXPECT_EQ(world.h->page.ownership_value, "owned");
    EXPECT_EQ(world.h->page.button, "Sync from Hearthstone");
    EXPECT_TRUE(world.h->controller->collection_writes().errors().empty());
}

TEST(CollectionControllerReads, AReadOfAnotherRegionCommitsNothing) {
    // The controller is bound to US while the scenario's account is an EU one. The payload is
    // dropped and the region stays US, since only an unknown region is bound by a read.
    ReaderWorld world("US");
    world.package.answer(collection_scenario(test::ACCOUNT_HI_EU));
    world.h->controller->refresh_account();
    world.finish_read();
    EXPECT_EQ(world.h->page.status, "WAITING FOR ACTIVE REGION COLLECTION");
    EXPECT_EQ(world.h->controller->account_reader().region(), "US");
    // Holds when there are no cards at all and when the list is empty. size() is asked only once
    // the value is known to be a container.
    EXPECT_FALSE(world.h->controller->account_snapshot()["cards"].is_container() &&
                 world.h->controller->account_snapshot()["cards"].size() > 0);
}

TEST(CollectionControllerReads, AMissingReaderAsksToOpenTheGame) {
    // With no region, no helper and no stored snapshot there is nothing to show, so the status
    // asks for the game to be opened. The tooltip gives the reason.
    ReaderWorld world("UNKNOWN", true);
    world.h->controller->refresh_account();
    world.finish_read();
    EXPECT_EQ(world.h->page.status, "UNKNOWN · OPEN HEARTHSTONE");
    EXPECT_EQ(world.h->page.status_tooltip, std::string(tracking::COLLECTION_READER_MISSING_TEXT));
}

TEST(CollectionControllerReads, AMissingReaderWithAStoredSnapshotKeepsTheCachedOne) {
    ReaderWorld world("EU", true);
    const std::filesystem::path stored = world.h->controller->account_reader().snapshot_path();
    std::filesystem::create_directories(stored.parent_path());
    // The file is written after the world has attached, so the cached cards cannot have been
    // loaded at start. The stream is a temporary, closed at the end of this statement and so
    // complete before the read begins.
    std::ofstream(stored) << write_json(real_triple_collection());
    world.h->controller->refresh_account();
    world.finish_read();
    EXPECT_EQ(world.h->page.status, "EU · CACHED SNAPSHOT");
    EXPECT_EQ(world.h->page.status_tooltip, std::string(tracking::COLLECTION_READER_MISSING_TEXT));
    EXPECT_EQ(world.h->controller->account_snapshot()["captured_at"], real_triple_collection()["captured_at"]);
    EXPECT_EQ(world.h->page.button, "Sync from Hearthstone");
}

TEST(CollectionControllerReads, AFailedReadOfAKnownRegionWithNothingStoredWaits) {
    // Differs from the missing-reader test above only in the region: a known one gives the waiting
    // text instead of the request to open the game.
    ReaderWorld world("US", true);
    world.h->controller->refresh_account();
    world.finish_read();
    EXPECT_EQ(world.h->page.status, "WAITING FOR ACTIVE REGION COLLECTION");
}

TEST(CollectionControllerReads, CloseDuringAReadAppliesNothing) {
    ReaderWorld world;
    world.package.answer(collection_scenario(test::ACCOUNT_HI_EU));
    world.h->controller->refresh_account();
    world.h->controller->close_calculations();
    // Closing does not abandon the read's ticket: the write must still end within the limit. The
    // loop is run afterwards, so an outcome that was posted gets its chance to be wrongly applied.
    ASSERT_TRUE(world.h->controller->collection_writes().wait_idle(std::chrono::seconds(30)));
    world.h->loop.run_posted();
    // The text from the start of the read is still there, and the region is still UNKNOWN although
    // the scenario answers for EU. Both show that the outcome was ignored.
    EXPECT_EQ(world.h->page.status, "LOCAL READ IN PROGRESS");
    EXPECT_EQ(world.h->controller->account_reader().region(), "UNKNOWN");
    EXPECT_TRUE(world.h->controller->collection_writes().errors().empty());
}

}  // namespace
}  // namespace lorvane::collection
