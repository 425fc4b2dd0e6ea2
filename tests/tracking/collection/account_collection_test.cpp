// The account collection read against real child processes (the built reader
// helper with its scenario fake, and small shell scripts), real snapshot
// files in a temporary profile, the session's real Net.log and the shipped
// card catalog.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <signal.h>

#include "base/json.h"
#include "support/fixtures.h"
#include "support/reader_package.h"
#include "tracking/collection/account_collection_read.h"
#include "tracking/collection/account_collection_reader.h"
#include "tracking/collection/owned_collection_payload.h"

namespace lorvane::tracking {
namespace {

namespace fs = std::filesystem;
using test::ReaderPackage;
using test::TempDir;

// Tests how a collection read becomes a stored snapshot, from decoding single rows up to
// overlapping reads. Most reader tests build a World, a temporary profile and game folder with a
// real session log, then swap in a scenario or a shell script for the helper and call refresh. The
// result is compared with the files left in the profile. Dust and gold differ between the older
// snapshot, the helper and the log, so a value shows which source it came from.
constexpr const char* SESSION = "Hearthstone_2026_04_23_08_43_35";

// Builds the fake game's answers. The defaults describe a readable EU game with three usable rows,
// one row with an empty id and one with count 0; a test changes one argument to provoke one kind
// of failure.
std::string collection_scenario(std::int64_t account_hi = test::ACCOUNT_HI_EU, std::int64_t cpu_type = 16777228,
                                const std::string& cards = R"([{"cardId": "CS2_029", "count": 2, "premium": 0},
    {"cardId": "EX1_287", "count": 1, "premium": 1}, {"cardId": "XX_999", "count": 1},
    {"cardId": "", "count": 1}, {"cardId": "LOOT_101", "count": 0}])") {
    // The cards argument is pasted in as raw JSON, so it has to be a valid list by itself.
    return R"({"running_applications": [{"bundle_id": "unity.Blizzard Entertainment.Hearthstone", "pid": 4242, "cpu_type": )" +
           std::to_string(cpu_type) + R"(}],
 "acquireTaskportRight": 0, "task_for_pid": true,
 "getLogSessionDir": "/Users/p/Library/Logs/Hearthstone/Hearthstone_2026_04_23_08_43_35",
 "getAccountId": {"hi": )" +
           std::to_string(account_hi) + R"(},
 "getCollection": {"cards": )" + cards + R"(, "dust": 500, "gold": 100}})";
}

// Replaces the whole file and creates missing folders. Binary mode keeps the bytes as given, which
// the byte-for-byte comparison with CACHED_EU relies on.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The snapshot from an earlier read. Its balances of 40 match neither the log's 12100 nor the
// helper's 500 and 100.
const std::string CACHED_EU =
    R"({"version":2,"region":"EU","captured_at":"","source":"earlier","dust":40,"gold":40,"cards":[{"dbf_id":1,"count":1,"premium_type":0,"trial_count":0}]})";

// One test's private surroundings: the helper package and a temporary folder from which the other
// paths are derived.
struct World {
    ReaderPackage package{LORVANE_READER_PATH};
    TempDir dir;
    fs::path profile() const { return dir.path() / "profile"; }
    fs::path game() const { return dir.path() / "game"; }
    fs::path collection() const { return profile() / "card_collection"; }
    // Neither legacy folder is created here; they exist only in a test that writes a file into
    // them.
    fs::path legacy_package() const { return dir.path() / "legacy package"; }
    fs::path legacy_working() const { return dir.path() / "legacy working"; }

    // Puts the session's Net.log where a read of game() looks for it. This log is the source of
    // the dust value 12100.
    World() {
        const fs::path logs = game() / "Logs" / SESSION;
        fs::create_directories(logs);
        fs::copy_file(test::shared_fixture(std::string("session/") + SESSION + "/Net.log"), logs / "Net.log");
    }

    // The result points to the gateway without owning it, so a test has to keep the gateway alive
    // longer than the reader. The legacy folders are listed with the package folder before the
    // working folder.
    AccountCollectionReaderOptions options(NativeReaderGateway& gateway, const std::string& platform = "darwin",
                                           double limit = 20.0) const {
        AccountCollectionReaderOptions options;
        options.locator = NativeReaderExecutableLocator(platform, package.package());
        options.gateway = &gateway;
        options.limit = limit;
        options.legacy_folders = std::vector<fs::path>{legacy_package(), legacy_working()};
        return options;
    }
};

