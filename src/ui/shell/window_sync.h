#pragma once

// The main window as its synchronisations see it: the GUI-thread halves of
// the public, upload and full synchronisations and the registry
// installation act on the window's stores, calculations and pages through
// this adapter. The window owns it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/shell/public_sync/registry_apply.h"
#include "features/shell/public_sync/sync_apply.h"

namespace lorvane::store {
class OrderedCacheWriter;
class OrderedCommandLane;
class PersistentDataManager;
}

namespace lorvane::ui {

class Window;

class WindowSyncPort final : public shell::SyncApplyPort, public shell::RegistryApplyPort {
public:
    explicit WindowSyncPort(Window& window);
    // Writes the Global snapshot still waiting, then ends its writer.
    ~WindowSyncPort() override;
    WindowSyncPort(const WindowSyncPort&) = delete;
    WindowSyncPort& operator=(const WindowSyncPort&) = delete;

    // Shared by both halves.
    [[nodiscard]] std::filesystem::path profile_root() const override;
    [[nodiscard]] Value cached_registry() const override;
    [[nodiscard]] Value global_snapshot() const override;
    [[nodiscard]] bool has_published_meta() const override;

    // The synchronisations.
    bool hard_reset_for_universe(const Value& previous, const Value& next) override;
    void commit_publication(const Value& registry, const Value& stats, const Value& classifier,
                            const Value& snapshot) override;
    void apply_registry(const Value& registry, bool force_card_refresh) override;
    void keep_global_snapshot(const Value& snapshot) override;
    void published_meta_publication(const Value& stats, const Value& classifier) override;
    void refresh_local() override;
    void schedule_global_load() override;
    void show_status(const std::string& text) override;
    void show_status_tooltip(const std::string& text) override;

    // The registry installation.
    [[nodiscard]] Value hydrate(const Value& registry) override;
    [[nodiscard]] Value fealt_scope_id() const override;
    [[nodiscard]] std::string fealt_scope_uid() const override;
    void invalidate_fealt_refresh() override;
    void bind_fealt_scope(const Value& universe_id, const std::string& universe_uid) override;
    void apply_orsendi(const Value& snapshot) override;
    [[nodiscard]] Value commit_registry(const Value& registry) override;
    void cache_registry(const Value& registry) override;
    void retry_capture_errors(const Value& registry) override;
    void recheck_patch_invalidations(const Value& registry) override;
    void relabel_history(const Value& registry) override;
    void set_resolver_registry(const Value& registry) override;
    void update_extensions(const Value& registry) override;
    void update_catalog_and_planner(const Value& registry) override;
    void rebuild_card_runtime(const Value& registry) override;
    void rebuild_cards_page(const Value& registry) override;
    void update_cards_deck_analysis(const Value& registry) override;
    void drop_global_snapshot() override;
    void published_meta_registry(const Value& registry) override;
    [[nodiscard]] bool setup_ready(const Value& registry) const override;
    void schedule_universe_setup() override;

    // The Global snapshot goes to the account file through a writer of its
    // own, off the GUI thread and in the order the snapshots came: handed
    // over once the GUI thread's current work is done (the last one waiting
    // wins). Nothing waits and nothing is being written:
    [[nodiscard]] bool snapshot_writes_idle() const;
    [[nodiscard]] std::vector<std::string> snapshot_write_errors() const;

    // Hands the snapshot waiting, if any, to the writer now (a synchronisation
    // does at the end of its apply), and the registry waiting to its own.
    void hand_over_snapshot();

    // The registry goes to the account file the same way, through a writer
    // of its own: the store answers it to every read from the moment it is
    // cached, and the file gets it once the GUI thread's current work is
    // done. Nothing waits and nothing is being written:
    [[nodiscard]] bool registry_writes_idle() const;
    [[nodiscard]] std::vector<std::string> registry_write_errors() const;

    // The registry's record commands (the retroactive patches, the published
    // archetype labels and the display classification) run on a lane of
    // their own, in the order the registries came; each one's end comes back
    // once through the window's loop. A local refresh asked for while any
    // still runs waits for the last of them (defer_refresh answers true and
    // the refresh runs then), so it reads the records they leave.
    [[nodiscard]] bool record_writes_idle() const;
    [[nodiscard]] std::vector<std::string> record_write_errors() const;
    [[nodiscard]] bool defer_refresh();
    // Waits for the record commands handed over so far.
    void flush_record_writes();

    // While one lives, the account file's registry is read once: later reads
    // answer the value read or cached since (a reset of the universe's file
    // reads it again). An apply of a synchronisation reads it several times.
    // Within an apply and before its first read: the account file's
    // registry as a worker read it after taking the store's cache mark, which
    // the apply then reads as long as the mark has not moved since.
    void offer_registry_read(const Value& registry, std::uint64_t mark);

    class ApplyScope {
    public:
        explicit ApplyScope(WindowSyncPort& port) noexcept : port_(port) { ++port_.apply_depth_; }
        ~ApplyScope() {
            if (--port_.apply_depth_ == 0) port_.forget_registry_read();
        }
        ApplyScope(const ApplyScope&) = delete;
        ApplyScope& operator=(const ApplyScope&) = delete;

    private:
        WindowSyncPort& port_;
    };

private:
    // The apply's read of the registry goes, freed off the GUI thread.
    void forget_registry_read() noexcept;
    void write_global_snapshot(const Value& snapshot);
    void post_handover();
    void submit_record_command(std::string name, std::function<void(store::PersistentDataManager&)> command);
    void record_command_ended();

    Window& window_;
    std::optional<Value> waiting_snapshot_;
    bool handover_posted_ = false;
    // None before the first write.
    std::shared_ptr<store::OrderedCacheWriter> snapshot_writer_;
    // The store's ticket of the registry held and not yet handed over.
    std::optional<std::uint64_t> waiting_registry_;
    std::shared_ptr<store::OrderedCacheWriter> registry_writer_;
    // None before the first record command.
    std::unique_ptr<store::OrderedCommandLane> record_lane_;
    // Handed over and not yet delivered back.
    int record_commands_due_ = 0;
    bool refresh_after_records_ = false;
    int apply_depth_ = 0;
    mutable std::optional<Value> registry_read_;
    // The Global snapshot this port last cached, while no other was.
    std::optional<Value> cascade_cached_;
    // The registry the Cards page's deck analysis last ran on, and the
    // controller it ran in.
    std::optional<Value> analysed_registry_;
    const void* analysed_by_ = nullptr;
};

}  // namespace lorvane::ui
