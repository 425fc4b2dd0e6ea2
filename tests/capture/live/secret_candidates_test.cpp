// The Standard secret pool from a metadata map and a policy file, and the
// candidates of each opponent secret.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "capture/live/scripted_game.h"
#include "capture/live/secret_candidates.h"
#include "runtime/profile/artwork_assets.h"
#include "support/fixtures.h"

namespace lorvane::capture {
namespace {

using test::bracket;
using test::create;
using test::game_header;
using test::RUNNING;
using test::ScriptedGame;

// One day before the release date the fixture gives next_set, so NEW_001 stays out of the pool
// unless a test passes a later date.
constexpr std::string_view TODAY = "2026-04-23";

// Builds one metadata entry of type SPELL. A card that is no secret still has a mechanics list,
// only an empty one.
Value secret_candidates_card(std::string_view name, std::string_view set, std::vector<std::string> classes, bool secret = true,
           bool collectible = true) {
    Value::Items class_items;
    for (const auto& c : classes) class_items.emplace_back(c);
    Value::Items mechanics;
    if (secret) mechanics.emplace_back("SECRET");
    std::vector<Value::Entry> entries = {{"name", name}, {"set", set}, {"collectible", collectible},
                                         {"mechanics", Value::list(std::move(mechanics))}, {"type", "SPELL"}};
    // A single class is written as the string cardClass, any other number as the list classes.
    // Passing {"MAGE"} gives cardClass MAGE, while {"HUNTER", "MAGE"} gives a two-element list, so
    // the tests cover both shapes.
    if (class_items.size() == 1) {
        entries.emplace_back("cardClass", class_items[0]);
    } else {
        entries.emplace_back("classes", Value::list(std::move(class_items)));
    }
    return Value::map(std::move(entries));
}

// Apart from the plain secrets, entries differ from a poolable card in one respect each: VANILLA
// and NAXX are sets the fixture's policy does not list, NEXT_SET is listed but unreleased at
// TODAY, TOKEN_1 is not collectible and SPELL_1 has no SECRET mechanic. Counterspell appears three
// times to test the choice between printings.
Value secret_candidates_metadata() {
    return Value::map({
        {"EX1_287", secret_candidates_card("Counterspell", "EXPERT1", {"MAGE"})},
        {"EX1_610", secret_candidates_card("Explosive Trap", "CORE", {"HUNTER"})},
        {"CORE_EX1_287", secret_candidates_card("Counterspell", "CORE", {"MAGE"})},
        {"VAN_EX1_287", secret_candidates_card("Counterspell", "VANILLA", {"MAGE"})},
        {"EX1_289", secret_candidates_card("Ice Barrier", "CORE", {"MAGE"})},
        {"NEW_001", secret_candidates_card("Tomorrow's Secret", "NEXT_SET", {"MAGE"})},
        {"MULTI_1", secret_candidates_card("Shared Secret", "CORE", {"HUNTER", "MAGE"})},
        {"TOKEN_1", secret_candidates_card("Token Secret", "CORE", {"MAGE"}, true, false)},
        {"SPELL_1", secret_candidates_card("Plain Spell", "CORE", {"MAGE"}, false)},
        {"OLD_001", secret_candidates_card("Rotated Secret", "NAXX", {"MAGE"})},
    });
}

// Gives each test its own temporary directory with a fresh policy file, so a test may overwrite
// the policy without affecting the others.
class SecretPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is a temporary, closed at the end of this statement, so the policy is fully
        // written before a test reads it. Set names are lower case here and upper case in the
        // metadata, which the pool has to match up.
        std::ofstream(policy_) << R"({"standard_sets": ["core", "expert1", "next_set"],
            "set_release_dates": {"core": "2025-03-25", "expert1": "2014-03-11", "next_set": "2026-04-24"}})";
    }
    // Must be declared before policy_, whose initializer calls dir_.path(); members are
    // initialized in declaration order.
    lorvane::test::TempDir dir_;
    std::filesystem::path policy_ = dir_.path() / "generation_policy.json";
};

// Joins name and id, as in "Counterspell=CORE_EX1_287", so that a failed comparison also shows
// which printing was kept.
std::vector<std::string> names(const SecretPool& pool) {
    std::vector<std::string> out;
    for (const auto& entry : *pool) out.push_back(entry.name + "=" + entry.card_id);
    return out;
}

