// The main window's Cards page: the real window offscreen over a temporary
// profile, its real Cards page and query engine, card data from an HTTPS
// loopback server, the real capture recovery controller, and the dust cabinet
// opened through the window's commands.
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "cards/collection/collection_test_kit.h"
#include "cards/metadata/card_collection.h"
#include "cards/real_card_data.h"
#include "engine/settings/client_settings.h"
#include "features/collection/collection_controller.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/test_pki.h"
#include "support/test_transport.h"
#include "tracking/collection/account_collection_reader.h"
#include "ui/advisor/advisor_page.h"
#include "ui/collection/cards_page.h"
#include "ui/collection/cards_page_host.h"
#include "ui/collection/controls/collection_controls.h"
#include "ui/collection/dust_cabinet/dust_cabinet.h"
#include "ui/core/command_bridge.h"
#include "ui/core/desktop_commands.h"
#include "ui/core/latest_calculation.h"
#include "ui/history/match_history_page.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_world.h"

namespace lorvane::ui {
namespace {

namespace window_cards_kit = cards::test_kit;

std::string window_cards_list() {
    Value::Items rows;
    for (const auto& [id, card] : window_cards_kit::metadata().as_map()) rows.push_back(card);
    return write_json(Value::list(std::move(rows)));
}

struct CardsWindowWorld {
    CardsWindowWorld() {
        server.route("GET", std::string(cards::CARD_LIST_PATH),
                     test::Answer{.status = 200, .headers = {}, .body = window_cards_list(), .content_type = "application/json"});
    }

    std::unique_ptr<Window> make() {
        WindowOptions options;
        options.wall_clock = [clock = world.now] { return clock->load(); };
        options.rank_reader = []() -> Value { throw StateError("Hearthstone is not running"); };
        auto card_data = std::make_shared<cards::CardDataOptions>();
        card_data->metadata_origin = "https://127.0.0.1:" + std::to_string(server.port());
        card_data->art_origin = card_data->metadata_origin;
        card_data->transport = test::test_transport(pki);
        options.card_data = std::move(card_data);
        return std::make_unique<Window>(world.api, user_record(5), world.dir.path(), nullptr, nullptr,
                                        std::move(options));
    }

    [[nodiscard]] std::size_t card_list_requests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) {
            if (request.target == cards::CARD_LIST_PATH) ++count;
        }
        return count;
    }

    // The window's own 0 ms asks ran (they were queued before this one).
    static void settle_first_asks() {
        bool ran = false;
        QTimer::singleShot(0, [&ran] { ran = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000));
    }

    // The page's card-data downloads ended.
    static bool cache_idle(Window& window) {
        CardsPage* page = window.card_collection();
        return page->controller()->cache()->writes()->wait_idle(std::chrono::seconds(20));
    }

    // The owned collection stored for EU: three copies of every real card.
    void seed_collection(const Value& payload) const {
        world.seed(std::string(engine::ACTIVE_REGION_KEY), Value("EU"));
        tracking::AccountCollectionReader reader(world.dir.path());
        reader.set_region("EU");
        std::filesystem::create_directories(reader.snapshot_path().parent_path());
        std::ofstream(reader.snapshot_path()) << write_json(payload);
    }

    WindowWorld world;
    test::TempDir pki_folder;
    test::TestPki pki{pki_folder.path()};
    test::LoopbackServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
};

Value window_cards_payload(std::int64_t dust) {
    std::vector<Value::Entry> entries;
    for (const auto& [key, value] : cards::test_support::real_triple_collection().as_map()) {
        entries.emplace_back(key, key == "dust" ? Value(dust) : value);
    }
    return Value::map(std::move(entries));
}

Value window_dust_request(const char* deck_name, const Value& rows) {
    std::vector<Value::Entry> recommendation;
    if (deck_name != nullptr) recommendation.emplace_back("deck", deck_name);
    auto request = std::make_shared<const DeckDustRequest>(Value::map({{"cards", rows}}),
                                                           Value::map(std::move(recommendation)), "HUNTER",
                                                           Value::map({{"dust", 20000}}));
    return Value::of(std::move(request));
}

TEST(WindowCards, BuildsThePageWithItsTimerAndDownloadsOnlyStaleMetadata) {
    CardsWindowWorld world;
    {
        auto window = world.make();
        QTabWidget* tabs = window->tabs();
        EXPECT_EQ(tabs->tabText(2).toStdString(), "Cards");
        EXPECT_EQ(tabs->widget(2), window->card_collection());
        ASSERT_NE(window->card_collection()->controller(), nullptr);
        CardsPageHost* host = window->cards_page_host();
        ASSERT_NE(host, nullptr);
        QTimer* timer = host->deck_metadata_timer();
        EXPECT_TRUE(timer->isActive());
        EXPECT_FALSE(timer->isSingleShot());
        EXPECT_EQ(timer->interval(), 300000);
        // The game's folder is the capture-folder field's text.
        window->history_page()->capture_path()->setText(QStringLiteral("/games/Hearthstone"));
        EXPECT_EQ(window->card_collection()->controller()->install_path(), "/games/Hearthstone");
        // A fresh profile has no display metadata: the first ask downloads it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return world.card_list_requests() == 1; }, 20000));
        EXPECT_TRUE(CardsWindowWorld::cache_idle(*window));
        EXPECT_EQ(world.card_list_requests(), 1U);
    }
    // The next window's first ask finds the list younger than seven days.
    auto window = world.make();
    CardsWindowWorld::settle_first_asks();
    EXPECT_TRUE(CardsWindowWorld::cache_idle(*window));
    EXPECT_EQ(world.card_list_requests(), 1U);
}

