#include "platform/credentials.h"

#include <gtest/gtest.h>

namespace lorvane::platform {
namespace {

// This build's platform has neither Windows Credential Manager nor the macOS
// Keychain: nothing is stored and nothing fails.
TEST(SessionTokenCredentials, NothingIsStoredOnThisPlatform) {
#if defined(__APPLE__) || defined(_WIN32)
    GTEST_SKIP() << "touches the real credential store";
#else
    EXPECT_FALSE(save_session_token("https://api.example.com", "T"));
    EXPECT_EQ(load_session_token("https://api.example.com"), std::nullopt);
    EXPECT_FALSE(delete_session_token("https://api.example.com"));
#endif
}

}  // namespace
}  // namespace lorvane::platform
