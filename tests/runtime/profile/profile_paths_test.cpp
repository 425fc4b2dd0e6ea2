/*
 * Checks where a profile keeps its files, from the platform's root folder down to the folder of
 * one account. An account folder is named by a hash of origin and user id, so the tests pin exact
 * digests and compare one with the system's sha256sum. User ids without one clear text form must
 * be refused before any path is made. The last test sends the same cases through the command line
 * tool and compares its output byte for byte.
 */
#include "runtime/profile/profile_paths.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "runtime/profile/artwork_assets.h"
#include "runtime/profile/platform_paths.h"
#include "support/process.h"

namespace lorvane::runtime {
namespace {

using std::filesystem::path;

constexpr std::string_view ORIGIN = "https://api.example.test";

TEST(ProfilePaths, FixedFoldersAndAccounts) {
    const auto paths = resolve_profile_paths("/tmp/p", path("/a"));
    EXPECT_EQ(paths.assets(), path("/a"));
    EXPECT_EQ(paths.collection(), path("/tmp/p/card_collection"));
    EXPECT_EQ(paths.card_art(), path("/tmp/p/card_art/enUS/256x"));
    EXPECT_EQ(paths.updates(), path("/tmp/p/updates"));
    EXPECT_EQ(paths.capture_lock(), path("/tmp/p/capture.lock"));
    // The public cache folder depends on the origin alone, with no user id, so accounts of one
    // origin share it.
    EXPECT_EQ(paths.public_cache(ORIGIN), path("/tmp/p/http_cache/c6e4c37deae701e2aa9365fb"));

    // Changing how the identity is computed would leave existing account folders behind under
    // their old names, which is why the digests are spelled out.
    const auto account = paths.account(ORIGIN, 42);
    EXPECT_EQ(account.identity(), "b0033cdc82e8e1911edcfe16");
    EXPECT_EQ(account.root(), path("/tmp/p/b0033cdc82e8e1911edcfe16"));
    EXPECT_EQ(account.database(), path("/tmp/p/b0033cdc82e8e1911edcfe16/matches.sqlite3"));
    EXPECT_EQ(account.fealt_packages(), path("/tmp/p/b0033cdc82e8e1911edcfe16/fealt_network_packages"));
    // The number 42 and the text "42" name the same account.
    EXPECT_EQ(paths.account(ORIGIN, "42"), account);
    // The port is part of the hashed origin, so another port gives another account folder.
    EXPECT_EQ(paths.account("https://api.example.test:8443", 42).identity(), "9c9074fb3dd4ef0407a451aa");
    EXPECT_EQ(paths.account(ORIGIN, "alice").identity().size(), 24U);
    // With no second argument the assets come from the package folder.
    EXPECT_EQ(resolve_profile_paths("/tmp/p").assets(), package_assets_folder());

    // The identity is plain SHA-256 over "origin|id", as the shell computes it.
    const auto oracle = lorvane::test::run_process(
        {"/bin/sh", "-c", "printf '%s' 'https://api.example.test|42' | sha256sum | cut -c1-24"});
    // A pipeline's exit code is that of its last command, cut. If sha256sum failed, this would
    // still pass and the comparison below would catch it.
    ASSERT_EQ(oracle.exit_code, 0) << oracle.err;
    // printf '%s' adds no newline to the hashed text, while cut ends its own output with one,
    // hence the "\n" here.
    EXPECT_EQ(oracle.out, account.identity() + "\n");
}

TEST(ProfilePaths, RefusesUserIdsThatWouldShareOrSplitFolders) {
    const auto paths = resolve_profile_paths("/tmp/p", path("/a"));
    // None of these has one plain text to hash: 42.0 could be written as "42" or "42.0" and split
    // one user over two folders, while null or an empty id would put different users into one.
    for (const Value& bad : {Value(), Value(""), Value(42.0), Value(true), Value::list({42}), Value::map({{"id", 42}})}) {
        try {
            (void)paths.account(ORIGIN, bad);
            ADD_FAILURE() << bad.kind_name();
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), ACCOUNT_USER_ID_REQUIRED);
        }
    }
    // The check sits in account_identity too, so calling it directly doesn't get round the
    // refusal.
    EXPECT_THROW((void)account_identity(ORIGIN, Value()), ValueError);
}

