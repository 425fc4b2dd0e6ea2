// The catalog edition store: what accepting, attaching exact lists and
// clearing persist and publish; a failing persist; the kept list on a real
// account file through the data manager; leases under the registry lock; and
// readers on other threads while editions are accepted.
#include "engine/catalog/catalog_edition_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "engine/catalog/catalog_editions.h"
#include "engine/catalog/edition_test_kit.h"
#include "runtime/versions/snapshot_leases.h"
#include "store/persistent_data.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::engine {
namespace {

using namespace test_kit;

// A registry of the small universe with one MAGE leader.
Value leader_registry(const Value& version, const Value& universe_id = 7, const Value& universe = small_universe()) {
    // The mask names universe cards 6 and 0 once each, and the names table is looked up by class
    // and by the id written as text. An edition built from this registry therefore holds one
    // entry, MAGE:2, whatever version or universe is passed in.
    return Value::map({
        {"direct_classifier_version", version},
        {"universe_id", universe_id},
        {"universe", universe},
        {"classifier_display", Value::map({{"leaders", Value::list({Value::map({{"class_name", "MAGE"},
                                                                                {"archetype_id", 2},
                                                                                {"deck_mask", bits({6, 0})}})})}})},
        {"archetype_names_by_class", Value::map({{"MAGE", Value::map({{"2", "Tempo Mage"}})}})},
    });
}

// Equal arguments give equal editions even though each call builds a new value, which the tests
// use to offer the same edition twice. Without a hero map and a resolver, the result depends on
// the registry and the small metadata alone.
Value edition_of(const Value& version, const Value& universe_id = 7, const Value& universe = small_universe()) {
    return edition_from_registry(leader_registry(version, universe_id, universe),
                                 EditionDecks{.metadata = small_metadata(), .heroes_by_class = {}, .resolve = {}});
}

// The order of the list is kept, so the comparisons below check positions as well as membership.
// The store puts the newest edition first.
std::vector<Value> versions_of(const Value& editions) {
    std::vector<Value> versions;
    for (const Value& edition : editions.items()) versions.push_back(edition["version"]);
    return versions;
}

// A store on a private registry that records every persisted list.
struct Recorded {
    // The callback captures this, so a Recorded must stay where it was built: a copy's store would
    // go on writing into the first object's list. Passing a non-list as editions is allowed and is
    // used to imitate a damaged cache.
    explicit Recorded(Value editions = Value::list({}))
        : registry(std::make_shared<runtime::DatasetVersionRegistry>()),
          store(editions, [this](const Value& list) { persisted.push_back(list); }, registry) {}

    // Read from the registry and not from the store's snapshot, so a test can tell whether a
    // commit was really published or only changed the store.
    [[nodiscard]] std::int64_t stamp() const { return registry->stamp(std::string(CATALOG_EDITIONS_DATASET)); }

    // One element per persist call, each the whole list as it stood after that change. The size
    // therefore counts commits and back() is the last saved state.
    std::vector<Value> persisted;
    std::shared_ptr<runtime::DatasetVersionRegistry> registry;
    // Declared last because its construction needs the registry and its callback writes to
    // persisted. Members are destroyed in reverse order, so the store also goes first.
    CatalogEditionStore store;
};

TEST(CatalogEditionStore, AcceptingOneRegistryTwiceCommitsOnce) {
    Recorded w;
    // Building a store is not a commit: the revision and the stamp start at 0 and nothing is
    // written back.
    EXPECT_EQ(w.store.snapshot()->revision, 0);
    EXPECT_EQ(w.stamp(), 0);
    EXPECT_TRUE(w.persisted.empty());

    const Value edition = edition_of(12);
    EXPECT_TRUE(w.store.accept_latest(edition));
    // The second edition is a separate object with equal content, so the refusal must come from
    // comparing values and not from comparing objects.
    EXPECT_FALSE(w.store.accept_latest(edition_of(12)));
    ASSERT_EQ(w.persisted.size(), 1U);
    EXPECT_EQ(w.persisted[0], Value::list({edition}));
    EXPECT_EQ(w.stamp(), 1);
    // Comparing the whole snapshot also covers the selection members, which the first accepted
    // edition changes along with the list.
    EXPECT_EQ(*w.store.snapshot(), (CatalogEditionSnapshot{Value::list({edition}), 1, 0, Value(), 1}));
    EXPECT_EQ(w.store.editions(), Value::list({edition}));
}

// The identity leaves out card names and dbf ids, so two editions can share it and still differ.
// Such an edition must take the old one's place and not be added as a third.
TEST(CatalogEditionStore, ChangedCardDataReplacesTheNewestEditionInPlace) {
    Recorded w;
    ASSERT_TRUE(w.store.accept_latest(edition_of(11)));
    ASSERT_TRUE(w.store.accept_latest(edition_of(12)));
    // Attached first so that there is something to lose: the exact entries belong to the card data
    // that is about to be replaced.
    ASSERT_TRUE(w.store.set_extended(12, Value::list({Value::map({{"key", "deck:1"}})}), "s-1"));
    ASSERT_TRUE(w.store.editions().at(0).contains("extended_entries"));

    // New card names and dbf ids: the same identity with other entries.
    const Value renamed = edition_of(12, 7, small_universe({{0, "Renamed"}}, 500));
    // These two checks guard the setup. If the identity differed the edition would be a new one,
    // and if the entries were equal there would be nothing to accept.
    ASSERT_EQ(renamed["identity"], w.store.editions().at(0)["identity"]);
    ASSERT_NE(renamed["entries"], w.store.editions().at(0)["entries"]);
    EXPECT_TRUE(w.store.accept_latest(renamed));
    const Value kept = w.store.editions();
    // Still two editions: the replacement went into place 0 and version 11 kept place 1.
    EXPECT_EQ(versions_of(kept), (std::vector<Value>{12, 11}));
    EXPECT_EQ(kept.at(0), renamed);
    // The stored value is the offered edition itself. Nothing is merged over from the one it
    // replaced, so the exact list has to be attached again.
    EXPECT_FALSE(kept.at(0).contains("extended_entries"));
    EXPECT_FALSE(kept.at(0).contains("stats_version"));
    // Four commits: two editions accepted, one list attached, one replacement.
    EXPECT_EQ(w.stamp(), 4);
}

TEST(CatalogEditionStore, KeepsTheNewestSixOfOneUniverse) {
    Recorded w;
    // Each edition goes to the front. The seventh makes the list one too long, and version 1 falls
    // off the end.
    for (int version = 1; version <= 7; ++version) EXPECT_TRUE(w.store.accept_latest(edition_of(version)));
    EXPECT_EQ(versions_of(w.store.editions()), (std::vector<Value>{7, 6, 5, 4, 3, 2}));
    // Dropping the oldest edition is part of the same commit as adding the newest, so seven
    // accepts persist seven times and not eight.
    EXPECT_EQ(w.persisted.size(), 7U);

    // An edition of another universe drops every kept one.
    EXPECT_TRUE(w.store.accept_latest(edition_of(7, 8)));
    // The version is 7 both before and after, so only the changed universe can have emptied the
    // list. Editions of two universes are never kept side by side here.
    EXPECT_EQ(versions_of(w.store.editions()), (std::vector<Value>{7}));
    EXPECT_EQ(w.store.editions().at(0)["universe"], Value(8));
}

TEST(CatalogEditionStore, AttachingExactEntries) {
    Recorded w;
    ASSERT_TRUE(w.store.accept_latest(edition_of(11)));
    // This version is text while the one before is a number. The calls below look each of them up
    // with the other type.
    ASSERT_TRUE(w.store.accept_latest(edition_of("12")));
    const Value entries = Value::list({Value::map({{"key", "deck:a"}, {"kind", "exact"}})});

    // An empty version attaches to the newest edition.
    EXPECT_TRUE(w.store.set_extended("", entries, "stats-1"));
    EXPECT_EQ(w.store.editions().at(0)["extended_entries"], entries);
    // The stats version is stored as given: text here, a number for edition 11 below.
    EXPECT_EQ(w.store.editions().at(0)["stats_version"], Value("stats-1"));
    // Versions compare as text.
    EXPECT_TRUE(w.store.set_extended("11", entries, 4));
    EXPECT_EQ(w.store.editions().at(1)["stats_version"], Value(4));
    // Taken after the last successful change, so the refused calls that follow can be shown to add
    // neither a persist nor a stamp.
    const std::size_t commits = w.persisted.size();
    const std::int64_t stamp = w.stamp();

    // No such version, and the entries already attached: nothing changes,
    // not even the stats version.
    EXPECT_FALSE(w.store.set_extended(99, entries, "stats-2"));
    EXPECT_FALSE(w.store.set_extended(12, entries, "stats-2"));
    // A caller that sends a new stats version with unchanged entries gets false and the old stats
    // version stays, so the member tells which version the entries first came with.
    EXPECT_EQ(w.store.editions().at(0)["stats_version"], Value("stats-1"));
    EXPECT_EQ(w.persisted.size(), commits);
    EXPECT_EQ(w.stamp(), stamp);

    // Member order: the edition's own members, then the attached ones.
    std::vector<std::string> keys;
    // The map is walked in its stored order, so this fails if an attached member is placed between
    // the edition's own ones.
    for (const auto& [key, value] : w.store.editions().at(0).as_map()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"identity", "version", "universe", "entries", "extended_entries",
                                              "stats_version"}));
}

