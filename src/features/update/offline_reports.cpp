/*
 * Runs a one-time self-check of the client and turns the outcome into a JSON report. run() claims
 * the probe, picks the release or the platform sequence, hands the report to the ports object and
 * records the result in a state that snapshot() can copy from another thread. The checks reach the
 * application through those ports, whose defaults here refuse the call. In the release sequence a
 * failed requirement throws and ends the run, while the platform sequence gathers its findings
 * into the report first.
 */
#include "features/update/offline_reports.h"

#include <exception>
#include <typeinfo>

#include "base/json.h"
#include "base/sha256.h"

namespace lorvane::update {

namespace {

constexpr std::string_view SMOKE_PORT_NOT_OFFERED = "This smoke probe port is not offered by the adapter";
constexpr std::string_view SMOKE_BLANKS = " \t\r\n\v\f";

[[noreturn]] void smoke_port_refused() { throw StateError(std::string(SMOKE_PORT_NOT_OFFERED)); }

[[noreturn]] void smoke_check_failed(std::string_view text = {}) {
    throw SmokeCheckError(std::string(text));
}

void smoke_require(bool holds, std::string_view text = {}) {
    if (!holds) smoke_check_failed(text);
}

// A parsed value counts as present when it is neither null, false, zero nor empty.
bool smoke_value_present(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::null: return false;
        case Value::Kind::boolean: return value.as_bool();
        case Value::Kind::integer: return value.as_int() != 0;
        case Value::Kind::real: return value.as_double() != 0.0;
        case Value::Kind::string: return !value.as_string().empty();
        case Value::Kind::object: return true;
        default: return value.size() > 0;
    }
}

std::string_view smoke_trim(std::string_view text) {
    const auto first = text.find_first_not_of(SMOKE_BLANKS);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(SMOKE_BLANKS);
    return text.substr(first, last - first + 1);
}

// Rethrows the stored exception to sort it by type. Checks that pass no text throw with an empty
// message, so the error's kind, or the type name for other exceptions, stands in for it.
std::string smoke_failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        const std::string text = e.what();
        return text.empty() ? std::string(e.kind()) : text;
    } catch (const std::exception& e) {
        const std::string text = e.what();
        return text.empty() ? std::string(typeid(e).name()) : text;
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace

SmokeProbeRequest::SmokeProbeRequest(std::filesystem::path report_path, std::string probe_mode)
    : report(std::move(report_path)), mode(std::move(probe_mode)) {
    // Tests the member because the parameter has already been moved from. With unknown modes
    // refused here, run() can treat whatever is not the release mode as platform.
    if (mode != SMOKE_MODE_RELEASE && mode != SMOKE_MODE_PLATFORM) throw ValueError(std::string(UNKNOWN_SMOKE_MODE));
}

SmokeReport::SmokeReport(Value values) : values_(std::move(values)) {}

bool SmokeReport::ok() const {
    const Value* ok = values_.find("ok");
    return ok != nullptr && ok->is_bool() && ok->as_bool();
}

// Each default throws StateError, so a port an adapter leaves out fails loudly when a sequence
// reaches it. The platform sequence uses only diagnose and architecture from this group, so its
// adapter can leave the others alone.
void SmokeProbePorts::checkpoint(std::string_view) { smoke_port_refused(); }
CertificateProbe SmokeProbePorts::certificates() { smoke_port_refused(); }
std::int64_t SmokeProbePorts::certificate_ca_count() { smoke_port_refused(); }
void SmokeProbePorts::verify_update_key() { smoke_port_refused(); }
void SmokeProbePorts::create_application() { smoke_port_refused(); }
Value SmokeProbePorts::card_metadata() { smoke_port_refused(); }
std::size_t SmokeProbePorts::related_catalog_count() { smoke_port_refused(); }
bool SmokeProbePorts::has_standard_sets() { smoke_port_refused(); }
std::vector<std::pair<std::string, int>> SmokeProbePorts::example_related_cards() { smoke_port_refused(); }
std::string SmokeProbePorts::reader_manifest() { smoke_port_refused(); }
std::string SmokeProbePorts::reader_bytes(std::string_view) { smoke_port_refused(); }
bool SmokeProbePorts::reader_exists(std::string_view) { smoke_port_refused(); }
std::string SmokeProbePorts::credential_probe_base() { smoke_port_refused(); }
std::optional<std::string> SmokeProbePorts::load_credential(const std::string&) { smoke_port_refused(); }
bool SmokeProbePorts::save_credential(const std::string&, const std::string&) { smoke_port_refused(); }
void SmokeProbePorts::delete_credential(const std::string&) { smoke_port_refused(); }
SmokeScopeHandle SmokeProbePorts::profile_scope(const SmokeCheckpoint&) { smoke_port_refused(); }
void SmokeProbePorts::login(SmokeScope&) { smoke_port_refused(); }
bool SmokeProbePorts::login_restored(SmokeScope&) { smoke_port_refused(); }
bool SmokeProbePorts::save_login_image(SmokeScope&) { smoke_port_refused(); }
std::vector<std::pair<std::string, std::string>> SmokeProbePorts::queued_worker(SmokeScope&) {
    smoke_port_refused();
}
void SmokeProbePorts::close_login(SmokeScope&) { smoke_port_refused(); }
SmokeScopeHandle SmokeProbePorts::main_scope(SmokeScope&) { smoke_port_refused(); }
void SmokeProbePorts::main_window(SmokeScope&) { smoke_port_refused(); }
bool SmokeProbePorts::main_visible(SmokeScope&) { smoke_port_refused(); }
bool SmokeProbePorts::save_main_image(SmokeScope&) { smoke_port_refused(); }
void SmokeProbePorts::close_main(SmokeScope&) { smoke_port_refused(); }
std::string SmokeProbePorts::version() { smoke_port_refused(); }
ReaderDiagnoseAnswer SmokeProbePorts::diagnose() { smoke_port_refused(); }
std::string SmokeProbePorts::architecture() { smoke_port_refused(); }

SmokeReport ClientSmokeProbe::run(const SmokeProbeRequest& request) {
    {
        const std::lock_guard lock(mutex_);
        // Test and change happen under one lock, so of two simultaneous callers only one gets
        // through. The refusal is thrown outside the try block below, which leaves the state of
        // the first run untouched.
        if (state_.phase != "new") throw StateError(std::string(SMOKE_ALREADY_BEGUN));
        state_ = SmokeProbeState{"running", "", std::nullopt, ""};
    }
    try {
        std::optional<SmokeReport> report;
        {
            // Held until the report is written and released at the end of the block, before the
            // phase becomes finished.
            const SmokeScopeHandle scope = ports_.probe_scope(request);
            report.emplace(request.mode == SMOKE_MODE_RELEASE ? run_release() : run_platform());
            // Written before the ok test, so a platform run with, say, a missing asset still
            // leaves its report behind and then fails.
            ports_.write_report(*report);
            if (!report->ok()) throw StateError(std::string(OFFLINE_SMOKE_FAILED));
        }
        const std::lock_guard lock(mutex_);
        state_.phase = "finished";
        state_.report = *report;
        return *report;
    } catch (...) {
        const std::string text = smoke_failure_text(std::current_exception());
        {
            const std::lock_guard lock(mutex_);
            state_.phase = "failed";
            state_.report.reset();
            state_.error = text;
        }
        throw;
    }
}

SmokeProbeState ClientSmokeProbe::snapshot() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

void ClientSmokeProbe::reach(std::string_view stage, bool release) {
    {
        const std::lock_guard lock(mutex_);
        state_.phase = "running";
        state_.stage = std::string(stage);
    }
    // Called after the lock is released, so a port that takes a snapshot() from its checkpoint
    // does not deadlock. Platform runs skip it because their adapter need not offer that port.
    if (release) ports_.checkpoint(stage);
}

void ClientSmokeProbe::check_reader_files() {
    const std::string manifest = ports_.reader_manifest();
    std::string_view rest = manifest;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        // Without a newline, end is npos and substr takes the whole remainder, so a last line
        // lacking its line break is still checked.
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const auto entry = parse_checksum_line(line);
        if (!entry) continue;
        smoke_require(sha256_hex(ports_.reader_bytes(entry->second)) == entry->first);
    }
    // The loop judges only what the manifest lists; the program itself is required separately,
    // even if no line names it.
    smoke_require(ports_.reader_exists(READER_PROGRAM));
}

