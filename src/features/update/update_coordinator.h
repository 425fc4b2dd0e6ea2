#pragma once

// The self-updater's state machine: when to check, download, prepare and
// install, what the update button shows, which dialogs appear and which
// worker results are still wanted. Everything outside it is a port. Every
// method runs on the GUI thread; workers get captured values only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/value.h"

namespace lorvane::update {

// A prepared install command; made and launched by the installation side.
struct InstallPlan;
using InstallPlanPtr = std::shared_ptr<const InstallPlan>;

inline constexpr std::string_view TEXT_CHECKING = "Checking update…";
inline constexpr std::string_view TEXT_CHECK_UPDATES = "Check updates";
inline constexpr std::string_view TEXT_INSTALL_PREFIX = "Install ";
inline constexpr std::string_view TEXT_DOWNLOADING = "Downloading…";
inline constexpr std::string_view TEXT_PREPARING = "Preparing update…";
inline constexpr std::string_view TEXT_WAITING = "Update ready · waiting for idle";
inline constexpr std::string_view TEXT_WAITING_TOOLTIP =
    "The update will install and restart automatically after the current match or task finishes.";
inline constexpr std::string_view TEXT_INSTALLING = "Installing and restarting…";
inline constexpr std::string_view TEXT_CHECK_FAILED_TOOLTIP =
    "Update check failed. Automatic checks will retry; click to retry now.";
inline constexpr std::string_view TEXT_DIALOG_TITLE = "Application updates";
inline constexpr std::string_view TEXT_COULD_NOT_CHECK = "Could not check for an update.";
inline constexpr std::string_view TEXT_UP_TO_DATE_PREFIX = "Lorvane ";
inline constexpr std::string_view TEXT_UP_TO_DATE_SUFFIX = " is up to date.";
inline constexpr std::string_view TEXT_RELEASE_TOOLTIP =
    "Update and restart automatically. History and settings are preserved.";
inline constexpr std::string_view TEXT_DOWNLOAD_FAILED = "Update download failed";
inline constexpr std::string_view TEXT_COULD_NOT_START = "Update could not start";
inline constexpr std::string_view TEXT_WILL_RETRY = " Automatic checks will retry.";
inline constexpr std::string_view DIALOG_INFORMATION = "information";
inline constexpr std::string_view DIALOG_WARNING = "warning";

enum class UpdatePhase : std::uint8_t { idle, checking, available, failed, downloading, preparing, waiting, installing, closed };

// "idle", "checking", ...
[[nodiscard]] std::string_view phase_name(UpdatePhase phase) noexcept;

// What a worker hands back: a check's release (or nothing), a downloaded
// path, or a prepared plan.
using WorkValue = std::variant<std::monostate, std::optional<Value>, std::filesystem::path, InstallPlanPtr>;
using Work = std::function<WorkValue()>;
using ProgressReporter = std::function<void(int)>;

// An operation that takes a progress reporter.
struct ProgressWork {
    std::function<WorkValue(ProgressReporter)> operation;

    [[nodiscard]] Work bind_progress(ProgressReporter reporter) const;
    // Runs with a reporter that ignores every value.
    WorkValue operator()() const;
};

// What the coordinator hands to `run`: the fenced completion, the phase at
// dispatch time and whether the run was manual.
struct UpdateDelivery {
    std::function<bool(WorkValue, std::string)> complete;
    UpdatePhase phase = UpdatePhase::idle;
    bool manual = false;

    // True when the completion was applied, false when it was refused.
    bool operator()(WorkValue value, std::string error) const;
};

// One change of the button and at most one dialog; nothing leaves a field.
struct UpdateDisplay {
    std::optional<std::string> status;
    std::optional<bool> enabled;
    std::optional<std::string> tooltip;
    std::string dialog_kind;
    std::string dialog_title;
    std::string dialog_text;
    bool operator==(const UpdateDisplay&) const = default;
};

struct UpdateState {
    std::optional<Value> release;
    bool busy = false;
    bool install_after_check = false;
    UpdatePhase phase = UpdatePhase::idle;
    bool closed = false;
    std::uint64_t generation = 0;
};

using CheckRelease = std::function<std::optional<Value>(const std::string& manifest_url, const std::string& public_key,
                                                        const std::string& version, const std::string& platform,
                                                        const std::string& architecture)>;

struct UpdateOptions {
    bool supported = false;
    bool store_managed = false;
    std::string platform;
    std::string architecture;
    std::string manifest_url;
    std::string public_key;
    std::string version;
    // Runs the operation on a worker and later calls the delivery with
    // (value, error text) on the GUI thread. A download's operation reports
    // progress through bind_progress.
    std::function<void(ProgressWork, UpdateDelivery)> run;
    std::function<void(const UpdateDisplay&)> present;
    // Called on the worker with the captured values.
    CheckRelease check_release;
    std::function<ProgressWork(Value release)> download_job;
    std::function<Work(std::filesystem::path path, Value release, std::string platform)> prepare_job;
    std::function<void()> open_store;
    std::function<void(InstallPlanPtr)> install_ready;
    // A click without a known release; default: a manual check.
    std::function<void()> request_check;
    // Download a found release at once, without a click.
    bool automatic = true;
    // Whether installing is allowed now; default always.
    std::function<bool()> can_install;
};

class UpdateCoordinator {
public:
    explicit UpdateCoordinator(UpdateOptions options);
    ~UpdateCoordinator();
    UpdateCoordinator(const UpdateCoordinator&) = delete;
    UpdateCoordinator& operator=(const UpdateCoordinator&) = delete;

    void check(bool manual = true);
    void click();
    void download();
    void checked(std::optional<Value> release, const std::string& error, bool manual);
    // A download result; without the captured release and platform the
    // current ones are used.
    void downloaded(const std::filesystem::path& path, const std::string& error);
    void prepared(InstallPlanPtr plan, const std::string& error);
    void resume_install();
    void launch_failed(const std::string& error);
    void close();
    [[nodiscard]] UpdateState snapshot() const;

private:
    void downloaded_with(const std::filesystem::path& path, const std::string& error, const Value& release,
                         const std::string& platform);
    void present(UpdateDisplay display) const;
    void failure(std::string_view title, const std::string& error);
    void dispatch(ProgressWork work, bool manual, std::function<void(WorkValue, std::string)> completion);
    [[nodiscard]] std::string install_text() const;

    UpdateOptions options_;
    std::optional<Value> release_;
    bool busy_ = false;
    bool install_after_check_ = false;
    bool closed_ = false;
    UpdatePhase phase_ = UpdatePhase::idle;
    std::uint64_t generation_ = 0;
    bool automatic_run_ = false;
    InstallPlanPtr pending_;
    // Completions hold it weakly, so a late one after destruction is refused.
    std::shared_ptr<UpdateCoordinator*> self_;
};

}  // namespace lorvane::update
