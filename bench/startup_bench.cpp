// Start-up of the real Lorvane program to its shown main window, the road a
// returning player takes: the saved session in the Secret Service, the
// account session, onboarding passed straight through for a done universe,
// the main window shown maximized.
//
// - BM_StartupToShownWindow/N: the built program as a child (offscreen Qt,
//   a development profile pointed at lorvane-devserver on loopback, its
//   session token saved in GNOME Keyring on a private session bus), over an
//   account file of N stored matches written by the store's own import
//   writer (whole imported rows with masks of real 30-card decks in the
//   server's universe, one every ten minutes back from now). Timed from just
//   before the program is started to the end of the main window's first
//   paint, which the development build reports in its marker file
//   (LORVANE_DEV_FIRST_PAINT_FILE, a steady-clock time). Counters: the
//   program's resident memory then (rss_mib; of it anonymous, rss_anon_mib,
//   and mapped files, rss_file_mib), and the time one open of that
//   same account file takes in this process (account_open_ms).
//
// BM_StartupToShownWindow/0 starts over an empty account file: what the
// stored matches add to the time and the memory.
//
// Targets (compare with BM_ManagerOpen/10000 of the same run): at most 3 ×
// the account open and at most 500 ms on a quiet two-core run
// (taskset -c 0,1), and at most 200 MiB resident.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "account/server/api.h"
#include "account/session/desktop_login_coordinator.h"
#include "base/iso_time.h"
#include "base/value.h"
#include "cards/real_card_data.h"
#include "net/https.h"
#include "platform/credentials.h"
#include "runtime/profile/profile_paths.h"
#include "store/local_store.h"
#include "store/persistent_data.h"
#include "store/records/domain.h"
#include "store/records/record_identity.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/secret_service_session.h"

namespace {

namespace fs = std::filesystem;
using lorvane::Value;

// The development server's user and universe (tools/devserver).
constexpr std::int64_t STARTUP_DEV_USER = 1001;
constexpr std::int64_t STARTUP_DEV_UNIVERSE = 13;
constexpr std::size_t STARTUP_BATCH = 500;
constexpr auto STARTUP_WAIT = std::chrono::seconds(90);

std::int64_t steady_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The stored matches: imported rows as the importer hands them.
std::vector<Value> startup_rows(std::int64_t count) {
    namespace real = lorvane::cards::test_support;
    const auto& decks = real::real_decks();
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    std::vector<Value> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const auto& own = decks[static_cast<std::size_t>(i) % decks.size()];
        const auto& opponent = decks[static_cast<std::size_t>(i * 7 + 3) % decks.size()];
        const std::string game_key = "bench-startup|" + std::to_string(i);
        const std::string played = lorvane::iso_utc_text(now - std::chrono::minutes(10 * (i + 1)));
        rows.push_back(lorvane::store::normalize_record(Value::map({
            {"id", lorvane::store::MatchIdentityResolver::hearthstone(game_key).record_id},
            {"game_key", game_key},
            {"deck", own.name},
            {"opponent", opponent.name},
            {"opponent_class", opponent.class_name},
            {"own_class", own.class_name},
            {"wins", i % 3 == 0 ? 0 : 1},
            {"losses", i % 3 == 0 ? 1 : 0},
            {"result", i % 3 == 0 ? "LOST" : "WON"},
            {"played_at", played.substr(0, 10)},
            {"played_at_utc", played},
            {"patch", "35.2"},
            {"format", "Standard"},
            {"rank", i % 2 == 0 ? "Diamond" : "Platinum"},
            {"source", "hearthstone-local"},
            {"import_provider", "hearthstone"},
            {"history_eligible", true},
            {"mask_bits", real::REAL_MASK_BITS},
            {"card_universe_version", STARTUP_DEV_UNIVERSE},
            {"mapping_sha256", real::real_registry()["mapping_sha256"]},
            {"own_mask", own.mask},
            {"opponent_mask", opponent.mask},
            {"import_data", Value::map({{"file", "Power.log"}, {"line", i}})},
        })));
    }
    return rows;
}

// A profile signed in once: the server runs, its token is in the keyring,
// the account file holds the matches.
struct StartupWorld {
    lorvane::test::TempDir dir;
    std::unique_ptr<lorvane::test::SecretServiceSession> keyring;
    std::unique_ptr<lorvane::test::SpawnedProcess> server;
    std::string origin;
    fs::path local = dir.path() / "local";
    fs::path root = local / "Lorvane";
    fs::path marker = dir.path() / "painted.txt";
    fs::path log = dir.path() / "lorvane.log";
    fs::path database;
    std::vector<std::string> env;
    std::string failure;
    double account_open_ms = 0;