TEST_F(SecretPoolTest, StandardReleasedSecretsOnePerName) {
    const SecretPool pool = standard_secret_pool(secret_candidates_metadata(), TODAY, policy_);
    // In map order; the CORE_ reprint replaces the first printing of its name.
    EXPECT_EQ(names(pool), (std::vector<std::string>{"Counterspell=CORE_EX1_287", "Explosive Trap=EX1_610",
                                                      "Ice Barrier=EX1_289", "Shared Secret=MULTI_1"}));
    // Both metadata shapes end up as a list: classes keeps its two entries in order, and the
    // string cardClass becomes a list of one.
    EXPECT_EQ((*pool)[3].classes, (std::vector<std::string>{"HUNTER", "MAGE"}));
    EXPECT_EQ((*pool)[0].classes, std::vector<std::string>{"MAGE"});
    // Released the day after: in the pool from that day on.
    EXPECT_EQ(standard_secret_pool(secret_candidates_metadata(), "2026-04-24", policy_)->size(), 5u);
}

TEST_F(SecretPoolTest, UnreadablePolicyGivesAnEmptyPool) {
    EXPECT_TRUE(standard_secret_pool(secret_candidates_metadata(), TODAY, dir_.path() / "missing.json")->empty());
    // Opening the stream truncates the fixture's policy, so only the malformed text remains.
    std::ofstream(policy_) << "{not json";
    EXPECT_TRUE(standard_secret_pool(secret_candidates_metadata(), TODAY, policy_)->empty());
    std::ofstream(policy_) << R"({"standard_sets": ["core"]})";  // no dates: not yet released
    EXPECT_TRUE(standard_secret_pool(secret_candidates_metadata(), TODAY, policy_)->empty());
}

// Bob (player 2) holds secret 20 of class `klass` (none when empty) and a
// quest 21; Alice (player 1) secret 22.
std::shared_ptr<const OverlaySnapshot> secrets_game(std::string_view klass, std::string_view format = "FT_STANDARD",
                                                    const std::string& moves = {}) {
    std::string header = game_header();
    if (format != "FT_STANDARD") {
        // The replacement relies on game_header() containing exactly this text; if the header's
        // format line changes, this string must change with it.
        const std::string from = "FormatType=FT_STANDARD";
        header.replace(header.find(from), from.size(), "FormatType=" + std::string(format));
    }
    // Cards start outside the secret zone and are moved there by later tag changes, as in a
    // running game. Card 11 is a spell in Alice's hand that `moves` can play.
    std::string script = header + create(20, 2, "DECK", "", "SPELL") + create(21, 2, "DECK", "", "SPELL") +
                         create(22, 1, "DECK", "EX1_287", "SPELL") + create(11, 1, "HAND", "CS2_029", "SPELL") + RUNNING +
                         "TAG_CHANGE Entity=20 tag=SECRET value=1\n";
    // The class is a tag number: the tests below see 4 reported as Mage and 14 as Demonhunter.
    // With an empty klass the line is left out altogether, so the game never states a class.
    if (!klass.empty()) script += "TAG_CHANGE Entity=20 tag=CLASS value=" + std::string(klass) + "\n";
    script += "TAG_CHANGE Entity=20 tag=ZONE value=SECRET\n"
              "TAG_CHANGE Entity=21 tag=QUEST value=1\n"
              "TAG_CHANGE Entity=21 tag=ZONE value=SECRET\n"
              "TAG_CHANGE Entity=22 tag=SECRET value=1\n"
              "TAG_CHANGE Entity=22 tag=ZONE value=SECRET\n" +
              moves;
    ScriptedGame g;
    g.feed(script);
    // The snapshot is shared, so it outlives the local game that produced it.
    return g.snapshot();
}

std::vector<std::string> ids(const SecretCandidates& c) { return c.cards; }

