/*
 * Wraps a card-data cache in a page widget: the constructor makes the cache with a signal carrier
 * parented to the page, and close_calculations shuts the collection writes before the cache.
 */
#include "ui/collection/cards_page.h"

#include <utility>

#include "cards/metadata/card_collection.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "ui/collection/card_data_signals.h"

namespace lorvane::ui {

CardsPage::CardsPage(std::filesystem::path root, std::shared_ptr<cards::MetadataCatalogRepository> catalog,
                     QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("cardsPage"));
    setAccessibleName(QStringLiteral("Cards"));
    CardDataCache made = make_card_data_cache(std::move(root), this, std::move(catalog));
    cache_ = std::move(made.cache);
    carrier_ = made.carrier;
}

CardsPage::~CardsPage() = default;

void CardsPage::close_calculations() {
    // The flag is set before either close, so a repeated call returns here.
    if (closed_) return;
    closed_ = true;
    collection_writes_.close();
    cache_->close();
}

}  // namespace lorvane::ui
