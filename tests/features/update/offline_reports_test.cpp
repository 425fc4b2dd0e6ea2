// The report workflow over recording ports that answer as a complete package
// does, unless a case changes one answer.
#include "features/update/offline_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/json.h"
#include "base/sha256.h"
#include "support/fixtures.h"

namespace lorvane::update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReaderBody = "reader program bytes";

// Scope handle whose destructor adds a "leave" entry to the same list as the port calls, so a test
// can check when each scope ends relative to them. It keeps a reference to that list, so the ports
// object must outlive every handle it gives out.
struct RecordedScope final : SmokeScope {
    RecordedScope(std::vector<std::string>& calls, std::string name) : calls_(calls), name_(std::move(name)) {}
    ~RecordedScope() override { calls_.push_back("leave " + name_); }

private:
    std::vector<std::string>& calls_;
    std::string name_;
};

// Answers as a complete package and writes the report files as the release
// adapter does; every call is recorded by name.
struct RecordingPorts final : SmokeProbePorts {
    // Empty until probe_scope copies the request's path here. checkpoint and write_report write to
    // this path, so they depend on probe_scope having run first.
    fs::path report;
    std::vector<std::string> calls;
    std::vector<std::string> progress;  // the stage of each progress file, in turn
    std::map<std::string, std::string> credentials;

    // The defaults pass the workflow's checks. The failure table lowers this count to 100 and the
    // catalog count to 36000, and either change alone stops the run.
    std::int64_t ca_count = 140;
    std::size_t catalog_count = 36500;
    Value metadata = Value::map({{"cards", 1}});
    std::vector<std::pair<std::string, int>> example = {{"EX1_116t", 1}};
    bool standard_sets = true;
    std::vector<std::string> missing_assets;
    // One checksum line, made of the digest, two blanks, a star and the name, followed by an empty
    // line. The default run therefore also covers dropping the star and passing over a blank line.
    std::string manifest = sha256_hex(kReaderBody) + "  *lorvane-reader.exe\n\n";
    std::string stored_before;  // an item already stored for the probe origin
    bool restore_runs = true;
    // The passing answer is a single pair with "release-probe" first and an empty second text. The
    // failure table tries an empty list and a pair whose first text is empty and whose second
    // holds an error; both end in the same message.
    std::vector<std::pair<std::string, std::string>> worker = {{"release-probe", ""}};
    // A false answer carrying exactly this text still counts as a valid reader reply in a platform
    // run; the same text with a full stop added does not.
    ReaderDiagnoseAnswer answer{false, "Hearthstone process not found"};
    bool diagnose_throws = false;
    // Kept by profile_scope so that login can report its stages from inside the call; login must
    // therefore not run before profile_scope.
    SmokeCheckpoint profile_checkpoint;

