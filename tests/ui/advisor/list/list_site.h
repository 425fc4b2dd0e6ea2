#pragma once

// The Advisor list tests' stage: the real card-data cache on a temporary
// profile (nothing answers at its origin, every card's art is written on
// disk first), the real card preview and real decks as row visuals.

#include <QObject>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/value.h"
#include "cards/metadata/card_collection.h"
#include "engine/advisor/advisor_test_kit.h"
#include "features/advisor/models/recommendation_row_model.h"
#include "support/fixtures.h"
#include "support/png.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/collection/card_data_signals.h"

namespace lorvane::ui::list_test {

inline cards::CardDataOptions list_site_options() {
    cards::CardDataOptions options;
    options.metadata_origin = "https://127.0.0.1:9";
    options.art_origin = options.metadata_origin;
    return options;
}

struct ListArtSite {
    ::lorvane::test::TempDir dir;
    QObject owner;
    CardDataCache made = make_card_data_cache(dir.path() / "profile", &owner, {}, list_site_options());
    CardPreviewPopup popup;

    // The visual of the i-th real deck, its art written into the profile.
    Value visual(std::size_t i) {
        const auto& decks = engine::advisor_kit::distinct_decks();
        Value result = engine::advisor_kit::deck_visual(decks[i % decks.size()]);
        for (const Value& card : result["cards"].items()) {
            const std::filesystem::path art = made.cache->art_path(card["card_id"].as_string());
            if (std::filesystem::exists(art)) continue;
            std::filesystem::create_directories(art.parent_path());
            std::ofstream(art, std::ios::binary) << ::lorvane::test::make_png(64, 64);
        }
        return result;
    }
    static Value recommendation(const std::string& deck, const std::string& identity = {}) {
        std::vector<Value::Entry> entries{{"deck", deck}, {"archetype", deck}, {"winrate", 0.55}};
        if (!identity.empty()) entries.emplace_back("deck_identity", identity);
        return Value::map(std::move(entries));
    }
    RecommendationRowView* row(const Value& recommendation, const Value& row_visual, QWidget* parent = nullptr) {
        return new RecommendationRowView(advisor::recommendation_row_model(1, recommendation, row_visual),
                                         *made.cache, made.carrier, &popup, parent);
    }
    // (recommendation, visual) pairs as the engine hands them.
    Value choices(std::size_t count) {
        Value::Items items;
        for (std::size_t i = 0; i < count; ++i) {
            items.push_back(Value::list({recommendation("Exact " + std::to_string(i + 1), "id-" + std::to_string(i + 1)),
                                         visual(i + 1)}));
        }
        return Value::list(std::move(items));
    }
};

}  // namespace lorvane::ui::list_test
