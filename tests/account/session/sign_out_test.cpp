// Sign-out: the coordinator's rules with the real server client, account
// state and credential vault, and the window's flow after a whole sign-in
// on the account lane whose scope owner is the account state.
#include "account/session/sign_out.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/keychain_kit.h"
#include "account/login_test_kit.h"
#include "account/server/api.h"
#include "account/session/account_state_store.h"
#include "account/session/credential_vault.h"
#include "runtime/job_lane.h"
#include "support/fixtures.h"

namespace lorvane::account {
namespace {

using test_kit::LoginWorld;
using test_kit::MemoryKeychain;

// The item name ends in the host of this origin. The tests seed the keychain under that name while
// the coordinator passes the whole origin to the vault, so the two constants have to change
// together.
constexpr std::string_view SIGN_OUT_ORIGIN = "https://account.example.test";
constexpr std::string_view SIGN_OUT_ITEM = "Lorvane Session @ account.example.test";

TEST(SignOut, FixedTexts) {
    EXPECT_EQ(SIGN_OUT_TITLE, "Sign out of Lorvane");
    EXPECT_EQ(SIGN_OUT_QUESTION, "Sign out and remove the saved Lorvane session from Windows Credential Manager?");
    EXPECT_EQ(SIGNING_OUT, "Signing out\u2026");
    EXPECT_EQ(SIGN_OUT_BUSY, "Another request is running. Try signing out again in a moment.");
    // Ends in a colon and a space because the cause is appended to it, as the refused deletion
    // below shows.
    EXPECT_EQ(CREDENTIAL_REMOVAL_FAILED, "Could not remove saved Windows credential: ");
}

// A signed-in session: the server client with its token, the account state of
// account 42 and the vault item, and a coordinator over them.
struct SignOutSession {
    MemoryKeychain keychain;
    // The platform is fixed to macOS and the keychain is an in-memory one, so deletions land in a
    // map the tests can inspect.
    CredentialVault vault{runtime::Platform::macos, nullptr, &keychain};
    std::shared_ptr<Api> api = Api::create(SIGN_OUT_ORIGIN, "jws-1");
    std::shared_ptr<AccountStateStore> accounts = std::make_shared<AccountStateStore>("/profiles/one");
    // Runs inside the deletion when set.
    std::function<void()> during_delete;
    // The hook is looked up at each deletion, so a test can set it after construction, and it runs
    // before the item is removed. The lambda holds this, so the struct must stay where it was
    // built.
    SignOutCoordinator coordinator{api, accounts, [this](const std::string& origin) {
                                       if (during_delete) during_delete();
                                       return vault.remove(origin);
                                   }};

    // Writes the saved item directly, without a sign-in. Starting the session brings the account
    // epoch to 1, so a later value of 2 means that exactly one more change happened.
    SignOutSession() {
        keychain.items[std::string(SIGN_OUT_ITEM)] = "jws-1";
        (void)accounts->start_session(Value::map({{"id", 42}, {"display_name", "Ann"}}));
    }
};

TEST(SignOutCoordinator, OneTicketPerSession) {
    SignOutSession s;
    const auto first = s.coordinator.begin();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->request_id, 1);
    EXPECT_EQ(first->account_scope, *s.accounts->capture_scope());
    EXPECT_EQ(first->origin, SIGN_OUT_ORIGIN);
    // A refused begin uses up no number: the next ticket granted below has id 2.
    EXPECT_FALSE(s.coordinator.begin().has_value());
    // A new session makes the ticket stale; the next begin replaces it.
    (void)s.accounts->start_session(Value::map({{"id", 42}}));
    // The account id is 42 again, so it is the session and not the account that decides whether a
    // ticket is still good.
    const auto second = s.coordinator.begin();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->request_id, 2);
    EXPECT_FALSE(s.coordinator.execute(*first)->admitted);
    // Signed out: no ticket at all.
    (void)s.accounts->end_session();
    EXPECT_FALSE(s.coordinator.begin().has_value());
    // Neither handing out tickets nor executing a stale one reaches the keychain.
    EXPECT_EQ(s.keychain.count("remove"), 0u);
}

