/*
 * Starts real child processes through launch and judges them by what they leave on disk: the log
 * they append to, or a marker file. The first test covers the session, the descriptors and the
 * log, the second the renewed check of an installer and the report of a failed start. The last one
 * pins the answers of the install tools on a platform without the Mac programs.
 */
#include "platform/detached_launch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/sha256.h"
#include "features/update/installer_download.h"
#include "platform/install_tools.h"
#include "platform/package_identity.h"
#include "support/fixtures.h"

namespace lorvane::platform {
namespace {

namespace fs = std::filesystem;

std::string launch_read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reaps the child within a bounded time; answers whether it ended.
bool launch_reap(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG returns 0 while the child still runs, so the loop can keep to its deadline. The
        // exit status is not looked at: true means ended, not succeeded.
        if (waitpid(child, &status, WNOHANG) == child) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(DetachedLaunch, RunsInItsOwnSessionWithOnlyTheStandardStreamsAndAppends) {
    test::TempDir dir;
    const fs::path log = dir.path() / "install.log";
    std::ofstream(log) << "earlier\n";
    // A descriptor that a plain fork would hand on.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // dup2 leaves close-on-exec off on the copy, so 57 would survive into the new program unless
    // launch closes it.
    ASSERT_EQ(dup2(leaked, 57), 57);
    update::InstallPlan plan;
    // The sixth field of the stat file is the session id. read fails at once if standard input is
    // at its end, and the listing shows which descriptors are open. The last argument only becomes
    // $0 of the shell.
    plan.command = {"/bin/sh", "-c",
                    "echo \"sid $(cut -d' ' -f6 /proc/$$/stat)\"; read line || echo 'input empty'; "
                    "ls -1 /proc/self/fd | tr '\\n' ' '; echo; echo done",
                    "unused"};
    plan.log = log;
    const auto child = static_cast<pid_t>(launch(plan));
    ::close(57);
    ::close(leaked);
    ASSERT_TRUE(launch_reap(child));
    const std::string text = launch_read(log);
    EXPECT_EQ(text.rfind("earlier\n", 0), 0U) << text;
    // A session id equal to the child's own process id means that the child leads a new session.
    EXPECT_NE(text.find("sid " + std::to_string(child) + "\n"), std::string::npos) << text;
    EXPECT_NE(getsid(0), child);
    EXPECT_NE(text.find("input empty\n"), std::string::npos) << text;
    // ls lists its own directory handle as 3.
    EXPECT_NE(text.find("\n0 1 2 3 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("done\n"), std::string::npos);

    // A second run appends.
    const auto again = static_cast<pid_t>(launch(plan));
    ASSERT_TRUE(launch_reap(again));
    const std::string more = launch_read(log);
    // The whole first log must be the start of the second, so nothing was truncated or rewritten.
    EXPECT_EQ(more.rfind(text, 0), 0U);
    EXPECT_GT(more.size(), text.size());
}

TEST(DetachedLaunch, VerifiesAnInstallerPlanAgainAndReportsStartFailures) {
    test::TempDir dir;
    const fs::path installer = dir.path() / "Lorvane-Setup.exe";
    // If this script ever runs, it creates a .ran file beside itself, which is how the test would
    // notice a start.
    std::ofstream(installer, std::ios::binary) << "#!/bin/sh\necho ran > \"$0.ran\"\n";
    fs::permissions(installer, fs::perms::owner_all);
    const std::string bytes = launch_read(installer);
    update::InstallPlan plan;
    plan.command = {installer.string(), "/S", "/WAITPID=1", "/RESTART", "/D=C:\\X"};
    // Size and hash are taken before the line below is appended. The file is then longer than the
    // plan says, so the size check fails.
    plan.release = Value::map({{"size", static_cast<std::int64_t>(bytes.size())}, {"sha256", sha256_hex(bytes)}});
    std::ofstream(installer, std::ios::binary | std::ios::app) << "# changed after verification\n";
    try {
        (void)launch(plan);
        ADD_FAILURE() << "a changed installer started";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), update::INSTALLER_SIZE_MISMATCH);
    }
    EXPECT_FALSE(fs::exists(installer.string() + ".ran"));

    update::InstallPlan missing;
    // This plan has no release to verify, so the error comes from starting the program and reaches
    // the caller as an exception, not just as a dead child.
    missing.command = {(dir.path() / "absent").string()};
    missing.log = dir.path() / "install.log";
    EXPECT_THROW((void)launch(missing), std::system_error);
}

TEST(InstallTools, ThisPlatformHasNoMacToolsAndNoPackageIdentity) {
    const auto tools = install_tools();
    // Turns the outcome into text, so a tool that does not throw shows up as ok in the failed
    // comparison.
    const auto text = [](auto fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("ok");
    };
    EXPECT_EQ(text([&] { tools->unpack("a.zip", "out"); }), "ditto is not available on this platform");
    EXPECT_EQ(text([&] { tools->verify_signature("Lorvane.app"); }), "codesign is not available on this platform");
    EXPECT_EQ(text([&] { tools->verify_architecture("arm64", "Lorvane"); }), "lipo is not available on this platform");
    EXPECT_FALSE(has_package_identity());
}

}  // namespace
}  // namespace lorvane::platform
