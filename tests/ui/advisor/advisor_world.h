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

#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/server/api.h"
#include "base/error.h"
#include "base/value.h"
#include "cards/masks/wire_mask.h"
#include "cards/real_card_data.h"
#include "cards/decks/deck_tools.h"
#include "engine/catalog/catalog_edition_store.h"
#include "engine/catalog/catalog_editions.h"
#include "engine/catalog/extended_entries.h"
#include "engine/support/real_meta.h"
#include "ui/catalog/catalog_page.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "store/records/domain.h"
#include "support/fixtures.h"
#include "support/offline_card_data.h"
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

// The card registry of the field: the real card universe, and for every
// archetype of the field one leader, a real deck of the archetype's class
// (the styles of a class take its decks in turn), so every row has a real
// representative list.
inline const Value& world_registry() {
    static const Value registry = [] {
        const Value& real = cards::test_support::real_registry();
        const auto& decks = cards::test_support::real_decks();
        const Value artifact = test::real_meta_artifact();
        Value::Items leaders;
        std::vector<Value::Entry> names;
        std::vector<std::string> class_order;
        std::map<std::string, std::vector<Value::Entry>> by_class_names;
        for (const Value& row : artifact["archetypes"].items()) {
            const std::int64_t index = row.at(0).as_int();
            const std::string class_name = row.at(1).as_string();
            const std::int64_t id = row.at(2).as_int();
            const std::string name = row.at(3).as_string();
            std::vector<const cards::test_support::RealDeck*> of_class;
            for (const auto& deck : decks) {
                if (deck.class_name == class_name) of_class.push_back(&deck);
            }
            if (of_class.empty()) continue;
            const auto& deck = *of_class[static_cast<std::size_t>(index / 11) % of_class.size()];
            leaders.push_back(Value::map({
                {"archetype_id", Value(id)},
                {"class_name", Value(class_name)},
                {"deck_mask", Value(cards::WireMaskCodec::to_bitstring(
                                  deck.mask, Value(cards::test_support::REAL_MASK_BITS)))},
            }));
            names.emplace_back(std::to_string(id), Value(name));
            if (by_class_names.find(class_name) == by_class_names.end()) class_order.push_back(class_name);
            by_class_names[class_name].emplace_back(std::to_string(id), Value(name));
        }
        std::vector<Value::Entry> by_class;
        for (const std::string& class_name : class_order) {
            by_class.emplace_back(class_name, Value::map(by_class_names[class_name]));
        }
        std::vector<Value::Entry> entries;
        for (const auto& [key, value] : real.as_map()) {
            if (key == "classifier_display") {
                std::vector<Value::Entry> display;
                for (const auto& [field, member] : value.as_map()) {
                    display.emplace_back(field, field == "leaders" ? Value::list(leaders) : member);
                }
                entries.emplace_back(key, Value::map(std::move(display)));
            } else if (key == "archetype_names") {
                entries.emplace_back(key, Value::map(names));
            } else if (key == "archetype_names_by_class") {
                entries.emplace_back(key, Value::map(by_class));
            } else {
                entries.emplace_back(key, value);
            }
        }
        return Value::map(std::move(entries));
    }();
    return registry;
}

// A copy of a map with one member replaced.
inline Value world_with(const Value& map, const std::string& name, const Value& value) {
    std::vector<Value::Entry> entries;
    for (const auto& [key, member] : map.as_map()) entries.emplace_back(key, key == name ? value : member);
    return Value::map(std::move(entries));
}