TEST(SignOutCoordinator, CancelledTicketDeletesNothing) {
    SignOutSession s;
    const auto ticket = s.coordinator.begin();
    ASSERT_TRUE(ticket.has_value());
    s.coordinator.cancel_unstarted(*ticket);
    // A cancelled ticket still yields an outcome, one marked as not admitted, so callers can pass
    // it on to complete without a null check. Complete then refuses it too and the account session
    // stays active.
    const SignOutOutcomePtr outcome = s.coordinator.execute(*ticket);
    EXPECT_FALSE(outcome->admitted);
    EXPECT_EQ(s.keychain.count("remove"), 0u);
    EXPECT_EQ(s.api->token(), "jws-1");
    EXPECT_FALSE(s.coordinator.complete(outcome).admitted);
    EXPECT_TRUE(s.accounts->snapshot()->active);
    // The ticket is forgotten: a new one can be had.
    EXPECT_TRUE(s.coordinator.begin().has_value());
}

TEST(SignOutCoordinator, ExecutesOnceAndCompletesOnlyItsOwnOutcome) {
    SignOutSession s;
    const auto ticket = s.coordinator.begin();
    ASSERT_TRUE(ticket.has_value());
    // Read before the execution so that the check below can demand exactly one token change.
    const std::int64_t epoch = s.api->transport_token_lease()->session_epoch;
    const SignOutOutcomePtr outcome = s.coordinator.execute(*ticket);
    EXPECT_TRUE(outcome->admitted);
    EXPECT_EQ(outcome->error, "");
    // Repeating execute returns the very same outcome object, and the removal count stays at 1.
    EXPECT_EQ(s.coordinator.execute(*ticket), outcome);
    EXPECT_EQ(s.keychain.count("remove"), 1u);
    EXPECT_FALSE(s.keychain.item(std::string(SIGN_OUT_ITEM)).has_value());
    // The client loses its token in execute already, while the account state stays active until
    // complete. Between the two steps the session is half ended, which is why the ticket must
    // still be held then.
    EXPECT_EQ(s.api->token(), "");
    EXPECT_EQ(s.api->transport_token_lease()->session_epoch, epoch + 1);

    // An error-free outcome that execute did not make is refused, and the
    // ticket stays active.
    const auto forged = std::make_shared<const SignOutOutcome>(SignOutOutcome{*ticket});
    EXPECT_FALSE(s.coordinator.complete(forged).admitted);
    EXPECT_FALSE(s.coordinator.begin().has_value());
    EXPECT_TRUE(s.accounts->snapshot()->active);

    // Complete hands back this same snapshot object as the previous one. The caller needs it to
    // retire the right account, because afterwards the store already holds the ended state.
    const AccountSnapshotPtr before = s.accounts->snapshot();
    const SignOutCompletion done = s.coordinator.complete(outcome);
    EXPECT_TRUE(done.admitted);
    EXPECT_TRUE(done.session_ended);
    EXPECT_EQ(done.error, "");
    EXPECT_EQ(done.previous, before);
    EXPECT_FALSE(s.accounts->snapshot()->active);
    // Starting the session made epoch 1 and ending it made 2.
    EXPECT_EQ(s.accounts->snapshot()->session_epoch, 2);
    // Completed once.
    EXPECT_FALSE(s.coordinator.complete(outcome).admitted);
}

TEST(SignOutCoordinator, NoSavedItemStillSignsOut) {
    SignOutSession s;
    // An item that is already gone counts as removed, so a user whose credential was deleted
    // elsewhere can still sign out.
    s.keychain.items.clear();
    const auto ticket = s.coordinator.begin();
    const SignOutOutcomePtr outcome = s.coordinator.execute(*ticket);
    EXPECT_TRUE(outcome->admitted);
    EXPECT_EQ(outcome->error, "");
    EXPECT_TRUE(s.coordinator.complete(outcome).session_ended);
}

