// The published artifact state store over a real version registry, with the
// registries of two real card universes: one frame per commit, the universe
// reset and the stale Global snapshot, the coherence refusals, the view and
// its versions, leases of the five datasets, the frame-backed universe store
// and readers on other threads during commits.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/published/publication_kit.h"
#include "account/published/published_artifact_state.h"
#include "account/universe/universe_state.h"
#include "base/error.h"
#include "base/json.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/snapshot_leases.h"
#include "support/expect_error.h"

namespace lorvane::account {
namespace {

using namespace test_kit;
using runtime::DatasetVersionRegistry;
using test::expect_error;

// The order matters: the tests match index i here with stamps()[i] of a frame. The registry is
// stored under the dataset name "universe".
const std::vector<runtime::DatasetRef> FIVE = {std::string("universe"), std::string("stats"),
                                               std::string("classifier"), std::string("advisor"),
                                               std::string("observer")};

// What the store returns for a dataset that was never set or has been cleared.
const Value EMPTY = Value::map({});

// A value equal to the given one but built anew, as a second fetch parses it.
Value reparsed(const Value& value) { return parse_json(write_json(value, JsonFormat::compact())); }

// A store together with the version registry it records into. Members are initialised in
// declaration order, so `versions` has to stay above `store`, whose constructor takes it.
struct World {
    std::shared_ptr<DatasetVersionRegistry> versions = std::make_shared<DatasetVersionRegistry>("profile");
    PublishedArtifactStateStore store{"profile", versions};

    // The registry's revision of one dataset; it stays put when a commit brings nothing new for
    // that dataset.
    [[nodiscard]] std::int64_t stamp(const char* dataset) const { return versions->stamp(std::string(dataset)); }
    // Compared before and after a refused commit to show that nothing was recorded.
    [[nodiscard]] std::int64_t sequence() const { return versions->scope_state().sequence; }
    // Taken from the universe store, so tests can compare it with the epoch that the version
    // registry keeps in its scope.
    [[nodiscard]] std::int64_t epoch() const { return store.universe_state().snapshot()->epoch; }

