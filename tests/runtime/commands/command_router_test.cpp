/*
 * Checks how named client commands reach their owners and what comes back. An owner is registered
 * under a name; dispatch asks the optional guard, calls the owner and answers with CommandAccepted
 * or CommandFailed, while the command is listed as in flight. Ordinary exceptions of a guard or
 * owner become failed answers, whereas misuse such as a bad name or a second owner throws at the
 * caller. Guards and owners may call the router back, so several tests change or close it in the
 * middle of a dispatch. The last tests cover the session scope and the correlation ids of
 * commands.
 */
#include "runtime/commands/command_router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "base/error.h"
#include "runtime/versions/dataset_registry.h"
#include "support/expect_error.h"

namespace lorvane::runtime {
namespace {

using ::lorvane::test::expect_error;

const Value NOTHING;

// The value is copied into the owner, so the owner can outlive the argument.
ClientCommandRouter::Owner returns(Value value) {
    return [value](const CommandArguments&) { return value; };
}

// The failure an answer holds (an empty one, and a test failure, when the
// command was accepted).
CommandFailed failed(const CommandAnswer& answer) {
    // An accepted answer gives a null pointer. EXPECT_NE records that and goes on, so the return
    // below must not dereference it.
    const auto* f = std::get_if<CommandFailed>(&answer);
    EXPECT_NE(f, nullptr) << "the command was accepted";
    return f != nullptr ? *f : CommandFailed{};
}

TEST(CommandRouter, NamesFollowTheDeclaredRule) {
    ClientCommandRouter router;
    // A name starts with a lower-case letter; digits, underscores, hyphens and dots may follow,
    // and an underscore may come straight after a dot.
    for (const char* name : {"app._advisor_code_copied", "ui.page", "collection.0123456789abcdef0123456789abcdef.query",
                             "a", "x-1_y.z"}) {
        EXPECT_NO_THROW(router.register_owner(name, returns(NOTHING))) << name;
        EXPECT_NO_THROW((void)ClientCommand(name)) << name;
    }
    // Upper case, a leading digit or underscore, spaces, slashes and the empty name are refused.
    // The trailing newline catches a pattern whose end anchor would let it through.
    for (const char* name : {"App.x", "9a", "", "a b", "_a", "a/b", "app.X", "a\n"}) {
        expect_error<ValueError>([&] { router.register_owner(name, returns(NOTHING)); }, EXPECTED_COMMAND_NAME);
        expect_error<ValueError>([&] { (void)ClientCommand(name); }, "Expected a declared command name");
        // A malformed name is an error even for removal, while a well-formed name without an owner
        // just answers false.
        expect_error<ValueError>([&] { (void)router.unregister(name); }, EXPECTED_COMMAND_NAME);
    }
}

TEST(CommandRouter, OneOwnerPerName) {
    ClientCommandRouter router;
    router.register_owner("app.x", returns(1));
    // The first owner stays in place; replacing one takes an explicit unregister.
    expect_error<ValueError>([&] { router.register_owner("app.x", returns(2)); }, "Duplicate command owner: app.x");
    // An empty function is refused at registration and so cannot fail later inside a dispatch.
    expect_error<TypeError>([&] { router.register_owner("app.y", {}); }, "Expected a command owner");
    router.register_owner("app.b", returns(3));
    // Sorted by name, although app.x was registered first.
    EXPECT_EQ(router.operations(), (std::vector<std::string>{"app.b", "app.x"}));

    EXPECT_TRUE(router.unregister("app.x"));
    EXPECT_FALSE(router.unregister("app.x"));
    router.register_owner("app.x", returns(2));
    // The name is free again after unregister, and the answer 2 shows that the new owner runs
    // instead of the first.
    const auto answer = router.dispatch(ClientCommand("app.x"));
    ASSERT_TRUE(std::holds_alternative<CommandAccepted>(answer));
    EXPECT_EQ(std::get<CommandAccepted>(answer).value, Value(2));
}

TEST(CommandRouter, AcceptedAnswersCarryTheOwnersValueAndTheCommandsIdentity) {
    ClientCommandRouter router;
    CommandArguments seen;
    std::vector<CommandInFlight> during;
    router.register_owner("app.set", [&](const CommandArguments& arguments) {
        seen = arguments;
        // Read from inside the owner because the entry is gone once dispatch returns. It also
        // shows that an owner can call the router back during its own dispatch.
        during = router.in_flight();
        return Value::list({"done"});
    });
    // Two positional arguments and one named one, which must reach the owner unchanged.
    const CommandArguments arguments{{Value("r1"), Value(true)}, {{"mode", Value(2)}}};
    const ClientCommand command("app.set", arguments, "id-1");
    const CommandAnswer answer = router.dispatch(command);
    EXPECT_EQ(answer, CommandAnswer(CommandAccepted{"app.set", "id-1", Value::list({"done"})}));
    EXPECT_EQ(seen, arguments);
    EXPECT_EQ(during, (std::vector<CommandInFlight>{{"app.set", "id-1"}}));
    EXPECT_TRUE(router.in_flight().empty());
}

// One way for a dispatch to fail, with the answer expected from it. Each run builds its own
// router, so no case can affect another.
struct AnswerCase {
    const char* label;
    // Builds a router, dispatches and answers the failure to check.
    std::function<CommandAnswer()> run;
    // The reason is a short code for the stage that failed.
    std::string reason;
    std::string error;
    // The type name of the exception, empty when the router refused without one.
    std::string error_type;
};

TEST(CommandRouter, RunTimeFailuresAreAnswers) {
    // The cases follow a command on its way: no owner, the guard's verdict, the owner's own
    // failure, then changes made to the router while the dispatch runs.
    const std::vector<AnswerCase> cases = {
        {"no owner",
         [] { return ClientCommandRouter().dispatch(ClientCommand("app.y")); },
         "unknown", "Command has no declared owner: app.y", ""},
        {"guard refuses",
         [] {
             // A guard that answers false means the command belongs to a session that has ended,
             // hence the reason "scope" and not "guard".
             ClientCommandRouter router([](const ClientCommand&) { return false; });
             router.register_owner("app.x", returns(1));
             return router.dispatch(ClientCommand("app.x"));
         },
         "scope", "This application session is no longer current", ""},
        {"guard raises without a message",
         [] {
             // With an empty message the error text falls back to the type name, so the answer
             // still says something.
             ClientCommandRouter router([](const ClientCommand&) -> bool { throw ValueError(""); });
             router.register_owner("app.x", returns(1));
             return router.dispatch(ClientCommand("app.x"));
         },
         "guard", "ValueError", "ValueError"},
        {"owner raises",
         [] {
             ClientCommandRouter router;
             router.register_owner("app.x", [](const CommandArguments&) -> Value { throw ValueError("bad"); });
             return router.dispatch(ClientCommand("app.x"));
         },
         "execution", "bad", "ValueError"},
        {"owner raises a standard error",
         [] {
             ClientCommandRouter router;
             // Standard exceptions are reported like the program's own errors, under their
             // qualified type name.
             router.register_owner("app.y", [](const CommandArguments&) -> Value {
                 throw std::runtime_error("disk full");
             });
             return router.dispatch(ClientCommand("app.y"));
         },
         "execution", "disk full", "std::runtime_error"},
        {"owner dispatches the same command again",
         [] {
             ClientCommandRouter router;
             std::optional<CommandAnswer> inner;
             // The same object is dispatched twice and so carries the same correlation id both
             // times; two separately built commands would get different ids and would not collide.
             const ClientCommand command("app.x");
             router.register_owner("app.x", [&](const CommandArguments&) {
                 inner = router.dispatch(command);
                 return Value(1);
             });
             EXPECT_TRUE(std::holds_alternative<CommandAccepted>(router.dispatch(command)));
             // The outer command is accepted with 1; the case checks the inner answer, which was
             // refused while the outer one was in flight.
             return *inner;
         },
         "duplicate", "Command is already being dispatched", ""},
        {"guard unregisters the owner",
         [] {
             // Declared before it is built because the guard must refer to the router it belongs
             // to. The guard captures this variable by reference, so the router does not own
             // itself and is destroyed when the lambda returns.
             std::shared_ptr<ClientCommandRouter> router;
             router = std::make_shared<ClientCommandRouter>([&](const ClientCommand&) {
                 // unregister answers true, so the guard lets the command pass and removes its
                 // owner in the same step. The owner therefore has to be checked again after the
                 // guard.
                 return router->unregister("app.x");
             });
             router->register_owner("app.x", returns(1));
             return router->dispatch(ClientCommand("app.x"));
         },
         "unknown", "Command owner is no longer available: app.x", ""},
        {"guard replaces the owner",
         [] {
             std::shared_ptr<ClientCommandRouter> router;
             router = std::make_shared<ClientCommandRouter>([&](const ClientCommand&) {
                 (void)router->unregister("app.x");
                 // The name has an owner again when the guard returns, but not the one the command
                 // was meant for. The answer is that the owner is gone, and the new owner is not
                 // run in its place.
                 router->register_owner("app.x", returns(2));
                 return true;
             });
             router->register_owner("app.x", returns(1));
             return router->dispatch(ClientCommand("app.x"));
         },
         "unknown", "Command owner is no longer available: app.x", ""},
        {"guard closes the router",
         [] {
             std::shared_ptr<ClientCommandRouter> router;
             router = std::make_shared<ClientCommandRouter>([&](const ClientCommand&) {
                 // Closing takes precedence: the answer is "closed", not that the owner has gone.
                 router->close();
                 return true;
             });
             router->register_owner("app.x", returns(1));
             return router->dispatch(ClientCommand("app.x"));
         },
         "closed", "Command router is closed", ""},
        {"after close",
         [] {
             ClientCommandRouter router;
             router.register_owner("app.x", returns(1));
             router.close();
             // After close, registration throws because it is a programming error, while dispatch
             // answers, since a command may arrive late in normal use.
             expect_error<StateError>([&] { router.register_owner("app.z", returns(1)); },
                                      "Command router is closed");
             EXPECT_TRUE(router.operations().empty());
             return router.dispatch(ClientCommand("app.x"));
         },
         "closed", "Command router is closed", ""},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.label);
        const CommandFailed f = failed(c.run());
        EXPECT_EQ(f.reason, c.reason);
        EXPECT_EQ(f.error, c.error);
        EXPECT_EQ(f.error_type, c.error_type);
    }
    // The cases spell these texts out; here the shared constants are held to the same wording. The
    // last one ends in a colon and a space because the command name is appended to it.
    EXPECT_EQ(REASON_SCOPE, "scope");
    EXPECT_EQ(SESSION_NO_LONGER_CURRENT, "This application session is no longer current");
    EXPECT_EQ(COMMAND_OWNER_GONE, "Command owner is no longer available: ");
}

TEST(CommandRouter, AFailedOwnerLeavesTheRouterWorkingAndNothingInFlight) {
    ClientCommandRouter router;
    int calls = 0;
    router.register_owner("app.x", [&](const CommandArguments&) -> Value {
        // The first call fails and the second returns the counter, so the retry below must answer
        // 2.
        if (++calls == 1) throw ValueError("bad");
        return calls;
    });
    // The fixed id makes the retry meaningful: an entry left in flight by the failed call would
    // turn it into a duplicate.
    const ClientCommand command("app.x", {}, "same-id");
    EXPECT_EQ(failed(router.dispatch(command)).error, "bad");
    EXPECT_TRUE(router.in_flight().empty());
    // The same correlation id can go again once it has left.
    EXPECT_EQ(router.dispatch(command), CommandAnswer(CommandAccepted{"app.x", "same-id", Value(2)}));

    // Anything that is not a std::exception is fatal: it passes through, and
    // the header leaves all the same.
    router.register_owner("app.fatal", [](const CommandArguments&) -> Value { throw 7; });
    // An int is no std::exception, so it reaches the caller and is not turned into an "execution"
    // answer.
    EXPECT_THROW((void)router.dispatch(ClientCommand("app.fatal")), int);
    EXPECT_TRUE(router.in_flight().empty());
    ClientCommandRouter guarded([](const ClientCommand&) -> bool { throw 8; });
    guarded.register_owner("app.x", returns(1));
    // The same holds for a guard: the int passes through and does not become a "guard" answer.
    EXPECT_THROW((void)guarded.dispatch(ClientCommand("app.x")), int);
}

TEST(CommandRouter, AnOwnerThatClosesTheRouterIsStillAccepted) {
    ClientCommandRouter router;
    router.register_owner("app.quit", [&](const CommandArguments&) {
        // The router closes while this command is already with its owner. Closing stops new
        // commands but does not spoil the answer of the one that is running.
        router.close();
        return Value("bye");
    });
    const auto answer = router.dispatch(ClientCommand("app.quit"));
    ASSERT_TRUE(std::holds_alternative<CommandAccepted>(answer));
    EXPECT_EQ(std::get<CommandAccepted>(answer).value, Value("bye"));
    EXPECT_TRUE(router.closed());
    EXPECT_TRUE(router.in_flight().empty());
    // The next dispatch is refused, even though the same command was accepted just before.
    EXPECT_EQ(failed(router.dispatch(ClientCommand("app.quit"))).reason, "closed");
}

TEST(CommandRouter, DispatchesFromManyThreadsWhileOwnersComeAndGo) {
    // The guard runs on several threads at once, so it depends on the command alone and shares no
    // state.
    ClientCommandRouter router([](const ClientCommand& command) { return command.operation() != "app.refused"; });
    std::atomic<int> calls{0};
    router.register_owner("app.stable", [&](const CommandArguments& arguments) {
        ++calls;
        return arguments.positional.at(0);
    });
    router.register_owner("app.refused", returns(1));
    // One list for each thread, created before the threads start, so they append without a lock
    // and the outer vector is not resized under them.
    std::vector<std::vector<CommandAnswer>> answers(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < answers.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                answers[t].push_back(router.dispatch(ClientCommand("app.stable", {{i}, {}})));
                (void)router.dispatch(ClientCommand(i % 2 == 0 ? "app.churn" : "app.refused"));
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
            // A single thread registers and removes this name, so the registration cannot meet a
            // duplicate of its own.
            router.register_owner("app.churn", returns(i));
            (void)router.unregister("app.churn");
        }
    });
    for (std::thread& thread : threads) thread.join();
    // Four threads with 200 calls each; the refused and churning commands do not reach this owner.
    EXPECT_EQ(calls.load(), 800);
    for (const auto& list : answers) {
        // A thread dispatches in order and stores the answers in order, so entry i must hold i. An
        // answer mixed up between threads would break this.
        for (std::size_t i = 0; i < list.size(); ++i) {
            ASSERT_TRUE(std::holds_alternative<CommandAccepted>(list[i]));
            EXPECT_EQ(std::get<CommandAccepted>(list[i]).value, Value(static_cast<int>(i)));
        }
    }
    EXPECT_TRUE(router.in_flight().empty());
}

