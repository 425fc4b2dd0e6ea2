// The overlay commands of the test tool, run as a child process over the real
// Power.logs and card list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/case_fold.h"
#include "base/json.h"
#include "base/value.h"
#include "capture/encoding/hero_classes.h"
#include "cards/real_card_data.h"
#include "features/overlay/opponent_estimate.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::overlay {
namespace {

// The path is relative to the shared fixtures, so each use passes it through test::shared_fixture
// before handing it to the tool.
const std::string CARDS = "cards/build-240397/cards.collectible.json";

// Parses output that holds one JSON value per line. Empty lines are skipped rather than parsed, so
// empty output gives an empty vector, and a caller that needs answers has to check the count
// itself.
std::vector<Value> json_lines(const std::string& text) {
    std::vector<Value> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(parse_json(line));
    }
    return lines;
}

std::vector<std::filesystem::path> fixture_logs() {
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(test::shared_fixture("power-logs"))) {
        // The directory also holds ground-truth.json, which the suffix test leaves out.
        if (entry.path().filename().string().ends_with(".power.log")) logs.push_back(entry.path());
    }
    // A directory iterator gives its entries in no set order, so sorting makes the runs and their
    // failure messages come in the same order each time.
    std::sort(logs.begin(), logs.end());
    return logs;
}

TEST(OverlayTool, DiscoverRulesPrintsEveryFieldInOrder) {
    // The rule is read from the text alone, and no card list is passed.
    const test::ProcessResult run = test::run_test_tool({"overlay", "discover-rules", "Discover a Dragon."});
    // The assertion stops the test here if the tool fails and prints its error output, which says
    // more than a mismatch against empty output would.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The raw text is compared instead of parsed JSON, which pins the order of the fields, the
    // form of the unset ones (null, an empty string or an empty list) and the final newline.
    EXPECT_EQ(run.out,
              R"([{"types":["MINION"],"tribes":["DRAGON"],"schools":[],"keywords":[],"classes":[],"scope":"class_neutral","source":"catalog","opponent":false,"minimum":null,"maximum":null,"costs":[],"rarity":"","period":"current","odd_attack":false,"dual_class":false,"not_starting":false,"pending":"","runes":[],"unplayed_school":false,"unplayed_tribe":false,"exclude_source":false}])"
              "\n");
    // The two failures have different exit codes: 2 when the command line lacks the required card
    // list, 1 when the list is named but cannot be read.
    EXPECT_EQ(test::run_test_tool({"overlay", "discover-pool", "--card", "X"}).exit_code, 2);
    EXPECT_EQ(test::run_test_tool({"overlay", "discover-pool", "--cards", "/nonexistent.json", "--card", "X"}).exit_code, 1);
}