// Builds the row expected from the decoder. Tests compare rows as JSON text, so the order of the
// keys matters, and "id" comes last and only when it is not empty.
Value card_row(std::int64_t dbf, std::int64_t count, std::int64_t premium, std::int64_t trial,
               const std::string& id = {}) {
    std::vector<Value::Entry> entries{{"dbf_id", Value(dbf)},
                                      {"count", Value(count)},
                                      {"premium_type", Value(premium)},
                                      {"trial_count", Value(trial)}};
    if (!id.empty()) entries.emplace_back("id", Value(id));
    return Value::map(std::move(entries));
}

// ---- payload and decoder ----

TEST(OwnedCollectionPayload, EmptyPayloadAndCaptureTime) {
    // Dust and gold are null, not 0: without a snapshot the balances are unknown. There is no
    // region key either.
    EXPECT_EQ(write_json(empty_collection_payload(), JsonFormat::compact()),
              R"({"version":2,"captured_at":"","source":"No account snapshot","dust":null,"gold":null,"cards":[]})");
    const UtcTime whole = std::chrono::sys_days{std::chrono::year{2026} / 4 / 23} + std::chrono::hours(8) +
                          std::chrono::minutes(44) + std::chrono::seconds(4);
    // A whole second is written without a fraction.
    EXPECT_EQ(captured_at_text(whole), "2026-04-23T08:44:04Z");
    // The fraction has six digits with leading zeros: 29989 microseconds become .029989.
    EXPECT_EQ(captured_at_text(whole + std::chrono::microseconds(29989)), "2026-04-23T08:44:04.029989Z");
}

TEST(AccountCollectionDecoder, RowsTable) {
    // Only this one id can be resolved, so each other dbf_id in the table comes from the row
    // itself or is 0.
    const Value map = Value::map({{"CS2_029", Value(315)}});
    struct Case {
        const char* row;
        Value expected;  // null: skipped
    };
    // The first six rows are kept. An unknown id gets dbf_id 0, and a dbf_id in the row wins over
    // the map (9, not 315). A premium_type that is present but null wins over premium and reads as
    // 0. The count "3" is read as 3, and a trial_count of -3 becomes 0. The others are skipped:
    // their count is unreadable, 0 or negative, they name no card, or they are not maps.
    const Case cases[] = {
        {R"({"cardId": "XX_999", "count": 1})", card_row(0, 1, 0, 0, "XX_999")},
        {R"({"cardId": "CS2_029", "count": 2})", card_row(315, 2, 0, 0, "CS2_029")},
        {R"({"dbfId": 7, "count": 1, "premium": 2})", card_row(7, 1, 2, 0)},
        {R"({"id": "CS2_029", "dbf_id": 9, "count": 1})", card_row(9, 1, 0, 0, "CS2_029")},
        {R"({"card_id": "CS2_029", "count": 1, "premium_type": null, "premium": 1})", card_row(315, 1, 0, 0, "CS2_029")},
        {R"({"card_id": "CS2_029", "count": "3", "trial_count": -3})", card_row(315, 3, 0, 0, "CS2_029")},
        {R"({"card_id": "CS2_029", "count": "x"})", Value()},
        {R"({"card_id": "CS2_029", "count": 0})", Value()},
        {R"({"card_id": "CS2_029", "count": -2})", Value()},
        {R"({"count": 4})", Value()},
        {R"([1, 2])", Value()},
        {R"("CS2_029")", Value()},
    };
    for (const Case& c : cases) {
        // Each row is decoded in a list of its own, so a size of 0 or 1 tells whether it was
        // skipped.
        const Value rows = AccountCollectionDecoder::decode(Value::list({parse_json(c.row)}), map);
        if (c.expected.is_null()) {
            EXPECT_EQ(rows.size(), 0u) << c.row;
        } else {
            ASSERT_EQ(rows.size(), 1u) << c.row;
            // Comparing the text also checks the order of the keys, not just their values.
            EXPECT_EQ(write_json(rows.at(0), JsonFormat::compact()), write_json(c.expected, JsonFormat::compact()))
                << c.row;
        }
    }
}

