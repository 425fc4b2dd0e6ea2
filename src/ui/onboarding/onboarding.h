#pragma once

// Onboarding: the welcome dialog of one card universe. 0 ms after
// construction it loads and stores the active universe with its publication
// (resetting the account store when the stored universe differs), then
// either accepts at once (a universe already set up, no history, or an
// upload already used) or offers the player's HDT and saved-log histories
// for the universe's one history upload. Its actions run as the command
// group "onboarding" ("source", "import", "skip", "finish", "prepare").
//
// One background operation runs at a time, under the operation key
// "history-setup", on its own thread. The thread holds shared ownership of
// everything it touches (the stores, the clients, copies of the registry and
// reports), so closing or deleting the dialog while it runs is safe: its
// result and progress come back through a QtEventLoop bound to the dialog
// and are dropped once the dialog is closed or gone, and the write
// lifecycle's ticket ends only when the thread does.

#include "ui/core/show_hold.h"
#include "ui/onboarding/onboarding_view.h"

#include <any>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "features/onboarding/onboarding_flow.h"
#include "runtime/write_lifecycle.h"
#include "store/imports/history_sources.h"

class QCloseEvent;

namespace lorvane::account {
class Api;
class AccountStateStore;
}  // namespace lorvane::account

namespace lorvane::cards {
class MetadataCatalogRepository;
}

namespace lorvane::net {
class HttpsTransport;
}

namespace lorvane::runtime {
class OperationStateStore;
struct OperationStatusSnapshot;
}  // namespace lorvane::runtime

namespace lorvane::store {
class PersistentDataManager;
class HistoryUploadQuotaStore;
}  // namespace lorvane::store

namespace lorvane::ui {

class QtEventLoop;
class ShowHold;
class UiCommandBridge;
class UiCommandGroup;

inline constexpr const char* ONBOARDING_THREAD = "onboarding";
inline constexpr std::string_view ONBOARDING_COMMANDS = "onboarding";
inline constexpr std::string_view ONE_VERSION_AUTHORITY_TEXT = "Metadata and account require one version authority";

struct OnboardingOptions {
    // The public client's transport; the process transport when empty.
    std::shared_ptr<const net::HttpsTransport> transport;
    // The session's card metadata layers; a new repository on the account
    // state's registry when empty.
    std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog;
    // The account store; its own on the account database when empty, opened
    // on the account state's registry by the first preparation, off the GUI
    // thread (start-up hands it on to the main window).
    std::shared_ptr<store::PersistentDataManager> store;
    // Without a given store: what answers the account store in place of the
    // dialog's own open, called once off the GUI thread and on the account
    // state's registry (start-up's file read ahead); the dialog opens the
    // file itself when it answers null.
    std::function<std::shared_ptr<store::PersistentDataManager>()> open_store;
    // The operation status store; its own when empty.
    std::shared_ptr<runtime::OperationStateStore> operations;
    // The history-upload allowance store; its own over the store when empty.
    std::shared_ptr<store::HistoryUploadQuotaStore> quota_store;
    // The bridge the command group registers on; a private one when null.
    UiCommandBridge* ui_commands = nullptr;
    // Where the history sources are looked for; the environment's when empty.
    std::optional<store::HistorySourceLocator> locator;
    // Seconds since the epoch; the wall clock when empty.
    std::function<double()> clock;
    // The assets folder; the package's when empty.
    std::optional<std::filesystem::path> assets_root;
    // How long a held show waits for the first preparation (see ShowHold).
    int show_hold_grace_ms = SHOW_HOLD_GRACE_MS;
};

class Onboarding : public OnboardingView {
    Q_OBJECT

public:
    // Fails with ONE_VERSION_AUTHORITY_TEXT when the given catalog is not on
    // the account state's version registry.
    Onboarding(std::shared_ptr<account::Api> api, Value user, std::filesystem::path root, std::string public_origin,
               std::shared_ptr<account::AccountStateStore> account_state, OnboardingOptions options = {},
               QWidget* parent = nullptr);
    ~Onboarding() override;
    Onboarding(const Onboarding&) = delete;
    Onboarding& operator=(const Onboarding&) = delete;

    [[nodiscard]] std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog() const {
        return services_.catalog;
    }
    [[nodiscard]] const runtime::WriteLifecycle& writes() const noexcept { return *writes_; }
    // The account store: the given one, or once the first preparation has
    // opened it its own (null before).
    [[nodiscard]] const std::shared_ptr<store::PersistentDataManager>& store() const noexcept {
        return services_.store;
    }
    [[nodiscard]] const std::shared_ptr<account::Api>& public_client() const noexcept {
        return services_.public_client;
    }
    [[nodiscard]] const std::shared_ptr<account::AccountStateStore>& account_state() const noexcept {
        return account_state_;
    }
    [[nodiscard]] UiCommandGroup& commands() const noexcept { return *commands_; }
    [[nodiscard]] const onboarding::OnboardingFlow& flow() const noexcept { return flow_; }
    // The current public account data.
    [[nodiscard]] Value user() const;
    // The current status of "history-setup", null before the first operation.
    [[nodiscard]] std::shared_ptr<const runtime::OperationStatusSnapshot> operation_status() const;
    // The command the enter button sends: "finish" or "prepare".
    [[nodiscard]] const std::string& enter_command() const noexcept { return enter_command_; }

    // Marks the dialog closed, closes its command group and write lifecycle
    // (nothing new starts) and hides it. Also on a close event and whenever
    // the dialog finishes.
    void close_for_shutdown();
    [[nodiscard]] bool closed() const noexcept { return flow_.closed(); }

    // Held back while the first preparation runs (see ShowHold): a universe
    // already set up accepts without ever showing the dialog; choices, a
    // failure or the grace period show it.
    void setVisible(bool visible) override;
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class StoreOpener;
    using Body = std::function<std::any(const onboarding::OnboardingProgress& progress)>;
    using Completion = std::function<void(std::any value)>;

    void prepare(bool by_restart = false);
    void prepared(const onboarding::OnboardingPreparation& outcome);
    void show_choices();
    void select_source(const std::string& provider);
    void import_selected();
    void import_source(const std::string& provider);
    void begin_without_tracker();
    void finish();

    // Starts one background operation; false when it was not admitted.
    bool run_operation(onboarding::OnboardingOperation operation, Body body, Completion completion,
                       bool by_restart = false);
    void deliver(std::any value, const std::string& error);
    void deliver_result(std::any value, const std::string& error);
    void show_progress();
    void rebind_enter(std::string command, const QString& text);
    [[nodiscard]] std::string account_id() const;
    [[nodiscard]] std::optional<std::string> remembered_source() const;

    std::shared_ptr<account::AccountStateStore> account_state_;
    onboarding::OnboardingServices services_;
    // Opens the account store once, from whichever thread asks first; null
    // when the store was given.
    std::shared_ptr<StoreOpener> store_opener_;
    std::shared_ptr<runtime::OperationStateStore> operations_;
    std::shared_ptr<runtime::WriteLifecycle> writes_;
    std::shared_ptr<QtEventLoop> loop_;
    // Read by the worker before it posts anything.
    std::shared_ptr<std::atomic<bool>> closed_flag_;
    std::unique_ptr<UiCommandGroup> commands_;
    ShowHold* show_hold_ = nullptr;
    onboarding::OnboardingFlow flow_;
    Completion completion_;
    std::string enter_command_;
};

}  // namespace lorvane::ui
