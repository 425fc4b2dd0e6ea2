// "catalog-library": the catalog book as the library builds it, with its own
// controller: three saved editions of the real registry (the third open),
// a Rogue archetype page, and the matchup dossier voted through the
// standalone Global query over the real-size statistics publication, whose
// archetype names are those of the edition's chapters; the recorded-sources
// note under the dossier.
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/value.h"
#include "cards/decks/deck_tools.h"
#include "cards/real_card_data.h"
#include "engine/catalog/catalog_views.h"
#include "engine/support/real_meta.h"
#include "net/https.h"
#include "store/persistent_data.h"
#include "support/card_picture.h"
#include "tool/screenshots.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/catalog/book/catalog_controller.h"
#include "ui/catalog/dossier/matchup_dossier.h"
#include "ui/collection/card_data_signals.h"

namespace {

using lorvane::Value;
namespace engine = lorvane::engine;
namespace ui = lorvane::ui;

Value library_shot_registry(int version) {
    lorvane::MutableValue registry = lorvane::thaw(lorvane::cards::test_support::real_registry());
    registry["direct_classifier_version"] = lorvane::MutableValue(version);
    return lorvane::freeze(std::move(registry));
}

// The real-size publication with its first archetypes renamed after the
// edition's chapters, so that the dossier's opponents meet recorded games.
Value library_shot_snapshot(const Value& edition) {
    const Value snapshot = lorvane::test::real_meta_inputs()["global_snapshot"];
    // The Rogue and Mage chapters first: the page shows a Rogue archetype
    // against the Mage opponents.
    Value::Items chapters;
    // Held for both walks: a loop over the items of a temporary model's list
    // would walk a released list.
    const engine::CatalogOpponentModel opponents = engine::catalog_opponent_model(Value::list({edition}));
    for (const bool shown : {true, false}) {
        for (const Value& entry : opponents.entries.items()) {
            const bool rogue_or_mage = entry["cls"] == Value("ROGUE") || entry["cls"] == Value("MAGE");
            if (rogue_or_mage == shown) chapters.push_back(entry);
        }
    }
    lorvane::MutableValue copy = lorvane::thaw(snapshot);
    const Value& names = snapshot["voting"]["names"];
    std::vector<Value::Entry> renamed;
    std::size_t position = 0;
    for (const auto& [index, name] : names.as_map()) {
        renamed.emplace_back(index, position < chapters.size() ? chapters[position]["name"] : name);
        ++position;
    }
    copy["voting"]["names"] = lorvane::MutableValue(Value::map(std::move(renamed)));
    return lorvane::freeze(std::move(copy));
}

class LibraryShotHost : public QWidget {
public:
    explicit LibraryShotHost(lorvane::tool::ScreenshotContext& context)
        : root_(context.profile_root / "catalog-library"),
          store_(std::make_shared<lorvane::store::PersistentDataManager>(
              (std::filesystem::create_directories(root_), root_ / "matches.sqlite3"))),
          resolver_(root_ / "profile", library_shot_registry(1)) {
        setObjectName(QStringLiteral("catalogLibraryShot"));
        setStyleSheet(QStringLiteral("QWidget#catalogLibraryShot{background:#0a1422;}"));
        setAttribute(Qt::WA_StyledBackground, true);
        lorvane::cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        // No card art host: the shown cards' art is drawn below.
        options.transport = std::make_shared<const lorvane::net::HttpsTransport>(
            [](const lorvane::net::Request&, const lorvane::net::OpenOptions&) -> lorvane::net::Response {
                throw lorvane::net::TransportError("No card art host for the picture");
            },
            [] { return std::shared_ptr<const lorvane::net::TlsContext>(); });
        art_ = ui::make_card_data_cache(root_ / "profile", this, {}, options);
        popup_ = new ui::CardPreviewPopup(this);
        std::vector<Value::Entry> by_id;
        std::vector<Value::Entry> heroes;
        for (const Value& card : lorvane::cards::test_support::real_cards().items()) {
            const std::string& id = card["id"].as_string();
            by_id.emplace_back(id, card);
            if (id.size() == 7 && id.starts_with("HERO_") && id >= "HERO_01" && id <= "HERO_11") {
                heroes.emplace_back(card["cardClass"].as_string(), card["dbfId"]);
            }
        }
        resolver_.set_metadata(Value::map(std::move(by_id)));
        resolver_.set_heroes_by_class(Value::map(std::move(heroes)));
    }

    ui::CatalogPageOptions options() {
        ui::CatalogPageOptions made;
        made.store = store_;
        made.resolver = &resolver_;
        made.art_cache = art_.cache.get();
        made.art_signals = art_.carrier;
        made.popup = popup_;
        return made;
    }

    void draw_art(const Value& cards) {
        if (!cards.is_sequence()) return;
        for (const Value& card : cards.items()) {
            if (!card["card_id"].is_string()) continue;
            const std::filesystem::path art = art_.cache->art_path(card["card_id"].as_string());
            if (std::filesystem::exists(art)) continue;
            lorvane::test::write_card_picture(art, card["card_id"].as_string());
        }
    }

private:
    std::filesystem::path root_;
    std::shared_ptr<lorvane::store::PersistentDataManager> store_;
    lorvane::cards::DeckResolver resolver_;
    ui::CardDataCache art_;
    ui::CardPreviewPopup* popup_ = nullptr;
};

std::unique_ptr<QWidget> make_catalog_library_shot(lorvane::tool::ScreenshotContext& context) {
    auto host = std::make_unique<LibraryShotHost>(context);
    auto* library = new ui::CatalogLibrary(host->options(), host.get());
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(library);
    library->set_registry(library_shot_registry(2));
    library->set_registry(library_shot_registry(3));
    library->select_class("ROGUE");
    host->draw_art(library->book().selected()["cards"]);
    library->select_class("ROGUE");
    const Value newest = library->editions().at(0);
    library->set_global_snapshot(library_shot_snapshot(newest));
    const engine::CatalogOpponentModel opponents = engine::catalog_opponent_model(library->editions());
    for (const Value& entry : opponents.entries.items()) {
        if (entry["cls"] == Value("MAGE") && entry["key"].is_string()) {
            library->dossier()->select_class("MAGE");
            library->dossier()->select_opponent(entry["key"].as_string());
            break;
        }
    }
    return host;
}

}  // namespace

LORVANE_SCREENSHOT("catalog-library", make_catalog_library_shot);