TEST(SignOutCoordinator, RefusedDeletionKeepsTheSession) {
    SignOutSession s;
    // Admitted and successful are separate things. The ticket was valid, so the outcome is
    // admitted, but it carries an error, and complete then reports the failure without ending the
    // session. Token and saved item both stay, which keeps the two in step.
    s.keychain.refuse_remove = true;
    const auto ticket = s.coordinator.begin();
    const SignOutOutcomePtr outcome = s.coordinator.execute(*ticket);
    EXPECT_TRUE(outcome->admitted);
    EXPECT_EQ(outcome->error, "Could not remove saved Windows credential: macOS Keychain delete failed");
    const SignOutCompletion done = s.coordinator.complete(outcome);
    EXPECT_TRUE(done.admitted);
    EXPECT_FALSE(done.session_ended);
    EXPECT_EQ(done.error, outcome->error);
    EXPECT_TRUE(s.accounts->snapshot()->active);
    EXPECT_EQ(s.api->token(), "jws-1");
    EXPECT_EQ(s.keychain.item(std::string(SIGN_OUT_ITEM)), "jws-1");
    // A new sign-out may be asked.
    EXPECT_TRUE(s.coordinator.begin().has_value());
}

TEST(SignOutCoordinator, SessionEndedDuringTheDeletion) {
    SignOutSession s;
    // The hook ends the session while execute is under way, so the ticket was valid at the start
    // and is stale once the deletion returns. No session needs the token any more and it is
    // cleared.
    s.during_delete = [&] { (void)s.accounts->end_session(); };
    const auto ticket = s.coordinator.begin();
    const SignOutOutcomePtr outcome = s.coordinator.execute(*ticket);
    EXPECT_FALSE(outcome->admitted);
    EXPECT_EQ(s.api->token(), "");
    EXPECT_FALSE(s.coordinator.complete(outcome).admitted);
    // Still 2: the refused complete did not end the session a second time.
    EXPECT_EQ(s.accounts->snapshot()->session_epoch, 2);

    // A new session during the deletion: the token stays, nothing admitted.
    SignOutSession renewed;
    // This time a new session takes over, even for the same account. The token is left in place
    // because that session may depend on it.
    renewed.during_delete = [&] { (void)renewed.accounts->start_session(Value::map({{"id", 42}})); };
    const auto stale = renewed.coordinator.begin();
    EXPECT_FALSE(renewed.coordinator.execute(*stale)->admitted);
    EXPECT_EQ(renewed.api->token(), "jws-1");
    EXPECT_TRUE(renewed.accounts->snapshot()->active);
}

// The window's side of the sign-out, recorded.
class RecordingPort final : public SignOutPort {
public:
    // Keeps a reference, so the lane has to outlive the port.
    explicit RecordingPort(runtime::JobLane& lane) : lane_(lane) {}

    // What the user replies to the question; set it to false to decline.
    bool answer = true;
    std::vector<std::string> calls;
    std::vector<AccountSnapshotPtr> retired;

    bool confirm() override {
        calls.emplace_back("confirm");
        return answer;
    }
    void set_buttons_enabled(bool enabled) override { calls.push_back(enabled ? "buttons on" : "buttons off"); }
    void set_status(const std::string& text) override { calls.push_back("status " + text); }
    // Passes the work to the real lane, so a busy lane refuses as it would in use. The call is not
    // recorded, which is why the expected lists hold no entry for it.
    bool run(runtime::JobLane::Operation operation, runtime::JobLane::Completion completion) override {
        return lane_.run(std::move(operation), std::move(completion));
    }
    void retire(AccountSnapshotPtr snapshot) override {
        calls.emplace_back("retire");
        retired.push_back(std::move(snapshot));
    }
    void quit() override { calls.emplace_back("quit"); }

private:
    runtime::JobLane& lane_;
};