// Requires that nothing is stored under the probe's origin, then saves a text and expects to read
// the same text back. Deletion is attempted whether the checks pass or fail, so a leftover that
// makes the first check fail is not kept for the next run.
void ClientSmokeProbe::check_credentials() {
    const std::string origin = ports_.credential_probe_base();
    try {
        smoke_require(!ports_.load_credential(origin).has_value());
        const std::string probe(CREDENTIAL_PROBE_TEXT);
        smoke_require(ports_.save_credential(origin, probe));
        smoke_require(ports_.load_credential(origin) == probe);
    } catch (...) {
        try {
            ports_.delete_credential(origin);
        } catch (...) {
            // The check's own failure is the one to report.
        }
        throw;
    }
    // Outside the try block, so that a failed deletion is itself reported and not attempted a
    // second time.
    ports_.delete_credential(origin);
}

SmokeReport ClientSmokeProbe::run_release() {
    reach("imports", true);
    ports_.load_runtime();
    const CertificateProbe certificates = ports_.certificates();
    smoke_require(certificates.check_hostname && certificates.verify_required);
    // The limit is exclusive, as for the related catalog below: a count equal to the minimum
    // fails.
    smoke_require(ports_.certificate_ca_count() > MIN_CA_CERTIFICATES, CA_BUNDLE_MISSING);
    ports_.verify_update_key();
    ports_.create_application();
    const Value metadata = ports_.card_metadata();
    smoke_require(ports_.related_catalog_count() > MIN_RELATED_CATALOG_CARDS, RELATED_CATALOG_MISSING);
    smoke_require(ports_.has_standard_sets(), GENERATION_POLICY_MISSING);
    const auto example = ports_.example_related_cards();
    smoke_require(example.size() == 1 && example.front().first == EXAMPLE_RELATED_TOKEN && example.front().second == 1);
    smoke_require(ports_.asset_present(WELCOME_ARTWORK), ARTWORK_MISSING);
    smoke_require(ports_.asset_present(RELATED_FRAME_ARTWORK), RELATED_FRAME_MISSING);
    check_reader_files();

    reach("credential_roundtrip", true);
    check_credentials();

    reach("login_event_loop", true);
    {
        // The scope gets a way back into reach(), so stages it announces also show up in
        // snapshot() and at the checkpoint port. The handle stays alive until the main window is
        // done, because main_scope is built from it.
        const SmokeScopeHandle profile = ports_.profile_scope([this](std::string_view stage) { reach(stage, true); });
        ports_.login(*profile);
        smoke_require(ports_.login_restored(*profile), RESTORE_CALLBACK_MISSING);
        smoke_require(ports_.save_login_image(*profile));
        const auto completions = ports_.queued_worker(*profile);
        smoke_require(completions.size() == 1 && completions.front().first == QUEUED_WORKER_VALUE &&
                          completions.front().second.empty(),
                      QUEUED_WORKER_FAILED);
        ports_.close_login(*profile);

        reach("main_window_event_loop", true);
        // Declared after profile and therefore destroyed before it, also when a check throws.
        const SmokeScopeHandle main = ports_.main_scope(*profile);
        ports_.main_window(*main);
        smoke_require(ports_.main_visible(*main));
        smoke_require(ports_.save_main_image(*main));
        ports_.close_main(*main);
    }
    // The fixed true values are only reached when no check above has thrown. The metadata flag is
    // computed, because absent metadata is reported without failing the run.
    return SmokeReport(Value::map({{"ok", true},
                                   {"version", ports_.version()},
                                   {"artwork", true},
                                   {"reader", true},
                                   {"qt_webengine", true},
                                   {"signed_updates", true},
                                   {"card_metadata", smoke_value_present(metadata)},
                                   {"related_cards", true},
                                   {"credentials", true},
                                   {"login_event_loop", true},
                                   {"worker_signal", true},
                                   {"main_window_event_loop", true},
                                   {"https_certificates", true}}));
}

