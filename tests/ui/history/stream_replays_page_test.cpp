// The Stream Replays page without a browser: the real page over a temporary
// profile whose VOD cache holds broadcasts laid over the HDT fixture's play
// days, read with the production fallback reader.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <QtGlobal>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "features/history/replays/replay_cache.h"
#include "features/history/replays/replay_metadata.h"
#include "support/fixtures.h"
#include "ui/history/replay_fixture.h"
#include "ui/history/replays/replay_page_reader.h"
#include "ui/history/replays/stream_replays_page.h"
#include "ui/shell/window.h"
#include "ui/shell/window_options.h"
#include "ui/shell/window_shutdown.h"
#include "ui/shell/window_world.h"

namespace lorvane::ui {
namespace {

// Drives the Stream Replays page offscreen and compares what its widgets show with its rows and
// with the cache file on disk. The page cases seed a VOD cache in a temporary profile first and
// build the page afterwards, because construction is what restores the list, the fetch time and
// the correction. A changed correction is saved off the GUI thread, so a case flushes the writer
// or runs the event loop before it reads the file or the failure text. The window cases reach the
// same page through the window and its shutdown port, and the last case asks the module factory
// for readers directly.
constexpr const char* REPLAY_CACHED_STATUS = "Using the local VOD cache. Refresh Twitch to check for new recordings.";

std::unique_ptr<StreamReplaysPage> replay_page(const std::filesystem::path& root, std::vector<Value> records) {
    // The closure owns its list and hands out a copy on each call, so the page can ask for the
    // records again, for example after a correction, and still get the full list.
    auto page = std::make_unique<StreamReplaysPage>(root, [records = std::move(records)] { return records; });
    page->resize(1280, 800);
    return page;
}

// Compared before and after, this shows a rewrite even when the new bytes equal the old ones.
std::filesystem::file_time_type replay_mtime(const std::filesystem::path& path) {
    return std::filesystem::last_write_time(path);
}

// Removes the desktop's https handler when the test ends, also on failure.
struct ReplayLinkHandler {
    // Qt invokes the named member of the receiver with the address. Here that member is a signal
    // of QTextBrowser, so opening an https link emits it and a spy can record the address without
    // a browser starting. The receiver must outlive this object, so declare it first.
    explicit ReplayLinkHandler(QObject* receiver) {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), receiver, "anchorClicked");
    }
    ~ReplayLinkHandler() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    // A copy's destructor would remove the handler while the first object still relies on it.
    ReplayLinkHandler(const ReplayLinkHandler&) = delete;
    ReplayLinkHandler& operator=(const ReplayLinkHandler&) = delete;
};

