#pragma once

// The two offline report modes of the program and their adapters. The
// release self-test checks the packaged files, the HTTPS client's
// certificates, the update key and the credential store, then runs the real
// sign-in dialog and the real main window offscreen on a throw-away profile
// with every network path cut off. The platform report loads the application,
// two pictures and the native reader's diagnose answer.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "features/update/offline_reports.h"
#include "tracking/reader/native_reader.h"

class QApplication;

namespace lorvane::net {
class HttpsTransport;
}

namespace lorvane::ui {

class Window;

inline constexpr std::string_view OFFLINE_RELEASE_SMOKE = "Offline release smoke test";
inline constexpr std::string_view WORKER_LEFT_GUI_THREAD = "Worker callback left the GUI thread";
inline constexpr std::string_view OFFLINE_WORKERS_UNFINISHED = "Offline smoke workers did not finish";
inline constexpr std::string_view RELEASE_PROBE_ORIGIN = "https://release-probe.invalid";
inline constexpr int LOGIN_REJECT_MS = 250;
inline constexpr int WORKER_REJECT_MS = 2000;
inline constexpr int MAIN_WINDOW_LOOP_MS = 300;
inline constexpr int SHUTDOWN_POLL_MS = 10;
inline constexpr int SHUTDOWN_WAIT_MS = 5000;
inline constexpr double PLATFORM_DIAGNOSE_LIMIT_SECONDS = 12.0;

// A transport whose every request fails with a TransportError OFFLINE_RELEASE_SMOKE.
[[nodiscard]] std::shared_ptr<const net::HttpsTransport> offline_smoke_transport();

// The operating system's credential store by origin.
struct SmokeCredentials {
    std::function<std::optional<std::string>(std::string_view origin)> load;
    std::function<bool(std::string_view origin, std::string_view value)> save;
    std::function<bool(std::string_view origin)> remove;
};

struct ReleaseSmokeOptions {
    // The folder that holds assets, native_reader and card_metadata.json; the
    // parent of the package assets folder when empty.
    std::optional<std::filesystem::path> package_root;
    // The platform's session-token store when empty.
    std::optional<SmokeCredentials> credentials;
    // The fatal-signal trace on an open descriptor, and its end; the
    // runtime's tracer when empty.
    std::function<void(int fd)> enable_trace;
    std::function<void()> disable_trace;
    // Makes a fresh empty folder for the throw-away profile (the adapter
    // deletes it); one below the system's temporary folder when empty.
    std::function<std::filesystem::path()> temporary_folder;
    // The base64 update public key; the build's own when empty.
    std::optional<std::string> update_public_key;
    // Loads the web engine the Stream Replays page reads with; when empty, the
    // program's reader module beside it (which brings the engine's libraries)
    // with every symbol resolved and its entry found. A process that does not
    // export what the module uses of the program (a test) gives its own.
    std::function<void()> load_web_runtime;
    // Called with the main window once it is shown.
    std::function<void(Window&)> main_window_shown;
    // Runs the worker check's job completion; the job lane's own delivery
    // (on the GUI thread) when empty.
    std::function<void(std::function<void()> completion)> worker_delivery;
};

class ReleaseSmokeAdapter final : public update::SmokeProbePorts {
public:
    explicit ReleaseSmokeAdapter(ReleaseSmokeOptions options = {});
    ~ReleaseSmokeAdapter() override;
    ReleaseSmokeAdapter(const ReleaseSmokeAdapter&) = delete;
    ReleaseSmokeAdapter& operator=(const ReleaseSmokeAdapter&) = delete;

    update::SmokeScopeHandle probe_scope(const update::SmokeProbeRequest& request) override;
    void checkpoint(std::string_view stage) override;
    void load_runtime() override;
    update::CertificateProbe certificates() override;
    std::int64_t certificate_ca_count() override;
    void verify_update_key() override;
    void create_application() override;
    Value card_metadata() override;
    std::size_t related_catalog_count() override;
    bool has_standard_sets() override;
    std::vector<std::pair<std::string, int>> example_related_cards() override;
    bool asset_present(std::string_view name) override;
    std::string reader_manifest() override;
    std::string reader_bytes(std::string_view name) override;
    bool reader_exists(std::string_view name) override;
    std::string credential_probe_base() override;
    std::optional<std::string> load_credential(const std::string& origin) override;
    bool save_credential(const std::string& origin, const std::string& value) override;
    void delete_credential(const std::string& origin) override;
    update::SmokeScopeHandle profile_scope(const update::SmokeCheckpoint& checkpoint) override;
    void login(update::SmokeScope& profile) override;
    bool login_restored(update::SmokeScope& profile) override;
    bool save_login_image(update::SmokeScope& profile) override;
    std::vector<std::pair<std::string, std::string>> queued_worker(update::SmokeScope& profile) override;
    void close_login(update::SmokeScope& profile) override;
    update::SmokeScopeHandle main_scope(update::SmokeScope& profile) override;
    void main_window(update::SmokeScope& main) override;
    bool main_visible(update::SmokeScope& main) override;
    bool save_main_image(update::SmokeScope& main) override;
    void close_main(update::SmokeScope& main) override;
    std::string version() override;
    void write_report(const update::SmokeReport& report) override;

    [[nodiscard]] const std::filesystem::path& package_root() const noexcept { return root_; }

private:
    ReleaseSmokeOptions options_;
    std::filesystem::path root_;
    std::optional<update::SmokeProbeRequest> request_;
    std::string version_;
    std::string public_key_;
    Value catalog_;
    std::unique_ptr<QApplication> application_;
};

class PlatformSmokeAdapter final : public update::SmokeProbePorts {
public:
    // Tests give a locator over a package of their own and a gateway with
    // the helper's environment (the caller keeps it alive); the running
    // platform's locator and the process's gateway otherwise.
    explicit PlatformSmokeAdapter(std::optional<tracking::NativeReaderExecutableLocator> locator = std::nullopt,
                                  std::optional<std::filesystem::path> assets_root = std::nullopt,
                                  tracking::NativeReaderGateway* gateway = nullptr);
    ~PlatformSmokeAdapter() override;
    PlatformSmokeAdapter(const PlatformSmokeAdapter&) = delete;
    PlatformSmokeAdapter& operator=(const PlatformSmokeAdapter&) = delete;

    update::SmokeScopeHandle probe_scope(const update::SmokeProbeRequest& request) override;
    void load_runtime() override;
    bool asset_present(std::string_view name) override;
    update::ReaderDiagnoseAnswer diagnose() override;
    std::string architecture() override;
    void write_report(const update::SmokeReport& report) override;

private:
    std::optional<tracking::NativeReaderExecutableLocator> locator_;
    std::optional<std::filesystem::path> assets_root_;
    tracking::NativeReaderGateway* gateway_ = nullptr;
    std::optional<update::SmokeProbeRequest> request_;
    std::unique_ptr<QApplication> application_;
};

// The entries of the two modes: a new probe over a new adapter. A failing
// check leaves as its error.
update::SmokeReport run_release_self_test(const std::filesystem::path& report, ReleaseSmokeOptions options = {});
update::SmokeReport run_platform_smoke(const std::filesystem::path& report);

}  // namespace lorvane::ui
