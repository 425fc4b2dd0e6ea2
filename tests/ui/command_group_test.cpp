/*
 * Exercises named command groups and the installation of the desktop command table, each on a
 * router created inside the test. Handlers go in under a namespace, the router lists them under
 * generated or "app." names, and each call comes back as an answer that is either accepted with a
 * value or failed with a reason and text. Two endings are told apart throughout: on a shared
 * router a retired name answers "unknown", while a router that ended with its owner answers
 * "closed". Tests that delete an owner first take what they need afterwards, a copy of the name or
 * a shared pointer to the router. FakeWindow plays the host for the table tests and records what
 * reaches it.
 */
#include "ui/core/command_group.h"

#include <QObject>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "runtime/commands/command_router.h"
#include "support/expect_error.h"
#include "ui/core/command_bridge.h"
#include "ui/core/desktop_commands.h"

namespace lorvane::ui {
namespace {

using ::lorvane::test::expect_error;
using runtime::ClientCommand;
using runtime::ClientCommandRouter;
using runtime::CommandAccepted;
using runtime::CommandFailed;

// The failure an answer holds (an empty one, and a test failure, when the
// command was accepted).
CommandFailed failed(const CommandAnswer& answer) {
    // EXPECT_NE doesn't stop the test, so the pointer is checked again before it is read and an
    // accepted answer yields a default failure.
    const auto* f = std::get_if<CommandFailed>(&answer);
    EXPECT_NE(f, nullptr) << "the command was accepted";
    return f != nullptr ? *f : CommandFailed{};
}

// Only lowercase digits count, so a name with uppercase hex is rejected.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// collection\.[0-9a-f]{32}\.query
bool is_group_name(std::string_view name, std::string_view name_space, std::string_view key) {
    // The head is the namespace plus its dot. For "collection" and "query" it is 11, so the full
    // name must have 11 + 32 + 1 + 5 = 49 characters. Checking the size first keeps both later
    // substr calls in range.
    const std::size_t head = name_space.size() + 1;
    if (name.size() != head + 32 + 1 + key.size()) return false;
    if (name.substr(0, head) != std::string(name_space) + ".") return false;
    const std::string_view middle = name.substr(head, 32);
    return std::all_of(middle.begin(), middle.end(), is_hex) && name.substr(head + 32) == "." + std::string(key);
}

// The value is captured by copy because the handler runs long after this function has returned.
// Giving each handler its own number lets a test tell which one answered.
UiCommandGroup::Handler answering(Value value) {
    return [value](const CommandArguments&) { return value; };
}

TEST(CommandGroups, NamesAreUniqueAndRetiredOnClose) {
    auto router = std::make_shared<ClientCommandRouter>();
    QWidget page;
    UiCommandBridge bridge(router);
    UiCommandGroup first(&page, "collection", {{"query", answering(1)}, {"page", answering(2)}}, &bridge);
    UiCommandGroup second(&page, "collection", {{"query", answering(3)}}, &bridge);

    // A copy of the name, still usable for dispatching once the group is closed.
    const std::string name = first.name("query");
    EXPECT_TRUE(is_group_name(name, "collection", "query")) << name;
    EXPECT_TRUE(is_group_name(second.name("query"), "collection", "query")) << second.name("query");
    EXPECT_NE(name, second.name("query"));
    // Two commands from the first group and one from the second; "query" appears in both without a
    // clash.
    EXPECT_EQ(router->operations().size(), 3U);
    // "query" comes before "page", the order in which the group was given them.
    EXPECT_EQ(first.registered(), (std::vector<std::string>{name, first.name("page")}));
    expect_error<MissingKeyError>([&] { (void)first.name("art"); }, "Unknown command handler: art");

    // Both commands are invoked while the list is being built, before the first check runs.
    for (const auto& [answer, value] : {std::pair{first.invoke("page"), Value(2)}, {second.invoke("query"), Value(3)}}) {
        ASSERT_TRUE(std::holds_alternative<CommandAccepted>(answer));
        EXPECT_EQ(std::get<CommandAccepted>(answer).value, value);
    }

    // A slot made before close keeps the former name.
    auto slot = first.callback("query");
    // Closing twice must be harmless: the second call changes nothing that the checks below look
    // at.
    first.close();
    first.close();
    EXPECT_TRUE(first.closed());
    EXPECT_TRUE(first.registered().empty());
    EXPECT_EQ(router->operations(), (std::vector<std::string>{second.name("query")}));
    const CommandFailed gone = failed(router->dispatch(ClientCommand(name)));
    EXPECT_EQ(gone.reason, "unknown");
    EXPECT_EQ(gone.error, "Command has no declared owner: " + name);
    // A plain callback still answers after close, with a failure, whereas a slot from read() can
    // return no answer at all.
    const std::optional<CommandAnswer> late = slot();
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(failed(*late).error, "Command has no declared owner: " + name);
    // The shared router stays open for the other group.
    EXPECT_FALSE(router->closed());
}

TEST(CommandGroups, AvailabilityFollowsTheOwnerAndThePredicate) {
    auto router = std::make_shared<ClientCommandRouter>();
    UiCommandBridge bridge(router);
    bool alive = true;
    int reads = 0;
    // On the heap, so that the owner can be deleted while the group on the stack is still alive to
    // be questioned.
    auto* owner = new QWidget;
    // The predicate reads the flag by reference, so flipping it changes availability without
    // telling the group.
    UiCommandGroup group(owner, "observer", {{"query", answering("done")}}, &bridge, [&] { return alive; });
    // The reader supplies the arguments at call time, and the counter shows whether it was asked.
    auto reading = group.read("query", [&] {
        ++reads;
        return std::optional<CommandArguments>(CommandArguments{});
    });

    EXPECT_TRUE(group.available());
    EXPECT_TRUE(std::holds_alternative<CommandAccepted>(*reading()));
    alive = false;
    EXPECT_FALSE(group.available());
    const CommandFailed refused = failed(group.invoke("query"));
    EXPECT_EQ(refused.reason, "execution");
    EXPECT_EQ(refused.error, "UI command owner is no longer available");
    EXPECT_EQ(refused.error_type, "StateError");
    // The reader is not called while the group is unavailable: no intent.
    EXPECT_EQ(reading(), std::nullopt);
    // The one read belongs to the accepted call above; the refused one added none.
    EXPECT_EQ(reads, 1);

    // Set back to true so that the unavailability checked next can come only from the deleted
    // owner.
    alive = true;
    const std::string name = group.name("query");
    delete owner;
    EXPECT_TRUE(group.closed());
    EXPECT_FALSE(group.available());
    EXPECT_TRUE(router->operations().empty());
    EXPECT_EQ(failed(router->dispatch(ClientCommand(name))).reason, "unknown");
}

TEST(CommandGroups, AFailedRegistrationLeavesNoName) {
    auto router = std::make_shared<ClientCommandRouter>();
    UiCommandBridge bridge(router);
    QWidget page;
    // The empty handler stands after a valid one, so the empty router checked below shows that
    // "book" isn't left registered when "class" is refused.
    expect_error<TypeError>(
        [&] { UiCommandGroup group(&page, "catalog", {{"book", answering(1)}, {"class", {}}}, &bridge); },
        "Expected an explicit command owner");
    // The handler is valid here; the capital letter in the namespace is what gets refused.
    expect_error<ValueError>([&] { UiCommandGroup group(&page, "Catalog", {{"book", answering(1)}}, &bridge); },
                             runtime::EXPECTED_COMMAND_NAME);
    EXPECT_TRUE(router->operations().empty());
    EXPECT_EQ(EXPECTED_EXPLICIT_OWNER, "Expected an explicit command owner");
    // A null owner is refused even when there are no handlers to register.
    expect_error<TypeError>([&] { UiCommandGroup group(nullptr, "catalog", {}, &bridge); }, EXPECTED_GROUP_OWNER);
}

TEST(CommandGroups, APrivateBridgeLivesAndEndsWithTheOwner) {
    auto* dialog = new QWidget;
    std::vector<Value> submitted;
    // Without a bridge argument the group gets one of its own, parented to the dialog and
    // therefore deleted with it.
    auto group = std::make_unique<UiCommandGroup>(dialog, "login", UiCommandGroup::Handlers{
        {"submit", [&](const CommandArguments& arguments) {
             submitted.push_back(arguments.positional.at(0));
             return Value();
         }}});
    UiCommandBridge* bridge = group->bridge();
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->parent(), dialog);
    EXPECT_EQ(bridge->scope(), std::nullopt);
    // Holding the router keeps it alive past the bridge, so its closed state can be read after the
    // dialog is gone.
    const std::shared_ptr<ClientCommandRouter> router = bridge->router();

