// "cards-page": the Cards page in its atlas over the real 240397 card list
// with three copies of every card stored for EU, drawn stand-in art on the
// shown tiles, the third tile selected and its usage panel shown (a
// published popularity report over the whole universe).
// "cards-page-empty": the same page searching for a card that does not
// exist: the quiet vault.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.h"
#include "cards/metadata/card_collection.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "cards/real_card_data.h"
#include "features/collection/collection_controller.h"
#include "features/collection/tile_texts.h"
#include "runtime/calculation/result_buffer.h"
#include "support/card_picture.h"
#include "tool/screenshots.h"
#include "tool/shot_popularity.h"
#include "tracking/collection/account_collection_reader.h"
#include "ui/collection/create_collection_page.h"
#include "ui/core/value_metatype.h"
#include "ui/widgets/vault/vault_gallery.h"

namespace {

using lorvane::Value;
namespace fs = std::filesystem;
namespace kit = lorvane::cards::test_support;

// Pumps the Qt event loop until the predicate holds, or returns false once 90 seconds have passed.
// The predicate is tested before the clock, so a condition that already holds returns at once
// without processing events. The 20 is an upper bound in milliseconds per pass, and a pass ends
// early when no event is pending, so the loop spins and does not sleep.
bool cards_shot_wait(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 90000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}


// Both shots share this set-up and part only after the first full page is on screen. Waits that
// run out end in an exception, so a half-loaded page is never returned as a picture.
std::unique_ptr<QWidget> make_cards_page(lorvane::tool::ScreenshotContext& context, bool empty) {
    const fs::path root = context.profile_root / "cards-page";
    fs::create_directories(root);
    lorvane::tracking::AccountCollectionReader reader(root);
    // The reader only supplies the snapshot path here. Its region has to match the controller's
    // region below, or the stored copies would belong to another region than the one the page asks
    // for.
    reader.set_region("EU");
    fs::create_directories(reader.snapshot_path().parent_path());
    // The temporary stream is closed at the end of this statement, so the snapshot is fully
    // written before the page is created.
    std::ofstream(reader.snapshot_path()) << lorvane::write_json(kit::real_triple_collection());

    std::vector<Value::Entry> cards;
    // The list becomes a map keyed by card id, the form stored in the catalog's "public" view.
    for (const Value& card : kit::real_cards().items()) cards.emplace_back(card["id"].as_string(), card);
    auto catalog = std::make_shared<lorvane::cards::MetadataCatalogRepository>(root);
    (void)catalog->store()->replace_view("public", Value::map(std::move(cards)));

    lorvane::ui::CollectionPageOptions options;
    options.controller.buffer = std::make_shared<lorvane::runtime::ResultBuffer>();
    options.controller.region = "EU";
    options.controller.metadata_catalog = catalog;
    // Nothing is downloaded: art loading stays off and the art is drawn here.
    options.card_data.metadata_origin = "https://127.0.0.1:9";
    options.card_data.art_origin = options.card_data.metadata_origin;

    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("cardsPageShot"));
    host->setAttribute(Qt::WA_StyledBackground);
    // The object name in the selector keeps this background on the host alone; a bare rule would
    // also reach the page's child widgets.
    host->setStyleSheet(QStringLiteral("QWidget#cardsPageShot{background:#080f19;}"));
    host->resize(context.width, context.height);
    auto* layout = new QVBoxLayout(host.get());
    // The margins the shell's page body gives a page.
    layout->setContentsMargins(24, 16, 24, 16);
    lorvane::ui::CollectionView* page =
        lorvane::ui::create_collection_page(root, lorvane::tool::real_registry_with_popularity(1), host.get(), {},
                                            std::move(options));
    layout->addWidget(page);
    host->show();
    // Two conditions must meet: the page size has come down to 10 or fewer, and the gallery holds
    // exactly that many tiles. A full page of 12 tiles would therefore not end the wait.
    if (!cards_shot_wait([&] { return page->gallery->count() == page->page_size() && page->page_size() <= 10; })) {
        throw std::runtime_error("the Cards page showed no first page");
    }
    if (empty) {
        page->search->setText(QStringLiteral("no card is called this"));
        if (!cards_shot_wait([&] { return page->gallery->count() == 0; })) {
            throw std::runtime_error("the Cards page kept its tiles for a search without matches");
        }
    } else {
        auto& cache = *page->controller()->cache();
        for (int row = 0; row < page->gallery->count(); ++row) {
            QListWidgetItem* item = page->gallery->item(row);
            const std::string id = item->data(Qt::UserRole).toString().toStdString();
            // The picture is written to the path the page's own cache gives for this card, then
            // reported as ready, so the tile gets its art without a download.
            const fs::path file = cache.art_path(id);
            lorvane::test::write_card_picture(file, id);
            page->render_art_ready(id, file.string(), true);
        }
        page->gallery->setCurrentRow(2);
    }
    context.design_canvas = true;
    return host;
}

std::unique_ptr<QWidget> make_cards_page_shot(lorvane::tool::ScreenshotContext& context) {
    return make_cards_page(context, false);
}

std::unique_ptr<QWidget> make_cards_page_empty_shot(lorvane::tool::ScreenshotContext& context) {
    return make_cards_page(context, true);
}

}  // namespace

LORVANE_SCREENSHOT("cards-page", make_cards_page_shot);
LORVANE_SCREENSHOT("cards-page-empty", make_cards_page_empty_shot);
