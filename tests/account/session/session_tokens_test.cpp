/*
 * Checks the store that holds a session's origin and token and hands them out as leases, shared
 * objects that are compared by identity. A change installs a new lease with the next epoch, and
 * the compare operations succeed just when the lease they are given is still the current one. That
 * is how a slow caller loses to a newer sign-in or sign-out. The last test runs readers beside a
 * writer to show that origin, token and epoch are published together.
 */
#include "account/session/session_tokens.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/error.h"
#include "support/expect_error.h"

namespace lorvane::account {
namespace {

constexpr std::string_view SESSION_TOKENS_ORIGIN = "https://api.example.com";

TEST(SessionTokenStore, EpochsAndLeaseIdentity) {
    SessionTokenStore store(std::string(SESSION_TOKENS_ORIGIN), "");
    const TokenLease first = store.lease();
    EXPECT_EQ(first->session_epoch, 0);
    EXPECT_EQ(first->origin, SESSION_TOKENS_ORIGIN);
    EXPECT_EQ(first->token, "");
    EXPECT_EQ(first->owner_id.size(), 36u);
    // In the 8-4-4-4-12 layout of a UUID, index 14 is the first digit of the third group, which
    // carries the version.
    EXPECT_EQ(first->owner_id[14], '4');  // version 4
    EXPECT_TRUE(store.is_current(first));

    const TokenLease set = store.set("T");
    EXPECT_EQ(set->session_epoch, 1);
    EXPECT_EQ(set->token, "T");
    EXPECT_EQ(set->owner_id, first->owner_id);
    EXPECT_FALSE(store.is_current(first));
    EXPECT_TRUE(store.is_current(set));

    // The same origin and token keep the lease object and the epoch.
    EXPECT_EQ(store.set("T"), set);
    // Naming the current origin explicitly counts as no change, just like leaving it out.
    EXPECT_EQ(store.set("T", std::string(SESSION_TOKENS_ORIGIN)), set);
    EXPECT_EQ(store.lease(SESSION_TOKENS_ORIGIN), set);

    const TokenLease cleared = store.clear();
    EXPECT_EQ(cleared->session_epoch, 2);
    EXPECT_EQ(cleared->token, "");
    EXPECT_EQ(cleared->origin, SESSION_TOKENS_ORIGIN);
    // Clearing an empty token still makes a new lease.
    const TokenLease again = store.clear();
    EXPECT_EQ(again->session_epoch, 3);
    EXPECT_NE(again, cleared);

    // Another origin is a change too.
    const TokenLease moved = store.set("T", "https://b.example");
    EXPECT_EQ(moved->session_epoch, 4);
    EXPECT_EQ(moved->origin, "https://b.example");
}

TEST(SessionTokenStore, LeaseForAnotherOriginCarriesNoToken) {
    SessionTokenStore store(std::string(SESSION_TOKENS_ORIGIN), "T");
    // The foreign lease shares owner and epoch with the current one, so neither field is enough to
    // recognise it. It still counts as not current, and the compare operations below refuse it.
    const TokenLease other = store.lease("https://other.example");
    EXPECT_EQ(other->token, "");
    EXPECT_EQ(other->origin, "https://other.example");
    EXPECT_EQ(other->session_epoch, 0);
    EXPECT_EQ(other->owner_id, store.lease()->owner_id);
    EXPECT_FALSE(store.is_current(other));
    EXPECT_FALSE(store.compare_and_set(other, "X"));
    EXPECT_FALSE(store.compare_and_clear(other));
    EXPECT_EQ(store.lease()->token, "T");
    EXPECT_EQ(store.lease()->session_epoch, 0);
    // A null lease is an accepted argument and simply is not current.
    EXPECT_FALSE(store.is_current(nullptr));
}

TEST(SessionTokenStore, CompareOperationsLoseToAnEarlierChange) {
    SessionTokenStore store(std::string(SESSION_TOKENS_ORIGIN), "T");
    const TokenLease before = store.lease();
    (void)store.set("U");
    // The lost operations leave no trace: the token is still U, and epoch 1 comes from the set
    // alone.
    EXPECT_FALSE(store.compare_and_clear(before));
    EXPECT_FALSE(store.compare_and_set(before, "V"));
    EXPECT_EQ(store.lease()->token, "U");
    EXPECT_EQ(store.lease()->session_epoch, 1);

    // Each win moves the epoch by one, here from 1 to 2 and then to 3.
    EXPECT_TRUE(store.compare_and_set(store.lease(), "W"));
    EXPECT_EQ(store.lease()->token, "W");
    EXPECT_EQ(store.lease()->session_epoch, 2);
    EXPECT_TRUE(store.compare_and_clear(store.lease()));
    EXPECT_EQ(store.lease()->token, "");
    EXPECT_EQ(store.lease()->session_epoch, 3);
}

// The printed forms show the epoch and whether a token is present. An empty token prints as not
// authenticated, and setting one flips the flag without revealing any of its text.
TEST(SessionTokenStore, PrintedFormsHideTokenAndOrigin) {
    SessionTokenStore store("https://secret-host.example", "");
    EXPECT_EQ(to_string(store), "SessionTokenStore(TransportTokenLease(session_epoch=0, authenticated=False))");
    const TokenLease lease = store.set("very-secret-token");
    EXPECT_EQ(to_string(*lease), "TransportTokenLease(session_epoch=1, authenticated=True)");
    EXPECT_EQ(to_string(store), "SessionTokenStore(TransportTokenLease(session_epoch=1, authenticated=True))");
}

TEST(SessionTokenStore, ValuesOfTheWrongKind) {
    EXPECT_EQ(SESSION_ORIGIN_NOT_TEXT, "Session origin must be text");
    EXPECT_EQ(SESSION_CREDENTIAL_NOT_TEXT, "Session credential must be text");
    EXPECT_EQ(origin_text(Value("https://a.example")), "https://a.example");
    EXPECT_EQ(credential_text(Value("T")), "T");
    // Null means "no credential" and becomes empty text, whereas a null origin is refused. That is
    // why Value() stands in the first list of bad values and not in the second.
    EXPECT_EQ(credential_text(Value()), "");
    for (const Value& bad : {Value(), Value(5), Value(true), Value::list({})}) {
        test::expect_error<TypeError>([&] { (void)origin_text(bad); }, SESSION_ORIGIN_NOT_TEXT);
    }
    // False is refused and not treated as an empty credential.
    for (const Value& bad : {Value(5), Value(false), Value::map({})}) {
        test::expect_error<TypeError>([&] { (void)credential_text(bad); }, "Session credential must be text");
    }
}

// Readers take leases without the lock while one writer keeps changing the
// token; every lease a reader sees is whole. Run under ThreadSanitizer too.
TEST(SessionTokenStore, ReadersWhileOneThreadSets) {
    SessionTokenStore store(std::string(SESSION_TOKENS_ORIGIN), "");
    constexpr int READERS = 8;
    constexpr int CHANGES = 2000;
    std::atomic<bool> done{false};
    // Counts both inconsistent leases seen by readers and swaps lost by the writer, so a single
    // zero at the end covers both sides.
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < READERS; ++r) {
        threads.emplace_back([&] {
            // Each reader keeps its own last epoch, since epochs may repeat between two reads but
            // must not go back. Epoch 0 is exempt from the token comparison because the store
            // starts with an empty token.
            std::int64_t last = 0;
            while (!done.load(std::memory_order_acquire)) {
                const TokenLease lease = store.lease();
                // The writer installs token "t<epoch>" at every epoch.
                if (lease->session_epoch < last ||
                    (lease->session_epoch > 0 && lease->token != "t" + std::to_string(lease->session_epoch))) {
                    torn.fetch_add(1);
                }
                last = lease->session_epoch;
                (void)store.is_current(lease);
                (void)to_string(*lease);
            }
        });
    }
    threads.emplace_back([&] {
        for (int n = 1; n <= CHANGES; ++n) {
            // With one writer the lease just taken is still current, so each swap must win. Round
            // n therefore installs "t<n>" at epoch n, which is what the readers rely on.
            const TokenLease lease = store.lease();
            if (!store.compare_and_set(lease, "t" + std::to_string(n))) torn.fetch_add(1);
        }
        // Readers loop until they see this flag, so without it the joins below would not return.
        done.store(true, std::memory_order_release);
    });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(store.lease()->session_epoch, CHANGES);
}

}  // namespace
}  // namespace lorvane::account
