#include "features/update/install_plan.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/sha256.h"
#include "features/update/install_test_support.h"
#include "features/update/installer_download.h"
#include "features/update/release.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::update {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntry;
using testing::zip_dir;
using testing::zip_file;
using testing::zip_link;

// Reads in binary mode, since the size and the hash of a release are taken from this text. A file
// that cannot be opened reads as an empty string, so a comparison with real content fails and does
// not throw.
std::string install_read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives the message of a standard exception, or "ok" when the call returns. The type of the
// exception is lost, so the tests tell refusals apart by their text alone.
template <class F>
std::string install_failure(F&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "ok";
}

// ---------------------------------------------------------------- archive

struct InstallArchiveCase {
    const char* label;
    std::vector<ZipEntry> entries;
    // A view of a literal or of a message constant, both of which outlive the table.
    std::string_view expected;  // "ok" when accepted
};

// Writes one small archive per row and runs the validator on it. Rows that differ in a single
// detail stand together, so that the accepted one shows where the rule ends.
TEST(InstallArchive, AppliesEveryRuleToTheCentralDirectory) {
    // Writes sizes into the entry that need not match its content, which allows a test of limits
    // of several gigabytes with one byte of data.
    const auto sized = [](std::string name, std::string content, std::optional<std::uint32_t> declared,
                          std::optional<std::uint32_t> compressed) {
        ZipEntry entry = zip_file(std::move(name), std::move(content));
        entry.declared = declared;
        entry.compressed = compressed;
        return entry;
    };
    // `at` counts from the start of the name: in "Lorvane.app/aXb" the folder and its slash take 0
    // to 11, `a` is 12 and the X to be replaced is 13.
    const auto nul = [](std::string name, std::size_t at) {
        ZipEntry entry = zip_file(std::move(name));
        entry.nul_at = at;
        return entry;
    };
    // Gives the entry a second path beside its plain name. The rows that use it have a harmless
    // name, so a refusal can come only from the second path.
    const auto unicode = [](std::string name, std::string path) {
        ZipEntry entry = zip_file(std::move(name));
        entry.unicode_path = std::move(path);
        return entry;
    };
    // The size limit holds for the sum of the entries: 2 * 2147483648 = 4294967296 bytes pass and
    // one byte more is refused. Link targets are resolved from the folder of the link, so from
    // Contents the target ".." is the bundle itself and passes, while "../../x" leaves it. The
    // rule against writing through a link depends neither on the order of the entries nor on upper
    // and lower case.
    const std::vector<InstallArchiveCase> cases = {
        {"plist", {zip_file("Lorvane.app/Contents/Info.plist")}, "ok"},
        {"resource fork folder", {zip_file("__MACOSX/._x")}, "ok"},
        {"climbs", {zip_file("../x")}, ARCHIVE_UNSAFE_PATH},
        {"absolute", {zip_file("/Lorvane.app/x")}, ARCHIVE_UNSAFE_PATH},
        {"other top folder", {zip_file("Other.app/x")}, ARCHIVE_UNSAFE_PATH},
        {"top folder case", {zip_file("lorvane.app/x")}, ARCHIVE_UNSAFE_PATH},
        {"backslash", {zip_file("Lorvane.app\\x")}, ARCHIVE_UNSAFE_PATH},
        {"colon", {zip_file("Lorvane.app/a:b")}, ARCHIVE_UNSAFE_PATH},
        {"dot only", {zip_file("./")}, ARCHIVE_UNSAFE_PATH},
        // A NUL is read with the name's length, wherever it stands (libzip
        // alone shows it as a blank).
        {"NUL inside", {nul("Lorvane.app/aXb", 13)}, ARCHIVE_UNSAFE_PATH},
        {"NUL last", {zip_file("Lorvane.app/ok"), nul("Lorvane.app/aX", 13)}, ARCHIVE_UNSAFE_PATH},
        {"blank inside", {zip_file("Lorvane.app/a b")}, "ok"},
        {"NUL in the Unicode path", {unicode("Lorvane.app/ab", std::string("Lorvane.app/a\0b", 15))}, ARCHIVE_UNSAFE_PATH},
        {"colon in the Unicode path", {unicode("Lorvane.app/ab", "Lorvane.app/a:b")}, ARCHIVE_UNSAFE_PATH},
        {"plain Unicode path", {unicode("Lorvane.app/ab", "Lorvane.app/ab")}, "ok"},
        {"case duplicate", {zip_file("Lorvane.app/A"), zip_file("Lorvane.app/a")}, ARCHIVE_DUPLICATE_PATH},
        {"normalised duplicate", {zip_file("Lorvane.app/x"), zip_file("Lorvane.app//./x")}, ARCHIVE_DUPLICATE_PATH},
        {"too large",
         {sized("Lorvane.app/a", "x", 2147483648U, 1), sized("Lorvane.app/b", "x", 2147483649U, 1)},
         ARCHIVE_TOO_LARGE},
        {"exactly the limit",
         {sized("Lorvane.app/a", "x", 2147483648U, 1), sized("Lorvane.app/b", "x", 2147483648U, 1)},
         "ok"},
        {"fifo", {zip_file("Lorvane.app/fifo", "", 010644)}, ARCHIVE_UNSUPPORTED_ENTRY},
        {"link is the bundle", {zip_link("Lorvane.app", "x")}, ARCHIVE_SYMLINK_LOCATION},
        {"link outside the bundle", {zip_link("__MACOSX/l", "x")}, ARCHIVE_SYMLINK_LOCATION},
        {"long link", {zip_link("Lorvane.app/l", std::string(4097, 'a'))}, ARCHIVE_INVALID_SYMLINK},
        {"absolute link", {zip_link("Lorvane.app/l", "/etc")}, ARCHIVE_UNSAFE_SYMLINK},
        {"backslash link", {zip_link("Lorvane.app/l", "a\\b")}, ARCHIVE_UNSAFE_SYMLINK},
        {"climbing link", {zip_link("Lorvane.app/Contents/l", "../../x")}, ARCHIVE_SYMLINK_ESCAPES},
        {"link to the bundle folder", {zip_link("Lorvane.app/Contents/l", "..")}, "ok"},
        {"sibling link", {zip_link("Lorvane.app/Contents/l", "sibling")}, "ok"},
        {"through a link",
         {zip_link("Lorvane.app/Contents/l", "sibling"), zip_file("Lorvane.app/Contents/l/x")},
         ARCHIVE_THROUGH_SYMLINK},
        {"through a link, other case",
         {zip_file("Lorvane.app/Contents/L/x"), zip_link("Lorvane.app/Contents/l", "sibling")},
         ARCHIVE_THROUGH_SYMLINK},
        {"empty file", {sized("Lorvane.app/empty", "", {}, {})}, "ok"},
        {"no compressed size", {sized("Lorvane.app/ten", "0123456789", {}, 0)}, ARCHIVE_INVALID_SIZE},
    };
    test::TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        // Every row gets a file of its own, so no archive is written over that of an earlier row.
        const fs::path zip = dir.path() / ("case" + std::to_string(n++) + ".zip");
        testing::write_zip(zip, c.entries);
        EXPECT_EQ(install_failure([&] { validate_macos_archive(zip); }), c.expected) << c.label;
    }
    // The table compares with the constants themselves and would not notice a change of their
    // wording. These two lines pin it.
    EXPECT_EQ(ARCHIVE_UNSAFE_PATH, "Unsafe application archive path");
    EXPECT_EQ(ARCHIVE_THROUGH_SYMLINK, "Application archive writes through a symlink");
}

