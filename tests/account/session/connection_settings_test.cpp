/*
 * Checks the rule that reduces a server address to its origin, and the repository that keeps two
 * such origins in connection.json. The rule is tested first with a table of inputs, each leading
 * to an origin or to one of three failure texts. The repository tests then share a fixture with a
 * fresh folder, and compare the returned settings with the bytes on disk. They show two ways of
 * handling a bad value: saving refuses it before touching the file, while loading replaces it with
 * a default.
 */
#include "account/session/connection_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::account {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

// Writes the text as it is, past the repository, so a test can plant values and broken JSON that
// save would refuse. The parents are created because the fixture leaves its root folder missing.
void connection_settings_write_text(const fs::path& path, std::string_view text) {
    write_file_atomically(path, text, {.sync = false, .create_parents = true});
}

// The names of the folder's entries.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // The order of a directory iterator is unspecified, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OriginRule, Table) {
    EXPECT_EQ(ORIGIN_NEEDS_HTTPS, "Use HTTPS for an online server; HTTP is only allowed on localhost");
    EXPECT_EQ(ORIGIN_NOT_PLAIN, "Use a plain server address without credentials or query parameters");
    EXPECT_EQ(ORIGIN_HAS_PATH, "Use the server origin without a path");
    struct Case {
        std::string input;
        // Holding either outcome in one string lets the loop compare once, and an input that
        // should fail but passes shows up as a mismatch.
        std::string result;  // the origin, or the failure's text
    };
    const std::string https = std::string(ORIGIN_NEEDS_HTTPS);
    const std::string plain = std::string(ORIGIN_NOT_PLAIN);
    const Case cases[] = {
        {"https://Api.Example.com:8443//", "https://Api.Example.com:8443"},
        {"  https://a.example/  ", "https://a.example"},
        {"https://a.example/auth/battlenet/callback", "https://a.example"},
        {"https://a.example/auth/battlenet/callback/", "https://a.example"},
        {"HTTPS://A.example", "HTTPS://A.example"},
        {"http://localhost:9", "http://localhost:9"},
        {"http://127.0.0.1:9", "http://127.0.0.1:9"},
        {"http://[::1]:9", "http://[::1]:9"},
        {"HTTP://LOCALHOST", "HTTP://LOCALHOST"},
        {"http://10.0.0.1", https},
        {"http://localhost.example", https},
        {"ftp://a.example", https},
        {"a.example", https},
        {"", https},
        {"http://u@10.0.0.1/api", https},
        {"https://u:p@a.example", plain},
        {"https://a.example?x=1", plain},
        {"https://a.example/#f", plain},
        // Empty markers too: joined with a path they would swallow it.
        {"https://a.example?", plain},
        {"https://@a.example", plain},
        {"https://a.example/api", "Use the server origin without a path"},
        {"https://a.example/auth/battlenet", std::string(ORIGIN_HAS_PATH)},
        // A port is digits only, up to 65535; a blank that ends the host
        // before the old callback path or a trailing "/" goes too.
        {"http://127.0.0.1:808 /auth/battlenet/callback", plain},
        {"http://127.0.0.1:808 ", "http://127.0.0.1:808"},
        {"https://a.example:80x", plain},
        {"https://a.example:+80", plain},
        {"https://a.example:65536", plain},
        {"https://a.example:65535", "https://a.example:65535"},
        {"https://a.example:", "https://a.example:"},
        {"http://[::1]x", plain},
        {"https://a.example /auth/battlenet/callback", "https://a.example"},
        {"https://a.example\t/", "https://a.example"},
        {"https://a.example / / ", std::string(ORIGIN_HAS_PATH)},
    };
    for (const Case& c : cases) {
        std::string result;
        try {
            result = normalize_server_origin(c.input);
        } catch (const OriginValidationError& error) {
            result = error.what();
            EXPECT_EQ(error.kind(), "OriginValidationError");
        }
        EXPECT_EQ(result, c.result) << c.input;
        // Normalising twice gives the same origin.
        if (result.starts_with("http")) {
            // The prefix test above keeps failure texts out, as all three begin with "Use".
            EXPECT_EQ(normalize_server_origin(result), result) << c.input;
        }
    }
    // An OriginValidationError is a value error.
    test::expect_error<ValueError>([] { (void)normalize_server_origin("http://10.0.0.1"); }, ORIGIN_NEEDS_HTTPS);
}

// The function receives the value of the variable as an argument, so no environment has to be
// changed here. A value of blanks only counts as unset.
TEST(OriginRule, PublicDefaultFromTheEnvironmentValue) {
    EXPECT_EQ(default_public_server("  https://p.test  "), "https://p.test");
    EXPECT_EQ(default_public_server(""), DEFAULT_PUBLIC_SERVER);
    EXPECT_EQ(default_public_server(" \t"), DEFAULT_PUBLIC_SERVER);
    // The build's defaults pass the rule unchanged.
    EXPECT_EQ(normalize_server_origin(DEFAULT_SERVER), DEFAULT_SERVER);
    EXPECT_EQ(normalize_server_origin(DEFAULT_PUBLIC_SERVER), DEFAULT_PUBLIC_SERVER);
}

// The members are initialised in the order they are declared, and each builds on earlier ones:
// root needs dir, and repository and file need root. Reordering them would read a member before it
// exists.
class ConnectionFile : public ::testing::Test {
protected:
    TempDir dir;
    // Two levels below the temporary folder and not created, so the first save has to make both.
    fs::path root = dir.path() / "profile" / "root";
    ConnectionSettingsRepository repository{root};
    fs::path file = root / "connection.json";
};

