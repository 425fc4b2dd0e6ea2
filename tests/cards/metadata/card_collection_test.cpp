// The card-data cache against a real HTTPS server on loopback, on a real
// profile folder with the real metadata catalog repository, metadata store
// and version registry, and real named threads. The card list served is the
// first 40 rows of a real list, minified as the service serves it.
#include "cards/metadata/card_collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file_signature.h"
#include "base/json.h"
#include "cards/catalog/collection_metadata.h"
#include "runtime/named_thread.h"
#include "runtime/versions/dataset_registry.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/png.h"
#include "support/test_pki.h"
#include "support/test_transport.h"

namespace lorvane::cards {
namespace {

using namespace std::chrono_literals;
using lorvane::test::Answer;
using lorvane::test::LoopbackServer;
using lorvane::test::read_file;
using lorvane::test::TempDir;
using lorvane::test::TestPki;

// The age expected when no usable list is on disk; it exceeds any finite limit, so such a list
// counts as stale.
constexpr double INFINITE_AGE = std::numeric_limits<double>::infinity();

// Parsed and cut once, then kept for the run, so that served, stored and indexed lists are
// compared against the same bytes. The fixture must hold at least 40 rows, or the iterator would
// run past its end.
const std::string& card_list_body() {
    static const std::string body = [] {
        const Value rows = parse_json(read_file(lorvane::test::shared_fixture("cards/2026-01/cards.collectible.json")));
        std::vector<Value> first(rows.items().begin(), rows.items().begin() + 40);
        return write_json(Value::list(std::move(first)), JsonFormat::compact());
    }();
    return body;
}

Answer json_answer(std::string body, std::chrono::milliseconds delay = 0ms) {
    Answer answer;
    answer.body = std::move(body);
    answer.content_type = "application/json";
    answer.delay = delay;
    return answer;
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the next
// line can read the complete bytes. The folder must already exist; in these tests the cache's
// constructor has made it.
void card_collection_write_raw(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The port's calls, recorded from the worker threads.
class RecordedEvents final : public CardDataEvents {
public:
    struct Metadata {
        Value cards;
        std::string error;
    };

    void metadata_ready(Value cards, std::string error) override {
        // Workers and the test thread share both lists, so each access holds lock_, and each new
        // entry wakes a waiting test.
        std::lock_guard guard(lock_);
        metadata_.push_back({std::move(cards), std::move(error)});
        changed_.notify_all();
    }
    void art_ready(std::string card_id, std::string path) override {
        std::lock_guard guard(lock_);
        art_.emplace_back("ready", card_id, path);
        changed_.notify_all();
    }
    void art_failed(std::string card_id, std::string error) override {
        std::lock_guard guard(lock_);
        art_.emplace_back("failed", card_id, error);
        changed_.notify_all();
    }

    // Waits for the n-th card-list event (from 1) and answers it.
    Metadata metadata(std::size_t n) {
        // The condition is checked under the lock before any waiting, so an event that came before
        // the call counts as well. Entries are not removed, which keeps n counting from the start
        // of the test; n must be at least 1, as n - 1 is the index.
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, 30s, [&] { return metadata_.size() >= n; })) {
            ADD_FAILURE() << "no card-list event " << n;
            return {};
        }
        return metadata_[n - 1];
    }
    std::size_t metadata_count() {
        std::lock_guard guard(lock_);
        return metadata_.size();
    }
    // Returns the whole list so far, not the n-th entry. A timeout adds no failure here; the
    // caller's comparison fails on the short list.
    std::vector<std::tuple<std::string, std::string, std::string>> art(std::size_t n) {
        std::unique_lock guard(lock_);
        (void)changed_.wait_for(guard, 30s, [&] { return art_.size() >= n; });
        return art_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Metadata> metadata_;
    std::vector<std::tuple<std::string, std::string, std::string>> art_;
};

// One profile with its server, clock and repository. Members are built in the order written and
// lean on earlier ones: the server takes its certificate from pki, the repository takes root and
// registry. Declare the site before the caches in a test, so that the caches are destroyed first:
// their clock reads now through a pointer to this object.
struct CardSite {
    TempDir dir;
    TestPki pki{dir.path()};
    LoopbackServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    std::filesystem::path root = dir.path() / "profile";
    std::shared_ptr<runtime::DatasetVersionRegistry> registry =
        std::make_shared<runtime::DatasetVersionRegistry>(root.string());
    std::shared_ptr<MetadataCatalogRepository> repository = std::make_shared<MetadataCatalogRepository>(
        root, nullptr, lorvane::test::test_fixture("cards/catalog_extract.json"), dir.path() / "no-related.json.gz",
        registry);
    std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
    std::atomic<double> now{1.0e9};

    [[nodiscard]] std::string origin() const { return "https://127.0.0.1:" + std::to_string(server.port()); }
    [[nodiscard]] std::string card_list_url() const { return origin() + "/v1/latest/enUS/cards.json"; }
    CardDataOptions options() {
        CardDataOptions options;
        options.metadata_origin = origin();
        // The art origin carries a trailing slash, unlike the metadata origin. The art test still
        // reaches its route, so joining origin and path must not double the slash.
        options.art_origin = origin() + "/";
        options.transport = lorvane::test::test_transport(pki);
        options.wall_clock = [this] { return now.load(); };
        return options;
    }
    // Each call makes another cache over the same folder, events and repository, so two caches
    // from one site compete for the repository's single refresh.
    std::unique_ptr<HearthstoneJsonCache> cache() {
        return std::make_unique<HearthstoneJsonCache>(root, events, repository, options());
    }
    void serve_list(Answer answer) { server.route("GET", "/v1/latest/enUS/cards.json", std::move(answer)); }
    void serve_list(std::vector<Answer> answers) {
        server.route("GET", "/v1/latest/enUS/cards.json", std::move(answers));
    }
    // The display file's modification time in seconds, from which the tests set the clock. The
    // file must exist, as its signature is used at once.
    [[nodiscard]] double display_time() const {
        return static_cast<double>(file_signature(root / "card_collection" / "cards.display.json")->mtime_ns) / 1e9;
    }
};

// Follows one list from the server to the event, the display file, the receipt and the store's
// snapshot, then moves the clock to see when a refresh is due. refresh_metadata only tells whether
// a download began; the outcome arrives through the event.
TEST(HearthstoneJsonCache, ForcedRefreshPublishesTheListItsReceiptAndTheSnapshot) {
    CardSite site;
    site.serve_list(json_answer(card_list_body()));
    const auto cache = site.cache();
    EXPECT_EQ(cache->metadata_age(), INFINITE_AGE);

    EXPECT_TRUE(cache->refresh_metadata(true));
    const RecordedEvents::Metadata event = site.events->metadata(1);
    EXPECT_EQ(event.error, "");
    EXPECT_EQ(event.cards, metadata_index(parse_json(card_list_body())));
    EXPECT_EQ(event.cards.size(), 40U);
    EXPECT_TRUE(event.cards.contains("AT_001"));

    EXPECT_EQ(read_file(site.root / "card_collection" / "cards.display.json"), card_list_body());
    EXPECT_EQ(read_file(site.root / "card_collection" / "metadata_state.json"),
              "{\"source\": \"https://127.0.0.1:" + std::to_string(site.server.port()) +
                  "/v1/latest/enUS/cards.json\"}");
    EXPECT_EQ(site.repository->store()->snapshot()->public_->cards.size(), 40U);
    EXPECT_EQ(cache->load_metadata(), event.cards);

    const auto requests = site.server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].header("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/153.0.0.0 Safari/537.36 Lorvane/1.0");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");

    // The event alone does not show that the worker has ended, so the errors and the pending state
    // are read only once the write queue is idle.
    ASSERT_TRUE(cache->writes()->wait_idle(30s));
    EXPECT_TRUE(cache->writes()->errors().empty());
    EXPECT_FALSE(cache->metadata_pending());

    // The age follows the clock from the file's time, never below 0; a fresh
    // list is not fetched again unless forced.
    site.now = site.display_time() + 1234.5;
    EXPECT_DOUBLE_EQ(cache->metadata_age(), 1234.5);
    EXPECT_FALSE(cache->refresh_metadata());
    site.now = site.display_time() + METADATA_MAX_AGE;
    EXPECT_DOUBLE_EQ(cache->metadata_age(), 604800.0);
    // A file 50 seconds newer than the clock has age 0, not -50, and so counts as fresh.
    site.now = site.display_time() - 50;
    EXPECT_EQ(cache->metadata_age(), 0.0);
    EXPECT_FALSE(cache->refresh_metadata());
    EXPECT_EQ(site.server.request_count(), 1U);

    // Seven days later the unforced refresh downloads.
    site.now = site.display_time() + METADATA_MAX_AGE + 1;
    // The clock now stands at an age of 604801 seconds, one over the limit of 7 * 86400.
    EXPECT_TRUE(cache->refresh_metadata());
    EXPECT_EQ(site.events->metadata(2).error, "");
    EXPECT_EQ(site.server.request_count(), 2U);
}

TEST(HearthstoneJsonCache, FailedRefreshesKeepThePreviousFilesAndSnapshot) {
    CardSite site;
    const struct {
        const char* name;
        Answer answer;
        std::string error;  // empty: the JSON reader's own text
    } failures[] = {
        {"empty list", json_answer("[]"), "HearthstoneJSON returned an empty card catalog"},
        {"a map", json_answer("{\"cards\": []}"), std::string(EMPTY_PUBLIC_CATALOG)},
        {"malformed JSON", json_answer("[{\"id\": "), ""},
        {"not UTF-8", json_answer("[\"\xFF\"]"), ""},
        {"not found", Answer{404, {}, "gone", "text/plain", 0ms, false}, "HTTP Error 404"},
    };
    // The good list comes first and the failures follow in table order, so the server's n-th
    // answer belongs to the n-th event.
    std::vector<Answer> answers{json_answer(card_list_body())};
    for (const auto& failure : failures) answers.push_back(failure.answer);
    site.serve_list(answers);
    const auto cache = site.cache();
    ASSERT_TRUE(cache->refresh_metadata(true));
    ASSERT_EQ(site.events->metadata(1).error, "");
    ASSERT_TRUE(cache->writes()->wait_idle(30s));
    const auto display = read_file(site.root / "card_collection" / "cards.display.json");
    const auto receipt = read_file(site.root / "card_collection" / "metadata_state.json");
    const auto snapshot = site.repository->store()->snapshot();

    std::vector<std::string> texts;
    // Event 1 was the good list, so the first failure waits for event 2.
    std::size_t n = 1;
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        ASSERT_TRUE(cache->refresh_metadata(true));
        const RecordedEvents::Metadata event = site.events->metadata(++n);
        EXPECT_EQ(event.cards, Value::map({}));
        EXPECT_FALSE(event.error.empty());
        if (!failure.error.empty()) {
            EXPECT_EQ(event.error, failure.error);
        }
        texts.push_back(event.error);
        // Only one refresh runs at a time, so the forced refresh of the next turn would be turned
        // down if this one were still running.
        ASSERT_TRUE(cache->writes()->wait_idle(30s));
        EXPECT_EQ(read_file(site.root / "card_collection" / "cards.display.json"), display);
        EXPECT_EQ(read_file(site.root / "card_collection" / "metadata_state.json"), receipt);
        EXPECT_EQ(site.repository->store()->snapshot(), snapshot);
        EXPECT_EQ(cache->load_metadata().size(), 40U);
    }
    // The write queue keeps each failure in order, with the same text the event carried; the good
    // refresh added nothing.
    EXPECT_EQ(cache->writes()->errors(), texts);
}

// The age counts only when the receipt's source equals this cache's list address character for
// character, so even a trailing slash makes it another address. The display file stays the same
// through the table, so the receipt alone decides.
TEST(HearthstoneJsonCache, AgeIsInfiniteUnlessTheReceiptNamesThisAddress) {
    CardSite site;
    site.serve_list(json_answer(card_list_body()));
    const auto cache = site.cache();
    const auto folder = site.root / "card_collection";
    card_collection_write_raw(folder / "cards.display.json", card_list_body());
    site.now = site.display_time() + 10;
    const struct {
        const char* name;
        std::optional<std::string> receipt;
        bool fresh;
    } cases[] = {
        {"this address", metadata_receipt(site.card_list_url()), true},
        {"another address", metadata_receipt("https://cards.example/v1/latest/enUS/cards.json"), false},
        {"no receipt", std::nullopt, false},
        {"malformed receipt", "{\"source\": ", false},
        {"a list", "[\"" + site.card_list_url() + "\"]", false},
        {"source not text", "{\"source\": 1}", false},
        {"address with a trailing slash", metadata_receipt(site.card_list_url() + "/"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a file that is not there is no error, which the first turn relies on. Without
        // this line the case with no receipt would find the one written by the case before it.
        std::filesystem::remove(folder / "metadata_state.json");
        if (c.receipt) card_collection_write_raw(folder / "metadata_state.json", *c.receipt);
        EXPECT_EQ(cache->metadata_age(), c.fresh ? 10.0 : INFINITE_AGE);
    }
    // Without the display file the age is infinite too.
    card_collection_write_raw(folder / "metadata_state.json", metadata_receipt(site.card_list_url()));
    std::filesystem::remove(folder / "cards.display.json");
    EXPECT_EQ(cache->metadata_age(), INFINITE_AGE);

    // A fresh display file under another address's receipt is fetched again.
    card_collection_write_raw(folder / "cards.display.json", card_list_body());
    card_collection_write_raw(folder / "metadata_state.json", metadata_receipt("https://cards.example/v1/latest/enUS/cards.json"));
    site.now = site.display_time() + 10;
    EXPECT_TRUE(cache->refresh_metadata());
    EXPECT_EQ(site.events->metadata(1).error, "");
    // The download rewrote the file, so its time may now lie ahead of the test clock; the expected
    // age is therefore cut off at 0 as well.
    EXPECT_EQ(cache->metadata_age(), std::max(0.0, site.now.load() - site.display_time()));
}

// The 500 ms delay keeps the first refresh running while both caches ask again. Both are refused
// because the running refresh is marked in the shared repository, not in one cache.
TEST(HearthstoneJsonCache, OneRefreshAtATimePerRepository) {
    CardSite site;
    site.serve_list(json_answer(card_list_body(), 500ms));
    const auto cache = site.cache();
    const auto neighbour = site.cache();

    ASSERT_TRUE(cache->refresh_metadata(true));
    EXPECT_TRUE(cache->metadata_pending());
    EXPECT_FALSE(cache->refresh_metadata(true));
    EXPECT_FALSE(neighbour->refresh_metadata(true));
    EXPECT_EQ(site.events->metadata(1).error, "");
    ASSERT_TRUE(cache->writes()->wait_idle(30s));
    EXPECT_TRUE(neighbour->writes()->idle());
    EXPECT_EQ(site.server.request_count(), 1U);

    // Once it ended, either may refresh again.
    EXPECT_TRUE(neighbour->refresh_metadata(true));
    EXPECT_EQ(site.events->metadata(2).error, "");
    EXPECT_EQ(site.server.request_count(), 2U);
}

TEST(HearthstoneJsonCache, ARefreshEndingAfterCloseEmitsNothingButReleasesTheLock) {
    CardSite site;
    site.serve_list(json_answer(card_list_body(), 500ms));
    auto cache = site.cache();
    ASSERT_TRUE(cache->refresh_metadata(true));
    // Waits up to about ten seconds, in steps of 1 ms, until the request has reached the server.
    // The close below then falls inside the 500 ms for which the answer is held back.
    ASSERT_TRUE(
        [&] {
            for (int i = 0; i < 10000 && site.server.request_count() == 0; ++i) std::this_thread::sleep_for(1ms);
            return site.server.request_count() == 1;
        }());
    cache->close();
    EXPECT_FALSE(cache->refresh_metadata(true));
    EXPECT_FALSE(cache->refresh_metadata());

    ASSERT_TRUE(cache->writes()->wait_idle(30s));
    // Joining the threads first makes the zero count final: no named thread is left that could
    // still emit an event.
    runtime::join_named_threads();
    EXPECT_EQ(site.events->metadata_count(), 0U);
    // begin_refresh succeeds only if the finished refresh released the repository. Taking it here
    // obliges the test to give it back with end_refresh.
    EXPECT_TRUE(site.repository->begin_refresh());
    site.repository->end_refresh();
    // The running refresh itself finished normally.
    EXPECT_TRUE(cache->writes()->errors().empty());
    // Closing silences the events but does not undo the work: the list is still written.
    EXPECT_EQ(read_file(site.root / "card_collection" / "cards.display.json"), card_list_body());
    // Destroying a closed cache is quiet.
    cache.reset();
    EXPECT_EQ(site.events->metadata_count(), 0U);
}

TEST(HearthstoneJsonCache, ArtGoesThroughThePortWithTheCardDataHeaders) {
    CardSite site;
    const std::string image = lorvane::test::make_png(256, 256);
    Answer png;
    png.body = image;
    png.content_type = "image/png";
    site.server.route("GET", "/v1/render/latest/enUS/256x/EX1_116t.png", png);
    const auto cache = site.cache();
    const auto art = site.root / "card_art" / "enUS" / "256x";
    EXPECT_EQ(cache->art_path("EX1_116t"), art / "EX1_116t.png");

    // nullopt means that the picture is not on disk yet and a download was started; the path or
    // the error follows as an event.
    EXPECT_EQ(cache->request_art("EX1_116t"), std::nullopt);
    EXPECT_EQ(cache->request_art("NOPE"), std::nullopt);
    auto seen = site.events->art(2);
    // The two downloads may end in either order, so the events are sorted before comparing; failed
    // sorts ahead of ready.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::tuple<std::string, std::string, std::string>>{
                        {"failed", "NOPE", "HTTP Error 404"},
                        {"ready", "EX1_116t", (art / "EX1_116t.png").string()},
                    }));
    ASSERT_TRUE(cache->writes()->wait_idle(30s));
    // No route exists for NOPE, so the server answers 404, which shows up both as an event and in
    // the write queue's errors.
    EXPECT_EQ(cache->writes()->errors(), std::vector<std::string>{"HTTP Error 404"});
    const auto requests = site.server.requests();
    ASSERT_EQ(requests.size(), 2U);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("User-Agent"), std::string(CARD_DATA_USER_AGENT));
        EXPECT_EQ(request.header("Accept"), "image/png,image/*;q=0.8");
    }
    EXPECT_EQ(cache->request_art("EX1_116t"), art / "EX1_116t.png");

    // refresh_art downloads even though the file is there, hence a third event and a third
    // request.
    EXPECT_EQ(cache->refresh_art("EX1_116t"), std::nullopt);
    EXPECT_EQ(site.events->art(3).size(), 3U);
    EXPECT_EQ(site.server.request_count(), 3U);
    cache->close();
    // A closed cache still hands out pictures that are on disk but fetches nothing, so the count
    // stays at 3.
    EXPECT_EQ(cache->request_art("EX1_116t"), art / "EX1_116t.png");
    EXPECT_EQ(cache->refresh_art("EX1_116t"), std::nullopt);
    EXPECT_EQ(site.server.request_count(), 3U);
}