TEST(InstallArchive, RefusesTooManyEntriesAndFilesThatAreNoZip) {
    test::TempDir dir;
    std::vector<ZipEntry> entries;
    entries.reserve(MAX_ARCHIVE_ENTRIES + 1);
    // The loop includes its upper bound and so makes one entry more than is allowed. Removing the
    // last one below gives exactly the limit, which has to pass.
    for (std::size_t i = 0; i <= MAX_ARCHIVE_ENTRIES; ++i) {
        entries.push_back(zip_file("Lorvane.app/f" + std::to_string(i), ""));
    }
    testing::write_zip(dir.path() / "many.zip", entries);
    EXPECT_EQ(install_failure([&] { validate_macos_archive(dir.path() / "many.zip"); }),
              "Too many files in the application update");
    entries.pop_back();
    testing::write_zip(dir.path() / "limit.zip", entries);
    EXPECT_EQ(install_failure([&] { validate_macos_archive(dir.path() / "limit.zip"); }), "ok");
    std::ofstream(dir.path() / "text.zip") << "not an archive";
    // Only the refusal is tested here, not its text.
    EXPECT_NE(install_failure([&] { validate_macos_archive(dir.path() / "text.zip"); }), "ok");
}

// ---------------------------------------------------------------- bundles

TEST(InstallBundle, ReadsBothPropertyListFormsAndTestsTheExecutable) {
    test::TempDir dir;
    // Both forms of the property list have to give the same identity and the same refusal of
    // another version.
    for (const bool binary : {false, true}) {
        const fs::path app = dir.path() / (binary ? "bin" : "xml") / "Lorvane.app";
        testing::write_bundle(app, "1.2.19", "com.orsendi.lorvane", binary);
        const BundleIdentity identity = bundle_identity(app, "1.2.19");
        EXPECT_EQ(identity.identifier, "com.orsendi.lorvane");
        EXPECT_EQ(identity.version, "1.2.19");
        EXPECT_EQ(install_failure([&] { (void)bundle_identity(app, "1.2.20"); }),
                  "The application version does not match the signed release");
    }
    const fs::path other = dir.path() / "other" / "Lorvane.app";
    testing::write_bundle(other, "1.2.19", "com.example.other");
    // The bundle is complete and differs only in its identifier. No version is passed, so the
    // version cannot be the cause of the refusal.
    EXPECT_EQ(install_failure([&] { (void)bundle_identity(other); }), NOT_A_LORVANE_APPLICATION);
    const fs::path plain = dir.path() / "plain" / "Lorvane.app";
    testing::write_bundle(plain, "1.2.19");
    // Takes away the right to execute and leaves the file in place.
    fs::permissions(plain / "Contents/MacOS/Lorvane", fs::perms::owner_read | fs::perms::owner_write);
    // Skipped for root, for whom file permissions do not work in the same way.
    if (geteuid() != 0) {
        EXPECT_EQ(install_failure([&] { (void)bundle_identity(plain); }), NO_EXECUTABLE_APPLICATION);
    }
    fs::remove(plain / "Contents/MacOS/Lorvane");
    // A link to nothing takes the place of the executable. The name exists in the folder, but
    // there is no file to run behind it.
    fs::create_symlink("missing", plain / "Contents/MacOS/Lorvane");
    EXPECT_EQ(install_failure([&] { (void)bundle_identity(plain); }), "The update has no executable application");
}

