// The gateway against real child processes: small shell scripts written by
// the test, and the built reader helper with its scenario fake.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/json.h"
#include "net/https.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/reader_package.h"
#include "tracking/rank/standard_rank_read.h"
#include "tracking/reader/native_reader.h"
#include "tracking/reader/native_response.h"

namespace lorvane::tracking {
namespace {

using lorvane::test::expect_error;
using lorvane::test::TempDir;
namespace fs = std::filesystem;

// The stream closes on return, so the text is complete on disk before a caller uses it. For
// scripts this matters twice: Linux refuses to execute a file that is still open for writing.
void native_reader_write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Adds the interpreter line and the execute permission, without which the gateway could not start
// the file. Missing parent folders are made first.
fs::path write_script(const fs::path& folder, const std::string& name, const std::string& body) {
    fs::create_directories(folder);
    const fs::path path = folder / name;
    native_reader_write_text(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// A file that is missing or cannot be opened gives an empty string and no error. The polling loops
// and the /proc readers below depend on that.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts finished lines only. A missing log counts as 0, so a test can poll it before the helper
// has started.
int line_count(const fs::path& path) {
    const std::string text = read_text(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// ---- locator and launch options ----

TEST(NativeReaderLocator, PathsPerPlatform) {
    // The folder has a blank in its name and need not exist, as locate() is asked only for paths
    // here.
    const fs::path package = "/opt/Lorvane App/lib";
    const NativeReaderLocation mac = NativeReaderExecutableLocator("darwin", package).locate();
    EXPECT_EQ(mac.executable, fs::path("/opt/Lorvane App/lib/native_reader/macos/lorvane-reader"));
    EXPECT_EQ(mac.runtime_directory, fs::path("/opt/Lorvane App/lib/native_reader/macos"));
    EXPECT_EQ(mac.platform, "darwin");
    // The Windows helper lies directly in native_reader, while the macOS one has a folder of its
    // own below it.
    const NativeReaderLocation windows = NativeReaderExecutableLocator("win32", package).locate();
    EXPECT_EQ(windows.executable, fs::path("/opt/Lorvane App/lib/native_reader/lorvane-reader.exe"));
    EXPECT_EQ(windows.runtime_directory, fs::path("/opt/Lorvane App/lib/native_reader"));
    expect_error<StateError>([&] { (void)NativeReaderExecutableLocator("linux", package).locate(); },
                             READER_PLATFORM_UNSUPPORTED);
    // Takes no platform word and so goes by the machine the test runs on. The message is spelled
    // out to pin the wording behind the constant.
    expect_error<StateError>([] { (void)native_reader_path(); },
                             "Automatic Hearthstone reading is not supported on this platform");
}

// Sets the development reader variable for the scope, then restores it.
class DevelopmentReaderVariable {
public:
    explicit DevelopmentReaderVariable(const std::string& value) {
        // The old value is copied at once, because the pointer from getenv may no longer be valid
        // after setenv.
        if (const char* old = std::getenv(DEVELOPMENT_READER_VARIABLE.data())) old_ = old;
        ::setenv(DEVELOPMENT_READER_VARIABLE.data(), value.c_str(), 1);
    }
    // A variable that was not set before is removed again and not left empty. Nested objects
    // unwind in reverse order, so each one puts back what it found.
    ~DevelopmentReaderVariable() {
        if (old_) {
            ::setenv(DEVELOPMENT_READER_VARIABLE.data(), old_->c_str(), 1);
        } else {
            ::unsetenv(DEVELOPMENT_READER_VARIABLE.data());
        }
    }
    // A copy would restore the variable a second time, possibly after someone else had set it.
    DevelopmentReaderVariable(const DevelopmentReaderVariable&) = delete;
    DevelopmentReaderVariable& operator=(const DevelopmentReaderVariable&) = delete;

private:
    // Empty when the variable was not set at all, which is different from being set to an empty
    // string.
    std::optional<std::string> old_;
};

// A development build runs the helper the variable names where the platform
// has none (the development stand-in's game); a packaged build, an empty
// variable and a locator made for a named platform never do.
TEST(NativeReaderLocator, OnlyADevelopmentBuildRunsTheNamedHelperWhereThePlatformHasNone) {
    EXPECT_EQ(DEVELOPMENT_READER_VARIABLE, "LORVANE_DEV_READER");
    // Elsewhere the platform's own helper would be found, and the refusals expected below would
    // not occur.
    if (current_platform_word() != "linux") GTEST_SKIP() << "the platform has a helper of its own";
    TempDir dir;
    const fs::path helper = write_script(dir.path() / "bin", "reader", "exit 0");
    {
        // Lives in its own block so that the variable is restored before the next object sets it.
        // An empty value must act like no value.
        const DevelopmentReaderVariable empty("");
        EXPECT_EQ(development_reader_file(), std::nullopt);
        expect_error<StateError>([] { (void)native_reader_path(); }, READER_PLATFORM_UNSUPPORTED);
    }
    const DevelopmentReaderVariable named(helper.string());
    // The variable names a working helper at this point, yet a locator made with an explicit
    // platform word still refuses.
    expect_error<StateError>([&] { (void)NativeReaderExecutableLocator("linux", dir.path()).locate(); },
                             READER_PLATFORM_UNSUPPORTED);
    // In a packaged build the variable must have no effect, and the rest of the test, which
    // expects the named helper, does not apply.
    if (!net::development_build()) {
        EXPECT_EQ(development_reader_file(), std::nullopt);
        expect_error<StateError>([] { (void)native_reader_path(); }, READER_PLATFORM_UNSUPPORTED);
        return;
    }
    EXPECT_EQ(development_reader_file(), helper);
    // Only the locator without arguments follows the variable. The runtime folder is then the
    // folder of the named helper, not one inside a package.
    const NativeReaderLocation location = NativeReaderExecutableLocator().locate();
    EXPECT_EQ(location.executable, helper);
    EXPECT_EQ(location.runtime_directory, helper.parent_path());
    EXPECT_EQ(location.platform, "linux");
#if defined(LORVANE_READER_PATH)
    // The built helper named so answers the scenario's rank through the
    // application's own rank read.
    const DevelopmentReaderVariable built(LORVANE_READER_PATH);
    const fs::path scenario = dir.path() / "scenario.json";
    // Star level 46 is Diamond 5: 45 levels lie below it, four full ranks of ten and five more,
    // and counting down from 10 leaves 5.
    native_reader_write_text(scenario, test::rank_scenario(46));
    NativeReaderGateway gateway({"LORVANE_READER_FAKE_MIRROR=" + scenario.string()});
    // Called without a locator, so the read has to find the helper through the variable by itself.
    EXPECT_EQ(write_json(read_standard_rank(gateway), JsonFormat::compact()),
              R"({"rank":"Diamond","rank_level":5,"legend_rank":null,"label":"Diamond 5","source":"hearthmirror-macos","region":"EU"})");
#endif
}

TEST(NativeReaderLocator, AGivenPackageFolderIsMadeAbsolute) {
    const fs::path here = fs::current_path();
    struct Case {
        const char* name;
        fs::path package;
        fs::path base;  // the expected native_reader folder
    };
    // The second path must come out the same as the first: the dot segments are folded and the
    // closing slash is dropped. The folder "other" need not exist for that.
    const Case cases[] = {
        {"relative", "pkg/lib", here / "pkg/lib/native_reader"},
        {"dot segments", "./other/../pkg/lib/", here / "pkg/lib/native_reader"},
        {"absolute", "/opt/Lorvane App/lib", "/opt/Lorvane App/lib/native_reader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NativeReaderLocation mac = NativeReaderExecutableLocator("darwin", c.package).locate();
        EXPECT_EQ(mac.executable, c.base / "macos" / "lorvane-reader");
        EXPECT_EQ(mac.runtime_directory, c.base / "macos");
        const NativeReaderLocation windows = NativeReaderExecutableLocator("win32", c.package).locate();
        EXPECT_EQ(windows.executable, c.base / "lorvane-reader.exe");
        EXPECT_EQ(windows.runtime_directory, c.base);
    }
}

TEST(NativeReaderLocator, AHelperFoundFromARelativePackageFolderStarts) {
    // The helper starts in its own folder, so a path that stayed relative to
    // the caller's working directory would no longer name it.
    TempDir dir;
    // Built from the temporary folder and not from the relative name, so it still points to the
    // package after the working directory changes.
    const fs::path package = dir.path() / "package";
    (void)write_script(package / "native_reader" / "macos", "lorvane-reader", R"(printf '{"ok":true,"cwd":"%s"}' "$PWD")");
    // Remembers the working directory when it is made, so it must stand before the change below.
    // The destructor also runs when an ASSERT leaves the test early, and it runs before the
    // temporary folder is removed, because that object is older.
    struct WorkingDirectory {
        const fs::path before = fs::current_path();
        ~WorkingDirectory() { fs::current_path(before); }
    } restore;
    fs::current_path(dir.path());
    // The relative name is resolved against the temporary folder, which is the working directory
    // at this moment.
    const NativeReaderLocation location = NativeReaderExecutableLocator("darwin", "package").locate();
    NativeReaderGateway gateway({});
    ASSERT_TRUE(gateway.available(location.executable));
    const NativeReadResponse response = decode_native_result(gateway.read(location.executable, "rank"));
    EXPECT_EQ(response.status, "ready") << response.error;
    // Compares the folders themselves and not their spelling, since the shell may report the same
    // place by another path, for example through a symbolic link.
    EXPECT_TRUE(fs::equivalent(fs::path(response.payload["cwd"].as_string()), package / "native_reader" / "macos"));
}

TEST(NativeReaderLocator, HiddenOptionsOnlyOnWindows) {
    // The flag values are written as numbers, so a changed constant is noticed on hosts that lack
    // the Windows headers. Other platforms get no options at all, not a set of zeros.
    const auto options = hidden_process_options("win32");
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->startup_flags, 0x81u);
    EXPECT_EQ(options->show_window, 0u);
    EXPECT_EQ(options->creation_flags, 0x08000000u);
    EXPECT_FALSE(hidden_process_options("linux").has_value());
    EXPECT_FALSE(hidden_process_options("darwin").has_value());
}

TEST(NativeReaderGateway, AvailableNeverThrows) {
    TempDir dir;
    NativeReaderGateway gateway({});
    // A folder counts as available too, so a true answer does not promise that the path can be
    // started. That shows only when read() tries it.
    EXPECT_TRUE(gateway.available(dir.path()));
    EXPECT_FALSE(gateway.available(dir.path() / "missing"));
    // A name of 5000 characters is longer than the file system accepts, so the query itself fails.
    // The answer must still be false and not an exception.
    EXPECT_FALSE(gateway.available(std::string(5000, 'x')));
}

// ---- script helpers through the gateway ----

struct ScriptRow {
    std::string name;
    std::string body;
    std::string status;
    std::string error;
    // The exit code, or the negated signal number when a signal ended the helper: the crash row
    // expects -11 for SIGSEGV, the flood row -9 for SIGKILL.
    int returncode = 0;
};

std::ostream& operator<<(std::ostream& os, const ScriptRow& row) { return os << row.name; }

class ScriptOutput : public testing::TestWithParam<ScriptRow> {};

TEST_P(ScriptOutput, DecodesToStatus) {
    const ScriptRow& row = GetParam();
    TempDir dir;
    const fs::path script = write_script(dir.path() / "bin", "helper", row.body);
    NativeReaderGateway gateway({});
    // Twenty seconds leave the flood row time to hit the output cap, so that it ends as an
    // overflow and not as a time-out.
    const CompletedNativeProcess process = gateway.read(script, "rank", 20);
    const NativeReadResponse response = decode_native_result(process);
    EXPECT_EQ(response.status, row.status);
    EXPECT_EQ(response.error, row.error);
    EXPECT_EQ(response.returncode, row.returncode);
    // ready() must agree with the status text in each row, as callers may ask either.
    EXPECT_EQ(response.ready(), row.status == "ready");
}

// The rows show how a response is chosen. Log lines and the later array are passed over for the
// JSON object, and a carriage return also ends a line. An "ok" that is not a boolean, or an error
// that is neither text nor null, is invalid whatever the exit code. "ok" true with exit 1 is an
// error, "ok" false with exit 0 is unavailable, and a "not ready" text in any case is unavailable
// even with exit 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, ScriptOutput,
    testing::Values(
        ScriptRow{"log_then_json", R"(printf 'log line\n{"ok":true}\n\n'; exit 0)", "ready", ""},
        ScriptRow{"object_before_array", R"(printf '{"ok":true,"region":"EU"}\n[1]\n'; exit 0)", "ready", ""},
        ScriptRow{"carriage_returns", R"(printf 'x\r{"ok":true}\r\n'; exit 0)", "ready", ""},
        ScriptRow{"ok_as_one", R"(printf '{"ok":1}'; exit 0)", "invalid", "native reader returned invalid ok status"},
        ScriptRow{"error_as_number", R"(printf '{"ok":false,"error":3}'; exit 1)", "invalid",
                  "native reader returned invalid error status", 1},
        ScriptRow{"error_null_exit_1", R"(printf '{"ok":false,"error":null}'; exit 1)", "error",
                  "native reader failed", 1},
        ScriptRow{"ok_exit_1", R"(printf '{"ok":true}'; exit 1)", "error", "native reader failed", 1},
        ScriptRow{"not_ok_exit_0", R"(printf '{"ok":false}'; exit 0)", "unavailable", "native data is not ready"},
        ScriptRow{"phrase_in_capitals", R"(printf '{"ok":false,"error":"RANK IS NOT READY"}'; exit 1)",
                  "unavailable", "RANK IS NOT READY", 1},
        ScriptRow{"other_error", R"(printf '{"ok":false,"error":"boom"}'; exit 2)", "error", "boom", 2},
        ScriptRow{"nothing", "exit 0", "invalid", "native reader returned no JSON"},
        ScriptRow{"crash", "kill -SEGV $$", "invalid", "native reader returned no JSON", -11},
        ScriptRow{"flood", R"(head -c 17825792 /dev/zero | tr '\0' a; printf '\n{"ok":true}\n')", "invalid",
                  "native reader returned no JSON", -9}),
    [](const testing::TestParamInfo<ScriptRow>& info) { return info.param.name; });

TEST(NativeReaderGateway, IllFormedBytesBecomeReplacementCharacters) {
    TempDir dir;
    // Octal 377 is the byte FF, which never occurs in UTF-8. It becomes the three bytes of U+FFFD,
    // and the JSON on the next line must survive.
    const fs::path script = write_script(dir.path(), "helper", R"(printf '\377\n{"ok":true}'; exit 0)");
    NativeReaderGateway gateway({});
    const CompletedNativeProcess process = gateway.read(script, "rank");
    EXPECT_EQ(process.stdout_text, "\xEF\xBF\xBD\n{\"ok\":true}");
    EXPECT_EQ(decode_native_result(process).status, NATIVE_STATUS_READY);
}

TEST(NativeReaderGateway, FloodIsCappedAndFlagged) {
    TempDir dir;
    // Writes 17 MiB (17 x 1048576 = 17825792 bytes) and only then a valid answer. The cap is
    // reached first, so that answer must not be found.
    const fs::path script =
        write_script(dir.path(), "helper", R"(head -c 17825792 /dev/zero | tr '\0' a; printf '\n{"ok":true}\n')");
    NativeReaderGateway gateway({});
    const CompletedNativeProcess process = gateway.read(script, "collection", 30);
    EXPECT_TRUE(process.output_overflow);
    // The kept text has exactly the size of the cap; what came beyond it is dropped.
    EXPECT_EQ(process.stdout_text.size(), NATIVE_READ_MAX_OUTPUT);
    const NativeReadResponse response = decode_native_result(process);
    EXPECT_EQ(response.status, "invalid");
    EXPECT_EQ(response.error, NATIVE_NO_JSON);
    // The payload is an empty map even for an invalid answer, so callers can look up members
    // without checking its type first.
    EXPECT_TRUE(response.payload.as_map().empty());
}

TEST(NativeReaderGateway, LaunchesWithArgumentsFolderAndEnvironmentOnly) {
    TempDir dir;
    // The raw string needs its own delimiter, because the script contains a closing bracket
    // followed by a quote, which would end a plain one. The form ${HOME-unset} prints "unset" only
    // if HOME is missing altogether, not if it is empty.
    const fs::path script = write_script(
        dir.path() / "pkg dir", "helper",
        R"sh(printf '{"ok":true,"args":"%s","cwd":"%s","x":"%s","home":"%s"}\n' "$*" "$(pwd)" "$LORVANE_X" "${HOME-unset}")sh");
    NativeReaderGateway gateway({"LORVANE_X=1"});
    const NativeReadResponse response = decode_native_result(gateway.read(script, "rank"));
    ASSERT_EQ(response.status, "ready") << response.error;
    EXPECT_EQ(response.payload.find("args")->as_string(), "rank");
    // The shell gets no PWD from the gateway and so reports the resolved path. The expected folder
    // is made canonical to match where the temporary folder lies behind a link.
    EXPECT_EQ(fs::path(response.payload.find("cwd")->as_string()), fs::canonical(dir.path() / "pkg dir"));
    EXPECT_EQ(response.payload.find("x")->as_string(), "1");
    // The test process normally has a HOME, so "unset" shows that the helper sees only the
    // variables given to the gateway and inherits none.
    EXPECT_EQ(response.payload.find("home")->as_string(), "unset");
}

TEST(NativeReaderGateway, LaunchFailuresAndBadCommands) {
    TempDir dir;
    NativeReaderGateway gateway({});
    try {
        (void)gateway.read(dir.path() / "missing", "rank");
        ADD_FAILURE() << "missing helper started";
    } catch (const std::system_error& e) {
        // A helper that cannot be started is an exception with the system's own error code, unlike
        // a helper that starts and then answers badly.
        EXPECT_EQ(e.code().value(), ENOENT);
    }
    const fs::path plain = dir.path() / "plain";
    native_reader_write_text(plain, "#!/bin/sh\nexit 0\n");
    // Without any execute bit the start fails with EACCES, even for the root user, so the test
    // does not depend on who runs it.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    try {
        (void)gateway.read(plain, "rank");
        ADD_FAILURE() << "helper without execute permission started";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EACCES);
    }
    // The script would write this log on its first line, so a missing file proves that the helper
    // was never started.
    const fs::path log = dir.path() / "starts.log";
    const fs::path script = write_script(dir.path(), "helper", "echo start >> '" + log.string() + "'\nprintf '{\"ok\":true}'");
    // The command must match exactly: a blank at the end, a capital letter and an empty word are
    // all refused.
    for (const std::string bad : {"rank ", "Rank", ""}) {
        expect_error<ValueError>([&] { (void)gateway.read(script, bad); }, UNSUPPORTED_NATIVE_COMMAND);
    }
    expect_error<ValueError>([&] { (void)gateway.read(script, "rank "); }, "Unsupported native reader command");
    EXPECT_FALSE(fs::exists(log));
}

// ---- time limits ----

TEST(NativeReaderTimeLimits, OverrunningChildIsKilledAndReaped) {
    TempDir dir;
    const fs::path pid_file = dir.path() / "pid";
    // The exec matters: the shell turns into sleep and keeps its process number, so the number in
    // the file is that of the child the gateway has to kill.
    const fs::path script = write_script(dir.path(), "helper", "echo $$ > '" + pid_file.string() + "'\nexec sleep 60");
    NativeReaderGateway gateway({});
    const auto started = std::chrono::steady_clock::now();
    try {
        (void)gateway.read(script, "rank", 1);
        ADD_FAILURE() << "no time-out";
    } catch (const NativeReaderTimeout& e) {
        // The text repeats the command line and the limit as given. A limit of 1 is written
        // without decimals, while 0.5 further down keeps them.
        EXPECT_EQ(e.what(), "Command '" + script.string() + " rank' timed out after 1 seconds");
        EXPECT_EQ(e.kind(), "TimeoutExpired");
    }
    // Far above the limit of 1 second but far below the 60 seconds of sleep, so slow machines pass
    // and a read that waits for the child fails.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    const pid_t pid = std::stoi(read_text(pid_file));
    // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
    // had waited for would still be found, so ESRCH shows that it was reaped too.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(NativeReaderTimeLimits, DescendantHoldingThePipeDoesNotHoldTheRead) {
    TempDir dir;
    const fs::path child_file = dir.path() / "child";
    // The background sleep inherits standard output and keeps the pipe open after the shell is
    // gone. A read that waited for the end of the output would take the full 60 seconds.
    const fs::path script =
        write_script(dir.path(), "helper", "sleep 60 &\necho $! > '" + child_file.string() + "'\nwait");
    NativeReaderGateway gateway({});
    const auto started = std::chrono::steady_clock::now();
    expect_error<NativeReaderTimeout>([&] { (void)gateway.read(script, "region", 1); },
                                      native_timeout_text(script.string(), "region", 1));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    const std::string child = read_text(child_file);
    // The number is parsed below, and std::stoi would throw on an empty text.
    ASSERT_FALSE(child.empty());
    // Gone, or a zombie waiting for its reaper: either way no longer running.
    for (int i = 0; i < 100; ++i) {
        const std::string stat = read_text("/proc/" + std::to_string(std::stoi(child)) + "/stat");
        if (stat.empty()) break;
        // The command name stands in brackets and may contain brackets itself, so the last one is
        // searched. The state letter follows after one blank.
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos && stat.substr(close + 2, 1) == "Z") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Fails only in the last round, after about 2 seconds (100 x 20 ms), which gives the
        // system time to finish the kill.
        ASSERT_LT(i, 99) << "descendant still running: " << stat;
    }
}

TEST(NativeReaderTimeLimits, WaitForTheGatewayCountsAgainstTheLimit) {
    TempDir dir;
    const fs::path log = dir.path() / "starts.log";
    // The log line comes first, so the test can see that the helper runs, and the 3 seconds of
    // sleep then keep the gateway busy for longer than the second read may wait.
    const fs::path script =
        write_script(dir.path(), "helper", "echo start >> '" + log.string() + "'\nsleep 3\nprintf '{\"ok\":true}'");
    NativeReaderGateway gateway({});
    auto first = std::async(std::launch::async, [&] { return gateway.read(script, "collection", 10); });
    // Waits up to 2 seconds for the first helper. Without this the second read might get the
    // gateway first.
    for (int i = 0; i < 200 && line_count(log) < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(line_count(log), 1);
    // The limit of 0.5 seconds runs out while the first helper still sleeps, so this read fails
    // without having launched anything.
    expect_error<NativeReaderTimeout>([&] { (void)gateway.read(script, "rank", 0.5); },
                                      "Command '" + script.string() + " rank' timed out after 0.5 seconds");
    // The time-out of the waiting read must not disturb the one that is running.
    EXPECT_EQ(decode_native_result(first.get()).status, "ready");
    // Still one start: the second command was not launched late, after its caller had given up.
    EXPECT_EQ(line_count(log), 1);
}

TEST(NativeReaderTimeLimits, StopEndsTheRunningReadAndEveryLaterOne) {
    TempDir dir;
    const fs::path log = dir.path() / "starts.log";
    const fs::path script = write_script(dir.path(), "helper", "echo start >> '" + log.string() + "'\nexec sleep 60");
    NativeReaderGateway gateway({});
    auto running = std::async(std::launch::async, [&] { (void)gateway.read(script, "diagnose", 45); });
    // stop() has to meet a running helper, so the test first waits for its log line.
    for (int i = 0; i < 200 && line_count(log) < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(line_count(log), 1);
    const auto stopped = std::chrono::steady_clock::now();
    gateway.stop();
    // A stopped read ends with the same exception and text as one that ran out of time, and it
    // names the full 45 seconds although far fewer have passed.
    expect_error<NativeReaderTimeout>([&] { running.get(); }, native_timeout_text(script.string(), "diagnose", 45));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(1));
    // No limit is passed, so the 12 in the expected text is the default. The gateway stays
    // stopped: the read fails and, as the log shows, starts no helper.
    expect_error<NativeReaderTimeout>([&] { (void)gateway.read(script, "rank"); },
                                      native_timeout_text(script.string(), "rank", 12));
    EXPECT_EQ(line_count(log), 1);
}

TEST(NativeReaderGateway, ProcessGatewayIsOne) {
    NativeReaderGateway& first = native_reader();
    // Reads take turns only within one gateway, so the application's callers must share the same
    // object.
    EXPECT_EQ(&first, &native_reader());
}

// ---- the real helper ----

#if defined(LORVANE_READER_PATH)

const char* const BASE_SCENARIO = R"({
  "running_applications": [{"bundle_id": "unity.Blizzard Entertainment.Hearthstone", "pid": 4242, "cpu_type": 16777228}],
  "acquireTaskportRight": 0,
  "task_for_pid": true,
  "getLogSessionDir": "/Users/p/Library/Logs/Hearthstone/Hearthstone_2025_03_01_18_02_11",
  "getAccountId": {"hi": 8589934592},
  "getMatchInfo": {"localPlayer": {"standardMedalInfo": {"StarLevel": 11, "LegendRank": 0}}, "gameType": 7, "formatType": 2},
  "getCollection": {"cards": [{"cardId": "EX1_001", "count": 2, "premium": 1, "trial": 0}], "dust": 1200, "gold": 35}
})";

struct HelperRow {
    std::string name;
    std::string change;  // JSON members merged over the base scenario ("" keeps it)
    std::string command;
    std::string status;
    std::string error;
    // True starts the helper without the variable that names the scenario file, which then reports
    // no running game.
    bool no_variable = false;
};

std::ostream& operator<<(std::ostream& os, const HelperRow& row) { return os << row.name; }

class RealHelper : public testing::TestWithParam<HelperRow> {};

// Cuts the base at its last closing brace and appends the change, so {"a":1} with "a":2 becomes
// {"a":1, "a":2}. A changed member therefore appears twice, and the rows rely on the helper taking
// the later one.
std::string merged_scenario(const std::string& change) {
    std::string base = BASE_SCENARIO;
    if (change.empty()) return base;
    const std::size_t close = base.rfind('}');
    return base.substr(0, close) + ",\n" + change + "\n}";
}

// Lays out a package as the locator expects it and runs one command with the default limit. Making
// the link fails if it exists, so each call needs a fresh folder. The expected status and error of
// the row are not looked at here.
NativeReadResponse run_helper(const HelperRow& row, const TempDir& dir) {
    const fs::path package = dir.path() / "package dir";
    fs::create_directories(package / "native_reader" / "macos");
    fs::create_symlink(LORVANE_READER_PATH, package / "native_reader" / "macos" / "lorvane-reader");
    const fs::path scenario = dir.path() / "scenario.json";
    native_reader_write_text(scenario, merged_scenario(row.change));
    const NativeReaderLocation location = NativeReaderExecutableLocator("darwin", package).locate();
    std::vector<std::string> environment;
    // The only variable the helper gets, since the gateway passes on nothing else.
    if (!row.no_variable) environment.push_back("LORVANE_READER_FAKE_MIRROR=" + scenario.string());
    NativeReaderGateway gateway(environment);
    return decode_native_result(gateway.read(location.executable, row.command));
}

TEST_P(RealHelper, Statuses) {
    const HelperRow& row = GetParam();
    TempDir dir;
    const NativeReadResponse response = run_helper(row, dir);
    // The payload is printed on a mismatch, because the status alone does not say what the helper
    // answered.
    EXPECT_EQ(response.status, row.status) << write_json(response.payload);
    EXPECT_EQ(response.error, row.error) << write_json(response.payload);
}

// Each change breaks one stage. The architecture row differs from the base only in cpu_type,
// "raise" names the call that fails, and the card id begins with the byte FF, which cannot be
// written as UTF-8 text. A rank or game that is not there yet is unavailable; the other failures
// are errors.
INSTANTIATE_TEST_SUITE_P(
    Rows, RealHelper,
    testing::Values(
        HelperRow{"ready", "", "rank", "ready", ""},
        HelperRow{"no_game", "", "rank", "unavailable", "Hearthstone process not found", true},
        HelperRow{"rank_not_ready",
                  R"("getMatchInfo": {"localPlayer": {"standardMedalInfo": {"StarLevel": 52, "LegendRank": 0}}, "gameType": 7, "formatType": 2})",
                  "rank", "unavailable", "Hearthstone Standard rank is not ready"},
        HelperRow{"architecture",
                  R"("running_applications": [{"bundle_id": "unity.Blizzard Entertainment.Hearthstone", "pid": 4242, "cpu_type": 16777223}])",
                  "rank", "error",
                  "Hearthstone and Lorvane reader architectures differ; use matching native versions and disable Open "
                  "using Rosetta"},
        HelperRow{"mirror_raises", R"("raise": "getMatchInfo")", "rank", "error",
                  "HearthMirror failed; verify game/framework compatibility"},
        HelperRow{"bad_card_id",
                  R"("getCollection": {"cards": [{"cardId_hex": "ff41", "count": 1, "premium": 0, "trial": 0}], "dust": 0, "gold": 0})",
                  "collection", "error", "Reader JSON encoding failed"}),
    [](const testing::TestParamInfo<HelperRow>& info) { return info.param.name; });

TEST(RealHelperPayload, ReadyRankCarriesRegionAndCurrent) {
    TempDir dir;
    // Status and error stay empty because run_helper ignores them; the checks follow here.
    const NativeReadResponse response = run_helper(HelperRow{"ready", "", "rank", "", ""}, dir);
    ASSERT_TRUE(response.ready()) << response.error;
    EXPECT_EQ(response.payload.find("region")->as_string(), "EU");
    // LeagueId does not occur in the scenario, so the helper adds it. StarLevel and LegendRank are
    // passed through as they are.
    EXPECT_EQ(write_json(*response.payload.find("current"), JsonFormat::compact()),
              R"({"LeagueId":5,"StarLevel":11,"LegendRank":0})");
}

TEST(RealHelperPayload, UnavailableRankKeepsSourceAndRegion) {
    TempDir dir;
    const NativeReadResponse response = run_helper(
        HelperRow{"", R"("getMatchInfo": {"localPlayer": {"standardMedalInfo": {"StarLevel": 52, "LegendRank": 0}}, "gameType": 7, "formatType": 2})",
                  "rank", "", ""},
        dir);
    // An unavailable answer still carries its payload. The rank read needs the region from it to
    // give a result with the region alone.
    EXPECT_EQ(response.status, "unavailable");
    EXPECT_TRUE(response.payload.contains("source"));
    EXPECT_EQ(response.payload.find("region")->as_string(), "EU");
}

// Polls every 10 ms for at most 60 s (the sanitizer builds are slow).
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the last pause, so a condition that became true during it still counts.
    return done();
}

