// Runs the built lorvane-reader as a child process against fake scenarios and
// checks the exact output line, the exit status, the silence on standard error
// and the calls the program made, row by row.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "reader/envelope.h"
#include "reader/hearth_mirror_reader.h"
#include "reader/program.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::reader {
namespace {

using nlohmann::json;

// The scenario every row starts from: one native game process, access
// granted, the game ready, an EU account.
json base_scenario() {
    // Bits 32 to 39 of this account "hi" hold 2, which the rows below expect to be reported as EU.
    // Each call parses a new object, so a row can change its copy without affecting the others.
    return json::parse(R"({
      "running_applications": [{"bundle_id": "unity.Blizzard Entertainment.Hearthstone", "pid": 4242, "cpu_type": 16777228}],
      "acquireTaskportRight": 0,
      "task_for_pid": true,
      "getLogSessionDir": "/Users/p/Library/Logs/Hearthstone/Hearthstone_2025_03_01_18_02_11",
      "getAccountId": {"hi": 144115198130930503},
      "getMatchInfo": {"localPlayer": {"standardMedalInfo": {"StarLevel": 51, "LegendRank": 0}}, "gameType": 7, "formatType": 2},
      "getCollection": {"cards": [{"cardId": "EX1_001", "count": 2, "premium": 1, "trial": 0}], "dust": 1200, "gold": 35}
    })");
}

// With malformed_file a broken file is written, with missing_file the variable names a path that
// was not written, and with no_variable the child is not given the variable at all.
enum class Setup { scenario, malformed_file, missing_file, no_variable };

struct Row {
    // Also becomes the test name, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest requires.
    std::string name;
    // Arguments after the program path, which the test puts in front.
    std::vector<std::string> args;
    std::function<void(json&)> change;  // applied to the base scenario
    std::string out;                    // the whole line without its LF
    std::string status;                 // what the application's decoding makes of it
    std::vector<std::string> calls;     // the call log, in order
    Setup setup = Setup::scenario;
};

// GoogleTest prints the parameter of a failing test through this operator; without it the message
// would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& row) { return os << row.name; }

// The application's reading of a helper run: the last line holding a JSON
// object, "ok" a boolean, "error" absent, null or text, then the phrase test.
std::string decoded_status(const std::string& out, int code) {
    // Lines end at LF, CR or CRLF, the last counted as one break. The piece after the final break
    // is kept too, so "x\n" yields "x" and an empty line, which the search below passes over.
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '\n' || c == '\r') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < out.size() && out[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    lines.push_back(line);
    json envelope;
    // Searching from the end makes the last object win, so other text printed before or after it
    // does not matter.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        // The false argument turns off exceptions: text that is not JSON gives a discarded value,
        // which is not an object.
        json parsed = json::parse(*it, nullptr, false);
        if (parsed.is_object()) {
            envelope = parsed;
            break;
        }
    }
    // The envelope is still null when no line held an object.
    if (!envelope.is_object()) return "invalid";
    if (!envelope.contains("ok") || !envelope["ok"].is_boolean()) return "invalid";
    if (envelope.contains("error") && !envelope["error"].is_null() && !envelope["error"].is_string()) return "invalid";
    const bool ok = envelope["ok"].get<bool>();
    // Both signs of success are needed. An "ok" of true with a nonzero exit code falls through to
    // "error" at the end, since the test for "unavailable" requires a false "ok".
    if (ok && code == 0) return "ready";
    const std::string error =
        envelope.contains("error") && envelope["error"].is_string() ? envelope["error"].get<std::string>() : "";
    // The phrases are in lower case, so the text is folded before the search. For example,
    // "Hearthstone Standard rank is not ready" contains "rank is not ready" and counts as
    // unavailable, while "Multiple Hearthstone processes found" matches no phrase and counts as an
    // error.
    const std::string folded = ascii_lower(error);
    bool phrase = false;
    for (const char* p : {"process not found", "collection is not ready", "rank is not available", "rank is not ready",
                          "region is not ready", "matchinfo is not available"}) {
        phrase = phrase || folded.find(p) != std::string::npos;
    }
    // A failure without any text counts as unavailable only if the exit code is 0; with a phrase
    // the code plays no part.
    if (!ok && ((error.empty() && code == 0) || phrase)) return "unavailable";
    return "error";
}

