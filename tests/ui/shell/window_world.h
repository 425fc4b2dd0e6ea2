#pragma once

// The window tests' world: a fresh profile, an account client that reaches
// no server, a fixed wall clock and a rank reader that finds no game, and the
// account's store seeded or read before and after a window opens it.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "account/server/api.h"
#include "account/session/account_state_store.h"
#include "base/error.h"
#include "base/value.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/offline_card_data.h"
#include <QLabel>
#include <QTest>

#include "ui/core/jobs.h"
#include "ui/observer/observer_view.h"
#include "ui/shell/window.h"
#include "ui/shell/window_options.h"

namespace lorvane::ui {

inline Value user_record(int id, const char* tag = "Wanderer#1") {
    return Value::map({{"id", Value(id)}, {"battle_tag", Value(tag)}});
}

// Waits (bounded) until the window's first Observer load, queued when it
// opens, has delivered (its outcome fills the page's status line) and the
// account lane is free again.
inline bool wait_first_observer_load(Window& window) {
    return QTest::qWaitFor(
        [&] {
            const ObserverView* page = window.observer_page();
            return page != nullptr && !page->status->text().isEmpty() && !window.jobs().busy() &&
                   !window.jobs().running();
        },
        20000);
}

struct WindowWorld {
    test::TempDir dir;
    std::shared_ptr<account::Api> api = account::Api::create("https://account.invalid", "T");
    // The wall clock the windows read, also on their workers, which may still
    // read it after the world is gone: shared, never a reference into the world.
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(1'800'000'000.0);

    std::unique_ptr<Window> make(std::shared_ptr<account::AccountStateStore> account = {},
                                 std::shared_ptr<cards::MetadataCatalogRepository> catalog = {},
                                 bool defer_hidden_pages = false, Value registry = {},
                                 std::shared_ptr<store::PersistentDataManager> store = {}) {
        WindowOptions options;
        options.defer_hidden_pages = defer_hidden_pages;
        options.registry = std::move(registry);
        options.store = std::move(store);
        options.card_data = test::offline_card_data();
        options.wall_clock = [clock = now] { return clock->load(); };
        options.rank_reader = []() -> Value { throw StateError("Hearthstone is not running"); };
        return std::make_unique<Window>(api, user_record(5), dir.path(), std::move(account), std::move(catalog),
                                        std::move(options));
    }
    // Writes cached values into the account's store before a window opens it.
    void seed(const std::string& key, const Value& value) const {
        const auto folder = runtime::resolve_profile_paths(dir.path()).account(api->base(), Value(5));
        std::filesystem::create_directories(folder.database().parent_path());
        store::PersistentDataManager store(folder.database());
        store.cache(key, value);
    }
    [[nodiscard]] Value cached(const std::string& key) const {
        const auto folder = runtime::resolve_profile_paths(dir.path()).account(api->base(), Value(5));
        store::PersistentDataManager store(folder.database());
        return store.cache(key);
    }
};

}  // namespace lorvane::ui
