// tracking capture-recovery --profile ROOT --origin ORIGIN --user USER
//   --registry FILE --now ISO [--folder DIR]... [--patch TEXT]
//   [--batch-size N] [--hold-after-changes N]
//
// Capture recovery as the window runs it, without the window: the account
// store of the profile's account folder of ORIGIN and USER on a version
// registry scoped to that profile, account and FILE's universe; a result
// buffer, result gate and request builder on that registry; the metadata
// catalog of ROOT; and a CaptureRecoveryController on a Qt event loop, its
// coordinators' wall clock fixed at ISO (an instant with its offset) and
// their batch size N (default 32). FILE's registry is written into the store
// as "card_universe_registry" (as the window does when a registry is
// applied), then the incomplete job is requested and one session job per
// --folder (boundary: the folder's Power.log size; patch: TEXT, else the
// patch the folder's Hearthstone.log names).
//
// Prints compact ASCII JSON lines, each flushed at once:
//   {"changes":n}  after the n-th commit that changed the store's history,
//                  on the committing thread; with --hold-after-changes N the
//                  N-th such call then blocks its thread for good (for crash
//                  tests: the recovery thread, inside its write scope, after
//                  the commit);
//   {"kind":K,"report":{"examined","recovered","skipped","conflicts",
//    "reclassified","stale"},"error":E}  per finished job (report null when
//                  none);
//   {"done":true}  once nothing is pending or running; the command then
//                  exits 0.
#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/file_read.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "capture/logs/session_locator.h"
#include "capture/session/hearthstone_reader.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/named_thread.h"
#include "runtime/profile/profile_paths.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/snapshot_leases.h"
#include "store/persistent_data.h"
#include "tool/tracking_commands.h"
#include "tracking/recording/post_match_processor.h"
#include "tracking/recovery/capture_recovery_controller.h"
#include "ui/core/qt_event_loop.h"

namespace lorvane::tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* TRACKING_CAPTURE_RECOVERY_USAGE =
    "capture-recovery --profile ROOT --origin ORIGIN --user USER --registry FILE --now ISO [--folder DIR]... "
    "[--patch TEXT] [--batch-size N] [--hold-after-changes N]";

struct TrackingCaptureRecoveryOptions {
    std::string profile;
    std::string origin;
    std::string user;
    fs::path registry;
    double now = 0;
    std::vector<fs::path> folders;
    std::optional<std::string> patch;
    std::size_t batch_size = tracking::DEFAULT_RECOVERY_BATCH;
    std::optional<std::int64_t> hold_after;
};

std::optional<std::int64_t> positive(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
    return value;
}