// A NUL inside a property list string is part of its text (a fuzz finding:
// libplist's copying reader aborted the program on it).
TEST(InstallBundle, ReadsStringsWithANulByTheirLength) {
    test::TempDir dir;
    const fs::path app = dir.path() / "Lorvane.app";
    testing::write_bundle(app, "1.2.19");
    // The identifier and the executable are valid, so only the version that is added after this
    // part can decide the outcome.
    const std::string head = "<dict><key>CFBundleIdentifier</key><string>com.orsendi.lorvane</string>"
                             "<key>CFBundleExecutable</key><string>Lorvane</string>";
    const auto with_version = [&](const std::string& version) {
        std::ofstream(app / "Contents" / "Info.plist", std::ios::binary | std::ios::trunc)
            << head << "<key>CFBundleShortVersionString</key><string>" << version << "</string></dict>";
    };
    // The length 8 counts the six characters of the version, the NUL and the x. A reader that
    // stops at the NUL would see "1.2.19" and accept the bundle.
    with_version(std::string("1.2.19\0x", 8));
    EXPECT_EQ(install_failure([&] { (void)bundle_identity(app, "1.2.19"); }), BUNDLE_VERSION_MISMATCH);
    // The fuzzer's own input, cut to its core.
    std::ofstream(app / "Contents" / "Info.plist", std::ios::binary | std::ios::trunc)
        << std::string("<dict><key>CFBundleShortVersionString</key><string>\0</string></dict>", 68);
    // The length 68 given above keeps the NUL, at which a plain literal would end. This list has
    // no identifier, so it is refused as a foreign application, without a crash.
    EXPECT_EQ(install_failure([&] { (void)bundle_identity(app); }), NOT_A_LORVANE_APPLICATION);
    // The same list with a plain version passes, so the refusals above do not come from the
    // hand-written XML.
    with_version("1.2.19");
    EXPECT_EQ(bundle_identity(app, "1.2.19").version, "1.2.19");
}

// ---------------------------------------------------------------- folders

