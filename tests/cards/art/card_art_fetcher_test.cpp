// The art fetcher against a real HTTPS server on loopback (a CA made at test
// time, the real verified transport trusting only it), a real cache folder
// and real named worker threads. Run these under ThreadSanitizer as well
// (-DLORVANE_SANITIZE=thread).
#include "cards/art/card_art_fetcher.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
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
using lorvane::test::TempDir;
using lorvane::test::TestPki;
using Outcome = std::pair<std::string, std::string>;

constexpr const char* AGENT = "Lorvane-Test/1.0 (art)";
constexpr const char* ART_PATH = "/v1/render/latest/enUS/256x/";

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 20s) {
    // The steady clock is not moved by changes of the system time. The predicate is tried before
    // the deadline is looked at, so a condition that already holds succeeds at once.
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The callbacks' record, filled from pool threads.
struct Outcomes {
    // Guards the three vectors below, which pool threads fill while the test thread waits.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Outcome> ready;
    std::vector<Outcome> failed;
    std::vector<std::string> thread_names;

    // The parameter `into` is ready or failed of this same object: the reference is formed without
    // the lock, but the vector's contents are touched under it.
    void add(std::vector<Outcome>& into, const std::string& id, const std::string& text) {
        // Asked of the calling thread, so the name tells where the callback ran. Linux keeps at
        // most 15 characters plus the terminating null, which fits in the 32 bytes.
        char name[32] = {};
        (void)pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard guard(lock);
        into.emplace_back(id, text);
        thread_names.emplace_back(name);
        changed.notify_all();
    }
    CardArtFetcher::ReadyCallback on_ready() {
        // Holds a bare pointer to this object, which must therefore outlive each fetcher that may
        // still call back.
        return [this](const std::string& id, const std::string& path) { add(ready, id, path); };
    }
    CardArtFetcher::ErrorCallback on_error() {
        return [this](const std::string& id, const std::string& error) { add(failed, id, error); };
    }
    bool wait_for(std::size_t count) {
        std::unique_lock guard(lock);
        // Counts both outcomes together and from the start of the test, so a second wait must ask
        // for the total and not for one more. The result is false if 20 seconds pass without
        // enough of them.
        return changed.wait_for(guard, 20s, [&] { return ready.size() + failed.size() >= count; });
    }
    std::pair<std::vector<Outcome>, std::vector<Outcome>> seen() {
        std::lock_guard guard(lock);
        return {ready, failed};
    }
};

// One test's server, cache and record. The members are built from top to bottom and lean on
// earlier ones: the certificates need the folder, the server and the transport need the
// certificates. A fetcher made by fetcher() calls back into outcomes, so it must be destroyed
// before its site; the tests declare it later, which gives that order.
struct ArtSite {
    TempDir dir;
    TestPki pki{dir.path()};
    LoopbackServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    std::shared_ptr<const net::HttpsTransport> transport = lorvane::test::test_transport(pki);
    std::shared_ptr<CardArtDiskCache> cache =
        std::make_shared<CardArtDiskCache>(dir.path() / "card_art" / "enUS" / "256x");
    Outcomes outcomes;

    std::unique_ptr<CardArtFetcher> fetcher(int workers = DEFAULT_ART_WORKERS) {
        return std::make_unique<CardArtFetcher>(cache, transport, server.url(std::string(ART_PATH) + "{card_id}.png"),
                                                AGENT, outcomes.on_ready(), outcomes.on_error(), nullptr, workers);
    }
    // Routes are matched on the decoded path.
    void serve(const std::string& decoded_id, Answer answer) {
        server.route("GET", std::string(ART_PATH) + decoded_id + ".png", std::move(answer));
    }
};

Answer png_answer(std::string body, std::chrono::milliseconds delay = 0ms) {
    Answer answer;
    answer.body = std::move(body);
    // Set for whatever body is given, so a page of HTML served this way has to be refused by its
    // bytes and not by its type.
    answer.content_type = "image/png";
    answer.delay = delay;
    return answer;
}

// Threads of this process whose (cut) name is the workers'.
int art_threads() {
    int count = 0;
    // Linux lists each thread of the process as a folder here. One that ends between the listing
    // and the opening leaves the name empty and is not counted. Workers of other fetchers in the
    // process would count too.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // The kernel cuts thread names to 15 characters, and this is what remains of the longer
        // name.
        if (name == "lorvane-card-ar") ++count;
    }
    return count;
}