TEST(OverlayTool, SnapshotFilesDriveHoverAndPools) {
    const test::TempDir dir;
    const auto snapshot = dir.path() / "snapshot.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the child process opens the file. A named stream still open at that point could leave the
    // child with a partial file. The four cards cover a known deck card twice, a hand card with no
    // known id, and a public card in play.
    std::ofstream(snapshot) << R"({"format":"FT_STANDARD","local_player":1,"cards":[
        {"entity_id":10,"player":1,"card_id":"CORE_DS1_184","zone":"DECK","original":true},
        {"entity_id":11,"player":1,"card_id":"BAR_030","zone":"DECK","original":true},
        {"entity_id":12,"player":2,"card_id":"","zone":"HAND"},
        {"entity_id":13,"player":2,"card_id":"BAR_065","zone":"PLAY","public":true}]})";
    // The lambda returns a value, so it has to use EXPECT: the ASSERT macros return without a
    // value and do not compile here. After a failed run it still returns whatever the tool
    // printed.
    const auto hover = [&](const std::string& payload) {
        const test::ProcessResult run = test::run_test_tool({"overlay", "game-hover", "--snapshot", snapshot.string(), payload});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.out;
    };
    // The answer pairs the card id with whether the card belongs to the local player, who is
    // player 1 here. Entity 13 belongs to player 2 and gives false. Entity 12 has an empty id in
    // the snapshot, so a payload that names a card for it gets null. Entity 99 is not in the
    // snapshot at all, and the payload's own id and player are used.
    EXPECT_EQ(hover(R"({"card_id":"BAR_065","entity_id":13,"player_id":2})"), "[\"BAR_065\",false]\n");
    EXPECT_EQ(hover(R"({"card_id":"BAR_065","entity_id":12,"player_id":2})"), "null\n");
    EXPECT_EQ(hover(R"({"card_id":"X","entity_id":99,"player_id":1})"), "[\"X\",true]\n");
    // A payload that is not valid JSON counts as a usage error, code 2. The tool is run directly
    // because the hover helper expects exit code 0.
    EXPECT_EQ(test::run_test_tool({"overlay", "game-hover", "--snapshot", snapshot.string(), "{"}).exit_code, 2);

    const test::ProcessResult pool = test::run_test_tool({"overlay", "discover-pool", "--cards", test::shared_fixture(CARDS).string(),
                                                          "--card", "CORE_DS1_184", "--snapshot", snapshot.string()});
    ASSERT_EQ(pool.exit_code, 0) << pool.err;
    // The pool is drawn from the snapshot's deck and not from the whole card list, so it has the
    // two deck cards with one copy each. The public card of player 2 stays out.
    EXPECT_EQ(pool.out, "{\"rows\":[[\"CORE_DS1_184\",1],[\"BAR_030\",1]],\"complete\":true,"
                        "\"note\":\"Eligible Discover possibilities · not the actual offered choices\"}\n");
    const test::ProcessResult related = test::run_test_tool({"overlay", "related-pool", "--cards", test::shared_fixture(CARDS).string(),
                                                             "--card", "CORE_DS1_184", "--snapshot", snapshot.string()});
    ASSERT_EQ(related.exit_code, 0) << related.err;
    const Value answer = parse_json(related.out);
    EXPECT_EQ(answer["title"], Value("In your deck"));
    // Each probability row is a pair of card id and chance. Discover offers up to three cards and
    // the deck holds only two, so the first one is certain to be offered, with a chance of 1.0.
    EXPECT_EQ(answer["offer_probabilities"].at(0).at(1), Value(1.0));
}

TEST(OverlayTool, OfferedDiscoverChoicesOfRealLogsAreInTheirPools) {
    // Every set of the card list offered in both formats since 2000, so that
    // the logs' older builds are covered.
    const Value list = parse_json(test::read_file(test::shared_fixture(CARDS)));
    std::set<std::string> sets;
    // The ids are kept to tell later which offered cards the collectible list knows at all.
    std::set<std::string> ids;
    for (const Value& card : list.items()) {
        ids.insert(card["id"].as_string());
        // Cards without a text set are left out of the policy. The names are folded to lower case,
        // and the std::set removes the repeats that come from many cards sharing one set.
        if (card["set"].is_string()) sets.insert(lower_case(card["set"].as_string()));
    }
    Value::Items set_list;
    std::vector<Value::Entry> dates;
    for (const std::string& set : sets) {
        set_list.emplace_back(set);
        dates.emplace_back(set, "2000-01-01");
    }
    const test::TempDir dir;
    const auto policy = dir.path() / "policy.json";
    // Both formats receive the same list, which is why set_list is passed twice and not moved,
    // while the dates are used once and can be. The temporary stream closes here, before the first
    // replay reads the policy.
    std::ofstream(policy) << write_json(Value::map({{"schema_version", 1},
                                                    {"standard_sets", Value::list(set_list)},
                                                    {"wild_sets", Value::list(set_list)},
                                                    {"set_release_dates", Value::map(std::move(dates))}}));
    // The first counter takes each Discover the replay prints, the second only those whose pool
    // can be judged. Both feed the minimum counts at the end.
    std::size_t choices = 0;
    std::size_t checked = 0;
    for (const auto& log : fixture_logs()) {
        const test::ProcessResult run = test::run_test_tool({"overlay", "discover-replay", log.string(), "--cards",
                                                             test::shared_fixture(CARDS).string(), "--policy", policy.string()});
        ASSERT_EQ(run.exit_code, 0) << log << run.err;
        for (const Value& line : json_lines(run.out)) {
            ++choices;
            // A choice with no parsed rules, or with a pool marked incomplete, proves nothing when
            // an offered card is absent from it, so it is counted but not checked.
            if (line["rules"].as_int() == 0 || line["complete"] != Value(true)) continue;
            ++checked;
            const auto& offered = line["offered"].items();
            for (std::size_t i = 0; i < offered.size(); ++i) {
                // An offered card outside the collectible list cannot be in a pool built from that
                // list. The index loop is needed because offered_in_pool runs parallel to offered,
                // so both must be read at the same position.
                if (!ids.contains(offered[i].as_string())) continue;
                EXPECT_EQ(line["offered_in_pool"].at(i), Value(true))
                    << log.filename() << " " << line["source"].as_string() << " offered " << offered[i].as_string();
            }
        }
    }
    // Without these minimums the test would pass on an empty fixture directory or on replays that
    // print nothing, because the loops above would then check nothing.
    EXPECT_GT(choices, 10u);
    EXPECT_GT(checked, 5u);
}