    explicit StartupWorld(std::int64_t matches) {
        try {
            set_up(matches);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }

    void set_up(std::int64_t matches) {
        keyring = std::make_unique<lorvane::test::SecretServiceSession>();
        if (!keyring->failure().empty()) {
            failure = keyring->failure();
            return;
        }
        const fs::path state = dir.path() / "server";
        const fs::path game = dir.path() / "game";
        fs::create_directories(state);
        fs::create_directories(game);
        const fs::path ready = state / "ready";
        server = std::make_unique<lorvane::test::SpawnedProcess>(
            std::vector<std::string>{lorvane::test::devserver_path(), "serve", "--state", state.string(), "--port", "0",
                                     "--ready-file", ready.string()},
            lorvane::test::SpawnOptions{.stderr_file = (dir.path() / "server.log").string()});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (origin.empty() && std::chrono::steady_clock::now() < until) {
            std::ifstream in(ready);
            std::getline(in, origin);
            if (origin.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (origin.empty()) throw std::runtime_error("the development server did not get ready");

        const auto prepared =
            lorvane::test::run_process({lorvane::test::devserver_path(), "prepare-profile", "--root", root.string(),
                                        "--origin", origin, "--game-folder", game.string()});
        if (prepared.exit_code != 0) throw std::runtime_error("prepare-profile failed: " + prepared.err);
        database = lorvane::runtime::resolve_profile_paths(root).account(origin, Value(STARTUP_DEV_USER)).database();
        {
            lorvane::store::LocalStore writer(database);
            const std::vector<Value> rows = startup_rows(matches);
            for (std::size_t start = 0; start < rows.size(); start += STARTUP_BATCH) {
                (void)writer.save_imported_many(std::span<const Value>(
                    rows.data() + start, std::min<std::size_t>(STARTUP_BATCH, rows.size() - start)));
            }
        }

        // The browser sign-in of the server, as the dialog's first start
        // completes it, and its token saved as the dialog saves it.
        const auto transport = std::make_shared<lorvane::net::HttpsTransport>(
            lorvane::net::curl_opener(),
            [context = lorvane::net::TlsContext::from_bundle_file(state / "ca.pem")] { return context; });
        const auto client = lorvane::account::Api::create(origin, "", lorvane::account::ApiOptions{.transport = transport});
        const Value ticket = client->call("POST", lorvane::account::DESKTOP_START_PATH, Value::map({}));
        (void)transport->open(lorvane::net::Request{.url = ticket["login_url"].as_string()}, {.max_body = 1 << 16});
        const Value done =
            client->poll_desktop_login(ticket["ticket_id"].as_string(), ticket["poll_secret"].as_string());
        if (!lorvane::platform::save_session_token(origin, done["session_token"].as_string())) {
            throw std::runtime_error("the session token was not saved in the keyring");
        }

        env = keyring->env();
        for (std::string item : {"LOCALAPPDATA=" + local.string(), "LORVANE_DEV_CA_FILE=" + (state / "ca.pem").string(),
                                 "LORVANE_DEVSERVER_ORIGIN=" + origin, std::string("QT_QPA_PLATFORM=offscreen"),
                                 "LORVANE_DEV_FIRST_PAINT_FILE=" + marker.string()}) {
            env.push_back(std::move(item));
        }
        // The first start fills the public cache and the stored registry.
        (void)start_once();
        if (!failure.empty()) return;
        const auto opened = std::chrono::steady_clock::now();
        { const lorvane::store::PersistentDataManager manager(database); }
        account_open_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened).count();
    }

    struct Started {
        double seconds = 0;
        double rss_mib = 0;
        // Of it: anonymous memory (heaps, stacks) and mapped files (the
        // program, its libraries, fonts).
        double anon_mib = 0;
        double file_mib = 0;
    };

    // One start to the first paint; the program is ended afterwards.
    Started start_once() {
        fs::remove(marker);
        const std::int64_t begun = steady_nanoseconds();
        lorvane::test::SpawnedProcess app({lorvane::test::app_path()},
                                          lorvane::test::SpawnOptions{.env = env, .stderr_file = log.string()});
        std::int64_t painted = 0;
        const auto until = std::chrono::steady_clock::now() + STARTUP_WAIT;
        while (painted == 0 && std::chrono::steady_clock::now() < until) {
            std::ifstream in(marker);
            std::string word;
            if (in >> word >> painted && word == "painted") break;
            painted = 0;
            if (::kill(app.pid(), 0) != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Started started;
        if (painted == 0) {
            failure = "no first paint of the main window (a development build writes it); see " + log.string();
            return started;
        }
        started.seconds = static_cast<double>(painted - begun) / 1e9;
        std::ifstream status("/proc/" + std::to_string(app.pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) started.rss_mib = std::stod(line.substr(6)) / 1024.0;
            if (line.rfind("RssAnon:", 0) == 0) started.anon_mib = std::stod(line.substr(8)) / 1024.0;
            if (line.rfind("RssFile:", 0) == 0) started.file_mib = std::stod(line.substr(8)) / 1024.0;
        }
        (void)app.kill(SIGTERM);
        (void)app.wait();
        return started;
    }
};

StartupWorld& startup_world(std::int64_t matches) {
    static std::map<std::int64_t, std::unique_ptr<StartupWorld>> worlds;
    auto& world = worlds[matches];
    if (!world) world = std::make_unique<StartupWorld>(matches);
    return *world;
}

void BM_StartupToShownWindow(benchmark::State& state) {
    StartupWorld& world = startup_world(state.range(0));
    if (!world.failure.empty()) {
        state.SkipWithError(world.failure.c_str());
        return;
    }
    double rss = 0;
    double anon = 0;
    double file = 0;
    for (auto _ : state) {
        const StartupWorld::Started started = world.start_once();
        if (!world.failure.empty()) {
            state.SkipWithError(world.failure.c_str());
            return;
        }
        state.SetIterationTime(started.seconds);
        if (started.rss_mib > rss) {
            rss = started.rss_mib;
            anon = started.anon_mib;
            file = started.file_mib;
        }
    }
    state.counters["rss_mib"] = rss;
    state.counters["rss_anon_mib"] = anon;
    state.counters["rss_file_mib"] = file;
    state.counters["account_open_ms"] = world.account_open_ms;
}
BENCHMARK(BM_StartupToShownWindow)
    ->Arg(0)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace
