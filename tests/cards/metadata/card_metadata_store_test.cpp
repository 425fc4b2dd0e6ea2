// The metadata store on the real dataset version registry. The concurrency
// test runs committing and reading threads; run it under ThreadSanitizer as
// well (-DLORVANE_SANITIZE=thread).
#include "cards/metadata/card_metadata_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "base/uuid.h"
#include "cards/metadata_test_support.h"
#include "runtime/versions/snapshot_leases.h"

namespace lorvane::cards {
namespace {

using runtime::DatasetVersionRegistry;
using test_support::edited;
using test_support::extract_layers;
using test_support::extract_rows;
using test_support::FROSTBOLT;
using test_support::with_layer;

// Lists the keys in the map's own order, so a comparison checks that order too.
Value card_metadata_store_ids_of(const Value& map) {
    std::vector<Value> keys;
    for (const auto& entry : map.as_map()) keys.emplace_back(entry.first);
    return Value::list(std::move(keys));
}

// A store on its own registry with one subscriber to the metadata stamps. The registry is declared
// before the store because the store is built from it. The subscription is made in the
// constructor's body, when wakes already exists, as its callback adds to that counter. The
// callback holds this, so the object must stay in place.
struct Watched {
    Watched() : store("/profiles/p", registry) {
        subscription = registry->watch([this] { wakes.fetch_add(1); }, {"metadata"});
    }
    // The stamps of "metadata" the subscription received since the last call.
    std::vector<std::int64_t> received() {
        // take hands over what has gathered, or nothing if no stamp is waiting. Several commits
        // between two calls arrive as one entry with the newest stamp, as the concurrency test
        // expects.
        std::vector<std::int64_t> stamps;
        if (auto receipt = subscription->take()) {
            for (const auto& event : receipt->events()) stamps.push_back(event.new_stamp());
        }
        return stamps;
    }
    std::int64_t stamp() const { return registry->stamp("metadata"); }