TEST(OverlayTool, OpponentReadsOfRealLogsNameTheOpponentsClass) {
    const test::TempDir dir;
    const auto registry = dir.path() / "registry.json";
    // The registry is built in this process but used by the tool in another, so it travels as a
    // file. The temporary stream closes at the end of the statement and the file is complete
    // before the first run.
    std::ofstream(registry) << write_json(cards::test_support::real_registry());
    const Value truth = parse_json(test::read_file(test::shared_fixture("power-logs/ground-truth.json")));
    const Value list = parse_json(test::read_file(test::shared_fixture(CARDS)));
    // Finds the class a hero stands for, first in the table of known heroes and then by a scan of
    // the card list. Both results go through class_key, so they have the same form as the
    // class_name they are compared with. A hero found in neither place gives an empty string.
    const auto card_class = [&](const std::string& hero) -> std::string {
        if (const Value* known = capture::hero_classes().find(hero)) return cards::class_key(*known);
        for (const Value& card : list.items()) {
            if (card["id"] == Value(hero)) return cards::class_key(card["cardClass"]);
        }
        return {};
    };
    // These messages are compared whole. The others carry a count, so further down they are
    // recognised by their fixed beginning or ending instead.
    const std::set<std::string> fixed = {std::string(READ_NO_HERO), std::string(READ_OTHER_FORMAT),
                                         std::string(READ_NO_CATALOG), std::string(READ_NO_MATCH)};
    // Logs whose local player the replay cannot tell: one without the game's
    // player names, one whose names are announced only as "UNKNOWN HUMAN PLAYER".
    const std::set<std::string> unknown_local = {"20457_new_format.power.log", "88998_async_player_name.power.log"};
    std::size_t games = 0;
    for (const Value& file : truth["files"].items()) {
        const auto log = test::shared_fixture("power-logs/" + file["path"].as_string());
        std::string friendly;
        // The local player's name comes from the log's first game and serves the whole run. If the
        // ground truth has no name for that player, the tool is given an empty one.
        for (const Value& player : file["games"].at(0)["players"].items()) {
            if (player["friendly"] == Value(true) && player["name"].is_string()) friendly = player["name"].as_string();
        }
        const test::ProcessResult run = test::run_test_tool({"overlay", "opponent-read", "--cards",
                                                             test::shared_fixture(CARDS).string(), "--registry",
                                                             registry.string(), "--log", log.string(), "--player", friendly});
        ASSERT_EQ(run.exit_code, 0) << log << run.err;
        const std::vector<Value> reads = json_lines(run.out);
        for (const Value& line : reads) {
            const std::size_t game = static_cast<std::size_t>(line["game"].as_int());
            // The game index comes from the tool's output, so it is checked before at(game) uses
            // it below. An ASSERT is needed, because an EXPECT would carry on with the bad index.
            ASSERT_LT(game, file["games"].size()) << log;
            // Stays empty when the ground truth has no hero for the opponent, and the class is
            // then not compared for that game. The form of the message is still checked.
            std::string opponent_hero;
            for (const Value& player : file["games"].at(game)["players"].items()) {
                if (player["friendly"] == Value(false) && player["hero_card_id"].is_string()) {
                    opponent_hero = player["hero_card_id"].as_string();
                }
            }
            const Value& read = line["read"];
            const std::string message = read["message"].as_string();
            if (unknown_local.contains(file["path"].as_string())) {
                // The projection names no opponent while the local player is unknown.
                EXPECT_EQ(read["class_name"], Value("")) << log;
                EXPECT_EQ(read["message"], Value(READ_NO_HERO)) << log;
            } else if (!opponent_hero.empty()) {
                EXPECT_EQ(read["class_name"].as_string(), card_class(opponent_hero)) << log;
            }
            // Any wording outside the fixed set must match one of the counted forms, so a new or
            // changed message of the read fails here until it is added.
            const bool known = fixed.contains(message) ||
                               (message.starts_with("Reveal ") && message.ends_with(" more original cards")) ||
                               message.ends_with(" decks still match · reveal more cards") ||
                               message.ends_with(" revealed copies match");
            EXPECT_TRUE(known) << message;
            ++games;
        }
    }
    // Guards against a pass in which no log gave any read and the checks above did not run.
    EXPECT_GT(games, 5u);
}

}  // namespace
}  // namespace lorvane::overlay

