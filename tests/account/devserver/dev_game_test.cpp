// The development server's live game and upload: the written game folder
// recorded by the real replay and post-match processor, and a live capture
// uploaded by the real synchronisation.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "account/server/api.h"
#include "base/json.h"
#include "base/value.h"
#include "capture/logs/session_locator.h"
#include "capture/session/detected_match.h"
#include "capture/session/replay.h"
#include "capture/session/hearthstone_reader.h"
#include "cards/masks/masks.h"
#include "devserver/dev_server.h"
#include "devserver/game_writer.h"
#include "features/shell/public_sync/sync_work.h"
#include "net/https.h"
#include "store/persistent_data.h"
#include "store/uploads/live_upload.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/store_records.h"
#include "tracking/recording/post_match_processor.h"

namespace lorvane::devserver {
namespace {

namespace fs = std::filesystem;

class DevGameTest : public ::testing::Test {
protected:
    test::TempDir dir;
    DevServer server{dir.path() / "state"};
    // Shared by the clients a test makes. The context is loaded once from the server's CA file, so
    // the server must be declared, and so built, before this member.
    std::shared_ptr<const net::HttpsTransport> transport = std::make_shared<net::HttpsTransport>(
        net::curl_opener(), [context = net::TlsContext::from_bundle_file(server.ca_file())] { return context; });

    // Each call makes a new client. The empty token serves the calls made without a session; an
    // upload passes a token from issue_session().
    [[nodiscard]] std::shared_ptr<account::Api> api(std::string token = {}) const {
        auto made = account::Api::create(server.origin(), std::move(token), account::ApiOptions{.transport = transport});
        made->enable_public_cache(dir.path() / "profile");
        return made;
    }
    // The validated registry the window's public synchronisation makes of the kit.
    [[nodiscard]] Value kit_registry() const {
        // The clock stands still, so the time bucket does not depend on the day the test runs.
        const contract::TimeBucketClock clock{[] { return 1776946500.0; }};
        const shell::PublicSyncResult result = shell::public_sync_work(
            *api(), dir.path() / "profile", publications::RankContext("Legend", 500), "ALL", nullptr, clock);
        // Throwing ends the test with the synchronisation's own error, where a missing registry
        // would only show up later as odd masks or records.
        if (result.publication_failed()) throw std::runtime_error(result.error);
        return result.registry;
    }
    [[nodiscard]] std::string state_file(const char* name) const {
        return test::read_file(dir.path() / "state" / name);
    }
};

// Seconds since the epoch of "YYYY-MM-DDTHH:MM:SS+00:00".
std::int64_t dev_game_utc_seconds(const std::string& text) {
    std::tm parts{};
    // The first 19 characters are the date and time and the rest must be the offset. The field
    // count is tested first, so a text that does not parse never reaches substr, which throws on a
    // text shorter than 19.
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &parts.tm_hour,
                    &parts.tm_min, &parts.tm_sec) != 6 ||
        text.substr(19) != "+00:00") {
        throw std::runtime_error("Not a UTC time: " + text);
    }
    // std::tm counts years from 1900 and months from 0, so April 2026 becomes 126 and 3. timegm
    // then reads the fields as UTC, whatever the machine's time zone.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return static_cast<std::int64_t>(::timegm(&parts));
}

// The reader helper's answer to a command with the scenario file.
Value dev_game_reader(const fs::path& scenario, const std::string& command) {
    // Runs the helper as a child process that takes its client state from the scenario file. The
    // exit code is not looked at: a refusal is JSON too, and the tests check its "ok" and "error"
    // members.
    const auto answer = test::run_child({test::reader_path(), command}, {"LORVANE_READER_FAKE_MIRROR=" + scenario.string()});
    return parse_json(answer.out);
}

