/*
 * Builds the device's edition store from the account cache and puts it into a slot that the lease
 * reader shares, then opens the votes channel. The reader loads the slot on each call, so it can
 * be made before the page and returns null until the constructor fills the slot.
 */
#include "ui/catalog/global_decks_page.h"

#include <utility>

#include "engine/catalog/catalog_edition_store.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "store/persistent_data.h"
#include "ui/core/latest_calculation.h"

namespace lorvane::ui {

runtime::SourceReader edition_lease_reader(std::shared_ptr<const EditionSlot> slot) {
    return [slot = std::move(slot)]() -> Value {
        const auto store = slot->store.load();
        return store ? Value::of(store->snapshot()) : Value();
    };
}

GlobalDecksPage::GlobalDecksPage(Setup setup, QWidget* parent)
    : QWidget(parent), edition_slot_(setup.edition_slot ? std::move(setup.edition_slot) : std::make_shared<EditionSlot>()) {
    setObjectName(QStringLiteral("globalDecks"));
    setAccessibleName(QStringLiteral("Global decks"));
    const std::string key(engine::CATALOG_EDITIONS_CACHE_KEY);
    engine::CatalogEditionStore::Persist persist;
    if (setup.store) {
        // Holds its own reference to the account store, which is read again just below. Without a
        // store the callback stays empty and the editions start as an empty list.
        persist = [store = setup.store, key](const Value& editions) { (void)store->cache(key, editions); };
    }
    edition_slot_->store.store(std::make_shared<engine::CatalogEditionStore>(
        setup.store ? setup.store->cache(key) : Value::list({}), std::move(persist), std::move(setup.versions)));
    vote_calculation_ = new LatestCalculation(this, std::move(setup.results), CATALOG_VOTES_SECTION, std::move(setup.gate));
}

GlobalDecksPage::~GlobalDecksPage() = default;

void GlobalDecksPage::reset() {
    // A closed channel is left alone.
    if (!closed_) vote_calculation_->invalidate();
}

void GlobalDecksPage::close_calculations() {
    if (closed_) return;
    closed_ = true;
    vote_calculation_->close();
}

}  // namespace lorvane::ui
