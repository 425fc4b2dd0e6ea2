// The account state store on a real version registry. Run the thread test
// under ThreadSanitizer as well.
#include "account/session/account_state_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "runtime/job_lane.h"
#include "support/expect_error.h"

namespace lorvane::account {
namespace {

using runtime::DatasetVersionRegistry;
using runtime::ScopeState;
using test::expect_error;

// The id is a number here while account_id() is compared with the text "42" below, so tests using
// this user also cover the conversion.
const Value ANN = Value::map({{"id", 42}, {"display_name", "Ann"}});

// An object a tree may hold, which is no JSON value.
class Opaque final : public Object {};

// What a call may leave behind: the snapshot, the stamp and the scope frame.
struct Trace {
    // Holding the pointer keeps the earlier snapshot alive, so a snapshot installed later cannot
    // reuse its address and pass for the same one.
    AccountSnapshotPtr snapshot;
    std::int64_t stamp = 0;
    ScopeState scope;

    // Reads the three parts in separate calls, so they describe one moment only while no other
    // thread changes the store. The thread test therefore takes no trace.
    explicit Trace(const AccountStateStore& store)
        : snapshot(store.snapshot()),
          stamp(store.versions()->stamp("account")),
          scope(store.versions()->scope_state()) {}
    // Compares snapshots by pointer rather than by content: a store that installed a new but equal
    // snapshot would count as having changed. The stamp and the scope frame catch a registry
    // commit made without a new snapshot.
    [[nodiscard]] bool same_as(const Trace& other) const {
        return snapshot == other.snapshot && stamp == other.stamp && scope == other.scope;
    }
};

// 8-4-4-4-12 lower-case hex digits, version 4, variant 10xx.
bool is_canonical_uuid4(const std::string& text) {
    // Must come first: the fixed indices 14 and 19 at the end rely on a length of 36, which is 32
    // digits and 4 hyphens.
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The groups of 8, 4, 4, 4 and 12 digits put the hyphens here: the first at index 8, then
        // each 5 further on, at 13, 18 and 23.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    // Index 14 opens the third group and holds the version. Index 19 opens the fourth; its two top
    // bits are 10, so the digit runs from binary 1000 to 1011, which is 8, 9, a or b.
    return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

// Spells the texts out because many cases below compare with the constants, and a changed wording
// would go unnoticed there.
TEST(AccountStateStore, FixedTexts) {
    EXPECT_EQ(EXPECTED_PUBLIC_ACCOUNT_DATA, "Expected public account data");
    EXPECT_EQ(CREDENTIALS_IN_ACCOUNT_STATE, "Session credentials do not belong in account state");
    EXPECT_EQ(ACCOUNT_FIELD_NAMES_TEXT, "Account field names must be strings");
    EXPECT_EQ(ACCOUNT_FIELDS_PUBLIC_JSON, "Account fields must contain public JSON values");
    EXPECT_EQ(ACCOUNT_IDENTITY_REQUIRED, "Account identity is required");
    EXPECT_EQ(ACCOUNT_IDENTITY_CHANGED, "Account identity changed without a session boundary");
    EXPECT_EQ(ACCOUNT_FIELD_PATH_EMPTY, "Account field path is empty");
    EXPECT_EQ(ACCOUNT_FIELD_PATH_BLOCKED, "Account field path is blocked by a value");
}

TEST(AccountStateStore, FirstSessionPublishesUserAndScopeInOneReceipt) {
    AccountStateStore store("/profiles/one");
    // Kept so that the change returned by start_session can be checked to name this very object as
    // its previous side.
    const AccountSnapshotPtr initial = store.snapshot();
    EXPECT_EQ(initial->revision, 0);
    EXPECT_EQ(initial->session_epoch, 0);
    EXPECT_FALSE(initial->active);
    EXPECT_EQ(initial->user, Value::map({}));
    EXPECT_EQ(store.capture_scope(), std::nullopt);
    EXPECT_TRUE(is_canonical_uuid4(store.owner_id()));

    // Registered before the session starts, so that its commit lands in the receipt. The callback
    // does nothing, as the test fetches the receipt itself with take().
    auto watch = store.versions()->watch([] {}, {"account"}, {"session_epoch", "account_id", "session_owner_id"});
    // Read directly before the call under test, so the difference afterwards counts only the
    // commits made by start_session.
    const std::int64_t sequence = store.versions()->scope_state().sequence;
    const AccountChanged changed = store.start_session(ANN);
    EXPECT_TRUE(changed.changed());
    EXPECT_TRUE(changed.session_changed());
    EXPECT_EQ(changed.previous, initial);
    const AccountSnapshotPtr& current = changed.current;
    EXPECT_EQ(current, store.snapshot());
    EXPECT_EQ(current->revision, 1);
    EXPECT_EQ(current->session_epoch, 1);
    EXPECT_TRUE(current->active);
    EXPECT_EQ(current->account_id(), "42");
    EXPECT_EQ(current->profile_id, "/profiles/one");
    // The checked user is kept, not copied.
    EXPECT_TRUE(current->user.same(ANN));
    // A scope consists of profile, session epoch, account id and owner id. Before the session
    // there was none, as the empty result above shows.
    EXPECT_EQ(store.capture_scope(), (AccountScope{"/profiles/one", 1, "42", store.owner_id()}));

    // One commit carried both the dataset and the scope fields.
    EXPECT_EQ(store.versions()->scope_state().sequence, sequence + 1);
    const auto receipt = watch->take();
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->sequence(), sequence + 1);
    // The size is asserted, not just expected, because the next lines index the first event.
    ASSERT_EQ(receipt->events().size(), 1u);
    EXPECT_EQ(receipt->events()[0].key(), runtime::DatasetKey("account", "ALL"));
    // The stamp of the dataset equals the revision of the snapshot, 1 in both places; run_cases
    // checks the same tie after each publishing call.
    EXPECT_EQ(receipt->events()[0].new_stamp(), 1);
    const runtime::OperationScope& scope = receipt->scope();
    EXPECT_EQ(scope.session_epoch(), 1);
    EXPECT_EQ(scope.account_id(), "42");
    EXPECT_EQ(scope.session_owner_id(), store.owner_id());
    EXPECT_TRUE(is_canonical_uuid4(scope.session_owner_id()));

    // The lease reader hands out the same snapshot object.
    const Value read = store.lease_reader()();
    // Compares pointers, so a reader that built an equal copy would fail here.
    EXPECT_EQ(read.object_as<AccountStateSnapshot>(), current);
}

// The registry accepts one owner per dataset, so the second constructor has to throw while the
// first store is still alive.
TEST(AccountStateStore, OneOwnerPerRegistry) {
    auto registry = std::make_shared<DatasetVersionRegistry>("/profiles/one");
    AccountStateStore first("/profiles/one", registry);
    EXPECT_EQ(first.versions(), registry);
    expect_error<ValueError>([&] { AccountStateStore second("/profiles/one", registry); },
                             "Dataset already has an owner: account");
}

// Each case runs on a store signed in as ANN, unless `signed_out`.
struct Case {
    std::string name;
    // replace, patch and update_path can return no value, for example when signed out.
    // start_session and end_session return a plain change, which the cases wrap in an optional to
    // fit this type.
    std::function<std::optional<AccountChanged>(AccountStateStore&)> call;
    // Empty: no failure.
    std::string error;
    // For calls that do not fail: whether they installed a new snapshot.
    bool publishes = false;
    // The user afterwards, when the case names one.
    std::optional<Value> user;
    // Has to be given before start_user in the table, so a case that names its own start user
    // spells out false here first.
    bool signed_out = false;
    // The user the session starts with.
    Value start_user = ANN;
};

// Runs each case on a store of its own, so the cases depend neither on their order nor on what an
// earlier one left behind.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountStateStore store("/profiles/one");
        if (!c.signed_out) (void)store.start_session(c.start_user);
        // Taken after the session has started, so the stamp and sequence used by start_session are
        // not counted against the call under test.
        const Trace before(store);
        std::optional<AccountChanged> result;
        std::string error;
        try {
            result = c.call(store);
        } catch (const Error& e) {
            error = e.what();
        }
        // One comparison covers both directions: an unexpected failure leaves text where none was
        // expected, and a missing failure leaves the string empty.
        EXPECT_EQ(error, c.error);
        const Trace after(store);
        if (!c.error.empty() || !c.publishes) {
            // Failed, refused or unchanged: nothing at all happened.
            EXPECT_TRUE(before.same_as(after));
            // A call that did nothing may return no value at all, or a change whose two sides are
            // the same snapshot. Both are accepted, but a returned pair must point at the snapshot
            // from before.
            if (result) {
                EXPECT_EQ(result->previous, result->current);
                EXPECT_EQ(result->current, before.snapshot);
            }
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_TRUE(result->changed());
            EXPECT_EQ(result->current, after.snapshot);
            // One call may use up exactly one stamp: a mutator that committed twice would leave
            // the stamp 2 higher.
            EXPECT_EQ(after.stamp, before.stamp + 1);
            EXPECT_EQ(after.snapshot->revision, after.stamp);
        }
        // Checked on both paths, so a refused call can also name the user it must have left in
        // place.
        if (c.user) {
            EXPECT_EQ(after.snapshot->user, *c.user);
        }
    }
}