    SmokeScopeHandle probe_scope(const SmokeProbeRequest& request) override {
        calls.push_back("probe_scope");
        report = request.report;
        return std::make_unique<RecordedScope>(calls, "probe_scope");
    }
    void checkpoint(std::string_view stage) override {
        calls.push_back("checkpoint " + std::string(stage));
        // Each checkpoint replaces the file at the report path. Reading it back through the parser
        // means progress records what reached the disk, not just the argument.
        write_file_atomically(report, progress_report_text(stage));
        progress.push_back(parse_json(test::read_file(report))["stage"].as_string());
    }
    void load_runtime() override { calls.push_back("load_runtime"); }
    CertificateProbe certificates() override {
        calls.push_back("certificates");
        return {true, true};
    }
    std::int64_t certificate_ca_count() override {
        calls.push_back("certificate_ca_count");
        return ca_count;
    }
    void verify_update_key() override { calls.push_back("verify_update_key"); }
    void create_application() override { calls.push_back("create_application"); }
    Value card_metadata() override {
        calls.push_back("card_metadata");
        return metadata;
    }
    std::size_t related_catalog_count() override {
        calls.push_back("related_catalog_count");
        return catalog_count;
    }
    bool has_standard_sets() override {
        calls.push_back("has_standard_sets");
        return standard_sets;
    }
    std::vector<std::pair<std::string, int>> example_related_cards() override {
        calls.push_back("example_related_cards");
        return example;
    }
    bool asset_present(std::string_view name) override {
        calls.push_back("asset_present " + std::string(name));
        return std::find(missing_assets.begin(), missing_assets.end(), name) == missing_assets.end();
    }
    std::string reader_manifest() override {
        calls.push_back("reader_manifest");
        return manifest;
    }
    std::string reader_bytes(std::string_view name) override {
        calls.push_back("reader_bytes " + std::string(name));
        return std::string(kReaderBody);
    }
    bool reader_exists(std::string_view name) override {
        calls.push_back("reader_exists " + std::string(name));
        return true;
    }
    std::string credential_probe_base() override {
        calls.push_back("credential_probe_base");
        // Seeding waits until this call because this is where the origin is handed out. The
        // workflow asks for the origin before it loads, so the item is in place when the first
        // load looks.
        if (!stored_before.empty()) credentials["https://probe.invalid"] = stored_before;
        return "https://probe.invalid";
    }
    std::optional<std::string> load_credential(const std::string& origin) override {
        calls.push_back("load_credential");
        const auto it = credentials.find(origin);
        if (it == credentials.end()) return std::nullopt;
        return it->second;
    }
    bool save_credential(const std::string& origin, const std::string& value) override {
        calls.push_back("save_credential");
        credentials[origin] = value;
        return true;
    }
    void delete_credential(const std::string& origin) override {
        calls.push_back("delete_credential");
        credentials.erase(origin);
    }
    SmokeScopeHandle profile_scope(const SmokeCheckpoint& step) override {
        calls.push_back("profile_scope");
        profile_checkpoint = step;
        return std::make_unique<RecordedScope>(calls, "profile_scope");
    }
    void login(SmokeScope&) override {
        calls.push_back("login");
        // The login stages are reported through the stored callback. With restore_runs false the
        // second one is not reached, so login_constructed remains the last stage on disk and in
        // the snapshot, as the "no restore callback" case expects.
        profile_checkpoint("login_constructed");
        if (restore_runs) profile_checkpoint("login_restore_callback");
    }
    bool login_restored(SmokeScope&) override {
        calls.push_back("login_restored");
        return restore_runs;
    }
    bool save_login_image(SmokeScope&) override {
        calls.push_back("save_login_image");
        return true;
    }
    std::vector<std::pair<std::string, std::string>> queued_worker(SmokeScope&) override {
        calls.push_back("queued_worker");
        return worker;
    }
    void close_login(SmokeScope&) override { calls.push_back("close_login"); }
    SmokeScopeHandle main_scope(SmokeScope&) override {
        calls.push_back("main_scope");
        return std::make_unique<RecordedScope>(calls, "main_scope");
    }
    void main_window(SmokeScope&) override { calls.push_back("main_window"); }
    bool main_visible(SmokeScope&) override {
        calls.push_back("main_visible");
        return true;
    }
    bool save_main_image(SmokeScope&) override {
        calls.push_back("save_main_image");
        return true;
    }
    void close_main(SmokeScope&) override { calls.push_back("close_main"); }
    std::string version() override {
        calls.push_back("version");
        return "1.2.18";
    }
    ReaderDiagnoseAnswer diagnose() override {
        calls.push_back("diagnose");
        // Thrown after the call is recorded and before any answer, so the platform run has nothing
        // to report and no report file appears.
        if (diagnose_throws) throw StateError("Native reader did not start");
        return answer;
    }
    std::string architecture() override {
        calls.push_back("architecture");
        return "arm64";
    }
    void write_report(const SmokeReport& done) override {
        calls.push_back("write_report");
        // The kind of report is told from its contents: release values hold a "version" member and
        // platform values do not.
        const bool release = done.values().contains("version");
        write_file_atomically(report, release ? release_report_text(done.values()) : platform_report_text(done.values()));
    }
};

// Everything one run needs, built afresh for each case because a probe accepts a single run and
// the ports accumulate calls. Tests declare the probe after the world, so the probe is destroyed
// first and its ports stay valid for its whole life.
struct SmokeWorld {
    test::TempDir dir;
    fs::path report = dir.path() / "out" / "r.json";
    RecordingPorts ports;
    SmokeWorld() { fs::create_directories(report.parent_path()); }
};

TEST(OfflineReports, RequestTakesOnlyTheTwoModes) {
    EXPECT_EQ(SmokeProbeRequest("r.json").mode, "release");
    EXPECT_EQ(SmokeProbeRequest("r.json", "platform").mode, "platform");
    try {
        (void)SmokeProbeRequest("r.json", "debug");
        FAIL() << "an unknown mode was taken";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Unknown smoke probe mode");
    }
}

