#pragma once

// CardsPageHost: the main window's side of its Cards page. It builds the
// page over the window's stores, ties the page to the Advisor, keeps the card
// metadata fresh with its timer, brings the deck-side consumers up to date
// when new card metadata arrive, retries captures that failed for want of
// card data, and opens and refreshes the dust cabinet for an Advisor deck.
// The window reaches what it owns through the port. GUI thread only.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/value.h"
#include "ui/collection/create_collection_page.h"

class QTimer;
class QWidget;

namespace lorvane::ui {

class CollectionView;
class DeckDustRequest;
class DustCabinet;

inline constexpr int DECK_METADATA_INTERVAL_MS = 300000;
inline constexpr const char* CARDS_PAGE_CAPTION = "Cards";

// What the host needs of the window.
class CardsPagePort {
public:
    virtual ~CardsPagePort() = default;
    [[nodiscard]] virtual bool window_closed() const = 0;
    // The account store's cached "card_universe_registry"; an empty map when absent.
    [[nodiscard]] virtual Value cached_registry() const = 0;
    // The metadata catalog's advisor cards when the window has a catalog.
    [[nodiscard]] virtual std::optional<Value> catalog_advisor_cards() const = 0;
    [[nodiscard]] virtual Value resolver_metadata() const = 0;
    virtual void request_incomplete_recovery() = 0;
    // The deck resolver reloads its metadata views.
    virtual void reload_resolver_metadata() = 0;
    // The catalog library takes the resolver's registry and, when it holds a
    // published deck catalogue, that catalogue again.
    virtual void refresh_catalog_library() = 0;
    // The Advisor: recalculation, collection lines and deck preferences.
    virtual void calculate() = 0;
    virtual void update_advisor_collection() = 0;
    virtual void refresh_deck_preferences() = 0;
    // Clicks the window's third navigation button (the Cards page).
    virtual void open_cards_page() = 0;
    // The dust cabinet's parent.
    [[nodiscard]] virtual QWidget* cabinet_parent() = 0;
    // The assets folder of the window's pictures; none: the package's.
    [[nodiscard]] virtual std::optional<std::filesystem::path> assets_root() const = 0;
};

class CardsPageHost : public QObject {
public:
    CardsPageHost(std::unique_ptr<CardsPagePort> port, QObject* parent = nullptr);
    ~CardsPageHost() override;
    CardsPageHost(const CardsPageHost&) = delete;
    CardsPageHost& operator=(const CardsPageHost&) = delete;

    // Makes the page (create_collection_page over these arguments) and wires
    // it: the Advisor and the open cabinet follow its collection changes, the
    // window follows new card metadata after the page, the metadata timer
    // starts and asks once more right away, the motion switch reaches the
    // Advisor's collection lines. The window adds the page to its tabs.
    CollectionView* build(std::filesystem::path root, const Value& registry, QWidget* parent,
                          std::function<std::string()> install_dir, CollectionPageOptions options);

    // Card metadata for the ownership and dust views.
    [[nodiscard]] Value owned_card_metadata() const;
    void show_collection_reserve();
    void show_dust_finder(const DeckDustRequest& request);
    void clear_dust_cabinet(DustCabinet* cabinet);
    void refresh_dust_cabinet();
    void deck_metadata_ready(const Value& index, const std::string& error);
    void retry_capture_history();

    [[nodiscard]] CollectionView* page() const noexcept { return page_; }
    [[nodiscard]] QTimer* deck_metadata_timer() const noexcept { return deck_metadata_timer_; }
    [[nodiscard]] DustCabinet* dust_cabinet() const noexcept;
    [[nodiscard]] const Value& dust_deck_cards() const noexcept { return cabinet_deck_cards_; }
    // How many incomplete-capture recoveries this host has asked for.
    [[nodiscard]] std::int64_t recovery_requests() const noexcept { return recovery_requests_; }

private:
    std::unique_ptr<CardsPagePort> owned_port_;
    CardsPagePort& port_;
    QPointer<CollectionView> page_;
    QTimer* deck_metadata_timer_ = nullptr;
    QPointer<DustCabinet> cabinet_;
    Value cabinet_deck_cards_;
    std::int64_t recovery_requests_ = 0;
};

}  // namespace lorvane::ui