// The text is inserted without JSON escaping, so it must not contain quotes or backslashes.
std::string failed(std::string_view text) { return R"({"ok":false,"error":")" + std::string(text) + R"("})"; }

// Key order matters here, because the test compares the whole line as text and not as parsed JSON.
std::string failed_in(std::string_view text, std::string_view region) {
    return R"({"ok":false,"error":")" + std::string(text) + R"(","source":"hearthmirror-macos","region":")" +
           std::string(region) + R"("})";
}

// Written out in full rather than built from the constant, so the expected output is independent
// of it; the last test ties the two together.
const std::string USAGE_LINE = R"({"ok":false,"error":"usage: lorvane-reader rank|region|collection|diagnose"})";
const std::string FAILURE_LINE = R"({"ok":false,"error":"HearthMirror failed; verify game/framework compatibility"})";

// The calls up to the point where the mirror is created. The number 4242 is the pid in the base
// scenario, so both must change together.
const std::vector<std::string> UP_TO_INIT = {"running_applications", "acquireTaskportRight", "task_for_pid 4242",
                                             "initWithPID 4242"};

// Takes head by value and extends that copy, which leaves shared lists such as UP_TO_INIT
// unchanged for the next row.
std::vector<std::string> calls(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The calls of a successful attach on the first attempt, then `after`.
std::vector<std::string> attached(const std::vector<std::string>& after) {
    // The account is read once while attaching. Rows that report a region therefore list
    // getAccountId again in `after`, so seeing it twice in a log is expected.
    return calls(calls(UP_TO_INIT, {"getLogSessionDir", "getAccountId"}), after);
}

// The unsigned type matters for values with the top bit set, such as 0xFFFFFF01FFFFFFFF, which
// would turn negative in the JSON if stored as signed.
void set_hi(json& s, std::uint64_t hi) { s["getAccountId"]["hi"] = hi; }

std::vector<Row> rows() {
    // Replaces the whole medal object, so a field left out is truly missing from the scenario and
    // not inherited from the base. The value is captured by copy because the returned function
    // runs long after this call has ended.
    const auto medal = [](json value) {
        return [value](json& s) { s["getMatchInfo"]["localPlayer"]["standardMedalInfo"] = value; };
    };
    // Three attempts have two sleeps between them and none after the last. The mirror is created
    // once, before the attempts, and without a log folder the account is not asked for.
    const std::vector<std::string> three_attempts_without_folder =
        calls(UP_TO_INIT, {"getLogSessionDir", "sleep 500", "getLogSessionDir", "sleep 500", "getLogSessionDir"});
    // Here the folder is found each time, so every attempt gets as far as the account and repeats
    // both calls.
    const std::vector<std::string> three_attempts_without_account =
        calls(UP_TO_INIT, {"getLogSessionDir", "getAccountId", "sleep 500", "getLogSessionDir", "getAccountId",
                           "sleep 500", "getLogSessionDir", "getAccountId"});
    // Repeats the base scenario's application entry; keep the two alike, since a row below derives
    // its second process from this one.
    const json game = json::parse(R"({"bundle_id": "unity.Blizzard Entertainment.Hearthstone", "pid": 4242,
                                      "cpu_type": 16777228})");
    // An array as a call's value gives successive answers: region_id_lost_after_attach has a good
    // account for the attach and an empty one for the later read. "raise" names the call that
    // throws, and that call still appears in the log. For the region, bytes 1, 2, 3 and 5 are
    // known and 4 is not. A rank is accepted at star level 51 but not at 52, nor at 0 unless a
    // legend rank comes with it.
    return {
        // The command line is checked before anything is asked of the system.
        {"usage_no_argument", {}, nullptr, USAGE_LINE, "error", {}},
        {"usage_wrong_case", {"Rank"}, nullptr, USAGE_LINE, "error", {}},
        {"usage_two_arguments", {"rank", "extra"}, nullptr, USAGE_LINE, "error", {}},

        {"region_eu", {"region"}, nullptr, R"({"ok":true,"source":"hearthmirror-macos","region":"EU"})", "ready",
         attached({"getAccountId"})},
        {"region_us", {"region"}, [](json& s) { set_hi(s, 144115193835963207ULL); },
         R"({"ok":true,"source":"hearthmirror-macos","region":"US"})", "ready", attached({"getAccountId"})},
        {"region_asia", {"region"}, [](json& s) { set_hi(s, 3ULL << 32); },
         R"({"ok":true,"source":"hearthmirror-macos","region":"ASIA"})", "ready", attached({"getAccountId"})},
        {"region_cn", {"region"}, [](json& s) { set_hi(s, 5ULL << 32); },
         R"({"ok":true,"source":"hearthmirror-macos","region":"CN"})", "ready", attached({"getAccountId"})},
        // Only bits 32 to 39 count, and hi is read unsigned.
        {"region_other_bits_ignored", {"region"}, [](json& s) { set_hi(s, 0xFFFFFF01FFFFFFFFULL); },
         R"({"ok":true,"source":"hearthmirror-macos","region":"US"})", "ready", attached({"getAccountId"})},
        {"region_byte_four", {"region"}, [](json& s) { set_hi(s, 4ULL << 32); },
         failed_in(REGION_NOT_READY, "UNKNOWN"), "unavailable", attached({"getAccountId"})},
        {"region_id_lost_after_attach", {"region"},
         [](json& s) { s["getAccountId"] = json::array({s["getAccountId"], json::object()}); },
         failed_in(REGION_NOT_READY, "UNKNOWN"), "unavailable", attached({"getAccountId"})},

        {"rank_star_level_51", {"rank"}, nullptr,
         R"({"ok":true,"source":"hearthmirror-macos","region":"EU","current":{"LeagueId":5,"StarLevel":51,"LegendRank":0},"game_type":7,"format_type":2})",
         "ready", attached({"getAccountId", "getMatchInfo"})},
        {"rank_star_level_51_without_legend_rank", {"rank"}, medal({{"StarLevel", 51}}),
         R"({"ok":true,"source":"hearthmirror-macos","region":"EU","current":{"LeagueId":5,"StarLevel":51,"LegendRank":0},"game_type":7,"format_type":2})",
         "ready", attached({"getAccountId", "getMatchInfo"})},
        {"rank_legend_seven",
         {"rank"},
         [](json& s) {
             // The whole match info is replaced, so gameType and formatType are missing and must
             // be reported as 0. The star level is 0 too, which shows that a legend rank of 7 is
             // enough by itself.
             s["getMatchInfo"] = {{"localPlayer", {{"standardMedalInfo", {{"StarLevel", 0}, {"LegendRank", 7}}}}}};
         },
         R"({"ok":true,"source":"hearthmirror-macos","region":"EU","current":{"LeagueId":5,"StarLevel":0,"LegendRank":7},"game_type":0,"format_type":0})",
         "ready", attached({"getAccountId", "getMatchInfo"})},
        {"rank_star_level_52", {"rank"}, medal({{"StarLevel", 52}}), failed_in(RANK_NOT_READY, "EU"), "unavailable",
         attached({"getAccountId", "getMatchInfo"})},
        {"rank_star_level_0", {"rank"}, medal({{"StarLevel", 0}}), failed_in(RANK_NOT_READY, "EU"), "unavailable",
         attached({"getAccountId", "getMatchInfo"})},
        {"rank_no_match_info", {"rank"}, [](json& s) { s.erase("getMatchInfo"); }, failed_in(RANK_NOT_READY, "EU"),
         "unavailable", attached({"getAccountId", "getMatchInfo"})},

        // Attach failures hold "ok" and "error" only.
        {"no_applications", {"rank"}, [](json& s) { s["running_applications"] = json::array(); },
         failed(PROCESS_NOT_FOUND), "unavailable", {"running_applications"}},
        {"no_scenario_variable", {"rank"}, nullptr, failed(PROCESS_NOT_FOUND), "unavailable", {}, Setup::no_variable},
        {"only_other_applications",
         {"rank"},
         [](json& s) {
             // The second id differs from the game's only in a small "h", so this row also proves
             // that ids are compared with case.
             s["running_applications"] = json::parse(R"([
               {"bundle_id": "com.apple.Safari", "pid": 10, "cpu_type": 16777228},
               {"bundle_id": "unity.Blizzard Entertainment.hearthstone", "pid": 11, "cpu_type": 16777228}])");
         },
         failed(PROCESS_NOT_FOUND), "unavailable", {"running_applications"}},
        {"two_game_processes",
         {"rank"},
         [game](json& s) {
             json second = game;
             second["pid"] = 4343;
             // The second process also has a different cpu_type, yet the expected answer is the
             // one for several processes, so the count has to be checked before the architecture.
             second["cpu_type"] = 16777223;
             s["running_applications"] = json::array({game, second});
         },
         failed(MULTIPLE_PROCESSES), "error", {"running_applications"}},
        {"game_under_rosetta", {"rank"}, [](json& s) { s["running_applications"][0]["cpu_type"] = 16777223; },
         failed(ARCHITECTURE_MISMATCH), "error", {"running_applications"}},
        {"authorization_refused",
         {"rank"},
         [](json& s) {
             // Refused access alone gives the memory message, as the next row shows. It takes the
             // failed right as well to get the authorization message, and the call log shows that
             // access is still tried after the right was refused.
             s["task_for_pid"] = false;
             s["acquireTaskportRight"] = 1;
         },
         failed(AUTHORIZATION_DENIED), "error", {"running_applications", "acquireTaskportRight", "task_for_pid 4242"}},
        {"task_port_refused", {"rank"}, [](json& s) { s["task_for_pid"] = false; }, failed(MEMORY_ACCESS_DENIED),
         "error", {"running_applications", "acquireTaskportRight", "task_for_pid 4242"}},
        {"never_a_log_folder", {"rank"}, [](json& s) { s["getLogSessionDir"] = ""; }, failed(NOT_INITIALIZED), "error",
         three_attempts_without_folder},
        {"never_an_account", {"region"}, [](json& s) { s.erase("getAccountId"); }, failed(NOT_INITIALIZED), "error",
         three_attempts_without_account},
        {"account_without_hi", {"region"}, [](json& s) { s["getAccountId"] = json::object(); },
         failed(NOT_INITIALIZED), "error", three_attempts_without_account},
        {"ready_on_third_attempt", {"region"}, [](json& s) { s["getLogSessionDir"] = {"", "", "/L"}; },
         R"({"ok":true,"source":"hearthmirror-macos","region":"EU"})", "ready",
         calls(UP_TO_INIT, {"getLogSessionDir", "sleep 500", "getLogSessionDir", "sleep 500", "getLogSessionDir",
                            "getAccountId", "getAccountId"})},

        {"collection_with_gold", {"collection"}, nullptr,
         R"({"ok":true,"source":"hearthmirror-macos","region":"EU","cards":[{"card_id":"EX1_001","count":2,"premium_type":1,"trial_count":0}],"dust":1200,"gold":35})",
         "ready", attached({"getAccountId", "getCollection"})},
        {"collection_rows_kept_and_dropped",
         {"collection"},
         [](json& s) {
             // The second card goes because its count is 0 and the third because its id is empty.
             // In the kept rows a missing trial or premium is written as 0, while the missing gold
             // is left out of the answer altogether.
             s["getCollection"] = json::parse(R"({"cards": [
               {"cardId": "EX1_001", "count": 2, "premium": 1},
               {"cardId": "CS2_029", "count": 0},
               {"cardId": "", "count": 1},
               {"cardId": "GAME_005", "count": 1, "trial": 1}], "dust": 1200})");
         },
         R"({"ok":true,"source":"hearthmirror-macos","region":"EU","cards":[{"card_id":"EX1_001","count":2,"premium_type":1,"trial_count":0},{"card_id":"GAME_005","count":1,"premium_type":0,"trial_count":1}],"dust":1200})",
         "ready", attached({"getAccountId", "getCollection"})},
        {"collection_every_card_dropped",
         {"collection"},
         [](json& s) {
             // One card has a count of 0 and the other has no id, so nothing is left. An empty
             // result is reported as not ready even though dust and gold are still in the
             // scenario.
             s["getCollection"]["cards"] = json::parse(R"([{"cardId": "CS2_029", "count": 0}, {"count": 3}])");
         },
         failed_in(COLLECTION_NOT_READY, "EU"), "unavailable", attached({"getAccountId", "getCollection"})},
        {"collection_region_unknown", {"collection"}, [](json& s) { set_hi(s, 4ULL << 32); },
         failed_in(COLLECTION_NOT_READY, "UNKNOWN"), "unavailable", attached({"getAccountId", "getCollection"})},
        {"collection_not_utf8", {"collection"},
         [](json& s) { s["getCollection"]["cards"] = json::parse(R"([{"cardId_hex": "ff41", "count": 1}])"); },
         R"({"ok":false,"error":"Reader JSON encoding failed"})", "error", attached({"getAccountId", "getCollection"})},

        {"diagnose_main_menu",
         {"diagnose"},
         [](json& s) {
             // Without match and collection data the diagnosis still succeeds with exit code 0 and
             // reports the two as false. The log folder and the account are asked for again, after
             // the attach already used them.
             s.erase("getMatchInfo");
             s.erase("getCollection");
         },
         R"({"ok":true,"source":"hearthmirror-macos","region":"EU","match_available":false,"log_session_available":true,"memory_access_granted":true,"account_available":true,"collection_available":false})",
         "ready", attached({"getAccountId", "getMatchInfo", "getLogSessionDir", "getAccountId", "getCollection"})},
        {"diagnose_in_game", {"diagnose"}, nullptr,
         R"({"ok":true,"source":"hearthmirror-macos","region":"EU","match_available":true,"log_session_available":true,"memory_access_granted":true,"account_available":true,"collection_available":true})",
         "ready", attached({"getAccountId", "getMatchInfo", "getLogSessionDir", "getAccountId", "getCollection"})},

        // Any exception gives one fixed line; its own text never shows.
        {"collection_raises", {"collection"}, [](json& s) { s["raise"] = "getCollection"; }, FAILURE_LINE, "error",
         attached({"getAccountId", "getCollection"})},
        {"workspace_raises", {"rank"}, [](json& s) { s["raise"] = "running_applications"; }, FAILURE_LINE, "error",
         {"running_applications"}},
        {"malformed_scenario", {"rank"}, nullptr, FAILURE_LINE, "error", {}, Setup::malformed_file},
        {"missing_scenario", {"rank"}, nullptr, FAILURE_LINE, "error", {}, Setup::missing_file},
    };
}