TEST(CatalogEditionStore, ClearAndReplace) {
    Recorded w;
    // Clearing an empty list is no change: it returns false, writes nothing and takes no stamp.
    EXPECT_FALSE(w.store.clear());
    EXPECT_TRUE(w.persisted.empty());
    EXPECT_EQ(w.stamp(), 0);
    // With no editions even index 0 is out of range. Unlike the calls that return false for no
    // change, a wrong index throws.
    lorvane::test::expect_error<MissingKeyError>([&] { (void)w.store.replace(0, edition_of(1)); },
                                        "Catalog edition index out of range");

    ASSERT_TRUE(w.store.accept_latest(edition_of(1)));
    // Replacing goes by index and does not ask for a matching identity: version 2 takes the place
    // of version 1.
    EXPECT_TRUE(w.store.replace(0, edition_of(2)));
    EXPECT_EQ(versions_of(w.store.editions()), (std::vector<Value>{2}));
    EXPECT_TRUE(w.store.clear());
    EXPECT_EQ(w.persisted.back(), Value::list({}));
    // Accept, replace and clear make three commits. The first clear and the failed replace added
    // none.
    EXPECT_EQ(w.store.snapshot()->revision, 3);

    // Restoring replaces the whole list; an equal list (or a non-list onto
    // an empty one) commits nothing.
    const Value saved = Value::list({edition_of(4), edition_of(3)});
    // The order of the given list is taken over as it stands, newest first or not, and counts as
    // one commit however many editions it holds.
    EXPECT_TRUE(w.store.restore(saved));
    EXPECT_EQ(w.store.editions(), saved);
    EXPECT_EQ(w.persisted.back(), saved);
    EXPECT_EQ(w.store.snapshot()->revision, 4);
    EXPECT_FALSE(w.store.restore(saved));
    // A number is no list and is read as an empty one. Because two editions are held at this
    // point, that is a change and commits.
    EXPECT_TRUE(w.store.restore(Value(3)));
    EXPECT_EQ(w.store.editions(), Value::list({}));
    // Null is read as an empty list too, but the store is already empty, so this returns false and
    // the revision stays at the 5 reached by the call before.
    EXPECT_FALSE(w.store.restore(Value()));
    EXPECT_EQ(w.store.snapshot()->revision, 5);
}

TEST(CatalogEditionStore, AFailingPersistPublishesNothing) {
    auto registry = std::make_shared<runtime::DatasetVersionRegistry>();
    bool fail = false;
    // The callback reads fail by reference, so the test can switch the disk error on and off while
    // the store lives.
    CatalogEditionStore store(
        Value::list({}),
        [&](const Value&) {
            if (fail) throw std::runtime_error("disk full");
        },
        registry);
    ASSERT_TRUE(store.accept_latest(edition_of(1)));
    // Holds the published snapshot itself, so the later comparison is between pointers.
    const auto before = store.snapshot();
    fail = true;
    // The store does not swallow the callback's exception. Accepting, clearing and restoring all
    // hand it on to the caller.
    EXPECT_THROW((void)store.accept_latest(edition_of(2)), std::runtime_error);
    EXPECT_THROW((void)store.clear(), std::runtime_error);
    EXPECT_THROW((void)store.restore(Value::list({edition_of(3)})), std::runtime_error);
    // Equal pointers mean that no new snapshot was published at all, which is stricter than
    // finding equal content. Persisting must therefore come before publishing.
    EXPECT_EQ(store.snapshot(), before);
    EXPECT_EQ(registry->stamp(std::string(CATALOG_EDITIONS_DATASET)), 1);
    fail = false;
    // The edition refused a moment ago is now accepted as new, so the failed attempt left nothing
    // behind. The stamp goes from 1 to 2, with no gap for the three failures.
    EXPECT_TRUE(store.accept_latest(edition_of(2)));
    EXPECT_EQ(registry->stamp(std::string(CATALOG_EDITIONS_DATASET)), 2);
}