TEST_F(DevGameTest, TheWrittenSessionIsRecordedAsThreeJustPlayedRankedGames) {
    const fs::path install = dir.path() / "game";
    const fs::path scenario = dir.path() / "client.json";
    const fs::path first = lay_game(install, scenario);
    EXPECT_TRUE(fs::exists(first / "Power.log"));
    // Laying the folder makes the log but writes no game; the games come only from write_game.
    EXPECT_EQ(fs::file_size(first / "Power.log"), 0U);
    // A rerun leaves only its own folder; folders of others stay.
    fs::create_directories(install / "Logs" / "Hearthstone_2020_01_01_10_00_00");
    const fs::path folder = lay_game(install, scenario);
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(install / "Logs")) folders.push_back(entry.path());
    // A directory iterator gives no fixed order, so the names are sorted before the comparison.
    // The date in the name puts the 2020 folder first.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<fs::path>{install / "Logs" / "Hearthstone_2020_01_01_10_00_00", folder}));
    EXPECT_EQ(capture::LogSessionLocator().read_patch(folder), "35.2.0.0");

    // At the menu the running client answers its region and collection, and
    // has no rank yet.
    const Value menu_rank = dev_game_reader(scenario, "rank");
    EXPECT_EQ(menu_rank["error"], Value("Hearthstone Standard rank is not ready"));
    EXPECT_EQ(menu_rank["region"], Value("EU"));
    const Value collection = dev_game_reader(scenario, "collection");
    ASSERT_EQ(collection["ok"], Value(true)) << write_json(collection, JsonFormat::compact()).substr(0, 300);
    EXPECT_GT(collection["cards"].items().size(), 3000U);
    EXPECT_EQ(collection["dust"], Value(GAME_DUST));

    // In each game the reader sees that game's medal; between games none.
    std::vector<std::string> ranks;
    GameWriteOptions options;
    options.scenario = scenario;
    options.gap = std::chrono::milliseconds(0);
    int asked = 0;
    // Runs the reader from within the writer's callback, so each answer shows the scenario as it
    // stands at that change. Three games give six entries: game 1 adds "1 in" with its medal when
    // it starts and "1 out" with the error when it ends.
    options.moved = [&](std::size_t game, bool running) {
        const Value rank = dev_game_reader(scenario, "rank");
        ranks.push_back(std::to_string(game) + (running ? " in " : " out ") +
                        (rank["ok"] == Value(true) ? write_json(rank["current"], JsonFormat::compact())
                                                   : rank["error"].as_string()));
    };
    // The callback answers false once and then true. The writer must ask again after the refusal
    // and stop asking after the consent, which makes exactly two calls.
    ASSERT_TRUE(write_game(folder, 1'000'000, [&asked] { return ++asked >= 2; }, options));
    EXPECT_EQ(asked, 2);
    const std::string not_ready = "Hearthstone Standard rank is not ready";
    EXPECT_EQ(ranks, (std::vector<std::string>{
                         R"(0 in {"LeagueId":5,"StarLevel":46,"LegendRank":0})", "0 out " + not_ready,
                         R"(1 in {"LeagueId":5,"StarLevel":50,"LegendRank":0})", "1 out " + not_ready,
                         R"(2 in {"LeagueId":5,"StarLevel":51,"LegendRank":1234})", "2 out " + not_ready}));

    const auto store = std::make_shared<store::PersistentDataManager>(dir.path() / "account" / "matches.sqlite3");
    // Cached before any game is processed, so the records can be made against the kit's card
    // universe.
    store->cache(store::CARD_UNIVERSE_REGISTRY, kit_registry());
    tracking::PostMatchProcessor processor(store, dir.path() / "profile");
    capture::ReplaySource source;
    source.folder = folder;
    // Both logs are frozen after write_game has returned, so they already hold all three games.
    source.decks.push_back(capture::ReplayFile::freeze(folder / "Decks.log"));
    source.powers.push_back(capture::ReplayFile::freeze(folder / "Power.log"));
    source.patch = capture::LogSessionLocator().read_patch(folder);
    capture::ReplayRun run = capture::HearthstoneHistoryReplayReader().games(source, {});
    int games = 0;
    // The run hands out one game at a time and ends with an empty result; each game must be saved
    // before the next is read.
    while (const auto game = run.next()) {
        ++games;
        EXPECT_TRUE(processor.process(*game, {}).saved);
    }
    EXPECT_EQ(games, 3);

    std::vector<Value> records = store->records();
    ASSERT_EQ(records.size(), 3U);
    // The test relies on no order from the store. The times share one fixed-width UTC form, so
    // comparing them as text puts them in order of time.
    std::sort(records.begin(), records.end(), [](const Value& a, const Value& b) {
        return a["played_at_utc"].as_string() < b["played_at_utc"].as_string();
    });
    struct Expected {
        const char* result;
        const char* own_hero;
        const char* opponent_hero;
    };
    const std::vector<Expected> expected = {
        {"LOST", "HERO_09r", "HERO_11e"}, {"WON", "HERO_03", "HERO_04"}, {"LOST", "HERO_06", "HERO_01"}};
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::int64_t previous = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Value& record = records[i];
        EXPECT_EQ(record["source"], Value("mask-v2")) << record["capture_error"].as_string();
        EXPECT_EQ(record["result"], Value(expected[i].result));
        // Compared with the writer's own game table as well, so a change to that table that is not
        // carried over to the list above fails here.
        EXPECT_EQ(record["result"], Value(std::string(session_games()[i].result)));
        EXPECT_EQ(record["own_hero_id"], Value(expected[i].own_hero));
        EXPECT_EQ(record["opponent_hero_id"], Value(expected[i].opponent_hero));
        EXPECT_EQ(record["mask_bits"], Value(15796));
        EXPECT_EQ(record["player_deck_copies"], Value(30));
        // One after another, the last one just played.
        const std::int64_t played = dev_game_utc_seconds(record["played_at_utc"].as_string());
        EXPECT_LE(played, now);
        EXPECT_GE(played, now - 3600);
        // With previous at 0 the first game always passes. After that each must start more than
        // 480 seconds later: if one was played at now - 3000, the next must be later than now -
        // 2520, and still not after now.
        EXPECT_GT(played, previous + 8 * 60);
        previous = played;
    }
    // Saving a game also queues its mask for upload, so three games leave three waiting.
    EXPECT_EQ(store->pending_masks().size(), 3U);
}

