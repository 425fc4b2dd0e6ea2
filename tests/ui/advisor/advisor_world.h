#pragma once

// The Advisor's world: a real main window on a fresh profile for user 1001 at
// the real-size field's moment, its store seeded with the field's personal
// records before the window opens it, the detected rank Legend 250 and the
// field's decoded Global snapshot committed as the window's own. Used by the
// page tests, the "advisor" picture and the page benchmark.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/server/api.h"
#include "base/error.h"
#include "base/value.h"
#include "engine/support/real_meta.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "store/records/domain.h"
#include "support/fixtures.h"
#include "tracking/rank/rank_window.h"
#include "engine/estimation/recipe_state_store.h"
#include "features/advisor/controller/advisor_texts.h"
#include "ui/advisor/advisor_page.h"
#include "ui/core/latest_calculation.h"
#include "ui/shell/window.h"
#include <QLabel>
#include "ui/shell/window_options.h"

namespace lorvane::ui::advisor_world {

inline constexpr int ADVISOR_WORLD_USER = 1001;

// The field's inputs, made once.
inline const Value& field_inputs() {
    static const Value inputs = test::real_meta_inputs();
    return inputs;
}

// Runs the event loop until the condition holds or the bound passes.
inline bool settle_until(const std::function<bool()>& done, int bound_ms = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > bound_ms) return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// The page shows an accepted result with Global evidence, calculated with the
// recipe applied now, and calculates nothing more.
inline bool advisor_settled(const AdvisorPage& page) {
    const Value& model = page.result()["_input_model"];
    const Value& revision = page.result()["_recipe_revision"];
    return page.advisor_calculation_status()->text().toStdString() == advisor::CALCULATION_CURRENT &&
           !page.advisor_calculation()->running() && model.is_map() && model["global_data"].is_map() &&
           model["global_data"].size() > 0 && revision.is_int() &&
           revision.as_int() == page.recipe_state()->snapshot()->revision;
}

struct AdvisorWorld {
    std::filesystem::path root;
    std::shared_ptr<account::Api> api = account::Api::create("https://account.invalid", "T");
    double now = static_cast<double>(test::REAL_META_NOW);
    // The normaliser's texts of the records it refused.
    std::vector<std::string> refusals;

    explicit AdvisorWorld(std::filesystem::path profile) : root(std::move(profile)) {}

    [[nodiscard]] std::filesystem::path database() const {
        return runtime::resolve_profile_paths(root).account(api->base(), Value(ADVISOR_WORLD_USER)).database();
    }

    // The field's personal records under record ids of their own (the
    // field names them "p-0000" on), those the store's normaliser takes,
    // saved before the window opens the store.
    std::int64_t seed_personal() {
        std::filesystem::create_directories(database().parent_path());
        store::PersistentDataManager store(database());
        std::vector<Value> rows;
        std::int64_t index = 0;
        for (const Value& row : field_inputs()["personal"].items()) {
            char id[64];
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012lld", static_cast<long long>(index++));
            // The field's masks are of its own width, not the store's: a
            // record the normaliser refuses for its mask is kept without it.
            std::optional<Value> taken;
            for (bool keep_mask : {true, false}) {
                std::vector<Value::Entry> entries;
                for (const auto& [key, value] : row.as_map()) {
                    if (key != "id" && (keep_mask || key != "own_mask")) entries.emplace_back(key, value);
                }
                entries.emplace_back("id", Value(std::string(id)));
                // The field's records name no patch; they are of the current one.
                if (row.find("patch") == nullptr) entries.emplace_back("patch", Value("35.2"));
                Value candidate = Value::map(std::move(entries));
                try {
                    (void)store::normalize_record(candidate);
                    taken = std::move(candidate);
                    break;
                } catch (const std::exception& error) {
                    if (!keep_mask) refusals.emplace_back(error.what());
                }
            }
            if (!taken) continue;
            const Value renamed = *taken;
            rows.push_back(renamed);
        }
        return store.save_imported_many(rows);
    }

    [[nodiscard]] std::unique_ptr<Window> make(std::optional<std::filesystem::path> assets = std::nullopt) {
        WindowOptions options;
        options.wall_clock = [this] { return now; };
        options.rank_reader = []() -> Value { throw StateError("Hearthstone is not running"); };
        if (assets) options.assets_root = *assets;
        return std::make_unique<Window>(
            api, Value::map({{"id", Value(ADVISOR_WORLD_USER)}, {"battle_tag", Value("Wanderer#1001")}}), root,
            nullptr, nullptr, std::move(options));
    }

    // Legend 250 detected and the field's Global snapshot committed; both
    // reach the Advisor through the window's domain-change dispatch.
    static void arrive(Window& window) {
        window.rank_controller().set_detected_rank(Value::map({{"rank", Value("Legend")}, {"legend_rank", Value(250)}}));
        window.set_global_snapshot(field_inputs()["global_snapshot"]);
    }
};

}  // namespace lorvane::ui::advisor_world
