// One Standard rank read through the gateway: the built helper with its
// scenario fake, and small scripts standing in for a broken helper.
#include <gtest/gtest.h>

#include <optional>

#include "base/json.h"
#include "support/expect_error.h"
#include "support/process.h"
#include "support/reader_package.h"
#include "tracking/rank/rank_payload.h"
#include "tracking/rank/standard_rank_read.h"

#if defined(LORVANE_READER_PATH)

namespace lorvane::tracking {
namespace {

using test::ReaderPackage;
using test::rank_scenario;

// Decides what the package folder holds when the read starts: the built helper, nothing at all, or
// a shell script that is written with or without execute permission.
enum class Helper { real, none, script, script_not_executable };

// A row expects either json or error. An empty error means the read must succeed, so a failure row
// has to carry a text.
struct ReadRow {
    std::string name;
    Helper helper = Helper::real;
    std::string scenario;  // the fake mirror's answer (real helper), or the script body
    // False gives the gateway an empty environment, so the real helper never hears of the scenario
    // and reports that no game is running.
    bool environment = true;
    std::string platform = "darwin";
    // Seconds for the whole read. Only sleeps_past_limit lowers it, to 0.5 against a script that
    // sleeps for 30.
    double limit = 12.0;
    std::string json;   // the expected result, compact
    std::string error;  // or the expected failure text
};

// GoogleTest prints a failing parameter through this operator. Without it the report would show
// the raw bytes of the row.
std::ostream& operator<<(std::ostream& os, const ReadRow& row) { return os << row.name; }

class StandardRankRead : public testing::TestWithParam<ReadRow> {};

TEST_P(StandardRankRead, Answers) {
    const ReadRow& row = GetParam();
    ReaderPackage package(row.helper == Helper::real ? LORVANE_READER_PATH : "");
    if (row.helper == Helper::real) package.answer(row.scenario);
    if (row.helper == Helper::script) package.script(row.scenario);
    if (row.helper == Helper::script_not_executable) package.script(row.scenario, false);
    NativeReaderGateway gateway(row.environment ? package.environment() : std::vector<std::string>{});
    // The platform word comes from the row and not from the host, so the darwin rows also run
    // elsewhere, and the linux row is refused although a working helper lies in the package.
    const NativeReaderExecutableLocator locator(row.platform, package.package());
    if (row.error.empty()) {
        EXPECT_EQ(write_json(read_standard_rank(gateway, locator, row.limit), JsonFormat::compact()), row.json);
    } else {
        try {
            (void)read_standard_rank(gateway, locator, row.limit);
            // ADD_FAILURE records the failure without throwing an Error, so a read that wrongly
            // succeeds is reported once and does not reach the catch below.
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            // The full text is compared, because it is the only thing here that tells one failure
            // from another.
            EXPECT_EQ(e.what(), row.error);
        }
    }
}

// The expected labels fit ten star levels to a rank, counted down from 10: level 3 is Bronze 8,
// level 11 is Silver 10, and 51 is Legend. Level 52 is not ready: with a known region the read
// still answers with the region alone, without one it fails. The row names become test names, so
// they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, StandardRankRead,
    testing::Values(
        ReadRow{"silver_10_eu", Helper::real, rank_scenario(11), true, "darwin", 12.0,
                R"({"rank":"Silver","rank_level":10,"legend_rank":null,"label":"Silver 10","source":"hearthmirror-macos","region":"EU"})"},
        ReadRow{"legend_without_position", Helper::real, rank_scenario(51, 0), true, "darwin", 12.0,
                R"({"rank":"Legend","legend_rank":null,"label":"Legend","source":"hearthmirror-macos","region":"EU"})"},
        ReadRow{"not_ready_with_region", Helper::real, rank_scenario(52), true, "darwin", 12.0,
                R"({"region":"EU","region_only":true})"},
        ReadRow{"not_ready_without_region", Helper::real, rank_scenario(52, 0, test::ACCOUNT_HI_BYTE_4), true,
                "darwin", 12.0, "", "Hearthstone Standard rank is not ready"},
        ReadRow{"no_running_game", Helper::real, rank_scenario(11), false, "darwin", 12.0, "",
                "Hearthstone process not found"},
        ReadRow{"empty_package", Helper::none, "", true, "darwin", 12.0, "", std::string(RANK_READER_MISSING)},
        ReadRow{"prints_nothing", Helper::script, "exit 0", true, "darwin", 12.0, "", std::string(RANK_READER_INVALID)},
        ReadRow{"sleeps_past_limit", Helper::script, "exec sleep 30", true, "darwin", 0.5, "",
                std::string(RANK_READER_UNAVAILABLE)},
        ReadRow{"not_executable", Helper::script_not_executable, "exit 0", true, "darwin", 12.0, "",
                std::string(RANK_READER_UNAVAILABLE)},
        ReadRow{"linux", Helper::real, rank_scenario(11), true, "linux", 12.0, "",
                std::string(READER_PLATFORM_UNSUPPORTED)},
        ReadRow{"error_without_text", Helper::script, R"(printf '{"ok":false}')", true, "darwin", 12.0, "",
                std::string(RANK_READER_UNAVAILABLE)},
        ReadRow{"current_not_object", Helper::script, R"(printf '{"ok":true,"current":3}')", true, "darwin", 12.0,
                "", std::string(RANK_PAYLOAD_NOT_OBJECT)},
        ReadRow{"no_source_no_current", Helper::script, R"(printf '{"ok":true,"current":{"LeagueId":5,"StarLevel":3}}')",
                true, "darwin", 12.0,
                R"({"rank":"Bronze","rank_level":8,"legend_rank":null,"label":"Bronze 8","source":"native","region":"UNKNOWN"})"}),
    [](const testing::TestParamInfo<ReadRow>& info) { return info.param.name; });

// The rows above compare against these same constants and would still pass if a text changed. The
// literals here pin the wording itself.
TEST(StandardRankReadTexts, Literals) {
    EXPECT_EQ(RANK_READER_MISSING, "Lorvane native rank reader is missing");
    EXPECT_EQ(RANK_READER_UNAVAILABLE, "Hearthstone rank reader unavailable");
    EXPECT_EQ(RANK_READER_INVALID, "Lorvane rank reader returned invalid or missing data");
}

TEST(RankReadTool, PrintsTheResultLine) {
    ReaderPackage package(LORVANE_READER_PATH);
    test::ProcessOptions options;
    // The scenario reaches the helper through the tool's environment, so the options must be
    // filled before the first run. Later answer() calls change the scenario and keep these
    // options.
    options.env = package.environment();

    package.answer(rank_scenario(11));
    const auto silver = test::run_test_tool({"tracking", "rank-read", package.package().string()}, options);
    EXPECT_EQ(silver.exit_code, 0) << silver.err;
    EXPECT_EQ(silver.out,
              "{\"rank\":\"Silver\",\"rank_level\":10,\"legend_rank\":null,\"label\":\"Silver 10\","
              "\"source\":\"hearthmirror-macos\",\"region\":\"EU\"}\n");

    package.answer(rank_scenario(52));
    // A result with only a region counts as success: exit code 0 and a line on standard output.
    const auto region = test::run_test_tool({"tracking", "rank-read", package.package().string()}, options);
    EXPECT_EQ(region.exit_code, 0) << region.err;
    EXPECT_EQ(region.out, "{\"region\":\"EU\",\"region_only\":true}\n");

    // The package is the one that has just answered, so the platform word alone causes the
    // refusal. The message goes to standard error, with exit code 1.
    const auto linux_word = test::run_test_tool(
        {"tracking", "rank-read", package.package().string(), "--platform", "linux", "--limit", "3"}, options);
    EXPECT_EQ(linux_word.exit_code, 1);
    EXPECT_EQ(linux_word.err, "Automatic Hearthstone reading is not supported on this platform\n");
}

}  // namespace
}  // namespace lorvane::tracking

#endif