TEST(AccountStateStore, MutatorsAndTheirRefusals) {
    // A list around a valid user is refused with different texts: start_session reports the data,
    // while replace reports a changed identity.
    const Value list_user = Value::list({ANN});
    // The set sits two levels down, inside a list inside the map, so a check of the top-level
    // values alone would miss it.
    const Value nested_set = Value::map({{"id", 42}, {"decks", Value::list({Value::set({1, 2})})}});
    const Value opaque = Value::map({{"id", 42}, {"o", Value(std::make_shared<const Opaque>())}});
    const Value infinite = Value::map({{"id", 42}, {"score", std::numeric_limits<double>::infinity()}});
    const Value not_a_number = Value::map({{"id", 42}, {"l", Value::list({std::nan("")})}});
    const auto start = [](Value user) {
        // Captures the user by value because the returned function runs later, inside run_cases,
        // when the parameter of the outer lambda is gone.
        return [user](AccountStateStore& s) { return std::optional<AccountChanged>(s.start_session(user)); };
    };
    const auto replace = [](Value user) { return [user](AccountStateStore& s) { return s.replace(user); }; };
    // Each row gives name, call, error, publishes, user, signed_out and start_user; trailing
    // fields may be left out. Some neighbours show where a rule ends. replace with an equal user
    // publishes nothing, whatever the key order, but start_session with the same user does
    // publish, as it begins a new session. The ids 42 and "42" name the same account, while 42.0
    // is refused as an id. A token is refused at the top level and accepted inside the nested
    // profile map.
    run_cases({
        {"replace, other key order", replace(Value::map({{"display_name", "Ann"}, {"id", 42}})), "", false},
        {"replace, id as text", replace(Value::map({{"id", "42"}, {"display_name", "Bea"}})), "", true,
         Value::map({{"id", "42"}, {"display_name", "Bea"}})},
        {"replace, other id", replace(Value::map({{"id", 43}})), std::string(ACCOUNT_IDENTITY_CHANGED)},
        {"replace, no id", replace(Value::map({})), "Account identity changed without a session boundary"},
        {"replace, a list user", replace(list_user), std::string(ACCOUNT_IDENTITY_CHANGED)},
        {"replace, signed out", replace(ANN), "", false, std::nullopt, true},
        {"top-level jws", start(Value::map({{"id", 42}, {"jws", "x"}})),
         "Session credentials do not belong in account state"},
        {"top-level refresh_token", replace(Value::map({{"id", 42}, {"refresh_token", "x"}})),
         std::string(CREDENTIALS_IN_ACCOUNT_STATE)},
        {"nested token", start(Value::map({{"id", 42}, {"profile", Value::map({{"token", "x"}})}})), "", true},
        {"a list user", start(list_user), "Expected public account data"},
        {"a set in a list", start(nested_set), "Account fields must contain public JSON values"},
        {"an opaque object", start(opaque), std::string(ACCOUNT_FIELDS_PUBLIC_JSON)},
        {"an infinite number", start(infinite), std::string(ACCOUNT_FIELDS_PUBLIC_JSON)},
        {"not a number in a list", start(not_a_number), std::string(ACCOUNT_FIELDS_PUBLIC_JSON)},
        {"no id", start(Value::map({{"display_name", "x"}})), "Account identity is required"},
        {"empty id", start(Value::map({{"id", ""}})), std::string(ACCOUNT_IDENTITY_REQUIRED)},
        {"boolean id", start(Value::map({{"id", true}})), std::string(ACCOUNT_IDENTITY_REQUIRED)},
        {"fractional id", start(Value::map({{"id", 42.0}})), std::string(ACCOUNT_IDENTITY_REQUIRED)},
        {"map id", start(Value::map({{"id", Value::map({})}})), std::string(ACCOUNT_IDENTITY_REQUIRED)},
        {"same user again", start(ANN), "", true, ANN},
        {"patch removing an absent key",
         [](AccountStateStore& s) { return s.patch({}, {"history_import"}); }, "", false, ANN},
        {"patch over the top level",
         [](AccountStateStore& s) {
             // Merges over the current user: display_name is overwritten, history_import is added,
             // and id, which the patch does not mention, stays 42.
             return s.patch(Value::map({{"display_name", "Bea"}, {"history_import", Value::map({{"n", 1}})}}));
         },
         "", true,
         Value::map({{"id", 42}, {"display_name", "Bea"}, {"history_import", Value::map({{"n", 1}})}})},
        {"patch with a credential", [](AccountStateStore& s) { return s.patch(Value::map({{"token", "t"}})); },
         std::string(CREDENTIALS_IN_ACCOUNT_STATE)},
        {"patch with another id", [](AccountStateStore& s) { return s.patch(Value::map({{"id", 7}})); },
         std::string(ACCOUNT_IDENTITY_CHANGED)},
        {"patch with no map", [](AccountStateStore& s) { return s.patch(Value::list({})); },
         std::string(EXPECTED_PUBLIC_ACCOUNT_DATA)},
        {"update_path without a", [](AccountStateStore& s) { return s.update_path({"a", "b"}, 1); }, "", true,
         Value::map({{"id", 42}, {"display_name", "Ann"}, {"a", Value::map({{"b", 1}})}})},
        {"update_path, empty, signed out", [](AccountStateStore& s) { return s.update_path({}, 1); },
         "Account field path is empty", false, std::nullopt, true},
        {"update_path, signed out", [](AccountStateStore& s) { return s.update_path({"a"}, 1); }, "", false,
         std::nullopt, true},
        {"update_path through a value", [](AccountStateStore& s) { return s.update_path({"a", "b"}, 1); },
         "Account field path is blocked by a value", false, std::nullopt, false,
         Value::map({{"id", 42}, {"a", 5}})},
        {"update_path to a set", [](AccountStateStore& s) { return s.update_path({"a"}, Value::set({1})); },
         std::string(ACCOUNT_FIELDS_PUBLIC_JSON)},
        {"end_session signed out",
         [](AccountStateStore& s) {
             // The flags are checked inside the call because run_cases looks only at the snapshots
             // of an unchanged result, not at session_changed().
             const AccountChanged pair = s.end_session();
             EXPECT_FALSE(pair.changed());
             EXPECT_FALSE(pair.session_changed());
             return std::optional<AccountChanged>(pair);
         },
         "", false, std::nullopt, true},
    });
}