TEST(CardArtFetcher, DownloadsWithEncodedIdAndHeadersThenAnswersTheHitAtOnce) {
    ArtSite site;
    const std::string image = lorvane::test::make_png(256, 256);
    site.serve("A/B", png_answer(image));
    const auto fetcher = site.fetcher();

    EXPECT_EQ(fetcher->request("A/B"), std::nullopt);
    ASSERT_TRUE(site.outcomes.wait_for(1));
    const auto [ready, failed] = site.outcomes.seen();
    // One id has two spellings: the slash becomes an underscore in the file name and %2F in the
    // address.
    EXPECT_EQ(ready, (std::vector<Outcome>{{"A/B", (site.cache->folder() / "A_B.png").string()}}));
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(site.outcomes.thread_names, std::vector<std::string>{"lorvane-card-ar"});
    EXPECT_EQ(lorvane::test::read_file(site.cache->folder() / "A_B.png"), image);

    const auto requests = site.server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1/render/latest/enUS/256x/A%2FB.png");
    EXPECT_EQ(requests[0].header("User-Agent"), AGENT);
    EXPECT_EQ(requests[0].header("Accept"), "image/png,image/*;q=0.8");

    // The callback alone does not show that the job's ticket has ended, so pending() and errors()
    // are asked after the writes are idle.
    ASSERT_TRUE(fetcher->writes()->wait_idle(20s));
    EXPECT_FALSE(fetcher->pending("A/B"));
    EXPECT_TRUE(fetcher->writes()->errors().empty());
    // The hit: a path at once, nothing sent, no callback.
    EXPECT_EQ(fetcher->request("A/B"), site.cache->folder() / "A_B.png");
    EXPECT_EQ(site.server.request_count(), 1U);
    EXPECT_EQ(site.outcomes.seen().first.size(), 1U);
}

TEST(CardArtFetcher, OneDownloadPerCardUntilItEnds) {
    ArtSite site;
    const std::string image = lorvane::test::make_png(64, 64);
    site.serve("SLOW", png_answer(image, 300ms));
    const auto fetcher = site.fetcher();

    EXPECT_EQ(fetcher->request("SLOW"), std::nullopt);
    EXPECT_TRUE(fetcher->pending("SLOW"));
    EXPECT_EQ(fetcher->request("SLOW"), std::nullopt);
    EXPECT_EQ(fetcher->request("SLOW", true), std::nullopt);
    ASSERT_TRUE(site.outcomes.wait_for(1));
    // Needed before the forced request below: while the first download is pending, a forced
    // request starts nothing new, as the one above shows.
    ASSERT_TRUE(fetcher->writes()->wait_idle(20s));
    EXPECT_EQ(site.server.request_count(), 1U);

    // After it ended a forced request downloads again.
    EXPECT_EQ(fetcher->request("SLOW", true), std::nullopt);
    ASSERT_TRUE(site.outcomes.wait_for(2));
    EXPECT_EQ(site.server.request_count(), 2U);
    EXPECT_EQ(site.outcomes.seen().first.size(), 2U);
}

TEST(CardArtFetcher, AnInvalidCachedFileIsDownloadedAgain) {
    ArtSite site;
    const std::string image = lorvane::test::make_png(256, 256);
    site.serve("CUT", png_answer(image));
    // The last byte belongs to the CRC of the IEND chunk, so the file is cut by the least amount.
    // It is written past the cache, whose write() would refuse it.
    std::ofstream(site.cache->path("CUT"), std::ios::binary) << image.substr(0, image.size() - 1);
    const auto fetcher = site.fetcher();

    EXPECT_EQ(fetcher->request("CUT"), std::nullopt);
    ASSERT_TRUE(site.outcomes.wait_for(1));
    EXPECT_EQ(site.server.request_count(), 1U);
    EXPECT_EQ(site.cache->read("CUT"), image);
}

TEST(CardArtFetcher, RefreshDeletesTheFileAndDownloadsAgain) {
    ArtSite site;
    const std::string fresh = lorvane::test::make_png(128, 128);
    site.serve("OLD", png_answer(fresh));
    (void)site.cache->write("OLD", lorvane::test::make_png(256, 256));
    std::filesystem::create_directories(site.cache->path("STUCK") / "inside");
    const auto fetcher = site.fetcher();

    EXPECT_EQ(fetcher->refresh("OLD"), std::nullopt);
    ASSERT_TRUE(site.outcomes.wait_for(1));
    EXPECT_EQ(site.cache->read("OLD"), fresh);

    // A file that cannot be deleted: nothing more happens.
    EXPECT_EQ(fetcher->refresh("STUCK"), std::nullopt);
    // The failed deletion is answered without a path, an exception or a request; the count of 1
    // below is OLD's download.
    EXPECT_FALSE(fetcher->pending("STUCK"));
    ASSERT_TRUE(fetcher->writes()->wait_idle(20s));
    EXPECT_EQ(site.server.request_count(), 1U);
}