TEST(OfflineReports, ReleaseRunCallsThePortsInOrderAndWritesTheOneLineReport) {
    SmokeWorld world;
    ClientSmokeProbe probe(world.ports);
    const SmokeReport report = probe.run(SmokeProbeRequest(world.report));
    // The order holds several rules. The first load_credential finds the origin free before the
    // save, the second reads the saved item back, and the delete follows. main_scope is left
    // before profile_scope, both before the version is read and the report written, and
    // probe_scope is left last, after the write.
    const std::vector<std::string> expected = {"probe_scope",
                                               "checkpoint imports",
                                               "load_runtime",
                                               "certificates",
                                               "certificate_ca_count",
                                               "verify_update_key",
                                               "create_application",
                                               "card_metadata",
                                               "related_catalog_count",
                                               "has_standard_sets",
                                               "example_related_cards",
                                               "asset_present orsendi_welcome_hall.png",
                                               "asset_present overlay_related_navy_frame.png",
                                               "reader_manifest",
                                               "reader_bytes lorvane-reader.exe",
                                               "reader_exists lorvane-reader.exe",
                                               "checkpoint credential_roundtrip",
                                               "credential_probe_base",
                                               "load_credential",
                                               "save_credential",
                                               "load_credential",
                                               "delete_credential",
                                               "checkpoint login_event_loop",
                                               "profile_scope",
                                               "login",
                                               "checkpoint login_constructed",
                                               "checkpoint login_restore_callback",
                                               "login_restored",
                                               "save_login_image",
                                               "queued_worker",
                                               "close_login",
                                               "checkpoint main_window_event_loop",
                                               "main_scope",
                                               "main_window",
                                               "main_visible",
                                               "save_main_image",
                                               "close_main",
                                               "leave main_scope",
                                               "leave profile_scope",
                                               "version",
                                               "write_report",
                                               "leave probe_scope"};
    EXPECT_EQ(world.ports.calls, expected);
    EXPECT_EQ(world.ports.progress,
              (std::vector<std::string>{"imports", "credential_roundtrip", "login_event_loop", "login_constructed",
                                        "login_restore_callback", "main_window_event_loop"}));
    // Compared as raw text, which pins the member order, the blank after each colon and comma, and
    // the lack of a closing newline; a parsed comparison would miss all three.
    EXPECT_EQ(test::read_file(world.report),
              "{\"ok\": true, \"version\": \"1.2.18\", \"artwork\": true, \"reader\": true, \"qt_webengine\": true, "
              "\"signed_updates\": true, \"card_metadata\": true, \"related_cards\": true, \"credentials\": true, "
              "\"login_event_loop\": true, \"worker_signal\": true, \"main_window_event_loop\": true, "
              "\"https_certificates\": true}");
    EXPECT_EQ(report.to_dict(), parse_json(test::read_file(world.report)));
    const SmokeProbeState state = probe.snapshot();
    EXPECT_EQ(state.phase, "finished");
    EXPECT_EQ(state.stage, "main_window_event_loop");
    EXPECT_TRUE(state.report.has_value());
    // The probe item is gone after a successful run, so a later run on the same store finds the
    // origin free again.
    EXPECT_TRUE(world.ports.credentials.empty());
}

TEST(OfflineReports, EmptyCardMetadataIsReportedFalse) {
    // Null, an empty map, an empty list and an empty text are each treated as no metadata. Unlike
    // the checks in the failure table this does not stop the run: ok stays true and the
    // card_metadata member turns false.
    for (const Value& empty : {Value(), Value::map({}), Value::list({}), Value("")}) {
        SmokeWorld world;
        world.ports.metadata = empty;
        ClientSmokeProbe probe(world.ports);
        const SmokeReport report = probe.run(SmokeProbeRequest(world.report));
        EXPECT_TRUE(report.ok());
        EXPECT_EQ(report.values()["card_metadata"], Value(false));
    }
}

// One change to the passing ports and what it must lead to. An empty text means that the failure
// carries no message, in which case the snapshot shows the name SmokeCheckError instead.
struct ReleaseFailureCase {
    std::string name;
    std::function<void(RecordingPorts&)> arrange;
    std::string stage;
    std::string text;
};