namespace lorvane::overlay {
namespace {

TEST(OverlayTool, SettingsPrintsTheFileAsTheOverlayLoadsIt) {
    const test::TempDir root;
    // The file mixes values that survive with values that do not. After the C++ escapes, the
    // preferences are a quoted INI value whose inner quotes are each preceded by a backslash. The
    // layout_version is 2, while a current save writes 3.
    std::ofstream(root.path() / "tracking_overlay.ini")
        << "[General]\nenabled=true\nscale=1.1\nsize_version=1\nlayout_version=2\nown_x=0.5\nopacity=abc\n"
           "collapsed=deck, hand\ncounter_preferences=\"{\\\"own:x\\\": \\\"always\\\", \\\"own:y\\\": \\\"maybe\\\"}\"\n";
    const test::ProcessResult run = test::run_test_tool({"overlay", "settings", "--root", root.path().string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto lines = json_lines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    const Value& settings = lines.front();
    EXPECT_EQ(settings["enabled"], Value(true));
    EXPECT_EQ(settings["scale"], Value(1.1));
    // The text abc is no number, so opacity reads as 0.9 while the other keys of the file keep
    // their effect.
    EXPECT_EQ(settings["opacity"], Value(0.9));
    // The stored names deck and hand do not come back under this older layout version. The list
    // reads opp_estimated and other instead.
    EXPECT_EQ(settings["collapsed"], parse_json(R"(["opp_estimated", "other"])"));
    // The stored own_x of 0.5 is not used with layout version 2. The corner is 2 by 30 pixels on a
    // layout of 1672 by 941, expressed as fractions of its width and height.
    EXPECT_EQ(settings["positions"]["own"], Value::list({Value(2.0 / 1672), Value(30.0 / 941)}));
    // Preferences are judged one by one: the unknown value maybe drops own:y, and own:x keeps its
    // always.
    EXPECT_EQ(settings["counter_preferences"], parse_json(R"({"own:x": "always"})"));
    EXPECT_EQ(test::run_test_tool({"overlay", "settings"}).exit_code, 2);
}

TEST(OverlayTool, SamplePrintsTheSnapshotAndTheRead) {
    const auto& deck = cards::test_support::real_decks().front();
    const test::ProcessResult run = test::run_test_tool(
        {"overlay", "sample", "--cards", test::shared_fixture(CARDS).string(), "--deck", deck.code});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto lines = json_lines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    const Value& snapshot = lines.front()["snapshot"];
    EXPECT_EQ(snapshot["key"], Value("preview"));
    std::size_t own = 0;
    // The comparison gives a bool that adds 0 or 1, so this counts the cards of player 1. Their
    // number must equal the size of the deck passed by its code.
    for (const Value& card : snapshot["cards"].items()) own += card["player"] == Value(1);
    EXPECT_EQ(own, deck.cards.size());
    const Value& read = lines.front()["read"];
    EXPECT_EQ(read["name"], Value("Azalina Priest"));
    EXPECT_EQ(read["inferred"].size(), 5u);
}

}  // namespace
}  // namespace lorvane::overlay
