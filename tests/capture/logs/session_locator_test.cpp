// Finding the game installation, the current log session folder and the
// client's version, on real folders.
#include "capture/logs/session_locator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "capture/logs/install_locator.h"
#include "capture/logs/log_errors.h"
#include "capture/logs/log_files.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::capture {
namespace {

namespace fs = std::filesystem;
using runtime::Platform;
using test::write_bytes;

// The order counts, because the candidate lists are compared element by element. Candidates
// replaces index 0 with another spelling, and Platform::other is expected to yield this same list.
const std::vector<std::string> WINDOWS_DEFAULTS = {
    "C:\\Program Files (x86)\\Hearthstone",
    "C:\\Program Files\\Hearthstone",
    "C:\\Hearthstone",
    "D:\\Hearthstone",
    "E:\\Hearthstone",
    "F:\\Hearthstone",
    "G:\\Hearthstone",
};

// Keeps the order and the exact spelling of each path, so that a candidate that differs only in
// letter case or position fails the comparison.
std::vector<std::string> session_locator_texts(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& path : paths) out.push_back(path.string());
    return out;
}

// Checks the candidate list alone. The paths need not exist on the machine that runs the test,
// since the expected lists hold whatever is on its disk.
TEST(InstallLocator, Candidates) {
    struct Case {
        const char* name;
        Platform platform;
        std::string configured;
        std::vector<std::string> expected;
    };
    // A configured path that equals a default except for letter case takes that default's place in
    // the configured spelling, so the list keeps its seven entries instead of naming the same
    // folder twice.
    std::vector<std::string> configured_first = WINDOWS_DEFAULTS;
    configured_first[0] = "c:\\program files (x86)\\HEARTHSTONE";
    std::vector<std::string> custom_first = WINDOWS_DEFAULTS;
    // A configured path that matches no default goes in front of them, which gives eight entries.
    // The case that uses this list also has blanks and a line break around the path, which must be
    // trimmed off first.
    custom_first.insert(custom_first.begin(), "/games/Hearthstone");
    const std::vector<Case> cases = {
        {"macos", Platform::macos, "", {"/Applications/Hearthstone", "/Users/p/Applications/Hearthstone"}},
        {"macos blank configured", Platform::macos, " \t\n", {"/Applications/Hearthstone", "/Users/p/Applications/Hearthstone"}},
        {"macos default in other case", Platform::macos, "/APPLICATIONS/hearthstone",
         {"/APPLICATIONS/hearthstone", "/Users/p/Applications/Hearthstone"}},
        {"windows", Platform::windows, "", WINDOWS_DEFAULTS},
        {"other", Platform::other, "", WINDOWS_DEFAULTS},
        {"windows default configured in other case", Platform::windows, "c:\\program files (x86)\\HEARTHSTONE",
         configured_first},
        {"configured trimmed", Platform::windows, "  /games/Hearthstone \n", custom_first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The home folder matters to the macOS cases only: it supplies their second default,
        // /Users/p/Applications/Hearthstone. The expected Windows lists contain nothing below it.
        const HearthstoneInstallLocator locator(c.platform, "/Users/p");
        EXPECT_EQ(session_locator_texts(locator.candidates(c.configured)), c.expected);
    }
}

TEST(InstallLocator, Locate) {
    lorvane::test::TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path configured = dir.path() / "Games" / "Hearthstone";
    // The configured folder gets no Logs while the default under home does, so the checks below
    // can tell which of the two rules let a folder pass.
    fs::create_directories(configured);
    fs::create_directories(home / "Applications" / "Hearthstone" / "Logs");
    const fs::path missing = dir.path() / "nowhere";
    const LogSessionLocator sessions;

    // A configured folder that exists is the installation even without Logs.
    const HearthstoneInstallLocator mac(Platform::macos, home);
    EXPECT_EQ(mac.locate(configured.string()), configured);
    // Without Logs the installation still counts as found, so the status asks the user to wait and
    // does not report a missing installation.
    EXPECT_EQ(sessions.locate(mac.locate(configured.string()), std::nullopt).status, WAITING_FOR_LOGS);

    // One that does not exist falls back to the defaults, which need Logs.
    EXPECT_EQ(mac.locate(missing.string()), home / "Applications" / "Hearthstone");
    EXPECT_EQ(mac.locate(""), home / "Applications" / "Hearthstone");
    // The remove works because Logs is empty. The Hearthstone folder itself stays, which shows
    // that a default without Logs is passed over even though it exists.
    fs::remove(home / "Applications" / "Hearthstone" / "Logs");
    EXPECT_EQ(mac.locate(""), std::nullopt);

    // The Windows defaults are not absolute here: they are never looked up,
    // not even against the working directory.
    const HearthstoneInstallLocator windows(Platform::windows, home);
    const fs::path previous = fs::current_path();
    // On a POSIX system a backslash is an ordinary character in a file name, so this makes one
    // folder literally named C:\Hearthstone. A lookup relative to the working directory would find
    // it, Logs included, and the test would fail.
    fs::create_directories(dir.path() / "C:\\Hearthstone" / "Logs");
    // The working directory belongs to the whole process, so both results are stored first and the
    // old directory is restored before anything is checked.
    fs::current_path(dir.path());
    const auto found = windows.locate(missing.string());
    const auto found_default = windows.locate("");
    fs::current_path(previous);
    EXPECT_EQ(found, std::nullopt);
    EXPECT_EQ(found_default, std::nullopt);
    EXPECT_EQ(sessions.locate(found, std::nullopt).status, INSTALLATION_NOT_FOUND);
    // ... while the same text configured is used as given.
    EXPECT_EQ(windows.locate((dir.path() / "C:\\Hearthstone").string()), dir.path() / "C:\\Hearthstone");
}

// Makes missing parents too, accepts a folder that is already there, and leaves each file empty.
// An empty file list makes just the folder, which is how one case gets a folder called Power.log.
void make_folder(const fs::path& folder, const std::vector<std::string>& files) {
    fs::create_directories(folder);
    for (const auto& file : files) write_bytes(folder / file, "");
}

// The epoch of file_clock depends on the implementation, so the absolute date means nothing here;
// only the differences between the offsets count. Call it after the folder's files are made,
// because adding an entry updates the folder's own time.
void set_time(const fs::path& path, int seconds) {
    fs::last_write_time(path, fs::file_time_type(std::chrono::seconds(1700000000 + seconds)));
}

// Each case starts from a fresh installation with an empty Logs folder that `prepare` fills or
// removes. An empty `folder` in a case means that no session may be reported.
TEST(SessionLocator, Locate) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& logs)> prepare;
        std::string status;
        std::string folder;  // the watched folder's name when a session is found
        std::string power;   // the watched Power log's name
    };
    // The lambdas below capture this by reference, so it has to be declared before the cases and
    // outlive them.
    const std::vector<std::string> both = {"Power.log", "Decks.log"};
    const std::vector<Case> cases = {
        {"no Logs folder", [](const fs::path& logs) { fs::remove(logs); }, std::string(WAITING_FOR_LOGS), "", ""},
        {"Logs is a file", [](const fs::path& logs) { fs::remove(logs); write_bytes(logs, ""); },
         std::string(WAITING_FOR_LOGS), "", ""},
        {"files named like sessions do not count",
         [&](const fs::path& logs) {
             // Two near misses: the right name on a plain file, and a folder that has both logs
             // but the wrong prefix. Neither is a session, so the status is the same as for an
             // empty Logs folder.
             write_bytes(logs / "Hearthstone_2025_03_01_18_02_11", "");
             make_folder(logs / "Other_2025_03_01_18_02_11", both);
         },
         std::string(WAITING_FOR_LOGS), "", ""},
        {"newest by time, not by name",
         [&](const fs::path& logs) {
             make_folder(logs / "Hearthstone_2025_03_01_18_02_11", both);
             make_folder(logs / "Hearthstone_2024_01_01_00_00_00", both);
             // The folder with the older date in its name gets the later time, offset 5 against 0,
             // so sorting by name would choose wrongly.
             set_time(logs / "Hearthstone_2025_03_01_18_02_11", 0);
             set_time(logs / "Hearthstone_2024_01_01_00_00_00", 5);
         },
         "Watching Hearthstone_2024_01_01_00_00_00", "Hearthstone_2024_01_01_00_00_00", "Power.log"},
        {"equal times go to the greater name",
         [&](const fs::path& logs) {
             make_folder(logs / "Hearthstone_2025_03_01_18_02_11", both);
             // The expected winner is made second of three, so neither the first nor the last
             // folder created can pass by accident.
             make_folder(logs / "Hearthstone_2025_03_01_18_02_12", both);
             make_folder(logs / "Hearthstone_2025_03_01_18_02_10", both);
             for (const auto& entry : fs::directory_iterator(logs)) set_time(entry.path(), 7);
         },
         "Watching Hearthstone_2025_03_01_18_02_12", "Hearthstone_2025_03_01_18_02_12", "Power.log"},
        {"rotated Power log",
         [&](const fs::path& logs) { make_folder(logs / "Hearthstone_2025_03_01_18_02_11", {"Power_old.log", "Decks.log"}); },
         "Watching Hearthstone_2025_03_01_18_02_11", "Hearthstone_2025_03_01_18_02_11", "Power_old.log"},
        {"Power.log before Power_old.log",
         [&](const fs::path& logs) {
             make_folder(logs / "Hearthstone_2025_03_01_18_02_11", {"Power_old.log", "Power.log", "Decks.log"});
         },
         "Watching Hearthstone_2025_03_01_18_02_11", "Hearthstone_2025_03_01_18_02_11", "Power.log"},
        {"no Power log",
         [&](const fs::path& logs) { make_folder(logs / "Hearthstone_2025_03_01_18_02_11", {"Decks.log", "Hearthstone.log"}); },
         std::string(SESSION_LOGS_MISSING), "", ""},
        {"no Decks.log",
         [&](const fs::path& logs) { make_folder(logs / "Hearthstone_2025_03_01_18_02_11", {"Power.log"}); },
         std::string(SESSION_LOGS_MISSING), "", ""},
        {"Power.log that is a folder",
         [&](const fs::path& logs) {
             // The first call creates the session folder as the parent of the Power.log folder,
             // and the second adds Decks.log beside it. Only a regular file may count as the Power
             // log, so this session is incomplete.
             make_folder(logs / "Hearthstone_2025_03_01_18_02_11" / "Power.log", {});
             make_folder(logs / "Hearthstone_2025_03_01_18_02_11", {"Decks.log"});
         },
         std::string(SESSION_LOGS_MISSING), "", ""},
    };
    const LogSessionLocator locator;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lorvane::test::TempDir install;
        const fs::path logs = install.path() / "Logs";
        fs::create_directories(logs);
        c.prepare(logs);
        const auto location = locator.locate(install.path(), std::nullopt);
        EXPECT_EQ(location.status, c.status);
        if (c.folder.empty()) {
            // With no session there is nothing to dereference, so the checks below are skipped for
            // this case.
            EXPECT_FALSE(location.session.has_value());
            continue;
        }
        ASSERT_TRUE(location.session.has_value());
        // The last field is `changed`. It is true here because the caller passed no folder it
        // already follows, so any session found is new to it.
        const LogSessionDescriptor expected{logs / c.folder, logs / c.folder / c.power, logs / c.folder / "Decks.log", true};
        EXPECT_EQ(*location.session, expected);
        // `changed` compares with the folder the caller follows.
        EXPECT_FALSE(locator.locate(install.path(), logs / c.folder).session->changed);
        // The followed folder does not exist under Logs; a different path is enough to report a
        // change.
        EXPECT_TRUE(locator.locate(install.path(), logs / "Hearthstone_2020_01_01_00_00_00").session->changed);
    }
    // A missing installation is passed on as nullopt, the value the install locator returns, and
    // gives a status of its own instead of an error.
    EXPECT_EQ(locator.locate(std::nullopt, std::nullopt).status, INSTALLATION_NOT_FOUND);
    EXPECT_FALSE(locator.locate(std::nullopt, std::nullopt).session.has_value());
}