// After a whole sign-in: the account state of its user, the account lane and
// the sign-out over the signed-in client and the vault.
struct SignedIn {
    // The order of the members matters: the lane takes its scope from the account store, the port
    // refers to the lane, and the flow refers to the port. Destruction runs backwards, so the flow
    // goes before what it uses.
    LoginWorld world;
    DesktopLoginCoordinator login{world.ports()};
    std::shared_ptr<AccountStateStore> accounts = std::make_shared<AccountStateStore>(world.profile.path().string());
    runtime::JobLane account_lane{world.loop, world.operations, "account-request", false, accounts->lane_scope()};
    RecordingPort port{account_lane};
    std::shared_ptr<SignOutCoordinator> coordinator;
    std::unique_ptr<SignOutFlow> flow;
    std::string connection;

    SignedIn() {
        world.script_sign_in();
        (void)world.sign_in(login);
        // Checks that the sign-in was accepted before its user is read in the next statement.
        EXPECT_EQ(world.displays.back().accepted, true);
        (void)accounts->start_session(*login.user());
        // Built after the sign-in, since the client and the user come from it. The lambda holds
        // this, so the struct must not move.
        coordinator = std::make_shared<SignOutCoordinator>(
            login.api(), accounts, [this](const std::string& origin) { return world.vault.remove(origin); });
        flow = std::make_unique<SignOutFlow>(coordinator, port);
        // Kept so that a test can show that signing out leaves the connection file as it was.
        connection = test::read_file(world.connection_file());
    }
    // Pumps the loop on the calling thread until the lane is idle. Completions arrive in here, so
    // what a test does between sign_out and settle happens before the delivery.
    void settle() { ASSERT_TRUE(world.loop->run_until([this] { return !account_lane.busy(); })); }
};

TEST(SignOutFlow, ConfirmedSignOutEndsTheSessionAndQuits) {
    SignedIn s;
    // Compared again at the end: the whole sign-out sends no request to the account server.
    const std::size_t requests = s.world.server.request_count();
    s.port.answer = false;
    s.flow->sign_out();
    // Declining stops the flow at the question, with the buttons untouched and no job on the lane.
    EXPECT_EQ(s.port.calls, std::vector<std::string>{"confirm"});
    EXPECT_FALSE(s.account_lane.busy());

    s.port.calls.clear();
    s.port.answer = true;
    const AccountSnapshotPtr active = s.accounts->snapshot();
    const std::int64_t epoch = s.login.api()->transport_token_lease()->session_epoch;
    s.flow->sign_out();
    // These calls are made before sign_out returns. The remaining two follow while settle pumps
    // the loop.
    EXPECT_EQ(s.port.calls, (std::vector<std::string>{"confirm", "buttons off", "status Signing out…"}));
    s.settle();
    EXPECT_EQ(s.port.calls,
              (std::vector<std::string>{"confirm", "buttons off", "status Signing out…", "retire", "quit"}));
    ASSERT_EQ(s.port.retired.size(), 1u);
    // The retired snapshot is the one that was active before the sign-out, not the ended state
    // that replaced it. The account id can therefore still be read from it.
    EXPECT_EQ(s.port.retired[0], active);
    EXPECT_EQ(s.port.retired[0]->account_id(), "42");

    EXPECT_FALSE(s.world.keychain.item(s.world.item()).has_value());
    EXPECT_EQ(s.login.api()->token(), "");
    EXPECT_GT(s.login.api()->transport_token_lease()->session_epoch, epoch);
    EXPECT_FALSE(s.accounts->snapshot()->active);
    EXPECT_EQ(s.accounts->snapshot()->session_epoch, 2);
    EXPECT_EQ(test::read_file(s.world.connection_file()), s.connection);
    EXPECT_EQ(s.world.server.request_count(), requests);
    EXPECT_EQ(s.world.operations->snapshot("account-request")->phase, runtime::OperationPhase::completed);
}