    // Registry, statistics, classifier, Global snapshot and Observer of the
    // universe, committed coherently.
    void fill(const UniverseData& data) {
        // All five go in through one call, since a coherent commit is checked for agreement: the
        // statistics name classifier 12 and the snapshot was decoded from these statistics. A
        // failed ASSERT leaves only this function; the calling test carries on.
        ASSERT_TRUE(store.commit({.registry = data.registry,
                                  .stats = data.stats,
                                  .classifier = data.classifier,
                                  .advisor = data.snapshot,
                                  .observer = data.observer,
                                  .coherent = true}));
    }
};

// The Part's edge cases; each starts from a fresh store.
TEST(PublishedArtifactState, EdgeCases) {
    const UniverseData& u12 = universe_12();
    const UniverseData& u13 = universe_13();
    // A fatal assertion inside `run` ends only that case's lambda, so the remaining cases still
    // run.
    struct Case {
        const char* name;
        std::function<void(World&)> run;
    };
    const std::vector<Case> cases = {
        {"the same statistics twice",
         [&](World& w) {
             ASSERT_TRUE(w.store.commit({.stats = u12.stats}));
             const std::int64_t stamp = w.stamp("stats");
             const auto frame = w.store.frame();
             // A commit is judged by content. The reparsed value is a different object with equal
             // content, so it changes nothing and returns false.
             EXPECT_FALSE(w.store.commit({.stats = reparsed(u12.stats)}));
             EXPECT_FALSE(w.store.commit({.stats = u12.stats}));
             EXPECT_EQ(w.stamp("stats"), stamp);
             // The frame is not even rebuilt: readers keep the very same pointer, and the revision
             // stays at 1 after three commits.
             EXPECT_EQ(w.store.frame(), frame);
             EXPECT_EQ(w.store.frame()->revision(), 1);
         }},
        {"the first registry ever, after statistics, classifier and Observer",
         [&](World& w) {
             ASSERT_TRUE(w.store.commit({.stats = u12.stats}));
             ASSERT_TRUE(w.store.commit({.classifier = u12.classifier}));
             ASSERT_TRUE(w.store.commit({.observer = u12.observer}));
             // Going from no registry to the first one does not reset the other datasets, unlike
             // replacing one universe by another. Datasets may therefore arrive before the
             // registry.
             ASSERT_TRUE(w.store.commit({.registry = u12.registry}));
             EXPECT_TRUE(w.store.stats().same(u12.stats));
             EXPECT_TRUE(w.store.classifier().same(u12.classifier));
             EXPECT_TRUE(w.store.observer().same(u12.observer));
             // Each of the four commits changed something and so made one frame.
             EXPECT_EQ(w.store.frame()->revision(), 4);
         }},
        {"registry 13 alone over 12 with everything of 12",
         [&](World& w) {
             w.fill(u12);
             const std::int64_t epoch = w.epoch();
             int wakes = 0;
             // Watches all five datasets and two scope members, so each part of the universe
             // switch could wake it separately if the parts were not published together.
             const auto watch = w.versions->watch([&] { ++wakes; }, {"universe", "stats", "classifier", "advisor", "observer"},
                                                  {"universe_epoch", "universe_uid"});
             ASSERT_TRUE(w.store.commit({.registry = u13.registry}));
             // Only the registry was given, but values of universe 12 must not stay next to a
             // registry of 13, so the store empties the other four in the same commit.
             for (const Value& value : {w.store.stats(), w.store.classifier(), w.store.advisor(), w.store.observer()}) {
                 EXPECT_EQ(value, EMPTY);
             }
             EXPECT_EQ(w.epoch(), epoch + 1);
             // Five datasets and the scope changed, yet there is a single wake because they are
             // one commit.
             EXPECT_EQ(wakes, 1);
             const auto receipt = watch->take();
             ASSERT_TRUE(receipt.has_value());
             std::vector<std::string> datasets;
             for (const auto& event : receipt->events()) datasets.push_back(event.key().dataset());
             // The receipt lists its events sorted by dataset name, not in the order of FIVE.
             EXPECT_EQ(datasets, (std::vector<std::string>{"advisor", "classifier", "observer", "stats", "universe"}));
             // The receipt carries the scope before and after the commit, so a watcher sees the
             // boundary without asking the registry again.
             EXPECT_EQ(receipt->previous_scope().universe_epoch(), epoch);
             EXPECT_EQ(receipt->scope().universe_epoch(), epoch + 1);
             EXPECT_EQ(receipt->previous_scope().universe_uid(), "u-34");
             EXPECT_EQ(receipt->scope().universe_uid(), "u-35");
             // Taking the receipt used it up, and the commit left no second one behind.
             EXPECT_FALSE(watch->take().has_value());
         }},
        {"registry 12 with only another uid",
         [&](World& w) {
             w.fill(u12);
             const std::int64_t epoch = w.epoch();
             // The universe id is still 12; a different uid alone is enough to count as another
             // universe, with a new epoch and emptied datasets.
             ASSERT_TRUE(w.store.commit({.registry = changed(u12.registry, {{"universe_uid", "u-34b"}})}));
             EXPECT_EQ(w.epoch(), epoch + 1);
             EXPECT_EQ(w.versions->scope_state().scope.universe_uid(), "u-34b");
             EXPECT_EQ(w.store.stats(), EMPTY);
             EXPECT_EQ(w.store.observer(), EMPTY);
         }},
        {"registry 12 of another publication with a Global snapshot held",
         [&](World& w) {
             w.fill(u12);
             const std::int64_t epoch = w.epoch();
             // Another patch of the same publication keeps everything.
             ASSERT_TRUE(w.store.commit({.registry = changed(u12.registry, {{"patch_number", "34.6"}})}));
             EXPECT_TRUE(w.store.advisor().same(u12.snapshot));
             // Within the same universe a new publication_id makes the held Global snapshot stale,
             // so only that is emptied. The statistics and the epoch stay, as the next checks
             // show.
             ASSERT_TRUE(w.store.commit({.registry = changed(u12.registry, {{"publication_id", "direct:u12:stats42"}})}));
             EXPECT_EQ(w.store.advisor(), EMPTY);
             EXPECT_TRUE(w.store.stats().same(u12.stats));
             EXPECT_EQ(w.epoch(), epoch);
             // Given in the same call, the snapshot stays.
             ASSERT_TRUE(w.store.commit({.registry = changed(u12.registry, {{"publication_id", "direct:u12:stats43"}}),
                                         .advisor = u12.snapshot}));
             // A snapshot that arrives with the registry belongs to the new publication, so the
             // emptying applies only to one left over from before.
             EXPECT_TRUE(w.store.advisor().same(u12.snapshot));
         }},
        {"coherent commits that mix universes or editions",
         [&](World& w) {
             w.fill(u12);
             struct Refusal {
                 PublicationCommit commit;
                 std::string_view error;
             };
             // Each commit gives one dataset that disagrees with what the store already holds:
             // statistics of 13 under registry 12, classifier 13 where the statistics name 12, and
             // a snapshot of version 40 beside statistics 41. A coherent commit is thus checked
             // against the held values, not just the given ones.
             const std::vector<Refusal> refusals = {
                 {{.stats = u13.stats, .coherent = true}, PUBLICATION_UNIVERSE_MISMATCH},
                 {{.classifier = classifier_of(12, 13), .coherent = true}, PUBLICATION_CLASSIFIER_MISMATCH},
                 {{.advisor = changed(u12.snapshot, {{"data_version", 40}}), .coherent = true},
                  PUBLICATION_SNAPSHOT_MISMATCH},
             };
             const auto frame = w.store.frame();
             const std::int64_t sequence = w.sequence();
             for (const Refusal& refusal : refusals) {
                 SCOPED_TRACE(refusal.error);
                 expect_error<ValueError>([&] { (void)w.store.commit(refusal.commit); }, refusal.error);
                 // A refusal happens before anything is published: the same frame, and no step in
                 // the registry's sequence.
                 EXPECT_EQ(w.store.frame(), frame);
                 EXPECT_EQ(w.sequence(), sequence);
             }
             expect_error<ValueError>([&] { (void)w.store.commit({.stats = u13.stats, .coherent = true}); },
                                      "Publication state universe mismatch");
             // Not coherent, each is installed.
             for (Refusal refusal : refusals) {
                 // The loop takes a copy because it turns `coherent` off in the commit.
                 SCOPED_TRACE(refusal.error);
                 refusal.commit.coherent = false;
                 EXPECT_TRUE(w.store.commit(refusal.commit));
             }
             // Without the coherent flag nothing is compared, so statistics of 13 now stand beside
             // registry 12. Only a registry change resets datasets, not foreign statistics.
             EXPECT_TRUE(w.store.stats().same(u13.stats));
             EXPECT_EQ(w.store.classifier()["version"], Value(13));
             EXPECT_EQ(w.store.advisor()["data_version"], Value(40));
         }},
        {"clear of an empty and of a filled store",
         [&](World& w) {
             // There is nothing to remove, so no frame is made and the revision stays 0.
             EXPECT_FALSE(w.store.clear());
             EXPECT_EQ(w.store.frame()->revision(), 0);
             w.fill(u12);
             const std::int64_t epoch = w.epoch();
             EXPECT_TRUE(w.store.clear());
             const PublishedSnapshots view = w.store.snapshot();
             // Without a registry the scope has a null universe id and an empty uid.
             EXPECT_EQ(view.scope, (UniverseScopePair{Value(), ""}));
             for (const auto& [name, version] : view.versions.as_map()) EXPECT_TRUE(version.is_null()) << name;
             // Leaving a universe is a boundary too. The universe store and the version registry's
             // scope have to move to the same new epoch.
             EXPECT_EQ(w.epoch(), epoch + 1);
             EXPECT_EQ(w.versions->scope_state().scope.universe_epoch(), epoch + 1);
         }},
        {"versions prefer the card universe version, the scope the universe id",
         [&](World& w) {
             ASSERT_TRUE(w.store.commit({.registry = parse_json(R"({"universe_id":12,"card_universe_version":11})")}));
             const PublishedSnapshots view = w.store.snapshot();
             // The registry has both numbers, 12 and 11. The version of the cards takes 11, while
             // the scope identifies the universe by its id and so keeps 12.
             EXPECT_EQ(view.versions["cards"], Value(11));
             EXPECT_EQ(view.scope, (UniverseScopePair{Value(12), ""}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case, so stamps, epochs and revisions can be compared with fixed
        // numbers.
        World world;
        c.run(world);
    }
}

TEST(PublishedArtifactState, PublicationIdentity) {
    const Value stats = stats_of(12);
    // This value names no classifier edition, so the identity takes the 9 from the classifier
    // given beside it. The universe id "12" comes out as the number 12.
    const Value without_edition = parse_json(R"({"universe_id": "12", "version": 41, "ranks": ["legend"]})");
    EXPECT_EQ(publication_identity(without_edition, classifier_of(12, 9)),
              Value::tuple({12, 41, 9, Value::tuple({"legend"}), Value::tuple({})}));
    // Missing values give zeros and empty tuples, so an identity exists even before the first
    // publication.
    EXPECT_EQ(publication_identity(Value(), Value()),
              Value::tuple({0, 0, 0, Value::tuple({}), Value::tuple({})}));

    const Value identity = publication_identity(stats, Value());
    // Here the classifier is null, and the edition comes from the statistics themselves.
    EXPECT_EQ(identity.at(2), Value(12));
    ASSERT_EQ(identity.at(4).size(), 13u);
    // Besides the window and the rank, each entry has a flag that differs between these two ranks;
    // the edit below moves the deck rows to show that the identity depends on where they are.
    EXPECT_EQ(identity.at(4).at(0), Value::tuple({"3d", "bronze", false}));
    EXPECT_EQ(identity.at(4).at(1), Value::tuple({"3d", "silver", true}));
    // The deck rows of "3d"/"silver" moved to "3d"/"bronze".
    MutableValue moved = thaw(stats);
    MutableValue& windows = moved["stats"]["3d"];
    // The rows have to be copied to bronze before silver is emptied. No version number changes, so
    // a differing identity can only come from the content.
    windows["bronze"]["d"] = windows["silver"]["d"];
    windows["silver"]["d"] = MutableValue::list();
    EXPECT_NE(publication_identity(freeze(moved), Value()), identity);
    // An equal value parsed anew has the same identity, which makes it usable for comparing two
    // fetches.
    EXPECT_EQ(publication_identity(reparsed(stats), Value()), identity);
}

TEST(PublishedArtifactState, ValuesAndOwners) {
    World w;
    // An empty value of any kind is the empty map; other non-maps are refused
    // before anything changes.
    ASSERT_TRUE(w.store.commit({.stats = Value::map({{"version", 41}})}));
    // Null replaces real statistics here, so this counts as a change. The empty values in the loop
    // below find the dataset already empty and return false.
    EXPECT_TRUE(w.store.commit({.stats = Value()}));
    EXPECT_EQ(w.store.stats(), EMPTY);
    for (const Value& empty : {Value(""), Value(0), Value::list({}), Value(false)}) {
        EXPECT_FALSE(w.store.commit({.stats = empty}));
    }
    const auto frame = w.store.frame();
    for (const Value& bad : {Value::list({1}), Value("stats"), Value(3)}) {
        // The registry in this commit is good and the statistics are not; the frame check
        // afterwards shows that the good half was not installed either.
        expect_error<TypeError>([&] { (void)w.store.commit({.registry = universe_12().registry, .stats = bad}); },
                                "Published values must be maps");
    }
    EXPECT_EQ(w.store.frame(), frame);

    // One owner per dataset.
    expect_error<ValueError>([&] { PublishedArtifactStateStore second("profile", w.versions); },
                             "Dataset already has an owner: universe");
    // Another owner for a single one of the five datasets is enough to stop a new store from being
    // built on this registry.
    const auto versions = std::make_shared<DatasetVersionRegistry>("profile");
    (void)versions->register_dataset(std::string("observer"), "someone else");
    expect_error<ValueError>([&] { PublishedArtifactStateStore third("profile", versions); },
                             "Dataset already has an owner: observer");

    // Registration and the bound scope.
    const PublishedArtifactStateStore fresh("fresh");
    const auto universe = fresh.universe_state().snapshot();
    // The store made its own version registry and bound that registry's scope to its universe
    // store, so both name the same owner.
    EXPECT_EQ(fresh.versions()->scope_state().scope.universe_owner_id(), universe->owner_id);
    EXPECT_EQ(fresh.versions()->scope_state().scope.profile_id(), "fresh");
    // Registering a dataset does not stamp it; the first change does.
    for (const auto& dataset : FIVE) EXPECT_EQ(fresh.versions()->stamp(dataset), 0);
}

// A lease of the five datasets carries one frame, whose view matches the
// stamps of the lease.
TEST(PublishedArtifactState, LeasesCarryOneFrame) {
    World w;
    w.fill(universe_12());
    // One reader serves all five datasets. The provider is told so by the map, which gives each
    // dataset the same reader, and can then take one frame for the whole lease.
    const runtime::SourceReader reader = w.store.lease_reader();
    std::map<runtime::DatasetRef, runtime::SourceReader> readers;
    for (const auto& dataset : FIVE) readers.emplace(dataset, reader);
    const runtime::SnapshotLeaseProvider provider(w.versions, readers);
    const runtime::SnapshotLease lease = provider.capture(FIVE);

    const PublicationFramePtr frame = lease.source(std::string("stats")).object_as<PublicationFrame>();
    ASSERT_NE(frame, nullptr);
    // Pointer equality: the lease holds the store's current frame, not a copy.
    EXPECT_EQ(frame, w.store.frame());
    for (std::size_t i = 0; i < FIVE.size(); ++i) {
        EXPECT_EQ(lease.source(FIVE[i]).object_as<PublicationFrame>(), frame);
        // Ties three orders together: the dataset names, the revisions in the lease and the stamps
        // in the frame.
        EXPECT_EQ(lease.versions().revision(FIVE[i]), frame->stamps()[i]);
    }
    // The source of one dataset is enough to build the complete view, because each source is the
    // whole frame.
    const PublishedSnapshots view = PublishedSnapshots::of(lease.source(std::string("advisor")));
    EXPECT_TRUE(view.stats.same(universe_12().stats));
    EXPECT_EQ(view.universe_state, frame->universe());
    EXPECT_EQ(view.universe_state->revision, frame->stamps()[0]);
    // This counts frames, one commit so far, whereas `revisions` below has the stamp of each
    // dataset.
    EXPECT_EQ(view.revision, 1);
    // The view calls the first entry "registry", although its dataset is named "universe".
    EXPECT_EQ(view.revisions, Value::map({{"registry", frame->stamps()[0]},
                                          {"stats", frame->stamps()[1]},
                                          {"classifier", frame->stamps()[2]},
                                          {"advisor", frame->stamps()[3]},
                                          {"observer", frame->stamps()[4]}}));
    // These are the version numbers of the published data, independent of the stamps. The
    // snapshot's 41 is the version of the statistics it was decoded from.
    EXPECT_EQ(view.versions, Value::map({{"cards", 12}, {"stats", 41}, {"classifier", 12}, {"advisor", 41}, {"observer", 7}}));
    EXPECT_EQ(view.scope, (UniverseScopePair{Value(12), "u-34"}));
    // The Advisor's request builder reads the Global snapshot (and from it
    // the calculation's deadline) through the frame.
    const auto source = lease.source(std::string("advisor")).object_as<runtime::AdvisorPublicationSource>();
    // The same leased frame can also be asked for as an AdvisorPublicationSource, so a reader of
    // that interface needs no knowledge of the frame type.
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->advisor_publication(), universe_12().snapshot);
    expect_error<TypeError>([] { (void)PublishedSnapshots::of(Value::map({})); }, "Expected a publication frame");
}

// The universe store of the frame reads and commits through the frame.
TEST(PublishedArtifactState, FrameBackedUniverseState) {
    World w;
    UniverseStateStore& universe = w.store.universe_state();
    EXPECT_TRUE(universe.frame_backed());
    EXPECT_EQ(universe.versions(), w.versions);
    // Taken before the first registry, to become outdated by the commit below.
    const UniverseScope before_token = universe.capture_scope();
    const auto before = w.store.frame()->universe();

    // A commit through the universe store ends up in the same frame as one through the artifact
    // store, which the comparisons with w.store check.
    const UniverseChanged first = universe.commit(universe_12().registry);
    EXPECT_EQ(first.previous, before);
    EXPECT_EQ(first.current, w.store.frame()->universe());
    EXPECT_TRUE(first.changed());
    // The first registry already counts as a boundary, even though the artifact store keeps the
    // other datasets at that point. Scopes captured earlier stop being current.
    EXPECT_TRUE(first.boundary_changed());
    EXPECT_EQ(first.current->revision, w.stamp("universe"));
    EXPECT_TRUE(first.current->registry.same(w.store.registry()));
    EXPECT_FALSE(universe.is_current(before_token));
    EXPECT_TRUE(universe.is_current(universe.capture_scope()));

    const UniverseChanged again = universe.commit(reparsed(universe_12().registry));
    // Equal content changes nothing, so previous and current are both the state of the first
    // commit.
    EXPECT_EQ(again.previous, first.current);
    EXPECT_EQ(again.current, first.current);
    // The universe store is stricter than the artifact store: an empty list is refused here, where
    // PublishedArtifactStateStore::commit takes it as the empty map.
    expect_error<TypeError>([&] { (void)universe.commit(Value::list({})); }, "Expected validated universe registry");

    const UniverseChanged cleared = universe.clear();
    EXPECT_TRUE(cleared.boundary_changed());
    EXPECT_EQ(w.store.registry(), EMPTY);
}

// Readers on two threads during commits see only whole frames: five values
// of one commit, with the stamps their lease captured.
TEST(PublishedArtifactState, ReadersSeeWholeFrames) {
    World w;
    constexpr int COMMITS = 200;
    std::atomic<bool> done{false};
    const runtime::SourceReader reader = w.store.lease_reader();
    std::map<runtime::DatasetRef, runtime::SourceReader> readers;
    for (const auto& dataset : FIVE) readers.emplace(dataset, reader);
    const runtime::SnapshotLeaseProvider provider(w.versions, readers);

    // Runs on both threads. Each round checks a frame read directly and then one captured through
    // a lease.
    auto read = [&] {
        std::int64_t last_revision = 0;
        int reads = 0;
        // At least ten rounds are made even if the commits finish before the thread gets going.
        while (!done.load() || reads < 10) {
            ++reads;
            const PublicationFramePtr frame = w.store.frame();
            const Value& n = frame->registry()["n"];
            // Each commit puts the same `n` into all five values, so two different numbers in one
            // frame would mean that it mixes commits.
            for (const Value& value : frame->values()) EXPECT_EQ(value["n"], n);
            // A thread may miss frames, but it must not see an older one after a newer one.
            EXPECT_GE(frame->revision(), last_revision);
            last_revision = frame->revision();
            // A commit may fall between the two reads, so the lease is compared with its own frame
            // and not with `frame`.
            const runtime::SnapshotLease lease = provider.capture(FIVE);
            const PublicationFramePtr leased = lease.source(std::string("universe")).object_as<PublicationFrame>();
            for (std::size_t i = 0; i < FIVE.size(); ++i) {
                EXPECT_EQ(lease.source(FIVE[i]).object_as<PublicationFrame>(), leased);
                EXPECT_EQ(lease.versions().revision(FIVE[i]), leased->stamps()[i]);
            }
        }
    };
    std::thread a(read);
    std::thread b(read);
    for (int i = 1; i <= COMMITS; ++i) {
        // A new number each time makes every commit a change in all five datasets. The universe id
        // and uid stay the same, so no reset takes place after the first registry.
        const Value n(i);
        ASSERT_TRUE(w.store.commit({.registry = Value::map({{"universe_id", 12}, {"universe_uid", "u"}, {"n", n}}),
                                    .stats = Value::map({{"n", n}}),
                                    .classifier = Value::map({{"n", n}}),
                                    .advisor = Value::map({{"n", n}}),
                                    .observer = Value::map({{"n", n}})}));
    }
    done.store(true);
    // Both threads use the locals of this test by reference and must have ended before those are
    // destroyed.
    a.join();
    b.join();
    // 200 commits give 200 frames and, for a dataset changed by each of them, 200 stamps: none was
    // merged or lost while the readers ran.
    EXPECT_EQ(w.store.frame()->revision(), COMMITS);
    EXPECT_EQ(w.stamp("observer"), COMMITS);
}

}  // namespace
}  // namespace lorvane::account