// Construction may only read the cache: the same bytes and the same write time afterwards rule out
// a save, including one that would write identical content.
TEST(StreamReplaysPage, ConstructionRestoresTheCacheWithoutSaving) {
    test::TempDir root;
    const std::vector<Value> vods = test::replay_fixture_vods();
    const double fetched = test::replay_wall_now() - 600;
    // The correction of 42 differs from the default of 0, so the spin box check below proves that
    // it came from the file.
    test::seed_replay_cache(root.path(), vods, fetched, 42);
    const std::filesystem::path file = root.path() / "orsendi-stream-vods.json";
    // Taken after the seeding and before the page exists, so any difference later comes from the
    // page.
    const std::string before = test::read_file(file);
    const auto stamp = replay_mtime(file);

    auto page = replay_page(root.path(), test::replay_doubled_records());
    EXPECT_EQ(page->videos(), vods);
    // An exact comparison of doubles: the fetch time has to survive the trip through the file
    // without losing digits.
    EXPECT_EQ(page->fetched_at(), fetched);
    EXPECT_EQ(page->correction_box()->value(), 42);
    EXPECT_EQ(test::read_file(file), before);
    EXPECT_EQ(replay_mtime(file), stamp);
    // Each fixture record appears twice, the copy 120 seconds later, and the broadcasts run 600
    // seconds past a session's last game, so both of a pair find a recording and become rows.
    EXPECT_EQ(page->rows().size(), 2 * test::replay_fixture_records().size());

    EXPECT_EQ(page->summary_label()->text().toStdString(),
              std::to_string(page->rows().size()) + " recorded matches \u00b7 " + std::to_string(vods.size()) + " VODs");
    // A page holds 50 rows, so two pages mean that the doubled list has between 51 and 100 linked
    // matches.
    EXPECT_EQ(page->page_label()->text(), "Page 1 / 2");
    EXPECT_EQ(page->table()->rowCount(), 50);
    EXPECT_EQ(page->table()->columnCount(), 9);
    EXPECT_EQ(page->table()->horizontalHeaderItem(1)->text(), "Orsendi deck");
    EXPECT_EQ(page->table()->columnWidth(8), 150);
    EXPECT_EQ(page->table()->rowHeight(0), 42);
    // The page has not been activated yet, so it still shows its opening text although the cached
    // list is already in the table.
    EXPECT_EQ(page->status_label()->text(), "Open this tab to read the public Twitch VOD page.");
    EXPECT_EQ(page->source_label()->text(), "Source: downloaded Orsendi Fealt publication.");
    EXPECT_EQ(page->correction_box()->toolTip(),
              "Add or subtract seconds if the recording and match start are out of sync.");
}

// A list fetched ten minutes ago counts as fresh, so activation starts no read. The request for
// the publication is separate and goes out regardless of the age of the list.
TEST(StreamReplaysPage, ActivateWithAFreshListUsesTheCacheButAsksForThePublication) {
    test::TempDir root;
    test::seed_replay_cache(root.path(), test::replay_fixture_vods(), test::replay_wall_now() - 600);
    auto page = replay_page(root.path(), test::replay_doubled_records());
    QSignalSpy asked(page.get(), &StreamReplaysPage::publicationRefreshRequested);
    page->activate();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(page->status_label()->text(), REPLAY_CACHED_STATUS);
    // Checked without running the event loop, so a read that had been started would still show as
    // busy here.
    EXPECT_FALSE(page->reader()->busy());
    EXPECT_FALSE(page->refresh_state().busy());
    EXPECT_TRUE(page->refresh_button()->isEnabled());
}

// The copies lie at start + 60 * i for i from 0 to 119 and the broadcast opens at start - 600, so
// their offsets run from 600 to 7740 seconds. A correction of -600 moves them to 0 through 7140,
// the lowest value that keeps the oldest copy inside the recording.
TEST(StreamReplaysPage, CorrectionGoesBackToPageOneAndIsRestored) {
    test::TempDir root;
    const test::ReplayPagingData data = test::replay_paging_data();
    test::seed_replay_cache(root.path(), data.vods, test::replay_wall_now() - 600);
    {
        auto page = replay_page(root.path(), data.records);
        // The page must be away from the first one, or the jump back after the correction could
        // not be seen.
        QTest::mouseClick(page->next_button(), Qt::LeftButton);
        // The page number counts from zero while the label counts from one: number 1 is the
        // label's page 2.
        EXPECT_EQ(page->page_number(), 1);
        const std::string first_url = page->rows().front().url;
        page->correction_box()->setValue(-600);
        EXPECT_EQ(page->page_number(), 0);
        EXPECT_EQ(page->page_label()->text(), "Page 1 / 3");
        // The writer saves the correction off the GUI thread.
        page->cache_writes()->flush();
        const Value stored = parse_json(test::read_file(page->repository().path()));
        EXPECT_EQ(stored["correction"], Value(-600));
        // Saving the correction rewrites the whole cache file, so the video list must come through
        // unchanged.
        EXPECT_EQ(stored["videos"], Value::list(data.vods));
        // Every link moved ten minutes back: the broadcast opened ten minutes
        // before the first copy, so all stay linked.
        EXPECT_NE(page->rows().front().url, first_url);
        EXPECT_EQ(page->rows().size(), 120U);
        // Rows are newest first, so the last one is the copy with i = 0: 600 seconds into the
        // broadcast, minus 600, gives 0.
        EXPECT_EQ(page->rows().back().offset, 0);
    }
    // The first page is gone by now, so the value can only come from the file.
    auto restored = replay_page(root.path(), data.records);
    EXPECT_EQ(restored->correction_box()->value(), -600);
    // The box clamps to its range of -600 to 600 seconds: -601 ends as -600, and 601 below ends as
    // 600.
    restored->correction_box()->setValue(-601);
    EXPECT_EQ(restored->correction_box()->value(), -600);
    restored->correction_box()->setValue(601);
    EXPECT_EQ(restored->correction_box()->value(), 600);
    EXPECT_EQ(restored->correction_box()->suffix(), " s");
}