TEST_F(DevGameTest, TheLiveReaderFollowsTheGamesAsTheyAreWritten) {
    const fs::path install = dir.path() / "game";
    const fs::path folder = lay_game(install);
    capture::HearthstoneReader reader(install, "Lodge Tester#1001");
    // The first queue's lines are read before the games are written.
    std::vector<std::string_view> kinds;
    // This poll also moves the reader past the lines already in the folder, so the loop below adds
    // only what write_game appends.
    for (const auto& event : reader.poll().events) kinds.push_back(event.kind);
    EXPECT_EQ(kinds, std::vector<std::string_view>{capture::CAPTURE_QUEUED});
    ASSERT_TRUE(write_game(folder, 1'000'000, [] { return true; }, {.gap = std::chrono::milliseconds(0)}));
    std::string status;
    // Stops at the third finished match. The limit of 100 polls turns a reader that misses a game
    // into a failed comparison instead of an endless loop.
    for (int poll = 0; poll < 100 && std::count(kinds.begin(), kinds.end(), capture::CAPTURE_MATCH) < 3; ++poll) {
        const auto batch = reader.poll();
        for (const auto& event : batch.events) kinds.push_back(event.kind);
        // Not every batch carries a state, so the last one seen is kept; it ends as the result of
        // the third game.
        if (batch.state) status = batch.state->status;
    }
    // Each game's queue comes before it; a reader that is behind the writer
    // reads the queues (Decks.log) before the games (Power.log).
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), capture::CAPTURE_QUEUED), 3);
    // Where the queue events fall depends on how far the reader is behind, so they are counted
    // first and then removed. What is left must be started, ended and match, three times in that
    // order.
    std::erase(kinds, capture::CAPTURE_QUEUED);
    std::vector<std::string_view> games;
    for (int game = 0; game < 3; ++game) {
        games.insert(games.end(), {capture::CAPTURE_STARTED, capture::CAPTURE_ENDED, capture::CAPTURE_MATCH});
    }
    EXPECT_EQ(kinds, games);
    EXPECT_EQ(status, "Completed game detected: LOST");
}

