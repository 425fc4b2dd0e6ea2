/*
 * Checks how widget signals become commands and how refusals come back. A slot made by the bridge
 * builds its arguments from fixed values, the forwarded signal values or a reader, converts Qt
 * values to plain ones and sends them through the router to the registered owner. An ordinary
 * failure is returned as an answer and also raised as the bridge's failed signal; a refusal off
 * the UI thread or an unknown exception goes to the error report instead. Slots may outlive their
 * bridge, so the later tests delete it at awkward moments. The last tests cover value conversion
 * and the ready-made readers.
 */
#include "ui/core/command_bridge.h"

#include <QColor>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QModelIndex>
#include <QObject>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/captured_reports.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "runtime/commands/command_router.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/error_report.h"
#include "support/expect_error.h"
#include "ui/core/command_value.h"
#include "ui/core/desktop_commands.h"

// A type of the application's own that the adapter does not know.
struct CustomRecord {
    // Registered below with the Qt type system so that it fits into a QVariant. The macro has to
    // stand outside every namespace, and the registered name is the one the conversion error
    // quotes.
    int field = 0;
};
Q_DECLARE_METATYPE(CustomRecord)

namespace lorvane::ui {
namespace {

using ::lorvane::test::expect_error;
using runtime::ClientCommandRouter;
using runtime::CommandFailed;
using runtime::CommandScope;

using ::lorvane::test::CapturedReports;

// A router with recording owners and a bridge over it, plus the failures the
// bridge emitted.
struct Fixture {
    Fixture() {
        // The members have their initializers, so the bridge and the list exist before this body
        // runs. The lambda keeps the address of the fixture, which is why copying is ruled out
        // below.
        QObject::connect(bridge, &UiCommandBridge::failed, [this](const CommandFailed& f) { emitted.push_back(f); });
    }
    // The bridge has no QObject parent, so it is deleted here, while the list its signal writes to
    // is still alive.
    ~Fixture() { delete bridge; }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // Registers an owner that notes its arguments and answers "ok". The recording owners share one
    // list, so an index into received tells the overall order and not which command it was.
    void record(const std::string& name) {
        router->register_owner(name, [this](const CommandArguments& arguments) {
            received.push_back(arguments);
            return Value("ok");
        });
    }