// 120 rows at 50 a page give pages of 50, 50 and 20. The buttons are disabled at either end, so
// paging cannot leave the range.
TEST(StreamReplaysPage, PagesThroughOneHundredTwentyLinkedMatches) {
    test::TempDir root;
    const test::ReplayPagingData data = test::replay_paging_data();
    test::seed_replay_cache(root.path(), data.vods, test::replay_wall_now() - 600);
    auto page = replay_page(root.path(), data.records);
    EXPECT_EQ(page->rows().size(), 120U);
    EXPECT_EQ(page->page_label()->text(), "Page 1 / 3");
    EXPECT_FALSE(page->previous_button()->isEnabled());
    EXPECT_TRUE(page->next_button()->isEnabled());
    QTest::mouseClick(page->next_button(), Qt::LeftButton);
    QTest::mouseClick(page->next_button(), Qt::LeftButton);
    EXPECT_EQ(page->page_label()->text(), "Page 3 / 3");
    EXPECT_FALSE(page->next_button()->isEnabled());
    EXPECT_TRUE(page->previous_button()->isEnabled());
    EXPECT_EQ(page->table()->rowCount(), 20);
    QTest::mouseClick(page->previous_button(), Qt::LeftButton);
    EXPECT_EQ(page->page_label()->text(), "Page 2 / 3");
}

// A read that fails must cost nothing: the list, the fetch time and the bytes of the file stay as
// they were, and the button becomes usable again.
TEST(StreamReplaysPage, RefreshWithoutABrowserKeepsTheList) {
    test::TempDir root;
    const std::vector<Value> vods = test::replay_fixture_vods();
    const double fetched = test::replay_wall_now() - 600;
    test::seed_replay_cache(root.path(), vods, fetched);
    auto page = replay_page(root.path(), test::replay_doubled_records());
    const std::string before = test::read_file(page->repository().path());
    QSignalSpy asked(page.get(), &StreamReplaysPage::publicationRefreshRequested);
    QTest::mouseClick(page->refresh_button(), Qt::LeftButton);
    EXPECT_EQ(page->status_label()->text(),
              "Reading Twitch in the background\u2026 Videos and images are not downloaded.");
    // The disabled button marks a read in progress. The fallback reader answers through the event
    // loop, so this state can be seen before any events run.
    EXPECT_FALSE(page->refresh_button()->isEnabled());
    // A second press while reading starts nothing more.
    page->refresh(true);
    // Both presses ask for the publication, also the one that finds the reader busy; only the
    // Twitch read is held to one at a time.
    EXPECT_EQ(asked.count(), 2);
    // The button is enabled again when the reader's answer has been handled, so it serves as the
    // sign of completion.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->refresh_button()->isEnabled(); }, 5000));
    EXPECT_EQ(page->status_label()->text(),
              "The background browser is unavailable: this build has no web engine");
    EXPECT_EQ(page->videos(), vods);
    EXPECT_EQ(page->fetched_at(), fetched);
    EXPECT_FALSE(page->refresh_state().busy());
    EXPECT_EQ(test::read_file(page->repository().path()), before);
}