// Epoch seconds of an ISO time with its offset.
std::optional<double> instant_of(const std::string& text) {
    try {
        const IsoTime time = parse_iso_time(text);
        if (!time.aware()) return std::nullopt;
        return static_cast<double>(time.instant().time_since_epoch().count()) / 1e6;
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

std::optional<TrackingCaptureRecoveryOptions> tracking_capture_recovery_parse(const Args& args) {
    TrackingCaptureRecoveryOptions options;
    std::optional<double> now;
    std::optional<std::int64_t> batch_size;
    const auto add_folder = [&options](const std::string& value) {
        options.folders.emplace_back(value);
        return true;
    };
    const bool read = read_options(args, {{"--profile", assign_to(options.profile)},
                                          {"--origin", assign_to(options.origin)},
                                          {"--user", assign_to(options.user)},
                                          {"--registry", assign_to(options.registry)},
                                          {"--now", parse_to(now, instant_of)},
                                          {"--folder", add_folder},
                                          {"--patch", assign_to(options.patch)},
                                          {"--batch-size", parse_to(batch_size, positive)},
                                          {"--hold-after-changes", parse_to(options.hold_after, positive)}});
    if (!read || options.profile.empty() || options.origin.empty() || options.user.empty() ||
        options.registry.empty() || !now) {
        return std::nullopt;
    }
    options.now = *now;
    if (batch_size) options.batch_size = static_cast<std::size_t>(*batch_size);
    return options;
}

// Whole lines from any thread.
void tracking_capture_recovery_print(const Value& line) {
    static std::mutex lock;
    const std::string text = write_json(line, JsonFormat::compact_ascii());
    const std::lock_guard hold(lock);
    std::cout << text << std::endl;
}

Value report_value(const std::optional<tracking::RecoveryReport>& report) {
    if (!report) return Value();
    return Value::map({
        {"examined", Value(report->examined)},
        {"recovered", Value(report->recovered)},
        {"skipped", Value(report->skipped)},
        {"conflicts", Value(report->conflicts)},
        {"reclassified", Value(report->reclassified)},
        {"stale", Value(report->stale)},
    });
}

// The window's side of recovery needs nothing shown here: the ready lines
// say it all.
class SilentPort final : public tracking::RecoveryWindowPort {
public:
    void set_status(const std::string&) override {}
    void set_records_page(std::int64_t) override {}
    void refresh_local() override {}
    [[nodiscard]] bool window_open() const override { return true; }
};

int capture_recovery(const Args& args) {
    const std::optional<TrackingCaptureRecoveryOptions> options = tracking_capture_recovery_parse(args);
    if (!options) return tracking_usage(TRACKING_CAPTURE_RECOVERY_USAGE);

    const FileContent file = read_whole_file(options->registry);
    if (!file.ok()) {
        std::cerr << "Cannot read " << options->registry.string() << ": " << std::strerror(file.error) << '\n';
        return 1;
    }
    const Value registry = parse_json(file.bytes);

    int argc = 1;
    char name[] = "lorvane-test-tool";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    const auto account = runtime::resolve_profile_paths(options->profile).account(options->origin, Value(options->user));
    fs::create_directories(account.root());
    auto versions = std::make_shared<runtime::DatasetVersionRegistry>(options->profile);
    const Value* uid = registry.is_map() ? registry.find("universe_uid") : nullptr;
    (void)versions->bind_scope({.session_epoch = 1,
                                .account_id = std::optional<std::string>(options->user),
                                .universe_epoch = 1,
                                .universe_uid = uid != nullptr && uid->is_string() ? uid->as_string() : std::string()});
    auto store = std::make_shared<store::PersistentDataManager>(account.database(), nullptr, versions);
    auto buffer = std::make_shared<runtime::ResultBuffer>();
    auto gate = std::make_shared<runtime::CalculationResultGate>(versions);
    auto builder = std::make_shared<runtime::CalculationRequestBuilder>(
        std::make_shared<runtime::SnapshotLeaseProvider>(versions, std::map<runtime::DatasetRef, runtime::SourceReader>{}));
    auto metadata = std::make_shared<cards::MetadataCatalogRepository>(fs::path(options->profile));

    (void)store->cache(tracking::CARD_UNIVERSE_REGISTRY, registry);

    const std::optional<std::int64_t> hold_after = options->hold_after;
    auto changes = std::make_shared<std::atomic<std::int64_t>>(0);
    store->set_on_changed([changes, hold_after] {
        const std::int64_t count = ++*changes;
        tracking_capture_recovery_print(Value::map({{"changes", Value(count)}}));
        if (hold_after && count == *hold_after) {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }
    });

    QObject context;
    auto loop = std::make_shared<ui::QtEventLoop>(&context);
    tracking::RecoveryOptions recovery;
    recovery.batch_size = options->batch_size;
    const double now = options->now;
    recovery.clock = contract::TimeBucketClock([now] { return now; });
    SilentPort port;
    tracking::CaptureRecoveryController controller(store, options->profile, buffer, loop, metadata, builder, gate,
                                                   port, nullptr, recovery);

    tracking::RecoveryBridge* const bridge = controller.worker().get();
    bool done = false;
    const auto finish_when_idle = [&done, bridge] {
        if (done || bridge->active() || bridge->pending() > 0) return;
        done = true;
        tracking_capture_recovery_print(Value::map({{"done", Value(true)}}));
        QCoreApplication::quit();
    };
    bridge->set_on_ready([&controller, loop, finish_when_idle](const std::string& kind,
                                                             const std::optional<tracking::RecoveryReport>& report,
                                                             const std::string& error) {
        tracking_capture_recovery_print(Value::map({{"kind", Value(kind)}, {"report", report_value(report)}, {"error", Value(error)}}));
        controller.finished(kind, report, error);
        // After the bridge's own pump has run.
        loop->post(finish_when_idle);
    });

    (void)controller.request_incomplete();
    for (const fs::path& folder : options->folders) {
        capture::CaptureReadState state;
        state.log_dir = folder;
        state.power_path = folder / "Power.log";
        state.decks_path = folder / "Decks.log";
        std::error_code error;
        const auto size = fs::file_size(folder / "Power.log", error);
        state.session_startup_size = error ? 0 : static_cast<std::int64_t>(size);
        state.patch = options->patch ? *options->patch : capture::LogSessionLocator().read_patch(folder);
        (void)controller.request_session(state);
    }
    loop->post(finish_when_idle);
    const int status = app.exec();
    controller.shutdown();
    runtime::join_named_threads();
    return status;
}

}  // namespace

LORVANE_TRACKING_SUBCOMMAND("capture-recovery", capture_recovery);

}  // namespace lorvane::tool