TEST(PlatformPaths, RootsAndLogFolders) {
    struct Case {
        path got;
        path want;
    };
    const path mac_home("/Users/x");
    const path home("/home/x");
    // macOS ignores the third argument. On Windows an empty path counts as unset, so
    // application_root falls back to .local/share below home. The log folder tries the third
    // argument, then the fourth, then home itself: with both empty it is /home/x/Lorvane/logs,
    // without .local/share.
    const Case cases[] = {
        {application_root(Platform::macos, mac_home, std::nullopt), "/Users/x/Library/Application Support/Lorvane"},
        {application_root(Platform::macos, mac_home, path("/L")), "/Users/x/Library/Application Support/Lorvane"},
        {application_root(Platform::windows, home, std::nullopt), "/home/x/.local/share/Lorvane"},
        {application_root(Platform::windows, home, path("")), "/home/x/.local/share/Lorvane"},
        {application_root(Platform::windows, home, path("/L")), "/L/Lorvane"},
        {application_root(Platform::other, home, std::nullopt), "/home/x/.local/share/Lorvane"},
        {startup_log_directory(Platform::macos, mac_home, std::nullopt, std::nullopt),
         "/Users/x/Library/Application Support/Lorvane/logs"},
        {startup_log_directory(Platform::windows, home, path("/L"), path("/roam")), "/L/Lorvane/logs"},
        {startup_log_directory(Platform::windows, home, path(""), path("/roam")), "/roam/Lorvane/logs"},
        {startup_log_directory(Platform::windows, home, std::nullopt, path("/roam")), "/roam/Lorvane/logs"},
        {startup_log_directory(Platform::windows, home, path(""), path("")), "/home/x/Lorvane/logs"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(PlatformPaths, RunningProcess) {
    const path home = home_directory();
    EXPECT_TRUE(home.is_absolute()) << home;
    EXPECT_EQ(application_data_root(), application_root(current_platform(), home, environment_path("LOCALAPPDATA")));
    // An unset variable gives no value at all, which stays distinct from an empty path.
    EXPECT_FALSE(environment_path("LORVANE_SURELY_UNSET_VARIABLE").has_value());
    // The test program itself lives in the build's tests folder.
    const path exe = executable_directory();
    EXPECT_TRUE(exe.is_absolute());
    // This ties the test to the binary's file name; renaming the test target means changing it
    // here.
    EXPECT_TRUE(std::filesystem::exists(exe / "lorvane_runtime_tests")) << exe;
}

// The table of the shell command account-dir, run as a child process.
TEST(ProfilePaths, AccountDirCommand) {
    // The whole line is compared as text, so the order of the fields, the missing spaces and the
    // final newline all count.
    const std::string line =
        R"({"identity":"b0033cdc82e8e1911edcfe16","root":"/tmp/p/b0033cdc82e8e1911edcfe16",)"
        R"("database":"/tmp/p/b0033cdc82e8e1911edcfe16/matches.sqlite3",)"
        R"("fealt_packages":"/tmp/p/b0033cdc82e8e1911edcfe16/fealt_network_packages",)"
        R"("public_cache":"/tmp/p/http_cache/c6e4c37deae701e2aa9365fb"})"
        "\n";
    // user_id is raw JSON text, pasted into the request as it stands, so quotes in it decide
    // between a string and a number.
    struct Case {
        std::string user_id;
        int exit_code;
        std::string out;
        std::string err;
    };
    // Both forms of 42 must print the same line; a refused id must leave stdout empty, write the
    // message to stderr and exit with 1.
    const Case cases[] = {
        {"42", 0, line, ""},
        {R"("42")", 0, line, ""},
        {"null", 1, "", "Expected an account user id\n"},
        {"42.0", 1, "", "Expected an account user id\n"},
        {R"("")", 1, "", "Expected an account user id\n"},
    };
    for (const auto& c : cases) {
        const auto result = lorvane::test::run_test_tool(
            {"account-dir"},
            {.input = R"({"root":"/tmp/p","origin":"https://api.example.test","user_id":)" + c.user_id + "}"});
        EXPECT_EQ(result.exit_code, c.exit_code) << c.user_id;
        EXPECT_EQ(result.out, c.out) << c.user_id;
        EXPECT_EQ(result.err, c.err) << c.user_id;
    }
}

}  // namespace
}  // namespace lorvane::runtime
