// The main window's command admission with real widgets: the real router,
// bridge and desktop command table over a host widget that stands in for the
// window (a page stack of 12 empty pages and a status line), a real account
// store and its registry.
#include "ui/shell/window_commands.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "account/session/account_state_store.h"
#include "base/error.h"
#include "runtime/commands/command_router.h"
#include "support/expect_error.h"
#include "ui/core/desktop_commands.h"
#include "ui/shell/window_intents.h"

namespace lorvane::ui {
namespace {

// The status line's starting text. Finding it unchanged after a command means that no error was
// shown.
constexpr const char* READY = "Ready";

// One call that reached a recording owner, with the arguments as they arrived there.
struct Received {
    std::string method;
    CommandArguments arguments;
};

// The window as far as its commands go. Every declared intent is bound by a
// loop to a recording owner, except those the case leaves out;
// "load_global" and "export_csv" fail.
struct CommandWorld {
    // Names in unbound get no owner, and with_status set to false leaves status null, like a
    // window whose status line is not built yet.
    explicit CommandWorld(std::set<std::string> unbound = {}, bool with_status = true) {
        // The session is opened before the commands are built. The "session ended" case ends it
        // later and expects even ui.page to be refused.
        account->start_session(Value::map({{"id", Value(9)}}));
        auto* layout = new QVBoxLayout(&host);
        tabs = new QTabWidget(&host);
        for (int i = 0; i < 12; ++i) tabs->addTab(new QWidget(tabs), QString::number(i));
        layout->addWidget(tabs);
        if (with_status) {
            status = new QLabel(QString::fromLatin1(READY), &host);
            layout->addWidget(status);
        }
        for (const DesktopInput& input : DESKTOP_INPUT_ARITY) {
            const std::string method(input.method);
            if (unbound.contains(method)) continue;
            // The method name is captured by value because the loop's string is gone when the
            // owner runs. Capturing this ties the owners to the world's address, so a world has to
            // stay where it was built.
            intents.bind(method, [this, method](const CommandArguments& arguments) -> Value {
                // Both failing owners throw before the push_back, so a failed command leaves
                // received empty.
                if (method == "load_global") throw ValueError("boom");
                if (method == "export_csv") throw ValueError("<b>bold</b>");
                received.push_back({method, arguments});
                return Value();
            });
        }
        // The callbacks read closed, tabs and status at the time of the call, so a test can change
        // the world after construction and the next command sees it.
        commands = std::make_unique<WindowCommands>(WindowCommandsSetup{
            .window = &host,
            .registry = account->versions(),
            .account = account,
            .closed = [this] { return closed; },
            .set_page = [this](int index) { tabs->setCurrentIndex(index); },
            .status_label = [this]() -> QLabel* { return status; },
            .intents = &intents,
        });
    }

    // Sends a command through the bridge by name. The answer holds either CommandAccepted or
    // CommandFailed, so a failing owner is seen as a value and not as an exception.
    [[nodiscard]] CommandAnswer send(const std::string& name, std::vector<Value> values = {}) {
        return commands->bridge()->invoke(name, std::move(values));
    }
    [[nodiscard]] std::string status_text() const { return status ? status->text().toStdString() : ""; }