TEST(InstallDirectories, WindowsFolderFromTheExecutableOrLocalAppData) {
    InstallEnvironment env;
    // The name of the executable is matched without regard to case, and the update then goes into
    // the folder it runs from.
    env.executable = "C:\\Apps\\LORVANE.EXE";
    EXPECT_EQ(windows_install_directory(env).string(), "C:\\Apps");
    // An executable with another name, here a setup program among the downloads, does not mark an
    // installation. The folder below the local application data is used instead.
    env.executable = "C:\\Users\\A\\Downloads\\Lorvane-Setup.exe";
    env.local_app_data = "C:\\Users\\A\\AppData\\Local";
    EXPECT_EQ(windows_install_directory(env).string(), "C:\\Users\\A\\AppData\\Local\\Programs\\Lorvane");
    // An empty value counts as a missing one. Without this rule the result would be a relative
    // path.
    env.local_app_data = "";
    EXPECT_EQ(install_failure([&] { (void)windows_install_directory(env); }),
              "Cannot locate the per-user installation directory");
    env.local_app_data.reset();
    EXPECT_EQ(install_failure([&] { (void)windows_install_directory(env); }), NO_INSTALL_DIRECTORY);
}

TEST(InstallDirectories, MacTargetInPlaceOrInTheHomeApplications) {
    test::TempDir dir;
    InstallEnvironment env;
    env.home = dir.path() / "home";
    fs::create_directories(env.home);
    // This executable lies in no bundle, so there is no application to replace.
    env.executable = dir.path() / "build" / "Lorvane";
    EXPECT_EQ(install_failure([&] { (void)macos_install_directory(env); }),
              "Run the installed Lorvane.app to install an application update");

    const fs::path running = dir.path() / "Apps" / "Lorvane.app";
    testing::write_bundle(running, "1.2.18");
    env.executable = running / "Contents/MacOS/Lorvane";
    EXPECT_EQ(macos_install_directory(env), running);

    // A path with AppTranslocation in it is the temporary read-only place from which macOS may run
    // a downloaded application. An update there would not last, so the target moves to the
    // Applications folder in the home.
    const fs::path translocated = dir.path() / "private/var/AppTranslocation/X/d/Lorvane.app";
    testing::write_bundle(translocated, "1.2.18");
    env.executable = translocated / "Contents/MacOS/Lorvane";
    // The folder is missing before the call and present after it: asking for the target also
    // creates it.
    EXPECT_FALSE(fs::exists(env.home / "Applications"));
    EXPECT_EQ(macos_install_directory(env), env.home / "Applications/Lorvane.app");
    EXPECT_TRUE(fs::is_directory(env.home / "Applications"));

    // Root may write whatever the mode says, so the locked folder would be no obstacle there.
    if (geteuid() != 0) {
        const fs::path locked = dir.path() / "locked";
        testing::write_bundle(locked / "Lorvane.app", "1.2.18");
        // The folder can be read and entered but not written, so the bundle cannot be swapped in
        // place and the target is the home folder again.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        env.executable = locked / "Lorvane.app/Contents/MacOS/Lorvane";
        EXPECT_EQ(macos_install_directory(env), env.home / "Applications/Lorvane.app");
        // Gives the rights back so that the temporary folder can be removed with its content.
        fs::permissions(locked, fs::perms::owner_all);
    }

    // An application with another identifier already stands at the fallback target. The call fails
    // and does not offer that path for replacement.
    testing::write_bundle(env.home / "Applications/Lorvane.app", "1.0.0", "com.example.other");
    env.executable = translocated / "Contents/MacOS/Lorvane";
    EXPECT_EQ(install_failure([&] { (void)macos_install_directory(env); }), "The update is not a Lorvane application");
}

// ---------------------------------------------------------------- preparation

class InstallPreparation : public ::testing::Test {
protected:
    test::TempDir dir;
    // This path and the next two are built from the members before them, so the order of the
    // declarations matters.
    fs::path apps = dir.path() / "Apps";
    fs::path running = apps / "Lorvane.app";
    fs::path folder = dir.path() / "profile" / "updates";
    // The same object is handed to `env`, so a test can set a failure here and `prepare_install`
    // meets it.
    std::shared_ptr<testing::LibzipInstallTools> tools = std::make_shared<testing::LibzipInstallTools>();
    InstallEnvironment env;

