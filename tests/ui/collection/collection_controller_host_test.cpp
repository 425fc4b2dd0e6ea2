// The Cards page host on a real event loop (offscreen) over a plain widget
// page: its command names, the card list and art from a loopback HTTPS
// server reaching the controller on the application thread, and the motion
// preference as Qt's own settings class reads it.
#include "ui/collection/collection_controller_host.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/json.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "features/collection/collection_texts.h"
#include "features/collection/recording_page.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/versions/dataset_registry.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/png.h"
#include "support/test_pki.h"
#include "support/test_transport.h"
#include "ui/collection/card_data_signals.h"
#include "ui/core/command_group.h"
#include "ui/core/latest_calculation.h"

namespace lorvane::ui {
namespace {

using lorvane::test::Answer;

// Runs the event loop until the condition holds, because results queued for this thread arrive
// only while its events are processed. The condition is tested before the clock, so one that is
// already true returns at once without handling any event. Each pass handles pending events for at
// most about 20 ms, and the result is false once more than 30 seconds have gone by, unless the
// caller gives another limit.
bool spin_until(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

Answer host_answer(std::string body, std::string type) {
    Answer a;
    a.body = std::move(body);
    a.content_type = std::move(type);
    return a;
}

struct HostSite {
    // The order of these members matters: the keys are made inside the directory, the server's
    // certificate is issued from those keys, and the profile path is built on the directory.
    // Destruction runs the other way, so the server goes before the keys and the directory it was
    // built from.
    lorvane::test::TempDir dir;
    lorvane::test::TestPki pki{dir.path()};
    lorvane::test::LoopbackServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    std::filesystem::path root = dir.path() / "profile";

    cards::CardDataOptions options() const {
        cards::CardDataOptions options;
        // The port is known only from the running server, so the origin is put together on each
        // call. Card list and art share this one origin, and the transport is made from the same
        // keys that issued the server's certificate.
        options.metadata_origin = "https://127.0.0.1:" + std::to_string(server.port());
        options.art_origin = options.metadata_origin;
        options.transport = lorvane::test::test_transport(pki);
        return options;
    }
};

TEST(CollectionControllerHost, BindsCommandsCardDataAndPreferences) {
    HostSite site;
    site.server.route("GET", "/v1/latest/enUS/cards.json",
                      host_answer(lorvane::test::read_file(
                                 lorvane::test::shared_fixture("cards/build-240397/cards.collectible.json")),
                             "application/json"));
    site.server.route("GET", "/v1/render/latest/enUS/256x/CS2_029.png",
                      host_answer(lorvane::test::make_png(256, 256), "image/png"));

    QWidget page;
    collection::RecordingPage port;
    collection::CollectionControllerOptions options;
    options.buffer = std::make_shared<runtime::ResultBuffer>();
    auto* host = new CollectionControllerHost(site.root, &page, port, options, site.options());
    host->attach();
    // The second call must change nothing: the check below still expects exactly ten registered
    // names.
    host->attach();
    ASSERT_NE(host->collection_calculation(), nullptr);
    ASSERT_NE(host->carrier(), nullptr);
    EXPECT_EQ(host->carrier()->parent(), &page);

    const std::vector<std::string> keys = {"query",   "page",     "navigate", "details", "reset",
                                           "account", "activate", "art",      "reserve", "motion"};
    ASSERT_EQ(host->commands()->registered().size(), keys.size());
    for (const std::string& key : keys) {
        // Each name has the form collection, 32 lowercase hex digits, then the key, joined by
        // dots. The whole name has to match, not just a part of it.
        EXPECT_TRUE(std::regex_match(host->commands()->name(key), std::regex("collection\\.[0-9a-f]{32}\\." + key)))
            << host->commands()->name(key);
    }

    // The card list and the art reach the controller through the carrier.
    const std::int64_t revision = host->collection_calculation()->revision();
    // The revision was read before this refresh, so only a change made after that point can end
    // the wait below.
    ASSERT_TRUE(host->controller().cache()->refresh_metadata(true));
    ASSERT_TRUE(spin_until([&] { return host->collection_calculation()->revision() > revision; }));
    // No picture is handed back directly here; it turns up later as an entry in the port's art
    // list.
    EXPECT_EQ(host->controller().cache()->request_art("CS2_029"), std::nullopt);
    ASSERT_TRUE(spin_until([&] { return !port.art.empty(); }));
    EXPECT_EQ(port.art.front(), "CS2_029:replace");
    const auto requests = site.server.requests();
    // One request for the list and one for the picture are the least expected. Without this check
    // the loop below would pass on an empty list.
    ASSERT_GE(requests.size(), 2U);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("User-Agent"), std::string(collection::user_agent())) << request.target;
    }

    host->controller().persist_motion(false);
    QSettings settings(QString::fromStdString(host->controller().motion_preference().path().string()),
                       QSettings::IniFormat);
    // The fallback is true, so a missing key or file would fail here; false can only come from the
    // stored value.
    EXPECT_FALSE(settings.value("motion", true).toBool());

    host->controller().close_calculations();
    EXPECT_TRUE(host->commands()->registered().empty());
    // Pending cache writes get up to 20 seconds to finish before the site and its directory are
    // torn down.
    ASSERT_TRUE(host->controller().cache()->writes()->wait_idle(std::chrono::seconds(20)));
}

}  // namespace
}  // namespace lorvane::ui