// The field's Global snapshot whose published lists are real decks: the lists
// of an archetype take the real decks of its class in turn, starting at the
// archetype's representative, as published base64 copy masks.
inline const Value& exact_list_snapshot() {
    static const Value snapshot = [] {
        const Value& global = field_inputs()["global_snapshot"];
        const Value& voting = global["voting"];
        const auto& decks = cards::test_support::real_decks();
        std::map<std::int64_t, std::string> class_of;
        for (const Value& row : voting["archetypes"].items()) class_of[row.at(0).as_int()] = row.at(1).as_string();
        std::map<std::int64_t, std::size_t> seen;
        Value::Items rows;
        for (const Value& row : voting["decks"].items()) {
            const std::int64_t archetype = row.at(1).as_int();
            std::vector<const cards::test_support::RealDeck*> of_class;
            for (const auto& deck : decks) {
                if (deck.class_name == class_of[archetype]) of_class.push_back(&deck);
            }
            if (of_class.empty()) {
                rows.push_back(row);
                continue;
            }
            const std::size_t turn = static_cast<std::size_t>(archetype / 11) + seen[archetype]++;
            Value::Items cells = row.items();
            cells[2] = Value(cards::WireMaskCodec::to_base64(of_class[turn % of_class.size()]->mask,
                                                             Value(cards::test_support::REAL_MASK_BITS)));
            rows.push_back(Value::list(std::move(cells)));
        }
        return world_with(global, "voting", world_with(voting, "decks", Value::list(std::move(rows))));
    }();
    return snapshot;
}

// Attaches the exact lists of exact_list_snapshot() to the window's edition
// store, under the edition of its classifier version (made from the field's
// registry when the window has none yet).
inline bool with_exact_lists(Window& window) {
    CatalogPage* catalog = window.catalog_library();
    if (catalog == nullptr) return false;
    engine::CatalogEditionStore& store = catalog->edition_store();
    cards::DeckResolver& resolver = window.deck_resolver();
    const Value& voting = exact_list_snapshot()["voting"];
    const Value version = voting["classifier_version"];
    std::map<std::string, std::int64_t> heroes;
    const Value by_class = resolver.heroes_by_class();
    if (by_class.is_map()) {
        for (const auto& [key, dbf] : by_class.as_map()) {
            if (dbf.is_int()) heroes.emplace(key, dbf.as_int());
        }
    }
    const std::optional<Value> entries = engine::extended_catalog_entries(
        world_with(voting, "universe_id", world_registry()["universe_id"]), world_registry(), resolver.metadata(), heroes);
    if (!entries) return false;
    bool present = false;
    for (const Value& edition : store.editions().items()) {
        present = present || (edition.is_map() && edition["version"] == version);
    }
    if (!present) {
        const Value edition = engine::edition_from_registry(world_registry(), engine::edition_decks(resolver));
        (void)store.accept_latest(world_with(edition, "version", version));
    }
    (void)store.set_extended(version, *entries, voting["stats_version"]);
    return true;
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
    // The wall clock the windows read, also on their workers, which may still
    // read it after the world is gone: shared, never a reference into the world.
    std::shared_ptr<std::atomic<double>> now =
        std::make_shared<std::atomic<double>>(static_cast<double>(test::REAL_META_NOW));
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
        options.card_data = test::offline_card_data();
        options.wall_clock = [clock = now] { return clock->load(); };
        options.rank_reader = []() -> Value { throw StateError("Hearthstone is not running"); };
        if (assets) options.assets_root = *assets;
        return std::make_unique<Window>(
            api, Value::map({{"id", Value(ADVISOR_WORLD_USER)}, {"battle_tag", Value("Wanderer#1001")}}), root,
            nullptr, nullptr, std::move(options));
    }

    // Legend 250 detected and the field's Global snapshot committed; both
    // reach the Advisor through the window's domain-change dispatch. The
    // resolver knows the field's card registry first, so every row has its
    // representative list.
    // With exact lists the published lists are real decks and the window's
    // edition store holds them.
    static void arrive(Window& window, bool exact_lists = false) {
        window.deck_resolver().set_registry(world_registry());
        if (exact_lists) (void)with_exact_lists(window);
        window.rank_controller().set_detected_rank(Value::map({{"rank", Value("Legend")}, {"legend_rank", Value(250)}}));
        window.set_global_snapshot(exact_lists ? exact_list_snapshot() : field_inputs()["global_snapshot"]);
    }
};

}  // namespace lorvane::ui::advisor_world
