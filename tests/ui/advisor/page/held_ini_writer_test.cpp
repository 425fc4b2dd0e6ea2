// The held INI writer on real files: values answered at once and in the file
// after a flush, the last of a key winning; a writer killed while it writes
// leaves a whole file; the Advisor page's collection filter written through
// it and in the file once the window has stopped.
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/advisor_world.h"
#include "ui/advisor/held_ini_writer.h"
#include "ui/core/command_bridge.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"

namespace lorvane::ui {
namespace {

using namespace std::chrono_literals;

QString ini_path(const test::TempDir& dir) { return QString::fromStdString((dir.path() / "advisor_ui.ini").string()); }

QString stored(const QString& path, const QString& key) { return QSettings(path, QSettings::IniFormat).value(key).toString(); }

TEST(HeldIniWriter, AnswersAtOnceAndTheFileGetsEachKeysLastValue) {
    const test::TempDir dir;
    const QString path = ini_path(dir);
    {
        QSettings file(path, QSettings::IniFormat);
        file.setValue(QStringLiteral("mix_sizes"), QStringLiteral("300,900"));
        file.setValue(QStringLiteral("budget_filter"), QStringLiteral("all"));
    }
    HeldIniWriter writer(path, "held ini test");
    EXPECT_EQ(writer.held(QStringLiteral("budget_filter")), std::nullopt);
    EXPECT_TRUE(writer.idle());
    writer.flush();

    for (const char* value : {"owned", "dust", "all", "owned"}) {
        writer.write(QStringLiteral("budget_filter"), QString::fromUtf8(value));
        EXPECT_EQ(writer.held(QStringLiteral("budget_filter")), QString::fromUtf8(value));
    }
    writer.write(QStringLiteral("other"), QStringLiteral("one"));
    writer.flush();
    EXPECT_TRUE(writer.idle());
    EXPECT_TRUE(writer.errors().empty());
    EXPECT_EQ(stored(path, QStringLiteral("budget_filter")), QStringLiteral("owned"));
    EXPECT_EQ(stored(path, QStringLiteral("other")), QStringLiteral("one"));
    // Keys it was not given stay as they were.
    EXPECT_EQ(stored(path, QStringLiteral("mix_sizes")), QStringLiteral("300,900"));
    EXPECT_EQ(writer.held(QStringLiteral("budget_filter")), QStringLiteral("owned"));
}

TEST(HeldIniWriter, TheDestructorWritesWhatStillWaits) {
    const test::TempDir dir;
    const QString path = ini_path(dir);
    {
        HeldIniWriter writer(path, "held ini test");
        for (int n = 0; n < 50; ++n) writer.write(QStringLiteral("budget_filter"), QStringLiteral("v%1").arg(n));
    }
    EXPECT_EQ(stored(path, QStringLiteral("budget_filter")), QStringLiteral("v49"));
}

TEST(HeldIniWriter, AFileThatCannotBeWrittenGivesAnError) {
    const test::TempDir dir;
    // The file's place is a folder that does not exist.
    const QString path = QString::fromStdString((dir.path() / "missing" / "x" / "advisor_ui.ini").string());
    std::filesystem::create_directories(dir.path() / "missing");
    {
        std::ofstream blocker(dir.path() / "missing" / "x");
    }
    HeldIniWriter writer(path, "held ini test");
    writer.write(QStringLiteral("budget_filter"), QStringLiteral("dust"));
    writer.flush();
    EXPECT_EQ(writer.errors().size(), 1U);
    EXPECT_EQ(writer.held(QStringLiteral("budget_filter")), QStringLiteral("dust"));
}

// A writer killed while it writes leaves the other keys and one whole value
// it was given, no later than the last one it reported.
TEST(HeldIniWriter, AKilledWriterLeavesAWholeFile) {
    const test::TempDir dir;
    const QString path = ini_path(dir);
    {
        QSettings file(path, QSettings::IniFormat);
        file.setValue(QStringLiteral("mix_sizes"), QStringLiteral("300,900"));
    }
    test::ChildProcess child({test::test_tool_path(), "held-ini", path.toStdString(), "1000000"});
    long reported = -1;
    for (int notice = 0; notice < 5; ++notice) {
        const std::optional<std::string> line = child.read_line(30s);
        ASSERT_TRUE(line.has_value());
        reported = std::stol(line->substr(6));
    }
    EXPECT_TRUE(child.kill());

    QSettings file(path, QSettings::IniFormat);
    EXPECT_EQ(file.status(), QSettings::NoError);
    EXPECT_EQ(file.value(QStringLiteral("mix_sizes")).toString(), QStringLiteral("300,900"));
    const QString value = file.value(QStringLiteral("budget_filter")).toString();
    ASSERT_TRUE(value.startsWith(QLatin1Char('v'))) << value.toStdString();
    bool number = false;
    const long written = value.mid(1).toLong(&number);
    ASSERT_TRUE(number) << value.toStdString();
    EXPECT_GE(written, reported);
    const std::string bytes = test::read_file(dir.path() / "advisor_ui.ini");
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\n');
}

TEST(HeldIniWriter, TheAdvisorCollectionFilterIsAnsweredAtOnceAndStoredByTheStop) {
    const test::TempDir dir;
    advisor_world::AdvisorWorld world(dir.path());
    auto window = world.make();
    AdvisorPage* page = window->advisor_page();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->budget_writes(), nullptr);
    (void)window->commands().bridge()->invoke("app._set_deck_budget", {Value("no such filter")});
    EXPECT_EQ(page->budget_writes()->held(QStringLiteral("budget_filter")), QStringLiteral("all"));
    (void)window->commands().bridge()->invoke("app._set_deck_budget", {Value("owned")});
    EXPECT_EQ(page->budget_writes()->held(QStringLiteral("budget_filter")), QStringLiteral("owned"));
    // Without a known collection the page may turn the filter back to "all"
    // later; the file gets whatever the page answered last.
    const std::optional<QString> last = page->budget_writes()->held(QStringLiteral("budget_filter"));
    ASSERT_TRUE(last.has_value());
    window->close();
    EXPECT_TRUE(page->budget_writes()->idle());
    EXPECT_TRUE(page->budget_writes()->errors().empty());
    EXPECT_EQ(stored(ini_path(dir), QStringLiteral("budget_filter")), *last);
}

}  // namespace
}  // namespace lorvane::ui
