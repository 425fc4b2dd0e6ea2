#pragma once

// The welcome dialog's GUI-side state: whether an operation runs, whether the
// dialog is closed, what preparation found (registry, reports, paths,
// allowance), the selected source, and the scope and token of the last
// operation. It decides what a delivered result or progress report does, so
// the dialog only carries the decisions out. Every method runs on the GUI
// thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/session/account_state_store.h"
#include "base/value.h"
#include "features/onboarding/onboarding_view_model.h"
#include "runtime/calculation/operation_state.h"
#include "store/imports/history_sources.h"

namespace lorvane::account {
class Api;
}  // namespace lorvane::account

namespace lorvane::cards {
class MetadataCatalogRepository;
}  // namespace lorvane::cards

namespace lorvane::store {
class PersistentDataManager;
class HistoryUploadQuotaStore;
}  // namespace lorvane::store

namespace lorvane::onboarding {

inline constexpr std::string_view HISTORY_SETUP_OPERATION = "history-setup";
inline constexpr std::string_view ONBOARDING_COMPLETED_PREFIX = "onboarding_completed:";
inline constexpr std::string_view ONBOARDING_SOURCE_PREFIX = "onboarding_source:";
inline constexpr std::string_view UNIVERSE_CHANGED_PREFIX = "The universe changed. ";
inline constexpr std::string_view UNIVERSE_CHANGED_CODE = "IMPORT_UNIVERSE_CHANGED";
inline constexpr std::string_view NO_ELIGIBLE_MATCHES =
    "No eligible Ranked Standard matches in this source. Try the other source or continue with local history.";
inline constexpr std::string_view UNIVERSE_BEING_UPDATED = "Your universe is being updated. Please retry in a moment.";
inline constexpr std::string_view UNIVERSE_WITHOUT_IDENTITY_TEXT =
    "The active universe has no identity. Please retry after it is published.";
inline constexpr std::string_view OPEN_ADVISOR = "Open advisor";
inline constexpr std::string_view CARD_UNIVERSE_REGISTRY_KEY = "card_universe_registry";
inline constexpr std::string_view CAPTURE_SETTINGS_KEY = "capture";
inline constexpr std::string_view HISTORY_STATUS_PATH = "/imports/hdt/status";
inline constexpr std::string_view DISCOVERING_HDT = "Discovering your HDT battle history\u2026";
inline constexpr std::string_view DISCOVERING_HEARTHSTONE = "Discovering your Hearthstone battle history\u2026";
inline constexpr std::string_view CONNECTING_MATCHES = "Connecting your matches to Orsendi\u2026";
inline constexpr std::string_view RECOGNIZING_DECKS = "Recognizing your decks and preparing your advisor\u2026";

// What the dialog's background work runs on. The worker holds these shared,
// so they outlive a dialog that closes while it runs.
struct OnboardingServices {
    // The signed-in account client and the token-less public data client.
    std::shared_ptr<account::Api> api;
    std::shared_ptr<account::Api> public_client;
    // The account store and its history-upload allowance store.
    std::shared_ptr<store::PersistentDataManager> store;
    std::shared_ptr<store::HistoryUploadQuotaStore> quota_store;
    std::shared_ptr<cards::MetadataCatalogRepository> catalog;
    // The profile root and the account folder in it.
    std::filesystem::path root;
    std::filesystem::path account_folder;
    // Where the history sources are looked for.
    store::HistorySourceLocator locator;
    // Seconds since the epoch; the wall clock when empty.
    std::function<double()> clock;
};

// The registry with its publication: statistics, their classifier edition and
// the assembly; when any of it fails, the active classifier merged into what
// was reached; when that fails too, what was reached.
[[nodiscard]] Value onboarding_with_publication(account::Api& public_client, const Value& card_registry);

// A progress report of the running operation.
using OnboardingProgress = std::function<void(const std::string& message)>;

// Whether onboarding of the universe was completed: its
// "onboarding_completed:" key holds a value.
[[nodiscard]] bool onboarding_completed(const store::PersistentDataManager& store, std::string_view universe_uid);
// True when a cached "onboarding_completed:" value is a completion mark: the
// store answers an empty list for a key without a row, which marks nothing.
[[nodiscard]] bool completion_marked(const Value& cached);
// Records that onboarding of the universe was completed at the given time
// (seconds since the epoch).
void mark_onboarding_completed(store::PersistentDataManager& store, std::string_view universe_uid, double at);

// Loads the active universe and decides what onboarding still needs:
// the registry with its publication (stored, the store reset first when it
// held another universe), then, unless onboarding of it was completed, the
// allowance and both sources' reports and paths. Failures pass as errors.
// `store_ready`, when given, is called once the server has answered the card
// collection request and before the store is first read; it makes
// `services.store` available, so the account file may open meanwhile.
[[nodiscard]] OnboardingPreparation prepare_universe(const OnboardingServices& services, const Value& user,
                                                     const OnboardingProgress& progress,
                                                     const std::function<void()>& store_ready = {});

// Imports one source locally and uploads it as the universe's history
// upload; the upload's final report.
[[nodiscard]] Value import_source_body(const OnboardingServices& services, const Value& user,
                                       std::string_view provider, const std::optional<std::string>& path,
                                       const Value& report, const Value& registry,
                                       const OnboardingProgress& progress);

// Imports the detected Hearthstone logs locally, without eligibility test
// and without upload; the migration's report.
[[nodiscard]] Value local_history_body(const OnboardingServices& services, const std::optional<std::string>& path,
                                       const Value& report, const Value& registry,
                                       const OnboardingProgress& progress);

// The background operations of the dialog.
enum class OnboardingOperation { preparation, import, local_history };

// What a delivered result asks of the dialog.
struct OnboardingDelivery {
    enum class Kind {
        // The dialog is closed: nothing at all.
        dropped,
        // Another account session: busy is cleared, the result is dropped.
        out_of_scope,
        // A failure: act on the error model.
        failure,
        // Hand the value to the operation's completion step.
        success,
    };
    Kind kind = Kind::dropped;
    OnboardingOperation operation = OnboardingOperation::preparation;
    OnboardingErrorModel error;
};

class OnboardingFlow {
public:
    [[nodiscard]] bool busy() const noexcept { return busy_; }
    [[nodiscard]] bool closed() const noexcept { return closed_; }