TEST_F(SecretPoolTest, CandidatesOfTheOpponentsSecrets) {
    const SecretPool pool = standard_secret_pool(secret_candidates_metadata(), TODAY, policy_);
    const auto mage = secrets_game("4");
    auto result = standard_secret_candidates(*mage, secret_candidates_metadata(), {}, pool);
    ASSERT_EQ(result.size(), 1u);  // not the quest, not Alice's own secret
    EXPECT_EQ(result[0].entity_id, 20);
    EXPECT_EQ(result[0].player, 2);
    // Explosive Trap is a Hunter card and drops out of the pool of four. Shared Secret stays,
    // because one of its two classes is MAGE.
    EXPECT_EQ(ids(result[0]), (std::vector<std::string>{"CORE_EX1_287", "EX1_289", "MULTI_1"}));
    EXPECT_TRUE(result[0].excluded.empty());
    EXPECT_EQ(result[0].note, "Candidates, not revealed identities. Mage Standard pool.");

    // The same built from the policy file with the given date.
    EXPECT_EQ(standard_secret_candidates(*mage, secret_candidates_metadata(), {}, nullptr, TODAY).size(), 1u);

    // With no class known, nothing is filtered by class and all four pool cards remain, Explosive
    // Trap included.
    const auto unknown = secrets_game("");
    result = standard_secret_candidates(*unknown, secret_candidates_metadata(), {}, pool);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(ids(result[0]), (std::vector<std::string>{"CORE_EX1_287", "EX1_610", "EX1_289", "MULTI_1"}));
    EXPECT_EQ(result[0].note, "Candidates, not revealed identities. Secret class is unknown; all Standard classes are included.");

    // No card in the pool has this class. The secret is still reported, with the note telling the
    // user why its list is empty.
    const auto demon_hunter = secrets_game("14");
    result = standard_secret_candidates(*demon_hunter, secret_candidates_metadata(), {}, pool);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].note,
              "Candidates, not revealed identities. Demonhunter Standard pool. No candidates remain: reset manual "
              "exclusions or check the format/catalog.");
}

TEST_F(SecretPoolTest, AutomaticAndManualExclusions) {
    const SecretPool pool = standard_secret_pool(secret_candidates_metadata(), TODAY, policy_);
    // Alice casts a spell: not Counterspell. She rules out Ice Barrier by hand.
    const auto played = secrets_game("4", "FT_STANDARD",
                                     "BLOCK_START BlockType=PLAY Entity=" + bracket(11, "HAND", 1, "CS2_029", "Fireball") +
                                         " EffectCardId= EffectIndex=0 Target=0 SubOption=-1\n"
                                         "TAG_CHANGE Entity=11 tag=ZONE value=PLAY\nBLOCK_END\n");
    // Manual exclusions are keyed by the secret's entity id and hold card names, not card ids. The
    // entry for 99 matches no secret in the game, so it must not remove Shared Secret from secret
    // 20.
    const ManualExclusions manual = {{20, {"Ice Barrier"}}, {99, {"Shared Secret"}}};
    const auto result = standard_secret_candidates(*played, secret_candidates_metadata(), manual, pool);
    ASSERT_EQ(result.size(), 1u);
    // Of the three Mage candidates, CORE_EX1_287 falls to Alice's spell and EX1_289 to the manual
    // entry, which leaves MULTI_1.
    EXPECT_EQ(ids(result[0]), std::vector<std::string>{"MULTI_1"});
    // Automatic and manual exclusions are reported together in one list of names.
    EXPECT_EQ(result[0].excluded, (std::vector<std::string>{"Counterspell", "Ice Barrier"}));

    // Counterspell is not named here because the game already rules it out; these two names remove
    // the remaining candidates. The secret must keep its entry even so.
    const ManualExclusions everything = {{20, {"Ice Barrier", "Shared Secret"}}};
    const auto none = standard_secret_candidates(*played, secret_candidates_metadata(), everything, pool);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].cards.empty());
    EXPECT_TRUE(none[0].note.ends_with(" No candidates remain: reset manual exclusions or check the format/catalog."));
}

TEST_F(SecretPoolTest, NoPoolOrNoStandardGame) {
    const auto mage = secrets_game("4");
    // The policy path does not exist, so the pool passed in is empty but not null. Each opponent
    // secret still gets an entry, only without cards.
    const auto result =
        standard_secret_candidates(*mage, secret_candidates_metadata(), {}, standard_secret_pool(secret_candidates_metadata(), TODAY, dir_.path() / "none"));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_TRUE(result[0].cards.empty());
    EXPECT_EQ(result[0].note,
              "Candidates, not revealed identities. Mage Standard pool. No candidates remain: reset manual exclusions "
              "or check the format/catalog.");

    const SecretPool pool = standard_secret_pool(secret_candidates_metadata(), TODAY, policy_);
    // Outside Standard the result has no entries at all, unlike the empty pool above, where the
    // secret is listed without candidates.
    EXPECT_TRUE(standard_secret_candidates(*secrets_game("4", "FT_WILD"), secret_candidates_metadata(), {}, pool).empty());
}

