#pragma once

// CardsPage: the Cards page in its plain form. It owns its card-data cache
// (with the carrier of its events) and the lifecycle of its collection
// writes; it holds no collection yet, so it has no snapshot and no spare
// cards to count.

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "base/value.h"
#include "runtime/write_lifecycle.h"

namespace lorvane::cards {
class HearthstoneJsonCache;
class MetadataCatalogRepository;
}  // namespace lorvane::cards

namespace lorvane::ui {

class CardDataSignals;

class CardsPage : public QWidget {
    Q_OBJECT

public:
    CardsPage(std::filesystem::path root, std::shared_ptr<cards::MetadataCatalogRepository> catalog,
              QWidget* parent = nullptr);
    ~CardsPage() override;
    CardsPage(const CardsPage&) = delete;
    CardsPage& operator=(const CardsPage&) = delete;

    // The owned-collection snapshot: none yet.
    [[nodiscard]] Value account_snapshot() const { return Value(); }
    // The dust the spare cards would free, keeping the given ones: none yet.
    [[nodiscard]] std::int64_t crafting_reserves(const std::set<std::string>& /*protected_ids*/) const { return 0; }
    // Starts loading the visible cards' art: there are none yet.
    void activate_art_loading() {}
    // Closes the collection writes and the card-data cache; once only.
    void close_calculations();
    [[nodiscard]] bool calculations_closed() const noexcept { return closed_; }

    [[nodiscard]] runtime::WriteLifecycle& collection_writes() noexcept { return collection_writes_; }
    [[nodiscard]] cards::HearthstoneJsonCache& cache() const noexcept { return *cache_; }
    [[nodiscard]] CardDataSignals* carrier() const noexcept { return carrier_; }

Q_SIGNALS:
    void collectionChanged();

private:
    runtime::WriteLifecycle collection_writes_;
    std::unique_ptr<cards::HearthstoneJsonCache> cache_;
    CardDataSignals* carrier_ = nullptr;
    bool closed_ = false;
};

}  // namespace lorvane::ui