TEST(CatalogEditionStore, CachedValues) {
    // Whatever list the cache held is kept as it is; anything else is empty.
    const Value odd = Value::list({Value::map({{"version", 3}})});
    Recorded kept(odd);
    // The cached edition has only a version, yet the store keeps it and adds no members.
    EXPECT_EQ(kept.store.editions(), odd);
    // Null, text and a map stand for a damaged cache value. The store must start empty and go on
    // working in each case, not throw.
    for (const Value& damaged : {Value(), Value("x"), Value::map({{"a", 1}})}) {
        Recorded empty(damaged);
        EXPECT_EQ(empty.store.editions(), Value::list({})) << write_json(damaged);
        // False shows that the store itself counts as empty, and not merely that editions() hides
        // the damaged value.
        EXPECT_FALSE(empty.store.clear());
        EXPECT_TRUE(empty.store.accept_latest(edition_of(1)));
    }
    // An offered edition of another universe replaces the cached list.
    EXPECT_TRUE(kept.store.accept_latest(edition_of(1)));
    // The cached edition has no universe member, which does not match universe 7, so it is dropped
    // rather than kept in second place.
    EXPECT_EQ(versions_of(kept.store.editions()), (std::vector<Value>{1}));

    // One owner of "catalog_editions" per registry.
    lorvane::test::expect_error<ValueError>(
        [&] { CatalogEditionStore second(Value::list({}), {}, kept.registry); },
        "Dataset already has an owner: catalog_editions");
}

// Googletest builds a new fixture for each test, and with it a new directory and a database that
// does not exist yet.
class CatalogEditionFileTest : public ::testing::Test {
protected:
    [[nodiscard]] std::filesystem::path file() const { return dir.path() / "matches.sqlite3"; }

    // Reads the row with the sqlite3 program in a separate process, so the result is what has
    // reached the file and not what the manager holds in memory. The program must be on the path.
    // The key is spelled out, so changing the constant would make this test fail.
    [[nodiscard]] std::string stored_body() const {
        const lorvane::test::ProcessResult result =
            lorvane::test::run_process({lorvane::test::program_on_path("sqlite3"), file().string(),
                               "SELECT body FROM cache WHERE key = 'catalog_library_editions'"});
        // If the query fails, the program's own error text is shown with the failure.
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    }

    lorvane::test::TempDir dir;
};

TEST_F(CatalogEditionFileTest, PersistsThroughTheDataManagerCache) {
    const Value real = edition_from_registry(real_edition_registry(), real_decks_source());
    Value kept;
    {
        // The inner block ends the store and then the manager before the file is opened again. The
        // store's callback refers to the manager, so the manager has to be declared first and
        // outlive it.
        store::PersistentDataManager manager(file());
        CatalogEditionStore store(manager.cache(CATALOG_EDITIONS_CACHE_KEY),
                                  [&](const Value& list) { (void)manager.cache(CATALOG_EDITIONS_CACHE_KEY, list); },
                                  manager.versions());
        EXPECT_EQ(store.editions(), Value::list({}));
        ASSERT_TRUE(store.accept_latest(edition_of(1)));
        ASSERT_TRUE(store.accept_latest(edition_of(2)));
        ASSERT_TRUE(store.accept_latest(real));
        ASSERT_TRUE(store.set_extended(REAL_EDITION_CLASSIFIER, Value::list({Value::map({{"key", "deck:1"}})}), 9));
        kept = store.editions();
        // The real edition belongs to another universe than the two small ones, so accepting it
        // leaves it alone in the list.
        ASSERT_EQ(kept.size(), 1U);
        // Checked while the manager is still open: the write is done when the store call returns
        // and does not wait for the manager to close.
        EXPECT_EQ(parse_json(stored_body()), kept);
    }
    store::PersistentDataManager reopened(file());
    // This store is only read, so it gets an empty persist callback.
    const CatalogEditionStore again(reopened.cache(CATALOG_EDITIONS_CACHE_KEY), {}, reopened.versions());
    EXPECT_EQ(again.editions(), kept);
    EXPECT_EQ(again.editions().at(0)["identity"], real["identity"]);
    // The list survives reopening but the revision does not: it counts the commits of one store
    // object and starts at 0 again.
    EXPECT_EQ(again.snapshot()->revision, 0);
}