// A final line break does not add an empty line, and empty text gives an empty list, which is what
// rows without any calls expect. For "a\nb\n" the result is "a" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // If no break is left, the length is still larger than the rest of the text, so substr
        // takes everything up to the end before the loop stops.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

class ReaderProgram : public ::testing::TestWithParam<Row> {};

TEST_P(ReaderProgram, AnswersWithOneLine) {
    const Row& row = GetParam();
    const test::TempDir dir;
    const auto scenario_path = dir.path() / "scenario.json";
    const auto log_path = dir.path() / "calls.txt";
    // Creates the log empty in advance, so it can be read back even when the program stops before
    // its first call.
    std::ofstream(log_path).flush();

    json scenario = base_scenario();
    scenario["call_log"] = log_path.string();
    // Runs after the log path is set, so a change must edit the scenario and not replace it as a
    // whole, or the log would stay empty.
    if (row.change) row.change(scenario);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the child starts.
    if (row.setup == Setup::scenario) std::ofstream(scenario_path) << scenario.dump();
    // The JSON breaks off inside the path string, with neither the closing quote nor the brace.
    // Parsing must fail, and the row expects no logged calls.
    if (row.setup == Setup::malformed_file) std::ofstream(scenario_path) << R"({"call_log": ")" << log_path.string();

    std::vector<std::string> env;
    // Also set for missing_file, where it points to a file that does not exist. That case must end
    // in the fixed failure line, whereas a missing variable is answered as if no game were
    // running.
    if (row.setup != Setup::no_variable) env.push_back("LORVANE_READER_FAKE_MIRROR=" + scenario_path.string());
    std::vector<std::string> argv{LORVANE_READER_PATH};
    argv.insert(argv.end(), row.args.begin(), row.args.end());

    const test::ProcessResult result = test::run_child(argv, env);
    // Exactly one line feed is allowed after the line; additional output of any kind fails the
    // row.
    EXPECT_EQ(result.out, row.out + "\n");
    EXPECT_EQ(result.err, "");
    // The states that decode as unavailable also exit with 1; the application tells them from
    // errors by the text.
    EXPECT_EQ(result.exit_code, row.status == "ready" ? 0 : 1);
    // Decodes the real output instead of the expected line, so a reworded message that loses its
    // phrase shows up as a changed status.
    EXPECT_EQ(decoded_status(result.out, result.exit_code), row.status);
    EXPECT_EQ(lines_of(test::read_file(log_path)), row.calls);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReaderProgram, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// The application classifies answers by these texts and its platform check
