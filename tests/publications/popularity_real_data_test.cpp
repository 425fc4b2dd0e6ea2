// A card popularity report over the real card universe of build 240397 and
// real deck codes, built in-process and by the test tool as a child process.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/bit_mask.h"
#include "base/json.h"
#include "cards/decks/deck_codes.h"
#include "publications/card_popularity.h"
#include "publications/popularity_publication.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/published_runtime.h"

namespace lorvane::publications::popularity {
namespace {

constexpr std::int64_t UNIVERSE = 13;
constexpr const char* HASH = "fed2312ce04e8fad0fa32448275cb60208988ac139f60a337f82e4153d27f2e6";
// Each card takes two mask bits, so a mask of this universe has 15796 bits and positions run from
// 0 to 7897.
constexpr std::int64_t CARDS = 7898;
constexpr double AT = 1776960000;  // 2026-04-23 16:00 UTC

struct RealDecks {
    std::vector<std::string> masks;         // one per deck
    std::set<std::size_t> positions;        // every position of the decks
};

// The real deck codes whose cards are all collectible in build 240397, as
// copy-aware masks of the dbf-ordered universe.
RealDecks real_decks() {
    // A card's position is its index in the list collectible_cards returns, so the masks are right
    // only while that list keeps the universe's order.
    std::map<std::int64_t, std::size_t> position_of;
    const auto cards = test::collectible_cards(test::shared_fixture("cards/build-240397/cards.collectible.json"));
    for (std::size_t i = 0; i < cards.size(); ++i) position_of[cards[i].dbf_id] = i;

    RealDecks decks;
    const Value fixture = parse_json(test::read_file(test::shared_fixture("deckstrings/deckstrings.json")));
    for (const Value& code : fixture["real_deck_codes"].items()) {
        // A code naming a card outside this build is skipped whole, since position_of.at below
        // would throw for that card.
        if (code["dbf_ids_not_in_collectible_240397"].size() != 0) continue;
        BitMask mask(2 * CARDS);
        for (const cards::DeckCodeEntry& entry : cards::read_deck_code(code["deckstring"].as_string()).entries) {
            const std::size_t position = position_of.at(entry.dbf_id);
            mask.set(2 * position);
            // Bit 2p marks the card and bit 2p + 1 a second copy: two copies at position 3 set
            // bits 6 and 7, one copy sets bit 6 alone. More than two copies look like two.
            if (entry.copies >= 2) mask.set(2 * position + 1);
            decks.positions.insert(position);
        }
        decks.masks.push_back(base64_encode(mask.to_bytes()));
    }
    return decks;
}

// 100 matches over the five decks, ranks alternating Legend and Gold, each
// observing the next deck.
Value real_events(const RealDecks& decks) {
    Value::Items events;
    for (int i = 0; i < 100; ++i) {
        // The oldest match lies 198000.25 seconds before AT, about 2.3 days. With five decks and
        // two alternating ranks, each deck is played 20 times, ten in each rank. Matches 0, 3, 6
        // and so on to 99 are lost, 34 of the 100.
        events.push_back(Value::map({
            {"universe_id", UNIVERSE},
            {"played_at", AT - 2000 * i - 0.25},
            {"player_deck_mask", decks.masks[i % decks.masks.size()]},
            {"opponent_observed_mask", decks.masks[(i + 1) % decks.masks.size()]},
            {"user_id", "player-" + std::to_string(i)},
            {"result", i % 3 == 0 ? "LOST" : "WON"},
            {"rank_league", i % 2 == 0 ? "LEGEND" : "GOLD"},
        }));
    }
    return Value::list(std::move(events));
}

TEST(PopularityRealData, DecksOfTheRealUniverse) {
    const RealDecks decks = real_decks();
    // real_events takes indexes modulo the number of masks, so an empty list has to stop the test
    // before that division by zero.
    ASSERT_EQ(decks.masks.size(), 5u);
    const Value events = real_events(decks);

    RollingEvidence state;
    for (const Value& event : events.items()) ASSERT_TRUE(record_evidence(state, event, AT, UNIVERSE, CARDS));
    const Value report = build_report(state, UNIVERSE, HASH, CARDS, 1, AT);
    ASSERT_TRUE(validate_report(report, UNIVERSE, HASH, CARDS).same(report));
    // A card in none of the decks gets category 4, and a card of a deck must come out below it.
    // The check for absent cards is an ASSERT, so a broken report stops at the first wrong
    // position instead of printing thousands.
    for (std::size_t position = 0; position < static_cast<std::size_t>(CARDS); ++position) {
        const std::int64_t category = important_category(report, position);
        if (decks.positions.contains(position)) {
            EXPECT_LT(category, 4) << position;
        } else {
            ASSERT_EQ(category, 4) << position;
        }
    }

    // The tool builds the same report from the same events, and validating
    // it prints the version and the 7898 categories.
    test::TempDir dir;
    const auto events_file = dir.path() / "events.json";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // child process opens it.
    std::ofstream(events_file) << write_json(events, JsonFormat::compact());
    // The arguments repeat UNIVERSE, CARDS, AT and the report version 1 as text, so a change to
    // one of those values must be made here too.
    const auto built = test::run_test_tool({"popularity", "build", events_file.string(), "--universe", "13", "--hash",
                                            HASH, "--count", "7898", "--version", "1", "--at", "1776960000"});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    // The outputs are compared as text, so key order and number formatting must agree as well as
    // the values.
    EXPECT_EQ(built.out, write_json(report, JsonFormat::compact()) + "\n");

    const auto report_file = dir.path() / "report.json";
    std::ofstream(report_file) << built.out;
    const auto validated = test::run_test_tool(
        {"popularity", "validate", report_file.string(), "--universe", "13", "--hash", HASH, "--count", "7898"});
    ASSERT_EQ(validated.exit_code, 0) << validated.err;
    const Value printed = parse_json(validated.out);
    EXPECT_EQ(printed["version"], Value(1));
    ASSERT_EQ(printed["important_categories"].size(), static_cast<std::size_t>(CARDS));
    for (std::size_t position = 0; position < static_cast<std::size_t>(CARDS); ++position) {
        ASSERT_EQ(printed["important_categories"].at(position), Value(important_category(report, position)));
    }

    // Against another collection the tool fails with the validation's text.
    const auto other = test::run_test_tool(
        {"popularity", "validate", report_file.string(), "--universe", "13", "--hash", HASH, "--count", "7897"});
    EXPECT_EQ(other.exit_code, 1);
    EXPECT_EQ(other.err, std::string(REPORT_OTHER_COLLECTION) + "\n");
    EXPECT_EQ(other.out, "");
}

TEST(PopularityRealData, ToolKeysAndSlots) {
    test::TempDir dir;
    const auto event_file = dir.path() / "event.json";
    std::ofstream(event_file) << R"({"user_id":"42","played_at":1700000000,"player_deck_mask":"MQ==","result":"WON"})";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int exit_code;
    };
    // The times show that slots are not a fixed 86400 seconds apart. The last second before
    // 1743343200 still belongs to the slot that began 82799 seconds earlier, a slot of 23 hours;
    // the next one comes 24 hours after 1743343200, and 25 hours after 1761400800. Four cards give
    // mask bits 0 to 7, two cards only 0 to 3. Exit code 1 stands for refused data, 2 for a bad or
    // absent argument.
    const Case cases[] = {
        {{"popularity", "key", event_file.string(), "--count", "4"},
         "\"1fddc9d06e1719b2f2b6be60c4fc96e4e8d61998d246c09c2af6f4c3d4a2ab77\"\n", 0},
        {{"popularity", "key", event_file.string(), "--count", "2"}, "", 1},  // bit 5 of a 2-card universe
        {{"popularity", "slot", "1743343199"}, "1743260400\n", 0},
        {{"popularity", "next", "1743343200"}, "1743429600\n", 0},
        {{"popularity", "next", "1761400800"}, "1761490800\n", 0},
        {{"popularity", "slot", "x"}, "", 2},
        {{"popularity", "key", event_file.string()}, "", 2},
    };
    for (const Case& c : cases) {
        const auto run = test::run_test_tool(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args[1] << ' ' << run.err;
        EXPECT_EQ(run.out, c.out) << c.args[1];
    }
    // Runs the refused key case again, because the table holds no error text.
    EXPECT_EQ(test::run_test_tool({"popularity", "key", event_file.string(), "--count", "2"}).err,
              std::string(MASK_EXCEEDS_COLLECTION) + "\n");
}

}  // namespace
}  // namespace lorvane::publications::popularity
