// scripts/run end to end: the real Lorvane program, reader helper and
// development server on a private Xvfb display. The walk goes through the
// product as a player meets it, each step checked from what the running
// application shows (through its development probe) and stores (the account
// file, sync.log), with the stand-in's request log beside it; a picture of
// every visited page is kept for a person. The other cases check the
// unattended screenshot mode and that Ctrl-C leaves no process behind.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <csignal>
#include <fstream>
#include <unistd.h>
#include <map>
#include <regex>
#include <thread>

#include "base/json.h"
#include "devserver/dev_server.h"
#include "devserver/game_writer.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "run/run_stage.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> run_test_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

bool run_test_contains(const std::vector<std::string>& texts, const std::string& fragment) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.find(fragment) != std::string::npos; });
}

// The programs the runs need; a missing one fails the case with its name.
void run_test_require_programs() {
    for (const char* program : {"xvfb-run", "xdotool", "Xvfb", "setsid"}) {
        try {
            (void)test::program_on_path(program);
        } catch (const std::exception& e) {
            FAIL() << e.what() << " (scripts/install-deps installs " << program << ")";
        }
    }
}

// The first number in a text ("12,345 observations" gives 12345), or -1.
std::int64_t run_test_number(const std::string& text) {
    std::smatch found;
    static const std::regex number("([0-9][0-9,]*)");
    if (!std::regex_search(text, found, number)) return -1;
    std::string digits = found[1].str();
    std::erase(digits, ',');
    return std::stoll(digits);
}

// The captions of the rank timeline's points, oldest first, joined by " / ".
std::string run_test_timeline_labels(const Value& state) {
    std::string labels;
    const Value* timeline = state.find("rank_timeline");
    if (timeline == nullptr || !timeline->is_map()) return labels;
    for (const Value& point : (*timeline)["points"].items()) {
        if (!labels.empty()) labels += " / ";
        labels += point["label"].as_string();
    }
    return labels;
}

// The folder the walk's pictures and request log are kept in, beside the test program.
fs::path run_test_shots_folder() {
    return fs::path(test::app_path()).parent_path().parent_path().parent_path() / "tests" / "run" / "walk";
}

// A status text that reports a failure.
bool run_test_error_text(const std::string& text) {
    for (const char* marker : {"Unable to", "failed", "Failed", "error", "Error", "DEVSERVER_", "no route",
                               "unavailable", "[", "Cannot"}) {
        if (text.find(marker) != std::string::npos) return true;
    }
    return false;
}

// The "N observations" figure of the Spy Reports summary, or -1.
std::int64_t run_test_observations(const test::RunStage& run) {
    static const std::regex figure("<b>([0-9,]+)</b><br>observations");
    for (const std::string& text : run.shown()) {
        std::smatch found;
        if (!std::regex_search(text, found, figure)) continue;
        std::string digits = found[1].str();
        std::erase(digits, ',');
        return std::stoll(digits);
    }
    return -1;
}

// The rows a visible table shows, by its accessible name.
std::vector<std::string> run_test_table(const test::RunStage& run, const std::string& name) {
    const Value answer = run.ask(Value::map({{"do", Value("texts")}}));
    for (const Value& window : answer["windows"].items()) {
        for (const Value& widget : window["widgets"].items()) {
            if (widget["name"] != Value(name)) continue;
            std::vector<std::string> rows;
            for (const Value& row : widget["texts"].items()) rows.push_back(row.as_string());
            return rows;
        }
    }
    return {};
}

// The text of the visible widget with the object name (empty when none).
std::string run_test_object_text(const test::RunStage& run, const std::string& object) {
    const Value answer = run.ask(Value::map({{"do", Value("texts")}}));
    for (const Value& window : answer["windows"].items()) {
        for (const Value& widget : window["widgets"].items()) {
            if (widget["object"] == Value(object) && !widget["texts"].items().empty()) {
                return widget["texts"].items().front().as_string();
            }
        }
    }
    return {};
}