    // Installs version 1.2.18 with a marker file, by which `expect_untouched` later recognises the
    // old bundle. The process id 4242 is any fixed number that can be found again in the commands.
    void SetUp() override {
        testing::write_bundle(running, "1.2.18");
        std::ofstream(running / "Contents/marker") << "old";
        env.platform = "darwin";
        env.executable = running / "Contents/MacOS/Lorvane";
        env.pid = 4242;
        env.home = dir.path() / "home";
        fs::create_directories(env.home);
        env.tools = tools;
    }

    // Takes the size and the hash from the file as it is now. A test that needs a mismatch has to
    // change the file after this call. The version is free and need not be that of the archive.
    [[nodiscard]] Value release_for(const fs::path& zip, const std::string& version = "1.2.19") const {
        const std::string bytes = install_read(zip);
        return Value::map({{"version", version},
                           {"platform", "darwin"},
                           {"architecture", "arm64"},
                           {"size", static_cast<std::int64_t>(bytes.size())},
                           {"sha256", sha256_hex(bytes)}});
    }

    // Uses the same file name for every archive, so a second call in a test replaces the first
    // archive.
    [[nodiscard]] fs::path zip_of(const std::vector<ZipEntry>& entries) const {
        const fs::path zip = dir.path() / "Lorvane-1.2.19.zip";
        testing::write_zip(zip, entries);
        return zip;
    }

    // The stage folders beside the target.
    [[nodiscard]] std::vector<fs::path> stages() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(apps)) {
            if (entry.path().filename().string().starts_with(STAGE_PREFIX)) found.push_back(entry.path());
        }
        return found;
    }

    // The condition after every refusal: no stage folder is left, and the installed bundle still
    // has its marker and its version.
    void expect_untouched() const {
        EXPECT_TRUE(stages().empty());
        EXPECT_EQ(install_read(running / "Contents/marker"), "old");
        EXPECT_EQ(bundle_identity(running).version, "1.2.18");
    }
};

TEST_F(InstallPreparation, StagesAValidBundleAndWritesThePlan) {
    const fs::path zip = zip_of(testing::bundle_entries("1.2.19", true));
    const InstallPlan plan = prepare_install(zip, release_for(zip), folder, env);
    ASSERT_EQ(stages().size(), 1U);
    const fs::path stage = stages().front();
    // Only the owner may enter the stage. The mask keeps the permission bits and drops all else
    // from the comparison.
    EXPECT_EQ(fs::status(stage).permissions() & fs::perms::all, fs::perms::owner_all);
    // After the shell and the script come the process id, the new bundle, the target and the
    // backup. The script reads them by position, so their order must change in both places
    // together.
    const std::vector<std::string> expected = {"/bin/sh",
                                               (stage / "install.sh").string(),
                                               "4242",
                                               (stage / "payload/Lorvane.app").string(),
                                               running.string(),
                                               (stage / "previous.app").string()};
    EXPECT_EQ(plan.command, expected);
    // The log lies in the update folder and not in the stage, so it does not depend on how long
    // the stage exists.
    EXPECT_EQ(plan.log, folder / "install.log");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(install_read(stage / "install.sh"), MAC_INSTALL_SCRIPT);
    EXPECT_EQ(bundle_identity(stage / "payload/Lorvane.app", "1.2.19").identifier, BUNDLE_IDENTIFIER);
}

// Breaks one step at a time, from the version to the missing tools, and checks after each that
// nothing remains of the attempt.
TEST_F(InstallPreparation, EveryFailureRemovesTheStageAndLeavesTheBundle) {
    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::string version;
        std::string expected;
    };
    const fs::path zip = zip_of(testing::bundle_entries("1.2.19"));
    const std::vector<Case> cases = {
        {"version", [] {}, "1.2.20", std::string(BUNDLE_VERSION_MISMATCH)},
        {"architecture", [this] { tools->architecture_error = "lipo failed with exit status 1"; }, "1.2.19",
         "lipo failed with exit status 1"},
        {"signature", [this] { tools->signature_error = "codesign failed with exit status 3"; }, "1.2.19",
         "codesign failed with exit status 3"},
        {"escaping link after unpacking",
         [this] {
             // The link starts in Lorvane.app/Contents, so its four steps up lead through the
             // bundle, the payload folder and the stage to the folder that holds them. The archive
             // has no such link, so only a check after unpacking can find it.
             tools->after_unpack = [](const fs::path& payload) {
                 fs::create_symlink("../../../..", payload / "Lorvane.app/Contents/Resources");
             };
         },
         "1.2.19", std::string(ARCHIVE_SYMLINK_ESCAPES)},
        {"no tools", [this] { env.tools.reset(); }, "1.2.19", "ditto is not available on this platform"},
    };
    for (const auto& c : cases) {
        // The tools are shared by all rows, and one row drops them from `env`. Without this reset
        // a failure set by one row would carry over into the next.
        tools->architecture_error.clear();
        tools->signature_error.clear();
        tools->after_unpack = {};
        env.tools = tools;
        c.arrange();
        // The archive is 1.2.19 throughout, so the first row fails because the release names
        // 1.2.20.
        Value release = release_for(zip, c.version);
        EXPECT_EQ(install_failure([&] { (void)prepare_install(zip, release, folder, env); }), c.expected) << c.label;
        expect_untouched();
    }
}