TEST(OfflineReports, AFailingReleaseCheckLeavesItsStageAndText) {
    const std::string digest = sha256_hex(kReaderBody);
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The stage tells how far the run got. The first eight cases fail under "imports" because no
    // further checkpoint comes until the credential round trip. The worker cases fail under
    // login_restore_callback, the last stage that login reported, since queued_worker follows with
    // no checkpoint of its own.
    const std::vector<ReleaseFailureCase> cases = {
        {"few certificates", [](RecordingPorts& p) { p.ca_count = 100; }, "imports",
         "Packaged HTTPS CA bundle missing"},
        {"small catalog", [](RecordingPorts& p) { p.catalog_count = 36000; }, "imports",
         "Packaged related-card catalog missing"},
        {"no standard sets", [](RecordingPorts& p) { p.standard_sets = false; }, "imports",
         "Packaged generation policy missing"},
        {"wrong example count", [](RecordingPorts& p) { p.example = {{"EX1_116t", 2}}; }, "imports", ""},
        {"no welcome artwork", [](RecordingPorts& p) { p.missing_assets = {"orsendi_welcome_hall.png"}; }, "imports",
         "Packaged artwork missing"},
        {"no related frame", [](RecordingPorts& p) { p.missing_assets = {"overlay_related_navy_frame.png"}; },
         "imports", "Packaged related-hover frame missing"},
        {"upper-case digest", [upper](RecordingPorts& p) { p.manifest = upper + " *lorvane-reader.exe\n"; },
         "imports", ""},
        {"line without a name", [digest](RecordingPorts& p) { p.manifest = digest + "\n"; }, "imports", ""},
        {"credential already stored", [](RecordingPorts& p) { p.stored_before = "left over"; },
         "credential_roundtrip", ""},
        {"no restore callback", [](RecordingPorts& p) { p.restore_runs = false; }, "login_constructed",
         "Saved-session startup callback did not run"},
        {"worker never answered", [](RecordingPorts& p) { p.worker.clear(); }, "login_restore_callback",
         "Queued worker signal failed"},
        {"worker failed", [](RecordingPorts& p) { p.worker = {{"", "Worker callback left the GUI thread"}}; },
         "login_restore_callback", "Queued worker signal failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmokeWorld world;
        c.arrange(world.ports);
        ClientSmokeProbe probe(world.ports);
        try {
            (void)probe.run(SmokeProbeRequest(world.report));
            FAIL() << "the run passed";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        // A failure writes nothing of its own: the file still holds the text of the last
        // checkpoint, with ok false. The stored credential case, for example, leaves the stage
        // credential_roundtrip.
        EXPECT_EQ(test::read_file(world.report), "{\"ok\": false, \"stage\": \"" + world.ports.progress.back() + "\"}");
        const SmokeProbeState state = probe.snapshot();
        EXPECT_EQ(state.phase, "failed");
        EXPECT_EQ(state.stage, c.stage);
        EXPECT_EQ(state.error, c.text.empty() ? "SmokeCheckError" : c.text);
        EXPECT_FALSE(state.report.has_value());
        // probe_scope is left even when run throws, and after any inner scopes, so its entry
        // closes the list.
        EXPECT_EQ(world.ports.calls.back(), "leave probe_scope");
        EXPECT_EQ(std::count(world.ports.calls.begin(), world.ports.calls.end(), "write_report"), 0);
    }
}

TEST(OfflineReports, StoredProbeItemFailsBeforeAnySaveAndIsStillDeleted) {
    SmokeWorld world;
    world.ports.stored_before = "left over";
    ClientSmokeProbe probe(world.ports);
    EXPECT_THROW((void)probe.run(SmokeProbeRequest(world.report)), SmokeCheckError);
    // The first load already finds the item, so the run stops before it could overwrite it. The
    // delete happens all the same and removes the item the test put there, which leaves the store
    // empty.
    EXPECT_EQ(std::count(world.ports.calls.begin(), world.ports.calls.end(), "save_credential"), 0);
    EXPECT_EQ(std::count(world.ports.calls.begin(), world.ports.calls.end(), "delete_credential"), 1);
    EXPECT_TRUE(world.ports.credentials.empty());
    EXPECT_EQ(test::read_file(world.report), "{\"ok\": false, \"stage\": \"credential_roundtrip\"}");
}

TEST(OfflineReports, ChecksumLinesAcceptAStarredNameAndSkipBlankLines) {
    SmokeWorld world;
    // Holds an empty line, a line of blanks, then the digest, a tab and a blank, two stars, the
    // name, trailing blanks and a CRLF ending. The name must come out bare for reader_bytes to be
    // called with it, and the run still passes, so the blank lines count as no entry.
    world.ports.manifest = "\n  \n" + sha256_hex(kReaderBody) + "\t **lorvane-reader.exe  \r\n";
    ClientSmokeProbe probe(world.ports);
    EXPECT_TRUE(probe.run(SmokeProbeRequest(world.report)).ok());
    EXPECT_EQ(std::count(world.ports.calls.begin(), world.ports.calls.end(), "reader_bytes lorvane-reader.exe"), 1);
}

TEST(OfflineReports, ASecondRunFailsAndLeavesTheStateAsItWas) {
    SmokeWorld world;
    ClientSmokeProbe probe(world.ports);
    (void)probe.run(SmokeProbeRequest(world.report));
    // Taken after the first run, so the later comparison shows that the refused run touched no
    // port, not even probe_scope.
    const auto calls = world.ports.calls.size();
    try {
        (void)probe.run(SmokeProbeRequest(world.report));
        FAIL() << "a second run began";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Smoke probe has already begun");
    }
    EXPECT_EQ(probe.snapshot().phase, "finished");
    EXPECT_EQ(probe.snapshot().stage, "main_window_event_loop");
    EXPECT_EQ(world.ports.calls.size(), calls);
}

TEST(OfflineReports, PlatformRunWritesTheIndentedReport) {
    // Two replies that both count as a valid protocol: a false answer with the exact not-found
    // text, and a true answer with an empty text. Both lead to the same report, byte for byte.
    const std::vector<ReaderDiagnoseAnswer> answers = {{false, "Hearthstone process not found"}, {true, ""}};
    for (const auto& answer : answers) {
        SmokeWorld world;
        world.ports.answer = answer;
        ClientSmokeProbe probe(world.ports);
        EXPECT_TRUE(probe.run(SmokeProbeRequest(world.report, "platform")).ok());
        EXPECT_EQ(test::read_file(world.report),
                  "{\n  \"ok\": true,\n  \"architecture\": \"arm64\",\n  \"assets\": {\n    \"lorvane_mark.png\": true,\n"
                  "    \"login_splash.jpg\": true\n  },\n  \"reader_protocol_valid\": true,\n"
                  "  \"game_capture_tested\": false,\n  \"authentication_tested\": false,\n"
                  "  \"source\": \"macos-preview-offline-smoke\"\n}");
        // A platform run writes no progress, so the report path first gets a file from
        // write_report. The stage still advances in the snapshot, as the next check shows.
        EXPECT_EQ(std::count_if(world.ports.calls.begin(), world.ports.calls.end(),
                                [](const std::string& call) { return call.starts_with("checkpoint"); }),
                  0);
        EXPECT_EQ(probe.snapshot().stage, "reader_protocol");
    }
}

TEST(OfflineReports, PlatformRunWithAMissingPictureOrReaderFails) {
    {
        SmokeWorld world;
        // A missing picture does not cut the run short: the report is written with ok false and a
        // result for each picture, and the exception follows.
        world.ports.missing_assets = {"login_splash.jpg"};
        ClientSmokeProbe probe(world.ports);
        try {
            (void)probe.run(SmokeProbeRequest(world.report, "platform"));
            FAIL() << "the run passed";
        } catch (const StateError& e) {
            EXPECT_STREQ(e.what(), "Mac preview offline smoke failed");
        }
        const Value written = parse_json(test::read_file(world.report));
        EXPECT_EQ(written["ok"], Value(false));
        EXPECT_EQ(written["assets"]["login_splash.jpg"], Value(false));
        EXPECT_EQ(written["assets"]["lorvane_mark.png"], Value(true));
        EXPECT_EQ(probe.snapshot().error, "Mac preview offline smoke failed");
    }
    {
        SmokeWorld world;
        // The trailing full stop is the whole difference from the accepted text, so the match is
        // on the exact text rather than on a prefix.
        world.ports.answer = {false, "Hearthstone process not found."};
        ClientSmokeProbe probe(world.ports);
        EXPECT_THROW((void)probe.run(SmokeProbeRequest(world.report, "platform")), StateError);
        EXPECT_EQ(parse_json(test::read_file(world.report))["reader_protocol_valid"], Value(false));
    }
    {
        SmokeWorld world;
        world.ports.diagnose_throws = true;
        ClientSmokeProbe probe(world.ports);
        EXPECT_THROW((void)probe.run(SmokeProbeRequest(world.report, "platform")), StateError);
        // When diagnose throws, no report is written, and since a platform run writes no progress
        // either, the path stays without a file. The thrown message reaches the snapshot
        // unchanged.
        EXPECT_FALSE(fs::exists(world.report));
        EXPECT_EQ(probe.snapshot().stage, "reader_protocol");
        EXPECT_EQ(probe.snapshot().error, "Native reader did not start");
    }
}

// Just the last extension gives way: r.tar.json keeps its .tar. A name with no extension gets the
// suffix appended, so report becomes report.main.png. The directory part stays as it was.
TEST(OfflineReports, SideFilesReplaceTheLastExtension) {
    EXPECT_EQ(smoke_side_file("out/r.json", ".crash.log"), fs::path("out/r.crash.log"));
    EXPECT_EQ(smoke_side_file("out/r.tar.json", ".login.png"), fs::path("out/r.tar.login.png"));
    EXPECT_EQ(smoke_side_file("out/report", ".main.png"), fs::path("out/report.main.png"));
}

}  // namespace
}  // namespace lorvane::update
