#pragma once

// CatalogPage: what the main window holds of its catalog page, whichever
// variant it builds (the Global decks page, or the catalog book). The window
// feeds it the Global snapshot, the card universe and the Advisor's results,
// and asks it to open published lists and archetypes; the page owns the
// device's catalog editions. create_catalog_page builds the variant.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "runtime/atomic_shared_ptr.h"
#include "runtime/calculation/calculation.h"
#include "runtime/versions/dataset_registry.h"

namespace lorvane::cards {
class DeckResolver;
class HearthstoneJsonCache;
}  // namespace lorvane::cards

namespace lorvane::catalog {
class PreviousCatalogLoader;
}

namespace lorvane::engine {
class CatalogEditionStore;
class CatalogQueryEngine;
}  // namespace lorvane::engine

namespace lorvane::runtime {
class CalculationResultGate;
class QueryStateStore;
class ResultBuffer;
}  // namespace lorvane::runtime

namespace lorvane::store {
class HeldCacheWriter;
class PersistentDataManager;
}

namespace lorvane::ui {

class CardDataSignals;
class CardPreviewPopup;
class LatestCalculation;
class UiCommandBridge;

inline constexpr const char* CATALOG_VOTES_SECTION = "catalog-votes";

// Where the edition store lives once the page has made it; shared by the page
// and the window's lease reader of "catalog_editions" (any thread).
struct EditionSlot {
    runtime::AtomicSharedPtr<engine::CatalogEditionStore> store;
};

// The lease reader of "catalog_editions" over a slot: the store's current
// snapshot, null while the slot is empty.
[[nodiscard]] runtime::SourceReader edition_lease_reader(std::shared_ptr<const EditionSlot> slot);

// Fills an empty slot with the device's editions as the account keeps them
// (`store` may be null: none kept), written back there as they change; a
// slot that holds a store keeps it.
void fill_edition_slot(EditionSlot& slot, const std::shared_ptr<store::PersistentDataManager>& store,
                       std::shared_ptr<runtime::DatasetVersionRegistry> versions);

// The Advisor's local and Fealt catalog evidence.
struct LocalEvidenceInputs {
    Value personal_rows = Value::list({});
    Value shared_rows = Value::list({});
    Value current_user;
    Value fealted_ids = Value::list({});
    Value settings = Value::map({});
    Value enabled_sources = Value::list({});
    std::optional<runtime::CalculationContext> input_context;
};

// The Advisor calculator's exact votes of one catalog entry against the
// opponents (ticket, entry, opponents).
using ExactQuery = std::function<Value(std::int64_t ticket, const Value& entry, const Value& opponents)>;

// The grouping of a Global snapshot (snapshot, registry, metadata, heroes by
// class, rank key, period key) into archetype groups.
using GlobalGrouping = std::function<Value(const Value& snapshot, const Value& registry, const Value& metadata,
                                           const std::map<std::string, std::int64_t>& heroes_by_class,
                                           std::string_view rank_key, std::string_view window_key)>;

// An earlier edition of the catalog by its classifier version.
using PreviousEditionFunction = std::function<Value(std::int64_t version)>;

struct CatalogPageOptions {
    std::shared_ptr<store::PersistentDataManager> store;
    // The page's remembered choices go through it when given (on the store's
    // manager), else straight to the store.
    std::shared_ptr<store::HeldCacheWriter> settings_writes;
    // The window's resolver; outlives the page. Null: no registry, metadata
    // or heroes.
    cards::DeckResolver* resolver = nullptr;
    cards::HearthstoneJsonCache* art_cache = nullptr;
    CardDataSignals* art_signals = nullptr;
    CardPreviewPopup* popup = nullptr;
    // The catalog book's fetch of a missing preceding edition: a loader, or a
    // plain function of the version that the book wraps into one; neither:
    // never fetched. The Global decks page ignores both.
    std::shared_ptr<catalog::PreviousCatalogLoader> previous_loader;
    PreviousEditionFunction previous_edition;
    UiCommandBridge* bridge = nullptr;
    // Only the catalog book queries it.
    std::shared_ptr<engine::CatalogQueryEngine> query_engine;
    std::shared_ptr<runtime::ResultBuffer> buffer;
    runtime::QueryStateStore* query_state = nullptr;
    std::shared_ptr<runtime::CalculationRequestBuilder> request_builder;
    std::shared_ptr<const runtime::CalculationResultGate> gate;
    // The registry the edition store registers in; none: the request
    // builder's, else a private one.
    std::shared_ptr<runtime::DatasetVersionRegistry> versions;
    // Null: the page makes its own.
    std::shared_ptr<EditionSlot> edition_slot;
    // Empty: the engine's Global deck grouping.
    GlobalGrouping grouping;
};

// What opening an archetype did. A library with an archetype navigation of
// its own takes the request (`navigated`) and opens the archetype when it
// lists it, at once or after a later result (`matched`: at once). A library
// without one shows its latest archetypes book at the class instead, and
// `matched` tells whether the book's archetype picker held the name.
struct ArchetypeOpening {
    bool opened = false;
    bool navigated = false;
    bool matched = false;
};

class CatalogPage : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    ~CatalogPage() override = default;

    virtual void set_registry(const Value& registry) = 0;
    virtual void reset() = 0;
    virtual void set_global_snapshot(const Value& snapshot,
                                     const std::optional<runtime::CalculationContext>& context = std::nullopt) = 0;
    virtual void set_local_evidence(const LocalEvidenceInputs& inputs) = 0;
    virtual void set_recipe(const Value& result, ExactQuery exact_query = {}) = 0;
    virtual void set_deck_publication(const Value& payload) = 0;
    virtual bool open_global_deck(const Value& request) = 0;
    virtual ArchetypeOpening open_archetype(const std::string& class_key, const std::string& name) = 0;
    virtual void select_class(const std::string& class_key) = 0;
    virtual void render_matchup() = 0;
    virtual void open_latest_book() = 0;
    virtual void close_calculations() = 0;
    [[nodiscard]] virtual Value editions() const = 0;
    virtual void set_editions(const Value& editions) = 0;
    [[nodiscard]] virtual std::string global_rank() const = 0;
    virtual void set_global_rank(const std::string& rank_key) = 0;
    [[nodiscard]] virtual LatestCalculation* vote_calculation() const = 0;
    [[nodiscard]] virtual engine::CatalogEditionStore& edition_store() const = 0;
    // The deck list, for the window to scroll into view.
    [[nodiscard]] virtual QWidget* deck_panel() const = 0;

Q_SIGNALS:
    void evidenceRefreshRequested();
    void anchorRequested(QString player_id);
};

// The Global decks page for `global_decks`; the catalog book otherwise.
[[nodiscard]] CatalogPage* create_catalog_page(CatalogPageOptions options, bool global_decks,
                                               QWidget* parent = nullptr);

}  // namespace lorvane::ui
