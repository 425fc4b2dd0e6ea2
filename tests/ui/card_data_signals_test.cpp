// The card-data carrier on a real event loop (offscreen): a real download and
// a real card-list refresh from a loopback HTTPS server reach the signals on
// the application thread; a carrier deleted while work is running receives
// nothing. Run these under AddressSanitizer and ThreadSanitizer as well.
#include "ui/collection/card_data_signals.h"

#include <QCoreApplication>
#include <QObject>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "runtime/named_thread.h"
#include "runtime/versions/dataset_registry.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/png.h"
#include "support/test_pki.h"
#include "support/test_transport.h"

namespace lorvane::ui {
namespace {

using namespace std::chrono_literals;
using lorvane::test::Answer;
using lorvane::test::LoopbackServer;
using lorvane::test::TempDir;
using lorvane::test::TestPki;

// Limit in milliseconds for a single wait; a wait that is met earlier returns at once.
constexpr int CARD_DATA_SIGNALS_WAIT_MS = 20000;

// Cuts the shared card list to its first 40 rows, the number both refresh tests expect back. The
// fixture must hold at least 40 rows, or the end iterator would run past the list.
std::string card_list_body() {
    const Value rows =
        parse_json(lorvane::test::read_file(lorvane::test::shared_fixture("cards/2026-01/cards.collectible.json")));
    std::vector<Value> first(rows.items().begin(), rows.items().begin() + 40);
    return write_json(Value::list(std::move(first)), JsonFormat::compact());
}

// Builds a server answer; a delay above zero keeps the request in flight, which lets a test act
// while work is still running.
Answer answer(std::string body, std::string type, std::chrono::milliseconds delay = 0ms) {
    Answer a;
    a.body = std::move(body);
    a.content_type = std::move(type);
    a.delay = delay;
    return a;
}

// The members depend on their order: the keys are written into the folder, the server needs its
// issued certificate, and the repository shares the registry built just before it. Destruction
// runs the other way, so the folder goes last.
struct Site {
    TempDir dir;
    TestPki pki{dir.path()};
    LoopbackServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    std::filesystem::path root = dir.path() / "profile";
    std::shared_ptr<runtime::DatasetVersionRegistry> registry =
        std::make_shared<runtime::DatasetVersionRegistry>(root.string());
    std::shared_ptr<cards::MetadataCatalogRepository> repository = std::make_shared<cards::MetadataCatalogRepository>(
        root, nullptr, lorvane::test::test_fixture("cards/catalog_extract.json"), dir.path() / "none.json.gz",
        registry);

    cards::CardDataOptions options() const {
        cards::CardDataOptions options;
        // The port is known only once the server runs, so the origin is put together on request.
        // Metadata and art share this one server.
        options.metadata_origin = "https://127.0.0.1:" + std::to_string(server.port());
        options.art_origin = options.metadata_origin;
        options.transport = lorvane::test::test_transport(pki);
        return options;
    }
};

TEST(CardDataSignals, DownloadsAndRefreshesArriveOnTheApplicationThread) {
    Site site;
    const std::string image = lorvane::test::make_png(256, 256);
    // There is a route for A/B but none for NONE, so the two art requests below end in one success
    // and one 404.
    site.server.route("GET", "/v1/render/latest/enUS/256x/A/B.png", answer(image, "image/png"));
    site.server.route("GET", "/v1/latest/enUS/cards.json", answer(card_list_body(), "application/json"));

    // The page becomes the carrier's parent and so deletes it; declared after the site, it goes
    // first while the server still stands.
    QObject page;
    CardDataCache made = make_card_data_cache(site.root, &page, site.repository, site.options());
    ASSERT_NE(made.carrier, nullptr);
    EXPECT_EQ(made.carrier->parent(), &page);
    std::atomic<int> off_thread{0};
    const auto check_thread = [&] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++off_thread;
    };
    QObject::connect(made.carrier, &CardDataSignals::art_ready, &page, check_thread);
    QObject::connect(made.carrier, &CardDataSignals::art_failed, &page, check_thread);
    QObject::connect(made.carrier, &CardDataSignals::metadata_ready, &page, check_thread);
    // The spies are attached before the first request, so no signal can slip by before they
    // listen.
    QSignalSpy art(made.carrier, &CardDataSignals::art_ready);
    QSignalSpy failed(made.carrier, &CardDataSignals::art_failed);
    QSignalSpy metadata(made.carrier, &CardDataSignals::metadata_ready);
    // No collection signal is expected here; the temporary spy only proves that the signal exists
    // and can be connected.
    EXPECT_TRUE(QSignalSpy(made.carrier, &CardDataSignals::collection_ready).isValid());

