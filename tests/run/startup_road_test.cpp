// The start-up road of a returning player on the real Lorvane program under
// its own Xvfb display, against the development server, with GNOME Keyring
// on a private session bus as the desktop's Secret Service: the first start
// signs in through the dialog and keeps the session in the keyring, the
// second opens the main window without the dialog, its sign-out deletes the
// secret and ends the program, and the third start asks to sign in again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QString>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "account/session/sign_out.h"
#include "devserver/dev_server.h"
#include "features/shell/shell_view_model.h"
#include "platform/credentials.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/secret_service_session.h"
#include "support/xvfb.h"
#include "ui/help/lodge_guide_view.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/widget_factory.h"
#include "ui/theme/style.h"
#include "ui/widgets/help_controls.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto ROAD_WAIT = 90s;

// One Xvfb display, the keyring's session, the server and a development
// profile pointed at it; each start runs the built program there.
struct RoadWorld {
    test::SecretServiceSession keyring;
    test::Xvfb xvfb;
    test::TempDir dir;
    fs::path state = dir.path() / "server";
    devserver::DevServer server{state};
    fs::path local = dir.path() / "local";
    fs::path root = local / "Lorvane";
    fs::path marker = dir.path() / "painted.txt";
    fs::path log = dir.path() / "lorvane.log";
    std::string xdotool;
    std::vector<std::string> env;

    RoadWorld() {
        const fs::path game = dir.path() / "game";
        const fs::path bin = dir.path() / "bin";
        fs::create_directories(game);
        fs::create_directories(bin);
        {
            std::ofstream opener(bin / "xdg-open");
            opener << "#!/bin/sh\nexec \"" << test::devserver_path() << "\" open \"$1\"\n";
        }
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        const auto prepared = test::run_process({test::devserver_path(), "prepare-profile", "--root", root.string(),
                                                 "--origin", server.origin(), "--game-folder", game.string()});
        EXPECT_EQ(prepared.exit_code, 0) << prepared.err;
        // The program draws on this test's display, whatever platform the
        // test itself runs on.
        for (std::string& item : keyring.env()) {
            if (!item.starts_with("QT_QPA_PLATFORM=") && !item.starts_with("DISPLAY=") &&
                !item.starts_with("PATH=")) {
                env.push_back(std::move(item));
            }
        }
        const char* path = std::getenv("PATH");
        for (std::string item : {"LOCALAPPDATA=" + local.string(), "LORVANE_DEV_CA_FILE=" + server.ca_file().string(),
                                 "LORVANE_DEVSERVER_ORIGIN=" + server.origin(), "DISPLAY=" + xvfb.display(),
                                 std::string("QT_QPA_PLATFORM=xcb"), "LORVANE_DEV_FIRST_PAINT_FILE=" + marker.string(),
                                 "PATH=" + bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}) {
            env.push_back(std::move(item));
        }
    }

    [[nodiscard]] std::unique_ptr<test::SpawnedProcess> start() {
        fs::remove(marker);
        return std::make_unique<test::SpawnedProcess>(std::vector<std::string>{test::app_path()},
                                                      test::SpawnOptions{.env = env, .stderr_file = log.string()});
    }

    // The visible windows whose title matches, as xdotool names them.
    [[nodiscard]] std::vector<std::string> windows(const std::string& title) const {
        std::vector<std::string> display_env = env;
        const auto found = test::run_process({xdotool, "search", "--onlyvisible", "--name", title},
                                             {.env = display_env, .timeout = 10s});
        std::vector<std::string> ids;
        std::istringstream in(found.out);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) ids.push_back(line);
        }
        return ids;
    }

    test::ProcessResult xdo(std::vector<std::string> args) const {
        args.insert(args.begin(), xdotool);
        return test::run_process(args, {.env = env, .timeout = 10s});
    }

    [[nodiscard]] bool painted() const { return fs::exists(marker) && fs::file_size(marker) > 0; }

    // Waits for the window of the title or the main window's first paint,
    // whichever comes first; the window's id, or none when the paint came.
    std::optional<std::string> dialog_or_paint(const std::string& title, test::SpawnedProcess& app) const {
        const auto until = std::chrono::steady_clock::now() + ROAD_WAIT;
        while (std::chrono::steady_clock::now() < until) {
            if (const auto ids = windows(title); !ids.empty()) return ids.front();
            if (painted()) return std::nullopt;
            if (::kill(app.pid(), 0) != 0) break;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "neither \"" << title << "\" nor the main window showed; " << test::read_file(log);
        return std::nullopt;
    }
};

// Where the shell's Sign out button sits on a canvas of the given size, as
// the window lays the shell out (the top bar is the same on every page the
// window opens on).
std::pair<int, int> sign_out_centre(int canvas_width, int canvas_height) {
    ui::ApplicationShellView shell(ui::application_style_sheet());
    shell.build([](const QString& text, const QString& style) { return ui::label(text, style); },
                [](const QString& text, std::function<void()> callback, bool primary) {
                    return ui::button(text, std::move(callback), primary);
                },
                [](const QString& title, const QString& body) { return new ui::HelpButton(title, body); },
                [](QWidget* parent) { return new ui::LodgeGuideView(parent); },
                QString::fromUtf8(shell::ShellViewModelBuilder::INITIAL_STATUS.data(),
                                  static_cast<qsizetype>(shell::ShellViewModelBuilder::INITIAL_STATUS.size())));
    shell.setFixedSize(canvas_width, canvas_height);
    shell.show();
    QApplication::processEvents();
    QPushButton* sign_out = shell.chrome().signout_button;
    const QPoint centre = sign_out->mapTo(&shell, sign_out->rect().center());
    return {centre.x(), centre.y()};
}

