#include "platform/credentials.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fixtures.h"
#include "support/secret_service_session.h"

namespace lorvane::platform {
namespace {

// Without a credential store (a Linux session whose bus has no Secret
// Service, or a build without libsecret) nothing is stored and nothing
// fails.
TEST(SessionTokenCredentials, NothingIsStoredWithoutASecretService) {
#if defined(__APPLE__) || defined(_WIN32)
    GTEST_SKIP() << "touches the real credential store";
#else
    const test::SecretServiceSession bare(test::SecretServiceSession::Keyring::no_service);
    if (!bare.failure().empty()) GTEST_SKIP() << bare.failure();
    EXPECT_FALSE(session_token_store_available());
    EXPECT_FALSE(save_session_token("https://api.example.com", "T"));
    EXPECT_EQ(load_session_token("https://api.example.com"), std::nullopt);
    EXPECT_FALSE(delete_session_token("https://api.example.com"));
#endif
}

// No session bus at all (no address, no bus in the runtime folder, no X
// display to start one from): the same.
TEST(SessionTokenCredentials, NothingIsStoredWithoutASessionBus) {
#if defined(__APPLE__) || defined(_WIN32)
    GTEST_SKIP() << "touches the real credential store";
#else
    const test::TempDir runtime;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DISPLAY");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    EXPECT_FALSE(session_token_store_available());
    EXPECT_FALSE(save_session_token("https://api.example.com", "T"));
    EXPECT_EQ(load_session_token("https://api.example.com"), std::nullopt);
    EXPECT_FALSE(delete_session_token("https://api.example.com"));
#endif
}

}  // namespace
}  // namespace lorvane::platform
