#pragma once

// The main window as the Qt-free controllers see it: the job runner's window
// (the shell's sync button and status, the refresh drain) and the sign-out's
// window (the confirmation box, the account lane, retirement and quitting).
// Each adapter holds the window; the window owns the adapters.

#include <memory>
#include <string>

#include "account/session/sign_out.h"
#include "features/shell/job_runner.h"
#include "tracking/live/capture_window_port.h"
#include "tracking/rank/rank_window.h"
#include "tracking/recovery/capture_recovery_controller.h"
#include "ui/core/domain_plan_dispatch.h"
#include "ui/overlay/overlay_controller.h"

namespace lorvane::ui {

class Window;

class WindowJobRunnerPort final : public shell::JobRunnerWindow {
public:
    explicit WindowJobRunnerPort(Window& window) : window_(window) {}
    [[nodiscard]] bool closed() const override;
    [[nodiscard]] bool session_active() const override;
    void render_operation(const shell::ShellOperationModel& model) override;
    void show_status(std::string text) override;
    void schedule_refresh_drain() override;

private:
    Window& window_;
};

class WindowSignOutPort final : public account::SignOutPort {
public:
    explicit WindowSignOutPort(Window& window) : window_(window) {}
    bool confirm() override;
    void set_buttons_enabled(bool enabled) override;
    void set_status(const std::string& text) override;
    bool run(runtime::JobLane::Operation operation, runtime::JobLane::Completion completion) override;
    void retire(account::AccountSnapshotPtr snapshot) override;
    void quit() override;

private:
    Window& window_;
};

// The window as the domain change plans see it. The Advisor answers its
// query, rank context, channels and last result; the pages that own other
// channels come later and have none to offer until then.
class WindowDomainPlanPort final : public DomainPlanWindow {
public:
    explicit WindowDomainPlanPort(Window& window) : window_(window) {}
    [[nodiscard]] bool closed() const override;
    [[nodiscard]] bool session_active() const override;
    [[nodiscard]] runtime::HistoryStamps history_stamps() const override;
    [[nodiscard]] std::optional<runtime::HistoryStamps> rendered_history_stamps() const override;
    [[nodiscard]] bool history_import_in_progress() const override { return false; }
    // The Advisor's answers (window_advisor.cpp).
    [[nodiscard]] runtime::QuerySnapshotPtr applied_advisor_query() const override;
    [[nodiscard]] Value rank_context() const override;
    [[nodiscard]] std::string active_region() const override;
    [[nodiscard]] LatestCalculation* channel(std::string_view section) const override;
    [[nodiscard]] const runtime::CalculationResultGate& gate() const override;
    [[nodiscard]] double now() const override;
    [[nodiscard]] std::optional<runtime::CalculationContext> last_advisor_result() const override;
    [[nodiscard]] bool inspector_shows_statistics() const override;
    void request_advisor() override;
    void refresh_local_history() override;
    void refresh_directory() override;
    void refresh_global_ledger() override;
    void show_publication_in_inspector() override;
    void refresh_deck_preferences() override;
    void request_collection_query() override {}
    void request_observer_query() override;
    void tournament_source_outdated() override;

private:
    Window& window_;
};

// The window as match detection sees it: the detection controls of the
// Match History page, the status line, the settings and the account.
// What the tracking overlay reads of the window.
class WindowOverlayOwner final : public OverlayOwner {
public:
    WindowOverlayOwner(Window& window, std::optional<std::filesystem::path> assets)
        : window_(window), assets_(std::move(assets)) {}
    [[nodiscard]] std::filesystem::path overlay_root() const override;
    [[nodiscard]] cards::DeckResolver& overlay_deck_resolver() const override;
    [[nodiscard]] cards::HearthstoneJsonCache* overlay_art_cache() const override;
    [[nodiscard]] CardDataSignals* overlay_art_signals() const override;
    [[nodiscard]] QWidget* overlay_host() const override;
    [[nodiscard]] std::optional<std::filesystem::path> overlay_assets() const override { return assets_; }

private:
    Window& window_;
    std::optional<std::filesystem::path> assets_;
};

class WindowCapturePort final : public tracking::CaptureWindowPort {
public:
    explicit WindowCapturePort(Window& window) : window_(window) {}
    [[nodiscard]] std::string capture_path_text() const override;
    [[nodiscard]] std::string capture_name_text() const override;
    void set_capture_path_text(const std::string& text) override;
    void set_capture_fields_enabled(bool enabled) override;
    void set_capture_button(const std::string& text, bool enabled) override;
    void set_capture_status(const std::string& text) override;
    [[nodiscard]] std::optional<std::string> choose_folder(const std::string& title) override;
    // The Match History tab's list and table page (window_history.cpp).
    void refresh_record_list() override;
    void set_records_page(std::int64_t page) override;
    void save_capture_settings(const std::string& path, const std::string& player) override;
    void set_status(const std::string& text) override;
    [[nodiscard]] bool window_open() const override;
    [[nodiscard]] tracking::PersonalStamp personal_stamp() const override;
    void refresh_local() override;
    // The extension pages' hooks (window_extensions.cpp).
    [[nodiscard]] bool has_extension_pages() const override;
    void game_started(const std::string& game_key, const std::string& deck, const std::string& queue_token) override;
    void match_finished(const std::string& game_key, const Value& record) override;
    void queue_live_upload() override;
    [[nodiscard]] std::string account_battle_tag() const override;
    [[nodiscard]] std::string account_display_name() const override;
    void refresh_card_metadata() override {}
    void show_overlay(std::shared_ptr<const capture::OverlaySnapshot> snapshot) override;
    void request_session_recovery(const std::shared_ptr<const capture::CaptureReadState>& state) override;

private:
    Window& window_;
};

// The window as capture recovery sees it.
class WindowRecoveryPort final : public tracking::RecoveryWindowPort {
public:
    explicit WindowRecoveryPort(Window& window) : window_(window) {}
    void set_status(const std::string& text) override;
    // The Match History tab's table page (window_history.cpp).
    void set_records_page(std::int64_t page) override;
    void refresh_local() override;
    [[nodiscard]] bool window_open() const override;

private:
    Window& window_;
};

// The window as the rank road sees it.
class WindowRankPort final : public tracking::RankWindowPort {
public:
    explicit WindowRankPort(Window& window) : window_(window) {}
    [[nodiscard]] bool window_open() const override;
    void set_rank_status(const std::string& text) override;
    void set_advisor_rank_status(const std::string& text) override;
    [[nodiscard]] Value global_snapshot() const override;
    void set_global_snapshot(const Value& snapshot) override;
    void reset_global_attempt() override;
    void calculate() override;
    void load_global() override;
    void bind_fealt_region(const std::string& region) override;
    void refresh_follow_table() override;
    void select_timeline_region(const std::string& region) override;
    void set_collection_region(const std::string& region) override;
    void set_observer_region(const std::string& region) override;
    [[nodiscard]] std::string saved_active_region() const override;
    void save_active_region(const std::string& region) override;

private:
    Window& window_;
};

}  // namespace lorvane::ui
