#include "ui/shell/prepared_shell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "account/session/connection_settings.h"
#include "base/error.h"
#include "features/shell/public_server.h"
#include "support/offline_card_data.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/window_world.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;

const QString SERVER = QStringLiteral("stats.example");

// The chrome made ahead is a built, hidden top level, made once; it is taken
// only for the server name and pictures it was made for, and once taken (or
// refused) nothing more is made.
TEST(PreparedShell, IsTakenOnlyForItsOwnServerAndPictures) {
    struct Case {
        const char* name;
        QString server;
        std::optional<fs::path> assets;
        bool taken;
    };
    const fs::path assets = test::source_assets_dir();
    for (const Case& c : {Case{"same", SERVER, assets, true}, Case{"other server", "other.example", assets, false},
                          Case{"other pictures", SERVER, std::nullopt, false}}) {
        SCOPED_TRACE(c.name);
        PreparedShell prepared(SERVER, assets);
        EXPECT_FALSE(prepared.prepared());
        prepared.prepare();
        ASSERT_TRUE(prepared.prepared());
        const int tops = static_cast<int>(QApplication::topLevelWidgets().size());
        prepared.prepare();
        EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), tops);  // made once

        const std::unique_ptr<ApplicationShellView> shell = prepared.take(c.server, c.assets);
        EXPECT_EQ(shell != nullptr, c.taken);
        EXPECT_FALSE(prepared.prepared());
        if (shell) {
            EXPECT_TRUE(shell->built());
            EXPECT_FALSE(shell->isVisible());
            EXPECT_EQ(shell->parentWidget(), nullptr);
            ASSERT_NE(shell->chrome().sync_button, nullptr);
            EXPECT_TRUE(shell->chrome().sync_button->toolTip().contains(SERVER))
                << shell->chrome().sync_button->toolTip().toStdString();
        }
        prepared.prepare();
        EXPECT_FALSE(prepared.prepared());  // closed by the take
    }
}

// A window given the chrome made ahead for its public server uses it as its
// shell, and its chrome looks as the one a window makes for itself; given one
// made for another server, it makes its own.
TEST(PreparedShell, TheWindowTakesTheChromeMadeForItsServer) {
    std::vector<QImage> pictures;
    for (const bool matching : {true, false}) {
        SCOPED_TRACE(matching);
        WindowWorld world;
        const QString server = public_server_display_name(
            QString::fromStdString(account::normalize_server_origin(shell::configured_public_server(world.dir.path()))));
        auto prepared = std::make_shared<PreparedShell>(matching ? server : SERVER, std::nullopt);
        prepared->prepare();
        const ApplicationShellView* made = prepared->view();
        ASSERT_NE(made, nullptr);
        WindowOptions options;
        options.card_data = test::offline_card_data();
        options.wall_clock = [clock = world.now] { return clock->load(); };
        options.rank_reader = []() -> Value { throw StateError("Hearthstone is not running"); };
        options.shell = prepared;
        const auto window = std::make_unique<Window>(world.api, user_record(5), world.dir.path(),
                                                     std::shared_ptr<account::AccountStateStore>{},
                                                     std::shared_ptr<cards::MetadataCatalogRepository>{},
                                                     std::move(options));
        EXPECT_FALSE(prepared->prepared());
        ASSERT_NE(window->shell_view(), nullptr);
        if (matching) {
            EXPECT_EQ(window->shell_view(), made);
        }
        EXPECT_TRUE(window->shell_view()->built());
        pictures.push_back(window->shell_view()->grab().toImage());
        prepared->prepare();
        EXPECT_FALSE(prepared->prepared());
        window->close();
    }
    ASSERT_EQ(pictures.size(), 2U);
    EXPECT_FALSE(pictures[0].isNull());
    EXPECT_EQ(pictures[0].size(), pictures[1].size());
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

}  // namespace
}  // namespace lorvane::ui