    // Has to stay ahead of the bridge: members are initialised in the order of declaration, and
    // the bridge is built from this router.
    std::shared_ptr<ClientCommandRouter> router = std::make_shared<ClientCommandRouter>();
    UiCommandBridge* bridge = new UiCommandBridge(router);
    std::vector<CommandArguments> received;
    std::vector<CommandFailed> emitted;
};

// Arguments by position with no named ones, the form expected throughout these tests.
CommandArguments positional(std::vector<Value> values) { return CommandArguments{std::move(values), {}}; }

// Compares the three ways to fill a command: callback sends fixed values and drops what the signal
// carries, forward passes on the signal's own values, and read asks a function that may decline.
TEST(CommandBridge, SlotsSendFixedForwardedOrReadValues) {
    Fixture f;
    f.record("app.fixed");
    f.record("app.forwarded");
    f.record("app.all");
    f.record("app.read");

    // A button's checked flag does not reach the owner; the fixed values do.
    QPushButton button;
    button.setCheckable(true);
    QObject::connect(&button, &QPushButton::clicked, f.bridge->callback("app.fixed", {1, "x"}));
    button.click();
    ASSERT_EQ(f.received.size(), 1U);
    EXPECT_EQ(f.received[0], positional({1, "x"}));

    // sectionResized(logical index, old size, new size): three values.
    QTableWidget table(1, 2);
    // The count of 1 keeps just the first signal value, the column index; the connection on the
    // next line gives no count and passes on all three.
    QObject::connect(table.horizontalHeader(), &QHeaderView::sectionResized, f.bridge->forward("app.forwarded", 1));
    QObject::connect(table.horizontalHeader(), &QHeaderView::sectionResized, f.bridge->forward("app.all"));
    const int old_size = table.horizontalHeader()->sectionSize(1);
    table.horizontalHeader()->resizeSection(1, old_size + 40);
    // One resize reaches both connections, so the list grows from one entry to three, in the order
    // in which the slots were connected.
    ASSERT_EQ(f.received.size(), 3U);
    EXPECT_EQ(f.received[1], positional({1}));
    EXPECT_EQ(f.received[2], positional({1, old_size, old_size + 40}));

    // A reader answering nothing sends nothing and emits nothing.
    int reads = 0;
    bool intent = false;
    QObject::connect(&button, &QPushButton::clicked,
                     f.bridge->read("app.read", [&](bool checked) -> std::optional<CommandArguments> {
                         // Both variables are captured by reference, so setting intent later
                         // changes the answer of a slot that is already connected.
                         ++reads;
                         if (!intent) return std::nullopt;
                         return positional({checked});
                     }));
    button.click();  // fixed once more, read with no intent
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(f.received.size(), 4U);
    intent = true;
    button.click();
    // With intent set, one click sends two commands, the fixed one first and then the read one,
    // which takes the list from 4 to 6.
    ASSERT_EQ(f.received.size(), 6U);
    // Three clicks have toggled the button to on, false, on, so the reader passed on true.
    EXPECT_EQ(f.received[5], positional({button.isChecked()}));
    EXPECT_TRUE(f.emitted.empty());

    // A malformed name is refused when the slot is made, not at the first click: here a capital
    // letter, and on the next line a space.
    expect_error<ValueError>([&] { (void)f.bridge->callback("App.x"); }, runtime::EXPECTED_COMMAND_NAME);
    expect_error<ValueError>([&] { (void)f.bridge->send("a b"); }, runtime::EXPECTED_COMMAND_NAME);
}

// A bridge keeps the scope it was built with, while the registry moves on. The test shows which
// registry changes make that bridge stale, and that the user gets to read why.
TEST(CommandBridge, ANewSessionEpochShowsInTheStatusLine) {
    auto registry = std::make_shared<runtime::DatasetVersionRegistry>("profile");
    (void)registry->bind_scope({.session_epoch = 1, .account_id = std::optional<std::string>("acct"),
                                .session_owner_id = "owner"});
    // The router asks this check about each command: the scope the command carries must equal the
    // registry's present one. Capturing the shared pointer by value keeps the registry alive as
    // long as the router holds the check.
    auto router = std::make_shared<ClientCommandRouter>([registry](const runtime::ClientCommand& command) {
        return command.scope() == CommandScope::from_registry(*registry);
    });
    int sign_outs = 0;
    router->register_owner("app.sign_out", [&](const CommandArguments&) {
        ++sign_outs;
        return Value();
    });

    QWidget window;
    auto* status = new QLabel(&window);
    // The scope is taken once, here, with session epoch 1. The window becomes the parent and
    // deletes the bridge.
    auto* bridge = new UiCommandBridge(router, CommandScope::from_registry(*registry), &window);
    QObject::connect(bridge, &UiCommandBridge::failed, status, [status](const CommandFailed& failure) {
        status->setText(QString::fromStdString(std::string(UNABLE_TO_COMPLETE_ACTION) + failure.error));
    });
    auto* sign_out = new QPushButton("Sign out", &window);
    QObject::connect(sign_out, &QPushButton::clicked, bridge->callback("app.sign_out"));

    sign_out->click();
    EXPECT_EQ(sign_outs, 1);
    EXPECT_TRUE(status->text().isEmpty());

    (void)registry->bind_scope({.region_scope = "EU"});  // not part of a command scope
    sign_out->click();
    EXPECT_EQ(sign_outs, 2);

    (void)registry->bind_scope({.session_epoch = 2});
    // The commands still carry epoch 1 while the registry holds 2, so the check fails, the owner
    // is not called and the count stays at 2. The reason arrives through the failed signal.
    sign_out->click();
    EXPECT_EQ(sign_outs, 2);
    EXPECT_EQ(status->text().toStdString(), "Unable to complete action: This application session is no longer current");
}

// A direct send throws to its caller, while a slot called by a signal must not let an exception
// escape into Qt. The same refusal is therefore tried both ways from a worker thread.
TEST(CommandBridge, OffTheUiThreadNothingIsSent) {
    Fixture f;
    f.record("app.x");
    CapturedReports reports;
    std::string refused;
    // Starts out holding a value, so finding it empty afterwards proves that the slot returned
    // nothing, not that it was never called.
    std::optional<CommandAnswer> slot_answer{CommandFailed{}};
    // Made on the UI thread and called on the worker, so it is the call and not the creation that
    // is refused.
    auto slot = f.bridge->callback("app.x", {1});
    std::thread worker([&] {
        try {
            (void)f.bridge->send("app.x");
        } catch (const StateError& e) {
            refused = e.what();
        }
        slot_answer = slot();
    });
    // After the join the main thread may read what the worker wrote without a lock.
    worker.join();
    EXPECT_EQ(refused, "UI commands require the UI thread");
    // The slot reports the refusal instead of throwing it into Qt.
    EXPECT_EQ(slot_answer, std::nullopt);
    // Just one line for two refusals: the exception from send went to its caller, and only the
    // slot had to report.
    ASSERT_EQ(reports.lines().size(), 1U);
    EXPECT_EQ(reports.lines()[0], "command app.x: StateError: UI commands require the UI thread");
    EXPECT_TRUE(f.received.empty());
    EXPECT_TRUE(f.emitted.empty());
}

TEST(CommandBridge, SlotsOutliveTheirBridgeAndFaultsNeverReachQt) {
    CapturedReports reports;
    auto router = std::make_shared<ClientCommandRouter>();
    int calls = 0;
    router->register_owner("app.x", [&](const CommandArguments&) { return Value(++calls); });
    // An int is not a standard exception and has no message, which is why the report can say no
    // more than "unknown error".
    router->register_owner("app.fatal", [](const CommandArguments&) -> Value { throw 42; });
    auto* bridge = new UiCommandBridge(router);
    int emitted = 0;
    QObject::connect(bridge, &UiCommandBridge::failed, [&] { ++emitted; });
    auto fixed = bridge->callback("app.x", {1});
    auto reading = bridge->read("app.x", [](int) { return std::optional<CommandArguments>(CommandArguments{}); });
    auto fatal = bridge->callback("app.fatal");

    // An owner's fatal error is reported, not thrown.
    EXPECT_EQ(fatal(), std::nullopt);
    ASSERT_EQ(reports.lines().size(), 1U);
    EXPECT_EQ(reports.lines()[0], "command app.fatal: unknown error");
    // The extra true stands for a signal argument and is ignored; the value 1 is the owner's first
    // count.
    const std::optional<CommandAnswer> accepted = fixed(true);
    ASSERT_TRUE(accepted.has_value());
    ASSERT_TRUE(std::holds_alternative<runtime::CommandAccepted>(*accepted));
    EXPECT_EQ(std::get<runtime::CommandAccepted>(*accepted).value, Value(1));

    delete bridge;
    // Both slots run while the loop's list is being built, so the count has to be taken before it
    // to show that neither call reached the owner.
    const int before = calls;
    for (const std::optional<CommandAnswer>& answer : {fixed(), reading(7)}) {
        ASSERT_TRUE(answer.has_value());
        const auto* failure = std::get_if<CommandFailed>(&*answer);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->reason, "closed");
        EXPECT_EQ(failure->error, "UI command owner is no longer available");
        EXPECT_EQ(failure->error, UI_COMMAND_OWNER_UNAVAILABLE);
        EXPECT_EQ(failure->operation, "app.x");
        EXPECT_EQ(failure->correlation_id.size(), 36U);
    }
    EXPECT_EQ(calls, before);
    // Covers the whole test: the fatal error went to the report, and the closed answers came when
    // there was no bridge left to raise a signal.
    EXPECT_EQ(emitted, 0);
}

// The owner deletes the bridge in the middle of its own command and then throws. The answer must
// still reach the caller, and the slot may not touch the bridge once the owner has run.
TEST(CommandBridge, AnOwnerThatDeletesTheBridgeGetsItsAnswerWithoutASignal) {
    auto router = std::make_shared<ClientCommandRouter>();
    auto* bridge = new UiCommandBridge(router);
    int emitted = 0;
    QObject::connect(bridge, &UiCommandBridge::failed, [&] { ++emitted; });
    router->register_owner("app.close", [&](const CommandArguments&) -> Value {
        delete bridge;
        throw ValueError("closing");
    });
    const std::optional<CommandAnswer> answer = bridge->callback("app.close")();
    ASSERT_TRUE(answer.has_value());
    // A ValueError is an ordinary failure, so its message becomes the answer; std::get would throw
    // if the answer were an accepted one.
    EXPECT_EQ(std::get<CommandFailed>(*answer).error, "closing");
    EXPECT_EQ(emitted, 0);
}

// One conversion: the input made by `make`, and its value or its error.
struct ValueCase {
    const char* label;
    // Kept as a function so that a conversion meant to fail throws inside the loop, where it is
    // expected, and not while the table is being built.
    std::function<Value()> make;
    Value expected;
    std::string error;  // empty: no error
};

// Runs each conversion once against its expected value or its exact error. Null pointers and an
// invalid variant become the empty value. Qt's own types are refused with one common message, also
// from inside a list, and other unknown types are refused by name.
TEST(CommandValues, TheAdapterTable) {
    const Value tree = Value::map({{"a", Value::list({1})}});
    QObject object;
    QPushButton widget;
    QObject* no_object = nullptr;
    // Not a QObject, so a pointer to it falls under the errors that quote the type name, whereas
    // the button's pointer gets the message for Qt values.
    QTableWidgetItem item;
    const std::string qt_error(QT_VALUES_NEED_ADAPTER);
    const std::vector<ValueCase> cases = {
        {"invalid variant", [] { return to_command_value(QVariant()); }, Value(), ""},
        {"null pointer", [&] { return to_command_value(QVariant::fromValue(no_object)); }, Value(), ""},
        {"typed null pointer", [&] { return to_command_value(no_object); }, Value(), ""},
        {"bool", [] { return to_command_value(true); }, Value(true), ""},
        {"int", [] { return to_command_value(QVariant(-7)); }, Value(-7), ""},
        {"short", [] { return to_command_value(static_cast<short>(3)); }, Value(3), ""},
        {"int64 low", [] { return to_command_value(std::numeric_limits<qint64>::min()); },
         Value(std::numeric_limits<std::int64_t>::min()), ""},
        {"uint64 in range", [] { return to_command_value(QVariant::fromValue(quint64(5))); }, Value(5), ""},
        {"uint64 beyond int64", [] { return to_command_value(std::numeric_limits<quint64>::max()); }, Value(),
         "Unsupported command value: qulonglong"},
        {"double", [] { return to_command_value(2.5); }, Value(2.5), ""},
        {"float", [] { return to_command_value(QVariant(1.5F)); }, Value(1.5), ""},
        {"text", [] { return to_command_value(QString::fromUtf8("Zo\u00eb")); }, Value("Zo\u00eb"), ""},
        {"string list", [] { return to_command_value(QStringList{"a", "b"}); }, Value::list({"a", "b"}), ""},
        {"variant list", [] { return to_command_value(QVariantList{1, "x", QVariant()}); },
         Value::list({1, "x", Value()}), ""},
        {"variant map", [] { return to_command_value(QVariantMap{{"b", 1}, {"a", QStringList{"z"}}}); },
         Value::map({{"a", Value::list({"z"})}, {"b", 1}}), ""},
        {"variant hash", [] { return to_command_value(QVariant(QVariantHash{{"k", true}})); },
         Value::map({{"k", true}}), ""},
        {"stored value", [&] { return to_command_value(QVariant::fromValue(tree)); }, tree, ""},
        {"typed value", [&] { return to_command_value(tree); }, tree, ""},
        {"color", [] { return to_command_value(QColor(Qt::red)); }, Value(), qt_error},
        {"date", [] { return to_command_value(QVariant(QDate(2024, 1, 2))); }, Value(), qt_error},
        {"bytes", [] { return to_command_value(QByteArray("ab")); }, Value(), qt_error},
        {"model index", [] { return to_command_value(QModelIndex()); }, Value(), qt_error},
        {"object", [&] { return to_command_value(QVariant::fromValue(&object)); }, Value(), qt_error},
        {"widget", [&] { return to_command_value(&widget); }, Value(), qt_error},
        {"Qt enumeration", [] { return to_command_value(Qt::Checked); }, Value(), qt_error},
        {"Qt value in a list", [] { return to_command_value(QVariantList{1, QColor(Qt::blue)}); }, Value(), qt_error},
        {"custom record", [] { return to_command_value(QVariant::fromValue(CustomRecord{})); }, Value(),
         "Unsupported command value: CustomRecord"},
        {"table item", [&] { return to_command_value(&item); }, Value(),
         "Unsupported command value: QTableWidgetItem*"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.error.empty()) {
            const Value got = c.make();
            EXPECT_EQ(got, c.expected);
            // The kind is compared as well, so a number that arrived as another numeric kind would
            // show up even if the two counted as equal.
            EXPECT_EQ(got.kind(), c.expected.kind());
        } else {
            expect_error<TypeError>(c.make, c.error);
        }
    }
    EXPECT_TRUE(to_command_value(QVariant::fromValue(tree)).same(tree));
    // The table compares with the constant itself and would accept any wording; this line fixes
    // the text.
    EXPECT_EQ(qt_error, "Qt values must be read by the UI command adapter");
}

// A minimal row with fixed answers, so that dust_arguments can be tested without a real deck list.
class Row final : public DeckDustRow {
public:
    [[nodiscard]] Value deck_visual() const override { return Value::map({{"name", "Big Rogue"}}); }
    [[nodiscard]] Value recommendation() const override { return Value::map({{"score", 0.61}}); }
    [[nodiscard]] std::string deck_class() const override { return "ROGUE"; }
    [[nodiscard]] Value collection_status() const override { return "missing"; }
};

// Reads commands from two kinds of widget data: a deck row packed into one request object, and a
// table item that yields an id with its check state or nothing at all.
TEST(CommandReaders, DustRequestsAndFealtDirectoryItems) {
    const std::optional<CommandArguments> dust = dust_arguments(Row());
    ASSERT_TRUE(dust.has_value());
    ASSERT_EQ(dust->positional.size(), 1U);
    EXPECT_TRUE(dust->named.empty());
    // The temporary Row ended with the statement that built the arguments, so the values checked
    // below must be held by the request and not read from the row again.
    const auto request = dust->positional[0].object_as<DeckDustRequest>();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->deck_visual(), Value::map({{"name", "Big Rogue"}}));
    EXPECT_EQ(request->recommendation(), Value::map({{"score", 0.61}}));
    EXPECT_EQ(request->deck_class(), "ROGUE");
    EXPECT_EQ(request->collection_status(), Value("missing"));
    EXPECT_EQ(request->record_field("deck_class"), Value("ROGUE"));