    // Whether an operation may start now: open, idle, with a session scope.
    [[nodiscard]] bool may_start(const std::optional<account::AccountScope>& scope) const noexcept {
        return !closed_ && !busy_ && scope.has_value();
    }
    // An operation started for the scope; by_restart tells that preparation
    // runs again after a universe change rather than on a player's action.
    void begin(OnboardingOperation operation, account::AccountScope scope, bool by_restart = false);
    // The operation's token once the operation store gave it.
    void started(runtime::OperationToken token) { token_ = std::move(token); }
    // The worker could not be started.
    void abandon() noexcept { busy_ = false; }

    // A result on the GUI thread; scope_current tells whether the account
    // store still has the delivery scope.
    [[nodiscard]] OnboardingDelivery deliver(bool scope_current, std::string_view error_text);

    // Whether a progress signal may change the status line.
    [[nodiscard]] bool takes_progress(bool scope_current) const noexcept {
        return !closed_ && scope_current && token_.has_value();
    }

    void close() noexcept {
        closed_ = true;
    }

    // Preparation's findings.
    void take_preparation(const OnboardingPreparation& outcome);
    void take_registry(Value registry) { registry_ = std::move(registry); }
    void take_allowance(Value allowance) { allowance_ = std::move(allowance); }
    void clear_reports() { reports_ = Value(); }
    // A universe change: registry, reports, paths and allowance forgotten.
    void forget_universe();

    [[nodiscard]] const Value& registry() const noexcept { return registry_; }
    [[nodiscard]] bool has_registry() const noexcept { return registry_.is_map() && registry_.size() > 0; }
    // The registry's universe_uid, empty without one.
    [[nodiscard]] std::string universe_uid() const;
    [[nodiscard]] const Value& reports() const noexcept { return reports_; }
    [[nodiscard]] const Value& paths() const noexcept { return paths_; }
    [[nodiscard]] const Value& allowance() const noexcept { return allowance_; }
    // The detected path of a provider, nothing when it was not found.
    [[nodiscard]] std::optional<std::string> path_of(std::string_view provider) const;

    [[nodiscard]] const std::optional<std::string>& selected() const noexcept { return selected_; }
    void select(std::string provider) { selected_ = std::move(provider); }

    // The choices over the current findings and the remembered source.
    [[nodiscard]] OnboardingChoicesModel choices(const std::optional<std::string>& remembered) const;

    [[nodiscard]] const std::optional<account::AccountScope>& delivery_scope() const noexcept { return scope_; }
    [[nodiscard]] const std::optional<runtime::OperationToken>& token() const noexcept { return token_; }

private:
    bool busy_ = false;
    bool closed_ = false;
    OnboardingOperation operation_ = OnboardingOperation::preparation;
    // The running preparation was started by a universe change.
    bool restarting_ = false;
    Value registry_;
    Value reports_;
    Value paths_;
    Value allowance_;
    std::optional<std::string> selected_;
    std::optional<account::AccountScope> scope_;
    std::optional<runtime::OperationToken> token_;
};

// The failure text of a worker error: its text, the kind's name when that is
// empty, and "The universe changed. " before it when the server answered
// with the universe-changed code.
[[nodiscard]] std::string onboarding_failure_text(std::string_view text, std::string_view kind,
                                                  std::string_view server_code);

}  // namespace lorvane::onboarding