// The page loads a good cache first and loses its file afterwards, so the failure can only come
// from the save.
TEST(StreamReplaysPage, ASaveFailureIsShown) {
    test::TempDir root;
    test::seed_replay_cache(root.path(), test::replay_fixture_vods(), test::replay_wall_now() - 600);
    auto page = replay_page(root.path(), test::replay_doubled_records());
    std::filesystem::remove(page->repository().path());
    // A directory under the file's own name cannot be replaced by a file, even when the test runs
    // as root, whom a read-only permission would not stop.
    std::filesystem::create_directory(page->repository().path());
    page->correction_box()->setValue(5);
    // The correction takes effect in the page at once and does not wait for the save, whose
    // failure arrives later.
    EXPECT_EQ(page->page_number(), 0);
    // The writer's failure comes back through the event loop.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page->status_label()->text() == "VODs loaded, but the local cache could not be saved."; },
        30000));
    // The failed save must leave the obstacle in place and no file with the temporary prefix
    // beside it.
    EXPECT_TRUE(std::filesystem::is_directory(page->repository().path()));
    for (const auto& entry : std::filesystem::directory_iterator(root.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".stream-vods-")) << entry.path();
    }
}

TEST(StreamReplaysPage, AWatchButtonOpensExactlyItsRowsAddress) {
    test::TempDir root;
    // A correction other than zero makes the addresses depend on it, so the button and the row
    // must agree on the corrected offset.
    test::seed_replay_cache(root.path(), test::replay_fixture_vods(), test::replay_wall_now() - 600, 15);
    auto page = replay_page(root.path(), test::replay_doubled_records());
    page->show();
    QTextBrowser receiver;
    QSignalSpy opened(&receiver, &QTextBrowser::anchorClicked);
    // Declared after the receiver and therefore destroyed before it, so the desktop services never
    // hold a handler whose receiver is gone.
    const ReplayLinkHandler handler(&receiver);
    ASSERT_GE(page->table()->rowCount(), 3);
    // Row 2 is neither the first nor the last one, which would expose a button tied to the wrong
    // row. Column 8 is the last of the nine and holds a widget, not an item.
    auto* watch = qobject_cast<QPushButton*>(page->table()->cellWidget(2, 8));
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->text(), "Watch on Twitch");
    EXPECT_EQ(watch->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(watch, Qt::LeftButton);
    ASSERT_EQ(opened.count(), 1);
    const std::string url = opened.at(0).at(0).toUrl().toString().toStdString();
    // The page is the first one, so table row 2 and rows()[2] are the same match; on a later page
    // the indexes would differ.
    EXPECT_EQ(url, page->rows()[2].url);
    // The offset closes the address: three characters for "?t=" and nine for the time make 12.
    EXPECT_EQ(url.find("?t="), url.size() - 12);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(url.rfind(history::default_replay_service_config().web_origin + "/videos/", 0), 0U);
}