TEST(HearthstoneJsonCache, OriginsAndFolders) {
    CardSite site;
    const CardDataOptions defaults;
    EXPECT_EQ(defaults.metadata_origin, "https://api.hearthstonejson.com");
    EXPECT_EQ(defaults.art_origin, "https://art.hearthstonejson.com");
    EXPECT_EQ(defaults.max_workers, 8);

    const auto cache = site.cache();
    EXPECT_TRUE(std::filesystem::is_directory(site.root / "card_collection"));
    EXPECT_TRUE(std::filesystem::is_directory(site.root / "card_art" / "enUS" / "256x"));
    EXPECT_EQ(cache->card_list_url(), site.card_list_url());
    EXPECT_EQ(cache->approved_path(), site.root / "card_collection" / "cards.collectible.json");

    // In turn: plain http, no host, a path, a user name, a query, a port above 65535, another
    // scheme and no scheme at all. A lone slash after the port is not refused, as the art origin
    // of options() shows.
    const char* refused[] = {
        "http://api.example",          "https://",
        "https://api.example/v1",      "https://user@api.example",
        "https://api.example?x=1",     "https://api.example:99999",
        "ftp://api.example",           "api.example",
    };
    for (const char* origin : refused) {
        SCOPED_TRACE(origin);
        CardDataOptions bad = site.options();
        bad.art_origin = origin;
        lorvane::test::expect_error<ValueError>(
            [&] { HearthstoneJsonCache(site.root, site.events, site.repository, bad); },
            "Card-data service origin must be an https origin");
        // Starts again from good options so that only the metadata origin is bad. Otherwise the
        // art origin would raise the same error and hide a missing check on this one.
        bad = site.options();
        bad.metadata_origin = origin;
        lorvane::test::expect_error<ValueError>(
            [&] { HearthstoneJsonCache(site.root, site.events, site.repository, bad); }, CARD_DATA_ORIGIN_INVALID);
    }
}