TEST(SignOutFlow, BusyLaneForgetsTheTicket) {
    SignedIn s;
    // Keeps the lane occupied until the test lets go. The job captures a shared future, which can
    // be copied along with the lambda, unlike a plain one.
    std::promise<void> go;
    ASSERT_TRUE(s.account_lane.run(
        [released = go.get_future().share()] {
            released.wait();
            return Value();
        },
        [](Value, std::string) {}));
    s.flow->sign_out();
    // The refusal is known at once: buttons go off and on again within sign_out, without the loop
    // being pumped.
    EXPECT_EQ(s.port.calls,
              (std::vector<std::string>{"confirm", "buttons off", "status Signing out…", "buttons on",
                                        "status Another request is running. Try signing out again in a moment."}));
    // Must come before settle, because the lane cannot become idle while its job waits on the
    // promise.
    go.set_value();
    s.settle();
    // The lane refused the job, so the deletion did not run later either, once the lane was free.
    EXPECT_EQ(s.world.keychain.count("remove"), 0u);
    EXPECT_TRUE(s.accounts->snapshot()->active);
    EXPECT_EQ(s.login.api()->token(), "jws-1");
    // The ticket was forgotten: a new one can be had.
    EXPECT_TRUE(s.coordinator->begin().has_value());
}

TEST(SignOutFlow, RefusedDeletionShowsTheFailure) {
    SignedIn s;
    s.world.keychain.refuse_remove = true;
    s.flow->sign_out();
    s.settle();
    // The coordinator's error text reaches the status line unchanged. The buttons come back and
    // neither retire nor quit follows, so the user can try again.
    EXPECT_EQ(s.port.calls,
              (std::vector<std::string>{
                  "confirm", "buttons off", "status Signing out…", "buttons on",
                  "status Could not remove saved Windows credential: macOS Keychain delete failed"}));
    EXPECT_TRUE(s.accounts->snapshot()->active);
    EXPECT_EQ(s.login.api()->token(), "jws-1");
    EXPECT_EQ(s.world.keychain.item(s.world.item()), "jws-1");
}

TEST(SignOutFlow, FailedJobAndStaleDelivery) {
    {
        // The job itself fails: its text is shown and the session stays.
        SignedIn s;
        struct Odd {};
        // A deletion that throws something that is no std::exception fails the job.
        auto coordinator = std::make_shared<SignOutCoordinator>(s.login.api(), s.accounts,
                                                                [](const std::string&) -> bool { throw Odd(); });
        // This second port and flow share the lane of s, so settling s waits for their job too.
        // They are destroyed before s, so the job has to be finished by then.
        RecordingPort port(s.account_lane);
        SignOutFlow flow(coordinator, port);
        flow.sign_out();
        s.settle();
        // The thrown object has no message to show, so a fixed name stands in for it.
        EXPECT_EQ(port.calls.back(), "status UnknownError");
        EXPECT_EQ(port.calls[port.calls.size() - 2], "buttons on");
        EXPECT_TRUE(s.accounts->snapshot()->active);
    }
    {
        // The session ends before the delivery: the lane drops it.
        SignedIn s;
        // The job is queued here, and the session ends before settle pumps the loop. By delivery
        // the scope the job was started under is no longer current.
        s.flow->sign_out();
        (void)s.accounts->end_session();
        s.settle();
        // Nothing follows the first three calls, not even "buttons on": a dropped delivery does
        // not touch the window of a session that is over.
        EXPECT_EQ(s.port.calls, (std::vector<std::string>{"confirm", "buttons off", "status Signing out…"}));
    }
}

}  // namespace
}  // namespace lorvane::account
