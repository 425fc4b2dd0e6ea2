/*
 * Runs the installer download against a loopback HTTPS server and checks the returned path or
 * error text, the reported progress and the names left in the download folder. The tests share a
 * fixture: a test routes an answer for PATH, builds a release value from the content it expects,
 * and starts the download, mostly through the helpers download() and failure(). The route has to
 * be set before the download starts. Mismatches come from serving something other than what the
 * release describes. The last test runs the download in a child process, because it kills the
 * downloader midway.
 */
#include "features/update/installer_download.h"

#include <gtest/gtest.h>

#include <csignal>

#include <fstream>
#include <functional>
#include <sstream>
#include <stop_token>

#include "base/json.h"
#include "base/sha256.h"
#include "features/update/release.h"
#include "net/https.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "support/test_pki.h"
#include "support/test_transport.h"

namespace lorvane::update {
namespace {

namespace fs = std::filesystem;

const std::string PATH = "/releases/windows/Lorvane-Setup-1.2.10.exe";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Repeatable bytes: the same index gives the same byte whatever the size, so a shorter result is a
// prefix of a longer one. Indexes 0, 1, 2 and 3 give 0, 16, 32 and 49, from 131 * i shifted right
// by 3 and cut to one byte.
std::string bytes_of(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
    return bytes;
}

class InstallerDownload : public ::testing::Test {
protected:
    // The order of these members matters: pki and folder are built from dir, and transport and
    // server from pki. Destruction runs in reverse, so the server goes before the directory.
    test::TempDir dir;
    test::TestPki pki{dir.path()};
    std::shared_ptr<const net::HttpsTransport> transport = test::test_transport(pki, {"localhost"});
    test::LoopbackServer server{pki.issue({"127.0.0.1", "localhost"}, pki.ca_a())};
    // Not created by the fixture. Tests that need an earlier target create it first.
    const fs::path folder = dir.path() / "profile" / "updates";
    std::vector<int> progress;

    // The hash and, for a negative size, the size are taken from content, not from what the server
    // will send.
    [[nodiscard]] Value release(const std::string& content, std::int64_t size = -1) const {
        return Value::map({{"schema_version", 1},
                           {"product", "Lorvane"},
                           {"channel", "stable"},
                           {"version", "1.2.10"},
                           {"platform", "win32"},
                           {"url", server.url(PATH)},
                           {"size", size < 0 ? static_cast<std::int64_t>(content.size()) : size},
                           {"sha256", sha256_hex(content)}});
    }

    // Progress values are appended across calls, so a test that looks at one download alone clears
    // the vector first. The default stop token has no stop state and can't request a stop.
    fs::path download(const Value& release, std::stop_token stop = {}, RenameFile rename = {}) {
        return download_installer(release, folder, transport.get(), [this](int p) { progress.push_back(p); }, stop,
                                  std::move(rename));
    }

