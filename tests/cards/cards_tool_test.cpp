// The mask and universe commands of lorvane-test-tool on the card fixtures.
#include <gtest/gtest.h>

#include "cards/universe/universe_validation.h"
#include "cards/card_test_support.h"
#include "support/process.h"

namespace lorvane::cards {
namespace {

TEST(CardsTool, MaskAndUniverseCommands) {
    // Bit 0 is the lowest bit of the first byte, so 0, 4 and 5 give 1 + 16 + 32 = 49, hex 31.
    // Twelve bits need two bytes, hence the zero byte after it.
    const auto encoded = test::run_test_tool({"mask", "encode", "--bits", "12", "0", "4", "5"});
    EXPECT_EQ(encoded.exit_code, 0) << encoded.err;
    EXPECT_EQ(encoded.out, "3100\n");

    // A single byte is accepted for 12 bits here. Bits 2i and 2i + 1 are the first and second copy
    // of card i: bit 0 is one copy of card 0, bits 4 and 5 are two copies of card 2.
    const auto decoded = test::run_test_tool({"mask", "decode", "--bits", "12", "31"});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_EQ(decoded.out, "{\"features\":[0,4,5],\"copies\":[[0,1],[2,2]]}\n");

    // Seven bytes where 64 bits fill eight. Unlike the short 12-bit mask above, this one is
    // refused.
    const auto refused = test::run_test_tool({"mask", "decode", "--bits", "64", "00000000000000"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "Invalid mask width for 64 bits\n");
    EXPECT_TRUE(refused.out.empty());

    const auto one = test::run_test_tool({"universe", "validate", test::test_fixture("cards/universe_one.json")});
    EXPECT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(one.out,
              "{\"version\":1,\"card_count\":1,\"mask_bits\":2,\"mapping_sha256\":"
              "\"53cc096f7a99d38c82e386378e9ebcdcc2d649109fbbba6fb91856257d90e6ec\",\"active\":1}\n");

    // The extract's digest was computed outside our code (jq | sha256sum).
    const auto extract =
        test::run_test_tool({"universe", "validate", test::test_fixture("cards/universe_extract.json")});
    EXPECT_EQ(extract.exit_code, 0) << extract.err;
    const Value summary = parse_json(extract.out);
    EXPECT_EQ(summary["mapping_sha256"], test_support::extract_universe()["mapping_sha256"]);
    EXPECT_EQ(summary["active"], Value(29));
    EXPECT_EQ(summary["card_count"], Value(30));
}

TEST(CardsTool, UniverseFailures) {
    // The first fixed error of validation, then of the identity index.
    const Value& universe = test_support::extract_universe();
    const Value bad_digest =
        test_support::edited(universe, [](MutableValue& u) { u["mapping_sha256"] = std::string(64, '0'); });
    // Two rows now hold AT_001. The digest is computed again over the changed ids in row order,
    // because the checksum is compared first and a stale one would end this case with the other
    // error.
    const Value repeated = test_support::edited(universe, [](MutableValue& u) {
        u["cards"].at(1).at(1) = "AT_001";
        std::vector<std::string> ids;
        for (const auto& row : u["cards"].items()) ids.push_back(row.items()[1].leaf().as_string());
        u["mapping_sha256"] = collection_hash(ids);
    });
    const std::pair<Value, std::string> cases[] = {
        {bad_digest, "Card-universe checksum mismatch\n"},
        {repeated, "Duplicate card identity in mask dictionary\n"},
    };
    for (const auto& [input, error] : cases) {
        // The edited universe goes in through standard input, so the test writes no file.
        const auto result = test::run_test_tool({"universe", "validate", "/dev/stdin"}, {.input = write_json(input)});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, error);
        EXPECT_TRUE(result.out.empty());
    }
}

}  // namespace
}  // namespace lorvane::cards
