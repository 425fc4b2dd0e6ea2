// "main-window": the main window signed in against an in-process development
// server, after its first public synchronisation: the shell on the Advisor
// with the sample data; "window-history": the same window on its Match
// History page. "window-fealt": a signed-in window over a fresh profile that
// reaches no server, on its Fealt Circle page.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <QTabWidget>
#include <QWidget>

#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "account/server/api.h"
#include "account/session/connection_settings.h"
#include "base/error.h"
#include "base/value.h"
#include "devserver/dev_server.h"
#include "devserver/sample_kit.h"
#include "features/onboarding/onboarding_flow.h"
#include "net/https.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/offline_card_data.h"
#include "tool/screenshots.h"
#include "tool/window_screenshot.h"
#include "ui/catalog/ledger/global_stats_ledger.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"

namespace {

// Keeps the development server running for as long as the window lives: the
// window's own members (and their workers) go before its children do.
class MainWindowServerKeeper final : public QObject {
public:
    MainWindowServerKeeper(std::unique_ptr<lorvane::devserver::DevServer> server, QObject* parent)
        : QObject(parent), server_(std::move(server)) {}

private:
    std::unique_ptr<lorvane::devserver::DevServer> server_;
};

// Whether the profile's sync.log has a line of the phase.
bool main_window_sync_logged(const std::filesystem::path& profile_root, const std::string& phase) {
    const std::filesystem::path path = profile_root / "logs" / "sync.log";
    if (!std::filesystem::exists(path)) return false;
    return lorvane::test::read_file(path).find("[" + phase + "]") != std::string::npos;
}

}  // namespace

std::unique_ptr<lorvane::ui::Window> lorvane::tool::make_sample_main_window(
    ScreenshotContext& context, const std::function<void(store::PersistentDataManager&)>& seed) {
    using lorvane::Value;
    namespace account = lorvane::account;
    auto server = std::make_unique<lorvane::devserver::DevServer>(context.profile_root / "devserver");
    const std::string origin = server->origin();
    const std::shared_ptr<const lorvane::net::HttpsTransport> transport = server->client_transport();
    const std::filesystem::path root = context.profile_root / "Lorvane";
    (void)account::ConnectionSettingsRepository(root).save(account::ConnectionSettings{origin, origin});

    auto api = account::Api::create(origin, server->issue_session(), account::ApiOptions{.transport = transport});
    const Value user = api->call("GET", "/api/me")["user"];
    {
        // The account has been welcomed to the sample universe already.
        const auto folder = lorvane::runtime::resolve_profile_paths(root).account(origin, user["id"]);
        std::filesystem::create_directories(folder.database().parent_path());
        lorvane::store::PersistentDataManager store(folder.database());
        lorvane::onboarding::mark_onboarding_completed(store, lorvane::devserver::SAMPLE_UNIVERSE_UID, 1776946500.0);
        if (seed) seed(store);
    }

    lorvane::ui::WindowOptions options;

    options.card_data = lorvane::test::offline_card_data();
    options.api = account::ApiOptions{.transport = transport};
    options.assets_root = context.assets_root;
    // No game runs here: the rank read answers at once.
    options.rank_reader = []() -> Value { throw lorvane::StateError("Hearthstone is not running"); };
    auto window = std::make_unique<lorvane::ui::Window>(api, user, root, nullptr, nullptr, std::move(options));
    new MainWindowServerKeeper(std::move(server), window.get());

    (void)window->commands().bridge()->invoke("app.sync_card_collection");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!main_window_sync_logged(root, "done")) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the window's first public synchronisation did not finish");
        }
        QCoreApplication::sendPostedEvents();
        (void)QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    settle_global_stats(*window);
    return window;
}

namespace {

std::unique_ptr<QWidget> make_main_window(lorvane::tool::ScreenshotContext& context) {
    context.own_window = true;
    return lorvane::tool::make_sample_main_window(context);
}

std::unique_ptr<lorvane::ui::Window> make_window(lorvane::tool::ScreenshotContext& context) {
    using lorvane::Value;
    context.own_window = true;
    auto api = lorvane::account::Api::create("https://account.invalid", "screenshot-token");
    lorvane::ui::WindowOptions options;
    options.card_data = lorvane::test::offline_card_data();
    options.assets_root = context.assets_root;
    // No game runs here: the rank read answers at once.
    options.rank_reader = []() -> Value { throw lorvane::StateError("Hearthstone is not running"); };
    return std::make_unique<lorvane::ui::Window>(
        api, Value::map({{"id", Value(7)}, {"battle_tag", Value("Wanderer#1234")}}), context.profile_root,
        nullptr, nullptr, std::move(options));
}

// "window-history": the sample main window on its Match History page.
std::unique_ptr<QWidget> make_history(lorvane::tool::ScreenshotContext& context) {
    context.own_window = true;
    auto window = lorvane::tool::make_sample_main_window(context);
    window->tabs()->setCurrentIndex(1);
    return window;
}

// "window-fealt": the same window on its Fealt Circle page.
std::unique_ptr<QWidget> make_fealt(lorvane::tool::ScreenshotContext& context) {
    auto window = make_window(context);
    window->tabs()->setCurrentIndex(3);
    return window;
}

}  // namespace

LORVANE_SCREENSHOT("main-window", make_main_window);
LORVANE_SCREENSHOT("window-history", make_history);
LORVANE_SCREENSHOT("window-fealt", make_fealt);

void lorvane::tool::settle_global_stats(ui::Window& window) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (window.global_ledger() != nullptr && window.global_ledger()->view_pending()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the Global Stats tab's view did not arrive");
        }
        QCoreApplication::sendPostedEvents();
        (void)QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