    // The host owns the tabs, the label and the layout as their Qt parent, so the raw pointers
    // below are never deleted by hand.
    QWidget host;
    QTabWidget* tabs = nullptr;
    QLabel* status = nullptr;
    std::shared_ptr<account::AccountStateStore> account = std::make_shared<account::AccountStateStore>("profile");
    bool closed = false;
    WindowIntents intents;
    std::vector<Received> received;
    // Declared last and so destroyed first, while the host, the account and the intents that its
    // setup points to still exist.
    std::unique_ptr<WindowCommands> commands;
};

TEST(WindowCommands, InstallsThePageCommandAndEveryIntent) {
    CommandWorld world;
    const std::vector<std::string> names = world.commands->router()->operations();
    // The total is pinned, so adding or dropping a declared input means changing this number too.
    EXPECT_EQ(names.size(), 58u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ui.page"), 1);
    for (const DesktopInput& input : DESKTOP_INPUT_ARITY) {
        EXPECT_EQ(std::count(names.begin(), names.end(), "app." + std::string(input.method)), 1) << input.method;
    }
    EXPECT_TRUE(world.intents.unbound().empty());

    EXPECT_TRUE(std::holds_alternative<runtime::CommandAccepted>(world.send("ui.page", {Value(3)})));
    EXPECT_EQ(world.tabs->currentIndex(), 3);
    EXPECT_TRUE(std::holds_alternative<runtime::CommandAccepted>(
        world.send("app._set_network_fealt", {Value("player#1"), Value(true)})));
    ASSERT_EQ(world.received.size(), 1u);
    EXPECT_EQ(world.received[0].method, "_set_network_fealt");
    // The values arrive in their order in the first part of CommandArguments; the second part
    // stays empty.
    EXPECT_EQ(world.received[0].arguments, (CommandArguments{{Value("player#1"), Value(true)}, {}}));
    EXPECT_EQ(world.status_text(), READY);
}

TEST(WindowCommands, RefusedAndFailedCommandsShowTheirErrorAndChangeNoPage) {
    struct Case {
        const char* name;
        // Serves twice: as the owners to leave out and, at the end of the loop, as the expected
        // list of unbound intents.
        std::set<std::string> unbound;
        // Runs after the world is built and page 2 is selected, just before the command is sent.
        std::function<void(CommandWorld&)> prepare;
        std::string command;
        std::vector<Value> values;
        // The expected status text. READY stands for a refusal without a message, as when the
        // window is closed.
        std::string status;
    };
    const std::vector<Case> cases{
        {"session ended",
         {},
         [](CommandWorld& w) { w.account->end_session(); },
         "ui.page",
         {Value(5)},
         "Unable to complete action: This application session is no longer current"},
        {"window closed", {}, [](CommandWorld& w) { w.closed = true; }, "ui.page", {Value(5)}, READY},
        {"unknown command",
         {},
         [](CommandWorld&) {},
         "app.nope",
         {},
         "Unable to complete action: Command has no declared owner: app.nope"},
        {"owner fails", {}, [](CommandWorld&) {}, "app.load_global", {}, "Unable to complete action: boom"},
        {"owner not bound yet",
         {"_show_dust_finder"},
         [](CommandWorld&) {},
         "app._show_dust_finder",
         {Value(1)},
         "Unable to complete action: Command has no declared owner: app._show_dust_finder"},
        // Outside text stays plain text.
        {"markup in an error",
         {},
         [](CommandWorld&) {},
         "app.export_csv",
         {},
         "Unable to complete action: <b>bold</b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandWorld world(c.unbound);
        // Page 2 is neither the starting page 0 nor the page 5 that the ui.page cases ask for, so
        // an unwanted page change or a reset would both show.
        world.tabs->setCurrentIndex(2);
        c.prepare(world);
        EXPECT_TRUE(std::holds_alternative<runtime::CommandFailed>(world.send(c.command, c.values)));
        EXPECT_EQ(world.tabs->currentIndex(), 2);
        EXPECT_EQ(world.status_text(), c.status);
        // A label starts as AutoText, which would render the <b> of an error as bold. Showing an
        // error switches it to PlainText; in the READY case the label is not touched and keeps
        // AutoText.
        EXPECT_EQ(world.status->textFormat(), c.status == READY ? Qt::AutoText : Qt::PlainText);
        EXPECT_TRUE(world.received.empty());
        if (!c.unbound.empty()) {
            // The set yields its names alphabetically, while unbound() follows the table's order.
            // With one name per case the two agree; a case with several names would have to mind
            // this.
            EXPECT_EQ(world.intents.unbound(), std::vector<std::string>(c.unbound.begin(), c.unbound.end()));
        }
    }
}

// With status null, a command without an owner and an owner that throws must both still come back
// as CommandFailed, with no label to write to.
TEST(WindowCommands, FailuresBeforeTheStatusLineExistChangeNothing) {
    CommandWorld world({}, false);
    world.tabs->setCurrentIndex(1);
    EXPECT_TRUE(std::holds_alternative<runtime::CommandFailed>(world.send("app.nope")));
    EXPECT_TRUE(std::holds_alternative<runtime::CommandFailed>(world.send("app.load_global")));
    EXPECT_EQ(world.tabs->currentIndex(), 1);
    // Closed: every command is refused for good.
    world.commands->close();
    // The session is still open and closed is still false here, so the refusal comes from close()
    // alone.
    EXPECT_TRUE(std::holds_alternative<runtime::CommandFailed>(world.send("ui.page", {Value(4)})));
    EXPECT_EQ(world.tabs->currentIndex(), 1);
}

TEST(WindowIntents, OneOwnerPerDeclaredMethod) {
    WindowIntents intents;
    const auto owner = [](const CommandArguments&) { return Value(); };
    intents.bind("toggle_capture", owner);
    test::expect_error<ValueError>([&] { intents.bind("toggle_capture", owner); },
                                   "Duplicate command owner: app.toggle_capture");
    test::expect_error<ValueError>([&] { intents.bind("nope", owner); }, "Undeclared window intent: nope");
    // An undeclared name gives an empty function, which tests as false, whereas a declared name
    // without an owner gives a forwarder that throws when called.
    EXPECT_FALSE(intents.intent("nope"));
    // Only toggle_capture is bound: the duplicate and the undeclared bind that were refused left
    // the count as it was.
    EXPECT_EQ(intents.unbound().size(), DESKTOP_INPUT_ARITY.size() - 1);
    // A forwarder handed out before its owner binds reaches the owner bound later.
    const DesktopCommandHost::Intent forward = intents.intent("sign_out");
    test::expect_error<StateError>([&] { (void)forward({}); }, "Command has no declared owner: app.sign_out");
    intents.bind("sign_out", [](const CommandArguments&) { return Value("signed out"); });
    // The same forwarder that threw before now answers, so it looks up its owner on each call and
    // not when it is handed out.
    EXPECT_EQ(forward({}), Value("signed out"));
}

TEST(WindowIntents, ADeclaredIntentWithoutItsOwnerIsRefused) {
    // A small table of its own makes the missing owners easy to list. Static storage keeps it
    // alive longer than the intents built on it.
    static constexpr std::array<DesktopInput, 3> table{{{"open_map", 0}, {"pick_route", 1}, {"close_map", 0}}};
    WindowIntents intents(table);
    const auto owner = [](const CommandArguments&) { return Value(); };
    intents.bind("open_map", owner);
    // The real table's methods are not declared by this one.
    test::expect_error<ValueError>([&] { intents.bind("sign_out", owner); }, "Undeclared window intent: sign_out");
    // The names come in table order, not sorted: pick_route stands before close_map.
    EXPECT_EQ(intents.unbound(), (std::vector<std::string>{"pick_route", "close_map"}));
    // Only the first missing owner in table order is named, so close_map is reported once
    // pick_route is bound.
    test::expect_error<ValueError>([&] { intents.require_owners(); }, "Missing declared owner: pick_route");
    intents.bind("pick_route", owner);
    test::expect_error<ValueError>([&] { intents.require_owners(); }, "Missing declared owner: close_map");
    const DesktopCommandHost::Intent forward = intents.intent("close_map");
    test::expect_error<StateError>([&] { (void)forward({}); }, "Command has no declared owner: app.close_map");
    intents.bind("close_map", [](const CommandArguments&) { return Value("closed"); });
    // With all three methods bound this returns without throwing.
    intents.require_owners();
    EXPECT_EQ(forward({}), Value("closed"));
}

}  // namespace
}  // namespace lorvane::ui