TEST(StreamReplaysWindow, TheWindowHoldsThePageWithItsSourceAndStopsItsReader) {
    WindowWorld world;
    // The factory below counts into this by reference, so it has to outlive the window and is
    // declared before it.
    int made = 0;
    WindowOptions options;
    options.wall_clock = [clock = world.now] { return clock->load(); };
    // Keeps the window from looking for a running game; the reader fails with a plain error
    // instead.
    options.rank_reader = []() -> Value { throw StateError("Hearthstone is not running"); };
    options.replay_reader = [&made](QObject* parent) -> ReplayPageReader* {
        // The window must ask for exactly one reader. The parent is passed on, so Qt's object tree
        // owns the reader.
        ++made;
        return new UnavailablePageReader(parent, QStringLiteral("window factory"));
    };
    auto window = std::make_unique<Window>(world.api, user_record(5), world.dir.path(), nullptr, nullptr,
                                           std::move(options));
    StreamReplaysPage* page = window->stream_replays();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(window->matches_subtabs()->widget(window->stream_replays_index()), page);
    EXPECT_EQ(page->repository().path(), world.dir.path() / "orsendi-stream-vods.json");
    // The record source set the source line: the player does not fealt Orsendi.
    EXPECT_EQ(page->source_label()->text(),
              "Fealt Orsendi on the Fealt page to download his public match publication.");
    // Nothing here runs the event loop between the start and the stop, so the reader's own answer
    // has not cleared the busy state when the shutdown step is called.
    page->reader()->start();
    EXPECT_TRUE(page->reader()->busy());
    WindowShutdownPort port(*window);
    const auto stop = port.step("replays");
    // An unknown step name could yield an empty function, and calling that would throw, so the
    // step is tested first.
    ASSERT_TRUE(static_cast<bool>(stop));
    stop();
    EXPECT_FALSE(page->reader()->busy());
}

// A changed correction is shown at once; the window's stop waits for its
// save, and the file then holds it with the cached list.
TEST(StreamReplaysWindow, TheStopWaitsForTheCorrectionsSave) {
    WindowWorld world;
    // The cache has to be in the profile before the window is built, since its page restores the
    // correction of 3 during construction.
    test::seed_replay_cache(world.dir.path(), test::replay_fixture_vods(), test::replay_wall_now() - 600, 3);
    WindowOptions options;
    options.wall_clock = [clock = world.now] { return clock->load(); };
    options.rank_reader = []() -> Value { throw StateError("Hearthstone is not running"); };
    auto window = std::make_unique<Window>(world.api, user_record(5), world.dir.path(), nullptr, nullptr,
                                           std::move(options));
    StreamReplaysPage* page = window->stream_replays();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->correction_box()->value(), 3);
    // The rows depend on the window's own record source, not on the fixture, and may be empty. The
    // link comparison is then skipped, while the checks on the saved file still apply.
    const std::string links_before = page->rows().empty() ? std::string() : page->rows().front().url;
    page->correction_box()->setValue(-42);
    // Two changes in quick succession: the later one has to be what the file holds, whether or not
    // the first was written on its own.
    page->correction_box()->setValue(-41);
    EXPECT_EQ(page->correction_box()->value(), -41);
    EXPECT_EQ(page->page_number(), 0);
    if (!links_before.empty()) {
        ASSERT_FALSE(page->rows().empty());
        EXPECT_NE(page->rows().front().url, links_before);
    }

    WindowShutdownPort port(*window);
    std::vector<shell::ShutdownWriter> writers = port.writers();
    // The iterator points into the local vector, which must therefore stay alive and unchanged
    // until the last use of the writer.
    const auto writer = std::find_if(writers.begin(), writers.end(),
                                     [](const shell::ShutdownWriter& each) { return each.name == "replay-cache"; });
    ASSERT_NE(writer, writers.end());
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer->idle(); }, 30000));
    // Read only after the writer is idle; before that the file may still hold the old correction.
    const Value stored = parse_json(test::read_file(page->repository().path()));
    EXPECT_EQ(stored["correction"], Value(-41));
    EXPECT_EQ(stored["videos"], Value::list(test::replay_fixture_vods()));
    const std::vector<ShutdownWriterGroup> groups = port.writer_groups();
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [](const ShutdownWriterGroup& each) { return each.name == "replay-cache"; });
    ASSERT_NE(group, groups.end());
    // Idle alone does not tell a finished save from a failed one, so the group's errors are
    // checked too.
    EXPECT_TRUE(group->errors().empty());
}