TEST(AccountCollectionDecoder, BalanceTable) {
    const Value cached = Value::map({{"gold", Value(40)}});
    // Negative, fractional, boolean, text and missing values are no balance. Each gives way to the
    // cached 40, or to null when nothing is cached.
    for (const char* envelope : {R"({"gold": -5})", R"({"gold": 12.5})", R"({"gold": true})", R"({"gold": "7"})", "{}"}) {
        EXPECT_EQ(AccountCollectionDecoder::balance(parse_json(envelope), "gold", cached), Value(40)) << envelope;
        EXPECT_TRUE(AccountCollectionDecoder::balance(parse_json(envelope), "gold", Value()).is_null()) << envelope;
    }
    // Zero is a real balance and must not be mistaken for a missing one.
    EXPECT_EQ(AccountCollectionDecoder::balance(parse_json(R"({"gold": 0})"), "gold", cached), Value(0));
}

// ---- refresh ----

struct RefreshCase {
    const char* name;
    std::function<void(const ReaderPackage&)> helper;  // empty: scenario per `scenario`
    std::optional<std::string> scenario;               // nullopt: gateway without a scenario
    std::string expected;                              // message, or its beginning with `prefix`
    bool prefix = false;
    std::string platform = "darwin";
    // Seconds the helper may take. The timeout case lowers it to 1.
    double limit = 20.0;
    // The returned cached payload carries the log's dust: every give-up after
    // the helper's presence is known, except a region change or no usable row.
    bool log_dust = false;
};

