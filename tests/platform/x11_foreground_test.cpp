// The X11 foreground source against a private Xvfb server: real xcb windows
// standing for the game's, the root's active window set as a window manager
// would, and a real child process whose argv[0] is the game's Windows path.
#if defined(__linux__) && defined(LORVANE_HAVE_XCB)

#include <gtest/gtest.h>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/game_window.h"
#include "support/xvfb.h"

extern char** environ;

namespace lorvane::platform {
namespace {

constexpr const char* X11_GAME_ARGV0 = "C:\\Program Files (x86)\\Hearthstone\\Hearthstone.exe";

// /bin/sleep under the given argv[0]; killed and reaped on destruction.
class X11Sleeper {
 public:
  explicit X11Sleeper(std::string argv0) {
    std::string seconds = "60";
    char* argv[] = {argv0.data(), seconds.data(), nullptr};
    if (::posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) {
      pid_ = -1;
      return;
    }
    // posix_spawn returns while the kernel may still be setting up the new
    // image: /proc/<pid>/cmdline reads empty until then. Wait for argv[0].
    const std::string cmdline = "/proc/" + std::to_string(pid_) + "/cmdline";
    for (int attempt = 0; attempt < 500; ++attempt) {
      std::ifstream in(cmdline, std::ios::binary);
      std::string first;
      if (in && std::getline(in, first, '\0') && first == argv0) return;
      ::usleep(10'000);
    }
  }
  ~X11Sleeper() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  X11Sleeper(const X11Sleeper&) = delete;
  X11Sleeper& operator=(const X11Sleeper&) = delete;
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Restores DISPLAY when the test ends.
class X11DisplayVariable {
 public:
  X11DisplayVariable() {
    if (const char* value = std::getenv("DISPLAY")) saved_ = value;
  }
  ~X11DisplayVariable() {
    if (saved_) {
      ::setenv("DISPLAY", saved_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }
  X11DisplayVariable(const X11DisplayVariable&) = delete;
  X11DisplayVariable& operator=(const X11DisplayVariable&) = delete;

 private:
  std::optional<std::string> saved_;
};

class X11Desk {
 public:
  explicit X11Desk(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~X11Desk() { xcb_disconnect(connection_); }
  X11Desk(const X11Desk&) = delete;
  X11Desk& operator=(const X11Desk&) = delete;

  [[nodiscard]] bool ok() const { return root_ != 0; }

  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
  }

  // A mapped top-level window; override-redirect, since no window manager runs.
  xcb_window_t window(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height) {
    const xcb_window_t id = xcb_generate_id(connection_);
    const std::uint32_t values[] = {1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, root_, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, id);
    sync();
    return id;
  }

  void set_cardinal(xcb_window_t window, const char* property, xcb_atom_t type, std::uint32_t value) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(property), type, 32, 1, &value);
    sync();
  }
  void set_atoms(xcb_window_t window, const char* property, const std::vector<xcb_atom_t>& atoms) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(property), XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    sync();
  }
  [[nodiscard]] std::optional<std::uint32_t> window_property(xcb_window_t window, xcb_atom_t property) {
    auto* reply = xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, property,
                                                                       XCB_ATOM_WINDOW, 0, 1),
                                         nullptr);
    std::optional<std::uint32_t> value;
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
      value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return value;
  }
  // The root's children, bottom first.
  [[nodiscard]] std::vector<xcb_window_t> stacking() {
    sync();
    auto* reply = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    std::vector<xcb_window_t> out;
    if (reply != nullptr) {
      const xcb_window_t* children = xcb_query_tree_children(reply);
      out.assign(children, children + xcb_query_tree_children_length(reply));
    }
    std::free(reply);
    return out;
  }
  void raise(xcb_window_t window) {
    const std::uint32_t values[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, values);
    sync();
  }

  void activate(xcb_window_t window) { set_cardinal(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, window); }

  // The name RandR gives the monitor of the screen.
  std::string monitor_name() {
    auto* reply = xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1), nullptr);
    std::string name;
    if (reply != nullptr) {
      auto it = xcb_randr_get_monitors_monitors_iterator(reply);
      if (it.rem > 0) {
        auto* atom_reply =
            xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, it.data->name), nullptr);
        if (atom_reply != nullptr) {
          name.assign(xcb_get_atom_name_name(atom_reply),
                      static_cast<std::size_t>(xcb_get_atom_name_name_length(atom_reply)));
        }
        std::free(atom_reply);
      }
    }
    std::free(reply);
    return name;
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
};

// A private Xvfb named by DISPLAY for the test, and a desk on it.
class X11DisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!lorvane::test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    server_ = std::make_unique<lorvane::test::Xvfb>();
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", server_->display().c_str(), 1);
    desk_ = std::make_unique<X11Desk>(server_->display());
    ASSERT_TRUE(desk_->ok());
  }

  X11DisplayVariable restore_;
  std::unique_ptr<lorvane::test::Xvfb> server_;
  std::unique_ptr<X11Desk> desk_;
};

