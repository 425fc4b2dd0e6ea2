/*
 * Checks two decoders: decode_rank, which turns a rank payload into an observation or throws
 * ValueError, and decode_native_response, which picks one JSON object out of the reader's output
 * lines. The rank rows are compared as compact JSON text, so the order of the keys is checked
 * along with the values. One test runs the test tool as a process to see that the same results
 * reach its output streams and exit code.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "support/expect_error.h"
#include "support/process.h"
#include "tracking/rank/rank_payload.h"
#include "tracking/reader/native_response.h"

namespace lorvane::tracking {
namespace {

using lorvane::test::expect_error;

struct RankRow {
    std::string current;
    std::string expected;  // the compact JSON of the observation, or the error text
};

// Lets GoogleTest show the input JSON as the parameter of a failing row.
std::ostream& operator<<(std::ostream& os, const RankRow& row) { return os << row.current; }

class DecodeRank : public testing::TestWithParam<RankRow> {};

// Folds both outcomes into one string so that a row needs a single expected text. Only ValueError
// is caught; any other exception fails the test.
std::string decoded(const std::string& current) {
    try {
        return write_json(decode_rank(parse_json(current)), JsonFormat::compact());
    } catch (const ValueError& e) {
        return e.what();
    }
}

TEST_P(DecodeRank, Rows) { EXPECT_EQ(decoded(GetParam().current), GetParam().expected); }

// With LeagueId 5, StarLevel 1 to 50 covers five ranks of ten levels counting down: 11 is one step
// into the second ten, so Silver 10, and 50 is Diamond 1. 51 is Legend; 0 and 52 are out of range.
// A LegendRank wins over StarLevel 33. LeagueId 3 with RankValue 4 gives Gold 4 whatever StarLevel
// says, and RankValue 11 is refused without falling back to StarLevel 20. true counts as 1, while
// a null LeagueId makes the rank unavailable.
INSTANTIATE_TEST_SUITE_P(
    Rows, DecodeRank,
    testing::Values(
        RankRow{R"({"LeagueId":5,"StarLevel":33,"LegendRank":1234})",
                R"({"rank":"Legend","legend_rank":1234,"label":"Legend #1234"})"},
        RankRow{R"({"LeagueId":5,"StarLevel":51})", R"({"rank":"Legend","legend_rank":null,"label":"Legend"})"},
        RankRow{R"({"LeagueId":5,"StarLevel":1})",
                R"({"rank":"Bronze","rank_level":10,"legend_rank":null,"label":"Bronze 10"})"},
        RankRow{R"({"LeagueId":5,"StarLevel":10})",
                R"({"rank":"Bronze","rank_level":1,"legend_rank":null,"label":"Bronze 1"})"},
        RankRow{R"({"LeagueId":5,"StarLevel":11})",
                R"({"rank":"Silver","rank_level":10,"legend_rank":null,"label":"Silver 10"})"},
        RankRow{R"({"LeagueId":5,"StarLevel":50})",
                R"({"rank":"Diamond","rank_level":1,"legend_rank":null,"label":"Diamond 1"})"},
        RankRow{R"({"LeagueId":5,"StarLevel":0})", "Standard rank is not available yet"},
        RankRow{R"({"LeagueId":5,"StarLevel":52})", "Standard rank is not available yet"},
        RankRow{R"({"LeagueId":3,"RankValue":4,"StarLevel":40})",
                R"({"rank":"Gold","rank_level":4,"legend_rank":null,"label":"Gold 4"})"},
        RankRow{R"({"LeagueId":2,"RankValue":11,"StarLevel":20})", "Standard rank is not available yet"},
        RankRow{R"({"LeagueId":5,"StarLevel":true})",
                R"({"rank":"Bronze","rank_level":10,"legend_rank":null,"label":"Bronze 10"})"},
        RankRow{R"({"LeagueId":null,"StarLevel":5})", "Standard rank is not available yet"},
        RankRow{"[]", "Standard rank payload must be an object"},
        RankRow{R"({"LeagueId":"x"})", "Standard rank field must be a whole number: LeagueId"}));

// The rows above spell the messages out; this ties them to the constants that other code compares
// with. The field error is a prefix to which the name of the offending field is appended.
TEST(DecodeRank, TextsAreTheConstants) {
    expect_error<ValueError>([] { (void)decode_rank(Value::list({})); }, RANK_PAYLOAD_NOT_OBJECT);
    expect_error<ValueError>([] { (void)decode_rank(Value::map({{"StarLevel", 0}})); }, RANK_NOT_AVAILABLE_YET);
    expect_error<ValueError>([] { (void)decode_rank(Value::map({{"StarLevel", Value::list({})}})); },
                             std::string(RANK_FIELD_NOT_INTEGER) + "StarLevel");
}

// Success goes to stdout with a newline and exit code 0; a decoding error leaves stdout empty and
// goes to stderr with exit code 1. A payload holding only LegendRank is enough for a Legend
// result.
TEST(RankDecodeTool, PrintsObservationOrError) {
    const auto ok = test::run_test_tool({"tracking", "rank-decode", R"({"LeagueId":5,"StarLevel":11})"});
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    EXPECT_EQ(ok.out, "{\"rank\":\"Silver\",\"rank_level\":10,\"legend_rank\":null,\"label\":\"Silver 10\"}\n");
    const auto legend = test::run_test_tool({"tracking", "rank-decode", R"({"LegendRank":7})"});
    EXPECT_EQ(legend.out, "{\"rank\":\"Legend\",\"legend_rank\":7,\"label\":\"Legend #7\"}\n");
    const auto bad = test::run_test_tool({"tracking", "rank-decode", "[]"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "Standard rank payload must be an object\n");
}

// Output text alone, without a process.
TEST(DecodeNativeResponse, EdgeCases) {
    // Lines that parse but are not objects, here [1] and 7, are skipped, so the object on the
    // first line is still found behind them.
    EXPECT_EQ(write_json(decode_native_response("{\"ok\":true,\"a\":1}\n[1]\n7\n\n"), JsonFormat::compact()),
              R"({"ok":true,"a":1})");
    // With several objects the last one wins, and blank lines after it, CR LF included, do not
    // matter.
    EXPECT_EQ(write_json(decode_native_response("{\"x\":1}\n{\"ok\":false}\r\n\r\n"), JsonFormat::compact()),
              R"({"ok":false})");
    // Only LF, CR and CR LF break lines: a U+2028 stays inside the line.
    EXPECT_EQ(write_json(decode_native_response("{\"t\":\"a\xE2\x80\xA8""b\"}"), JsonFormat::compact()),
              "{\"t\":\"a\xE2\x80\xA8""b\"}");
    // Empty output, blank lines, lines without an object and an object cut off before its closing
    // brace all end in the same error, so a caller can't tell them apart by the message.
    for (const std::string garbage : {"", "\n\n", "log\n{oops\n[1]\n\"text\"", "{\"ok\":true"}) {
        expect_error<ValueError>([&] { (void)decode_native_response(garbage); }, NATIVE_NO_JSON);
    }
    // Pins the literal text, which the loop above checks only through its constant.
    expect_error<ValueError>([] { (void)decode_native_response("nope"); }, "native reader returned no JSON");
}

}  // namespace
}  // namespace lorvane::tracking