TEST(SessionLocator, UnlistableLogsIsAFileError) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    lorvane::test::TempDir install;
    const fs::path logs = install.path() / "Logs";
    make_folder(logs / "Hearthstone_2025_03_01_18_02_11", {"Power.log", "Decks.log"});
    ::chmod(logs.c_str(), 0);
    // EXPECT_THROW lets the test go on after a failure, so the chmod that makes Logs accessible
    // again still runs before `install` is destroyed.
    EXPECT_THROW((void)LogSessionLocator().locate(install.path(), std::nullopt), LogFileError);
    ::chmod(logs.c_str(), 0755);
}

// The real 2026 session folder has no Power log of its own.
TEST(SessionLocator, RealSessionFolder) {
    lorvane::test::TempDir install;
    const std::string name = "Hearthstone_2026_04_23_08_43_35";
    const fs::path folder = install.path() / "Logs" / name;
    // fs::copy creates the target folder itself but not its parents, so Logs has to exist first.
    fs::create_directories(folder.parent_path());
    fs::copy(lorvane::test::shared_fixture("session/" + name), folder);
    const LogSessionLocator locator;
    EXPECT_EQ(locator.locate(install.path(), std::nullopt).status, SESSION_LOGS_MISSING);

    // An empty rotated log is enough to complete the session: the locator looks for the file and
    // does not need any content.
    write_bytes(folder / "Power_old.log", "");
    const auto location = locator.locate(install.path(), std::nullopt);
    EXPECT_EQ(location.status, "Watching " + name);
    ASSERT_TRUE(location.session.has_value());
    EXPECT_EQ(location.session->power_path, folder / "Power_old.log");
    EXPECT_EQ(locator.read_patch(location.session->directory), "35.2.0.0");
    EXPECT_EQ(locator.read_patch(location.session->directory, 36), "35.2.0.0");
    EXPECT_EQ(locator.read_patch(location.session->directory, 35), UNKNOWN_PATCH);
}