TEST(CardArtFetcher, EachFailureIsReportedOnceAndStoresNothing) {
    ArtSite site;
    const struct {
        const char* id;
        Answer answer;
        const char* error;
    } cases[] = {
        {"HUGE", png_answer(std::string(8388609, 'x')), "Artwork response exceeds byte limit"},
        // A valid image one byte over the limit is refused before any check.
        {"HUGE_PNG", png_answer(lorvane::test::png_of_size(8388609)), "Artwork response exceeds byte limit"},
        {"HTML", png_answer("<html>not an image</html>"), "invalid or oversized PNG response"},
        {"MISSING", Answer{404, {}, "no such card", "text/plain", 0ms, false}, "HTTP Error 404"},
        {"BROKEN", Answer{500, {}, "", "text/plain", 0ms, false}, "HTTP Error 500"},
    };
    const auto fetcher = site.fetcher();
    std::vector<Outcome> expected;
    std::vector<std::string> texts;
    for (const auto& c : cases) {
        site.serve(c.id, c.answer);
        EXPECT_EQ(fetcher->request(c.id), std::nullopt);
        expected.emplace_back(c.id, c.error);
    }
    ASSERT_TRUE(site.outcomes.wait_for(std::size(cases)));
    ASSERT_TRUE(fetcher->writes()->wait_idle(20s));
    auto [ready, failed] = site.outcomes.seen();
    EXPECT_TRUE(ready.empty());
    // The downloads may end in any order, so both lists are sorted by id before comparing.
    std::sort(failed.begin(), failed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(failed, expected);
    // The write record holds the texts alone, without ids, and two of them are equal. Sorting
    // keeps such duplicates, so each failure must be there exactly once.
    std::vector<std::string> errors = fetcher->writes()->errors();
    std::sort(errors.begin(), errors.end());
    for (const Outcome& outcome : expected) texts.push_back(outcome.second);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(errors, texts);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_FALSE(std::filesystem::exists(site.cache->path(c.id)));
        EXPECT_FALSE(fetcher->pending(c.id));
    }
    // No temporary file was left either.
    EXPECT_TRUE(std::filesystem::is_empty(site.cache->folder()));
    // Nothing is retried.
    EXPECT_EQ(site.server.request_count(), std::size(cases));
}

TEST(CardArtFetcher, UntrustedAndUnreachableServersAreFailuresToo) {
    ArtSite site;
    // The transport trusts ca_a and not ca_b, so this certificate fails in the TLS handshake,
    // before a request is sent; hence the count of 0 at the end.
    const LoopbackServer stranger(site.pki.issue({"127.0.0.1"}, site.pki.ca_b()));
    std::string closed_template;
    {
        // Borrows a free port and gives it up at the end of the block, so that connecting there is
        // refused.
        const LoopbackServer gone;
        closed_template = "https://127.0.0.1:" + std::to_string(gone.port()) + ART_PATH + "{card_id}.png";
    }
    const struct {
        const char* name;
        std::string address_template;
    } cases[] = {
        {"certificate of another authority", stranger.url(std::string(ART_PATH) + "{card_id}.png")},
        {"connection refused", closed_template},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fetcher for each case has its own list of errors, while site.outcomes goes on
        // collecting; that is why `seen` counts up.
        CardArtFetcher fetcher(site.cache, site.transport, c.address_template, AGENT, site.outcomes.on_ready(),
                               site.outcomes.on_error());
        EXPECT_EQ(fetcher.request("ANY"), std::nullopt);
        ASSERT_TRUE(site.outcomes.wait_for(++seen));
        ASSERT_TRUE(fetcher.writes()->wait_idle(20s));
        const auto [ready, failed] = site.outcomes.seen();
        EXPECT_TRUE(ready.empty());
        ASSERT_EQ(failed.size(), seen);
        EXPECT_EQ(failed.back().first, "ANY");
        EXPECT_FALSE(failed.back().second.empty());
        EXPECT_EQ(fetcher.writes()->errors(), std::vector<std::string>{failed.back().second});
        EXPECT_FALSE(std::filesystem::exists(site.cache->path("ANY")));
    }
    EXPECT_EQ(stranger.request_count(), 0U);
}

