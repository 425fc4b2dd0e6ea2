#pragma once

// The desktop ports of the universe boundary: each port applies one group of
// effects to the main window's objects, which the window offers through a
// small interface. The bridge keeps no state and catches nothing: a failing
// port ends the boundary there and its error reaches the window's job
// callback.

#include <filesystem>
#include <memory>
#include <string_view>

#include "account/universe/universe_boundary.h"

namespace lorvane::account {
class Api;
class AccountStateStore;
}  // namespace lorvane::account
namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::ui {

// What the main window offers the boundary. Operations on objects the window
// has not made (a page never built, no recovery bridge) do nothing.
class UniverseBoundaryWindow {
public:
    virtual ~UniverseBoundaryWindow() = default;

    [[nodiscard]] virtual std::filesystem::path profile_root() const = 0;
    [[nodiscard]] virtual std::filesystem::path account_folder() const = 0;
    // Epoch seconds, for the backup's name.
    [[nodiscard]] virtual double now() const = 0;
    [[nodiscard]] virtual std::shared_ptr<store::PersistentDataManager> account_store() const = 0;
    [[nodiscard]] virtual std::shared_ptr<account::AccountStateStore> account_state() const = 0;
    [[nodiscard]] virtual std::shared_ptr<account::Api> api() const = 0;
    [[nodiscard]] virtual std::shared_ptr<account::Api> public_api() const = 0;

    // The calculations of the old universe, in the boundary's order.
    virtual void invalidate_recovery() {}
    // Raise the rank epoch, empty the verified games, forget the rank.
    virtual void invalidate_rank() {}
    // The "advisor" and "advisor-variations" channels and the calculator.
    virtual void invalidate_advisor() {}
    // A new Advisor input builder on the derived-result cache.
    virtual void replace_advisor_inputs() {}
    virtual void clear_result_buffer() {}
    // The empty Advisor result, marked for rendering.
    virtual void reset_advisor_result() {}

    virtual void invalidate_fealt_refresh() {}

    // The views, in the boundary's order.
    virtual void clear_publication() {}
    // The Global snapshot, and the Global Stats ledger's when it exists.
    virtual void forget_global_snapshot() {}
    virtual void clear_fealt_state() {}
    virtual void clear_patches() {}
    // The deck resolver's registry (which empties its cache).
    virtual void clear_deck_resolver() {}
    virtual void reset_catalog_page() {}
    // An empty registry and publication for the inspector when it exists.
    virtual void clear_published_meta() {}
    virtual void clear_spy_reports() {}
    // Render the Advisor at once while its Recommendations are on screen.
    virtual void render_advisor_if_shown() {}
};

class UniverseBoundaryBridge final : public account::UniverseBoundaryPorts {
public:
    // The window must outlive the bridge.
    explicit UniverseBoundaryBridge(UniverseBoundaryWindow& window) : window_(window) {}

    void invalidate_calculations() override;
    void trace(std::string_view event, std::string_view message) override;
    void invalidate_fealt_refresh() override { window_.invalidate_fealt_refresh(); }
    account::UniverseReset reset_persistent() override;
    void clear_import_state() override;
    void clear_public_caches() override;
    void clear_protocol_files() override;
    void clear_views() override;

private:
    UniverseBoundaryWindow& window_;
};

}  // namespace lorvane::ui