// The program's reader factory loads its module at a page's first read. A
// module that does not load, has no entry, or is no module at all leaves the
// page with the fallback's answer and the loader's reason; root with the
// sandbox on never loads it.
// Restores QTWEBENGINE_DISABLE_SANDBOX as it was, also on failure.
struct ReplaySandboxVariableKept {
    // An unset variable and one set to an empty text both read as empty bytes, so whether it was
    // set is kept separately.
    ReplaySandboxVariableKept()
        : had(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")), value(qgetenv("QTWEBENGINE_DISABLE_SANDBOX")) {}
    ~ReplaySandboxVariableKept() {
        if (had) {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", value);
        } else {
            // Putting back an empty value would leave the variable present, which is not the same
            // as unset for code that tests its presence.
            qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        }
    }
    ReplaySandboxVariableKept(const ReplaySandboxVariableKept&) = delete;
    ReplaySandboxVariableKept& operator=(const ReplaySandboxVariableKept&) = delete;
    bool had;
    QByteArray value;
};

TEST(ReaderModuleFactory, AModuleThatCannotLoadAnswersWithTheLoadersReason) {
    // Declared before the first change of the variable, and so it also undoes the removal in the
    // root part at the end.
    const ReplaySandboxVariableKept kept;
    // With the sandbox switched off, root gets as far as the loader too, so the three cases give
    // the same answers for every user.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    test::TempDir dir;
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the loader opens the file.
    std::ofstream(dir.path() / "not-a-module.so", std::ios::binary) << "not a shared object\n";
    Dl_info core{};
    // Finds the library that holds qVersion. It is a real, loadable shared object without the
    // entry function, so its case passes the load and fails at the symbol lookup.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&qVersion), &core), 0);
    const struct {
        std::filesystem::path module;
        const char* reason;
    } cases[] = {
        {dir.path() / "absent", "cannot open shared object file"},
        {dir.path() / "not-a-module.so", "not-a-module.so"},
        {core.dli_fname, "Cannot resolve symbol \"lorvane_make_stream_reader\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module.string());
        // The readers are children of this object, so each case's readers go with it at the end of
        // the round.
        QObject owner;
        const ReplayReaderFactory factory = module_reader_factory(history::default_replay_service_config(), c.module);
        ReplayPageReader* first = factory(&owner);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->parent(), &owner);
        // The factory does not try the module yet: even for a missing file it returns a reader
        // other than the fallback, and the failure shows only after start().
        EXPECT_EQ(dynamic_cast<UnavailablePageReader*>(first), nullptr);
        EXPECT_FALSE(first->busy());
        // The list is built before the loop runs, so both readers exist before the first one
        // starts. The second then shows that an earlier failed load still gives the full reason.
        for (ReplayPageReader* reader : {first, factory(&owner)}) {
            std::optional<QString> error;
            QObject::connect(reader, &ReplayPageReader::completed, &owner,
                             [&error](const ReplayVods& vods, const QString& text) {
                                 EXPECT_FALSE(vods.has_value());
                                 error = text;
                             });
            reader->start();
            EXPECT_TRUE(reader->busy());
            ASSERT_TRUE(QTest::qWaitFor([&] { return error.has_value(); }, 10000));
            EXPECT_FALSE(reader->busy());
            EXPECT_TRUE(error->startsWith("The background browser is unavailable: the Stream Replays module did not load ("))
                << error->toStdString();
            EXPECT_TRUE(error->contains(QString::fromUtf8(c.reason))) << error->toStdString();
        }
    }
    // The engine refuses to run as root with its sandbox on, so here the factory returns the
    // fallback itself, at once and without a start. Other users skip this part.
    if (::geteuid() == 0) {
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        QObject owner;
        const ReplayReaderFactory factory =
            module_reader_factory(history::default_replay_service_config(), dir.path() / "absent");
        EXPECT_NE(dynamic_cast<UnavailablePageReader*>(factory(&owner)), nullptr);
    }
}

}  // namespace
}  // namespace lorvane::ui
