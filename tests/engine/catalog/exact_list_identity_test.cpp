// Exact-list identities and the published deck catalog, in-process and
// through lorvane-test-tool catalog decks as a child process.
#include "engine/catalog/exact_list_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/file_read.h"
#include "base/json.h"
#include "publications/deck_anchors.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::engine {
namespace {

// The expected identities are written out in full rather than computed, so a change in how an
// identity is made fails here instead of moving both sides of a comparison. Each constant is named
// after the start of the base64 mask it belongs to.
constexpr const char* AQID = "039058c6f2c0cb492c533b0a4d14ef77cc0f78abccced5287d84a1a2011cfb81";
constexpr const char* BW = "ca358758f6d27e6cf45272937977a748fd88391db679ceda7dc7bf1f005ee879";
constexpr const char* CQA = "2b4c342f5433ebe591a1da77e013d1b72475562d48578dca8b84bac6651c3cb9";

// Parses the same fixture that the tool test below passes by path, so the in-process and
// child-process tests must agree on one input.
Value catalog_payload() {
    return parse_json(read_whole_file(lorvane::test::test_fixture("engine/published_decks.json")).bytes);
}

// An identity depends on the bytes of a mask, not on how they are written: AQID in base64 and
// 010203 in hex are the same three bytes, and zero bytes at the end do not count. An empty result
// means there is no identity, either because no bit is set or because the text cannot be read.
TEST(ExactListIdentity, Table) {
    struct Case {
        std::string_view mask;
        std::string_view encoding;
        std::string_view identity;
    };
    // The unreadable rows each fail differently: a character outside the alphabet, base64 without
    // its padding, letters that are no hex digits, and an odd number of hex digits.
    const std::vector<Case> cases{
        {"AQID", "base64", AQID},
        {"AQIDAAA=", "base64", AQID},
        {"010203", "hex", AQID},
        {"0102030000", "hex", AQID},
        {"Bw==", "base64", BW},
        {"CQA=", "base64", CQA},
        {"AAAA", "base64", ""},
        {"0000", "hex", ""},
        {"", "base64", ""},
        {"A!==", "base64", ""},
        {"AQI", "base64", ""},
        {"AQID", "hex", ""},
        {"01020", "hex", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(deck_identity(c.mask, c.encoding), c.identity) << c.mask << " " << c.encoding;
    // Without an encoding argument the mask is read as base64.
    EXPECT_EQ(deck_identity("AQID"), AQID);
}

TEST(ExactListIdentity, AnchorKeysShareTheIdentity) {
    // The class is put in upper case and the padded mask falls back to the identity of AQID, so
    // both spellings reach one key.
    EXPECT_EQ(publications::anchor_key("Rogue", "AQIDAAA="), std::string("ROGUE:") + AQID);
    // Bit text runs from the lowest bit upward: the ones at positions 0 and 8 are the lowest bits
    // of the first and second byte, which are the bytes 01 01 of AQE=.
    EXPECT_EQ(publications::anchor_key("ROGUE", "100000001", publications::BITS_ENCODING),
              std::string("ROGUE:") + deck_identity("AQE="));
    // No key is made when either half is missing, here the identity of an all-zero mask and then
    // the class.
    EXPECT_EQ(publications::anchor_key("ROGUE", "AAAA"), "");
    EXPECT_EQ(publications::anchor_key("", "AQID"), "");
}

TEST(PublishedDeckCatalog, KeepsOneListPerIdentityAndDeckId) {
    const PublishedDeckCatalog catalog = published_deck_catalog(catalog_payload());
    // The number in a label counts within one archetype, so populations 40 and 25 give #1 and #2
    // while Big Druid starts again at #1. A population of 0 does not remove a list.
    const std::vector<PublishedDeck> expected{
        {"10", "1", "Aggro Rogue", 40, AQID, "Aggro Rogue \u00b7 #1"},
        {"11", "1", "Aggro Rogue", 25, BW, "Aggro Rogue \u00b7 #2"},
        {"15", "2", "Big Druid", 0, CQA, "Big Druid \u00b7 #1"},
    };
    EXPECT_EQ(*catalog, expected);
}

TEST(PublishedDeckCatalog, OrderAndMalformedRows) {
    // Each deck row holds deck id, archetype index, mask and population, by position. Eight of the
    // eleven rows survive; deck 7, deck 9 and the bare text are dropped. An unusable population
    // costs a row its rank but not its place: decks 4 and 5 both stay.
    const Value payload = Value::map({
        {"names", Value::map({{"1", "Zoo Warlock"}, {"2", "\u00c9lise Druid"}, {"3", "Aggro"}})},
        {"decks", Value::list({
                      Value::list({1, 1, "AQ==", 5}),
                      Value::list({2, 1, "Ag==", 5}),
                      Value::list({3, 1, "Aw==", 9}),
                      Value::list({4, 2, "BA==", true}),       // a Boolean is no population
                      Value::list({5, 3, "BQ==", -4}),         // nor is a negative one
                      Value::list({"6", "3", "Bg==", 1}),      // ids as text read as integers
                      Value::list({7, 3, "Bw=="}),             // too short
                      Value::tuple({8, 3, "CA==", 2}),         // a tuple is a sequence
                      Value::list({9, 3, Value(12), 2}),       // a mask that is no text
                      Value::list({10.5, 3, "Cg==", 2}),       // read_int truncates
                      Value("row"),
                  })},
    });
    std::vector<std::string> labels;
    std::vector<std::string> ids;
    // The handle is named so that it lives as long as the loop that reads through it.
    const PublishedDeckCatalog catalog = published_deck_catalog(payload);
    for (const PublishedDeck& deck : *catalog) {
        labels.push_back(deck.label);
        ids.push_back(deck.deck_id);
    }
    // "Aggro" < "Zoo Warlock" < "Élise Druid" in code-point order; equal
    // populations by identity.
    const std::string first_of_two = deck_identity("AQ==") < deck_identity("Ag==") ? "1" : "2";
    const std::string second_of_two = first_of_two == "1" ? "2" : "1";
    // Decks 8 and 10 tie at population 2, and the order of their identities cannot be seen from
    // the masks, so the test works it out. Deck 6 follows with 1, and deck 5 comes last because -4
    // does not count.
    const std::vector<std::string> aggro_ids = [&] {
        std::vector<std::pair<std::string, std::string>> equal{{deck_identity("CA=="), "8"},
                                                               {deck_identity("Cg=="), "10"}};
        // Pairs sort by their first member, so the identity decides and the deck id travels with
        // it.
        std::sort(equal.begin(), equal.end());
        return std::vector<std::string>{equal[0].second, equal[1].second, "6", "5"};
    }();
    std::vector<std::string> expected_ids = aggro_ids;
    // Deck 3 leads Zoo Warlock with population 9, ahead of the two lists tied at 5.
    expected_ids.insert(expected_ids.end(), {"3", first_of_two, second_of_two, "4"});
    EXPECT_EQ(ids, expected_ids);
    EXPECT_EQ(labels, (std::vector<std::string>{"Aggro \u00b7 #1", "Aggro \u00b7 #2", "Aggro \u00b7 #3",
                                                "Aggro \u00b7 #4", "Zoo Warlock \u00b7 #1", "Zoo Warlock \u00b7 #2",
                                                "Zoo Warlock \u00b7 #3", "\u00c9lise Druid \u00b7 #1"}));
    // A missing payload gives an empty catalog behind a usable handle, not a null one.
    EXPECT_TRUE(published_deck_catalog(Value())->empty());
    // Without a names table no archetype index resolves, so even a well-formed row is skipped.
    EXPECT_TRUE(published_deck_catalog(Value::map({{"decks", Value::list({Value::list({1, 1, "AQ==", 5})})}}))->empty());
}

TEST(PublishedDeckCatalog, TheArchetypeIndexIsLookedUpAsWritten) {
    const Value names = Value::map({{"1", "Zoo Warlock"}, {"2", "Big Druid"}});
    struct Case {
        const char* name;
        Value index;
        std::optional<std::string> parent;  // none: the row is skipped
    };
    const Case cases[] = {
        {"an integer", Value(2), "2"},
        {"digits as text", Value("2"), "2"},
        {"a whole double", Value(1.0), std::nullopt},
        {"text with a blank", Value(" 2"), std::nullopt},
        {"text with a leading zero", Value("01"), std::nullopt},
        {"true", Value(true), std::nullopt},
        {"false", Value(false), std::nullopt},
        {"an unknown index", Value(3), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value payload = Value::map(
            {{"names", names}, {"decks", Value::list({Value::list({5, c.index, "AQ==", 3})})}});
        const PublishedDeckCatalog catalog = published_deck_catalog(payload);
        if (!c.parent) {
            EXPECT_TRUE(catalog->empty());
            continue;
        }
        // Stops the test here on a wrong size, since front() on an empty vector is undefined.
        ASSERT_EQ(catalog->size(), 1u);
        EXPECT_EQ(catalog->front().parent_id, *c.parent);
        EXPECT_EQ(catalog->front().name, "Big Druid");
        EXPECT_EQ(catalog->front().label, "Big Druid \u00b7 #1");
    }
}

TEST(PublishedDeckCatalog, ToolPrintsTheCatalog) {
    const auto result =
        lorvane::test::run_test_tool({"catalog", "decks", lorvane::test::test_fixture("engine/published_decks.json").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              std::string(R"([{"deck_id":"10","parent_id":"1","name":"Aggro Rogue","population":40,"identity":")") +
                  AQID + R"(","label":"Aggro Rogue \u00b7 #1"},)" +
                  R"({"deck_id":"11","parent_id":"1","name":"Aggro Rogue","population":25,"identity":")" + BW +
                  R"(","label":"Aggro Rogue \u00b7 #2"},)" +
                  R"({"deck_id":"15","parent_id":"2","name":"Big Druid","population":0,"identity":")" + CQA +
                  R"(","label":"Big Druid \u00b7 #1"}])" + "\n");

    // A stored snapshot's "voting" member reads the same.
    const lorvane::test::TempDir folder;
    const auto file = folder.path() / "snapshot.json";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the child process opens it.
    std::ofstream(file) << R"({"voting":)" << write_json(catalog_payload()) << "}";
    const auto snapshot = lorvane::test::run_test_tool({"catalog", "decks", file.string()});
    ASSERT_EQ(snapshot.exit_code, 0) << snapshot.err;
    EXPECT_EQ(snapshot.out, result.out);

    // A file that cannot be read must give exit code 1, name the file on the error stream and
    // leave standard output empty, so a caller cannot take a failure for a catalog.
    const auto missing = lorvane::test::run_test_tool({"catalog", "decks", (folder.path() / "none.json").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("none.json"), std::string::npos) << missing.err;
    EXPECT_TRUE(missing.out.empty());
}

}  // namespace
}  // namespace lorvane::engine