    QTableWidget table(2, 4);
    auto* item = new QTableWidgetItem("Player One");
    item->setData(Qt::UserRole, "p1");
    item->setCheckState(Qt::Checked);
    table.setItem(0, 3, item);
    // The id comes from the item's user data and not from its text "Player One"; the check state
    // becomes the second value.
    EXPECT_EQ(fealt_item_arguments(item), positional({"p1", true}));
    EXPECT_EQ(fealt_item_arguments(nullptr), std::nullopt);

    auto* unnamed = new QTableWidgetItem("nobody");
    unnamed->setCheckState(Qt::Unchecked);
    table.setItem(1, 3, unnamed);
    // An item without an id in its user data cannot name anyone, so the reader declines even
    // though the column is right.
    EXPECT_EQ(fealt_item_arguments(unnamed), std::nullopt);

    // The directory's changes reach the owner only from the fourth column.
    Fixture f;
    f.record("app._set_network_fealt");
    // Connected after the table has been filled, so the changes made while setting it up are not
    // sent as commands.
    QObject::connect(&table, &QTableWidget::itemChanged, f.bridge->read("app._set_network_fealt", &fealt_item_arguments));
    // Changing the check state raises itemChanged by itself, which stands in for a user clicking
    // the box.
    item->setCheckState(Qt::Unchecked);
    ASSERT_EQ(f.received.size(), 1U);
    EXPECT_EQ(f.received[0], positional({"p1", false}));

    // The same item in the third column is no intent.
    QTableWidgetItem* moved = table.takeItem(0, 3);
    ASSERT_EQ(moved, item);
    // takeItem gave the item to the test, and this hands it back to the table, which deletes it at
    // the end.
    table.setItem(0, 2, moved);
    moved->setCheckState(Qt::Checked);
    EXPECT_EQ(fealt_item_arguments(moved), std::nullopt);
    // The change in the third column did raise itemChanged, but the reader declined, so the count
    // stays at one.
    EXPECT_EQ(f.received.size(), 1U);
}

}  // namespace
}  // namespace lorvane::ui
