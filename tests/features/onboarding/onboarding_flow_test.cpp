// The welcome dialog's state: which results and progress reports still reach
// it, what a failure leads to, and the one automatic restart in a row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/onboarding/onboarding_flow.h"

namespace lorvane::onboarding {
namespace {

using Kind = OnboardingDelivery::Kind;

// Drives the flow by direct calls, with no servers or background work. An operation goes through
// begin, then started with its token, then deliver, which classifies the result and ends the busy
// state. Around that path the tests check what closing, abandoning or leaving the account scope
// does. The registry, reports and allowance taken by the flow decide which choices it offers and
// where a failure leads.
account::AccountScope flow_scope() { return {"profile", 3, "acct-1", "owner"}; }

Value flow_registry() { return Value::map({{"universe_uid", Value("u-240397")}}); }

// Walks one flow through its states: without a scope it refuses, and while busy it refuses a
// second start. abandon() frees it again, whereas close() leaves it refusing even a valid scope.
TEST(OnboardingFlow, StartsOnlyOpenIdleAndInScope) {
    OnboardingFlow flow;
    EXPECT_FALSE(flow.may_start(std::nullopt));
    EXPECT_TRUE(flow.may_start(flow_scope()));
    flow.begin(OnboardingOperation::preparation, flow_scope());
    EXPECT_TRUE(flow.busy());
    EXPECT_FALSE(flow.may_start(flow_scope()));
    flow.abandon();
    EXPECT_TRUE(flow.may_start(flow_scope()));
    flow.close();
    EXPECT_FALSE(flow.may_start(flow_scope()));
}

TEST(OnboardingFlow, DeliveryRules) {
    struct Case {
        const char* name;
        bool registry;
        bool close_first;
        bool scope_current;
        const char* error;
        Kind kind;
        const char* action;
    };
    // The cases show which condition wins. A closed dialog drops success and failure alike, and an
    // open one outside its scope ignores the error "boom". Only then does the error text count,
    // where an empty text means success.
    const std::vector<Case> cases = {
        {"closed", false, true, true, "", Kind::dropped, ""},
        {"closed failure", true, true, true, "boom", Kind::dropped, ""},
        {"other session", true, false, false, "boom", Kind::out_of_scope, ""},
        {"success", true, false, true, "", Kind::success, ""},
        {"universe changed", false, false, true, "The Universe CHANGED. x", Kind::failure, "restart_universe"},
        {"import failed", true, false, true, "refused", Kind::failure, "sources"},
        {"no connection", false, false, true, "Connection refused", Kind::failure, "retry_connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingFlow flow;
        // A held registry counts as connected: "refused" then leads to the sources, while the same
        // kind of failure without one offers the connection retry.
        if (c.registry) flow.take_registry(flow_registry());
        flow.begin(OnboardingOperation::import, flow_scope());
        flow.started({"history-setup", 1});
        if (c.close_first) flow.close();
        const OnboardingDelivery delivery = flow.deliver(c.scope_current, c.error);
        EXPECT_EQ(delivery.kind, c.kind);
        EXPECT_EQ(delivery.error.action, c.action);
        // The delivery names its operation even when the result is dropped.
        EXPECT_EQ(delivery.operation, OnboardingOperation::import);
        if (!c.close_first) {
            EXPECT_FALSE(flow.busy());
        }
    }
}

// A restarted preparation that meets a universe change again stops and
// offers the retry button; the next start by the player may restart again.
TEST(OnboardingFlow, OneAutomaticRestartInARow) {
    OnboardingFlow flow;
    // Both halves contain "universe changed", the wording that asks for a restart.
    const std::string changed = "The universe changed. Import universe changed";
    flow.begin(OnboardingOperation::import, flow_scope());
    EXPECT_EQ(flow.deliver(true, changed).error.action, "restart_universe");
    flow.forget_universe();
    // The third argument marks this start as the automatic restart. The same error then yields
    // retry_connection instead of another restart, which keeps a server that reports the change
    // every time from causing an endless loop.
    flow.begin(OnboardingOperation::preparation, flow_scope(), true);
    const OnboardingDelivery again = flow.deliver(true, changed);
    EXPECT_EQ(again.error, (OnboardingErrorModel{"retry_connection", changed, "RETRY CONNECTION"}));
    // Without the mark this is a start by the player, so one automatic restart is allowed again.
    flow.begin(OnboardingOperation::preparation, flow_scope());
    EXPECT_EQ(flow.deliver(true, changed).error.action, "restart_universe");
    // A success after a restart resets the count as well.
    flow.begin(OnboardingOperation::preparation, flow_scope(), true);
    EXPECT_EQ(flow.deliver(true, "").kind, Kind::success);
    flow.begin(OnboardingOperation::import, flow_scope());
    EXPECT_EQ(flow.deliver(true, changed).error.action, "restart_universe");
}

TEST(OnboardingFlow, ProgressNeedsAnOpenDialogInScopeWithAToken) {
    OnboardingFlow flow;
    flow.begin(OnboardingOperation::preparation, flow_scope());
    // begin() alone is not enough: until started() hands over a token there is no operation whose
    // progress could be accepted.
    EXPECT_FALSE(flow.takes_progress(true));
    flow.started({"history-setup", 4});
    EXPECT_TRUE(flow.takes_progress(true));
    EXPECT_FALSE(flow.takes_progress(false));
    flow.close();
    EXPECT_FALSE(flow.takes_progress(true));
}

// Rebuilt choices keep the selection while it is offered.
TEST(OnboardingFlow, ChoicesKeepTheSelectionWhileOffered) {
    // Builds a report with n equal records; the choices depend on their number, not on their
    // content.
    auto records = [](int n) {
        Value::Items items(static_cast<std::size_t>(n), Value::map({{"id", Value(1)}}));
        return Value::map({{"records", Value::list(std::move(items))}});
    };
    OnboardingFlow flow;
    OnboardingPreparation outcome;
    outcome.registry = flow_registry();
    outcome.reports = Value::map({{"hdt", records(2)}, {"hearthstone", records(3)}});
    outcome.paths = Value::map({{"hdt", Value("/x/DeckStats.xml")}, {"hearthstone", Value()}});
    outcome.allowance = Value::map({{"can_start", Value(true)}});
    flow.take_preparation(outcome);
    EXPECT_EQ(flow.universe_uid(), "u-240397");
    EXPECT_EQ(flow.path_of("hdt"), "/x/DeckStats.xml");
    // A null path in the outcome reads as no path.
    EXPECT_EQ(flow.path_of("hearthstone"), std::nullopt);
    flow.select("hearthstone");
    EXPECT_EQ(flow.choices(std::nullopt).selected, "hearthstone");
    // The allowance now only resumes the remembered HDT upload.
    flow.take_allowance(Value::map({{"can_resume", Value(true)}}));
    // can_start is gone and the remembered source is HDT, so only HDT is offered. The earlier
    // selection of hearthstone is no longer possible and gives way to it.
    EXPECT_EQ(flow.choices(std::string("hdt")).selected, "hdt");
    flow.forget_universe();
    EXPECT_FALSE(flow.has_registry());
    // Forgetting the universe also clears reports and allowance as far as the choices go: nothing
    // is selected any more.
    EXPECT_EQ(flow.choices(std::nullopt).selected, std::nullopt);
}

// An empty message falls back to the error's type name. The universe code puts a fixed sentence in
// front, so a message such as "Import universe moved", which lacks the wording itself, is still
// recognized as a universe change.
TEST(OnboardingFlow, FailureTexts) {
    EXPECT_EQ(onboarding_failure_text("refused", "ApiError", ""), "refused");
    EXPECT_EQ(onboarding_failure_text("", "ApiError", ""), "ApiError");
    EXPECT_EQ(onboarding_failure_text("Import universe moved", "ApiError", "IMPORT_UNIVERSE_CHANGED"),
              "The universe changed. Import universe moved");
}

}  // namespace
}  // namespace lorvane::onboarding