TEST_F(DevGameTest, TheGameCommandWaitsForMatchDetectionAndGivesUp) {
    const fs::path root = dir.path() / "profile" / "Lorvane";
    fs::create_directories(root);
    { std::ofstream lock(root / "capture.lock"); }
    // The lock file exists but no process holds it, and that must not count as match detection
    // running.
    EXPECT_FALSE(capture_lock_holder(root)());
    const fs::path scenario = dir.path() / "client.json";
    const fs::path ready = dir.path() / "ready";
    // With nothing holding the lock, the command should give up after its one second of waiting,
    // by which time the folder, the scenario and the ready file are written.
    const auto result = test::run_process({test::devserver_path(), "game", "--folder", (dir.path() / "game").string(),
                                           "--root", root.string(), "--scenario", scenario.string(), "--ready-file",
                                           ready.string(), "--wait", "1"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Lorvane did not start match detection within 1 s\n");
    // The folder is laid, the client runs at the menu, and nothing is
    // written into the Power.log.
    std::size_t laid = 0;
    for (const auto& entry : fs::directory_iterator(dir.path() / "game" / "Logs")) {
        ++laid;
        EXPECT_EQ(fs::file_size(entry.path() / "Power.log"), 0U);
        // The ready file holds the path of the laid folder and a newline, which tells a waiting
        // script where the session is.
        EXPECT_EQ(test::read_file(ready), entry.path().string() + "\n");
        EXPECT_EQ(dev_game_reader(scenario, "region")["region"], Value("EU"));
    }
    // Without this count, an empty Logs folder would skip the loop and its checks would pass
    // unseen.
    EXPECT_EQ(laid, 1U);
    // Wrong arguments exit with 2, apart from the 1 of a wait that ran out: here --root is absent,
    // and in the next call the gap is negative.
    EXPECT_EQ(test::run_process({test::devserver_path(), "game", "--folder", "x"}).exit_code, 2);
    EXPECT_EQ(test::run_process({test::devserver_path(), "game", "--folder", "x", "--root", "r", "--gap", "-1"}).exit_code,
              2);
}

TEST_F(DevGameTest, ALiveCaptureIsUploadedAndKeptServerPending) {
    const Value registry = kit_registry();
    const auto store = std::make_shared<store::PersistentDataManager>(dir.path() / "account" / "matches.sqlite3");
    store->cache(store::CARD_UNIVERSE_REGISTRY, registry);
    // The write-loop capture widened to the kit's universe.
    MutableValue raw = thaw(test::write_loop_capture(0));
    std::vector<std::int64_t> deck;
    for (std::int64_t i = 0; i < 30; ++i) deck.push_back(i);
    // These three fields and both masks must come from the same registry. Changing only some of
    // them would leave a capture whose masks do not fit the universe it names.
    raw["mask_bits"] = registry["mask_bits"];
    raw["mapping_sha256"] = registry["mapping_sha256"];
    raw["card_universe_version"] = registry["card_universe_version"];
    raw["own_mask"] = Value(cards::mask_hex(deck, registry["mask_bits"]));
    // Only two cards of the opponent are known, at positions 56 and 58, while the own deck fills
    // positions 0 to 29.
    raw["opponent_mask"] = Value(cards::mask_hex(std::vector<std::int64_t>{56, 58}, registry["mask_bits"]));
    ASSERT_TRUE(store->enqueue_mask(freeze(std::move(raw))));
    const std::string id = test::write_loop_capture(0)["id"].as_string();

    const std::string token = server.issue_session();
    const Value outcome = store::synchronize(api(token), store, registry, dir.path() / "profile");
    EXPECT_EQ(outcome["uploaded_matches"], Value(1)) << write_json(outcome, JsonFormat::compact());
    // The server has taken the match but not resolved it, so it counts as uploaded and as pending
    // on the server at once.
    EXPECT_EQ(outcome["resolved"], Value(0));
    EXPECT_EQ(outcome["server_pending"], Value(1));

    const std::string matches = state_file("matches.jsonl");
    // The server keeps one match per line, so a single newline means it was stored once.
    EXPECT_EQ(std::count(matches.begin(), matches.end(), '\n'), 1);
    EXPECT_NE(matches.find(id), std::string::npos);
    const std::string log = state_file("requests.log");
    EXPECT_NE(log.find(" POST /match 200\n"), std::string::npos);
    // The request log may name the route and the status, but not the authorisation header, the
    // session token, the match id or text from the capture.
    for (const std::string& secret : {std::string("Bearer"), token, id, std::string("Write Loop")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

}  // namespace
}  // namespace lorvane::devserver

namespace lorvane::devserver {
namespace {

// The desktop opener's stand-in: its own folder first on PATH, as scripts/run lays it.
class DevOpenerTest : public DevGameTest {
protected:
    fs::path stand_in = dir.path() / "bin";
    fs::path desktop = dir.path() / "desktop";

    void SetUp() override {
        fs::create_directories(stand_in);
        fs::create_directories(desktop);
        // Only passes the address on to the development server's open command, which decides
        // whether to open it itself.
        write_script(stand_in / "xdg-open", "#!/bin/sh\nexec \"" + test::devserver_path() + "\" open \"$1\"\n");
        // Records its argument in place of opening a browser. The printf adds no newline, so the
        // file can be compared with the address as it is.
        write_script(desktop / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (dir.path() / "opened").string() +
                                               "\"\n");
    }
    static void write_script(const fs::path& path, const std::string& text) {
        {
            // The inner block closes the stream before the script is run. Otherwise the text might
            // still be unwritten, and Linux refuses to execute a file that is open for writing.
            std::ofstream out(path, std::ios::binary);
            out << text;
        }
        // A new file is not executable by default, and the scripts are started as programs.
        fs::permissions(path, fs::perms::owner_all);
    }
    // The script is started by its full path, so the given PATH only decides which other openers
    // can be found. The origin tells the command which addresses are the server's own.
    [[nodiscard]] test::ProcessResult open(const std::string& url, const std::string& path) const {
        return test::run_child({(stand_in / "xdg-open").string(), url},
                               {"PATH=" + path, "LORVANE_DEVSERVER_ORIGIN=" + server.origin(),
                                "LORVANE_DEV_CA_FILE=" + server.ca_file().string()});
    }
};

TEST_F(DevOpenerTest, ServerAddressesAreOpenedHereAndOthersGoToTheDesktop) {
    const auto client = api();
    const Value ticket = client->call("POST", "/auth/desktop/start", parse_json("{}"));
    const auto approved = open(ticket["login_url"].as_string(), stand_in.string() + ":/usr/bin:/bin");
    EXPECT_EQ(approved.exit_code, 0) << approved.err;
    // Opening the login address must have approved the ticket with no further step, so the
    // client's next poll finds it complete.
    EXPECT_EQ(client->poll_desktop_login(ticket["ticket_id"].as_string(), ticket["poll_secret"].as_string())["status"],
              Value("complete"));
    EXPECT_FALSE(fs::exists(dir.path() / "opened"));

    const std::string other = "https://example.test/help?a=1";
    const auto handed = open(other, stand_in.string() + ":" + desktop.string() + ":/usr/bin:/bin");
    EXPECT_EQ(handed.exit_code, 0) << handed.err;
    EXPECT_EQ(test::read_file(dir.path() / "opened"), other);

    const auto none = open(other, stand_in.string());
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_EQ(none.out, "No browser here; open this address yourself: " + other + "\n");
}

}  // namespace
}  // namespace lorvane::devserver