    std::shared_ptr<DatasetVersionRegistry> registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    CardMetadataStateStore store;
    std::atomic<int> wakes{0};
    std::shared_ptr<runtime::VersionSubscription> subscription;
};

TEST(CardMetadataStore, CommitPublishesOnlyChanges) {
    Watched w;
    // A snapshot exists before the first commit, with revision 0 and no cards, so a reader has one
    // from the start.
    const auto initial = w.store.snapshot();
    EXPECT_EQ(initial->revision, 0);
    EXPECT_EQ(initial->profile, "/profiles/p");
    EXPECT_TRUE(initial->deck->cards.as_map().empty());
    EXPECT_EQ(w.store.versions(), w.registry);

    const MetadataLayers layers = extract_layers();
    const MetadataChanged first = w.store.transition(layers);
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(first.previous, initial);
    EXPECT_EQ(first.current, w.store.snapshot());
    // The revision is the registry's stamp for metadata, so the two must move together.
    EXPECT_EQ(first.current->revision, w.stamp());
    EXPECT_EQ(first.current->revision, 1);
    EXPECT_EQ(w.received(), std::vector<std::int64_t>{1});
    EXPECT_EQ(w.wakes.load(), 1);
    EXPECT_EQ(first.current->native_by_id[FROSTBOLT], Value(111365));
    // Each native id records the layer that gave it: FROSTBOLT has its id from the display layer,
    // while TIME_005, missing there, has it from the bundled one.
    EXPECT_EQ(first.current->native_sources[FROSTBOLT], Value("display"));
    EXPECT_EQ(first.current->native_sources["TIME_005"], Value("bundled"));

    // The same layers, and equal layers decoded again: nothing.
    for (const MetadataLayers& again : {layers, extract_layers()}) {
        // Layers are compared by content, since the second set is decoded anew and still changes
        // nothing. The snapshot already published is handed back.
        const MetadataChanged unchanged = w.store.transition(again);
        EXPECT_FALSE(unchanged.changed);
        EXPECT_EQ(unchanged.current, first.current);
        EXPECT_EQ(unchanged.previous, first.current);
    }
    EXPECT_EQ(w.store.commit(layers), first.current);
    EXPECT_EQ(w.stamp(), 1);
    EXPECT_TRUE(w.received().empty());
    EXPECT_EQ(w.wakes.load(), 1);

    // Only the related layer changes: the public and capture views and the
    // dbf index stay the very objects.
    const auto related = decode_metadata_layer(
        "related", edited(test_support::related_raw(), [](MutableValue& raw) {
            raw["REL_ONLY"]["text"] = "Changed";
            raw["REL_TWO"] = Value::map({{"id", "REL_TWO"}});
        }));
    const auto second = w.store.commit(with_layer(layers, related));
    EXPECT_EQ(second->revision, 2);
    EXPECT_EQ(second->public_, first.current->public_);
    EXPECT_EQ(second->capture, first.current->capture);
    EXPECT_EQ(second->collection_by_dbf, first.current->collection_by_dbf);
    // Deck and advisor take cards from the related layer, so these two are built anew.
    EXPECT_NE(second->deck, first.current->deck);
    EXPECT_NE(second->advisor, first.current->advisor);
    // same asks for the very same value, not just an equal one: the view shares the rows of its
    // layers instead of copying them. AT_001 comes from index 2, the display layer.
    EXPECT_TRUE(second->deck->cards["REL_TWO"].same(related->cards["REL_TWO"]));
    EXPECT_EQ(second->deck->cards["TIME_005"], first.current->deck->cards["TIME_005"]);
    EXPECT_TRUE(second->deck->cards["AT_001"].same(layers[2]->cards["AT_001"]));
    EXPECT_EQ(second->deck->cards["REL_ONLY"]["text"], Value("Changed"));

    // Two layers swapped.
    MetadataLayers swapped = layers;
    // Index 1 is the bundled layer and index 2 the display layer. A wrong order and an empty slot
    // give the same error, and neither publishes: the stamp stays at 2.
    std::swap(swapped[1], swapped[2]);
    test::expect_error<ValueError>([&] { (void)w.store.commit(swapped); },
                                   "Expected all metadata layers in source order");
    swapped = layers;
    swapped[3] = nullptr;
    test::expect_error<ValueError>([&] { (void)w.store.transition(swapped); }, EXPECTED_LAYERS_IN_SOURCE_ORDER);
    EXPECT_EQ(w.store.snapshot(), second);
    EXPECT_EQ(w.stamp(), 2);
}

TEST(CardMetadataStore, ManualNativeMap) {
    Watched w;
    const MetadataLayers layers = extract_layers();
    (void)w.store.commit(layers);
    (void)w.received();

    // The manual map replaces the native ids whole, so FROSTBOLT is gone until the next commit
    // lays the layers over it.
    const auto manual = w.store.replace_native(Value::map({{"X", 5}}));
    EXPECT_EQ(manual->revision, 2);
    EXPECT_EQ(manual->native_by_id, Value::map({{"X", 5}}));
    EXPECT_EQ(manual->native_sources, Value::map({{"X", "manual:native"}}));
    EXPECT_EQ(w.received(), std::vector<std::int64_t>{2});
    EXPECT_EQ(w.store.replace_native(Value::map({{"X", 5}})), manual);

    // Unchanged layers publish again: the layers' dbf ids laid over the manual map.
    const auto overlaid = w.store.commit(layers);
    EXPECT_EQ(overlaid->revision, 3);
    EXPECT_EQ(overlaid->native_by_id["X"], Value(5));
    EXPECT_EQ(overlaid->native_sources["X"], Value(MANUAL_NATIVE_SOURCE));
    EXPECT_EQ(overlaid->native_by_id[FROSTBOLT], Value(111365));
    // One entry for X plus one for each valid dbf id of the bundled layer, so the other layers
    // must not bring in a card that the bundled layer lacks.
    EXPECT_EQ(overlaid->native_by_id.size(), 1 + layers[1]->valid_dbfs.size());
    EXPECT_EQ(w.store.commit(layers), overlaid);

    // Entries of cards that left every layer stay.
    const auto display = decode_metadata_layer("display", Value::list({Value::map({{"id", "NEW"}, {"dbfId", 9}})}));
    // Bundled is emptied and display shrinks to one card. The native map still only grows, by the
    // one entry for NEW; nothing is taken out of it.
    const auto fewer = w.store.commit({layers[0], decode_metadata_layer("bundled", Value::map({})), display, layers[3]});
    EXPECT_EQ(fewer->native_by_id[FROSTBOLT], Value(111365));
    EXPECT_EQ(fewer->native_by_id["NEW"], Value(9));
    EXPECT_EQ(fewer->native_sources["NEW"], Value("display"));
    EXPECT_EQ(fewer->native_by_id.size(), overlaid->native_by_id.size() + 1);

    test::expect_error<TypeError>([&] { (void)w.store.replace_native(Value::list({})); }, EXPECTED_METADATA_MAPPING);
    // A set has no JSON form, so it is refused as a value inside the map as well. Neither failed
    // call changes the snapshot.
    test::expect_error<TypeError>([&] { (void)w.store.replace_native(Value::map({{"X", Value::set({5})}})); },
                                  METADATA_JSON_VALUES);
    EXPECT_EQ(w.store.snapshot(), fewer);
}

TEST(CardMetadataStore, ViewOverrides) {
    Watched w;
    const MetadataLayers layers = extract_layers();
    // This is revision 1. Each publishing step below raises it by one, so the checked numbers also
    // show which calls published nothing.
    const auto base = w.store.commit(layers);
    (void)w.received();
    const Value rows = Value::map({{"AT_001", extract_rows().at(0)}});

    // A deck override replaces the deck view whole.
    const auto deck = w.store.replace_view("deck", rows);
    EXPECT_EQ(deck->revision, 2);
    // The given rows are used as they are, not merged with the layers: the deck view then holds
    // just AT_001.
    EXPECT_TRUE(deck->deck->cards.same(rows));
    EXPECT_EQ(deck->public_, base->public_);
    EXPECT_EQ(deck->provenance("deck", "AT_001", "cost"), (MetadataProvenance{"manual:deck", "", ""}));
    EXPECT_EQ(deck->provenance("advisor", "REL_ONLY"), std::nullopt);
    EXPECT_EQ(w.store.replace_view("deck", edited(rows, [](MutableValue&) {})), deck);
    EXPECT_EQ(w.store.commit(layers), deck);  // the override stays
    EXPECT_EQ(w.received(), std::vector<std::int64_t>{2});

    // A public override, cleared with the deck override by a commit.
    const auto both = w.store.replace_view("public", rows);
    EXPECT_TRUE(both->public_->cards.same(rows));
    EXPECT_EQ(both->provenance("public", "AT_001")->source, MANUAL_PUBLIC_SOURCE);
    // The layers are unchanged, yet clearing the overrides is a change in itself. Both go in one
    // publish, from revision 3 to 4.
    const auto cleared = w.store.commit(layers, {"deck", "public"});
    EXPECT_EQ(cleared->revision, 4);
    EXPECT_EQ(cleared->deck->cards, base->deck->cards);
    EXPECT_TRUE(cleared->public_->cards.same(base->public_->cards));

    // clear_views: nothing set publishes nothing, a set override publishes.
    EXPECT_EQ(w.store.clear_views({"deck", "heroes", "unknown"}), cleared);
    (void)w.store.replace_view("deck", rows);
    const auto dropped = w.store.clear_views({"deck"});
    EXPECT_EQ(dropped->revision, 6);
    EXPECT_EQ(dropped->deck->cards, base->deck->cards);

    // A bundled replacement is committed; the native map gains its dbf ids and
    // the layer keeps its origin and heroes.
    const auto bundled = w.store.replace_view(
        "bundled", Value::map({{"any key", Value::map({{"id", "NEW_CARD"}, {"dbfId", 777}, {"cost", 3}})}}));
    EXPECT_EQ(bundled->revision, 7);
    // The rows are stored under their own id field, so the key given in the input gives way to
    // NEW_CARD.
    EXPECT_EQ(card_metadata_store_ids_of(bundled->bundled), Value::list({"NEW_CARD"}));
    EXPECT_EQ(bundled->layers[1]->origin, test_support::BUNDLED_ORIGIN);
    EXPECT_EQ(bundled->heroes, base->heroes);
    EXPECT_EQ(bundled->native_by_id["NEW_CARD"], Value(777));
    EXPECT_EQ(bundled->native_sources["NEW_CARD"], Value("bundled"));
    EXPECT_EQ(bundled->collection_by_dbf->at(777), "NEW_CARD");
    EXPECT_EQ(w.store.replace_view("bundled", bundled->bundled), bundled);

    // Heroes.
    EXPECT_EQ(w.store.replace_heroes(base->heroes), bundled);
    const Value heroes = Value::map({{"MAGE", 39117}});
    const auto hero = w.store.replace_heroes(heroes);
    EXPECT_EQ(hero->revision, 8);
    EXPECT_TRUE(hero->heroes.same(heroes));
    EXPECT_EQ(w.store.clear_views({"heroes"})->heroes, base->heroes);

    const Value tuple_rows = Value::map({{"A", Value::map({{"id", "A"}, {"pair", Value::tuple({1, 2})}})}});
    const Value set_rows = Value::map({{"A", Value::set({"A"})}});
    test::expect_error<ValueError>([&] { (void)w.store.replace_view("x", rows); }, "Unknown metadata view");
    // capture is a view of the snapshot, but it cannot be replaced and is refused like an unknown
    // name.
    test::expect_error<ValueError>([&] { (void)w.store.replace_view("capture", rows); }, UNKNOWN_METADATA_VIEW);
    test::expect_error<TypeError>([&] { (void)w.store.replace_view("deck", Value::list({})); },
                                  "Expected metadata mapping");
    test::expect_error<TypeError>([&] { (void)w.store.replace_view("deck", tuple_rows); },
                                  "Metadata must contain JSON values");
    test::expect_error<TypeError>([&] { (void)w.store.replace_view("bundled", set_rows); }, METADATA_JSON_VALUES);
    test::expect_error<TypeError>([&] { (void)w.store.replace_heroes(Value("MAGE")); }, EXPECTED_METADATA_MAPPING);
    EXPECT_EQ(w.store.snapshot()->revision, w.stamp());
    // Still 9, the number reached by clearing the heroes: none of the refused calls published.
    EXPECT_EQ(w.stamp(), 9);
}

TEST(CardMetadataStore, OwnershipAndLeases) {
    auto registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    CardMetadataStateStore store("/profiles/p", registry);
    // A registry takes one owner for a dataset name, so the second constructor throws. The first
    // store stays the owner and commits below.
    test::expect_error<ValueError>([&] { CardMetadataStateStore second("/profiles/p", registry); },
                                   "Dataset already has an owner: metadata");
    // A store without a registry has a private one.
    CardMetadataStateStore own("/profiles/q");
    EXPECT_NE(own.versions(), nullptr);
    EXPECT_NE(own.versions(), registry);
    EXPECT_EQ(own.versions()->stamp("metadata"), 0);

    const auto published = store.commit(extract_layers());
    // The provider reads the store through lease_reader. A lease must pair a revision with the
    // snapshot of that same revision, and it hands out the published object itself.
    const runtime::SnapshotLeaseProvider leases(registry, {{"metadata", store.lease_reader()}});
    const runtime::SnapshotLease lease = leases.capture({"metadata"});
    EXPECT_EQ(lease.versions().revision("metadata"), published->revision);
    EXPECT_EQ(lease.source("metadata").object_as<CardMetadataSnapshot>(), published);
}

TEST(CardMetadataStore, ConcurrentCommitsAndReads) {
    Watched w;
    const MetadataLayers a = extract_layers();
    // TIME_005 is missing from the display list: only b's public view has it.
    const MetadataLayers b = with_layer(a, decode_metadata_layer("approved", Value::list({extract_rows().at(27)})));
    const std::string approved_b = "TIME_005";
    ASSERT_EQ(extract_rows().at(27)["id"], Value(approved_b));
    (void)w.store.commit(a);  // from here on every snapshot is a published one
    constexpr int WRITERS = 4;
    constexpr int COMMITS = 150;
    std::atomic<int> running{WRITERS};
    std::atomic<int> faults{0};
    // Each thread writes only to its own slot, and both outer vectors have their full size before
    // the threads start, so they need no lock. They are read after the joins.
    std::vector<std::set<std::int64_t>> published(WRITERS);
    std::vector<std::vector<std::int64_t>> seen(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < WRITERS; ++t) {
        threads.emplace_back([&, t] {
            try {
                // Each writer alternates between a and b, and neighbouring writers start on
                // opposite sides. If another writer has just published equal layers, commit
                // returns that writer's revision.
                for (int n = 0; n < COMMITS; ++n) published[t].insert(w.store.commit((n + t) % 2 == 0 ? a : b)->revision);
            } catch (...) {
                // An exception leaving a thread would end the process, so it is counted as a
                // fault. The decrement after the block runs either way; without it the readers
                // would loop forever.
                faults.fetch_add(1);
            }
            running.fetch_sub(1);
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&, r] {
            try {
                while (running.load() > 0) {
                    const auto snapshot = w.store.snapshot();
                    // The views always belong to the snapshot's own layers.
                    const bool is_b = snapshot->layers[3] == b[3];
                    // Index 3 is the approved layer, the one place where a and b differ. Anything
                    // else there, or a public view that disagrees with it, would mean that a
                    // reader saw half of a commit.
                    if (!is_b && snapshot->layers[3] != a[3]) faults.fetch_add(1);
                    if (snapshot->public_->cards.contains(approved_b) != is_b) faults.fetch_add(1);
                    seen[r].push_back(snapshot->revision);
                }
            } catch (...) {
                faults.fetch_add(1);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(faults.load(), 0);

    // 1 is the commit made before the threads began. Each later revision was returned by some
    // commit, so a reader must not see one outside this set.
    std::set<std::int64_t> stamps{1};
    for (const auto& revisions : published) stamps.insert(revisions.begin(), revisions.end());
    const std::int64_t last = w.stamp();
    EXPECT_EQ(w.store.snapshot()->revision, last);
    EXPECT_EQ(*stamps.rbegin(), last);
    // A writer switches layers between its 150 commits, so the current layers change at least 149
    // times whatever the interleaving, far more than the 2 asked for.
    EXPECT_GT(last, 2);
    for (const auto& revisions : seen) {
        EXPECT_TRUE(std::is_sorted(revisions.begin(), revisions.end()));
        for (const std::int64_t revision : revisions) EXPECT_TRUE(stamps.contains(revision)) << revision;
    }
    const std::vector<std::int64_t> received = w.received();
    // Nothing was taken from the subscription during the run, so the stamps since the start have
    // merged into one entry carrying the last.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front(), last);
}

}  // namespace
}  // namespace lorvane::cards
