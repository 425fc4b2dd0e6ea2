// The deck-code command of lorvane-test-tool on the real deck codes.
#include <gtest/gtest.h>

#include <map>

#include "base/base64.h"
#include "cards/card_test_support.h"
#include "cards/decks/deck_codes.h"
#include "support/process.h"

namespace lorvane::cards {
namespace {

// The cards are listed by ascending dbf id, with single and double copies mixed, unlike the code
// itself, which groups them by number of copies. Six singles and twelve pairs make 30 cards.
constexpr std::string_view HUNTER_JSON =
    R"({"format":2,"heroes":[31],"cards":[[141,2],[216,2],[296,2],[437,2],[455,1],[519,2],[585,1],[658,2],)"
    R"([699,1],[877,2],[921,1],[985,1],[1003,2],[1144,1],[1243,2],[1261,2],[1281,2],[1662,2]],"sideboards":[]})";

// Runs the tool as a process, so the exit code, the output text and the error text are all part of
// what is checked.
TEST(DeckCodeTool, DecodeAndEncode) {
    const auto hunter =
        test::run_test_tool({"deck-code", "decode", "AAECAR8GxwPJBLsFmQfZB/gIDI0B2AGoArUDhwSSBe0G6wfbCe0JgQr+DAA="});
    EXPECT_EQ(hunter.exit_code, 0) << hunter.err;
    EXPECT_EQ(hunter.out, std::string(HUNTER_JSON) + "\n");

    // This code carries a sideboard tail after its main deck, yet the output lists no sideboards:
    // the decoder stops after the main deck.
    const auto wild = test::run_test_tool({"deck-code", "decode", "AAEBAQcBBAMBAgMAAQEF/cQFAAA="});
    EXPECT_EQ(wild.exit_code, 0) << wild.err;
    EXPECT_EQ(wild.out, "{\"format\":1,\"heroes\":[7],\"cards\":[[1,2],[2,2],[3,2],[4,1]],\"sideboards\":[]}\n");

    // The encoder has to sort the mixed list back into singles and pairs to reach the same text
    // again.
    const auto encoded = test::run_test_tool({"deck-code", "encode", std::string(HUNTER_JSON)});
    EXPECT_EQ(encoded.exit_code, 0) << encoded.err;
    EXPECT_EQ(encoded.out, "AAECAR8GxwPJBLsFmQfZB/gIDI0B2AGoArUDhwSSBe0G6wfbCe0JgQr+DAA=\n");

    // Three pairs and one single are 7 cards, a size the encoder refuses. That is an answer and
    // not an error: the tool prints null and exits with 0.
    const auto seven = test::run_test_tool({"deck-code", "encode", wild.out});
    EXPECT_EQ(seven.exit_code, 0) << seven.err;
    EXPECT_EQ(seven.out, "null\n");

    // The last case uses 30 copies so that the deck has a valid size and the negative dbf id is
    // what stops it.
    const std::pair<std::vector<std::string>, std::string> failures[] = {
        {{"deck-code", "decode", "AAECAQc="}, "Truncated deck code\n"},
        {{"deck-code", "decode", "AAEC AQc="}, "Invalid base64 character\n"},
        {{"deck-code", "encode", R"({"format":2,"heroes":[7],"cards":[[-5,30]]})"},
         "Deck-code varints must be non-negative\n"},
    };
    for (const auto& [args, error] : failures) {
        const auto result = test::run_test_tool(args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, error);
        // A failing command must leave standard output empty, so that a caller reading it never
        // takes half a result for a deck.
        EXPECT_TRUE(result.out.empty());
    }
}

// Compares the tool with the facts recorded in the fixture for each code, then encodes the decoded
// text again and checks how close it comes to the original.
TEST(DeckCodeTool, RealCodes) {
    const Value fixture = test_support::load_json("deckstrings/deckstrings.json");
    const std::string extract = test::test_fixture("cards/cards_extract.json");
    // Counts the codes that come back letter for letter.
    int identical = 0;
    for (const char* group : {"cases", "real_deck_codes"}) {
        for (const Value& c : fixture[group].items()) {
            const std::string& code = c["deckstring"].as_string();
            SCOPED_TRACE(code);
            const auto decoded = test::run_test_tool({"deck-code", "decode", code});
            // Codes with no hero or several heroes are refused as a whole, so there is nothing to
            // encode afterwards.
            if (c["heroes"].size() != 1) {
                EXPECT_EQ(decoded.exit_code, 1);
                EXPECT_EQ(decoded.err, std::string(EXPECTED_ONE_HERO) + "\n");
                continue;
            }
            ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
            // An ordered map adds up repeated dbf ids and sorts them, which is the form the tool
            // prints.
            std::map<std::int64_t, std::int64_t> copies;
            for (const Value& pair : c["cards"].items()) copies[pair.at(0).as_int()] += pair.at(1).as_int();
            Value::Items cards;
            for (const auto& [dbf_id, count] : copies) cards.push_back(Value::list({Value(dbf_id), Value(count)}));
            const Value expected = Value::map({{"format", c["format"]},
                                               {"heroes", c["heroes"]},
                                               {"cards", Value::list(std::move(cards))},
                                               {"sideboards", Value::list({})}});
            EXPECT_EQ(decoded.out, write_json(expected, JsonFormat::compact()) + "\n");

            // Codes without sideboards: a 30-card deck comes back with the same
            // cards, and as the very same text when the code has no sideboard
            // tail and is in canonical order; the other decks fail the size rule.
            if (c["sideboards"].size() != 0) continue;
            const auto encoded = test::run_test_tool({"deck-code", "encode", decoded.out, "--cards", extract});
            ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
            // The refusal shows as null with exit code 0, which is why the exit code is checked
            // before the size.
            if (c["total_cards"] != Value(30)) {
                EXPECT_EQ(encoded.out, "null\n");
                continue;
            }
            ASSERT_FALSE(encoded.out.empty());
            // Drops the line feed the tool adds, since it is not a base64 character and would make
            // the code unreadable.
            const std::string text = encoded.out.substr(0, encoded.out.size() - 1);
            std::map<std::int64_t, std::int64_t> again;
            // Copies are summed per dbf id again, so this comparison does not depend on the order
            // of the entries.
            for (const auto& entry : read_deck_code(text).entries) again[entry.dbf_id] += entry.copies;
            EXPECT_EQ(again, copies);
            std::string canonical = base64_decode(c["canonical_reencoding"].as_string());
            canonical.pop_back();  // the sideboard flag
            // The bytes are compared instead of the text, because the flag byte removed above
            // changes the base64 ending.
            if (c["has_sideboard_section"] == Value(false) && canonical == base64_decode(code)) {
                EXPECT_EQ(text, code);
                ++identical;
            }
        }
    }
    // The check for identical text sits behind several conditions; this count fails if they stop
    // letting codes through.
    EXPECT_EQ(identical, 4);
}

}  // namespace
}  // namespace lorvane::cards
