/*
 * Checks which cards a Discover effect could offer and how each answer is worded, resolving card
 * ids against hand-built match snapshots. Small invented metadata and policy maps let single rules
 * be checked by exact rows, while the later tests run the same resolver over a real card list and
 * the shipped policy. A resolver is built from metadata, a policy and a clock, then asked for a
 * card id and a snapshot; the result carries rows of id and count, a completeness flag and a note.
 * For the real list, a second, simpler implementation of the tribe rules computes the rows to
 * compare with. The clock is fixed, so results do not change with the day the tests run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/case_fold.h"
#include "base/json.h"
#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "features/overlay/discover_pools.h"
#include "runtime/profile/artwork_assets.h"
#include "support/fixtures.h"

namespace lorvane::overlay {
namespace {

using capture::OverlaySnapshot;
using capture::TrackedCard;
using Rows = std::vector<std::pair<std::string, std::int64_t>>;

// Kept in year-month-day form with leading zeros, because release dates are compared with it as
// plain strings.
const std::string TODAY = "2026-04-23";

// Builds one metadata entry. Cards that merely act as the source of an effect pass false for
// collectible, which keeps them out of the expected pools.
Value card(std::string name, std::string type, std::string set, std::string card_class, std::int64_t cost,
           std::vector<Value::Entry> extra = {}, bool collectible = true) {
    std::vector<Value::Entry> entries = {{"name", name},         {"type", type},   {"set", set},
                                         {"cardClass", card_class}, {"cost", cost}, {"collectible", collectible}};
    // The extra entries are owned by this call, so they can be moved out one by one.
    for (auto& e : extra) entries.push_back(std::move(e));
    return Value::map(std::move(entries));
}

Value dragon(std::string name, std::string set, std::string card_class, std::int64_t cost = 3,
             std::vector<Value::Entry> extra = {}) {
    // The list is taken by value, so adding the race here leaves the caller's entries untouched.
    extra.emplace_back("races", Value::list({"DRAGON"}));
    return card(std::move(name), "MINION", std::move(set), std::move(card_class), cost, std::move(extra));
}

// Each dragon differs from D_STD in one or two properties, so a wrong row points at the rule that
// failed. D_NODATE has a set without a release date, D_RUNE needs 2 + 1 = 3 runes, D_CTHUN carries
// a special mechanic, D_MAGE has another class, and the two Twin Drakes share a name across two
// sets. Changing an entry can alter the expected rows of several tests.
const Value& small_metadata() {
    static const Value metadata = Value::map({
        {"SRC", card("Seeker", "SPELL", "SPACE", "MAGE", 2, {{"text", "<b>Discover</b> a Dragon."}}, false)},
        {"MANA", card("Measure", "SPELL", "SPACE", "PRIEST", 1,
                      {{"text", "Discover a card with Cost equal to your remaining Mana Crystals."}}, false)},
        {"DECKER", card("Digger", "SPELL", "SPACE", "PRIEST", 1, {{"text", "Discover a card from your deck."}}, false)},
        {"MURLOCER", card("Fisher", "SPELL", "SPACE", "MAGE", 1, {{"text", "Discover a Murloc."}}, false)},
        {"PAST", card("Old", "SPELL", "SPACE", "PRIEST", 1, {{"text", "Discover a Dragon from the past."}}, false)},
        {"HERO_PRIEST", card("Priest", "HERO", "CORE", "PRIEST", 0, {}, false)},
        {"D_STD", dragon("Space Drake", "SPACE", "NEUTRAL")},
        {"D_WILD", dragon("Old Drake", "GVG", "NEUTRAL")},
        {"D_NODATE", dragon("New Drake", "NEWSET", "NEUTRAL")},
        {"D_TWIN_B", dragon("Twin Drake", "SPACE", "NEUTRAL")},
        {"D_TWIN_A", dragon("Twin Drake", "CORE", "NEUTRAL")},
        {"D_RUNE", dragon("Rune Drake", "SPACE", "NEUTRAL", 3, {{"runeCost", Value::map({{"blood", 2}, {"frost", 1}})}})},
        {"D_CTHUN", dragon("Cult Drake", "SPACE", "NEUTRAL", 3, {{"mechanics", Value::list({"CTHUN"})}})},
        {"D_PRIEST", dragon("Holy Drake", "SPACE", "PRIEST", 4)},
        {"D_MAGE", dragon("Arcane Drake", "SPACE", "MAGE")},
        {"M_MAGE", card("Mage Murloc", "MINION", "SPACE", "MAGE", 2, {{"races", Value::list({"MURLOC"})}})},
        {"S_PRIEST", card("Prayer", "SPELL", "SPACE", "PRIEST", 4)},
    });
    return metadata;
}

// The lists overlap on purpose: "gvg" is in the Wild list alone, and "newset" is in the Standard
// list but has no release date. Set names are lower case here while the cards spell them in upper
// case, so the lookup has to fold case.
const Value& small_policy() {
    static const Value policy = Value::map({
        {"schema_version", 1},
        {"standard_sets", Value::list({"core", "space", "newset"})},
        {"wild_sets", Value::list({"core", "space", "gvg"})},
        {"set_release_dates", Value::map({{"core", "2020-01-01"}, {"space", "2024-11-05"}, {"gvg", "2014-12-08"}})},
    });
    return policy;
}

// Passing another policy replaces the default one; an empty map stands for a policy that has
// nothing to offer.
DiscoverPools small_pools(std::optional<Value> policy = small_policy()) {
    return DiscoverPools(small_metadata(), std::move(policy), [] { return TODAY; });
}

TrackedCard tracked(std::int64_t entity, std::int64_t player, std::string card_id, std::string zone) {
    TrackedCard c;
    c.entity_id = entity;
    c.player = player;
    c.card_id = std::move(card_id);
    c.zone = std::move(zone);
    c.original = true;
    return c;
}

// A match in which player 1 is a Priest and player 2 holds one card whose id is unknown. Tests
// copy it and change one thing at a time.
OverlaySnapshot priest_game(std::string format = "FT_STANDARD") {
    OverlaySnapshot s;
    s.key = "g";
    s.format = std::move(format);
    s.local_player = 1;
    s.local_hero_id = "HERO_PRIEST";
    s.cards.push_back(tracked(90, 2, "", "HAND"));
    return s;
}

// Each row pairs a source card and a snapshot with the full expected result. In Standard, D_TWIN_A
// comes first because its set is Core, and the others follow by id. D_TWIN_B is dropped as a
// second card of the same name, D_WILD for its set and D_NODATE for its missing date.
TEST(DiscoverPools, CatalogClausesFollowPolicyClassAndPrinting) {
    const DiscoverPools pools = small_pools();
    const OverlaySnapshot standard = priest_game();
    const OverlaySnapshot wild = priest_game("FT_WILD");
    OverlaySnapshot mana = priest_game();
    // Player 1 has 4 mana left, so the MANA clause must match the two collectible Priest cards
    // that cost 4, a minion and a spell. Without this entry the same clause reports that live
    // information is needed.
    mana.available_mana = {{1, 4}};
    OverlaySnapshot twist = priest_game("FT_TWIST");

    struct Case {
        std::string name;
        std::string card_id;
        const OverlaySnapshot* snapshot;
        DiscoverResult expected;
        std::optional<Value> policy = small_policy();
    };
    const std::string ok(POOL_NOTE);
    // Two rows need explaining. "from the past" yields D_WILD because its set is in the Wild list
    // and not in the Standard one. "class fallback" has a Priest player but no Priest or neutral
    // Murloc, so the pool comes from the Mage class of the source card.
    const std::vector<Case> cases = {
        {"no snapshot", "SRC", nullptr, {{}, false, std::string(NOTE_NEEDS_MATCH)}},
        {"standard", "SRC", &standard, {{{"D_TWIN_A", 1}, {"D_PRIEST", 1}, {"D_STD", 1}}, true, ok}},
        {"wild", "SRC", &wild, {{{"D_TWIN_A", 1}, {"D_PRIEST", 1}, {"D_STD", 1}, {"D_WILD", 1}}, true, ok}},
        {"from the past", "PAST", &standard, {{{"D_WILD", 1}}, true, ok}},
        {"twist", "SRC", &twist, {{}, false, std::string(NOTE_NO_POLICY)}},
        {"no policy", "SRC", &standard, {{}, false, std::string(NOTE_NO_POLICY)}, Value::map({})},
        {"remaining mana", "MANA", &mana, {{{"D_PRIEST", 1}, {"S_PRIEST", 1}}, true, ok}},
        {"mana unknown", "MANA", &standard, {{}, false, std::string(NOTE_NEEDS_LIVE_INFORMATION)}},
        {"class fallback", "MURLOCER", &standard, {{{"M_MAGE", 1}}, true, ok}},
        {"not a Discover card", "D_STD", &standard, {}},
    };
    for (const Case& c : cases) {
        // The policy differs between cases, so each case gets its own resolver.
        const DiscoverPools local = small_pools(c.policy);
        const auto result = local.resolve(c.card_id, c.snapshot);
        // A card without a Discover clause gives no result at all, which differs from an empty
        // pool with a note; the expected value of this row is not compared.
        if (c.name == "not a Discover card") {
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(*result, c.expected) << c.name;
    }
    // The notes are the player's texts.
    EXPECT_EQ(pools.resolve("SRC", nullptr)->note, "A live match is needed to determine the Discover pool.");
    EXPECT_EQ(pools.resolve("SRC", &twist)->note, "The generation format policy is unavailable.");
    EXPECT_EQ(pools.resolve("SRC", &standard)->note, "Eligible Discover possibilities · not the actual offered choices");
}

TEST(DiscoverPools, AClauseThatNeedsMoreThanItsTextNamesWhatItNeeds) {
    // The note is the clause's own text, kept after the clause is done with.
    const DiscoverPools pools(Value::map({{"RUNER", card("Runer", "SPELL", "SPACE", "DEATHKNIGHT", 2,
                                                         {{"text", "<b>Discover</b> a Rune card."}})}}),
                              small_policy(), [] { return TODAY; });
    const OverlaySnapshot game = priest_game();
    const auto result = pools.resolve("RUNER", &game);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->complete);
    EXPECT_EQ(result->note, "This effect needs the selected rune.");
}

// A policy that cannot be used must load as an empty map instead of throwing, and the resolver
// must then answer with the missing-policy note. The inputs cover a different schema version, a
// list at the top level, truncated JSON and a byte that is not valid UTF-8.
TEST(DiscoverPools, UnusablePolicyFilesReadAsEmpty) {
    const test::TempDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"v2.json", R"({"schema_version": 2, "standard_sets": ["space"]})"},
        {"list.json", R"([{"schema_version": 1}])"},
        {"broken.json", R"({"schema_version": 1,)"},
        {"latin1.json", "{\"schema_version\": 1, \"x\": \"\xe9\"}"},
    };
    const OverlaySnapshot standard = priest_game();
    for (const auto& [name, text] : files) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is loaded.
        std::ofstream(dir.path() / name) << text;
        const Value policy = load_generation_policy(dir.path() / name);
        EXPECT_TRUE(policy.is_map() && policy.size() == 0) << name;
        EXPECT_EQ(small_pools(policy).resolve("SRC", &standard)->note, NOTE_NO_POLICY) << name;
    }
    EXPECT_EQ(load_generation_policy(dir.path() / "missing.json").size(), 0u);
    const Value shipped = load_generation_policy(runtime::asset_path(GENERATION_POLICY_ASSET));
    EXPECT_EQ(shipped["schema_version"], Value(1));
    EXPECT_FALSE(shipped["wild_sets"].items().empty());
    EXPECT_TRUE(load_generation_policy().same(load_generation_policy()));
}

// A clause about the deck counts the cards seen there and applies neither format nor class rules:
// D_WILD and D_MAGE stay in the rows for a Priest in Standard. Rows keep the order in which ids
// first appear, with copies added up, so the two D_STD become one row of 2.
TEST(DiscoverPools, ZoneClausesCountRevealedCards) {
    const DiscoverPools pools = small_pools();
    OverlaySnapshot game = priest_game();
    const std::vector<std::string> deck = {"D_STD", "D_STD", "D_PRIEST", "S_PRIEST", "S_PRIEST", "D_MAGE", "D_WILD", "D_TWIN_B"};
    std::int64_t entity = 10;
    for (const std::string& id : deck) game.cards.push_back(tracked(entity++, 1, id, "DECK"));
    game.cards.push_back(tracked(entity++, 1, "D_RUNE", "HAND"));  // left the deck
    const auto full = pools.resolve("DECKER", &game);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->rows, (Rows{{"D_STD", 2}, {"D_PRIEST", 1}, {"S_PRIEST", 2}, {"D_MAGE", 1}, {"D_WILD", 1}, {"D_TWIN_B", 1}}));
    EXPECT_TRUE(full->complete);

    OverlaySnapshot unknown = game;
    // A deck card without an id adds no row, but the pool can no longer be called complete.
    unknown.cards.push_back(tracked(entity++, 1, "", "DECK"));
    const auto partial = pools.resolve("DECKER", &unknown);
    EXPECT_EQ(partial->rows, full->rows);
    EXPECT_FALSE(partial->complete);
    EXPECT_EQ(partial->note, NOTE_UNIDENTIFIED_DECK);

    OverlaySnapshot opponent = game;
    // This snapshot starts from the fully identified one, so the incomplete result below cannot
    // come from a nameless card in player 1's deck.
    opponent.cards.push_back(tracked(entity++, 2, "D_MAGE", "DECK"));
    // With false as the last argument the clause is read from player 2's side, so player 1's deck
    // must not leak into the rows.
    const auto theirs = pools.resolve("DECKER", &opponent, false);
    EXPECT_EQ(theirs->rows, (Rows{{"D_MAGE", 1}}));
    EXPECT_FALSE(theirs->complete);
    EXPECT_EQ(theirs->note, "Only revealed opponent cards are available.");
}

// The class of a side comes from its hero when that is known, then from the cards seen on that
// side, then from the card passed in.
TEST(DiscoverPools, SideClassAndCardClasses) {
    const DiscoverPools pools = small_pools();
    OverlaySnapshot game = priest_game();
    EXPECT_EQ(pools.side_class(game, Value(), true), "PRIEST");
    game.local_hero_id.clear();
    game.cards.push_back(tracked(5, 1, "D_MAGE", "HAND"));
    game.cards.push_back(tracked(6, 1, "D_PRIEST", "HAND"));
    EXPECT_EQ(pools.side_class(game, Value(), true), "MAGE");  // a tie goes to the class counted first
    // Player 2 has no known hero and a single card without an id, so the class of the given card
    // decides.
    EXPECT_EQ(pools.side_class(game, small_metadata()["D_PRIEST"], false), "PRIEST");
    // Class names are put in upper case, lose their spaces and are listed once, in first-seen
    // order: "mage", "Demon Hunter", "MAGE" becomes MAGE, DEMONHUNTER.
    EXPECT_EQ(card_classes(Value::map({{"classes", Value::list({"mage", "Demon Hunter", "MAGE"})}})),
              (std::vector<std::string>{"MAGE", "DEMONHUNTER"}));
    EXPECT_EQ(card_classes(Value::map({{"card_class", "rogue"}})), (std::vector<std::string>{"ROGUE"}));
    // A null card counts as neutral.
    EXPECT_EQ(card_classes(Value()), (std::vector<std::string>{"NEUTRAL"}));
}

// The real 2403971 card list as a metadata map, in file order.
const Value& real_metadata() {
    // The list is read and parsed on first use, then shared by the tests that need it.
    static const Value metadata = [] {
        const Value list =
            parse_json(test::read_file(test::shared_fixture("cards/build-240397/cards.collectible.json")));
        std::vector<Value::Entry> entries;
        for (const Value& c : list.items()) entries.emplace_back(c["id"].as_string(), c);
        return Value::map(std::move(entries));
    }();
    return metadata;
}

// Returns the first hero of the class in map order, or an empty string if there is none. Callers
// should check for that, since an empty hero id makes the resolver work out the class by other
// means.
std::string hero_of(const std::string& card_class) {
    for (const auto& [id, c] : real_metadata().as_map()) {
        if (c["type"] == Value("HERO") && c["cardClass"] == Value(card_class)) return id;
    }
    return {};
}

// A plain reading of the catalog rules for one tribe, without the resolver.
Rows expected_tribe_pool(const Value& policy, bool wild, const std::string& tribe, const std::string& race,
                         const std::string& source_id, const std::string& player_class) {
    std::set<std::string> sets;
    for (const Value& s : policy[wild ? "wild_sets" : "standard_sets"].items()) sets.insert(s.as_string());
    std::vector<std::pair<std::string, Value>> kept;
    const std::string source_name = real_metadata()[source_id]["name"].as_string();
    for (const auto& [id, c] : real_metadata().as_map()) {
        if (c["type"] != Value("MINION") || !c["collectible"].is_bool()) continue;
        // A card of race ALL belongs to every tribe, whether the race stands in the single field
        // or in the list.
        bool has_race = c["race"] == Value(race) || c["race"] == Value("ALL");
        for (const Value& r : c["races"].is_list() ? c["races"].items() : Value::Items{}) {
            has_race = has_race || r == Value(race) || r == Value("ALL");
        }
        if (!has_race) continue;
        // The policy spells its sets in lower case, so the card's set is folded before both
        // lookups.
        const std::string set = lower_case(c["set"].as_string());
        const Value& date = policy["set_release_dates"][set];
        // Dates in this form sort as text, so "2024-11-05" passes and a set released on the fixed
        // day itself still counts. A set without a date is left out.
        if (!sets.contains(set) || !date.is_string() || date.as_string() > TODAY) continue;
        // A list of classes takes precedence over the single class field, which matters for cards
        // of several classes.
        std::vector<Value> classes = c["classes"].is_list() ? c["classes"].items() : Value::Items{c["cardClass"]};
        if (std::none_of(classes.begin(), classes.end(),
                         [&](const Value& k) { return k == Value(player_class) || k == Value("NEUTRAL"); })) {
            continue;
        }
        std::int64_t runes = 0;
        if (c["runeCost"].is_map()) {
            for (const auto& [k, v] : c["runeCost"].as_map()) runes += v.as_int();
        }
        // Costs of 3 or more runes are excluded, and so is any printing that shares the source
        // card's name, not just its id.
        if (runes >= 3 || c["name"].as_string() == source_name) continue;
        kept.emplace_back(id, c);
    }
    (void)tribe;
    // Sorting has to come before names are made unique: with Core printings in front, the Core
    // copy is the one kept when a card exists in several sets.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        const bool ca = lower_case(a.second["set"].as_string()) == "core";
        const bool cb = lower_case(b.second["set"].as_string()) == "core";
        return ca != cb ? ca : a.first < b.first;
    });
    Rows rows;
    std::set<std::string> names;
    for (const auto& [id, c] : kept) {
        // The insert succeeds only for the first card of a name; later printings are skipped.
        if (names.insert(c["name"].as_string()).second) rows.emplace_back(id, 1);
    }
    return rows;
}

TEST(DiscoverPools, RealCardListPools) {
    const Value& policy = load_generation_policy(runtime::asset_path(GENERATION_POLICY_ASSET));
    const DiscoverPools pools(real_metadata(), policy, [] { return TODAY; });
    OverlaySnapshot game;
    game.format = "FT_STANDARD";
    game.local_player = 1;
    game.local_hero_id = hero_of("PRIEST");
    // Guards the comparisons below, which assume a known Priest hero.
    ASSERT_FALSE(game.local_hero_id.empty());

    const auto standard = pools.resolve("CORE_DRG_229", &game);
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->rows, expected_tribe_pool(policy, false, "DRAGON", "DRAGON", "CORE_DRG_229", "PRIEST"));
    // A minimum size keeps the comparison above from passing with two empty or nearly empty lists.
    EXPECT_GT(standard->rows.size(), 5u);
    EXPECT_TRUE(standard->complete);
    EXPECT_EQ(standard->note, POOL_NOTE);

    game.format = "FT_WILD";
    const auto wild = pools.resolve("CORE_DRG_229", &game);
    EXPECT_EQ(wild->rows, expected_tribe_pool(policy, true, "DRAGON", "DRAGON", "CORE_DRG_229", "PRIEST"));
    // Wild must offer more rows than Standard for the same card, which shows that the format
    // change took effect.
    EXPECT_GT(wild->rows.size(), standard->rows.size());

    game.local_hero_id = hero_of("WARRIOR");
    const auto mechs = pools.resolve("BOT_299", &game);
    ASSERT_TRUE(mechs);
    // Card data spells this tribe MECHANICAL, and that is the value matched; the shorter name is
    // not used in the computation.
    EXPECT_EQ(mechs->rows, expected_tribe_pool(policy, true, "MECH", "MECHANICAL", "BOT_299", "WARRIOR"));
    EXPECT_GT(mechs->rows.size(), 20u);
}

// Guards the shipped policy against gaps as sets are added: a set missing from the Wild list or
// lacking a release date would silently drop its cards from pools.
TEST(DiscoverPools, EverySetOfTheRealCardListThatWildOffersHasItsRelease) {
    const Value& policy = load_generation_policy(runtime::asset_path(GENERATION_POLICY_ASSET));
    std::set<std::string> wild;
    for (const Value& set : policy["wild_sets"].items()) wild.insert(set.as_string());
    // Never in Wild, or without a release date in the card data at hand.
    const std::set<std::string> apart = {"hero_skins", "vanilla", "cataclysm", "event"};
    std::map<std::string, std::int64_t> cards;
    // Counts cards per set under the lower-case name the policy uses.
    for (const auto& [id, card] : real_metadata().as_map()) ++cards[lower_case(card["set"].as_string())];
    for (const auto& [set, count] : cards) {
        // Names the set in any failure inside the loop, including the fatal check on the date.
        SCOPED_TRACE(set);
        if (apart.contains(set)) {
            // An excluded set must also be absent from the Wild list, so the exclusions cannot go
            // stale unnoticed.
            EXPECT_FALSE(wild.contains(set));
            continue;
        }
        EXPECT_TRUE(wild.contains(set)) << count << " cards";
        const Value& date = policy["set_release_dates"][set];
        ASSERT_TRUE(date.is_string());
        EXPECT_LE(date.as_string(), std::string(TODAY));
    }
    // The opposite direction: sets the policy lists need a date even if no card in the list
    // belongs to them.
    for (const std::string& set : wild) EXPECT_TRUE(policy["set_release_dates"][set].is_string()) << set;
    EXPECT_EQ(cards["wonders"], 147);

    // A Wild Discover of a Dragon offers the set's Dragons.
    OverlaySnapshot game;
    game.format = "FT_WILD";
    game.local_player = 1;
    game.local_hero_id = hero_of("PRIEST");
    const DiscoverPools pools(real_metadata(), policy, [] { return TODAY; });
    const auto dragons = pools.resolve("CORE_DRG_229", &game);
    ASSERT_TRUE(dragons);
    std::set<std::string> offered;
    for (const auto& [id, count] : dragons->rows) {
        // The prefix test skips Core reprints, whose ids begin with CORE_ even when WON_ follows.
        if (id.starts_with("WON_")) offered.insert(id);
    }
    // WON_065 shares its name with CORE_WON_065, which the pool keeps.
    EXPECT_EQ(offered, (std::set<std::string>{"WON_066", "WON_140", "WON_143", "WON_146"}));
}

}  // namespace
}  // namespace lorvane::overlay
