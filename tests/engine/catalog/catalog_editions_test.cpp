// Catalog editions: the real registry's leaders written back as their real
// deck codes, the identity over the canonical text only, the version and
// universe fallbacks, leaders and seeds that enter or stay out, and the
// edition tool run as a child process.
#include "engine/catalog/catalog_editions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/case_fold.h"
#include "base/json.h"
#include "base/sha256.h"
#include "cards/decks/deck_tools.h"
#include "cards/decks/deck_codes.h"
#include "engine/catalog/edition_test_kit.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::engine {
namespace {

using namespace test_kit;

// A SHA-256 digest is 32 bytes, so 64 hex digits. Upper case fails, because identities are
// compared as text and must have one spelling.
bool lower_hex_digest(const Value& value) {
    if (!value.is_string() || value.as_string().size() != 64) return false;
    const std::string& text = value.as_string();
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Keeps the order of the members, so comparing with a list checks how a map is laid out and not
// just what it contains.
std::vector<std::string> keys_of(const Value& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.as_map()) keys.push_back(key);
    return keys;
}

// Copies per dbf id of a code's main deck.
std::map<std::int64_t, std::int64_t> code_cards(const std::string& code) {
    // Copies are added up, so a card listed in two entries of a code counts once with the sum. The
    // map is ordered by dbf id, which makes the order of cards within a code irrelevant.
    std::map<std::int64_t, std::int64_t> cards;
    for (const cards::DeckCodeEntry& entry : cards::read_deck_code(code).entries) cards[entry.dbf_id] += entry.copies;
    return cards;
}

TEST(CatalogEditions, RealLeadersBecomeEntriesWithTheirDeckCodes) {
    using namespace cards::test_support;
    const Value edition = edition_from_registry(real_edition_registry(), real_decks_source());
    // The exact member list fails when a member is added, dropped or moved, since editions are
    // persisted and compared as whole values.
    EXPECT_EQ(keys_of(edition), (std::vector<std::string>{"identity", "version", "universe", "entries"}));
    EXPECT_TRUE(lower_hex_digest(edition["identity"]));
    EXPECT_EQ(edition["version"], Value(REAL_EDITION_CLASSIFIER));
    EXPECT_EQ(edition["universe"], Value(REAL_UNIVERSE_ID));
    // Building twice from equal inputs gives equal editions. Accepting an unchanged registry
    // without a commit depends on this.
    EXPECT_EQ(edition, edition_from_registry(real_edition_registry(), real_decks_source()));

    const std::vector<RealDeck>& decks = real_decks();
    std::map<std::string, const RealDeck*> by_key;
    // The keys have the same form as entry keys, class and archetype id joined by a colon. The
    // pointers refer to elements of the decks vector, which is not changed here.
    for (const RealDeck& deck : decks) by_key.emplace(deck.class_name + ":" + std::to_string(deck.archetype_id), &deck);
    const Value& entries = edition["entries"];
    // Equal counts together with the lookup of each key below leave no room for an entry that
    // belongs to no real deck.
    ASSERT_EQ(entries.size(), decks.size());
    std::vector<std::tuple<std::string, std::string, std::string>> order;
    for (const Value& entry : entries.items()) {
        EXPECT_EQ(keys_of(entry), (std::vector<std::string>{"key", "name", "cls", "anchor_key", "cards", "code",
                                                            "kind", "name_status"}));
        const auto found = by_key.find(entry["key"].as_string());
        ASSERT_NE(found, by_key.end()) << entry["key"].as_string();
        const RealDeck& deck = *found->second;
        EXPECT_EQ(entry["name"], Value(deck.name));
        EXPECT_EQ(entry["cls"], Value(deck.class_name));
        EXPECT_EQ(entry["kind"], Value("active"));
        EXPECT_EQ(entry["name_status"], Value("named"));
        EXPECT_TRUE(entry["anchor_key"].as_string().starts_with(deck.class_name + ":")) << deck.name;
        ASSERT_TRUE(entry["code"].is_string()) << deck.name;
        // The cards are compared and not the code text, because two codes can list the same deck
        // differently.
        EXPECT_EQ(code_cards(entry["code"].as_string()), code_cards(deck.code)) << deck.name;
        order.emplace_back(entry["cls"].as_string(), case_fold(entry["name"].as_string()), entry["key"].as_string());
    }
    // Entries are ordered by class, then by name without regard to case, then by key. The key
    // decides between entries of one class with the same name.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(CatalogEditions, IdentityHashesOnlyTheCanonicalText) {
    // Card 6 is in the mask twice and card 0 once, which gives two copies of C6 and one of C0 in
    // the canonical text below.
    const Value registry = Value::map({
        {"direct_classifier_version", "c-9"},
        {"universe_id", 7},
        {"universe", small_universe()},
        {"classifier_display",
         Value::map({{"leaders", Value::list({Value::map({{"class_name", "MAGE"},
                                                          {"archetype_id", 2},
                                                          {"deck_mask", bits({6, 6, 0})}})})}})},
        {"archetype_names_by_class", Value::map({{"MAGE", Value::map({{"2", "Tempo Mage"}})}})},
    });
    const EditionDecks decks{.metadata = small_metadata(), .heroes_by_class = {}, .resolve = {}};
    const Value edition = edition_from_registry(registry, decks);
    const std::string canonical = canonical_edition_text(registry, edition["entries"]);
    // The text is compared character by character because the hash covers every space. Cards are
    // sorted by id, so C0 comes before C6 although the mask names 6 first, and the members of an
    // entry stand in alphabetical order. Class, code and anchor key are absent.
    EXPECT_EQ(canonical, R"(["c-9", [{"cards": [["C0", 1], ["C6", 2]], "key": "MAGE:2", "kind": "active", )"
                         R"("name": "Tempo Mage"}]])");
    EXPECT_EQ(edition["identity"], Value(sha256_hex(canonical)));

    // Card names, dbf ids and anchor keys are not part of it; the classifier
    // version and the names of archetypes are.
    const Value renamed = test_kit::with_members(registry, {{"universe", small_universe({{6, "Other"}}, 900)}});
    // Same identity with different entries: this is the case in which the edition store replaces
    // an edition in place.
    const Value same = edition_from_registry(renamed, decks);
    EXPECT_EQ(same["identity"], edition["identity"]);
    EXPECT_NE(same["entries"], edition["entries"]);
    // The entries stay the same here, so the changed version alone is enough to give a new
    // identity.
    const Value later = test_kit::with_members(registry, {{"direct_classifier_version", "c-10"}});
    EXPECT_NE(edition_from_registry(later, decks)["identity"], edition["identity"]);
    const Value fallback = test_kit::with_members(registry, {{"direct_classifier_version", nullptr},
                                                             {"archetype_catalog_revision", 5}});
    // The canonical text uses the classifier version as it stands, null included. The fallback to
    // the catalog revision applies only to the version member, so the two can differ for one
    // registry.
    EXPECT_EQ(canonical_edition_text(fallback, edition["entries"]).substr(0, 6), "[null,");
}

TEST(CatalogEditions, VersionAndUniverseFallbacks) {
    struct Case {
        const char* what;
        std::vector<Value::Entry> fields;
        Value version;
        Value universe;
    };
    // The version is the classifier version, else the catalog revision, else "local". Empty text,
    // 0 and false count as missing at each step. Values keep their type: 12 stays a number and
    // "12" stays text.
    const std::vector<Case> cases{
        {"classifier version", {{"direct_classifier_version", 12}, {"archetype_catalog_revision", 3}, {"universe_id", 7}}, 12, 7},
        {"classifier version as text", {{"direct_classifier_version", "12"}, {"universe_id", "7"}}, "12", "7"},
        {"empty text falls back", {{"direct_classifier_version", ""}, {"archetype_catalog_revision", 3}}, 3, nullptr},
        {"0 and false fall back", {{"direct_classifier_version", 0}, {"archetype_catalog_revision", false}}, "local", nullptr},
        {"nothing", {{"card_universe_version", 8}}, "local", 8},
        {"universe id first", {{"universe_id", 7}, {"card_universe_version", 8}}, "local", 7},
    };
    for (const Case& c : cases) {
        // Most of these registries hold nothing but the fields under test, and the decks are empty
        // as well. Building must cope with that and give an empty list of entries.
        const Value edition = edition_from_registry(Value::map(c.fields), EditionDecks{});
        EXPECT_EQ(edition["version"], c.version) << c.what;
        EXPECT_EQ(edition["universe"], c.universe) << c.what;
        EXPECT_EQ(edition["entries"], Value::list({})) << c.what;
    }
}

// Two MAGE archetypes (one with a leader of two cards, one whose leader mask
// holds no card) and a PRIEST archetype without a leader.
Value display_registry(Value seeds, bool displayed = true) {
    // Archetype 2 is marked automatic and 3 is marked false, which shows up later as name_status
    // "automatic" for one and "named" for the other.
    std::vector<Value::Entry> fields{
        {"universe_id", 7},
        {"universe", small_universe()},
        {"archetype_names_by_class", Value::map({{"MAGE", Value::map({{"2", "Tempo Mage"}, {"3", "Empty Mage"}})},
                                                 {"PRIEST", Value::map({{"4", "Lone Priest"}})}})},
        {"automatic_archetypes_by_class", Value::map({{"MAGE", Value::map({{"2", true}, {"3", false}})}})},
    };
    // Without the display classifier the whole member is missing, not just empty, and the seeds
    // passed in go unused. That is a different case from a classifier with no leaders.
    if (displayed) {
        // The second leader spells its class "Mage" and gives its id as text. Its mask is empty,
        // so it has no cards to show.
        fields.emplace_back(
            "classifier_display",
            Value::map({{"leaders", Value::list({
                                        Value::map({{"class_name", "MAGE"}, {"archetype_id", 2}, {"deck_mask", bits({6, 0})}}),
                                        Value::map({{"class_name", "Mage"}, {"archetype_id", "3"}, {"deck_mask", bits({})}}),
                                    })},
                        {"provisional_seeds", std::move(seeds)}}));
    }
    return Value::map(std::move(fields));
}

// Keys in the order of the edition, so a comparison checks the sorting together with which entries
// got in.
std::vector<std::string> entry_keys(const Value& edition) {
    std::vector<std::string> keys;
    for (const Value& entry : edition["entries"].items()) keys.push_back(entry["key"].as_string());
    return keys;
}

TEST(CatalogEditions, LeadersOfTheDisplayClassifierOnly) {
    const EditionDecks decks{.metadata = small_metadata(), .heroes_by_class = {}, .resolve = {}};
    // With the classifier present the leaders decide: three archetypes have names, but only one of
    // them has a leader with cards.
    const Value edition = edition_from_registry(display_registry(Value::list({})), decks);
    // The leader without cards and the archetype without a leader stay out.
    ASSERT_EQ(entry_keys(edition), (std::vector<std::string>{"MAGE:2"}));
    const Value& entry = edition["entries"].at(0);
    EXPECT_EQ(entry["name_status"], Value("automatic"));
    // Cards are listed even when they are too few for a deck code, so the cards and the code have
    // to be checked separately.
    EXPECT_EQ(entry["cards"].size(), 2U);
    EXPECT_TRUE(entry["code"].is_null());  // two cards are no deck

    // Without the display classifier every named archetype enters, with the
    // resolver's representative or none.
    int asked = 0;
    EditionDecks resolving = decks;
    // Returns null for a name it does not know, which is the resolver's way of saying that there
    // is no representative.
    resolving.resolve = [&](std::string_view name) -> Value {
        ++asked;
        if (name != "Lone Priest") return {};
        return Value::map({{"cards", Value::list({Value::map({{"card_id", "C9"}, {"copies", 2}})})},
                           {"deck_code", "AAECAQ=="},
                           {"class_name", "PRIEST"}});
    };
    const Value named = edition_from_registry(display_registry(Value::list({}), false), resolving);
    // One question for each of the three named archetypes, including the two that get no answer.
    EXPECT_EQ(asked, 3);
    // MAGE:3 comes before MAGE:2 because "Empty Mage" sorts before "Tempo Mage". The id does not
    // count unless the names are equal.
    ASSERT_EQ(entry_keys(named), (std::vector<std::string>{"MAGE:3", "MAGE:2", "PRIEST:4"}));
    for (const Value& mage : {named["entries"].at(0), named["entries"].at(1)}) {
        EXPECT_EQ(mage["cards"], Value::list({}));
        EXPECT_TRUE(mage["code"].is_null());
        // With no cards there is nothing to anchor to, so the anchor key is empty text while the
        // code is null.
        EXPECT_EQ(mage["anchor_key"], Value(""));
    }
    EXPECT_EQ(named["entries"].at(0)["name_status"], Value("named"));
    // The resolver's code is taken over as given. It is not rebuilt from the cards, since one card
    // with two copies would give no code.
    EXPECT_EQ(named["entries"].at(2)["code"], Value("AAECAQ=="));
    EXPECT_EQ(named["entries"].at(2)["cards"].size(), 1U);
}

TEST(CatalogEditions, ProvisionalSeeds) {
    const EditionDecks decks{.metadata = small_metadata(), .heroes_by_class = {}, .resolve = {}};
    const auto seed = [](std::vector<Value::Entry> fields) { return Value::map(std::move(fields)); };
    // The first seed matches the leader in class, in cards and in name once case is ignored, so it
    // is a duplicate. The second has card 0 twice, which is another deck. It also gives its class
    // in lower case under another member name, and is still read as MAGE.
    const Value edition = edition_from_registry(
        display_registry(Value::list({
            // The published Tempo Mage again: left out.
            seed({{"name", "TEMPO mage"}, {"class_name", "MAGE"}, {"deck_mask", bits({0, 6})}, {"seed_id", "s1"}}),
            // Only the copies differ: enters.
            seed({{"name", "Tempo Mage"}, {"class", "mage"}, {"deck_mask", bits({0, 0, 6})}, {"seed_id", "s2"}}),
            // Its class from its cards.
            seed({{"name", "Shadow Thing"}, {"deck_mask", bits({9, 1})}, {"seed_id", 3}}),
            // Neutral cards only: no class, left out.
            seed({{"name", "Nobody"}, {"deck_mask", bits({1})}, {"seed_id", "s4"}}),
            // No name: left out.
            seed({{"name", ""}, {"class_name", "MAGE"}, {"deck_mask", bits({7})}, {"seed_id", "s5"}}),
            // An undecodable mask: enters without cards.
            seed({{"name", "Wide Mage"}, {"class_name", "MAGE"}, {"deck_mask", std::string(30, '1')}, {"seed_id", "s6"}}),
        })),
        decks);
    // MAGE:2 and the seed s2 are both called "Tempo Mage", so their keys decide, and a digit sorts
    // before a letter. The numeric seed id 3 becomes text in its key.
    ASSERT_EQ(entry_keys(edition), (std::vector<std::string>{"MAGE:2", "MAGE:seed:s2", "MAGE:seed:s6", "PRIEST:seed:3"}));
    const Value& copies = edition["entries"].at(1);
    // Provisional entries have no name_status, so code that reads entries of both kinds must not
    // expect the member.
    EXPECT_EQ(keys_of(copies), (std::vector<std::string>{"key", "name", "cls", "anchor_key", "cards", "code", "kind"}));
    EXPECT_EQ(copies["kind"], Value("provisional"));
    EXPECT_FALSE(copies["anchor_key"].as_string().empty());
    // A mask that cannot be decoded costs the seed its cards and code but not its place in the
    // edition, because its name and class are known.
    EXPECT_EQ(edition["entries"].at(2)["cards"], Value::list({}));
    EXPECT_TRUE(edition["entries"].at(2)["code"].is_null());
    // Found from the cards, as the seed names no class: card 1 alone is neutral, as the "Nobody"
    // seed shows, so card 9 decides.
    EXPECT_EQ(edition["entries"].at(3)["cls"], Value("PRIEST"));
}

// The tool prints the canonical text and entries from which the identity can
// be computed again.
TEST(CatalogEditions, ToolPrintsTheCanonicalTextOfTheIdentity) {
    using namespace cards::test_support;
    // The first real archetype renamed to a name outside ASCII.
    MutableValue registry = thaw(real_edition_registry());
    // The names table is indexed by class and then by the id as text, so this deck supplies both
    // steps of the path to the name.
    const RealDeck& first = real_decks().front();
    registry["archetype_names_by_class"][first.class_name][std::to_string(first.archetype_id)] =
        MutableValue("\u5723\u5951\u9a91");
    std::vector<Value::Entry> heroes;
    for (const auto& [cls, dbf] : real_heroes()) heroes.emplace_back(cls, dbf);
    // The child process shares no memory with the test, so everything the edition depends on has
    // to go into this one file.
    const Value inputs = Value::map({{"registry", freeze(std::move(registry))},
                                     {"metadata", real_metadata()},
                                     {"heroes_by_class", Value::map(std::move(heroes))}});
    const lorvane::test::TempDir dir;
    const std::filesystem::path file = dir.path() / "inputs.json";
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete before the tool opens it.
    std::ofstream(file) << write_json(inputs);

    const lorvane::test::ProcessResult result = lorvane::test::run_test_tool({"catalog", "edition", file.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Value out = parse_json(result.out);
    // The same members as an edition, with the canonical text added, so the hash can be checked
    // from the output alone.
    EXPECT_EQ(keys_of(out), (std::vector<std::string>{"identity", "version", "universe", "canonical", "entries"}));
    const std::string& canonical = out["canonical"].as_string();
    EXPECT_TRUE(lower_hex_digest(out["identity"]));
    EXPECT_EQ(out["identity"], Value(sha256_hex(canonical)));
    // The raw literal holds backslashes and hex digits and not the characters themselves. The
    // canonical text is plain ASCII, and writing the name as UTF-8 would change the identity.
    EXPECT_NE(canonical.find(R"("name": "\u5723\u5951\u9a91")"), std::string::npos);
    EXPECT_EQ(out["version"], Value(REAL_EDITION_CLASSIFIER));
    ASSERT_EQ(out["entries"].size(), real_decks().size());

    // The canonical text again from the printed entries alone.
    std::string rebuilt = "[12, [";
    // The text opens with the version as a bare number. Each pass adds one entry in the printed
    // order, which the canonical text shares.
    for (std::size_t i = 0; i < out["entries"].size(); ++i) {
        const Value& entry = out["entries"].at(i);
        // A copy, because the cards have to be sorted for the canonical text while the printed
        // entry stays as it is.
        Value::Items pairs = entry["cards"].items();
        // Orders the pairs by card id and then by copies, the order in which the canonical text
        // holds them.
        std::sort(pairs.begin(), pairs.end(), [](const Value& a, const Value& b) {
            return std::pair(a.at(0).as_string(), a.at(1).as_int()) < std::pair(b.at(0).as_string(), b.at(1).as_int());
        });
        // The members are written by hand in alphabetical order with a space after each comma and
        // colon. A difference of one space would break the comparison below.
        rebuilt += (i > 0 ? ", " : "") + std::string(R"({"cards": )") +
                   write_json(Value::list(std::move(pairs)), JsonFormat{", ", ": ", true, true, std::nullopt}) +
                   R"(, "key": )" + write_json(entry["key"]) + R"(, "kind": )" + write_json(entry["kind"]) +
                   R"(, "name": )" + write_json(entry["name"]) + "}";
        EXPECT_EQ(entry["kind"], Value("active"));
        // The member is printed with the entry but was left out of the rebuilt text, so the match
        // below shows that it has no part in the identity.
        EXPECT_TRUE(entry.contains("name_status"));
    }
    rebuilt += "]]";
    EXPECT_EQ(rebuilt, canonical);
}

// The kept edition answers equal inputs; any changed input builds again, and
// every answer is the edition built afresh from the same inputs.
TEST(ResolverEditionCache, BuildsAgainOnlyWhenAnInputChanged) {
    const test::TempDir root;
    cards::DeckResolver resolver(root.path() / "profile", real_edition_registry());
    resolver.set_metadata(real_metadata());
    // Adds the shift to each hero's dbf id: 0 gives the real heroes, and 1 gives a map with the
    // same classes and other ids.
    const auto hero_map = [](std::int64_t shift) {
        std::vector<Value::Entry> heroes;
        for (const auto& [key, hero] : real_heroes()) heroes.emplace_back(key, hero + shift);
        return Value::map(std::move(heroes));
    };
    resolver.set_heroes_by_class(hero_map(0));

    ResolverEditionCache cache;
    // Builds without the cache. It refers to the resolver and does not copy it, so each call uses
    // the inputs as they are at that moment.
    const auto fresh = [&resolver](const Value& registry) {
        return edition_from_registry(registry, edition_decks(resolver));
    };
    const Value registry = real_edition_registry();
    const Value first = cache.edition(registry, resolver);
    EXPECT_EQ(cache.builds(), 1U);
    EXPECT_EQ(first, fresh(registry));
    ASSERT_EQ(first["entries"].size(), cards::test_support::real_decks().size());

    // An equal registry that is another object, in the resolver too.
    const Value copy = with_members(registry, {});
    // Makes sure that the copy is equal but not the same object. Otherwise the checks below would
    // pass even for a cache that compares objects only.
    ASSERT_FALSE(copy.same(registry));
    resolver.set_registry(copy);
    // same() asks for the very object that was kept, so an equal edition built again would fail
    // here.
    EXPECT_TRUE(cache.edition(copy, resolver).same(first));
    EXPECT_TRUE(cache.edition(registry, resolver).same(first));
    EXPECT_EQ(cache.builds(), 1U);

    struct Change {
        const char* what;
        // Applies the change to the resolver and returns the registry to ask for, since the cache
        // depends on both.
        std::function<Value()> apply;  // the registry asked for afterwards
    };
    const Value later = with_members(registry, {{"direct_classifier_version", REAL_EDITION_CLASSIFIER + 1}});
    // The changes build on each other and must run in this order: each starts from the state the
    // one before it left.
    const std::vector<Change> changes{
        {"another classifier version", [&] {
             resolver.set_registry(later);
             return later;
         }},
        {"the resolver on another registry", [&] {
             // The asked registry stays the same and only the resolver's own one changes, so a
             // cache that looked at its argument alone would return an outdated edition.
             resolver.set_registry(Value::map({}));
             return later;
         }},
        {"the resolver back on the asked one", [&] {
             // These are the inputs of the first change again, and still a build is expected: only
             // the latest edition is kept, not one for each set of inputs.
             resolver.set_registry(later);
             return later;
         }},
        {"other card metadata", [&] {
             resolver.set_metadata(small_metadata());
             return later;
         }},
        {"other heroes", [&] {
             // The same classes with other hero ids, so the cache must compare the values and not
             // only the keys.
             resolver.set_heroes_by_class(hero_map(1));
             return later;
         }},
    };
    std::size_t builds = cache.builds();
    for (const Change& change : changes) {
        const Value asked = change.apply();
        const Value edition = cache.edition(asked, resolver);
        // The expected count rises by one with each change, from 1 before the loop to 6 after the
        // fifth. Building twice for one change fails as well as not building.
        EXPECT_EQ(cache.builds(), ++builds) << change.what;
        EXPECT_EQ(edition, fresh(asked)) << change.what;
        // Asking again with nothing changed returns the kept object and leaves the count alone, so
        // each new edition is kept in turn.
        EXPECT_TRUE(cache.edition(asked, resolver).same(edition)) << change.what;
        EXPECT_EQ(cache.builds(), builds) << change.what;
    }
    EXPECT_EQ(cache.edition(later, resolver)["version"], Value(REAL_EDITION_CLASSIFIER + 1));
}

}  // namespace
}  // namespace lorvane::engine
