// The Lorvane program as a child, on temporary home and application-data
// folders. A folder in place of client.lock makes the desktop road fail fast,
// before any window or sign-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/ed25519.h"
#include "base/error.h"
#include "features/update/release.h"
#include "runtime/profile/single_instance_guard.h"
#include "support/fixtures.h"
#include "support/ed25519_keys.h"
#include "support/process.h"
#include "support/secret_service_session.h"
#include "support/smoke_package.h"
#include "ui/history/replays/replay_page_reader.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;

// Gives each test its own pair of temporary folders, and hands them to the child as HOME and
// LOCALAPPDATA so no run touches the user's real profile. The paths below are built from `local`,
// and members are initialised in declaration order, so `local` must stay above `profile` and
// `profile` above `crash_log`. Nothing here creates the profile folder, which lets a test check
// that the program did not create it either.
struct ProgramWorld {
    test::TempDir home;
    test::TempDir local;
    fs::path profile = local.path() / "Lorvane";
    fs::path crash_log = profile / "logs" / "client-crash.log";

    [[nodiscard]] test::ProcessResult run(std::vector<std::string> args) const {
        return run_program(test::app_path(), std::move(args));
    }

    [[nodiscard]] test::ProcessResult run_program(const fs::path& program, std::vector<std::string> args) const {
        // The process runner takes the program as the first entry of its list. `args` is this
        // call's own copy, so the caller's list keeps its contents.
        args.insert(args.begin(), program.string());
        test::ProcessOptions options;
        options.env = std::vector<std::string>{"HOME=" + home.path().string(),
                                               "LOCALAPPDATA=" + local.path().string(),
                                               "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
        return test::run_process(args, options);
    }

    // Must be called before the run. Creating the folder also creates the profile folder around
    // it, so a test that expects no profile cannot use this.
    void lock_is_a_folder() const { fs::create_directories(profile / std::string(runtime::CLIENT_LOCK_FILE)); }
};

// A closing newline adds no empty line: "a\nb\n" gives "b". Empty text gives an empty string.
std::string last_line(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::string last;
    while (std::getline(in, line)) last = line;
    return last;
}

// The program and its Stream Replays module copied into the package, as a
// package ships them.
fs::path package_program(const test::SmokePackage& package) {
    // The module is expected beside the built program. `copy_file` throws if a source is absent or
    // the target already exists, so a package can be filled this way only once.
    const fs::path built = test::app_path();
    const std::string module = std::string(STREAM_READER_MODULE) + ".so";
    fs::copy_file(built, package.root() / "Lorvane");
    fs::copy_file(built.parent_path() / module, package.root() / module);
    return package.root() / "Lorvane";
}

// The self-test's runtime check loads the Stream Replays module beside the
// program; a package without it stops there with the loader's reason.
TEST(LorvaneProgram, ReleaseSelfTestInAPackageWithoutTheReaderModuleStopsAtItsLoad) {
    ProgramWorld world;
    const test::SmokePackage package;
    const fs::path program = package.root() / "Lorvane";
    // Copies the program alone instead of calling `package_program`, so the module is the one
    // piece left out.
    fs::copy_file(test::app_path(), program);
    fs::create_directories(world.home.path() / "out");
    const fs::path report = world.home.path() / "out" / "r.json";
    const auto result = world.run_program(program, {"--self-test-report", report.string()});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(test::read_file(report), "{\"ok\": false, \"stage\": \"imports\"}") << result.err;
    // The path is matched without its ".so" ending; the loader's reason is looked for separately
    // below.
    EXPECT_NE(result.err.find((package.root() / STREAM_READER_MODULE).string()), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("cannot open shared object file"), std::string::npos) << result.err;
}

TEST(LorvaneProgram, ReleaseSelfTestInAPackageStopsAtTheCredentialStoreOfThisPlatform) {
    // This platform's credential store keeps nothing, so the round trip is
    // the check that fails; the adapter tests cover the later stages.
    // A build without a usable update key stops before, at the imports.
    bool key_valid = false;
    // An Error thrown while decoding or checking the key counts as an unusable key and does not
    // end the test.
    try {
        key_valid = ed25519_public_key_valid(base64_decode(update::UPDATE_PUBLIC_KEY));
    } catch (const Error&) {
        key_valid = false;
    }
    // Each pass builds a new world and package, so a report or crash log left by the first pass
    // cannot satisfy the checks of the second.
    for (const bool with_catalog : {true, false}) {
        SCOPED_TRACE(with_catalog ? "complete package" : "package without the catalog");
        ProgramWorld world;
        const test::SmokePackage package(with_catalog);
        const fs::path program = package_program(package);
        fs::create_directories(world.home.path() / "out");
        const fs::path report = world.home.path() / "out" / "r.json";
        const auto result = world.run_program(program, {"--self-test-report", report.string()});
        EXPECT_EQ(result.exit_code, 1) << result.err;
        // Only a complete package with a usable key gets as far as the credential store. The other
        // three combinations all end at the imports stage.
        EXPECT_EQ(test::read_file(report), with_catalog && key_valid
                                               ? "{\"ok\": false, \"stage\": \"credential_roundtrip\"}"
                                                        : "{\"ok\": false, \"stage\": \"imports\"}")
            << result.err;
        // A missing catalog and an unusable key report the same stage, so only the error output
        // tells them apart. The catalog message is therefore asked for only when the key is
        // usable.
        if (!with_catalog && key_valid) {
            EXPECT_NE(result.err.find("Packaged related-card catalog missing"), std::string::npos) << result.err;
        }
        // A self-test keeps its crash log beside its report, r.json giving r.crash.log, and leaves
        // the profile's own log unwritten.
        EXPECT_TRUE(fs::exists(world.home.path() / "out" / "r.crash.log"));
        EXPECT_FALSE(fs::exists(world.crash_log));
    }
}

#if defined(LORVANE_HAVE_LIBSECRET)
// With a Secret Service on the session bus (GNOME Keyring on a private bus)
// the program's credential round trip passes: in a development profile, with
// the development signer's key, the self-test goes past it to the end.
TEST(LorvaneProgram, ReleaseSelfTestPassesItsCredentialRoundTripThroughTheSecretService) {
    const test::SecretServiceSession session;
    // A machine where the session cannot start skips the test, with the session's reason as the
    // message.
    if (!session.failure().empty()) GTEST_SKIP() << session.failure();
    ProgramWorld world;
    const test::SmokePackage package;
    const fs::path program = package_program(package);
    const test::Ed25519Key key;
    const fs::path key_file = world.home.path() / "update.pub";
    {
        // The inner block closes the stream, so the key is fully on disk before the child starts.
        std::ofstream out(key_file);
        out << key.public_key_base64() << "\n";
    }
    fs::create_directories(world.home.path() / "out");
    const fs::path report = world.home.path() / "out" / "r.json";
    std::vector<std::string> env;
    for (std::string& item : session.env()) {
        // Drops the session's own values for these two names, because a name listed twice in an
        // environment has no dependable winner. HOME is not set from `world` here; that folder
        // only holds the key file and the report.
        if (!item.starts_with("QT_QPA_PLATFORM=") && !item.starts_with("PATH=")) env.push_back(std::move(item));
    }
    for (std::string item : {"LOCALAPPDATA=" + world.local.path().string(), std::string("QT_QPA_PLATFORM=offscreen"),
                             std::string("PATH=/usr/bin:/bin"), "LORVANE_DEV_UPDATE_KEY_FILE=" + key_file.string()}) {
        env.push_back(std::move(item));
    }
    test::ProcessOptions options;
    options.env = env;
    const auto result = test::run_process({program.string(), "--self-test-report", report.string()}, options);
    const std::string written = test::read_file(report);
    // The two stages that could stop the run are ruled out by name before the exit code is
    // checked, so a failure shows which one was reached.
    EXPECT_EQ(written.find("credential_roundtrip"), std::string::npos) << written << "\n" << result.err;
    EXPECT_EQ(written.find("\"imports\""), std::string::npos) << written << "\n" << result.err;
    EXPECT_EQ(result.exit_code, 0) << written << "\n" << result.err;
    // `rfind` from position 0 matches only at the start, so the rest of the report is left open.
    EXPECT_EQ(written.rfind("{\"ok\": true", 0), 0U) << written;
}
#endif

TEST(LorvaneProgram, PlatformReportNeedsAReaderOfThisPlatform) {
    ProgramWorld world;
    const fs::path report = world.home.path() / "report.json";
    const auto result = world.run({"--platform-smoke-report", report.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Automatic Hearthstone reading is not supported on this platform"), std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(report));
    EXPECT_FALSE(fs::exists(world.crash_log));
}

TEST(LorvaneProgram, ReaderDiagnosticsModeRunsWithoutTheCrashLog) {
    ProgramWorld world;
    const fs::path report = world.home.path() / "report.json";
    const auto result = world.run({"--reader-diagnostics-report", report.string()});
    // This platform has no automatic reading: the report routine refuses.
    EXPECT_NE(result.err.find("Automatic Hearthstone reading is not supported on this platform"), std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(world.crash_log));
    // Stronger than the crash log check: this mode must not even create the profile folder.
    EXPECT_FALSE(fs::exists(world.profile));
}

TEST(LorvaneProgram, OtherCommandLinesRunTheDesktopRoad) {
    // In order: no arguments, the report option without its path, the same option with one
    // argument too many, and an unknown option.
    const std::vector<std::vector<std::string>> lines = {{}, {"--self-test-report"}, {"--self-test-report", "R", "x"},
                                                         {"--unknown", "R"}};
    for (const auto& line : lines) {
        // Names the case in a failure: the three-part line shows as "--self-test-report +2".
        SCOPED_TRACE(line.empty() ? std::string("(none)") : line.front() + " +" + std::to_string(line.size() - 1));
        ProgramWorld world;
        world.lock_is_a_folder();
        std::vector<std::string> args = line;
        // Points the "R" placeholder into the temporary home, so a report written by mistake would
        // be caught by the last check of the loop.
        if (args.size() > 1) args[1] = (world.home.path() / "R").string();
        const auto result = world.run(args);
        EXPECT_EQ(result.exit_code, 1) << result.err;
        // Failing on the blocked lock is the proof that the command line reached the desktop road.
        EXPECT_NE(result.err.find(std::string(runtime::PROFILE_LOCK_FAILED)), std::string::npos) << result.err;
        const std::string log = test::read_file(world.crash_log);
        EXPECT_EQ(log.rfind("\n=== Lorvane start ", 0), 0U) << log;
        const std::string last = last_line(log);
        // The lock failure must be the last thing logged, with nothing written after it.
        EXPECT_TRUE(last.ends_with(std::string(runtime::PROFILE_LOCK_FAILED))) << last;
        EXPECT_FALSE(fs::exists(world.home.path() / "R"));
    }
}

}  // namespace
}  // namespace lorvane::ui