    // Nothing is stored yet, so the call returns no path and the outcome comes later by signal.
    EXPECT_EQ(made.cache->request_art("A/B"), std::nullopt);
    EXPECT_EQ(made.cache->request_art("NONE"), std::nullopt);
    ASSERT_TRUE(art.wait(CARD_DATA_SIGNALS_WAIT_MS));
    // The failure may already have arrived while the line above ran the event loop. Waiting for
    // another one would then time out, so the count is looked at first.
    ASSERT_TRUE(failed.count() == 1 || failed.wait(CARD_DATA_SIGNALS_WAIT_MS));
    EXPECT_EQ(art.at(0).at(0).toString(), "A/B");
    // The slash in the card id becomes an underscore in the file name, so A/B is stored as A_B.png
    // and not in a subfolder.
    EXPECT_EQ(art.at(0).at(1).toString().toStdString(), (made.cache->art_folder() / "A_B.png").string());
    EXPECT_EQ(failed.at(0).at(0).toString(), "NONE");
    EXPECT_EQ(failed.at(0).at(1).toString(), "HTTP Error 404");

    EXPECT_TRUE(made.cache->refresh_metadata(true));
    ASSERT_TRUE(metadata.wait(CARD_DATA_SIGNALS_WAIT_MS));
    const auto cards = qvariant_cast<lorvane::Value>(metadata.at(0).at(0));
    EXPECT_EQ(cards.size(), 40U);
    EXPECT_TRUE(cards.contains("AT_001"));
    EXPECT_EQ(metadata.at(0).at(1).toString(), "");
    EXPECT_EQ(off_thread.load(), 0);
    // Counted again after the refresh, which ran the event loop once more: a repeated art signal
    // would have shown up by now.
    EXPECT_EQ(art.count(), 1);
    EXPECT_EQ(failed.count(), 1);
}

TEST(CardDataSignals, ADeletedCarrierDeliversNothing) {
    Site site;
    // The 400 ms delay on both routes keeps the download and the refresh unfinished when the
    // carrier is deleted below.
    site.server.route("GET", "/v1/render/latest/enUS/256x/HELD.png",
                      answer(lorvane::test::make_png(64, 64), "image/png", 400ms));
    site.server.route("GET", "/v1/latest/enUS/cards.json", answer(card_list_body(), "application/json", 400ms));

    // Without a parent the carrier belongs to the test, which deletes it by hand in the middle of
    // the work.
    CardDataCache made = make_card_data_cache(site.root, nullptr, site.repository, site.options());
    int delivered = 0;
    QObject watcher;
    QObject::connect(made.carrier, &CardDataSignals::art_ready, &watcher, [&] { ++delivered; });
    QObject::connect(made.carrier, &CardDataSignals::metadata_ready, &watcher, [&] { ++delivered; });
    // The port is taken while the carrier exists; the shared pointer keeps the port usable after
    // the carrier is gone.
    const std::shared_ptr<cards::CardDataEvents> port = made.carrier->events();

    EXPECT_EQ(made.cache->request_art("HELD"), std::nullopt);
    EXPECT_TRUE(made.cache->refresh_metadata(true));
    delete made.carrier;
    made.carrier = nullptr;
    // First the pending writes and then the worker threads have to end; a count taken earlier
    // could miss a late delivery.
    ASSERT_TRUE(made.cache->writes()->wait_idle(std::chrono::milliseconds(CARD_DATA_SIGNALS_WAIT_MS)));
    runtime::join_named_threads();
    // Late calls of the port are dropped as well.
    port->art_failed("X", "late");
    // Both calls drain what may still be queued for this thread, so the zero below means dropped
    // and not merely undelivered.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered, 0);
    // The work itself finished: the image and the list were stored.
    EXPECT_TRUE(made.cache->request_art("HELD").has_value());
    EXPECT_EQ(made.cache->load_metadata().size(), 40U);
}

// Four threads send 250 failures apiece through one port. Their order relative to one another is
// free, but the sequence of a single thread must survive.
TEST(CardDataSignals, EventsFromManyThreadsArriveOnceInTheirOrder) {
    CardDataSignals carrier;
    std::vector<std::pair<QString, QString>> seen;
    QObject::connect(&carrier, &CardDataSignals::art_failed, &carrier,
                     [&](const QString& id, const QString& text) { seen.emplace_back(id, text); });
    const std::shared_ptr<cards::CardDataEvents> port = carrier.events();
    constexpr int THREADS = 4;
    constexpr int EACH = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // The port and the thread number are copied into the lambda, because the loop changes t
        // while earlier threads are already running.
        threads.emplace_back([port, t] {
            for (int i = 0; i < EACH; ++i) port->art_failed("T" + std::to_string(t), std::to_string(i));
        });
    }
    for (std::thread& thread : threads) thread.join();
    // After the joins all 1000 events have been sent, so this loop only delivers them. The limit
    // of 1000 spins turns a lost event into a failed assertion instead of a hang.
    for (int spins = 0; seen.size() < THREADS * EACH && spins < 1000; ++spins) QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(THREADS * EACH));
    // Holds the next expected number per thread. For the id T2, mid(1) gives 2, and its texts must
    // then read 0, 1, 2 up to 249; a gap, a repeat or a swap breaks the comparison.
    std::vector<int> next(THREADS, 0);
    for (const auto& [id, text] : seen) {
        const int t = id.mid(1).toInt();
        EXPECT_EQ(text.toInt(), next[static_cast<std::size_t>(t)]++);
    }
}

}  // namespace
}  // namespace lorvane::ui
