// The live overlay over a full-screen game under a real window manager: a
// private Xvfb, openbox on it, and the test tool's `overlay x11-fullscreen`
// command, started under the game's executable name so that the overlay
// controller's platform window queries take its window for the game's.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/json.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/xvfb.h"


namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;

// openbox on the display, its output dropped; killed and reaped at the end.
class X11Openbox {
 public:
  // Starts openbox with its home, config and cache folders pointed into the given directory. The
  // pointer arrays refer to the strings in items and args, so both vectors must be complete before
  // their pointers are taken and must stay unchanged until the spawn call returns.
  X11Openbox(const std::vector<std::string>& env, const fs::path& home) {
    std::vector<std::string> items = env;
    items.push_back("HOME=" + home.string());
    items.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    items.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    std::vector<char*> envp;
    for (std::string& item : items) envp.push_back(item.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{"openbox", "--sm-disable"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawnp returns an error number and leaves the pid unspecified on failure, so it is set
    // back to -1, the value started() and the destructor test for.
    if (::posix_spawnp(&pid_, "openbox", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~X11Openbox() {
    // This guard matters: kill with a pid of -1 would signal every process the user is allowed to
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Waits up to 200 times 10 ms, about 2 seconds, for a normal exit. After that SIGKILL and a
    // blocking wait make sure that no zombie is left.
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // Two copies would both signal and reap the same pid, which may belong to another process by
  // then.
  X11Openbox(const X11Openbox&) = delete;
  X11Openbox& operator=(const X11Openbox&) = delete;

  // Tells only that the process was created, not that it manages windows yet; the tool's exit code
  // 3 covers that later failure.
  [[nodiscard]] bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

bool x11fs_openbox_installed() {
  try {
    (void)test::program_on_path("openbox");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TEST(OverlayX11, AFullScreenGameUnderAWindowManagerKeepsTheOverlayAboveAndClickThrough) {
  if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
  if (!x11fs_openbox_installed()) GTEST_SKIP() << "openbox is not installed (scripts/install-deps installs it)";
  // Outside the loop, so the link to the tool is made once and the folder outlives both window
  // managers.
  const test::TempDir home;
  // The tool under the game's executable name: the locator reads argv[0].
  const fs::path game = home.path() / "Hearthstone.exe";
  fs::create_symlink(test::test_tool_path(), game);
  for (const bool windowed : {false, true}) {
    SCOPED_TRACE(windowed ? "windowed game" : "full-screen game");
    // Each round gets its own server. It is declared before openbox and so destroyed after it: the
    // window manager stops while its display still exists.
    test::Xvfb server;
    // A skip returns from the whole test, so one in the first round leaves out the windowed round
    // as well.
    if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
    const std::vector<std::string> env = test::xcb_client_environment(server.display());
    const X11Openbox openbox(env, home.path());
    if (!openbox.started()) GTEST_SKIP() << "openbox did not start";
    test::ProcessOptions options;
    options.env = env;
    options.timeout = std::chrono::milliseconds(90000);
    std::vector<std::string> argv{game.string(), "overlay", "x11-fullscreen"};
    if (windowed) argv.emplace_back("--windowed");
    const test::ProcessResult result = test::run_process(argv, options);
    if (result.exit_code == 3) GTEST_SKIP() << "openbox did not start: " << result.err;
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Value report = parse_json(result.out);
    EXPECT_TRUE(report["game_active"].as_bool()) << result.out;
    EXPECT_EQ(report["game_fills_screen"].as_bool(), !windowed) << result.out;
    EXPECT_TRUE(report["shown"].as_bool()) << result.out;
    // Only the full-screen game has a placement known in advance, the whole 1920 by 1080 screen.
    if (!windowed) {
      EXPECT_EQ(report["placed"], Value::list({0, 0, 1920, 1080})) << result.out;
    }
    EXPECT_FALSE(report["wm_hints_input"].as_bool()) << result.out;
    EXPECT_TRUE(report["overlay_above_game"].as_bool()) << result.out;
    EXPECT_FALSE(report["first_header_click_reached_game"].as_bool()) << result.out;
    EXPECT_TRUE(report["first_header_toggled"].as_bool()) << result.out;
    EXPECT_TRUE(report["outside_click_reached_game"].as_bool()) << result.out;
    EXPECT_TRUE(report["overlay_above_raised_game"].as_bool()) << result.out;
    EXPECT_FALSE(report["second_header_click_reached_game"].as_bool()) << result.out;
    EXPECT_TRUE(report["second_header_toggled"].as_bool()) << result.out;
    // One change for each of the two header clicks; the click outside the panels must add none.
    EXPECT_EQ(report["layout_changed"], Value(2)) << result.out;
    EXPECT_TRUE(report["focus_is_game"].as_bool()) << result.out;
    EXPECT_TRUE(report["active_is_game"].as_bool()) << result.out;
  }
}

}  // namespace
}  // namespace lorvane::ui