TEST(CatalogEditionStore, LeasePairsTheStampWithItsList) {
    Recorded w;
    // The provider finds the reader by the dataset's name, so the name here must be the one the
    // store owns in the registry.
    const runtime::SnapshotLeaseProvider leases(w.registry, {{std::string(CATALOG_EDITIONS_DATASET), w.store.lease_reader()}});
    for (int version = 1; version <= 3; ++version) {
        ASSERT_TRUE(w.store.accept_latest(edition_of(version)));
        // A new lease is captured after every commit, because a lease stands for one moment.
        const runtime::SnapshotLease lease = leases.capture({std::string(CATALOG_EDITIONS_DATASET)});
        const auto held = lease.source(std::string(CATALOG_EDITIONS_DATASET)).object_as<CatalogEditionSnapshot>();
        ASSERT_NE(held, nullptr);
        // The central check: the stamp recorded in the lease and the revision of the leased list
        // name the same commit.
        EXPECT_EQ(held->revision, lease.versions().revision(std::string(CATALOG_EDITIONS_DATASET)));
        EXPECT_EQ(held->editions.at(0)["version"], Value(version));
    }
}

// Readers on other threads take snapshots and leases while one thread
// accepts editions; every snapshot is whole and every lease consistent.
TEST(CatalogEditionStore, ReadersWhileEditionsAreAccepted) {
    Recorded w;
    const std::string dataset(CATALOG_EDITIONS_DATASET);
    const runtime::SnapshotLeaseProvider leases(w.registry, {{dataset, w.store.lease_reader()}});
    std::vector<Value> editions;
    // Built before the threads start, so the writer does nothing but accept and its commits follow
    // closely on each other.
    for (int version = 1; version <= 40; ++version) editions.push_back(edition_of(version));

    std::atomic<bool> done = false;
    // Readers count faults here, and the test makes one assertion after all threads have been
    // joined.
    std::atomic<int> faults = 0;
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            std::int64_t last = 0;
            while (!done.load()) {
                const auto snapshot = w.store.snapshot();
                // Within one thread a later snapshot may repeat a revision but must not go back to
                // an earlier one.
                if (snapshot->revision < last) ++faults;
                last = snapshot->revision;
                const std::size_t size = snapshot->editions.size();
                // The list may be empty only at revision 0. Later on, an empty or overlong list
                // would mean that a reader saw a change half done.
                if (size > MAX_CATALOG_EDITIONS || (snapshot->revision > 0 && size == 0)) ++faults;
                // Captured separately from the snapshot above, so the two may show different
                // revisions. Only the lease and its own stamp have to agree.
                const runtime::SnapshotLease lease = leases.capture({dataset});
                const auto held = lease.source(dataset).object_as<CatalogEditionSnapshot>();
                if (held == nullptr || held->revision != lease.versions().revision(dataset)) ++faults;
            }
        });
    }
    std::thread writer([&] {
        for (const Value& edition : editions) (void)w.store.accept_latest(edition);
        // Set after the last accept. Without it the readers would loop for ever and their joins
        // below would never return.
        done = true;
    });
    writer.join();
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(faults.load(), 0);
    // Forty different versions give forty commits, and the list ends with the last six of them, 40
    // down to 35.
    EXPECT_EQ(w.store.snapshot()->revision, 40);
    EXPECT_EQ(versions_of(w.store.editions()), (std::vector<Value>{40, 39, 38, 37, 36, 35}));
}