    auto* button = new QPushButton("Continue", dialog);
    // The slot carries "eu" itself, and the handler finds it as positional value 0.
    QObject::connect(button, &QPushButton::clicked, group->callback("submit", {"eu"}));
    button->click();
    EXPECT_EQ(submitted, (std::vector<Value>{"eu"}));

    // Takes the button and the private bridge along as children, while the group object survives
    // because the test owns it.
    delete dialog;
    EXPECT_TRUE(group->closed());
    EXPECT_TRUE(router->closed());
    EXPECT_EQ(group->bridge(), nullptr);
    const CommandFailed late = failed(group->invoke("submit"));
    EXPECT_EQ(late.reason, "closed");
    EXPECT_EQ(late.error, UI_COMMAND_OWNER_UNAVAILABLE);
    group.reset();  // closing again after the owner is harmless
}

// A stand-in for the main window: every method it declares records its call.
class FakeWindow final : public QObject, public DesktopCommandHost {
public:
    // A shorter list makes a host that lacks some of the table's methods.
    explicit FakeWindow(std::vector<std::string_view> methods = all_methods()) {
        for (std::string_view method : methods) {
            // The name is copied into the handler as a string, and returned as the value so that a
            // caller can see which intent ran.
            intents_.emplace(std::string(method), [this, method = std::string(method)](const CommandArguments& a) {
                calls.emplace_back(method, a);
                return Value(method);
            });
        }
    }