// Runs each way a read can fail over an existing EU snapshot. Whatever goes wrong, the message
// must fit the cause, the file must stay as it was and its cards must still be returned.
TEST(AccountCollectionReader, FailuresKeepTheSnapshot) {
    // A case with neither script nor scenario runs the real helper without a fake game, or, for
    // "linux", is given up because of the platform. A helper that prints ok but exits with 1
    // counts as not ready. An error text of the helper's own is passed on, except that the
    // "process not found" text is recognised in any letter case and replaced by the request to
    // open Hearthstone.
    const RefreshCase cases[] = {
        {"other region", {}, collection_scenario(test::ACCOUNT_HI_US), std::string(REGION_CHANGED_TEXT)},
        {"no game", {}, std::nullopt, std::string(OPEN_HEARTHSTONE_TEXT), false, "darwin", 20.0, true},
        {"count 0 only", {}, collection_scenario(test::ACCOUNT_HI_EU, 16777228, R"([{"cardId": "A", "count": 0}])"),
         std::string(OPEN_MY_COLLECTION_TEXT), false, "darwin", 20.0, true},
        {"rosetta", {}, collection_scenario(test::ACCOUNT_HI_EU, 16777223),
         "Hearthstone and Lorvane reader architectures differ; use matching native versions and disable Open using Rosetta",
         false, "darwin", 20.0, true},
        {"no usable row",
         [](const ReaderPackage& p) { p.script(R"(echo '{"ok":true,"region":"EU","cards":[{"card_id":"A","count":0}]}')"); },
         std::nullopt, std::string(COLLECTION_NOT_READY_YET_TEXT)},
        {"cards missing", [](const ReaderPackage& p) { p.script(R"(echo '{"ok":true,"region":"EU"}')"); }, std::nullopt,
         std::string(COLLECTION_NOT_READY_YET_TEXT)},
        // Not ready: the envelope's own error, else the collection's not-ready
        // text (which asks for My Collection), never the gateway's fill-in.
        {"not ok, no error, exit 0", [](const ReaderPackage& p) { p.script(R"(printf '{"ok":false}'; exit 0)"); },
         std::nullopt, std::string(OPEN_MY_COLLECTION_TEXT), false, "darwin", 20.0, true},
        {"not ok, no error, exit 1", [](const ReaderPackage& p) { p.script(R"(printf '{"ok":false}'; exit 1)"); },
         std::nullopt, std::string(OPEN_MY_COLLECTION_TEXT), false, "darwin", 20.0, true},
        {"not ok, null error", [](const ReaderPackage& p) { p.script(R"(printf '{"ok":false,"error":null}'; exit 2)"); },
         std::nullopt, std::string(OPEN_MY_COLLECTION_TEXT), false, "darwin", 20.0, true},
        {"not ok, empty error", [](const ReaderPackage& p) { p.script(R"(printf '{"ok":false,"error":""}'; exit 1)"); },
         std::nullopt, std::string(OPEN_MY_COLLECTION_TEXT), false, "darwin", 20.0, true},
        {"ok, exit 1", [](const ReaderPackage& p) { p.script(R"(printf '{"ok":true,"region":"EU"}'; exit 1)"); },
         std::nullopt, std::string(OPEN_MY_COLLECTION_TEXT), false, "darwin", 20.0, true},
        {"own error", [](const ReaderPackage& p) { p.script(R"(printf '{"ok":false,"error":"Attach failed"}'; exit 1)"); },
         std::nullopt, "Attach failed", false, "darwin", 20.0, true},
        {"own error, any case",
         [](const ReaderPackage& p) { p.script(R"(printf '{"ok":false,"error":"HEARTHSTONE PROCESS NOT FOUND"}')"); },
         std::nullopt, std::string(OPEN_HEARTHSTONE_TEXT), false, "darwin", 20.0, true},
        {"no json", [](const ReaderPackage& p) { p.script("echo 'not json'"); }, std::nullopt,
         "Collection capture failed: native reader returned no JSON", false, "darwin", 20.0, true},
        {"bad ok", [](const ReaderPackage& p) { p.script(R"(echo '{"ok":1}')"); }, std::nullopt,
         "Collection capture failed: native reader returned invalid ok status", false, "darwin", 20.0, true},
        {"timeout",
         [](const ReaderPackage& p) {
             // The shell writes its own process id and then becomes sleep through exec, so the id
             // in the file is that of the process the reader has to stop. Without exec, sleep
             // would be a child with another id.
             p.script("echo $$ > '" + (p.package().parent_path() / "helper.pid").string() + "'\nexec /bin/sleep 30");
         },
         std::nullopt,
         "Collection capture failed: ", true, "darwin", 1.0, true},
        {"not executable", [](const ReaderPackage& p) { p.script("echo '{}'", false); }, std::nullopt,
         "Collection capture failed: ", true, "darwin", 20.0, true},
        {"missing", [](const ReaderPackage& p) { fs::remove(p.executable()); }, std::nullopt,
         std::string(COLLECTION_READER_MISSING_TEXT)},
        {"linux", {}, std::nullopt, std::string(COLLECTION_UNSUPPORTED_TEXT), false, "linux", 20.0, true},
    };
    for (const RefreshCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so a replaced or removed helper does not carry over to the
        // next one.
        World world;
        write_text(world.collection() / "owned_collection.EU.json", CACHED_EU);
        if (c.helper) c.helper(world.package);
        if (c.scenario) world.package.answer(*c.scenario);
        // Without a scenario the gateway gets an empty environment, and the helper finds no fake
        // game to answer from.
        NativeReaderGateway gateway(c.scenario ? world.package.environment() : std::vector<std::string>{});
        AccountCollectionReader reader(world.profile(), {}, world.options(gateway, c.platform, c.limit));
        reader.set_region("EU");
        const auto started = std::chrono::steady_clock::now();
        const CollectionCaptureResult result = reader.refresh(world.game().string());
        // 15 seconds is below both the default limit of 20 and the script's sleep of 30, so the
        // timeout case has to end by its own limit of 1 second and no other case may run into the
        // default one.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
        if (c.prefix) {
            EXPECT_TRUE(result.message.starts_with(c.expected)) << result.message;
            // The cause varies with the system, so only its presence after the prefix is checked.
            EXPECT_GT(result.message.size(), c.expected.size());
        } else {
            EXPECT_EQ(result.message, c.expected);
        }
        EXPECT_FALSE(result.stored);
        EXPECT_EQ(test::read_file(world.collection() / "owned_collection.EU.json"), CACHED_EU);
        // The balance can be fresher than the cards: a failed read may return the log's dust
        // together with the cached rows. Cases without log_dust keep the cached 40.
        EXPECT_EQ(result.payload["dust"], Value(c.log_dust ? 12100 : 40));
        EXPECT_EQ(result.payload["cards"], parse_json(CACHED_EU)["cards"]);
        // One entry means that no temporary file and no other region's snapshot was left beside
        // the old one.
        EXPECT_EQ(std::distance(fs::directory_iterator(world.collection()), fs::directory_iterator()), 1);
        // A helper that ran out of time is gone once the read answers.
        const fs::path pid_file = world.package.package().parent_path() / "helper.pid";
        // Only the timeout case writes this file.
        if (fs::exists(pid_file)) {
            const pid_t pid = std::stoi(test::read_file(pid_file));
            // Cleared first so that an older error cannot pass for the one expected below.
            errno = 0;
            // Signal 0 delivers nothing and only asks whether the process exists. A process that
            // was killed but not yet waited for still exists, so ESRCH also shows that the reader
            // has collected it.
            EXPECT_EQ(::kill(pid, 0), -1);
            EXPECT_EQ(errno, ESRCH);
        }
    }
}

