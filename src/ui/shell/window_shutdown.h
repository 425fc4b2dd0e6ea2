#pragma once

// The main window as its stop and its universe boundary see it: the named
// stop steps over the window's objects, its durable writers and their
// groups, and the effects of a card-universe change on the window's stores,
// calculations and pages. Each adapter holds the window; the window owns
// the adapters.

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/shell/shutdown_bridge.h"
#include "ui/shell/universe_boundary_bridge.h"

namespace lorvane::tracking {
class CaptureBridge;
class RecoveryBridge;
}  // namespace lorvane::tracking

namespace lorvane::ui {

class Window;

class WindowShutdownPort final : public ShutdownWindow {
public:
    explicit WindowShutdownPort(Window& window) : window_(window) {}

    void mark_closed() override;
    [[nodiscard]] std::function<void()> step(std::string_view name) override;
    [[nodiscard]] std::vector<std::function<void()>> extension_closers() override;
    [[nodiscard]] std::shared_ptr<ShutdownClosable> open_dialog(std::string_view name) override;
    [[nodiscard]] std::vector<QObject*> calculation_roots() override;
    void clear_refresh_queue() override;
    [[nodiscard]] std::vector<shell::ShutdownWriter> writers() override;
    [[nodiscard]] std::vector<ShutdownWriterGroup> writer_groups() const override;

private:
    Window& window_;
};

class WindowBoundaryPort final : public UniverseBoundaryWindow {
public:
    explicit WindowBoundaryPort(Window& window) : window_(window) {}

    [[nodiscard]] std::filesystem::path profile_root() const override;
    [[nodiscard]] std::filesystem::path account_folder() const override;
    [[nodiscard]] double now() const override;
    [[nodiscard]] std::shared_ptr<store::PersistentDataManager> account_store() const override;
    [[nodiscard]] std::shared_ptr<account::AccountStateStore> account_state() const override;
    [[nodiscard]] std::shared_ptr<account::Api> api() const override;
    [[nodiscard]] std::shared_ptr<account::Api> public_api() const override;

    void invalidate_recovery() override;
    void invalidate_rank() override;
    void invalidate_advisor() override;
    void replace_advisor_inputs() override;
    void clear_result_buffer() override;
    void reset_advisor_result() override;
    void invalidate_fealt_refresh() override;
    void clear_fealt_state() override;

    void clear_publication() override;
    void forget_global_snapshot() override;
    void reset_catalog_page() override;
    void clear_patches() override;
    void clear_deck_resolver() override;
    void clear_published_meta() override;
    void clear_spy_reports() override;

private:
    Window& window_;
};

}  // namespace lorvane::ui
