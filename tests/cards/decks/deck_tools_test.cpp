// The deck resolver on a temporary profile root with the real metadata
// catalog repository (the shipped card metadata and related catalog), the
// real metadata store and the real card registry of the real decks.
#include "cards/decks/deck_tools.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/text.h"
#include "cards/card_test_support.h"
#include "cards/decks/deck_codes.h"
#include "cards/real_card_data.h"
#include "publications/deck_anchors.h"
#include "support/fixtures.h"

namespace lorvane::cards {
namespace {

using test_support::edited;
using test_support::real_decks;
using test_support::real_registry;

// Two of the real decks carry this name, so it points to no single archetype and must resolve to
// null.
constexpr std::string_view TWO_WARRIORS = "\u9f99\u6218";

// Sums copies per dbf id, so two codes compare equal whatever the order of their entries. Two
// entries of one card with one copy each count the same as one entry with two.
std::map<std::int64_t, std::int64_t> copies_by_dbf(const DeckCodeContents& contents) {
    std::map<std::int64_t, std::int64_t> copies;
    for (const DeckCodeEntry& entry : contents.entries) copies[entry.dbf_id] += entry.copies;
    return copies;
}

// Returns a reference into the list from real_decks(), which must therefore outlive the call. An
// unknown id throws, so a wrong number in a test stops it with a clear message.
const test_support::RealDeck& real_deck(std::int64_t archetype_id) {
    for (const auto& deck : real_decks()) {
        if (deck.archetype_id == archetype_id) return deck;
    }
    throw std::runtime_error("no real deck " + std::to_string(archetype_id));
}

// Takes the first leader with this id. The comparison is between Values, with the id wrapped as an
// integer, and a missing leader throws instead of giving an empty mask.
std::string leader_mask(const Value& registry, std::int64_t archetype_id) {
    for (const Value& leader : registry["classifier_display"]["leaders"].items()) {
        if (leader["archetype_id"] == Value(archetype_id)) return leader["deck_mask"].as_string();
    }
    throw std::runtime_error("no leader " + std::to_string(archetype_id));
}

TEST(DeckResolver, RealDecksResolveToTheirCodes) {
    const test::TempDir root;
    DeckResolver resolver(root.path(), real_registry());
    // The expected heroes come from the resolver's own table, so the hero check below proves that
    // the code uses the entry of the deck's class.
    const Value heroes = resolver.heroes_by_class();
    ASSERT_EQ(real_decks().size(), 27U);

    int resolved = 0;
    for (const auto& deck : real_decks()) {
        const RepresentativePtr representative = resolver.resolve(deck.name);
        // Skipped after the null check, because the assertions below need a representative.
        if (deck.name == TWO_WARRIORS) {
            EXPECT_EQ(representative, nullptr);
            continue;
        }
        ASSERT_NE(representative, nullptr) << deck.name;
        ++resolved;
        EXPECT_EQ(representative->kind, REAL_CANDIDATE);
        EXPECT_EQ(representative->id, Value(deck.archetype_id)) << deck.name;
        EXPECT_EQ(representative->class_name, deck.class_name) << deck.name;
        EXPECT_EQ(representative->name, deck.name);
        EXPECT_EQ(representative->card_count, 30) << deck.name;
        EXPECT_TRUE(representative->anchor.is_null());
        ASSERT_TRUE(representative->deck_code.has_value()) << deck.name;
        const DeckCodeContents ours = read_deck_code(*representative->deck_code);
        // Compares card contents and not the code text, since the order of entries may differ
        // between the two codes.
        EXPECT_EQ(copies_by_dbf(ours), copies_by_dbf(read_deck_code(deck.code))) << deck.name;
        EXPECT_EQ(ours.format_id, STANDARD_FORMAT_ID);
        EXPECT_EQ(Value(ours.hero_dbf), heroes[deck.class_name]) << deck.name;
    }
    // 27 decks less the two that share a name. The count also shows that the loop did not skip
    // others.
    EXPECT_EQ(resolved, 25);

    // The two Warrior archetypes of one name.
    std::vector<std::int64_t> warriors;
    for (const auto& deck : real_decks()) {
        if (deck.name == TWO_WARRIORS) warriors.push_back(deck.archetype_id);
    }
    EXPECT_EQ(warriors, (std::vector<std::int64_t>{124, 127}));
    EXPECT_EQ(real_deck(124).class_name, "WARRIOR");

    // The "#" form asks for an archetype by number, and the result carries the archetype's real
    // name, not the text that was asked for.
    const RepresentativePtr explicit_id = resolver.resolve("Archetype #104");
    ASSERT_NE(explicit_id, nullptr);
    EXPECT_EQ(explicit_id->id, Value(104));
    EXPECT_EQ(explicit_id->class_name, "HUNTER");
    EXPECT_EQ(explicit_id->name, real_deck(104).name);
    EXPECT_EQ(explicit_id->mask, leader_mask(real_registry(), 104));
}

TEST(DeckResolver, AnchorOfARealLeader) {
    const test::TempDir root;
    // The key is derived from class, mask and encoding, with no archetype id in it. That is why an
    // anchor belongs to a card list and not to one archetype.
    const std::string key = publications::anchor_key("HUNTER", leader_mask(real_registry(), 102), "bits");
    ASSERT_FALSE(key.empty());
    const Value anchor = Value::map({{"player_id", "u-7"}, {"played_at", 1760000000}, {"battle_tag", "Tag#1"}});
    const Value anchored = edited(real_registry(), [&](MutableValue& registry) {
        // Replaces the whole anchor table, so this is the one anchor that the resolver can find.
        registry["deck_anchors"] = MutableValue::map({{key, MutableValue(anchor)}});
    });
    DeckResolver resolver(root.path(), anchored);
    const RepresentativePtr representative = resolver.resolve(real_deck(102).name);
    ASSERT_NE(representative, nullptr);
    EXPECT_EQ(representative->class_name, "HUNTER");
    EXPECT_EQ(representative->anchor, anchor);
    // Every leader of that list shares the anchor; other lists have none.
    for (const auto& deck : real_decks()) {
        const RepresentativePtr other = resolver.resolve(deck.name);
        // The shared name resolves to null and has no anchor to look at.
        if (other == nullptr) continue;
        const bool same_list = other->class_name == "HUNTER" && other->mask == representative->mask;
        // Checks both directions at once: a deck with the same class and mask must have the
        // anchor, and any other must have none.
        EXPECT_EQ(other->anchor.is_null(), !same_list) << deck.name;
    }
}

TEST(DeckResolver, CacheFollowsRegistryAndMetadataRevisions) {
    const test::TempDir root;
    // The test keeps its own handle on the repository so that it can change the store without
    // going through the resolver.
    auto repository = std::make_shared<MetadataCatalogRepository>(root.path());
    DeckResolver resolver(root.path(), real_registry(), repository);
    ASSERT_EQ(resolver.repository(), repository);
    const std::string name = real_deck(101).name;

    const RepresentativePtr first = resolver.resolve(name);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->deck_code.has_value());
    // Comparing the pointers shows that the cached object is returned; an equal but rebuilt one
    // would fail.
    EXPECT_EQ(resolver.resolve(name), first);
    EXPECT_EQ(resolver.resolve("  " + name + "\t"), first);  // the same name key