// The successful read: the older snapshot is replaced, and the result, the file and a later load
// all agree.
TEST(AccountCollectionReader, ScenarioEuIsStored) {
    World world;
    write_text(world.collection() / "owned_collection.EU.json", CACHED_EU);
    world.package.answer(collection_scenario());
    NativeReaderGateway gateway(world.package.environment());
    AccountCollectionReader reader(world.profile(), {}, world.options(gateway));
    reader.set_region("EU");
    EXPECT_EQ(reader.snapshot_path(), world.collection() / "owned_collection.EU.json");
    const CollectionCaptureResult result = reader.refresh(world.game().string());
    EXPECT_EQ(result.message, "");
    EXPECT_TRUE(result.stored);
    EXPECT_EQ(result.context, (CollectionCaptureContext{"EU", 2, 1}));
    const std::string stored = test::read_file(world.collection() / "owned_collection.EU.json");
    const Value payload = parse_json(stored);
    // Writing the parsed file again gives the same bytes, so the snapshot is stored as compact
    // JSON.
    EXPECT_EQ(stored, write_json(payload, JsonFormat::compact()));
    std::vector<std::string> keys;
    for (const auto& [key, value] : payload.as_map()) keys.push_back(key);
    // The order is part of the stored format; checked_at comes after the cards.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "region", "captured_at", "source", "dust", "gold", "cards",
                                              "checked_at"}));
    EXPECT_EQ(payload["version"], Value(2));
    EXPECT_EQ(payload["region"], Value("EU"));
    EXPECT_EQ(payload["source"], Value("Lorvane native local reader"));
    // The helper reported 500. The log's dust replaces it, while the gold of 100 is the helper's
    // own.
    EXPECT_EQ(payload["dust"], Value(12100));
    EXPECT_EQ(payload["gold"], Value(100));
    EXPECT_TRUE(payload["checked_at"].is_int());
    EXPECT_TRUE(payload["captured_at"].as_string().ends_with("Z"));
    // The helper's order is kept. The catalog resolves the first two ids to 315 and 113, the
    // unknown XX_999 stays with 0, and the rows with an empty id or count 0 are gone.
    EXPECT_EQ(write_json(payload["cards"], JsonFormat::compact()),
              write_json(Value::list({card_row(315, 2, 0, 0, "CS2_029"), card_row(113, 1, 1, 0, "EX1_287"),
                                      card_row(0, 1, 0, 0, "XX_999")}),
                         JsonFormat::compact()));
    EXPECT_EQ(result.payload, payload);
    // Loading returns what was just written, not the older EU snapshot.
    EXPECT_EQ(reader.load(), payload);
}

// Without a region set, there is nothing for the helper's region to contradict. The same US answer
// that fails for an EU page in the failure table is accepted here, and its region names the file.
TEST(AccountCollectionReader, UnknownPageRegionStoresTheHelpersRegion) {
    World world;
    world.package.answer(collection_scenario(test::ACCOUNT_HI_US));
    NativeReaderGateway gateway(world.package.environment());
    AccountCollectionReader reader(world.profile(), {}, world.options(gateway));
    EXPECT_EQ(reader.region(), "UNKNOWN");
    const CollectionCaptureResult result = reader.refresh(world.game().string());
    EXPECT_EQ(result.message, "");
    EXPECT_TRUE(result.stored);
    EXPECT_EQ(parse_json(test::read_file(world.collection() / "owned_collection.US.json"))["region"], Value("US"));
    // The file name without a region is for snapshots whose region is not known, so nothing may be
    // written there.
    EXPECT_FALSE(fs::exists(world.collection() / "owned_collection.json"));
}

// ---- load ----

TEST(AccountCollectionReader, LoadTakesAndMovesOlderSnapshots) {
    {
        World world;
        // The file name has no region but the content says EU. Loading moves it to the EU file and
        // replaces its source text with a neutral label.
        write_text(world.collection() / "owned_collection.json",
                   R"({"version":2,"region":"EU","source":"hearthmirror-macos","cards":[]})");
        NativeReaderGateway gateway({});
        AccountCollectionReader reader(world.profile(), {}, world.options(gateway));
        const Value loaded = reader.load();
        EXPECT_EQ(loaded["source"], Value("Legacy local snapshot"));
        EXPECT_EQ(parse_json(test::read_file(world.collection() / "owned_collection.EU.json")), loaded);
    }
    {
        World world;
        // Two unusable candidates: one is not JSON, the other has a map where the list of cards
        // belongs. Neither may be taken, so the load gives the empty payload.
        write_text(world.legacy_package() / "owned_collection.json", "not json");
        write_text(world.legacy_working() / "owned_collection.json", R"({"version":2,"cards":{}})");
        NativeReaderGateway gateway({});
        AccountCollectionReader reader(world.profile(), {}, world.options(gateway));
        EXPECT_EQ(reader.load(), empty_collection_payload());
        const std::string legacy = R"({"version":2,"source":"old","dust":3,"cards":[]})";
        write_text(world.legacy_working() / "owned_collection.json", legacy);
        // The package folder still holds the broken file, so finding this one shows that the
        // search goes on past an unusable candidate.
        EXPECT_EQ(reader.load(), parse_json(legacy));
        // This snapshot names no region, so its new place is the file name without one.
        EXPECT_EQ(parse_json(test::read_file(world.collection() / "owned_collection.json")), parse_json(legacy));
        // A known region reads only its own file.
        reader.set_region("EU");
        // The snapshot without a region was stored just above, yet it is not offered for EU, since
        // nothing says that its cards belong to that account.
        EXPECT_EQ(reader.load(), empty_collection_payload());
    }
}

