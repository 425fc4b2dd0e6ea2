#include "ui/catalog/catalog_page.h"

#include <utility>

#include "engine/catalog/catalog_edition_store.h"
#include "ui/catalog/book/catalog_controller.h"
#include "ui/catalog/global_decks/global_decks_page.h"

namespace lorvane::ui {

runtime::SourceReader edition_lease_reader(std::shared_ptr<const EditionSlot> slot) {
    return [slot = std::move(slot)]() -> Value {
        const auto store = slot->store.load();
        return store ? Value::of(store->snapshot()) : Value();
    };
}

CatalogPage* create_catalog_page(CatalogPageOptions options, bool global_decks, QWidget* parent) {
    if (!global_decks) return create_catalog_book(std::move(options), parent);
    options.previous_loader = nullptr;
    options.previous_edition = nullptr;
    return new GlobalDecksPage(std::move(options), parent);
}

}  // namespace lorvane::ui
