// Secret candidates and effects over every real Power.log of the shared
// fixtures, one log per case, through the test tool run as a child process:
// no revealed secret is ever ruled out or missing from the candidates where
// the pool and class rules allow it, and no effect is reported from these
// logs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::capture {
namespace {

// The file is parsed on the first call and kept in a function-local static, so references taken
// into it, such as the loops in secret_real_logs_friendly_name, stay valid for the rest of the
// run.
const Value& secret_real_logs_ground_truth() {
    static const Value truth =
        parse_json(lorvane::test::read_file(lorvane::test::shared_fixture("power-logs/ground-truth.json")));
    return truth;
}

// Finds the entry whose path equals the log name, then the player of its first game whose
// player_id matches friendly_player_id. With no match it records a failure and returns an empty
// string, so the caller carries on and the test still ends as failed.
std::string secret_real_logs_friendly_name(const std::string& log) {
    for (const Value& file : secret_real_logs_ground_truth()["files"].items()) {
        if (file["path"].as_string() != log) continue;
        const Value& first = file["games"].at(0);
        for (const Value& p : first["players"].items()) {
            if (p["player_id"].as_int() == first["friendly_player_id"].as_int()) return p["name"].as_string();
        }
    }
    ADD_FAILURE() << log << " has no friendly player in the ground truth";
    return {};
}

std::filesystem::path cards_file() { return lorvane::test::shared_fixture("cards/build-240397/cards.collectible.json"); }

// Every set of the card list, lower-cased, released long ago.
void write_all_sets_policy(const std::filesystem::path& path) {
    const Value cards = parse_json(lorvane::test::read_file(cards_file()));
    // Many cards share one set, so the std::set drops repeats and gives the policy file a stable,
    // sorted order.
    std::set<std::string> sets;
    for (const Value& card : cards.items()) {
        if (!card["set"].is_string()) continue;
        std::string set = card["set"].as_string();
        // The cast to unsigned char is required because std::tolower has undefined behaviour for
        // negative char values.
        for (char& c : set) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        sets.insert(set);
    }
    Value::Items names;
    std::vector<Value::Entry> dates;
    for (const auto& set : sets) {
        names.emplace_back(set);
        // This date lies well before the --today value that run_secrets passes, so no set counts
        // as released in the future.
        dates.emplace_back(set, "2000-01-01");
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a child process opens it.
    std::ofstream(path) << write_json(
        Value::map({{"standard_sets", Value::list(std::move(names))}, {"set_release_dates", Value::map(std::move(dates))}}));
}

// Runs the command once and parses its standard output as one JSON value per line. The checks on
// the run do not stop the test, so a failed run can return an empty vector; callers assert that it
// is not empty before they read back().
std::vector<Value> run_secrets(const std::string& log, const std::filesystem::path& policy, bool as_standard) {
    std::vector<std::string> args = {"capture",    "secrets",  lorvane::test::shared_fixture("power-logs/" + log).string(),
                                     "--cards",    cards_file().string(), "--player", secret_real_logs_friendly_name(log),
                                     "--policy",   policy.string(),       "--today",  "2026-04-23"};
    if (as_standard) args.emplace_back("--as-standard");
    lorvane::test::ProcessOptions options;
    // TZ=UTC goes in first and the inherited TZ is left out below, so the child sees a single
    // value whatever the machine is set to.
    std::vector<std::string> env = {"TZ=UTC"};
    for (char** item = environ; *item != nullptr; ++item) {
        // The prefix includes the equals sign, so a variable such as TZDIR is still passed on.
        if (!std::string_view(*item).starts_with("TZ=")) env.emplace_back(*item);
    }
    options.env = env;
    const auto run = lorvane::test::run_test_tool(args, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Output on standard error fails the test even when the exit code is 0.
    EXPECT_EQ(run.err, "");
    std::vector<Value> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) lines.push_back(parse_json(line));
    return lines;
}

std::vector<std::string> candidate_names(const Value& entry) {
    std::vector<std::string> names;
    // An entry without a candidate list gives no names, so a later search for an expected name
    // fails as a normal check.
    if (!entry["candidates"].is_list()) return names;
    for (const Value& c : entry["candidates"].items()) names.push_back(c["name"].as_string());
    return names;
}

// Every *.power.log of the shared fixtures, by name.
std::vector<std::string> log_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(lorvane::test::shared_fixture("power-logs"))) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".power.log")) names.push_back(name);
    }
    // Directory iteration has no specified order; sorting keeps the order of the test cases stable
    // between machines.
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique.
// "20457_new_format.power.log" loses its ten-character suffix and becomes "20457_new_format". The
// subtraction relies on log_names letting through only names with that suffix.
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (const char c : info.param.substr(0, info.param.size() - std::string_view(".power.log").size())) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