std::int64_t run_test_evidence(const Value& state, const char* source) {
    const Value* evidence = state.find("advisor_evidence");
    if (evidence == nullptr || !evidence->is_map() || !(*evidence)[source].is_int()) return -1;
    return (*evidence)[source].as_int();
}

// The observation chart on screen draws curves, and its picture is that of
// the data it holds now.
bool run_test_chart_painted(const Value& state) {
    const Value* chart = state.find("observation_chart");
    return chart != nullptr && chart->is_map() && (*chart)["curves"].is_int() && (*chart)["curves"].as_int() > 0 &&
           (*chart)["painted"] == Value(true);
}

bool run_test_saw_status(const Value& state, const std::string& text) {
    const Value* history = state.find("status_history");
    if (history == nullptr || !history->is_list()) return false;
    return std::any_of(history->items().begin(), history->items().end(),
                       [&](const Value& seen) { return seen == Value(text); });
}

// The requests of the stand-in's log whose path begins with the prefix.
std::size_t run_test_requests(const test::RunStage& run, const std::string& method_and_prefix) {
    std::size_t count = 0;
    for (const std::string& line : run_test_lines(run.file("server/requests.log"))) {
        count += line.find(" " + method_and_prefix) != std::string::npos;
    }
    return count;
}

TEST(ScriptsRun, AWalkThroughTheProductShowsWhatAPlayerMeets) {
    run_test_require_programs();
    test::RunStage run(run_test_shots_folder());
    ASSERT_TRUE(run.display_ready()) << "Xvfb did not start";
    run.start();

    // The sign-in dialog; its one button signs in through the stand-in.
    ASSERT_TRUE(run.until([&] { return run_test_contains(run.shown(), "Continue with Battle.net"); }, 120s))
        << testing::PrintToString(run.lines());
    run.shot("sign-in");
    ASSERT_TRUE(run.click("Continue with Battle.net"));

    // The main window opens on the Advisor with the guided tour's first card.
    ASSERT_TRUE(run.until(
        [&] { return run.state()["main"] == Value(true) && run_test_contains(run.shown(), "MIRA’S BRIEFING"); }, 120s))
        << testing::PrintToString(run.lines());
    run.shot("first-start");
    EXPECT_TRUE(run.click("Close tour"));

    // The first game of the session is captured at the rank and region the
    // reader read, stored and uploaded.
    ASSERT_TRUE(run.until([&] { return run.printed("Game 1 ended") && !run.records().empty(); }, 240s))
        << testing::PrintToString(run.lines());
    ASSERT_TRUE(run.until(
        [&] { return run.file("profile/Lorvane/logs/sync.log").find("[upload_done] uploaded=1") != std::string::npos; },
        120s))
        << run.file("profile/Lorvane/logs/sync.log");
    const std::vector<Value> first = run.records();
    ASSERT_EQ(first.size(), 1U);
    EXPECT_EQ(first[0]["source"], Value("mask-v2")) << write_json(first[0], JsonFormat::compact());
    EXPECT_EQ(first[0]["rank"], Value("Diamond"));
    EXPECT_EQ(first[0]["rank_level"], Value(5));
    EXPECT_EQ(first[0]["region"], Value("EU"));
    EXPECT_EQ(first[0]["result"], Value("LOST"));
    const std::string opponent = first[0]["opponent"].as_string();
    EXPECT_NE(opponent, "Unknown");
    EXPECT_EQ(opponent.rfind("Uncharted", 0), std::string::npos) << opponent;
    EXPECT_EQ(run.state()["region"], Value("EU"));

    // The Advisor ranks at least five decks, each row with its card strip;
    // its wheel holds the captured opponent's archetype and the status line
    // named the Global publication the recommendation rests on.
    EXPECT_TRUE(run.command("ui.page", {Value(0)}));
    ASSERT_TRUE(run.until(
        [&] {
            const Value state = run.state();
            if (state["advisor_top"].size() < 5 || state["strips"].size() < 5) return false;
            if (state["wheels"].items().empty()) return false;
            for (const Value& segment : state["wheels"].items().front().items()) {
                if (segment["opponent"] == Value(opponent)) return true;
            }
            return false;
        },
        180s))
        << write_json(run.state()["wheels"], JsonFormat::compact());
    {
        const Value state = run.state();
        for (std::size_t i = 0; i < 5; ++i) EXPECT_GT(state["strips"].items()[i].as_int(), 0) << i;
        EXPECT_TRUE(run_test_saw_status(state, "Global data v41 loaded from versioned server artifacts"))
            << write_json(state["status_history"], JsonFormat::compact());
        EXPECT_EQ(state["advisor_rank"], Value("Standard rank: Diamond 5 · automatic"));
    }
    EXPECT_GE(run_test_requests(run, "GET /stats/"), 1U);
    run.shot("advisor");

    // The Tournament Lab has the classifier's playable recipes.
    ASSERT_TRUE(run.click("Tournament Lab"));
    ASSERT_TRUE(run.until([&] { return run_test_number(run.shown_with(" playable recipes").substr(14)) > 0; }, 60s))
        << run.shown_with("playable recipes");
    EXPECT_NE(run.shown_with("Classifier v12 · "), "");
    run.shot("tournament-lab");

    // Spy Reports charts the observed field; another region or rank stage
    // queries it again.
    EXPECT_TRUE(run.command("app.show_spy_reports"));
    ASSERT_TRUE(run.until([&] { return run_test_observations(run) > 0; }, 60s));
    const std::int64_t europe = run_test_observations(run);
    EXPECT_TRUE(run_test_contains(run.shown(), "Europe"));
    ASSERT_TRUE(run.until([&] { return run_test_chart_painted(run.state()); }, 60s))
        << write_json(run.state()["observation_chart"], JsonFormat::compact());
    run.shot("spy-reports");
    ASSERT_TRUE(run.choose("Region", "Americas"));
    ASSERT_TRUE(run.until([&] {
        const std::int64_t now = run_test_observations(run);
        return now > 0 && now != europe;
    }, 60s));
    const std::int64_t americas = run_test_observations(run);
    ASSERT_TRUE(run.click("Top 100"));
    ASSERT_TRUE(run.until([&] {
        const std::int64_t now = run_test_observations(run);
        return now > 0 && now < americas;
    }, 60s)) << run_test_observations(run);
    ASSERT_TRUE(run.until([&] { return run_test_chart_painted(run.state()); }, 60s))
        << write_json(run.state()["observation_chart"], JsonFormat::compact());
    run.shot("spy-reports-americas-top-100");

    // The Fealt Circle lists the directory over more than one page once its
    // captains are refreshed.
    // (A refresh asked while the account lane is busy is dropped, so a
    // person asks again.)
    ASSERT_TRUE(run.click("Fealt Circle"));
    ASSERT_TRUE(run.until(
        [&] {
            if (!run.shown_with("1–50 of ").empty()) return true;
            (void)run.click("Refresh captains");
            std::this_thread::sleep_for(1s);
            return false;
        },
        120s))
        << run.shown_with(" players");
    EXPECT_GT(run_test_number(run.shown_with("1–50 of ").substr(std::string("1–50 of ").size())), 50);
    EXPECT_GE(run_test_requests(run, "GET /fealt/network/catalog"), 1U);
    run.shot("fealt-circle");
    ASSERT_TRUE(run.click("Next 50 captains"));
    ASSERT_TRUE(run.until([&] { return !run.shown_with("51–").empty(); }, 30s));
    const std::vector<std::string> second_page = run_test_table(run, "Fealt register");
    run.shot("fealt-circle-page-2");

    // Fealting a captain downloads their package, and the next Advisor
    // calculation has Fealt evidence; unfealting takes it away.
    ASSERT_TRUE(run.click("Previous 50 captains"));
    ASSERT_TRUE(run.until([&] { return !run.shown_with("1–50 of ").empty(); }, 30s));
    const std::size_t packages = run_test_requests(run, "GET /fealt/network/packages/");
    ASSERT_TRUE(run.ask(Value::map({{"do", Value("select")}, {"name", Value("Fealt register")}, {"row", Value(0)}}))["ok"] ==
                Value(true));
    ASSERT_TRUE(run.until([&] { return run_test_contains(run.shown(), "Fealt player"); }, 30s));
    ASSERT_TRUE(run.click("Fealt player"));
    ASSERT_TRUE(run.until([&] { return run_test_evidence(run.state(), "group_games") > 0; }, 120s))
        << write_json(run.state()["advisor_evidence"], JsonFormat::compact());
    EXPECT_EQ(run_test_evidence(run.state(), "contributors"), 1);
    EXPECT_GT(run_test_requests(run, "GET /fealt/network/packages/"), packages);
    EXPECT_TRUE(fs::exists(run.account_root() / "fealt_network_packages"));
    EXPECT_TRUE(run_test_contains(run.shown(), "Stop fealting"));
    run.shot("fealt-circle-fealted");
    ASSERT_TRUE(run.click("Fealt player"));
    ASSERT_TRUE(run.until([&] { return run_test_evidence(run.state(), "group_games") == 0; }, 120s))
        << write_json(run.state()["advisor_evidence"], JsonFormat::compact());
    EXPECT_EQ(run_test_evidence(run.state(), "contributors"), 0);

    // Fealting Orsendi downloads the account's publication of recorded
    // matches for Stream Replays.
    ASSERT_TRUE(run.click("Next 50 captains"));
    ASSERT_TRUE(run.until([&] { return !run.shown_with("51–").empty(); }, 30s));
    const auto orsendi = std::find_if(second_page.begin(), second_page.end(),
                                      [](const std::string& row) { return row.rfind("Orsendi |", 0) == 0; });
    ASSERT_NE(orsendi, second_page.end()) << testing::PrintToString(second_page);
    ASSERT_TRUE(run.ask(Value::map({{"do", Value("select")},
                                    {"name", Value("Fealt register")},
                                    {"row", Value(static_cast<std::int64_t>(orsendi - second_page.begin()))}}))["ok"] ==
                Value(true));
    ASSERT_TRUE(run.until([&] { return run_test_contains(run.shown(), "Fealt Orsendi"); }, 30s));
    ASSERT_TRUE(run.until(
        [&] {
            if (run.state()["orsendi_matches"].as_int() > 0) return true;
            if (run_test_contains(run.shown(), "Fealt Orsendi")) (void)run.click("Fealt player");
            std::this_thread::sleep_for(1s);
            return false;
        },
        120s));
    EXPECT_GE(run_test_requests(run, "GET /orsendi/active"), 1U);
    ASSERT_TRUE(run.click("Brann · Match History   +") || run.click("Brann · Match History   -"));
    ASSERT_TRUE(run.click("Stream Replays"));
    // The recorded matches are listed where the channel's broadcasts could
    // be read; the page reader's own text says why not otherwise.
    ASSERT_TRUE(run.until([&] { return !run.shown_with("Source: Orsendi public publication").empty(); }, 60s));
    ASSERT_TRUE(run.until(
        [&] {
            const std::string reader = run_test_object_text(run, "streamReplaysStatus");
            return !run_test_table(run, "Stream replays").empty() ||
                   (!reader.empty() && reader.rfind("Open this tab", 0) != 0 && reader.rfind("Reading Twitch", 0) != 0);
        },
        120s))
        << run_test_object_text(run, "streamReplaysStatus");
    if (::geteuid() == 0) {
        EXPECT_EQ(run_test_object_text(run, "streamReplaysStatus"),
                  "The background browser is unavailable: the web engine does not run as root with its sandbox on");
    }
    run.shot("stream-replays");

    // Cards: "Sync from Hearthstone" reads the game's collection for EU.
    ASSERT_TRUE(run.click("Cards"));
    ASSERT_TRUE(run.until([&] { return run.click("Sync from Hearthstone"); }, 30s));
    ASSERT_TRUE(run.until([&] { return !run.shown_with("EU · ").empty(); }, 90s));
    // The owned count before " / 7,898", once the page's card list is read.
    std::string owned;
    EXPECT_TRUE(run.until(
        [&] {
            owned = run.shown_with(" / 7,898");
            return run_test_number(owned.substr(0, owned.find(" / "))) > 3000;
        },
        60s))
        << owned;
    EXPECT_TRUE(fs::exists(run.profile_root() / "card_collection" / "owned_collection.EU.json"));
    run.shot("cards");

    // The whole session: three games, the last one at a Legend position,
    // which the rank timeline shows for the region read from the game.
    ASSERT_TRUE(run.until([&] { return run.printed("Game 3 ended") && run.records().size() == 3; }, 300s))
        << testing::PrintToString(run.lines());
    // The sidebar's Match History item opens its Rank Timeline.
    ASSERT_TRUE(run.click("Brann · Match History   +") || run.click("Brann · Match History   -"));
    ASSERT_TRUE(run.until([&] { return run_test_timeline_labels(run.state()) == "Legend #1,234"; }, 60s))
        << write_json(run.state()["rank_timeline"], JsonFormat::compact());
    EXPECT_EQ(run.state()["rank_timeline"]["region"], Value("EU"));
    EXPECT_TRUE(run_test_contains(run.shown(), "Europe"));
    ASSERT_TRUE(run.choose("Rank chart", "Bronze–Diamond"));
    ASSERT_TRUE(run.until([&] { return run_test_timeline_labels(run.state()) == "Diamond 5 / Diamond 1"; }, 60s))
        << write_json(run.state()["rank_timeline"], JsonFormat::compact());
    run.shot("match-history-ladder");
    ASSERT_TRUE(run.choose("Rank chart", "Legend"));
    ASSERT_TRUE(run.until([&] { return run_test_timeline_labels(run.state()) == "Legend #1,234"; }, 60s));
    run.shot("match-history");
    ASSERT_TRUE(run.until(
        [&] { return run.file("profile/Lorvane/logs/sync.log").find("[upload_done] uploaded=1") != std::string::npos &&
                     run_test_lines(run.file("server/matches.jsonl")).size() == 3; },
        120s));

    // Nothing the client asked for was missing, and the status line reports
    // no failure.
    const std::string requests = run.file("server/requests.log");
    {
        std::ofstream kept(run_test_shots_folder() / "requests.log", std::ios::binary);
        kept << requests;
    }
    EXPECT_EQ(requests.find("DEVSERVER_NO_ROUTE"), std::string::npos) << requests;
    EXPECT_EQ(requests.find(" 404"), std::string::npos) << requests;
    const std::string status = run.state()["status"].as_string();
    EXPECT_FALSE(run_test_error_text(status)) << status;

    // Closing the window ends the script and everything it started.
    ASSERT_EQ(run.ask(Value::map({{"do", Value("close")}}))["ok"], Value(true));
    EXPECT_EQ(run.wait_exit(120s), std::optional<int>(0)) << testing::PrintToString(run.lines());
    EXPECT_TRUE(run.until([&] { return run.leftovers().empty(); }, 30s)) << testing::PrintToString(run.leftovers());
    for (const std::string& line : run_test_lines(run.file("profile/Lorvane/logs/client-crash.log"))) {
        EXPECT_TRUE(line.empty() || line.rfind("=== Lorvane start ", 0) == 0) << line;
    }
    std::cout << "The walk's pictures and request log: " << run_test_shots_folder().string() << std::endl;
}

