// lorvane-test-tool deck-crafting as a child process, over the real card list
// of build 240397 and owned-collection payloads written to a temporary folder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "base/value.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::cards {
namespace {

// All copies of this deck have a price, so its result is exact and carries a shortfall.
constexpr const char* DECK_CRAFTING_TOOL_WILD_CODE = "AAEBAaToAgb30AKd7ALM6wO4xQXWgAbSuQYM2McC2f4C/bgD67kD070E4tMEmY4G9ZUG7d8GkuAGnOgGn+gGAAA=";
// Five copies of this deck cannot be bought with dust, which keeps its result inexact for both
// collections used below.
constexpr const char* STANDARD_CODE =
    "AAECAf7gBgqH9gTDgweCmAfSrgeosQfisQfQvwfqyQeb1AfO6gcK2OUGgf0Gl4IHupUH0JsHn54HkasHjr8HmsUH0MUHAAA=";

// The balance is fixed at 1000, and the shortfalls expected below are the dust less this amount.
Value deck_crafting_tool_payload(Value::Items cards) {
    return Value::map({{"version", 2},
                       {"region", "EU"},
                       {"captured_at", "2026-04-23T08:44:01Z"},
                       {"source", "test"},
                       {"dust", 1000},
                       {"gold", 0},
                       {"cards", Value::list(std::move(cards))},
                       {"checked_at", 1776933841}});
}

// Prepares the three collections the tool is run on: nothing owned, one copy of every listed card,
// and an empty object that stands for a collection never synced. The tool gets only paths, so an
// instance has to live as long as the runs that use its files.
struct DeckCraftingToolFiles {
    DeckCraftingToolFiles() {
        const Value list = parse_json(test::read_file(cards));
        Value::Items rows;
        for (const Value& card : list.items()) {
            // The card list spells the number dbfId and the collection dbf_id, so the key is
            // translated here.
            rows.push_back(Value::map({{"id", card["id"]},
                                       {"dbf_id", card["dbfId"]},
                                       {"count", 1},
                                       {"premium_type", card["rarity"] == Value("LEGENDARY") ? 1 : 0},
                                       {"trial_count", 0}}));
        }
        write(empty, deck_crafting_tool_payload({}));
        write(one_of_each, deck_crafting_tool_payload(std::move(rows)));
        write(unsynced, Value::map({}));
    }
    // The stream is a temporary that closes at the end of the statement, so the text is fully
    // written before a child process opens the file.
    static void write(const std::filesystem::path& path, const Value& value) {
        std::ofstream(path) << write_json(value);
    }

    // Has to stay above the paths: members are initialised in the order of declaration, and empty,
    // one_of_each and unsynced are built from dir.
    test::TempDir dir;
    std::filesystem::path cards = test::shared_fixture("cards/build-240397/cards.collectible.json");
    std::filesystem::path empty = dir.path() / "empty.json";
    std::filesystem::path one_of_each = dir.path() / "one-of-each.json";
    std::filesystem::path unsynced = dir.path() / "unsynced.json";
};

// For runs that must succeed. The checks are EXPECT because the fatal ASSERT forms cannot be used
// in a function that returns a value.
Value deck_crafting_tool_run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"deck-crafting"};
    argv.insert(argv.end(), args.begin(), args.end());
    const test::ProcessResult result = test::run_test_tool(argv);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The first line break has to be the last character, so a second line or any text after the
    // first one fails.
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line: " << result.out;
    return parse_json(result.out);
}