    static std::vector<std::string_view> all_methods() {
        std::vector<std::string_view> methods;
        for (const DesktopInput& input : DESKTOP_INPUT_ARITY) methods.push_back(input.method);
        return methods;
    }

    QObject* host_object() override { return this; }
    // An empty Intent means the host has no such method; the installation tests depend on that
    // answer.
    Intent intent(std::string_view method) override {
        const auto found = intents_.find(std::string(method));
        return found != intents_.end() ? found->second : Intent();
    }
    void set_page(int index) override { page = index; }
    [[nodiscard]] UiCommandBridge* ui_commands() const override { return commands; }
    void set_ui_commands(UiCommandBridge* bridge) override { commands = bridge; }

    std::vector<std::pair<std::string, CommandArguments>> calls;
    // Starts at -1, so a page set by a command can't be mistaken for the initial state.
    int page = -1;
    UiCommandBridge* commands = nullptr;

private:
    std::map<std::string, Intent> intents_;
};

TEST(DesktopCommands, TheTableDeclaresEveryIntentWithItsValues) {
    EXPECT_EQ(DESKTOP_INPUT_ARITY.size(), 57U);
    EXPECT_EQ(DESKTOP_INPUT_ARITY.front().method, "_advisor_code_copied");
    EXPECT_EQ(DESKTOP_INPUT_ARITY.front().arity, 2U);
    EXPECT_EQ(DESKTOP_INPUT_ARITY.back().method, "upload_imported_history");
    EXPECT_EQ(DESKTOP_INPUT_ARITY.back().arity, 0U);
    // Counting rows per arity catches what the sum misses: turning two one-value rows into a zero
    // and a two keeps the sum at 31. The expected figures agree: 17 * 1 + 7 * 2 = 31, and 33 + 17
    // + 7 = 57 rows.
    std::map<std::size_t, int> rows;
    std::size_t sum = 0;
    for (const DesktopInput& input : DESKTOP_INPUT_ARITY) {
        ++rows[input.arity];
        sum += input.arity;
    }
    EXPECT_EQ(sum, 31U);
    EXPECT_EQ(rows, (std::map<std::size_t, int>{{0, 33}, {1, 17}, {2, 7}}));
}

TEST(DesktopCommands, InstallationRegistersTheWholeTable) {
    FakeWindow window;
    ClientCommandRouter router;
    install_desktop_commands(window, router);
    std::vector<std::string> expected{"ui.page"};
    for (const DesktopInput& input : DESKTOP_INPUT_ARITY) expected.push_back("app." + std::string(input.method));
    // The router lists its operations in sorted order, so the expected names are sorted before
    // comparing. With "ui.page" added to the 57 rows there are 58.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(router.operations(), expected);
    EXPECT_EQ(expected.size(), 58U);

    EXPECT_TRUE(std::holds_alternative<CommandAccepted>(router.dispatch(ClientCommand("ui.page", {{2}, {}}))));
    EXPECT_EQ(window.page, 2);

    const CommandArguments exclusion{{"r1", true}, {}};
    const auto answer = router.dispatch(ClientCommand("app._set_record_exclusion", exclusion));
    ASSERT_TRUE(std::holds_alternative<CommandAccepted>(answer));
    EXPECT_EQ(std::get<CommandAccepted>(answer).value, Value("_set_record_exclusion"));
    ASSERT_EQ(window.calls.size(), 1U);
    EXPECT_EQ(window.calls[0].first, "_set_record_exclusion");
    EXPECT_EQ(window.calls[0].second, exclusion);

    // Another number of values than the row declares never reaches the window.
    for (const CommandArguments& wrong : {CommandArguments{{"r1"}, {}}, CommandArguments{{"r1", true, 3}, {}},
                                          CommandArguments{{"r1", true}, {{"extra", 1}}}}) {
        // One value is too few and three are too many. The last case has the right two positional
        // values but is still refused for its extra named one.
        const CommandFailed f = failed(router.dispatch(ClientCommand("app._set_record_exclusion", wrong)));
        EXPECT_EQ(f.reason, "execution");
        EXPECT_EQ(f.error, "Wrong number of command values for app._set_record_exclusion");
    }
    // The count is right here, but text can't serve as a page index.
    EXPECT_EQ(failed(router.dispatch(ClientCommand("ui.page", {{"two"}, {}}))).reason, "execution");
    EXPECT_EQ(window.calls.size(), 1U);
}

TEST(DesktopCommands, AMissingMethodFailsTheInstallation) {
    std::vector<std::string_view> methods = FakeWindow::all_methods();
    methods.erase(std::find(methods.begin(), methods.end(), "toggle_capture"));
    FakeWindow window(methods);
    ClientCommandRouter router;
    expect_error<ValueError>([&] { install_desktop_commands(window, router); },
                             "Missing declared owner: toggle_capture");
    // Not even "ui.page" or the methods that do exist stay registered after the failure.
    EXPECT_TRUE(router.operations().empty());
    EXPECT_EQ(MISSING_DECLARED_OWNER, "Missing declared owner: ");
}

TEST(DesktopCommands, PageHostsGetABridgeOfTheirOwn) {
    // A host that has a bridge keeps it, and nothing is registered.
    FakeWindow window;
    auto window_router = std::make_shared<ClientCommandRouter>();
    install_desktop_commands(window, *window_router);
    UiCommandBridge window_bridge(window_router);
    window.set_ui_commands(&window_bridge);
    EXPECT_EQ(desktop_commands(window), &window_bridge);
    EXPECT_EQ(window_router->operations().size(), 58U);

    // Three methods are enough here: desktop_commands registers those the host has plus "ui.page",
    // where install_desktop_commands refuses an incomplete host.
    auto* host = new FakeWindow({"_track_this_deck", "sign_out", "_open_page_help"});
    UiCommandBridge* bridge = desktop_commands(*host);
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(host->commands, bridge);
    EXPECT_EQ(bridge->parent(), host);
    EXPECT_EQ(bridge->scope(), std::nullopt);
    // A second call finds the bridge stored on the host and returns it instead of making another.
    EXPECT_EQ(desktop_commands(*host), bridge);
    const std::shared_ptr<ClientCommandRouter> router = bridge->router();
    EXPECT_EQ(router->operations(),
              (std::vector<std::string>{"app._open_page_help", "app._track_this_deck", "app.sign_out", "ui.page"}));

    const auto pinned = bridge->invoke("app._track_this_deck", {Value::map({{"deck", "AAE"}})});
    EXPECT_TRUE(std::holds_alternative<CommandAccepted>(pinned));
    ASSERT_EQ(host->calls.size(), 1U);
    EXPECT_EQ(host->calls[0].second.positional.at(0), Value::map({{"deck", "AAE"}}));
    (void)bridge->invoke("ui.page", {1});
    EXPECT_EQ(host->page, 1);

    // The bridge is a child of the host, so its router closes too, and even a name that was
    // registered now answers "closed".
    delete host;
    EXPECT_TRUE(router->closed());
    const CommandFailed after = failed(router->dispatch(ClientCommand("app.sign_out")));
    EXPECT_EQ(after.reason, "closed");
    EXPECT_EQ(after.error, "Command router is closed");
}

}  // namespace
}  // namespace lorvane::ui