TEST(CommandScopes, FollowTheSessionNotTheUniverseOrRegion) {
    DatasetVersionRegistry registry("profile-1");
    (void)registry.bind_scope({.session_epoch = 3, .account_id = std::optional<std::string>("acct"),
                               .session_owner_id = "owner-1"});
    // The scope is a copy of the registry's session fields at this moment and does not follow
    // later changes, which is why the comparisons below build a new one.
    const CommandScope scope = CommandScope::from_registry(registry);
    EXPECT_EQ(scope.registry_id(), registry.registry_id());
    EXPECT_EQ(scope.profile_id(), "profile-1");
    EXPECT_EQ(scope.session_owner_id(), "owner-1");
    EXPECT_EQ(scope.session_epoch(), 3);
    EXPECT_EQ(scope.account_id(), std::optional<std::string>("acct"));

    (void)registry.bind_scope({.region_scope = "EU"});
    // Binding the region alone also leaves the session fields as they were, or the two scopes
    // would differ.
    EXPECT_EQ(CommandScope::from_registry(registry), scope);
    (void)registry.bind_scope({.universe_epoch = 2, .universe_uid = "universe-2"});
    EXPECT_EQ(CommandScope::from_registry(registry), scope);
    (void)registry.bind_scope({.session_epoch = 4});
    // The epoch goes from 3 to 4, and that by itself makes a different scope.
    EXPECT_NE(CommandScope::from_registry(registry), scope);
    // Another registry of the same profile and session is another scope.
    const DatasetVersionRegistry first("profile-1");
    const DatasetVersionRegistry second("profile-1");
    // With equal profiles and default session fields, the registry id is what tells them apart.
    EXPECT_NE(CommandScope::from_registry(first), CommandScope::from_registry(second));
}

TEST(CommandScopes, BadFieldsAreRefused) {
    // The epoch and the account are left at their defaults, which have to be valid on their own.
    const CommandScope::Fields good{.registry_id = "r", .profile_id = "p", .session_owner_id = "o"};
    EXPECT_NO_THROW((void)CommandScope(good));
    // Each bad set is a copy of the good one with a single field spoiled, so the error can have no
    // other cause.
    CommandScope::Fields no_registry = good;
    no_registry.registry_id = "";
    expect_error<ValueError>([&] { (void)CommandScope(no_registry); }, "Expected a registry identity");
    CommandScope::Fields negative = good;
    negative.session_epoch = -1;
    expect_error<ValueError>([&] { (void)CommandScope(negative); }, INVALID_SESSION_EPOCH);
    EXPECT_EQ(INVALID_SESSION_EPOCH, "Invalid session epoch");
}

TEST(ClientCommands, CorrelationIdsAreFreshVersionFourUuids) {
    std::set<std::string> ids;
    // The set drops repeated ids, so a size of 1000 means that no two were equal.
    for (int i = 0; i < 1000; ++i) ids.insert(ClientCommand("app.x").correlation_id());
    EXPECT_EQ(ids.size(), 1000U);
    for (const std::string& id : ids) {
        // 32 hexadecimal digits and four hyphens.
        ASSERT_EQ(id.size(), 36U) << id;
        // The version digit comes right after the hyphen at 13, and the variant digit at 19 right
        // after the one at 18. The variant's two leading bits are 10, which leaves 8, 9, a or b.
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        for (std::size_t i : {8U, 13U, 18U, 23U}) EXPECT_EQ(id[i], '-') << id;
    }
    // An id given by the caller is kept as it is. An empty one is refused and not replaced by a
    // fresh one.
    EXPECT_EQ(ClientCommand("app.x", {}, "given").correlation_id(), "given");
    expect_error<ValueError>([] { (void)ClientCommand("app.x", {}, ""); }, "Expected a correlation id");
}

}  // namespace
}  // namespace lorvane::runtime
