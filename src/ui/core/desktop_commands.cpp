/*
 * Binds a host's intents to command names on a router and builds the argument values that widgets
 * send. Both installers walk DESKTOP_INPUT_ARITY and wrap each intent in an owner that checks the
 * host object and the number of values before calling it. install_desktop_commands insists on
 * every declared intent, whereas desktop_commands leaves out those the host lacks and creates the
 * router and bridge itself. The two argument builders at the end answer in the form that a
 * bridge's read() slot expects from its reader.
 */
#include "ui/core/desktop_commands.h"

#include <QObject>
#include <QPointer>
#include <QTableWidgetItem>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "base/error.h"

namespace lorvane::ui {

namespace {

inline constexpr int FEALT_CHECK_COLUMN = 3;

std::string app_command(std::string_view method) { return std::string(APP_COMMAND_PREFIX) + std::string(method); }

// An owner that calls the intent with exactly `arity` positional values while
// the host object lives.
runtime::ClientCommandRouter::Owner intent_owner(QObject* host, std::string command, std::size_t arity,
                                                 DesktopCommandHost::Intent intent) {
    // The host object is held weakly and tested on every call, because the router may outlive it.
    // With arity 1, two positional values are refused, and so is one positional value accompanied
    // by a named one.
    return [host = QPointer<QObject>(host), command = std::move(command), arity,
            intent = std::move(intent)](const CommandArguments& arguments) {
        if (host.isNull()) throw StateError(std::string(UI_COMMAND_OWNER_UNAVAILABLE));
        if (arguments.positional.size() != arity || !arguments.named.empty()) {
            throw TypeError(std::string(WRONG_INTENT_VALUES) + command);
        }
        return intent(arguments);
    };
}

void register_intent(DesktopCommandHost& host, runtime::ClientCommandRouter& router, const DesktopInput& input,
                     DesktopCommandHost::Intent intent) {
    std::string command = app_command(input.method);
    // The name is copied into the owner, not moved, since the router needs it as well; the owner
    // uses it in its error text.
    router.register_owner(command, intent_owner(host.host_object(), command, input.arity, std::move(intent)));
}

void register_page(DesktopCommandHost& host, runtime::ClientCommandRouter& router) {
    // A bare pointer, used only after intent_owner has found the host object alive. The host must
    // therefore live at least as long as that object.
    DesktopCommandHost* target = &host;
    router.register_owner(std::string(PAGE_COMMAND),
                          intent_owner(host.host_object(), std::string(PAGE_COMMAND), 1,
                                       [target](const CommandArguments& arguments) {
                                           const std::int64_t index = arguments.positional.front().as_int();
                                           // Out of range is no page, which the tabs ignore.
                                           target->set_page(static_cast<int>(std::clamp<std::int64_t>(
                                               index, INT_MIN, INT_MAX)));
                                           return Value();
                                       }));
}

}  // namespace

DeckDustRequest::DeckDustRequest(Value deck_visual, Value recommendation, std::string deck_class,
                                 Value collection_status)
    : deck_visual_(std::move(deck_visual)),
      recommendation_(std::move(recommendation)),
      deck_class_(std::move(deck_class)),
      collection_status_(std::move(collection_status)) {}

std::optional<std::vector<Value>> DeckDustRequest::record_fields() const {
    // The order matches the names tested in record_field(); a new field has to be added to both,
    // and to equals().
    return std::vector<Value>{deck_visual_, recommendation_, Value(deck_class_), collection_status_};
}

std::optional<Value> DeckDustRequest::record_field(std::string_view name) const {
    if (name == "deck_visual") return deck_visual_;
    if (name == "recommendation") return recommendation_;
    if (name == "deck_class") return Value(deck_class_);
    if (name == "collection_status") return collection_status_;
    return std::nullopt;
}

bool DeckDustRequest::equals(const Object& other) const noexcept {
    const auto* o = dynamic_cast<const DeckDustRequest*>(&other);
    return o != nullptr && o->deck_visual_ == deck_visual_ && o->recommendation_ == recommendation_ &&
           o->deck_class_ == deck_class_ && o->collection_status_ == collection_status_;
}

// Equal requests have equal deck classes, so they hash alike as equality requires. Requests that
// differ only in the other three fields share a hash and are told apart by equals().
std::size_t DeckDustRequest::hash() const noexcept { return std::hash<std::string>{}(deck_class_); }

void install_desktop_commands(DesktopCommandHost& host, runtime::ClientCommandRouter& router) {
    // All intents are collected before the first registration, so a missing one raises while the
    // router is still untouched.
    std::vector<DesktopCommandHost::Intent> intents;
    intents.reserve(DESKTOP_INPUT_ARITY.size());
    for (const DesktopInput& input : DESKTOP_INPUT_ARITY) {
        intents.push_back(host.intent(input.method));
        if (!intents.back()) throw ValueError(std::string(MISSING_DECLARED_OWNER) + std::string(input.method));
    }
    for (std::size_t i = 0; i < DESKTOP_INPUT_ARITY.size(); ++i) {
        register_intent(host, router, DESKTOP_INPUT_ARITY[i], std::move(intents[i]));
    }
    register_page(host, router);
}

UiCommandBridge* desktop_commands(DesktopCommandHost& host) {
    // One bridge per host: a repeated call answers the bridge stored by set_ui_commands() below
    // and registers nothing again.
    if (UiCommandBridge* existing = host.ui_commands(); existing != nullptr) return existing;
    QObject* owner = host.host_object();
    auto router = std::make_shared<runtime::ClientCommandRouter>(
        [alive = QPointer<QObject>(owner)](const runtime::ClientCommand&) { return !alive.isNull(); });
    for (const DesktopInput& input : DESKTOP_INPUT_ARITY) {
        // An intent the host does not offer is skipped without an error, and its command stays
        // unregistered on this router.
        if (auto intent = host.intent(input.method)) register_intent(host, *router, input, std::move(intent));
    }
    register_page(host, *router);
    auto* bridge = new UiCommandBridge(router, std::nullopt, owner);
    host.set_ui_commands(bridge);
    // No context object: the bridge, a child of the owner, may be gone first.
    QObject::connect(owner, &QObject::destroyed, [router] { router->close(); });
    return bridge;
}

std::optional<CommandArguments> dust_arguments(const DeckDustRow& row) {
    // The row is read now, so the command carries the values of this moment as one positional
    // value. The result is never empty; it is optional only to suit read().
    auto request = std::make_shared<const DeckDustRequest>(row.deck_visual(), row.recommendation(), row.deck_class(),
                                                           row.collection_status());
    return CommandArguments{{Value::of(std::move(request))}, {}};
}

std::optional<CommandArguments> fealt_item_arguments(const QTableWidgetItem* item) {
    // Items outside the check column, the fourth counting from zero-based index 3, give no intent,
    // so a slot reading them sends nothing.
    if (item == nullptr || item->column() != FEALT_CHECK_COLUMN) return std::nullopt;
    const QVariant identity = item->data(Qt::UserRole);
    // An item without an identity in its user data cannot be named in a command, so it is passed
    // over as well.
    if (identity.isNull()) return std::nullopt;
    const QByteArray text = identity.toString().toUtf8();
    // Two positional values: an item with identity 42 that is checked sends the text "42" and
    // true. A partially checked item counts as false.
    return CommandArguments{{Value(std::string(text.constData(), static_cast<std::size_t>(text.size()))),
                             Value(item->checkState() == Qt::Checked)},
                            {}};
}

}  // namespace lorvane::ui