// Selection: a table of index choices on two editions, the entry key across
// selections and list changes, and that selection changes publish a commit
// without a new stamp.
TEST(CatalogEditionStore, SelectionFollowsTheSelectedEditionAndPublishesNoStamp) {
    Recorded w;
    EXPECT_FALSE(w.store.selected_index());
    EXPECT_TRUE(w.store.selected().is_null());
    ASSERT_TRUE(w.store.accept_latest(edition_of(1)));
    // The selected edition 1 is followed to its new place.
    ASSERT_TRUE(w.store.accept_latest(edition_of(2)));
    // The first accepted edition was selected at index 0. The second went in front of it, so the
    // same edition is now at 1.
    EXPECT_EQ(w.store.selected_index(), 1U);

    struct Case {
        std::size_t index;
        bool valid;
    };
    // With two editions only 0 and 1 are valid. The order matters: the last case leaves 0
    // selected, so selecting 1 below is a real change.
    for (const Case& c : {Case{3, false}, Case{2, false}, Case{1, true}, Case{0, true}}) {
        EXPECT_EQ(w.store.select(c.index), c.valid) << c.index;
    }
    const std::int64_t stamp = w.stamp();
    const std::int64_t sequence = w.registry->scope_state().sequence;
    const std::int64_t selections = w.store.snapshot()->selection_revision;
    ASSERT_TRUE(w.store.select(1));
    EXPECT_EQ(w.store.selected()["version"], Value(1));
    EXPECT_EQ(w.stamp(), stamp);
    // Selections have a counter of their own. The list revision, the stamp and the registry's
    // sequence stay as they were, so holders of the list are not told to reload it.
    EXPECT_EQ(w.store.snapshot()->selection_revision, selections + 1);
    EXPECT_EQ(w.store.snapshot()->revision, stamp);
    EXPECT_EQ(w.registry->scope_state().sequence, sequence);

    // The entry key: recorded only when the selected edition has it, kept
    // across a selection of an edition that has it too.
    const Value key = w.store.selected()["entries"].at(0)["key"];
    // An unknown key returns false and records nothing.
    EXPECT_FALSE(w.store.select_entry("no such entry"));
    EXPECT_TRUE(w.store.select_entry(key.as_string()));
    EXPECT_EQ(w.store.snapshot()->entry_key, key);
    EXPECT_TRUE(w.store.select(0));
    // Every edition here is built from the same leader, so edition 0 has an entry with this key as
    // well and the choice carries over.
    EXPECT_EQ(w.store.snapshot()->entry_key, key);
    ASSERT_TRUE(w.store.select(1));

    // A list change keeps the selected identity: edition 1 moves to index 2.
    const Value selected_identity = w.store.selected()["identity"];
    ASSERT_TRUE(w.store.accept_latest(edition_of(3)));
    EXPECT_EQ(w.store.selected_index(), 2U);
    // The index changed from 1 to 2 while the identity did not, so the selection is tied to the
    // edition and not to its place.
    EXPECT_EQ(w.store.selected()["identity"], selected_identity);
    EXPECT_EQ(w.store.snapshot()->entry_key, key);

    // An insertion at position 6 changes nothing; one inside the list commits.
    const std::vector<Value> before = versions_of(w.store.editions());
    EXPECT_FALSE(w.store.insert_archive(6, edition_of(9)));
    EXPECT_EQ(versions_of(w.store.editions()), before);
    // Index 4 is below the limit of six but beyond the end of a list of three, so it throws, where
    // index 6 simply returns false.
    EXPECT_THROW((void)w.store.insert_archive(4, edition_of(9)), MissingKeyError);
    // Index 3 equals the size of the list, which is allowed and appends. Version 10 lands last, so
    // archives are placed by index and not by version.
    EXPECT_TRUE(w.store.insert_archive(3, edition_of(10)));
    EXPECT_EQ(versions_of(w.store.editions()), (std::vector<Value>{3, 2, 1, 10}));
    EXPECT_EQ(w.store.selected_index(), 2U);
    for (int version = 4; version <= 5; ++version) ASSERT_TRUE(w.store.accept_latest(edition_of(version)));
    // The list is 5, 4, 3, 2, 1, 10 and already full. Version 11 goes in at index 5, version 10
    // moves to index 6 and is cut off.
    EXPECT_TRUE(w.store.insert_archive(5, edition_of(11)));
    EXPECT_EQ(versions_of(w.store.editions()), (std::vector<Value>{5, 4, 3, 2, 1, 11}));

    // A store built from a non-empty list selects edition 0; clearing selects none.
    CatalogEditionStore loaded(w.store.editions(), {});
    EXPECT_EQ(loaded.selected_index(), 0U);
    // This store has no persist callback, and clearing it still commits and returns true.
    EXPECT_TRUE(loaded.clear());
    EXPECT_FALSE(loaded.selected_index());
    EXPECT_FALSE(loaded.select(0));
}

}  // namespace
}  // namespace lorvane::engine