TEST_F(InstallPreparation, RefusesAChangedFileAndOtherPlatforms) {
    const fs::path zip = zip_of(testing::bundle_entries("1.2.19"));
    // Computed before the file changes, so the release describes the old bytes.
    const Value release = release_for(zip);
    {
        std::fstream out(zip, std::ios::binary | std::ios::in | std::ios::out);
        // Overwrites one byte inside the file. The size stays the same, so the hash has to find
        // the change. The stream closes with its block and thus writes the byte before the archive
        // is read.
        out.seekp(10);
        out.put('\x7f');
    }
    EXPECT_EQ(install_failure([&] { (void)prepare_install(zip, release, folder, env); }), INSTALLER_HASH_MISMATCH);
    expect_untouched();
    // Written anew, since the changed archive would fail before or beside the platform.
    const fs::path good = zip_of(testing::bundle_entries("1.2.19"));
    env.platform = "linux";
    EXPECT_EQ(install_failure([&] { (void)prepare_install(good, release_for(good), folder, env); }),
              "Unsupported update platform");
    env.platform = "darwin";
    // The hash and the size fit this archive, so the refusal comes from the rules for its paths.
    const fs::path unsafe = zip_of({zip_file("Other.app/x")});
    EXPECT_EQ(install_failure([&] { (void)prepare_install(unsafe, release_for(unsafe), folder, env); }),
              ARCHIVE_UNSAFE_PATH);
    expect_untouched();
}

TEST_F(InstallPreparation, WindowsPlanKeepsTheFolderArgumentLastAndVerbatim) {
    const fs::path installer = dir.path() / "Lorvane-Setup-1.2.19.exe";
    std::ofstream(installer, std::ios::binary) << "MZ installer";
    // The size 12 is the length of "MZ installer", and the hash is taken over the same bytes.
    Value release = Value::map({{"version", "1.2.19"},
                                {"platform", "win32"},
                                {"size", static_cast<std::int64_t>(12)},
                                {"sha256", sha256_hex("MZ installer")}});
    env.platform = "win32";
    // The name is not that of the installed application, so the target comes from the local
    // application data. Its path has a blank, which the folder argument must carry unchanged.
    env.executable = "C:\\Users\\A B\\Downloads\\setup.exe";
    env.local_app_data = "C:\\Users\\A B";
    const InstallPlan plan = prepare_install(installer, release, folder, env);
    const std::vector<std::string> expected = {fs::canonical(installer).string(), "/S", "/WAITPID=4242", "/RESTART",
                                               "/D=C:\\Users\\A B\\Programs\\Lorvane"};
    EXPECT_EQ(plan.command, expected);
    // The plan for Windows has no log file, unlike the one for macOS.
    EXPECT_FALSE(plan.log);
    EXPECT_EQ(plan.release, release);

    // Built by hand, because only the quoting is tested. The path of the installer has blanks and
    // gets quotes, while the folder argument has blanks too and stays as it is, at the end.
    InstallPlan shown{{"C:\\Users\\A B\\AppData\\Local\\updates\\Lorvane Setup.exe", "/S", "/WAITPID=7", "/RESTART",
                       "/D=C:\\Users\\A B\\Programs\\Lorvane"},
                      {},
                      {}};
    EXPECT_EQ(windows_command_line(shown),
              "\"C:\\Users\\A B\\AppData\\Local\\updates\\Lorvane Setup.exe\" /S /WAITPID=7 /RESTART "
              "/D=C:\\Users\\A B\\Programs\\Lorvane");
    // The backslash before the quote is doubled and the quote gets one of its own, which makes
    // three. The last backslash is doubled as well, since it would otherwise escape the closing
    // quote.
    EXPECT_EQ(windows_quote("a\\\"b c\\"), "\"a\\\\\\\"b c\\\\\"");
    // An empty argument becomes a pair of quotes, as it would vanish from the command line
    // otherwise.
    EXPECT_EQ(windows_quote(""), "\"\"");
}