SmokeReport ClientSmokeProbe::run_platform() {
    reach("imports", false);
    ports_.load_runtime();
    const bool mark = ports_.asset_present(MARK_ARTWORK);
    const bool splash = ports_.asset_present(SPLASH_ARTWORK);
    reach("reader_protocol", false);
    const ReaderDiagnoseAnswer answer = ports_.diagnose();
    // A reader that is not ready still counts as valid if it gives exactly the expected refusal;
    // another error text makes this false.
    const bool protocol_valid = answer.ready || answer.error == READER_NOT_RUNNING_GAME;
    return SmokeReport(Value::map({{"ok", mark && splash && protocol_valid},
                                   {"architecture", ports_.architecture()},
                                   {"assets", Value::map({{std::string(MARK_ARTWORK), mark},
                                                          {std::string(SPLASH_ARTWORK), splash}})},
                                   {"reader_protocol_valid", protocol_valid},
                                   {"game_capture_tested", false},
                                   {"authentication_tested", false},
                                   {"source", PLATFORM_REPORT_SOURCE}}));
}

// The suffix should bring its own dot: smoke.json with .png gives smoke.png, and so does a bare
// smoke. Without the dot, replace_extension would add one but the plain append would not, giving
// smokepng. A suffix equal to the report's own extension returns the report's path itself.
std::filesystem::path smoke_side_file(const std::filesystem::path& report, std::string_view suffix) {
    std::filesystem::path side = report;
    if (report.has_extension()) {
        side.replace_extension(std::filesystem::path(std::string(suffix)));
    } else {
        side += std::string(suffix);
    }
    return side;
}

std::string release_report_text(const Value& values) { return write_json(values); }

std::string progress_report_text(std::string_view stage) {
    return write_json(Value::map({{"ok", false}, {"stage", stage}}));
}

std::string platform_report_text(const Value& values) {
    return write_json(values, JsonFormat{",", ": ", false, true, 2});
}

// A blank line yields no entry, and a line with a single word fails the check. For "ab12
// *reader.bin" the gap is at 4, the digest is ab12, and the name loses its blanks and star to
// become reader.bin. Blanks inside a name survive, as only the first gap splits.
std::optional<std::pair<std::string, std::string>> parse_checksum_line(std::string_view line) {
    const std::string_view text = smoke_trim(line);
    if (text.empty()) return std::nullopt;
    const auto gap = text.find_first_of(SMOKE_BLANKS);
    if (gap == std::string_view::npos) smoke_check_failed();
    std::string_view name = smoke_trim(text.substr(gap));
    while (!name.empty() && name.front() == '*') name.remove_prefix(1);
    return std::pair{std::string(text.substr(0, gap)), std::string(name)};
}

}  // namespace lorvane::update