TEST(WindowCards, NewMetadataRefreshesTheDeckSideAndRetriesOnlyValidatedCaptures) {
    CardsWindowWorld world;
    world.world.seed(std::string(store::CARD_UNIVERSE_REGISTRY), Value::map({{"validated", false}}));
    auto window = world.make();
    CardsWindowWorld::settle_first_asks();
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.card_list_requests() == 1; }, 20000));
    EXPECT_TRUE(CardsWindowWorld::cache_idle(*window));
    CardsPageHost* host = window->cards_page_host();
    LatestCalculation* advisor = window->advisor_page()->advisor_calculation();
    // The download's own arrival has run the deck side once already.
    EXPECT_TRUE(QTest::qWaitFor([&] { return advisor->revision() > 0; }, 20000));
    EXPECT_EQ(host->recovery_requests(), 0);

    // An error or an empty index changes nothing.
    const std::int64_t before = advisor->revision();
    window->_deck_metadata_ready(Value::map({}), "");
    window->_deck_metadata_ready(window_cards_kit::metadata(), "Server error 500");
    window->_deck_metadata_ready(Value(), "");
    EXPECT_EQ(advisor->revision(), before);
    EXPECT_EQ(host->recovery_requests(), 0);

    // New metadata recalculate; the unvalidated registry asks for no recovery.
    window->_deck_metadata_ready(window_cards_kit::metadata(), "");
    EXPECT_GT(advisor->revision(), before);
    EXPECT_EQ(host->recovery_requests(), 0);

    // Once the cached registry is validated the retry asks.
    window->store()->cache(std::string(store::CARD_UNIVERSE_REGISTRY), Value::map({{"validated", true}}));
    window->_retry_capture_history();
    EXPECT_EQ(host->recovery_requests(), 1);
    window->mark_closed();
    const std::int64_t closed = advisor->revision();
    window->_deck_metadata_ready(window_cards_kit::metadata(), "");
    EXPECT_EQ(advisor->revision(), closed);
    EXPECT_EQ(host->recovery_requests(), 1);
}

TEST(WindowCards, DustFinderOpensFollowsTheCollectionAndForgetsOnlyItsOwnCabinet) {
    CardsWindowWorld world;
    world.seed_collection(window_cards_payload(12100));
    auto window = world.make();
    window->show();
    CardsPage* page = window->card_collection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->account_snapshot()["dust"] == Value(12100); }, 20000));
    CardsPageHost* host = window->cards_page_host();
    UiCommandBridge* bridge = window->commands().bridge();

    const Value rows = Value::list({Value::map({{"card_id", "CS2_029"}}), Value::map({{"card_id", "CS2_032"}})});
    (void)bridge->invoke("app._show_dust_finder", {window_dust_request("Face Hunter", rows)});
    QPointer<DustCabinet> first = host->dust_cabinet();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->windowTitle().toStdString(), "I need dust · Face Hunter");
    EXPECT_EQ(first->balance()->text().toStdString(), "12,100 / 20,000 dust");
    EXPECT_EQ(host->dust_deck_cards(), rows);

    // A recommendation without a deck name, and a visual without cards.
    (void)bridge->invoke("app._show_dust_finder", {window_dust_request(nullptr, Value::list({}))});
    QPointer<DustCabinet> second = host->dust_cabinet();
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(second.data(), first.data());
    EXPECT_EQ(second->windowTitle().toStdString(), "I need dust · Your deck");
    // The first one's finishing leaves the second as the open one.
    if (first) Q_EMIT first->finished(0);
    window->_clear_dust_cabinet(first.data());
    EXPECT_EQ(host->dust_cabinet(), second.data());
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 10000));

    // A collection with a new dust value reaches the open cabinet.
    page->controller()->set_account_snapshot(window_cards_payload(4321));
    page->controller()->apply_filters();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return second && second->balance()->text().toStdString() == "4,321 / 0 dust"; }, 30000))
        << (second ? second->balance()->text().toStdString() : std::string("gone"));

    // Closing forgets it.
    second->close();
    EXPECT_EQ(host->dust_cabinet(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, 10000));
    window->_refresh_dust_cabinet();

    // A request that is no DeckDustRequest fails in the command, not in Qt.
    (void)bridge->invoke("app._show_dust_finder", {Value(3)});
    EXPECT_EQ(host->dust_cabinet(), nullptr);
}

TEST(WindowCards, CollectionReserveOpensTheOwnedTierThreeCards) {
    CardsWindowWorld world;
    world.seed_collection(window_cards_payload(12100));
    auto window = world.make();
    window->show();
    CardsPage* page = window->card_collection();
    (void)window->commands().bridge()->invoke("app._show_collection_reserve");
    EXPECT_EQ(window->tabs()->currentIndex(), 2);
    ASSERT_NE(page->ownership_filter, nullptr);
    EXPECT_EQ(page->ownership_filter->currentText().toStdString(), "Owned");
    ASSERT_NE(page->importance_filter, nullptr);
    EXPECT_EQ(page->importance_filter->currentText().toStdString(), "Tier III · Low priority");

    // The motion switch reaches the Advisor's collection lines as a window
    // command without values; a refused command would say so in the status.
    window->status()->setText(QString());
    ASSERT_NE(page->motion_toggle, nullptr);
    page->motion_toggle->toggle();
    page->motion_toggle->toggle();
    EXPECT_EQ(window->status()->text().toStdString().rfind("Unable to complete action", 0), std::string::npos)
        << window->status()->text().toStdString();
}

}  // namespace
}  // namespace lorvane::ui