// ---------------------------------------------------------------- script

class InstallScript : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path root = dir.path() / "with blanks";
    fs::path tools = root / "fake tools";
    fs::path target = root / "Apps dir" / "Lorvane.app";
    fs::path stage = root / "Apps dir" / ".Lorvane-update-abc";
    fs::path fresh = stage / "payload" / "Lorvane.app";
    fs::path backup = stage / "previous.app";
    fs::path log = root / "install.log";

    void SetUp() override {
        fs::create_directories(tools);
        fs::create_directories(target);
        fs::create_directories(fresh);
        std::ofstream(target / "version") << "old";
        std::ofstream(fresh / "version") << "new";
        // Notes its arguments and returns at once, so a wait of two minutes costs no time. `$0` is
        // the path of the tool, so the calls land beside it.
        fake("sleep", "printf '%s\\n' \"$*\" >> \"$0.calls\"\n");
        open_fails(false);
    }

    // Writes a shell script and gives its owner all rights, without which it could not be
    // executed.
    void fake(const std::string& name, const std::string& body) {
        const fs::path path = tools / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
    }

    // Replaces the tool but notes the call in both cases, so failed attempts can be counted too.
    void open_fails(bool fails) {
        fake("open", std::string("printf '%s\\n' \"$*\" >> \"$0.calls\"\n") + (fails ? "exit 1\n" : "exit 0\n"));
    }

    // A tool that was not called has no file, which gives an empty list.
    [[nodiscard]] std::vector<std::string> calls(const std::string& name) const {
        std::vector<std::string> lines;
        std::ifstream in(tools / (name + ".calls"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Runs the script with /bin/sh against the process id; its output goes
    // to the log as a launched plan's does.
    int run(pid_t pid) {
        // Only sleep and open are replaced. The other paths keep their defaults, so the test of
        // the process and the moves are real.
        MacToolPaths paths;
        paths.sleep = (tools / "sleep").string();
        paths.open = (tools / "open").string();
        const fs::path script = stage / "install.sh";
        std::ofstream(script) << mac_install_script(paths);
        // Every path stands in single quotes because of the blanks, and the output is appended,
        // which keeps earlier lines of the log.
        const std::string command = "/bin/sh '" + script.string() + "' " + std::to_string(pid) + " '" +
                                    fresh.string() + "' '" + target.string() + "' '" + backup.string() + "' >> '" +
                                    log.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        // A shell that was ended by a signal has no exit code and gives -1, which no test expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    [[nodiscard]] std::string last_line() const {
        std::string last;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) last = line;
        return last;
    }
};

// Gives the id of a process that has ended. The parent has to wait for the child: until then the
// id would still exist and the script would take it for a running application. The child leaves
// with `_exit`, so it does not run the exit handlers of the test program.
pid_t install_gone_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST_F(InstallScript, SwapsTheBundlesOnceTheApplicationHasExited) {
    std::ofstream(log) << "earlier run\n";
    EXPECT_EQ(run(install_gone_pid()), 0);
    EXPECT_EQ(install_read(target / "version"), "new");
    // The old bundle stays as the backup after a success; the script does not delete it.
    EXPECT_EQ(install_read(backup / "version"), "old");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(last_line(), "Application updated and restarted");
    // A search that may match only at position 0, so the earlier line must still open the log.
    EXPECT_EQ(install_read(log).rfind("earlier run\n", 0), 0U);
    EXPECT_EQ(calls("open"), std::vector<std::string>{"-n " + target.string()});
    // The process is gone at the first test, so there is no wait.
    EXPECT_TRUE(calls("sleep").empty());
}

TEST_F(InstallScript, GivesUpAfterOneHundredTwentyTestsOfARunningProcess) {
    // The test program itself is the process to wait for, and it is sure to live for the whole
    // run.
    EXPECT_EQ(run(getpid()), 1);
    // 120 tests have 119 pauses between them, and none follows the last. Nothing has been moved by
    // then, so both bundles are in their places and there is no backup.
    EXPECT_EQ(calls("sleep").size(), 119U);
    EXPECT_EQ(install_read(target / "version"), "old");
    EXPECT_EQ(install_read(fresh / "version"), "new");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(last_line(), "Update cancelled: application did not exit");
    EXPECT_TRUE(calls("open").empty());
}

TEST_F(InstallScript, RestoresAndOpensThePreviousBundleWhenTheNewOneCannotOpen) {
    open_fails(true);
    EXPECT_EQ(run(install_gone_pid()), 1);
    EXPECT_EQ(install_read(target / "version"), "old");
    // The new bundle goes back into the stage, and the backup takes its old place again.
    EXPECT_EQ(install_read(fresh / "version"), "new");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(last_line(), "Could not launch updated application; previous version restored");
    // Both calls name the same path, first with the new bundle in it and then with the restored
    // one. The second fails too, and the script still reports the restoration and exits with 1.
    EXPECT_EQ(calls("open"), (std::vector<std::string>{"-n " + target.string(), "-n " + target.string()}));
}

TEST(InstallScriptText, CallsOnlyAbsoluteToolsWithQuotedArguments) {
    // The constant has to be the generated text for the standard paths, so what the fixture runs
    // differs from it only in the paths of the tools.
    EXPECT_EQ(MAC_INSTALL_SCRIPT, mac_install_script(MAC_TOOL_PATHS));
    // Tool paths stand in single quotes and variables in double ones, which keeps a path with
    // blanks a single argument. `set -eu` stops the script at a failed command or an unset
    // variable.
    for (const char* tool : {"'/bin/kill' -0", "'/bin/sleep' 1", "'/bin/mv' \"$target\" \"$backup\"",
                             "'/usr/bin/open' -n \"$target\"", "set -eu", "pid=\"$1\"", "backup=\"$4\""}) {
        EXPECT_NE(MAC_INSTALL_SCRIPT.find(tool), std::string::npos) << tool;
    }
}

}  // namespace
}  // namespace lorvane::update