TEST(ScriptsRun, ACtrlCEndsTheServerTheGameAndTheApplication) {
    run_test_require_programs();
    test::RunStage run;
    ASSERT_TRUE(run.display_ready()) << "Xvfb did not start";
    run.start();
    ASSERT_TRUE(run.until([&] { return run_test_contains(run.shown(), "Continue with Battle.net"); }, 120s));
    ASSERT_TRUE(run.click("Continue with Battle.net"));
    ASSERT_TRUE(run.until([&] { return run.printed("Game 1 started"); }, 120s)) << testing::PrintToString(run.lines());
    run.signal_group(SIGINT);
    EXPECT_EQ(run.wait_exit(60s), std::optional<int>(130)) << testing::PrintToString(run.lines());
    EXPECT_TRUE(run.until([&] { return run.leftovers().empty(); }, 30s)) << testing::PrintToString(run.leftovers());
}

TEST(ScriptsRun, AnUnattendedRunSignsInCapturesAndLeavesAPicture) {
    run_test_require_programs();
    const fs::path source = test::source_assets_dir().parent_path();
    const fs::path build = fs::path(test::app_path()).parent_path().parent_path().parent_path();
    test::TempDir dir;
    const fs::path dev = dir.path() / "dev";
    const fs::path shot = dir.path() / "run.png";

    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item(*entry);
        if (item.rfind("LORVANE_BUILD_DIR=", 0) != 0 && item.rfind("DISPLAY=", 0) != 0) env.push_back(item);
    }
    env.push_back("LORVANE_BUILD_DIR=" + build.string());
    const auto result = test::run_process({(source / "scripts" / "run").string(), "--no-build", "--headless", "--dev-dir",
                                           dev.string(), "--screenshot", shot.string(), "--seconds", "90"},
                                          {.env = env, .working_directory = source.string(),
                                           .timeout = std::chrono::seconds(400)});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    // The script's own signal ended Lorvane: a program left running after the
    // script would end only when Xvfb goes, through Qt's exit on the broken
    // display connection, with its capture and job threads still running
    // while the process's statics are destroyed.
    EXPECT_EQ(result.err.find("X11 connection broke"), std::string::npos) << result.err;

    // A window is on the 1600 by 900 screen.
    const QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 1600);
    EXPECT_EQ(image.height(), 900);
    std::map<QRgb, std::int64_t> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ++colours[image.pixel(x, y)];
    }
    std::int64_t most = 0;
    for (const auto& [colour, count] : colours) most = std::max(most, count);
    EXPECT_LT(most * 100, static_cast<std::int64_t>(image.width()) * image.height() * 98);

    // The window signed in as the development user and kept the games of the
    // session written before the picture, each at the rank the reader read.
    const fs::path root = dev / "profile" / "Lorvane";
    const std::string sync = test::read_file(root / "logs" / "sync.log");
    EXPECT_NE(sync.find("[upload_done] uploaded=1 resolved=0 pending=1 errors=0"), std::string::npos) << sync;
    EXPECT_EQ(sync.find("[publication_error]"), std::string::npos) << sync;
    const Value connection = parse_json(test::read_file(root / "connection.json"));
    const fs::path account = runtime::resolve_profile_paths(root)
                                 .account(connection["server"].as_string(), Value(devserver::DEV_USER_ID))
                                 .root();
    std::vector<Value> records;
    {
        const store::PersistentDataManager store(account / "matches.sqlite3");
        records = store.records();
    }
    ASSERT_GE(records.size(), 1U);
    std::sort(records.begin(), records.end(), [](const Value& a, const Value& b) {
        return a["played_at_utc"].as_string() < b["played_at_utc"].as_string();
    });
    EXPECT_EQ(records[0]["source"], Value("mask-v2"));
    EXPECT_EQ(records[0]["rank"], Value("Diamond"));
    EXPECT_EQ(records[0]["rank_level"], Value(5));
    EXPECT_EQ(records[0]["region"], Value("EU"));
    const std::vector<std::string> bodies = run_test_lines(test::read_file(dev / "server" / "matches.jsonl"));
    // Every upload is a kept record (the last game may still be on its way).
    EXPECT_GE(bodies.size(), 1U);
    EXPECT_LE(bodies.size(), records.size());

    // The crash log holds its start lines only.
    for (const std::string& line : run_test_lines(test::read_file(root / "logs" / "client-crash.log"))) {
        EXPECT_TRUE(line.empty() || line.rfind("=== Lorvane start ", 0) == 0) << line;
    }
}

}  // namespace
}  // namespace lorvane