QApplication& road_widgets() {
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "lorvane_run_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *application;
}

TEST(StartupRoad, ASavedSessionOpensTheWindowWithoutTheDialogUntilSignOut) {
    std::string xdotool;
    try {
        xdotool = test::program_on_path("xdotool");
    } catch (const std::exception& e) {
        FAIL() << e.what() << " (scripts/install-deps installs xdotool)";
    }
    ASSERT_TRUE(test::Xvfb::installed()) << "Xvfb is missing (scripts/install-deps installs xvfb)";
    RoadWorld world;
    if (!world.keyring.failure().empty()) GTEST_SKIP() << world.keyring.failure();
    ASSERT_FALSE(world.xvfb.display().empty());
    world.xdotool = xdotool;
    const std::string origin = world.server.origin();

    // 1. No saved session: the dialog; its button signs in through the
    // stand-in, and the session goes to the keyring.
    {
        auto app = world.start();
        const auto dialog = world.dialog_or_paint("Sign in$", *app);
        ASSERT_TRUE(dialog.has_value()) << "the first start did not ask to sign in";
        (void)world.xdo({"windowfocus", "--sync", *dialog});
        (void)world.xdo({"key", "--window", *dialog, "Return"});
        const auto until = std::chrono::steady_clock::now() + ROAD_WAIT;
        while (!world.painted() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(world.painted()) << test::read_file(world.log);
        const std::optional<std::string> saved = platform::load_session_token(origin);
        ASSERT_TRUE(saved.has_value());
        EXPECT_FALSE(saved->empty());
        (void)app->kill(SIGTERM);
        (void)app->wait();
    }

    // 2. The saved session: the main window, and no sign-in dialog on the
    // screen at any time before it.
    auto app = world.start();
    EXPECT_EQ(world.dialog_or_paint("Sign in$", *app), std::nullopt) << "the second start showed the sign-in dialog";
    ASSERT_TRUE(world.painted()) << test::read_file(world.log);
    const std::vector<std::string> mains = world.windows("^Lorvane$");
    ASSERT_EQ(mains.size(), 1U);
    const std::string main_window = mains.front();

    // Sign out through the top bar's button and its question. A first-use
    // tour may show over the window at any time after its first paint (later
    // on a loaded machine), so each try dismisses it before the click.
    const auto geometry = world.xdo({"getwindowgeometry", "--shell", main_window});
    int width = 0;
    int height = 0;
    {
        std::istringstream in(geometry.out);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
            if (line.rfind("HEIGHT=", 0) == 0) height = std::stoi(line.substr(7));
        }
    }
    ASSERT_GT(width, 0) << geometry.out;
    ASSERT_GT(height, 0) << geometry.out;
    (void)road_widgets();
    // The canvas scales 1600 x 900 uniformly; a maximized window widens the
    // scene to its own shape.
    const double scale = std::min(width / 1600.0, height / 900.0);
    const auto [x, y] = sign_out_centre(static_cast<int>(std::ceil(width / scale)), static_cast<int>(std::ceil(height / scale)));
    std::optional<std::string> question;
    for (int attempt = 0; attempt < 6 && !question; ++attempt) {
        (void)world.xdo({"windowfocus", "--sync", main_window});
        (void)world.xdo({"key", "--window", main_window, "Escape"});  // a first-use tour, if one shows
        std::this_thread::sleep_for(500ms);
        (void)world.xdo({"mousemove", "--window", main_window, std::to_string(static_cast<int>(x * scale)),
                         std::to_string(static_cast<int>(y * scale))});
        (void)world.xdo({"click", "1"});
        for (int i = 0; i < 50 && !question; ++i) {
            if (const auto ids = world.windows(std::string(account::SIGN_OUT_TITLE)); !ids.empty()) question = ids.front();
            if (!question) std::this_thread::sleep_for(100ms);
        }
    }
    ASSERT_TRUE(question.has_value()) << "no sign-out question after the click at " << x << "," << y;
    (void)world.xdo({"windowfocus", "--sync", *question});
    (void)world.xdo({"key", "--window", *question, "alt+y"});
    // Signed out: the program ends by itself (its output closes) and the
    // secret is gone.
    const auto until = std::chrono::steady_clock::now() + ROAD_WAIT;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
        ended = !app->read_line(1s).has_value() && !world.xdo({"getwindowname", main_window}).out.starts_with("Lorvane");
    }
    ASSERT_TRUE(ended) << "the program did not end after the sign-out; " << test::read_file(world.log);
    EXPECT_EQ(app->wait().exit_code, std::optional<int>(0));
    EXPECT_EQ(platform::load_session_token(origin), std::nullopt);
    app.reset();

    // 3. The next start asks to sign in again.
    auto again = world.start();
    EXPECT_TRUE(world.dialog_or_paint("Sign in$", *again).has_value()) << "the start after the sign-out opened the window";
    EXPECT_FALSE(world.painted());
}

}  // namespace
}  // namespace lorvane