namespace lorvane::update {
namespace {

// The test tool's update commands over the same archives and bundles, with
// plistutil's own binary form of the property list.
TEST(InstallToolCommands, ValidateArchivesAndReadBundleIdentities) {
    test::TempDir dir;
    const fs::path good = dir.path() / "good.zip";
    testing::write_zip(good, testing::bundle_entries("1.2.19"));
    const fs::path bad = dir.path() / "bad.zip";
    // From Contents two steps up lead out of the bundle, so this one link is enough for a refusal.
    testing::write_zip(bad, {testing::zip_link("Lorvane.app/Contents/l", "../../x")});
    auto result = test::run_test_tool({"update", "validate-archive", good.string()});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "ok\n");
    result = test::run_test_tool({"update", "validate-archive", bad.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "Application symlink escapes its bundle\n");

    const fs::path app = dir.path() / "Lorvane.app";
    testing::write_bundle(app, "1.2.19");
    const std::string plistutil = test::program_on_path("plistutil");
    // The conversion runs only where the program is installed. Elsewhere the checks below read the
    // bundle's list as it was written.
    if (!plistutil.empty()) {
        const fs::path xml = app / "Contents/Info.plist";
        // The list moves out of the bundle first, so the binary form can be written to the place
        // the reader expects.
        fs::rename(xml, dir.path() / "Info.xml");
        const auto converted = test::run_process(
            {plistutil, "-i", (dir.path() / "Info.xml").string(), "-o", xml.string(), "-f", "bin"});
        ASSERT_EQ(converted.exit_code, 0) << converted.err;
        // The binary form starts with "bplist00", which shows that the conversion took place.
        EXPECT_EQ(install_read(xml).rfind("bplist00", 0), 0U);
    }
    result = test::run_test_tool({"update", "bundle-identity", app.string(), "--version", "1.2.19"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The whole output is compared, including the order of the keys and the line end.
    EXPECT_EQ(result.out,
              "{\"identifier\": \"com.orsendi.lorvane\", \"executable\": \"Lorvane\", \"version\": \"1.2.19\"}\n");
    result = test::run_test_tool({"update", "bundle-identity", app.string(), "--version", "1.2.20"});
    EXPECT_EQ(result.exit_code, 1);
    // The refusal is printed on standard output, as plain text and not as JSON, and the exit code
    // tells it from a success.
    EXPECT_EQ(result.out, std::string(BUNDLE_VERSION_MISMATCH) + "\n");
}

}  // namespace
}  // namespace lorvane::update