// The helper processes this process started that are still running.
int running_helpers() {
    int count = 0;
    // Collects errors that would otherwise be thrown while walking /proc, where entries come and
    // go. An error ends the loop with the count so far.
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Only names made up of digits are processes; the rest of /proc is skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_text(it->path() / "stat");
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        // A process may end between the listing and the read. Its text is then empty and no
        // bracket is found.
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
        // The kernel keeps 15 characters of a command name, and "lorvane-reader" has 14, so it can
        // be compared whole. Zombies have finished and do not count.
        if (stat.substr(open + 1, close - open - 1) != "lorvane-reader" || stat[close + 2] == 'Z') continue;
        // The parent's number follows the state letter: in "77 (lorvane-reader) S 42 ..." it
        // starts four characters after the bracket. This leaves out helpers of other test
        // processes running at the same time.
        if (std::stoll(stat.substr(close + 4)) == ::getpid()) ++count;
    }
    return count;
}

// The state letter of one of this process's threads ('S' while it sleeps).
char thread_state(pid_t thread) {
    const std::string stat = read_text("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::size_t close = stat.rfind(')');
    // A question mark stands for a thread that is gone or not readable, so a caller waiting for
    // 'S' simply goes on polling.
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each round takes the text up to the next line end. What follows the last one is dropped, so
    // "a\nb\nc" gives a and b.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The helper's call log is a named pipe: the first helper blocks in its first
// call until the test opens the pipe, and so holds the gateway while the
// second read arrives.
TEST(RealHelperGateway, SecondReadWaitsForTheFirstThenRuns) {
    TempDir dir;
    const fs::path package = dir.path() / "package dir";
    fs::create_directories(package / "native_reader" / "macos");
    fs::create_symlink(LORVANE_READER_PATH, package / "native_reader" / "macos" / "lorvane-reader");
    const fs::path calls = dir.path() / "calls";
    ASSERT_EQ(::mkfifo(calls.c_str(), 0600), 0);
    const fs::path scenario = dir.path() / "scenario.json";
    // The path goes through write_json so that it is quoted and escaped as a JSON string before it
    // is merged in.
    native_reader_write_text(scenario, merged_scenario(R"("call_log": )" + write_json(Value(calls.string()))));
    const fs::path helper = NativeReaderExecutableLocator("darwin", package).locate().executable;
    NativeReaderGateway gateway({"LORVANE_READER_FAKE_MIRROR=" + scenario.string()});

    // Opening a named pipe for writing blocks until someone opens it for reading, so this helper
    // stays in its first logged call and the order of events does not depend on timing.
    auto first = std::async(std::launch::async, [&] { return gateway.read(helper, "rank", 60); });
    ASSERT_TRUE(eventually([] { return running_helpers() == 1; })) << "the first helper never started";

    // Written by the second thread and read by the poll, hence atomic. Zero means that the thread
    // has not started yet. It is declared before the future, whose destructor waits for the
    // thread, so it outlives its user.
    std::atomic<pid_t> second_thread{0};
    auto second = std::async(std::launch::async, [&] {
        // The folder names under /proc/self/task are kernel thread numbers, which
        // std::this_thread::get_id() does not promise to give.
        second_thread = static_cast<pid_t>(::syscall(SYS_gettid));
        return gateway.read(helper, "collection", 60);
    });
    ASSERT_TRUE(eventually([&] { return second_thread != 0 && thread_state(second_thread) == 'S'; }))
        << "the second read never waited";
    // Sleeping alone could have other reasons. A single running helper shows that the second read
    // is waiting for its turn.
    EXPECT_EQ(running_helpers(), 1) << "the second helper started while the first ran";
    EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // Reading and writing, the pipe never blocks an opener again.
    const int pipe = ::open(calls.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    // The log is read only after both helpers are done, so all of it has to fit into the pipe's
    // buffer. A much longer log would block a helper on its write.
    const NativeReadResponse rank = decode_native_result(first.get());
    const NativeReadResponse collection = decode_native_result(second.get());
    std::string log;
    char buffer[4096];
    // The test holds a writing end itself, so the pipe never reports its end. Being non-blocking,
    // read() returns -1 once the pipe is empty, and the loop stops.
    for (ssize_t n; (n = ::read(pipe, buffer, sizeof buffer)) > 0;) log.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe);

    EXPECT_EQ(rank.status, "ready") << rank.error;
    EXPECT_EQ(rank.payload.find("region")->as_string(), "EU");
    EXPECT_EQ(collection.status, "ready") << collection.error;
    // Each helper walks the attach steps from the start; the second one's
    // begin after the first one's last call.
    const std::vector<std::string> lines = lines_of(log);
    const auto rank_read = std::find(lines.begin(), lines.end(), "getMatchInfo");
    const auto collection_read = std::find(lines.begin(), lines.end(), "getCollection");
    // These must be ASSERTs: the second one's start is searched from the line after the first,
    // which needs a log that is not empty.
    ASSERT_NE(rank_read, lines.end()) << log;
    ASSERT_NE(collection_read, lines.end()) << log;
    ASSERT_EQ(std::count(lines.begin(), lines.end(), "running_applications"), 2) << log;
    // The search begins after the first line, which is the first helper's own
    // "running_applications", and so finds where the second helper starts.
    const auto second_start = std::find(std::next(lines.begin()), lines.end(), "running_applications");
    EXPECT_EQ(lines.front(), "running_applications") << log;
    // The iterators point into one vector, so comparing them compares positions in the log: the
    // rank read comes before the second start, the collection read after it.
    EXPECT_LT(rank_read, second_start) << log;
    EXPECT_GT(collection_read, second_start) << log;
    // The second helper was asked for the collection and must not read the match as well.
    EXPECT_EQ(std::find(second_start, lines.end(), "getMatchInfo"), lines.end()) << log;
}

TEST(NativeReadTool, PrintsOneResponseLine) {
    TempDir dir;
    const fs::path package = dir.path() / "package dir";
    fs::create_directories(package / "native_reader" / "macos");
    fs::create_symlink(LORVANE_READER_PATH, package / "native_reader" / "macos" / "lorvane-reader");
    const fs::path scenario = dir.path() / "scenario.json";
    native_reader_write_text(scenario, BASE_SCENARIO);
    test::ProcessOptions options;
    options.env = std::vector<std::string>{"LORVANE_READER_FAKE_MIRROR=" + scenario.string()};
    const auto ready = test::run_test_tool({"tracking", "native-read", package.string(), "rank"}, options);
    EXPECT_EQ(ready.exit_code, 0) << ready.err;
    // parse_json takes the whole output, so any other text printed beside the response would make
    // the test fail.
    const Value line = parse_json(ready.out);
    EXPECT_EQ(line.find("status")->as_string(), "ready");
    EXPECT_EQ(line.find("returncode")->as_int(), 0);
    EXPECT_EQ(write_json(*line.find("payload")->find("current"), JsonFormat::compact()),
              R"({"LeagueId":5,"StarLevel":11,"LegendRank":0})");
    // Searching backwards from position 0 can match only at the start, so this checks the order of
    // the leading members as text, which the parsed value above does not show.
    EXPECT_EQ(ready.out.rfind("{\"status\":\"ready\",\"error\":\"\",\"returncode\":0,\"payload\":{", 0), 0u);

    const auto linux_word =
        test::run_test_tool({"tracking", "native-read", package.string(), "rank", "--platform", "linux"}, options);
    EXPECT_EQ(linux_word.exit_code, 1);
    // The refusal is the bare message and one line end, with no prefix, as in the rank-read tool.
    EXPECT_EQ(linux_word.err, std::string(READER_PLATFORM_UNSUPPORTED) + "\n");
}

#endif

}  // namespace
}  // namespace lorvane::tracking
