// scripts/run end to end: the real Lorvane program under Xvfb, signed in
// through the development server, capturing the game the server's writer
// replays and uploading it.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <unistd.h>

#include <map>

#include "account/session/connection_settings.h"
#include "base/json.h"
#include "devserver/dev_server.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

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

TEST(ScriptsRun, ASignedInWindowCapturesAndUploadsTheReplayedGame) {
    for (const char* program : {"xvfb-run", "xdotool"}) {
        try {
            (void)test::program_on_path(program);
        } catch (const std::exception& e) {
            FAIL() << e.what() << " (scripts/install-deps installs " << program << ")";
        }
    }
    const fs::path source = test::source_assets_dir().parent_path();
    const fs::path build = fs::path(test::app_path()).parent_path().parent_path().parent_path();
    test::TempDir dir;
    const fs::path dev = dir.path() / "dev";
    const fs::path shot = dir.path() / "run.png";

    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item(*entry);
        if (item.rfind("LORVANE_BUILD_DIR=", 0) != 0) env.push_back(item);
    }
    env.push_back("LORVANE_BUILD_DIR=" + build.string());
    const auto result = test::run_process({(source / "scripts" / "run").string(), "--no-build", "--headless", "--dev-dir",
                                           dev.string(), "--screenshot", shot.string(), "--seconds", "60"},
                                          {.env = env, .working_directory = source.string(),
                                           .timeout = std::chrono::seconds(200)});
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

    // The window signed in as the development user and kept the match.
    const fs::path root = dev / "profile" / "Lorvane";
    const Value connection = parse_json(test::read_file(root / "connection.json"));
    const std::string origin = connection["server"].as_string();
    const fs::path account = runtime::resolve_profile_paths(root).account(origin, Value(devserver::DEV_USER_ID)).root();
    const auto check = test::run_test_tool({"store", "check", account.string()});
    ASSERT_EQ(check.exit_code, 0) << check.err;
    const Value counts = parse_json(check.out);
    EXPECT_EQ(counts["records"], Value(1));
    EXPECT_EQ(counts["outbox"], Value(1));
    EXPECT_EQ(counts["acknowledged"], Value(1));
    std::vector<Value> records;
    {
        const store::PersistentDataManager store(account / "matches.sqlite3");
        records = store.records();
    }
    ASSERT_EQ(records.size(), 1U);
    const Value& record = records[0];
    EXPECT_EQ(record["source"], Value("mask-v2"));
    EXPECT_EQ(record["result"], Value("LOST"));
    EXPECT_EQ(record["own_hero_id"], Value("HERO_09r"));
    EXPECT_EQ(record["opponent_hero_id"], Value("HERO_11e"));
    EXPECT_EQ(record["mask_bits"], Value(15796));
    EXPECT_EQ(record["player_deck_copies"], Value(30));

    // Only a signed-in window uploads, after its public synchronisation.
    const std::string sync = test::read_file(root / "logs" / "sync.log");
    const std::size_t start = sync.find("[upload_start] U13 pending=1");
    ASSERT_NE(start, std::string::npos) << sync;
    EXPECT_NE(sync.find("[upload_done] uploaded=1 resolved=0 pending=1 errors=0", start), std::string::npos) << sync;
    EXPECT_EQ(sync.find("[publication_error]"), std::string::npos) << sync;

    const std::vector<std::string> bodies = run_test_lines(test::read_file(dev / "server" / "matches.jsonl"));
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_EQ(parse_json(bodies[0])["client_match_id"], record["id"]);

    // The crash log holds its start lines only.
    for (const std::string& line : run_test_lines(test::read_file(root / "logs" / "client-crash.log"))) {
        EXPECT_TRUE(line.empty() || line.rfind("=== Lorvane start ", 0) == 0) << line;
    }
}

}  // namespace
}  // namespace lorvane
