#pragma once

// GlobalDecksPage: the Global decks page in its plain form. It holds the
// device's catalog editions (the one owner of "catalog_editions", kept under
// the account cache key "catalog_library_editions") and the "catalog-votes"
// calculation channel; its browser and queries come later, so the page is
// empty and asks for nothing.

#include <QWidget>

#include <memory>

#include "base/value.h"
#include "ui/core/value_metatype.h"
#include "runtime/atomic_shared_ptr.h"
#include "runtime/versions/dataset_registry.h"

namespace lorvane::engine {
class CatalogEditionStore;
}

namespace lorvane::runtime {
class CalculationResultGate;
class ResultBuffer;
}  // namespace lorvane::runtime

namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::ui {

class LatestCalculation;

inline constexpr const char* CATALOG_VOTES_SECTION = "catalog-votes";

// Where the edition store lives once the page has made it; shared by the page
// and the window's lease reader of "catalog_editions" (any thread).
struct EditionSlot {
    runtime::AtomicSharedPtr<engine::CatalogEditionStore> store;
};

// The lease reader of "catalog_editions" over a slot: the store's current
// snapshot, null while the slot is empty.
[[nodiscard]] runtime::SourceReader edition_lease_reader(std::shared_ptr<const EditionSlot> slot);

class GlobalDecksPage : public QWidget {
    Q_OBJECT

public:
    struct Setup {
        std::shared_ptr<store::PersistentDataManager> store;
        std::shared_ptr<runtime::DatasetVersionRegistry> versions;
        std::shared_ptr<runtime::ResultBuffer> results;
        std::shared_ptr<const runtime::CalculationResultGate> gate;
        // Null: the page makes its own.
        std::shared_ptr<EditionSlot> edition_slot;
    };

    explicit GlobalDecksPage(Setup setup, QWidget* parent = nullptr);
    ~GlobalDecksPage() override;
    GlobalDecksPage(const GlobalDecksPage&) = delete;
    GlobalDecksPage& operator=(const GlobalDecksPage&) = delete;

    // The editions read from the account cache at construction; every change
    // is written back there before it is published.
    [[nodiscard]] engine::CatalogEditionStore& edition_store() const noexcept { return *edition_slot_->store.load(); }
    [[nodiscard]] const std::shared_ptr<EditionSlot>& edition_slot() const noexcept { return edition_slot_; }
    [[nodiscard]] LatestCalculation* vote_calculation() const noexcept { return vote_calculation_; }

    // Forgets what the page shows and invalidates its channel; the kept
    // editions stay (they belong to the device, not to the view).
    void reset();
    // Closes the channel; once only.
    void close_calculations();
    [[nodiscard]] bool calculations_closed() const noexcept { return closed_; }

Q_SIGNALS:
    void evidenceRefreshRequested();
    void anchorRequested(lorvane::Value player);

private:
    std::shared_ptr<EditionSlot> edition_slot_;
    LatestCalculation* vote_calculation_ = nullptr;
    bool closed_ = false;
};

}  // namespace lorvane::ui