TEST_F(X11DisplayTest, LocatesTheGameWindowOnARealDisplay) {
  X11Desk& desk = *desk_;
  const std::string monitor = desk.monitor_name();
  ASSERT_FALSE(monitor.empty());

  X11Sleeper game(X11_GAME_ARGV0);
  ASSERT_GT(game.pid(), 0);
  const xcb_window_t window = desk.window(100, 50, 1280, 720);
  desk.set_cardinal(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, static_cast<std::uint32_t>(game.pid()));
  desk.activate(window);

  const auto source = default_foreground_source();
  HearthstoneWindow locator(source);
  EXPECT_EQ(locator.foreground(), (GameWindowGeometry{{100, 50, 1280, 720}, {0, 0}, monitor, window}));

  // Hidden: nothing; shown again: the game once more.
  desk.set_atoms(window, "_NET_WM_STATE", {desk.atom("_NET_WM_STATE_HIDDEN")});
  EXPECT_EQ(locator.foreground(), std::nullopt);
  desk.set_atoms(window, "_NET_WM_STATE", {});
  EXPECT_TRUE(locator.foreground().has_value());

  // Another process in front, under its own name: nothing.
  X11Sleeper other("/bin/sleep");
  const xcb_window_t editor = desk.window(300, 200, 640, 480);
  desk.set_cardinal(editor, "_NET_WM_PID", XCB_ATOM_CARDINAL, static_cast<std::uint32_t>(other.pid()));
  desk.activate(editor);
  EXPECT_EQ(locator.foreground(), std::nullopt);

  // A window without _NET_WM_PID: its owner comes from the X resource
  // extension (this test program, not the game).
  const xcb_window_t plain = desk.window(10, 10, 50, 50);
  EXPECT_EQ(source->owning_process(plain), static_cast<ProcessId>(::getpid()));
  desk.activate(plain);
  EXPECT_EQ(locator.foreground(), std::nullopt);

  // No active window: nothing.
  desk.activate(0);
  EXPECT_EQ(locator.foreground(), std::nullopt);
  EXPECT_EQ(source->foreground_window(), std::nullopt);

  // Without a display: a new source answers nothing.
  desk.activate(window);
  ::unsetenv("DISPLAY");
  HearthstoneWindow detached(default_foreground_source());
  EXPECT_EQ(detached.foreground(), std::nullopt);
  // The connected one goes on answering until its connection breaks.
  EXPECT_TRUE(locator.foreground().has_value());
}

// Without a window manager: the overlay becomes transient for the game and
// is restacked right above it whenever the game lies above it.
TEST_F(X11DisplayTest, KeepsTheOverlayAboveTheGameWithoutAWindowManager) {
  X11Desk& desk = *desk_;
  const xcb_window_t overlay = desk.window(0, 0, 1920, 1080);
  const xcb_window_t game = desk.window(0, 0, 1920, 1080);
  const xcb_window_t other = desk.window(10, 10, 100, 100);
  // The source's requests travel on its own connection: wait (at most 5 s)
  // for the order they make.
  const auto stacked = [&](std::vector<xcb_window_t> expected) {
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (desk.stacking() == expected) return true;
      ::usleep(10'000);
    }
    return false;
  };
  ASSERT_TRUE(stacked({overlay, game, other}));

  const auto source = default_foreground_source();
  source->keep_above(overlay, game);
  EXPECT_TRUE(stacked({game, overlay, other}));
  EXPECT_EQ(desk.window_property(overlay, XCB_ATOM_WM_TRANSIENT_FOR), std::optional<std::uint32_t>(game));

  // The game raised again: the next call restacks right above it.
  desk.raise(game);
  ASSERT_TRUE(stacked({overlay, other, game}));
  source->keep_above(overlay, game);
  EXPECT_TRUE(stacked({other, game, overlay}));

  // Through the locator; nothing for a geometry without a window.
  HearthstoneWindow locator(source);
  desk.raise(game);
  locator.keep_above(overlay, GameWindowGeometry{});
  ::usleep(100'000);
  EXPECT_TRUE(stacked({other, overlay, game}));
  locator.keep_above(overlay, GameWindowGeometry{{0, 0, 1920, 1080}, {0, 0}, {}, game});
  EXPECT_TRUE(stacked({other, game, overlay}));
}

TEST(X11ForegroundSource, ABrokenConnectionAnswersNothingAndReconnects) {
  if (!lorvane::test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
  X11DisplayVariable restore;
  // Writing to the vanished server must fail, not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  const auto source = default_foreground_source();
  X11Sleeper game(X11_GAME_ARGV0);
  {
    lorvane::test::Xvfb server;
    ASSERT_FALSE(server.display().empty());
    ::setenv("DISPLAY", server.display().c_str(), 1);
    X11Desk desk(server.display());
    const xcb_window_t window = desk.window(0, 0, 800, 600);
    desk.activate(window);
    EXPECT_EQ(source->foreground_window(), static_cast<WindowHandle>(window));
  }
  // The server is gone.
  EXPECT_EQ(source->foreground_window(), std::nullopt);
  lorvane::test::Xvfb again;
  ASSERT_FALSE(again.display().empty());
  ::setenv("DISPLAY", again.display().c_str(), 1);
  X11Desk desk(again.display());
  const xcb_window_t window = desk.window(20, 30, 640, 480);
  desk.set_cardinal(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, static_cast<std::uint32_t>(game.pid()));
  desk.activate(window);
  EXPECT_EQ(source->foreground_window(), static_cast<WindowHandle>(window));
  EXPECT_EQ(source->image_path(static_cast<ProcessId>(game.pid())), std::string(X11_GAME_ARGV0));
}

}  // namespace
}  // namespace lorvane::platform

#endif
