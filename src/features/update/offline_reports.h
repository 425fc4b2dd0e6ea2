#pragma once

// The release self-test and platform smoke report modes: the order of their
// checks, their checkpoints and the forms of their reports. Everything the
// checks touch (files, Qt, the operating system) goes through the ports an
// adapter provides, so this workflow itself reads and writes nothing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/value.h"

namespace lorvane::update {

inline constexpr std::string_view UNKNOWN_SMOKE_MODE = "Unknown smoke probe mode";
// Kept for the record: a typed request cannot be anything else.
inline constexpr std::string_view EXPECTED_SMOKE_REQUEST = "Expected a smoke probe request";
inline constexpr std::string_view SMOKE_ALREADY_BEGUN = "Smoke probe has already begun";
inline constexpr std::string_view OFFLINE_SMOKE_FAILED = "Mac preview offline smoke failed";
inline constexpr std::string_view CA_BUNDLE_MISSING = "Packaged HTTPS CA bundle missing";
inline constexpr std::string_view RELATED_CATALOG_MISSING = "Packaged related-card catalog missing";
inline constexpr std::string_view GENERATION_POLICY_MISSING = "Packaged generation policy missing";
inline constexpr std::string_view ARTWORK_MISSING = "Packaged artwork missing";
inline constexpr std::string_view RELATED_FRAME_MISSING = "Packaged related-hover frame missing";
inline constexpr std::string_view RESTORE_CALLBACK_MISSING = "Saved-session startup callback did not run";
inline constexpr std::string_view QUEUED_WORKER_FAILED = "Queued worker signal failed";
inline constexpr std::string_view READER_NOT_RUNNING_GAME = "Hearthstone process not found";

inline constexpr std::string_view SMOKE_MODE_RELEASE = "release";
inline constexpr std::string_view SMOKE_MODE_PLATFORM = "platform";

// Thresholds a complete package must pass.
inline constexpr std::int64_t MIN_CA_CERTIFICATES = 100;
inline constexpr std::size_t MIN_RELATED_CATALOG_CARDS = 36000;
inline constexpr std::string_view EXAMPLE_RELATED_CARD = "CORE_EX1_116";
inline constexpr std::string_view EXAMPLE_RELATED_TOKEN = "EX1_116t";
inline constexpr std::string_view WELCOME_ARTWORK = "orsendi_welcome_hall.png";
inline constexpr std::string_view RELATED_FRAME_ARTWORK = "overlay_related_navy_frame.png";
inline constexpr std::string_view MARK_ARTWORK = "lorvane_mark.png";
inline constexpr std::string_view SPLASH_ARTWORK = "login_splash.jpg";
inline constexpr std::string_view READER_PROGRAM = "lorvane-reader.exe";
inline constexpr std::string_view QUEUED_WORKER_VALUE = "release-probe";
inline constexpr std::string_view PLATFORM_REPORT_SOURCE = "macos-preview-offline-smoke";
// The plain phrase stored and read back by the credential check.
inline constexpr std::string_view CREDENTIAL_PROBE_TEXT = "lorvane release probe";

// Side files of the release mode, beside the report.
inline constexpr std::string_view CRASH_LOG_SUFFIX = ".crash.log";
inline constexpr std::string_view LOGIN_PICTURE_SUFFIX = ".login.png";
inline constexpr std::string_view MAIN_PICTURE_SUFFIX = ".main.png";

// A check that failed without a text of its own.
class SmokeCheckError : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "SmokeCheckError"; }
};

struct SmokeProbeRequest {
    // ValueError UNKNOWN_SMOKE_MODE for a mode other than release or platform.
    explicit SmokeProbeRequest(std::filesystem::path report, std::string mode = std::string(SMOKE_MODE_RELEASE));

    std::filesystem::path report;
    std::string mode;
};

// A report mapping, frozen when made.
class SmokeReport {
public:
    explicit SmokeReport(Value values);
    [[nodiscard]] const Value& values() const noexcept { return values_; }
    // A copy with the keys in their order.
    [[nodiscard]] Value to_dict() const { return values_; }
    [[nodiscard]] bool ok() const;

private:
    Value values_;
};

struct CertificateProbe {
    bool check_hostname = false;
    bool verify_required = false;
};

struct SmokeProbeState {
    std::string phase = "new";  // "new", "running", "finished", "failed"
    std::string stage;
    std::optional<SmokeReport> report;
    std::string error;
};

// The native reader's decoded diagnose answer.
struct ReaderDiagnoseAnswer {
    bool ready = false;
    std::string error;
};