TEST_F(ConnectionFile, SaveWritesTheExactFile) {
    EXPECT_EQ(repository.path(), file);
    // Constructing the repository must not create the folder; only save does.
    EXPECT_FALSE(fs::exists(root));
    const ConnectionSettings saved = repository.save({"https://a.example/", "https://p.example"});
    EXPECT_EQ(saved, (ConnectionSettings{"https://a.example", "https://p.example"}));
    // Compares the exact bytes, including key order and the blank after each colon and comma, not
    // just the parsed values.
    EXPECT_EQ(read_file(file), R"({"server": "https://a.example", "public_server": "https://p.example"})");
    struct stat info {};
    // Asserted because the mode below means nothing if stat failed.
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Also shows that writing left no temporary file beside the real one.
    EXPECT_EQ(entries(root), std::vector<std::string>{"connection.json"});
    EXPECT_EQ(repository.load(), saved);

    (void)repository.save({"https://bücher.example", "https://p.example"});
    // In a raw string the escape stays six plain characters, so the file itself must be ASCII. The
    // load below turns it back into the letter.
    EXPECT_EQ(read_file(file), R"({"server": "https://b\u00fccher.example", "public_server": "https://p.example"})");
    EXPECT_EQ(repository.load().server, "https://bücher.example");
}

TEST_F(ConnectionFile, LoadFallsBackPerValue) {
    const ConnectionSettings defaults{std::string(DEFAULT_SERVER), std::string(DEFAULT_PUBLIC_SERVER)};
    EXPECT_EQ(repository.defaults(), defaults);
    EXPECT_EQ(repository.load(), defaults);  // no file
    struct Case {
        std::string content;
        ConnectionSettings expected;
    };
    // The two values fall back independently: a number as server leaves a good public_server in
    // use, and the reverse holds in the second row. Content that is no JSON object gives both
    // defaults, and no row makes load throw.
    const Case cases[] = {
        {R"({"server": 5, "public_server": "https://p.example"})", {defaults.server, "https://p.example"}},
        {R"({"server": "https://a.example//", "public_server": "http://10.0.0.1"})",
         {"https://a.example", defaults.public_server}},
        {R"({"server": "   ", "other": 1})", defaults},
        {"not json", defaults},
        {"[1]", defaults},
        {"", defaults},
        {"\xff\xfe", defaults},
        // A port with a blank before the old callback path is refused.
        {R"({"server": "http://127.0.0.1:808 /auth/battlenet/callback"})", defaults},
    };
    for (const Case& c : cases) {
        connection_settings_write_text(file, c.content);
        EXPECT_EQ(repository.load(), c.expected) << c.content;
    }
}

TEST_F(ConnectionFile, SaveServerKeepsOnlyAValidPublicOrigin) {
    connection_settings_write_text(file, R"({"server": "https://old.example", "public_server": "http://10.0.0.1", "extra": 1})");
    // Only the server is given, so the public origin has to come from the old file. It breaks the
    // HTTPS rule and is left out of the new file, as is the extra key, while the returned settings
    // show the default in its place.
    const ConnectionSettings dropped = repository.save_server("https://b.example");
    EXPECT_EQ(read_file(file), R"({"server": "https://b.example"})");
    EXPECT_EQ(dropped, (ConnectionSettings{"https://b.example", std::string(DEFAULT_PUBLIC_SERVER)}));

    connection_settings_write_text(file, R"({"server": "https://old.example", "public_server": " https://p.example/ "})");
    const ConnectionSettings kept = repository.save_server("https://c.example/auth/battlenet/callback");
    // The public origin that was kept is written in its normalised form, without the blanks and
    // the final slash it had in the old file.
    EXPECT_EQ(read_file(file), R"({"server": "https://c.example", "public_server": "https://p.example"})");
    EXPECT_EQ(kept, (ConnectionSettings{"https://c.example", "https://p.example"}));
}

TEST_F(ConnectionFile, RefusedOriginWritesNothing) {
    (void)repository.save({"https://a.example", "https://p.example"});
    const std::string before = read_file(file);
    // The time is recorded besides the text because a rewrite with the same content would show
    // only there.
    const auto modified = fs::last_write_time(file);
    // The server is valid and equal to the saved one, so the failure can come only from the second
    // value. Both must be checked before writing starts.
    test::expect_error<OriginValidationError>(
        [&] { (void)repository.save({"https://a.example", "https://p.example/x"}); }, ORIGIN_HAS_PATH);
    test::expect_error<OriginValidationError>([&] { (void)repository.save({"http://10.0.0.1", "https://p.example"}); },
                                              ORIGIN_NEEDS_HTTPS);
    test::expect_error<OriginValidationError>([&] { (void)repository.save_server("https://a.example?x=1"); },
                                              ORIGIN_NOT_PLAIN);
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(fs::last_write_time(file), modified);
    EXPECT_EQ(entries(root), std::vector<std::string>{"connection.json"});
}

// The defaults are checked and normalised in the constructor, so load can fall back on them
// without a failure of its own.
TEST(ConnectionSettingsRepository, DefaultsMustPassTheRule) {
    const TempDir dir;
    test::expect_error<OriginValidationError>([&] { ConnectionSettingsRepository(dir.path(), "http://10.0.0.1"); },
                                              ORIGIN_NEEDS_HTTPS);
    test::expect_error<OriginValidationError>(
        [&] { ConnectionSettingsRepository(dir.path(), DEFAULT_SERVER, "https://p.example/api"); }, ORIGIN_HAS_PATH);
    const ConnectionSettingsRepository normalized(dir.path(), " https://a.example/ ", "https://p.example//");
    EXPECT_EQ(normalized.defaults(), (ConnectionSettings{"https://a.example", "https://p.example"}));
}

}  // namespace
}  // namespace lorvane::account
