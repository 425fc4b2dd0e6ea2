// "dust-cabinet": the "I need dust" dialog in its reference look at
// 1240 x 795 over three copies of every card of the real 240397 card list
// with a published popularity report, for a real deck, its three suggestions
// with drawn stand-in art, over the dimmed window.
// "dust-cabinet-fallback": the same dialog without its artwork files (the
// drawn frame and medallion) for a collection with two suggestions, so its
// third tile is "All caught up".
#include <QColor>
#include <QCoreApplication>
#include <QLayout>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "cards/catalog/collection_metadata.h"
#include "cards/metadata/card_collection.h"
#include "cards/real_card_data.h"
#include "support/card_picture.h"
#include "tool/painted_texts.h"
#include "tool/screenshots.h"
#include "tool/shot_popularity.h"
#include "ui/collection/card_data_signals.h"
#include "ui/collection/dust_cabinet/dust_cabinet.h"

namespace {

using lorvane::Value;
namespace fs = std::filesystem;
namespace dust_real = lorvane::cards::test_support;


// The dimmed window with the dialog's own picture in its middle.
std::unique_ptr<QWidget> dust_shot_backdrop(lorvane::tool::ScreenshotContext& context,
                                            lorvane::ui::DustCabinet& cabinet) {
    cabinet.resize(1240, 795);
    cabinet.show();
    // The layout settles at the final size before the picture is taken.
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    if (QLayout* layout = cabinet.layout(); layout != nullptr && layout->isEnabled()) layout->activate();
    const QPixmap picture = cabinet.grab();
    lorvane::tool::note_shown_texts(cabinet);
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("dustCabinetShot"));
    host->setAttribute(Qt::WA_StyledBackground);
    host->setStyleSheet(QStringLiteral("QWidget#dustCabinetShot{background:#060b12;}"));
    host->resize(context.width, context.height);
    auto* label = new QLabel(host.get());
    label->setPixmap(picture);
    label->setGeometry((context.width - picture.width()) / 2, (context.height - picture.height()) / 2,
                       picture.width(), picture.height());
    return host;
}

struct DustShotArt {
    explicit DustShotArt(const fs::path& root) {
        lorvane::cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        made = lorvane::ui::make_card_data_cache(root, nullptr, nullptr, options);
        carrier.reset(made.carrier);
    }
    ~DustShotArt() {
        made.cache->close();
        (void)made.cache->writes()->wait_idle(std::chrono::seconds(20));
    }
    lorvane::ui::CardDataCache made;
    std::unique_ptr<lorvane::ui::CardDataSignals> carrier;
};

std::unique_ptr<QWidget> make_dust_cabinet_shot(lorvane::tool::ScreenshotContext& context) {
    const fs::path root = context.profile_root / "dust-cabinet";
    fs::create_directories(root);
    const Value metadata = lorvane::cards::metadata_index(dust_real::real_cards());
    const std::vector<dust_real::RealDeck>& decks = context.real_decks();
    if (decks.empty()) throw std::runtime_error("no real deck");
    const dust_real::RealDeck& deck = decks.front();
    Value::Items rows;
    for (const std::string& id : deck.cards) rows.push_back(Value::map({{"card_id", id}}));
    const Value registry = lorvane::tool::real_registry_with_popularity(7);
    const Value snapshot = dust_real::real_triple_collection();
    DustShotArt art(root);
    // The art of the first suggestions is on disk before the dialog opens.
    const Value candidates = lorvane::cards::dust_candidates(registry, snapshot, metadata, Value::list(rows));
    for (std::size_t i = 0; i < 3 && i < candidates.size(); ++i) {
        const std::string id = candidates.at(i)["id"].as_string();
        lorvane::test::write_card_picture(art.made.cache->art_path(id), id);
    }
    lorvane::ui::DustCabinet cabinet(
        lorvane::ui::DustCabinetInputs{
            // The fixture's names are test-case ids: a deck row's kind of name instead.
            .deck_name = "Face " + lorvane::title_case(deck.class_name),
            .deck_class = deck.class_name,
            .deck_cards = Value::list(rows),
            .status = Value::map({{"dust", 15800}}),
            .registry = registry,
            .snapshot = snapshot,
            .metadata = metadata,
        },
        art.made.cache.get(), art.carrier.get(), nullptr, context.assets_root);
    cabinet.setAttribute(Qt::WA_DeleteOnClose, false);
    if (!cabinet.reference_loaded()) throw std::runtime_error("the dust cabinet's reference sheet is missing");
    return dust_shot_backdrop(context, cabinet);
}

std::unique_ptr<QWidget> make_dust_cabinet_fallback_shot(lorvane::tool::ScreenshotContext& context) {
    const fs::path root = context.profile_root / "dust-cabinet-fallback";
    const fs::path empty_assets = root / "assets";
    fs::create_directories(empty_assets);
    const Value metadata = lorvane::cards::metadata_index(dust_real::real_cards());
    // Three copies of two cards: two suggestions.
    Value::Items owned;
    int taken = 0;
    for (const Value& card : dust_real::real_cards().items()) {
        if (card["rarity"] != Value("EPIC") || taken == 2) continue;
        owned.push_back(Value::map({{"id", card["id"]}, {"dbf_id", card["dbfId"]}, {"count", 3},
                                    {"premium_type", 0}, {"trial_count", 0}}));
        ++taken;
    }
    const Value snapshot = Value::map({{"version", 2},
                                       {"region", "EU"},
                                       {"captured_at", "2026-04-23T08:43:35Z"},
                                       {"dust", 1250},
                                       {"cards", Value::list(std::move(owned))}});
    lorvane::ui::DustCabinet cabinet(
        lorvane::ui::DustCabinetInputs{
            .deck_name = "Your deck",
            .deck_class = "MAGE",
            .deck_cards = Value::list({}),
            .status = Value::map({{"dust", 3200}}),
            .registry = dust_real::real_registry(),
            .snapshot = snapshot,
            .metadata = metadata,
        },
        nullptr, nullptr, nullptr, empty_assets);
    cabinet.setAttribute(Qt::WA_DeleteOnClose, false);
    return dust_shot_backdrop(context, cabinet);
}

}  // namespace

LORVANE_SCREENSHOT("dust-cabinet", make_dust_cabinet_shot);
LORVANE_SCREENSHOT("dust-cabinet-fallback", make_dust_cabinet_fallback_shot);