TEST(CardArtFetcher, CloseDropsQueuedDownloadsAndSilencesCallbacks) {
    ArtSite site;
    const std::string image = lorvane::test::make_png(32, 32);
    site.serve("HELD", png_answer(image, 1000ms));
    site.serve("QUEUED", png_answer(image));
    site.serve("LATER", png_answer(image));
    (void)site.cache->write("CACHED", image);
    // With a single worker HELD occupies the pool for a second, and QUEUED has to wait behind it.
    const auto fetcher = site.fetcher(1);

    EXPECT_EQ(fetcher->request("HELD"), std::nullopt);
    // Waits until the server has the request, so that HELD is surely running; if it were still
    // queued, close() would drop it as well.
    ASSERT_TRUE(eventually([&] { return site.server.request_count() == 1; }));
    EXPECT_EQ(fetcher->request("QUEUED"), std::nullopt);
    EXPECT_TRUE(fetcher->pending("QUEUED"));

    fetcher->close();
    EXPECT_FALSE(fetcher->pending("QUEUED"));
    EXPECT_TRUE(fetcher->writes()->closed());
    // A cached card is still answered; nothing else starts.
    EXPECT_EQ(fetcher->request("CACHED"), site.cache->path("CACHED"));
    EXPECT_EQ(fetcher->request("LATER"), std::nullopt);
    EXPECT_EQ(fetcher->request("CACHED", true), std::nullopt);
    // An open fetcher deletes the file first on a refresh. After close() it must leave the file
    // alone, as no download would replace it.
    EXPECT_EQ(fetcher->refresh("CACHED"), std::nullopt);
    EXPECT_TRUE(site.cache->read("CACHED").has_value());

    // The held download ends normally: its ticket finishes, its file is
    // stored, and no callback follows.
    ASSERT_TRUE(fetcher->writes()->wait_idle(20s));
    EXPECT_FALSE(fetcher->pending("HELD"));
    EXPECT_EQ(site.cache->read("HELD"), image);
    EXPECT_TRUE(fetcher->writes()->errors().empty());
    const auto [ready, failed] = site.outcomes.seen();
    EXPECT_TRUE(ready.empty());
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(site.server.request_count(), 1U);
}

TEST(CardArtFetcher, PoolRunsAtMostItsWorkersAndEndsWhenTheQueueIsEmpty) {
    ArtSite site;
    const std::string image = lorvane::test::make_png(16, 16);
    const auto fetcher = site.fetcher(2);
    const std::vector<std::string> cards = {"C0", "C1", "C2", "C3", "C4", "C5"};
    for (const std::string& card : cards) site.serve(card, png_answer(image, 150ms));
    for (const std::string& card : cards) EXPECT_EQ(fetcher->request(card), std::nullopt);
    int most = 0;
    // Samples the thread count about every 5 ms. Six cards of 150 ms on two workers take three
    // rounds, some 450 ms, so there are many samples; still, a peak between two of them can be
    // missed, and only the upper bound is checked.
    while (!fetcher->writes()->idle()) {
        most = std::max(most, art_threads());
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_LE(most, 2);
    ASSERT_TRUE(site.outcomes.wait_for(cards.size()));
    EXPECT_EQ(site.outcomes.seen().first.size(), cards.size());
    // No worker waits idle once the queue is empty.
    EXPECT_TRUE(eventually([] { return art_threads() == 0; }));
}

TEST(CardArtFetcher, ConstructorChecks) {
    ArtSite site;
    // Each call breaks one argument: no workers, a template without {card_id}, no cache. The
    // callbacks may be left out.
    lorvane::test::expect_error<ValueError>(
        [&] { CardArtFetcher(site.cache, site.transport, site.server.url("/{card_id}.png"), AGENT, {}, {}, {}, 0); },
        "Artwork worker limit must be positive");
    lorvane::test::expect_error<ValueError>(
        [&] { CardArtFetcher(site.cache, site.transport, site.server.url("/art.png"), AGENT); }, ART_TEMPLATE_INVALID);
    lorvane::test::expect_error<ValueError>(
        [&] { CardArtFetcher(nullptr, site.transport, site.server.url("/{card_id}.png"), AGENT); },
        ART_CACHE_REQUIRED);
}

TEST(CardArtFetcher, PercentEncodingOfTheIdBytes) {
    // Letters, digits and - . _ ~ stay; other bytes become % and two uppercase hex digits. The
    // encoding works on bytes, unlike file names, which count code points: C3 A9 gives %C3%A9 here
    // and one underscore there. A space is %20 and not a plus, and % itself turns into %25, so
    // different ids keep different addresses.
    const struct {
        std::string id;
        std::string encoded;
    } cases[] = {
        {"EX1_116t", "EX1_116t"},
        {"A/B", "A%2FB"},
        {"a-b.c_d~e", "a-b.c_d~e"},
        {"a b+c?d#e%f", "a%20b%2Bc%3Fd%23e%25f"},
        {"\xC3\xA9", "%C3%A9"},
        {"\xFF", "%FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(encode_card_id(c.id), c.encoded);
    }
}

}  // namespace
}  // namespace lorvane::cards