// ---- concurrency ----

// A helper that marks its start, waits for the test's go and then runs the
// real helper.
void gated_script(const World& world, const fs::path& reader) {
    // The marks lie in the world's temporary folder, so each test starts with a closed gate.
    const fs::path started = world.dir.path() / "started";
    const fs::path go = world.dir.path() / "go";
    // exec hands the process over to the real helper with the original arguments, so the gateway
    // reads its output as if there were no script.
    world.package.script("/usr/bin/touch '" + started.string() + "'\nwhile [ ! -e '" + go.string() +
                         "' ]; do /bin/sleep 0.05; done\nexec '" + reader.string() + "' \"$@\"");
}

// Polls for up to 400 × 25 ms = 10 seconds and returns false if the file has not appeared by then.
bool wait_for(const fs::path& path) {
    for (int i = 0; i < 400; ++i) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

TEST(AccountCollectionReader, RegionChangeDuringTheReadSavesNothing) {
    World world;
    world.package.answer(collection_scenario());
    gated_script(world, LORVANE_READER_PATH);
    NativeReaderGateway gateway(world.package.environment());
    AccountCollectionReader reader(world.profile(), {}, world.options(gateway));
    reader.set_region("EU");
    // The launch policy matters: a deferred call would run only in get(), and the wait for
    // "started" would run out.
    auto read = std::async(std::launch::async, [&] { return reader.refresh(world.game().string()); });
    ASSERT_TRUE(wait_for(world.dir.path() / "started"));
    // The helper is still held at the gate, so the change surely falls within the read. It will
    // answer for EU while the page is on US by then.
    reader.set_region("US");
    write_text(world.dir.path() / "go", "");
    const CollectionCaptureResult result = read.get();
    EXPECT_EQ(result.message, REGION_CHANGED_TEXT);
    EXPECT_FALSE(result.stored);
    // Neither an EU nor a US file may appear. The folder itself has to exist, because is_empty
    // throws for a missing path.
    EXPECT_TRUE(fs::is_empty(world.collection()));
}

// Overlapping reads on one reader must both succeed, one behind the other, and neither may be
// refused.
TEST(AccountCollectionReader, TwoReadsRunOneAfterTheOther) {
    World world;
    world.package.answer(collection_scenario());
    gated_script(world, LORVANE_READER_PATH);
    NativeReaderGateway gateway(world.package.environment());
    AccountCollectionReader reader(world.profile(), {}, world.options(gateway));
    reader.set_region("EU");
    auto first = std::async(std::launch::async, [&] { return reader.refresh(world.game().string()); });
    ASSERT_TRUE(wait_for(world.dir.path() / "started"));
    auto second = std::async(std::launch::async, [&] { return reader.refresh(world.game().string()); });
    // Gives the second read time to arrive while the first is held. Without the pause the two
    // might not overlap, and the test would show less.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The file stays in place, so the second helper passes the gate at once.
    write_text(world.dir.path() / "go", "");
    const CollectionCaptureResult a = first.get();
    const CollectionCaptureResult b = second.get();
    EXPECT_EQ(a.message, "");
    EXPECT_TRUE(a.stored);
    EXPECT_EQ(b.message, "");
    EXPECT_TRUE(b.stored);
    // The generation counts the reads in the order they ran: the one that was held at the gate is
    // 1, the one that waited behind it is 2.
    EXPECT_EQ(a.context.generation, 1);
    EXPECT_EQ(b.context.generation, 2);
}

}  // namespace
}  // namespace lorvane::tracking