// accepts exactly the not-found text, so they are compared letter by letter.
TEST(ReaderTexts, AreTheProtocolTexts) {
    // Several of these carry the phrases that decoded_status looks for. Changing "Hearthstone
    // process not found" to "Hearthstone is not running", for example, would turn its status from
    // unavailable into error.
    const std::pair<std::string_view, std::string_view> texts[] = {
        {PROCESS_NOT_FOUND, "Hearthstone process not found"},
        {MULTIPLE_PROCESSES, "Multiple Hearthstone processes found; close the extra instance"},
        {ARCHITECTURE_MISMATCH,
         "Hearthstone and Lorvane reader architectures differ; use matching native versions and disable Open using "
         "Rosetta"},
        {AUTHORIZATION_DENIED,
         "Hearthstone memory authorization was denied; accept the macOS authorization prompt and retry"},
        {MEMORY_ACCESS_DENIED,
         "Hearthstone memory access was denied by macOS; the reader needs its debugger entitlement and authorization"},
        {NOT_INITIALIZED,
         "HearthMirror could not initialize game data; wait for the Hearthstone main menu and retry, or check "
         "framework/patch compatibility"},
        {READER_UNAVAILABLE, "Hearthstone reader unavailable"},
        {REGION_NOT_READY, "Hearthstone region is not ready"},
        {RANK_NOT_READY, "Hearthstone Standard rank is not ready"},
        {COLLECTION_NOT_READY, "Hearthstone collection is not ready; open My Collection and try again"},
        {USAGE_TEXT, "usage: lorvane-reader rank|region|collection|diagnose"},
        {FAILURE_TEXT, "HearthMirror failed; verify game/framework compatibility"},
        {ENCODING_FAILED_LINE, R"({"ok":false,"error":"Reader JSON encoding failed"})"},
        {READER_SOURCE, "hearthmirror-macos"},
        {GAME_BUNDLE_ID, "unity.Blizzard Entertainment.Hearthstone"},
    };
    for (const auto& [constant, literal] : texts) EXPECT_EQ(constant, literal);
    // Builds each line from its constant and compares it with the handwritten one, so the expected
    // lines above cannot drift from the texts checked here.
    EXPECT_EQ(USAGE_LINE, failed(USAGE_TEXT));
    EXPECT_EQ(FAILURE_LINE, failed(FAILURE_TEXT));
}

}  // namespace
}  // namespace lorvane::reader