TEST(SecretCandidates, EveryPlayersSecretsWhileTheLocalPlayerIsUnknown) {
    lorvane::test::TempDir dir;
    std::ofstream(dir.path() / "policy.json") << R"({"standard_sets": ["core"], "set_release_dates": {"core": "2000-01-01"}})";
    const SecretPool pool = standard_secret_pool(secret_candidates_metadata(), TODAY, dir.path() / "policy.json");
    // The configured name matches neither Alice nor Bob, so the game cannot tell which player is
    // local.
    ScriptedGame g("Nobody");
    g.feed(game_header() + create(20, 2, "DECK", "", "SPELL") + create(22, 1, "DECK", "", "SPELL") + RUNNING +
           "TAG_CHANGE Entity=20 tag=SECRET value=1\nTAG_CHANGE Entity=20 tag=ZONE value=SECRET\n"
           "TAG_CHANGE Entity=22 tag=SECRET value=1\nTAG_CHANGE Entity=22 tag=ZONE value=SECRET\n");
    // Checked first because the count below depends on it: with a known local player, that
    // player's own secret would be left out.
    ASSERT_EQ(g.snapshot()->local_player, 0);
    // Entities 20 and 22 belong to different players, and both are listed since neither can be
    // called the local player's own.
    EXPECT_EQ(standard_secret_candidates(*g.snapshot(), secret_candidates_metadata(), {}, pool).size(), 2u);
}

// Checks the real policy file against a stored card list, so a misspelt set name or a missing
// release date fails here rather than quietly shrinking the pool.
TEST(GenerationPolicy, ShippedPolicyNamesSetsOfTheCardList) {
    const Value policy = parse_json(lorvane::test::read_file(runtime::asset_path(GENERATION_POLICY_FILE)));
    const Value cards = parse_json(lorvane::test::read_file(lorvane::test::shared_fixture("cards/build-240397/cards.collectible.json")));
    std::set<std::string> sets;
    for (const Value& c : cards.items()) {
        std::string set = c["set"].is_string() ? c["set"].as_string() : std::string();
        // The policy writes set names in lower case, so the card list's names are lowered before
        // comparing. The cast matters because tolower is undefined for negative char values.
        for (char& ch : set) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        sets.insert(set);
    }
    ASSERT_TRUE(policy["standard_sets"].is_list());
    // An empty list would let the loop below pass without checking a single set.
    ASSERT_FALSE(policy["standard_sets"].items().empty());
    for (const Value& set : policy["standard_sets"].items()) {
        SCOPED_TRACE(set.as_string());
        EXPECT_TRUE(sets.contains(set.as_string()));
        const Value& date = policy["set_release_dates"][set.as_string()];
        // Stops the test before as_string() is called on a set that has no date.
        ASSERT_TRUE(date.is_string());
        const std::string& d = date.as_string();
        // Expects the form of TODAY: in "2026-04-23" there are ten characters, with dashes at
        // indexes 4 and 7 and digits elsewhere.
        EXPECT_TRUE(d.size() == 10 && d[4] == '-' && d[7] == '-' &&
                    std::all_of(d.begin(), d.end(), [](char ch) { return ch == '-' || std::isdigit(static_cast<unsigned char>(ch)); }))
            << d;
    }
    // Read through its default path, it gives the Standard secrets of the list.
    std::vector<Value::Entry> by_id;
    // The card list is an array, while the pool takes a map from card id to card, so it is rekeyed
    // by each card's id.
    for (const Value& c : cards.items()) by_id.emplace_back(c["id"].as_string(), c);
    // The fixed date keeps the result independent of the day the test runs.
    const SecretPool pool = standard_secret_pool(Value::map(std::move(by_id)), TODAY);
    std::set<std::string> pooled;
    // Only names are collected, so the checks hold whichever printing of a card the pool keeps.
    for (const auto& entry : *pool) pooled.insert(entry.name);
    EXPECT_TRUE(pooled.contains("Counterspell"));
    EXPECT_TRUE(pooled.contains("Flames of Infinity"));
}

}  // namespace
}  // namespace lorvane::capture
