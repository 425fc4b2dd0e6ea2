/*
 * Fixes the order in which configured_public_server picks an origin: a usable public_server saved
 * in connection.json, then the environment variable, then the normalized build default. The rows
 * share one temporary directory, so the file is rebuilt for each row, while PublicUrl holds the
 * variable for one row and then restores the process environment. A plain http variable has to
 * raise an error instead of falling through to the default.
 */
#include "features/shell/public_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "account/session/connection_settings.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::shell {
namespace {

// Sets LORVANE_PUBLIC_URL for one scope (unset for nullopt), then restores it.
class PublicUrl {
public:
    explicit PublicUrl(const std::optional<std::string>& value) {
        // Copied into a string at once, because the pointer from getenv may stop being valid after
        // setenv or unsetenv.
        if (const char* old = std::getenv(PUBLIC_URL_VARIABLE)) saved_ = old;
        if (value) {
            ::setenv(PUBLIC_URL_VARIABLE, value->c_str(), 1);
        } else {
            ::unsetenv(PUBLIC_URL_VARIABLE);
        }
    }
    ~PublicUrl() {
        if (saved_) {
            ::setenv(PUBLIC_URL_VARIABLE, saved_->c_str(), 1);
        } else {
            ::unsetenv(PUBLIC_URL_VARIABLE);
        }
    }
    PublicUrl(const PublicUrl&) = delete;
    PublicUrl& operator=(const PublicUrl&) = delete;

private:
    std::optional<std::string> saved_;
};

TEST(ConfiguredPublicServer, SavedOriginThenVariableThenBuildDefault) {
    const test::TempDir root;
    const std::string fallback = account::normalize_server_origin(account::DEFAULT_PUBLIC_SERVER);
    struct Case {
        const char* name;
        std::optional<std::string> variable;
        const char* saved;  // public_server in connection.json, or none
        std::string expected;
    };
    const Case cases[] = {
        {"unset", std::nullopt, nullptr, fallback},
        {"blank", std::string("  \t "), nullptr, fallback},
        {"variable", std::string(" https://public.example/ "), nullptr, "https://public.example"},
        {"saved wins", std::string("https://public.example"), "https://saved.example", "https://saved.example"},
        {"invalid saved", std::string("https://public.example"), "ftp://nowhere", "https://public.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows without a saved origin must not see the file of an earlier row; removing a missing
        // file is not an error.
        std::filesystem::remove(root.path() / "connection.json");
        if (c.saved) {
            std::ofstream(root.path() / "connection.json")
                << R"({"server": "https://account.example", "public_server": ")" << c.saved << "\"}";
        }
        const PublicUrl scope(c.variable);
        EXPECT_EQ(configured_public_server(root.path()), c.expected);
    }
    // The last row's connection.json is still in place, and its ftp origin is passed over, so the
    // lookup reaches this variable.
    const PublicUrl plain_http(std::string("http://public.example"));
    test::expect_error<account::OriginValidationError>([&] { (void)configured_public_server(root.path()); },
                                                       account::ORIGIN_NEEDS_HTTPS);
}

}  // namespace
}  // namespace lorvane::shell