// Held for the length of a scope; leaving it (destruction) undoes what entering
// did. Destructors never throw.
class SmokeScope {
public:
    SmokeScope() = default;
    SmokeScope(const SmokeScope&) = delete;
    SmokeScope& operator=(const SmokeScope&) = delete;
    virtual ~SmokeScope() = default;
};
using SmokeScopeHandle = std::unique_ptr<SmokeScope>;
using SmokeCheckpoint = std::function<void(std::string_view)>;

// What the workflow asks of its adapter. Both modes use probe_scope,
// load_runtime, asset_present and write_report; the others belong to one mode
// and by default refuse with a StateError.
class SmokeProbePorts {
public:
    SmokeProbePorts() = default;
    SmokeProbePorts(const SmokeProbePorts&) = delete;
    SmokeProbePorts& operator=(const SmokeProbePorts&) = delete;
    virtual ~SmokeProbePorts() = default;

    virtual SmokeScopeHandle probe_scope(const SmokeProbeRequest& request) = 0;
    virtual void load_runtime() = 0;
    [[nodiscard]] virtual bool asset_present(std::string_view name) = 0;
    virtual void write_report(const SmokeReport& report) = 0;

    // Release mode.
    virtual void checkpoint(std::string_view stage);
    [[nodiscard]] virtual CertificateProbe certificates();
    [[nodiscard]] virtual std::int64_t certificate_ca_count();
    virtual void verify_update_key();
    virtual void create_application();
    [[nodiscard]] virtual Value card_metadata();
    [[nodiscard]] virtual std::size_t related_catalog_count();
    [[nodiscard]] virtual bool has_standard_sets();
    [[nodiscard]] virtual std::vector<std::pair<std::string, int>> example_related_cards();
    [[nodiscard]] virtual std::string reader_manifest();
    [[nodiscard]] virtual std::string reader_bytes(std::string_view name);
    [[nodiscard]] virtual bool reader_exists(std::string_view name);
    [[nodiscard]] virtual std::string credential_probe_base();
    [[nodiscard]] virtual std::optional<std::string> load_credential(const std::string& origin);
    [[nodiscard]] virtual bool save_credential(const std::string& origin, const std::string& value);
    virtual void delete_credential(const std::string& origin);
    virtual SmokeScopeHandle profile_scope(const SmokeCheckpoint& checkpoint);
    virtual void login(SmokeScope& profile);
    [[nodiscard]] virtual bool login_restored(SmokeScope& profile);
    [[nodiscard]] virtual bool save_login_image(SmokeScope& profile);
    [[nodiscard]] virtual std::vector<std::pair<std::string, std::string>> queued_worker(SmokeScope& profile);
    virtual void close_login(SmokeScope& profile);
    virtual SmokeScopeHandle main_scope(SmokeScope& profile);
    virtual void main_window(SmokeScope& main);
    [[nodiscard]] virtual bool main_visible(SmokeScope& main);
    [[nodiscard]] virtual bool save_main_image(SmokeScope& main);
    virtual void close_main(SmokeScope& main);
    [[nodiscard]] virtual std::string version();

    // Platform mode.
    [[nodiscard]] virtual ReaderDiagnoseAnswer diagnose();
    [[nodiscard]] virtual std::string architecture();
};

// Runs one report mode once over its ports.
class ClientSmokeProbe {
public:
    explicit ClientSmokeProbe(SmokeProbePorts& ports) : ports_(ports) {}

    // StateError SMOKE_ALREADY_BEGUN unless this probe is new (its state then
    // stays as it was). Any failure records phase "failed" with the last stage
    // and the failure's text (its kind when the text is empty), then leaves.
    SmokeReport run(const SmokeProbeRequest& request);
    [[nodiscard]] SmokeProbeState snapshot() const;

private:
    void reach(std::string_view stage, bool release);
    SmokeReport run_release();
    SmokeReport run_platform();
    void check_reader_files();
    void check_credentials();

    SmokeProbePorts& ports_;
    mutable std::mutex mutex_;
    SmokeProbeState state_;
};

// The report path with its last extension replaced by the suffix, or the
// suffix appended when it has none.
[[nodiscard]] std::filesystem::path smoke_side_file(const std::filesystem::path& report, std::string_view suffix);
// The one-line form of the release report and of the progress object.
[[nodiscard]] std::string release_report_text(const Value& values);
[[nodiscard]] std::string progress_report_text(std::string_view stage);
// The platform report: one member per line, indented by 2 blanks.
[[nodiscard]] std::string platform_report_text(const Value& values);
// A digest and name of one checksum line, or nullopt for a blank line;
// SmokeCheckError for a line without a name.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> parse_checksum_line(std::string_view line);

}  // namespace lorvane::update