TEST(AccountStateStore, UpdatePathKeepsUntouchedBranches) {
    AccountStateStore store("/profiles/one");
    // Kept in a variable so that the branch in the store can later be compared with it by identity
    // as well as by content.
    const Value deck = Value::map({{"cards", Value::list({1, 2})}});
    (void)store.start_session(Value::map({{"id", 42}, {"a", Value::map({{"deck", deck}, {"x", 1}})}}));
    ASSERT_TRUE(store.update_path({"a", "x"}, 2).has_value());
    // The store still holds this snapshot while a is in use, as no mutator runs after this line.
    const Value& a = store.snapshot()->user["a"];
    EXPECT_EQ(a, Value::map({{"deck", deck}, {"x", 2}}));
    // Equality alone would also hold for a deep copy. same() shows that the sibling of the changed
    // key x was carried over as the same value.
    EXPECT_TRUE(a["deck"].same(deck));
}

TEST(AccountStateStore, ScopesGoStaleAtEverySessionBoundary) {
    AccountStateStore store("/profiles/one");
    (void)store.start_session(ANN);
    // Carries epoch 1. The second start_session below uses the same user, so the epoch is what
    // makes this scope stale.
    const std::optional<AccountScope> first = store.capture_scope();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(store.is_current(first));
    EXPECT_FALSE(store.is_current(std::nullopt));
    (void)store.start_session(ANN);
    EXPECT_FALSE(store.is_current(first));

    // Every mutator with the stale scope changes nothing.
    const Trace before(store);
    // The user passed here equals the current one, so the refusal shows in the missing return
    // value; an accepted but unchanged replace returns a change, as the signed-in case in the
    // table may.
    EXPECT_FALSE(store.replace(ANN, first).has_value());
    EXPECT_FALSE(store.patch(Value::map({{"x", 1}}), {}, first).has_value());
    EXPECT_FALSE(store.update_path({"x"}, 1, first).has_value());
    // end_session has no empty result to return, so a refusal shows as a change that changed
    // nothing.
    const AccountChanged refused = store.end_session(first);
    EXPECT_FALSE(refused.changed());
    EXPECT_TRUE(before.same_as(Trace(store)));

    // With the current scope they go through.
    const std::optional<AccountScope> second = store.capture_scope();
    ASSERT_TRUE(store.patch(Value::map({{"x", 1}}), {}, second).has_value());
    // A patch publishes a new snapshot but starts no session, so a scope captured before it stays
    // usable.
    EXPECT_TRUE(store.is_current(second));
    const AccountChanged ended = store.end_session(second);
    EXPECT_TRUE(ended.changed());
    EXPECT_TRUE(ended.session_changed());
    // Ending a session counts as a boundary too: the two starts gave epochs 1 and 2, the end gives
    // 3.
    EXPECT_EQ(ended.current->session_epoch, 3);
    EXPECT_FALSE(ended.current->active);
    EXPECT_EQ(ended.current->user, Value::map({}));
    EXPECT_EQ(ended.current->account_id(), std::nullopt);
    EXPECT_EQ(store.capture_scope(), std::nullopt);
    EXPECT_FALSE(store.is_current(second));
    // The scope held by the registry has to follow the store: the account id is cleared there as
    // well, under the same epoch 3.
    EXPECT_EQ(store.versions()->scope_state().scope.account_id(), std::nullopt);
    EXPECT_EQ(store.versions()->scope_state().scope.session_epoch(), 3);
}