#if defined(LORVANE_DEVELOPMENT_BUILD) && LORVANE_DEVELOPMENT_BUILD
// The macro must be both defined and nonzero, so a build that sets it to 0 does not count as a
// development build.
constexpr bool CARD_DATA_DEVELOPMENT_BUILD = true;
#else
constexpr bool CARD_DATA_DEVELOPMENT_BUILD = false;
#endif

// A development build reaches both hosts at the stand-in origin the variable
// names; an empty variable, and any packaged build, keep the built origins.
TEST(HearthstoneJsonCache, ADevelopmentBuildTakesTheStandInOrigin) {
    EXPECT_EQ(DEVELOPMENT_CARD_DATA_VARIABLE, "LORVANE_DEV_CARD_DATA_ORIGIN");
    const char* name = DEVELOPMENT_CARD_DATA_VARIABLE.data();
    ::unsetenv(name);
    // Read with the variable unset, which gives the built origins whatever the environment held
    // before. The two must differ, or the checks below could not tell one host's origin from the
    // other's.
    const std::string built_metadata = default_card_metadata_origin();
    const std::string built_art = default_card_art_origin();
    EXPECT_NE(built_metadata, built_art);
    ::setenv(name, "", 1);
    EXPECT_EQ(default_card_metadata_origin(), built_metadata);
    ::setenv(name, "https://127.0.0.1:8443", 1);
    // The values are taken while the variable is set and compared after it is removed, so later
    // tests do not see it. CardDataOptions picks up its default origins when it is constructed, so
    // it has to be built within this stretch too.
    const std::string metadata = default_card_metadata_origin();
    const std::string art = default_card_art_origin();
    const CardDataOptions options;
    ::unsetenv(name);
    const std::string expected = CARD_DATA_DEVELOPMENT_BUILD ? "https://127.0.0.1:8443" : built_metadata;
    EXPECT_EQ(metadata, expected);
    EXPECT_EQ(art, CARD_DATA_DEVELOPMENT_BUILD ? "https://127.0.0.1:8443" : built_art);
    EXPECT_EQ(options.metadata_origin, metadata);
    EXPECT_EQ(options.art_origin, art);
}

}  // namespace
}  // namespace lorvane::cards
