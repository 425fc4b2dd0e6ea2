// History sources in temporary folders (and a copy of a real saved log
// session), and the Bootstrap-0 cutoff.
#include "store/imports/history_sources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "base/error.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

namespace fs = std::filesystem;

// The tests build small folder trees under a temporary home and ask a locator which tracker files,
// log sessions and default folders it finds there. The environment is a plain map handed to the
// locator, so the real home of the machine plays no part. Each test has its own tree, and within a
// test the order matters, since some files are added only after a lookup has come back empty. The
// last two tests cover the cutoff filter, which compares instants and not the text of times.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next lookup. One letter is enough content because the lookups tested here go by names and
    // places, not by what a file holds.
    std::ofstream(path) << "x";
}

// A locator over a made-up environment.
HistorySourceLocator locator_with(std::map<std::string, std::string> environment) {
    // The callback owns the map. It returns pointers into the stored strings, which would dangle
    // once locator_with returned if the map were captured by reference. A name that is not set
    // gives null, as getenv does.
    return HistorySourceLocator::from_environment([environment = std::move(environment)](const char* name) {
        const auto found = environment.find(name);
        return found != environment.end() ? found->second.c_str() : nullptr;
    });
}

TEST(HistorySources, HdtFiles) {
    const test::TempDir home;
    const HistorySourceLocator locator = locator_with({{"HOME", home.path().string()}});
    const fs::path folder = home.path() / "h";
    // Two of the four files should be found in a folder lookup: the extension may be in capitals
    // and the file may sit in the Data folder, while other.xml and x.txt are passed over.
    touch(folder / "deckstats.XML");
    touch(folder / "Data" / "DefaultDeckStats.xml");
    touch(folder / "other.xml");
    touch(folder / "x.txt");

    // The vectors are compared element by element, so the order of the result is checked too: the
    // path under Data comes first.
    const std::vector<fs::path> both{folder / "Data" / "DefaultDeckStats.xml", folder / "deckstats.XML"};
    EXPECT_EQ(locator.hdt_files(folder.string()), both);
    EXPECT_EQ(locator.hdt_files("~/h"), both);
    // A path that names a file directly is taken as it is, even x.txt, which the folder lookup
    // skipped.
    EXPECT_EQ(locator.hdt_files((folder / "x.txt").string()), std::vector<fs::path>{folder / "x.txt"});
    EXPECT_TRUE(locator.hdt_files((home.path() / "missing").string()).empty());
    EXPECT_EQ(expand_home("~", home.path()), home.path());
    // Only a lone "~" or "~/" stands for the home folder; "~x/h" is left unchanged.
    EXPECT_EQ(expand_home("~x/h", home.path()), fs::path("~x/h"));
}

TEST(HistorySources, HdtDefaultAndDetection) {
    const test::TempDir home;
    const HistorySourceLocator locator = locator_with({{"HOME", home.path().string()}});
    const fs::path expected = home.path() / "AppData" / "Roaming" / "HearthstoneDeckTracker";
    EXPECT_EQ(locator.hdt_default(), expected);
    // hdt_default names a path even when nothing is there, whereas detect_hdt answers only once a
    // stats file exists in it.
    EXPECT_EQ(locator.detect_hdt(), std::nullopt);
    touch(expected / "DeckStats.xml");
    EXPECT_EQ(locator.detect_hdt(), expected.string());

    // With both variables set, APPDATA wins over the folder derived from HOME.
    const HistorySourceLocator roaming = locator_with({{"HOME", home.path().string()}, {"APPDATA", "/r"}});
    EXPECT_EQ(roaming.hdt_default(), fs::path("/r") / "HearthstoneDeckTracker");
}