TEST(AccountStateStore, LaneScopeChecksTheCapturedSession) {
    AccountStateStore store("/profiles/one");
    // Two steps are involved: calling the capture binds to the session of that moment, and calling
    // the check it returns asks later whether that session still runs. Signed out there is nothing
    // to bind to, so no check comes back.
    const runtime::JobLane::ScopeCapture capture = store.lane_scope();
    EXPECT_FALSE(capture().has_value());
    (void)store.start_session(ANN);
    const auto check = capture();
    ASSERT_TRUE(check.has_value());
    EXPECT_TRUE((*check)());
    (void)store.replace(Value::map({{"id", 42}, {"display_name", "Bea"}}));
    // Still true, because replacing the user of the same account is no session boundary.
    EXPECT_TRUE((*check)());
    (void)store.end_session();
    EXPECT_FALSE((*check)());
}

TEST(AccountStateStore, ConcurrentPatchesAndLockFreeReaders) {
    AccountStateStore store("/profiles/one");
    (void)store.start_session(ANN);
    constexpr int WRITERS = 4;
    constexpr int PATCHES = 200;
    // One list per thread, sized before the threads start, so each thread appends to its own list
    // without a lock and the outer vector never moves.
    std::vector<std::vector<std::int64_t>> given(WRITERS);
    std::vector<std::vector<std::int64_t>> seen(2);
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < WRITERS; ++w) {
        // The index is captured by value because the loop goes on changing w while the thread
        // runs; the rest is shared by reference and outlives the joins below.
        threads.emplace_back([&, w] {
            for (int i = 0; i < PATCHES; ++i) {
                // Each writer has its own key and raises its value each time, so each patch is a
                // real change, and an update lost between two writers would show in the final
                // user.
                const auto changed = store.patch(Value::map({{"writer_" + std::to_string(w), i}}));
                if (changed) given[w].push_back(changed->current->revision);
            }
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&, r] {
            while (writing.load()) {
                // Takes the snapshot once per round and reads both the id and the revision from
                // it, so the two belong together even while writers publish.
                const AccountSnapshotPtr snapshot = store.snapshot();
                EXPECT_EQ(snapshot->account_id(), "42");
                // Records a revision only when it differs from the last one, which keeps the list
                // short while the reader spins.
                if (seen[r].empty() || seen[r].back() != snapshot->revision) seen[r].push_back(snapshot->revision);
            }
        });
    }
    // The writers are the first WRITERS entries and must be joined before the flag is cleared.
    // Joining a reader first would wait forever, as readers loop until the flag is false.
    for (int w = 0; w < WRITERS; ++w) threads[static_cast<std::size_t>(w)].join();
    writing = false;
    for (std::size_t t = WRITERS; t < threads.size(); ++t) threads[t].join();

    std::set<std::int64_t> stamps{1};  // the session's own
    for (const auto& revisions : given) {
        EXPECT_EQ(revisions.size(), static_cast<std::size_t>(PATCHES));
        stamps.insert(revisions.begin(), revisions.end());
    }
    // With 4 writers of 200 patches each and the session start this is 801. A stamp given out
    // twice would collapse in the set and make it smaller.
    EXPECT_EQ(stamps.size(), static_cast<std::size_t>(WRITERS * PATCHES + 1));
    // The set is ordered, so its last element is the highest revision returned to a writer; no
    // stamp was used beyond it.
    EXPECT_EQ(store.versions()->stamp("account"), *stamps.rbegin());
    // Readers may see only revisions that some call returned, including the 1 of the session
    // start.
    for (const auto& revisions : seen) {
        for (const std::int64_t revision : revisions) EXPECT_TRUE(stamps.contains(revision)) << revision;
    }
    for (int w = 0; w < WRITERS; ++w) {
        // The last value each writer stored is 199. All four keys must have survived in the one
        // final user.
        EXPECT_EQ(store.snapshot()->user["writer_" + std::to_string(w)], Value(PATCHES - 1));
    }
}

}  // namespace
}  // namespace lorvane::account