TEST(DeckCraftingTool, RealCodesAgainstTwoCollections) {
    const DeckCraftingToolFiles files;
    // The shortfall is a Value because the tool writes null where the result is not exact.
    struct Row {
        const char* code;
        // Points into files, which is declared before the rows and therefore outlives them.
        const std::filesystem::path* collection;
        std::int64_t missing, dust, unlocks;
        bool exact;
        Value shortfall;
        const char* label;
        std::int64_t full_dust, full_unknown, full_free;
    };
    // The wild deck costs 4620, less 1000 leaves 3620; with one copy of each card only 1380 is
    // missing, which leaves 380. The full cost is the same for both collections because it ignores
    // what is owned.
    const Row rows[] = {
        {DECK_CRAFTING_TOOL_WILD_CODE, &files.empty, 30, 4620, 0, true, Value(3620), "4,620 dust to craft", 4620, 0, 0},
        {DECK_CRAFTING_TOOL_WILD_CODE, &files.one_of_each, 12, 1380, 0, true, Value(380), "1,380 dust to craft", 4620, 0, 0},
        {STANDARD_CODE, &files.empty, 30, 12040, 5, false, Value(), "12,040 dust + unlocks", 12040, 0, 5},
        {STANDARD_CODE, &files.one_of_each, 10, 1200, 1, false, Value(), "1,200 dust + unlocks", 12040, 0, 5},
    };
    for (const Row& row : rows) {
        // Compares pointers, not text. That works because the rows hold this very constant.
        SCOPED_TRACE(std::string(row.code == DECK_CRAFTING_TOOL_WILD_CODE ? "wild " : "standard ") + row.collection->filename().string());
        const Value answer = deck_crafting_tool_run({row.code, files.cards.string(), row.collection->string()});
        std::vector<std::string> keys;
        for (const auto& [key, value] : answer.as_map()) keys.push_back(key);
        // Compares the keys in sequence, so the order of the fields in the output is fixed as well
        // as their names.
        EXPECT_EQ(keys, (std::vector<std::string>{"known", "required", "missing", "dust", "exact", "unknown",
                                                  "unlocks", "shortfall", "complete_list", "captured_at", "label",
                                                  "full_cost", "cards"}));
        EXPECT_EQ(answer["known"], Value(true));
        EXPECT_EQ(answer["required"], Value(30));
        EXPECT_EQ(answer["missing"], Value(row.missing));
        EXPECT_EQ(answer["dust"], Value(row.dust));
        EXPECT_EQ(answer["unlocks"], Value(row.unlocks));
        EXPECT_EQ(answer["unknown"], Value(0));
        EXPECT_EQ(answer["exact"], Value(row.exact));
        EXPECT_EQ(answer["shortfall"], row.shortfall);
        EXPECT_EQ(answer["captured_at"], Value("2026-04-23T08:44:01Z"));
        EXPECT_EQ(answer["label"], Value(row.label));
        EXPECT_EQ(answer["full_cost"],
                  Value::map({{"dust", row.full_dust}, {"unknown", row.full_unknown}, {"free", row.full_free}}));

        // The cards ascend by dbf id and add up to the totals.
        std::int64_t last_dbf = 0;
        std::int64_t required = 0;
        std::int64_t missing = 0;
        std::int64_t dust = 0;
        for (const Value& card : answer["cards"].items()) {
            std::vector<std::string> card_keys;
            for (const auto& [key, value] : card.as_map()) card_keys.push_back(key);
            EXPECT_EQ(card_keys, (std::vector<std::string>{"card_id", "dbf_id", "rarity", "set", "required", "owned",
                                                           "missing", "dust", "provided_by"}));
            EXPECT_GT(card["dbf_id"].as_int(), last_dbf);
            last_dbf = card["dbf_id"].as_int();
            required += card["required"].as_int();
            missing += card["missing"].as_int();
            // Cards that dust cannot buy have a null price and add 0, so the sum still has to
            // equal the total dust.
            dust += card["dust"].is_null() ? 0 : card["dust"].as_int();
            // Holds only if the owned count is limited to the copies the deck needs.
            EXPECT_EQ(card["owned"].as_int() + card["missing"].as_int(), card["required"].as_int());
            EXPECT_TRUE(card["provided_by"].is_null());
            // Checked whatever the missing count is: the price of these sets is null, not 0.
            if (card["set"] == Value("CORE") || card["set"] == Value("EVENT")) {
                EXPECT_TRUE(card["dust"].is_null()) << card["card_id"].as_string();
            }
        }
        EXPECT_EQ(required, 30);
        EXPECT_EQ(missing, row.missing);
        EXPECT_EQ(dust, row.dust);
    }
}

TEST(DeckCraftingTool, ReserveUnsyncedAndErrors) {
    const DeckCraftingToolFiles files;
    // This pairing has a shortfall of 380, so 380 is the smallest reserve that is enough and 379
    // has to fail.
    const auto reserve = [&](const char* amount) {
        return deck_crafting_tool_run({DECK_CRAFTING_TOOL_WILD_CODE, files.cards.string(), files.one_of_each.string(), "--reserve", amount});
    };
    const Value covered = reserve("380");
    EXPECT_EQ(covered["reserve_available"], Value(true));
    std::vector<std::string> keys;
    for (const auto& [key, value] : covered.as_map()) keys.push_back(key);
    // Guards the index below. The option adds one key to the usual 13, placed after label and
    // before full_cost.
    ASSERT_EQ(keys.size(), 14U);
    EXPECT_EQ(keys[11], "reserve_available");
    EXPECT_EQ(reserve("379")["reserve_available"], Value(false));

    // A collection that was never synced is a normal answer with exit code 0; only the values that
    // depend on ownership are null.
    const Value unsynced = deck_crafting_tool_run({DECK_CRAFTING_TOOL_WILD_CODE, files.cards.string(), files.unsynced.string()});
    EXPECT_EQ(unsynced["known"], Value(false));
    EXPECT_TRUE(unsynced["dust"].is_null());
    EXPECT_TRUE(unsynced["missing"].is_null());
    EXPECT_EQ(unsynced["label"], Value("Sync collection"));
    EXPECT_EQ(unsynced["captured_at"], Value(""));

    // Returns the raw result, because deck_crafting_tool_run expects exit code 0 and parses the
    // output as JSON.
    const auto failure = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{"deck-crafting"};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::run_test_tool(argv);
    };
    // Input that cannot be used gives exit code 1, a message on the error stream and no partial
    // answer on the output.
    const auto bad_code = failure({"AAEC", files.cards.string(), files.empty.string()});
    EXPECT_EQ(bad_code.exit_code, 1);
    EXPECT_FALSE(bad_code.err.empty());
    EXPECT_TRUE(bad_code.out.empty());
    // Here the card list is the absent file; the code and the collection are valid, so the message
    // must concern reading it.
    const auto missing = failure({DECK_CRAFTING_TOOL_WILD_CODE, (files.dir.path() / "none.json").string(), files.empty.string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("Cannot read"), std::string::npos) << missing.err;
    std::ofstream(files.dir.path() / "broken.json") << "{";
    const auto broken = failure({DECK_CRAFTING_TOOL_WILD_CODE, files.cards.string(), (files.dir.path() / "broken.json").string()});
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_TRUE(broken.out.empty());
    // Leaving out the collection argument is a usage error with its own exit code 2, apart from
    // the 1 for input that fails.
    EXPECT_EQ(failure({DECK_CRAFTING_TOOL_WILD_CODE, files.cards.string()}).exit_code, 2);
}

}  // namespace
}  // namespace lorvane::cards
