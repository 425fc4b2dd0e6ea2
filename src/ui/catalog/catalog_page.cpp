/*
 * Chooses which catalog page to build and ties the edition store to its slot. The lease reader
 * loads the slot anew on each call, so it can be handed out before fill_edition_slot has put a
 * store there.
 */
#include "ui/catalog/catalog_page.h"

#include <string>
#include <utility>

#include "engine/catalog/catalog_edition_store.h"
#include "store/persistent_data.h"
#include "ui/catalog/book/catalog_controller.h"
#include "ui/catalog/global_decks/global_decks_page.h"

namespace lorvane::ui {

runtime::SourceReader edition_lease_reader(std::shared_ptr<const EditionSlot> slot) {
    return [slot = std::move(slot)]() -> Value {
        const auto store = slot->store.load();
        return store ? Value::of(store->snapshot()) : Value();
    };
}

void fill_edition_slot(EditionSlot& slot, const std::shared_ptr<store::PersistentDataManager>& store,
                       std::shared_ptr<runtime::DatasetVersionRegistry> versions) {
    if (slot.store.load()) return;
    const std::string key(engine::CATALOG_EDITIONS_CACHE_KEY);
    engine::CatalogEditionStore::Persist persist;
    Value kept = Value::list({});
    if (store) {
        // The lambda shares ownership of the manager, keeping it alive as long as the edition
        // store may write. Without a manager the function stays empty and the store starts from an
        // empty list.
        persist = [store, key](const Value& editions) { (void)store->cache(key, editions); };
        kept = store->cache(key);
    }
    slot.store.store(std::make_shared<engine::CatalogEditionStore>(kept, std::move(persist), std::move(versions)));
}

CatalogPage* create_catalog_page(CatalogPageOptions options, bool global_decks, QWidget* parent) {
    if (!global_decks) return create_catalog_book(std::move(options), parent);
    options.previous_loader = nullptr;
    options.previous_edition = nullptr;
    return new GlobalDecksPage(std::move(options), parent);
}

}  // namespace lorvane::ui