TEST(HistorySources, HearthstoneSessions) {
    const test::TempDir install;
    const HistorySourceLocator locator = locator_with({{"HOME", install.path().string()}});
    const fs::path logs = install.path() / "Logs";
    const fs::path first = logs / "Hearthstone_2026_01_01_10_00_00";
    // The small first letter shows that the session prefix is matched without regard to case.
    const fs::path second = logs / "hearthstone_2026_01_02_10_00_00";
    fs::create_directories(first);
    fs::create_directories(second);
    // Neither this folder nor the log file lying directly in Logs is a session, so both must be
    // missing from the results.
    fs::create_directories(logs / "Other");
    touch(logs / "Power.log");

    const std::vector<fs::path> all{first, second};
    // The install folder, its Logs folder and a single session folder are all accepted as starting
    // points; the last gives just itself.
    EXPECT_EQ(locator.hearthstone_sessions(install.path().string()), all);
    EXPECT_EQ(locator.hearthstone_sessions(logs.string()), all);
    EXPECT_EQ(locator.hearthstone_sessions(first.string()), std::vector<fs::path>{first});
    // A file where a folder is expected gets the same error as a missing path. This differs from
    // hdt_files, which returns an empty list for a missing path.
    test::expect_error<ValueError>([&] { (void)locator.hearthstone_sessions((logs / "Power.log").string()); },
                                   LOG_FOLDER_NOT_FOUND);
    test::expect_error<ValueError>(
        [&] { (void)locator.hearthstone_sessions((install.path() / "missing").string()); }, LOG_FOLDER_NOT_FOUND);
}

TEST(HistorySources, HearthstoneLogsNeedAPowerLog) {
    const test::TempDir install;
    const HistorySourceLocator locator = locator_with({{"HOME", install.path().string()}});
    const fs::path logs = install.path() / "Logs";
    fs::create_directories(logs);
    EXPECT_EQ(locator.hearthstone_logs(install.path().string()), std::nullopt);

    // A copy of a real saved session: Decks.log, Hearthstone.log, Net.log and no Power log.
    const fs::path real = logs / "Hearthstone_2026_04_23_08_43_35";
    // The recursive copy creates the session folder itself but not its parents, so Logs has to
    // exist already.
    fs::copy(test::shared_fixture("session/Hearthstone_2026_04_23_08_43_35"), real, fs::copy_options::recursive);
    // The same folder is listed as a session on the next line, yet it does not count as a log
    // source without a Power log.
    EXPECT_EQ(locator.hearthstone_logs(install.path().string()), std::nullopt);
    EXPECT_EQ(locator.hearthstone_sessions(install.path().string()), std::vector<fs::path>{real});

    // A name such as Power_old.log is enough, and the answer is the Logs folder that holds the
    // sessions, not the session where the file was found.
    touch(logs / "Hearthstone_2026_04_24_08_00_00" / "Power_old.log");
    EXPECT_EQ(locator.hearthstone_logs(install.path().string()), logs.string());
}

TEST(BootstrapCutoff, SameInstantWhateverTheOffset) {
    const BootstrapCutoffFilter z = BootstrapCutoffFilter::parse("2026-01-01T00:00:00Z");
    const BootstrapCutoffFilter plus_one = BootstrapCutoffFilter::parse("2026-01-01T01:00:00+01:00");
    // Stops the test here if there is no epoch, because the optional is dereferenced below.
    ASSERT_TRUE(z.epoch().has_value());
    EXPECT_EQ(z.epoch(), plus_one.epoch());
    EXPECT_EQ(*z.epoch(), 1767225600.0);

    // The cutoff itself is not before the cutoff, so a match at that exact instant is kept. One
    // millisecond earlier is before it, which shows that fractions are compared.
    EXPECT_FALSE(z.before("2026-01-01T00:00:00+00:00"));
    EXPECT_TRUE(z.before("2025-12-31T23:59:59.999+00:00"));
    EXPECT_FALSE(z.before("2026-01-01T00:00:00.001+00:00"));
}

TEST(BootstrapCutoff, NoCutoffAndNaiveTimes) {
    // No value and an empty string both mean that there is no cutoff, and then even a match from
    // 1990 is not before it.
    for (const auto& none : {BootstrapCutoffFilter::parse(std::nullopt), BootstrapCutoffFilter::parse("")}) {
        EXPECT_EQ(none.epoch(), std::nullopt);
        EXPECT_FALSE(none.before("1990-01-01T00:00:00+00:00"));
    }
    test::expect_error<ValueError>([] { (void)BootstrapCutoffFilter::parse("2026-01-01T00:00:00"); },
                                   BOOTSTRAP_NEEDS_OFFSET);
    const BootstrapCutoffFilter cutoff = BootstrapCutoffFilter::parse("2026-01-01T00:00:00Z");
    // The time is a year too early in any zone, but without an offset it names no instant, so it
    // is refused instead of answered.
    test::expect_error<ValueError>([&] { (void)cutoff.before("2025-01-01T00:00:00"); }, CANDIDATE_NEEDS_OFFSET);
}

}  // namespace
}  // namespace lorvane::store