    // A new revision of the store's deck view: resolved again, from the new rows.
    const std::string renamed_id = first->cards.at(0)["card_id"].as_string();
    const Value renamed = edited(resolver.metadata(), [&](MutableValue& cards) {
        cards[renamed_id]["name"] = "Renamed card";
    });
    (void)repository->store()->replace_view("deck", renamed);
    const RepresentativePtr second = resolver.resolve(name);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Stays false if the card's row is missing as well as if it still has the old name.
    bool found = false;
    for (const Value& row : second->cards.items()) {
        if (row["card_id"] == Value(renamed_id)) found = row["name"] == Value("Renamed card");
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(resolver.resolve(name), second);

    // The setters go through the store as well.
    resolver.set_heroes_by_class(Value::map({}));
    EXPECT_EQ(resolver.heroes_by_class(), Value::map({}));
    const RepresentativePtr heroless = resolver.resolve(name);
    ASSERT_NE(heroless, nullptr);
    EXPECT_EQ(heroless->deck_code, std::nullopt);
    resolver.set_metadata(Value::map({}));
    EXPECT_EQ(resolver.metadata(), Value::map({}));

    // Reloading drops the deck and hero overrides.
    resolver.reload_metadata();
    const RepresentativePtr reloaded = resolver.resolve(name);
    ASSERT_NE(reloaded, nullptr);
    // Compared by content, because the reload may build a new object. Equality with the first
    // result shows that the renamed card and the empty hero table are gone.
    EXPECT_EQ(*reloaded, *first);

    // A new registry empties the cache; an empty one resolves nothing.
    resolver.set_registry(real_registry());
    const RepresentativePtr again = resolver.resolve(name);
    // The registry has the same content as before, yet the object must be new: setting a registry
    // clears the cache without comparing.
    EXPECT_NE(again, reloaded);
    EXPECT_EQ(*again, *first);
    resolver.set_registry(Value());
    // A null registry reads back as an empty map.
    EXPECT_EQ(resolver.registry(), Value::map({}));
    EXPECT_EQ(resolver.resolve(name), nullptr);
}

TEST(DeckResolver, EmptyNameKeyIsNeverResolved) {
    const test::TempDir root;
    // An archetype whose name is white space has a candidate of its own ...
    const Value registry = edited(real_registry(), [](MutableValue& r) {
        r["archetype_names"]["999"] = " ";
        MutableValue leader = MutableValue::map();
        leader["archetype_id"] = 999;
        leader["class_name"] = real_deck(101).class_name;
        // Class and mask are borrowed from archetype 101, which resolves, so a null answer below
        // cannot be blamed on an unusable leader.
        leader["deck_mask"] = leader_mask(real_registry(), 101);
        r["classifier_display"]["leaders"].push_back(std::move(leader));
    });
    // The no-break space asked for and the plain space stored give the same empty key, so the
    // candidate lookup does find the archetype.
    ASSERT_TRUE(real_candidate("\u00a0", registry).has_value());
    // ... but the resolver answers no name of an empty key.
    DeckResolver resolver(root.path(), registry);
    for (const std::string_view name : {"", " ", "\u00a0\t"}) EXPECT_EQ(resolver.resolve(name), nullptr);
    // The edited registry still resolves ordinary names, so the nulls above come from the empty
    // key alone.
    ASSERT_NE(resolver.resolve(real_deck(101).name), nullptr);
}

TEST(DeckResolver, LoadCardMetadata) {
    const test::TempDir root;
    // Called without a repository, it works from the profile root alone.
    const LoadedCardMetadata loaded = load_card_metadata(root.path());
    EXPECT_EQ(loaded.heroes["WARRIOR"], Value(7));
    EXPECT_EQ(loaded.heroes["MAGE"], Value(637));
    ASSERT_TRUE(loaded.cards.is_map());
    EXPECT_EQ(loaded.cards["CS1_113"]["dbfId"], Value(8));

    auto repository = std::make_shared<MetadataCatalogRepository>(root.path());
    DeckResolver resolver(root.path(), {}, repository);
    // The resolver, given its own repository on the same root, must see the same cards as the
    // plain load.
    EXPECT_EQ(resolver.metadata(), loaded.cards);
    const Value only = Value::map({{"X_1", Value::map({{"id", "X_1"}, {"dbfId", 5}})}});
    resolver.set_metadata(only);
    // The replacement was made through the resolver, and the load sees it because both use one
    // repository.
    EXPECT_EQ(load_card_metadata(root.path(), repository).cards, only);
}

}  // namespace
}  // namespace lorvane::cards