    // Turns the outcome into text: the exception's message, or "(none)" when the download
    // succeeds, so an unexpected success also fails a comparison with an error message.
    std::string failure(const Value& release, std::stop_token stop = {}, RenameFile rename = {}) {
        try {
            (void)download(release, stop, std::move(rename));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(none)";
    }

    // The names in the download folder.
    [[nodiscard]] std::vector<std::string> files() const {
        std::vector<std::string> names;
        // directory_iterator throws on a missing folder; here a missing folder counts as empty.
        if (!fs::exists(folder)) return names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted to compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(InstallerDownload, ExactBodyLandsAsTheTarget) {
    const std::string content = bytes_of(3 * 1048576 + 17);
    server.route("GET", PATH, test::Answer{.body = content});
    const fs::path target = download(release(content));
    EXPECT_EQ(target, folder / "Lorvane-Setup-1.2.10.exe");
    EXPECT_EQ(read_file(target), content);
    EXPECT_EQ(files(), std::vector<std::string>{"Lorvane-Setup-1.2.10.exe"});
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(server.requests().at(0).header("User-Agent").value_or(""), INSTALLER_USER_AGENT);
    EXPECT_NO_THROW(verify_installer(target, release(content)));

    // A release of one byte reports 100 after that byte.
    progress.clear();
    server.route("GET", PATH, test::Answer{.body = "x"});
    (void)download(release("x"));
    // One of one byte is 100 percent. The exact comparison also rules out a report of 0
    // beforehand.
    EXPECT_EQ(progress, std::vector<int>{100});
}

TEST_F(InstallerDownload, WrongBodiesLeaveNothingAndKeepTheTarget) {
    fs::create_directories(folder);
    std::ofstream(folder / "Lorvane-Setup-1.2.10.exe") << "earlier";
    const std::string content = bytes_of(100000);

    // Four bytes too many: 100004 are sent where the release states 100000.
    server.route("GET", PATH, test::Answer{.body = content + "more"});
    EXPECT_EQ(failure(release(content)), INSTALLER_TOO_LARGE);
    EXPECT_TRUE(std::all_of(progress.begin(), progress.end(), [](int p) { return p <= 100; }));

    server.route("GET", PATH, test::Answer{.body = content, .drop_connection = true});
    EXPECT_EQ(failure(release(content)), INSTALLER_SIZE_MISMATCH);

    server.route("GET", PATH, test::Answer{.body = content.substr(1)});
    EXPECT_EQ(failure(release(content)), INSTALLER_SIZE_MISMATCH);

    std::string changed = content;
    // Flips one bit and keeps the length, so the size check passes and only the hash can tell.
    changed[5000] ^= 1;
    server.route("GET", PATH, test::Answer{.body = changed});
    EXPECT_EQ(failure(release(content)), INSTALLER_HASH_MISMATCH);

    server.route("GET", PATH, test::Answer{.status = 404, .body = "gone"});
    EXPECT_EQ(failure(release(content)), "HTTP Error 404");

    // Checked once after all five failures: no partial file remains, and the earlier target is
    // untouched.
    EXPECT_EQ(files(), std::vector<std::string>{"Lorvane-Setup-1.2.10.exe"});
    EXPECT_EQ(read_file(folder / "Lorvane-Setup-1.2.10.exe"), "earlier");
}

TEST_F(InstallerDownload, RedirectsStayOnTheSignedOrigin) {
    const std::string content = bytes_of(5000);
    const std::string elsewhere = "/mirror/Lorvane-Setup-1.2.10.exe";
    server.route("GET", elsewhere, test::Answer{.body = content});
    // The first location changes the host name, the second the scheme. The server's certificate
    // lists both names, and the mirror path serves the right content.
    const std::vector<std::string> refused = {server.url(elsewhere, "localhost"),
                                              "http://127.0.0.1:" + std::to_string(server.port()) + elsewhere};
    for (const auto& location : refused) {
        server.route("GET", PATH, test::Answer{.status = 302, .headers = {{"Location", location}}});
        progress.clear();
        EXPECT_EQ(failure(release(content)), INSTALLER_REDIRECTED) << location;
        EXPECT_TRUE(progress.empty()) << location;
        EXPECT_TRUE(files().empty()) << location;
    }
    // A location without scheme or host resolves against the current origin, so this redirect is
    // expected to be followed.
    server.route("GET", PATH, test::Answer{.status = 302, .headers = {{"Location", elsewhere}}});
    EXPECT_EQ(read_file(download(release(content))), content);
}

TEST_F(InstallerDownload, RefusedRenameReusesAVerifiedTarget) {
    const std::string content = bytes_of(4096);
    server.route("GET", PATH, test::Answer{.body = content});
    // Fails as if the target were in use, without moving anything. The download must then fall
    // back on the file already there.
    const RenameFile in_use = [](const fs::path& from, const fs::path& to) {
        throw fs::filesystem_error("rename", from, to, std::make_error_code(std::errc::permission_denied));
    };
    fs::create_directories(folder);
    const fs::path target = folder / "Lorvane-Setup-1.2.10.exe";
    std::ofstream(target, std::ios::binary) << content;
    EXPECT_EQ(download(release(content), {}, in_use), target);
    EXPECT_EQ(files(), std::vector<std::string>{"Lorvane-Setup-1.2.10.exe"});

    // Same length of 4096 as the release states, but the last byte is '!' (0x21) instead of 0xEF,
    // so only the hash shows that this target can't be reused.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << bytes_of(4095) << "!";
    EXPECT_EQ(failure(release(content), {}, in_use), INSTALLER_HASH_MISMATCH);
    EXPECT_EQ(files(), std::vector<std::string>{"Lorvane-Setup-1.2.10.exe"});

    // Other rename failures keep the operating system's text.
    const RenameFile broken = [](const fs::path& from, const fs::path& to) {
        throw fs::filesystem_error("rename", from, to, std::make_error_code(std::errc::io_error));
    };
    EXPECT_NE(failure(release(content), {}, broken).find("rename"), std::string::npos);
    EXPECT_EQ(files(), std::vector<std::string>{"Lorvane-Setup-1.2.10.exe"});
}

TEST_F(InstallerDownload, StopAndConnectionFailures) {
    const std::string content = bytes_of(8 * 1048576);
    server.route("GET", PATH, test::Answer{.body = content});
    std::stop_source stop;
    const Value signed_release = release(content);
    // Calls download_installer directly because the stop is requested from inside the progress
    // callback, once the transfer is under way. Repeated requests have no further effect.
    try {
        (void)download_installer(signed_release, folder, transport.get(), [&](int) { stop.request_stop(); },
                                 stop.get_token());
        ADD_FAILURE() << "not stopped";
    } catch (const UpdateError& e) {
        EXPECT_EQ(std::string(e.what()), INSTALLER_STOPPED);
    }
    EXPECT_TRUE(files().empty());

    // Nothing listens any more: the transport's own text, and no file.
    const Value gone = release(content);
    const std::string url = gone["url"].as_string();
    { test::LoopbackServer closed{pki.issue({"127.0.0.1"}, pki.ca_a())}; }
    Value refused = Value::map({{"version", "1.2.10"},
                                {"url", "https://127.0.0.1:1" + PATH},
                                {"size", 10},
                                {"sha256", std::string(64, 'a')}});
    const std::string text = failure(refused);
    EXPECT_NE(text, "(none)");
    EXPECT_EQ(text.find("Installer"), std::string::npos) << text;
    EXPECT_TRUE(files().empty());

    // The version has two parts instead of three. Neither this value nor the next has a sha256,
    // yet the version and platform errors are the ones expected.
    EXPECT_EQ(failure(Value::map({{"version", "1.2"}, {"url", url}, {"size", 10}})), INVALID_VERSION);
    EXPECT_EQ(failure(Value::map({{"version", "1.2.10"}, {"platform", "linux"}, {"url", url}, {"size", 10}})),
              PLATFORM_MISMATCH);
}

// A download killed mid-body never leaves a partial target: the earlier
// target stays as it was, and the next download puts the new one in place.
TEST_F(InstallerDownload, KilledMidBodyLeavesTheTargetWhole) {
    const std::string content = bytes_of(64 * 1048576);
    server.route("GET", PATH, test::Answer{.body = content});
    fs::create_directories(folder);
    const fs::path target = folder / "Lorvane-Setup-1.2.10.exe";
    std::ofstream(target) << "earlier";
    const fs::path release_file = dir.path() / "release.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child reads it.
    std::ofstream(release_file) << write_json(release(content));
    {
        test::SpawnedProcess child({test::test_tool_path(), "update", "download", "--release", release_file.string(),
                                    "--folder", folder.string(), "--ca", pki.ca_a().file.string(), "--progress", "yes"});
        // A progress line shows that the transfer has begun, so the kill doesn't come before the
        // download. The large body leaves plenty still to be sent.
        const auto line = child.read_line(std::chrono::seconds(60));
        ASSERT_TRUE(line.has_value());
        EXPECT_TRUE(line->starts_with("progress ")) << *line;
        child.kill(SIGKILL);
        // Confirms that the child died from the signal and had not already finished.
        EXPECT_EQ(child.wait().signal, SIGKILL);
    }
    EXPECT_EQ(read_file(target), "earlier");
    // SIGKILL gives the child no chance to clean up, so a leftover ".download" file is allowed
    // beside the target.
    for (const auto& name : files()) {
        EXPECT_TRUE(name == "Lorvane-Setup-1.2.10.exe" || name.ends_with(".download")) << name;
    }
    // Runs without "--progress", and standard output is expected to hold just the target path. The
    // folder still has whatever the killed run left.
    const auto finished = test::run_test_tool({"update", "download", "--release", release_file.string(), "--folder",
                                               folder.string(), "--ca", pki.ca_a().file.string()});
    ASSERT_EQ(finished.exit_code, 0) << finished.err;
    EXPECT_EQ(finished.out, target.string() + "\n");
    EXPECT_EQ(sha256_file_hex(target), sha256_hex(content));
}

}  // namespace
}  // namespace lorvane::update