// 199 lines before the version line, ended by LF, CR and CR LF in turn; the
// first line's CR LF straddles the 64 KiB read chunk.
std::string client_log(std::size_t lines_before, const std::string& version_line) {
    // The 65535 bytes are followed by CR as the last byte of the first 65536 and LF as the first
    // byte after them. A reader that counted the pair as two breaks would be one line off.
    std::string text(65535, 'x');
    text += "\r\n";
    const char* breaks[] = {"\n", "\r", "\r\n"};
    // Starts at 1 because the long first line is already counted. For 199 lines the loop adds 198,
    // 66 with each kind of break, which puts the version line at number 200. The bytes ff and fe
    // are not valid UTF-8, so the reader must accept undecodable text.
    for (std::size_t i = 1; i < lines_before; ++i) {
        text += "I 08:43:55.0 line \xff\xfe " + std::to_string(i);
        text += breaks[i % 3];
    }
    return text + version_line;
}

TEST(SessionLocator, ReadPatch) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nothing: no Hearthstone.log
        std::int64_t line_limit;
        std::string expected;
    };
    const std::string version = "I 08:43:55.9 *** BattleNet version: Product = 35.2.0.0, Data = 35200";
    // 9 MiB, one more than is searched in a line. The mark after it is therefore passed over, and
    // the version comes from the following line, which also shows that reading resumes at the next
    // break.
    const std::string long_line(9U << 20, 'y');
    const std::vector<Case> cases = {
        {"version on line 200", client_log(199, version + "\n"), 200, "35.2.0.0"},
        {"version on line 200 without a final break", client_log(199, version), 200, "35.2.0.0"},
        {"version on line 201", client_log(200, version + "\n"), 200, "Unknown"},
        {"a smaller limit", client_log(199, version + "\n"), 199, "Unknown"},
        {"no Hearthstone.log", std::nullopt, 200, "Unknown"},
        {"mark without digits, then a later mark", "BattleNet version: Product = x BattleNet version: Product = 1.2.\n", 200,
         "1.2."},
        {"mark without digits only", "BattleNet version: Product = \nBattleNet version: Product = 7\n", 1, "Unknown"},
        {"the first version wins", "Product = 3\nBattleNet version: Product = 4.0\nBattleNet version: Product = 5.0\n", 200,
         "4.0"},
        {"an over-long line is searched in its first 8 MiB",
         long_line + "BattleNet version: Product = 9.9\nBattleNet version: Product = 1.0\n", 200, "1.0"},
        {"empty file", "", 200, "Unknown"},
    };
    const LogSessionLocator locator;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lorvane::test::TempDir folder;
        // No content leaves the folder without the file, while an empty string creates an empty
        // one; both give Unknown.
        if (c.content) write_bytes(folder.path() / "Hearthstone.log", *c.content);
        EXPECT_EQ(locator.read_patch(folder.path(), c.line_limit), c.expected);
    }
    lorvane::test::TempDir folder;
    // The folder has no Hearthstone.log yet, and with a valid limit that would give Unknown. The
    // error shows that a bad limit is refused even when there is nothing to read.
    lorvane::test::expect_error<ValueError>([&] { (void)locator.read_patch(folder.path(), 0); }, METADATA_LINE_LIMIT_NOT_POSITIVE);
    lorvane::test::expect_error<ValueError>([&] { (void)locator.read_patch(folder.path(), -3); }, METADATA_LINE_LIMIT_NOT_POSITIVE);
    // A Hearthstone.log that is a folder exists but cannot be read.
    fs::create_directories(folder.path() / "Hearthstone.log");
    EXPECT_THROW((void)locator.read_patch(folder.path()), LogFileError);
}

TEST(SessionLocator, UnreadablePatchIsAFileError) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    lorvane::test::TempDir folder;
    const fs::path log = folder.path() / "Hearthstone.log";
    write_bytes(log, "BattleNet version: Product = 1.0\n");
    ::chmod(log.c_str(), 0);
    // Caught by hand instead of with EXPECT_THROW because the message and the kind are checked as
    // well. An exception of another type is not caught here and fails the test.
    try {
        (void)LogSessionLocator().read_patch(folder.path());
        ADD_FAILURE() << "no error";
    } catch (const LogFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read " + log.string() + ": Permission denied");
        EXPECT_EQ(e.kind(), "FileError");
    }
}

}  // namespace
}  // namespace lorvane::capture