// One log per case, so each stays well inside the test time limit.
class SecretRealLogs : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { write_all_sets_policy(policy_); }
    lorvane::test::TempDir dir_;
    // Members are initialised in declaration order, so dir_ has to stay above policy_, whose
    // initialiser reads the directory's path.
    std::filesystem::path policy_ = dir_.path() / "policy.json";
};

TEST_P(SecretRealLogs, RevealedSecretsWereNeverRuledOut) {
    const std::string& name = GetParam();
    const auto lines = run_secrets(name, policy_, true);
    ASSERT_FALSE(lines.empty());
    // The summary is the last line of output, after the lines it sums up.
    const Value& summary = lines.back();
    ASSERT_EQ(summary["kind"].as_string(), "summary");
    EXPECT_EQ(summary["violations"].as_int(), 0);
    EXPECT_EQ(summary["effect_lines"].as_int(), 0);
    for (const Value& line : lines) {
        // Prints each violation in full, since the count in the summary does not tell which secret
        // was affected.
        if (line["kind"].as_string() == "violation") ADD_FAILURE() << write_json(line);
    }

    if (name == "20457_new_format.power.log") {
        // A set, so an entity revealed on several lines still counts once in the comparison below.
        std::set<std::int64_t> revealed;
        for (const Value& line : lines) {
            if (line["kind"].as_string() != "revealed") continue;
            const std::int64_t entity = line["entity"].as_int();
            if (entity == 8 || entity == 30) {
                EXPECT_EQ(line["card_id"].as_string(), "EX1_294");
                EXPECT_EQ(line["name"].as_string(), "Mirror Entity");
                revealed.insert(entity);
            }
        }
        EXPECT_EQ(revealed, (std::set<std::int64_t>{8, 30}));
        // Counts the entries checked, because the loop would also pass if neither entity were ever
        // listed.
        std::int64_t listed = 0;
        for (const Value& line : lines) {
            if (line["kind"].as_string() != "secrets") continue;
            for (const Value& entry : line["secrets"].items()) {
                const std::int64_t entity = entry["entity"].as_int();
                if (entity != 8 && entity != 30) continue;
                ++listed;
                EXPECT_EQ(entry["class"].as_string(), "MAGE");
                const auto names = candidate_names(entry);
                EXPECT_NE(std::find(names.begin(), names.end(), "Mirror Entity"), names.end())
                    << "line " << line["line"].as_int();
            }
        }
        EXPECT_GT(listed, 0);
    }

    // Entities 4 and 22 are the local player's own secrets here: their card ids are listed
    // outright and candidates is null.
    if (name == "23576_debugprintgame.power.log") {
        std::map<std::int64_t, std::string> own_ids;
        for (const Value& line : lines) {
            const std::string& kind = line["kind"].as_string();
            if (kind == "secrets") {
                for (const Value& entry : line["secrets"].items()) {
                    const std::int64_t entity = entry["entity"].as_int();
                    if (entity != 4 && entity != 22) continue;
                    EXPECT_TRUE(entry["own"].as_bool());
                    EXPECT_TRUE(entry["candidates"].is_null());
                    // Later lines overwrite earlier ones, so the map ends with the last card id
                    // listed for each entity.
                    own_ids[entity] = entry["card_id"].as_string();
                }
            }
            if (kind == "revealed" && (line["entity"].as_int() == 4 || line["entity"].as_int() == 22)) {
                EXPECT_TRUE(line["own"].as_bool());
            }
        }
        EXPECT_EQ(own_ids, (std::map<std::int64_t, std::string>{{4, "EX1_287"}, {22, "LOOT_101"}}));
    }
}

TEST_P(SecretRealLogs, OnlyStandardGamesGetCandidates) {
    const auto lines = run_secrets(GetParam(), policy_, false);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["violations"].as_int(), 0);
    for (const Value& line : lines) {
        // Games reported as Standard are skipped, since candidates are allowed there; in other
        // formats both candidates and note must be null.
        if (line["kind"].as_string() != "secrets" || line["format"].as_string() == "FT_STANDARD") continue;
        for (const Value& entry : line["secrets"].items()) {
            EXPECT_TRUE(entry["candidates"].is_null()) << write_json(line);
            EXPECT_TRUE(entry["note"].is_null());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SecretRealLogs, ::testing::ValuesIn(log_names()), test_name);

// Leaving out the required card list ends in exit code 2 with the usage text on standard error.
TEST(SecretsCommand, UsageWithoutTheCardList) {
    const auto usage = lorvane::test::run_test_tool({"capture", "secrets", "Power.log"});
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_TRUE(usage.err.starts_with("usage: lorvane-test-tool capture secrets")) << usage.err;
}

}  // namespace
}  // namespace lorvane::capture
