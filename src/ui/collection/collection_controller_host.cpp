/*
 * Connects a collection controller to the Qt objects it works through. The constructors make the
 * cache, its carrier and the controller; attach then adds the calculation, the account reads and
 * the commands, connects the signals, and hands port, channel and reads to the controller last.
 * From there queries leave through Channel and return by the calculation's ready or outdated
 * signal, while account reads return through the event loop and the carrier's collection_ready.
 * Page, carrier and calculation are held weakly, because the host does not own them through its
 * members.
 */
#include "ui/collection/collection_controller_host.h"

#include <QString>

#include <string>
#include <utility>

#include "cards/metadata/metadata_catalog_repository.h"
#include "features/collection/account_read_port.h"
#include "ui/collection/card_data_signals.h"
#include "ui/core/command_group.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/qt_event_loop.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {
namespace {

constexpr std::string_view WHERE = "card collection";

// A read outcome travels through the carrier's signal as a held object.
struct ReadOutcomeObject {
    cards::CollectionReadOutcome outcome;
};

// A missing argument and one that is not a string both read as an empty string, so the handlers
// need no checks of their own.
std::string text_at(const runtime::CommandArguments& arguments, std::size_t index) {
    if (arguments.positional.size() <= index) return {};
    const Value& value = arguments.positional[index];
    return value.is_string() ? value.as_string() : std::string();
}

}  // namespace

// Passes the controller's channel calls on to a calculation it does not own. Once that object is
// deleted, submit drops its job, invalidate and close do nothing, running is false and
// retained_status answers accept.
class CollectionControllerHost::Channel final : public collection::CollectionChannel {
public:
    explicit Channel(LatestCalculation* calculation) : calculation_(calculation) {}
    void submit(runtime::ChannelOperation job, std::optional<runtime::DataVersionVector> versions) override {
        if (calculation_) calculation_->submit(std::move(job), std::move(versions));
    }
    void invalidate() override {
        if (calculation_) calculation_->invalidate();
    }
    void close() override {
        if (calculation_) calculation_->close();
    }
    [[nodiscard]] bool running() const override { return calculation_ && calculation_->running(); }
    [[nodiscard]] runtime::CalculationGateDecision retained_status() const override {
        return calculation_ ? calculation_->retained_status() : runtime::CalculationGateDecision::accept();
    }

private:
    QPointer<LatestCalculation> calculation_;
};

// buffer_ and gate_ are copied from the options here because attach needs them later, after the
// options have been moved into the controller.
CollectionControllerHost::CollectionControllerHost(std::filesystem::path root, QObject* page,
                                                   collection::CollectionPagePort& port,
                                                   collection::CollectionControllerOptions options,
                                                   cards::CardDataOptions card_data, UiCommandBridge* bridge)
    : QObject(page), page_(page), port_(&port), bridge_(bridge), buffer_(options.buffer),
      gate_(options.calculation_gate) {
    // Filled in before the cache is made, so that cache and controller share one repository; a
    // catalog given by the caller is kept.
    if (!options.metadata_catalog) options.metadata_catalog = std::make_shared<cards::MetadataCatalogRepository>(root);
    // root is copied here and moved only into the controller, its last user.
    CardDataCache made = make_card_data_cache(root, page, options.metadata_catalog, std::move(card_data));
    carrier_ = made.carrier;
    // Ownership of the cache goes with the options to the controller; the host keeps just the weak
    // pointer to the carrier.
    options.cache = std::shared_ptr<cards::HearthstoneJsonCache>(std::move(made.cache));
    controller_ = std::make_unique<collection::CollectionController>(std::move(root), std::move(options));
}

CollectionControllerHost::CollectionControllerHost(std::filesystem::path root,
                                                   collection::CollectionControllerOptions options,
                                                   cards::CardDataOptions card_data, UiCommandBridge* bridge)
    : QObject(nullptr), bridge_(bridge), buffer_(options.buffer), gate_(options.calculation_gate) {
    if (!options.metadata_catalog) options.metadata_catalog = std::make_shared<cards::MetadataCatalogRepository>(root);
    // With no page yet, the carrier starts as a child of the host, so a host deleted before
    // attaching takes it along. attach(page, port) moves it to the page.
    CardDataCache made = make_card_data_cache(root, this, options.metadata_catalog, std::move(card_data));
    carrier_ = made.carrier;
    options.cache = std::shared_ptr<cards::HearthstoneJsonCache>(std::move(made.cache));
    controller_ = std::make_unique<collection::CollectionController>(std::move(root), std::move(options));
}

void CollectionControllerHost::attach(QObject* page, collection::CollectionPagePort& port) {
    // Tested before anything is stored, so a late second call cannot swap the page or port under a
    // running controller.
    if (attached_) return;
    page_ = page;
    port_ = &port;
    setParent(page);
    if (carrier_) carrier_->setParent(page);
    attach();
}

// Detaching comes first so that closing cannot reach the page. The members then go in reverse
// order of declaration, so the commands, whose handlers hold a plain reference to the controller,
// are destroyed before it.
CollectionControllerHost::~CollectionControllerHost() {
    // The page object is being destroyed around us: close without calling it.
    if (controller_) {
        controller_->detach_page();
        controller_->close_calculations();
    }
}

LatestCalculation* CollectionControllerHost::collection_calculation() const noexcept { return calculation_.data(); }

CardDataSignals* CollectionControllerHost::carrier() const noexcept { return carrier_.data(); }

void CollectionControllerHost::attach() {
    // A host made without a page has no port yet and stays unattached here. The flag is set before
    // the work starts, so a nested call, for example from the binder, returns at once.
    if (attached_ || port_ == nullptr) return;
    attached_ = true;

    calculation_ = new LatestCalculation(page_.data(), buffer_, "collection", gate_);
    channel_ = std::make_unique<Channel>(calculation_.data());
    connect(calculation_.data(), &LatestCalculation::ready, this,
            guarded(WHERE, [this](const Value& value, const QString& error) {
                controller_->query_ready(value, error.toStdString());
            }));
    connect(calculation_.data(), &LatestCalculation::outdated, this,
            guarded(WHERE, [this](const QString& reason) { controller_->query_outdated(reason.toStdString()); }));

    // The read's outcome comes back on the GUI thread through the loop, then
    // leaves through the carrier's collection_ready like the cache's events.
    loop_ = std::make_shared<QtEventLoop>(this);
    // A read can end after the host is gone. The callbacks hold this weak pointer instead of this:
    // the outcome is then dropped, and a deleted host counts as closed.
    const QPointer<CollectionControllerHost> self(this);
    reads_ = std::make_unique<collection::AccountReadPort>(
        controller_->shared_account_reader(), loop_,
        [self](const cards::CollectionReadOutcome& outcome, const std::string& message) {
            if (!self || !self->carrier_) return;
            // The outcome arrives by reference, so it is copied into a shared object that a Value
            // can carry through the signal; the collection_ready slot below unpacks it.
            auto held = std::make_shared<const ReadOutcomeObject>(ReadOutcomeObject{outcome});
            Q_EMIT self->carrier_->collection_ready(Value::of(std::move(held)), QString::fromStdString(message));
        },
        [self] { return !self || self->controller_->closed(); });

    collection::CollectionController& controller = *controller_;
    using Args = runtime::CommandArguments;
    // Turns a controller method without parameters into a command handler that ignores its
    // arguments and returns an empty Value. Capturing the reference controller by reference binds
    // to the controller object itself, not to the local name, so the handlers stay valid after
    // attach returns.
    auto plain = [&controller](void (collection::CollectionController::*operation)()) {
        return [&controller, operation](const Args&) {
            (controller.*operation)();
            return Value();
        };
    };
    commands_ = std::make_unique<UiCommandGroup>(
        this, COLLECTION_COMMAND_NAMESPACE,
        UiCommandGroup::Handlers{
            {"query", plain(&collection::CollectionController::apply_filters)},
            {"page", plain(&collection::CollectionController::render_page)},
            {"navigate",
             [&controller](const Args& arguments) {
                 // A step of -1 gives change_page(-1); a missing step or one that is not an
                 // integer gives change_page(0).
                 const Value step = arguments.positional.empty() ? Value(0) : arguments.positional.front();
                 controller.change_page(step.is_int() ? step.as_int() : 0);
                 return Value();
             }},
            {"details",
             [&controller](const Args& arguments) {
                 controller.show_card_details(text_at(arguments, 0));
                 return Value();
             }},
            {"reset", plain(&collection::CollectionController::reset_filters)},
            {"account", plain(&collection::CollectionController::refresh_account)},
            {"activate", plain(&collection::CollectionController::activate_art_loading)},
            {"art", plain(&collection::CollectionController::refresh_selected_art)},
            {"reserve",
             [&controller](const Args& arguments) {
                 // An absent or empty second argument means no grade: one argument gives nullopt,
                 // while a non-empty text in second place is passed on as the grade.
                 const std::string grade = text_at(arguments, 1);
                 controller.show_reserve_cards(text_at(arguments, 0),
                                               grade.empty() ? std::nullopt : std::optional<std::string>(grade));
                 return Value();
             }},
            {"motion",
             [&controller](const Args& arguments) {
                 // Only a boolean true switches motion on; no argument, or an integer 1, stores
                 // false.
                 const bool on = !arguments.positional.empty() && arguments.positional.front().is_bool() &&
                                 arguments.positional.front().as_bool();
                 controller.persist_motion(on);
                 return Value();
             }},
        },
        bridge_, [self] { return self && !self->controller_->closed(); });
    // Lets the controller close the command group without knowing its type. Both the host and the
    // group are tested, as the hook is kept by the controller.
    controller_->set_close_hook([self] {
        if (self && self->commands_) self->commands_->close();
    });

    // Connected before the controller is attached below, so that answers to its first requests
    // already find their slots.
    if (carrier_) {
        connect(carrier_.data(), &CardDataSignals::metadata_ready, this,
                guarded(WHERE, [this](const Value& cards, const QString& error) {
                    controller_->metadata_ready(cards, error.toStdString());
                }));
        connect(carrier_.data(), &CardDataSignals::art_ready, this,
                guarded(WHERE, [this](const QString& card_id, const QString& path) {
                    controller_->art_ready(card_id.toStdString(), path.toStdString());
                }));
        connect(carrier_.data(), &CardDataSignals::art_failed, this,
                guarded(WHERE, [this](const QString& card_id, const QString& error) {
                    controller_->art_failed(card_id.toStdString(), error.toStdString());
                }));
        connect(carrier_.data(), &CardDataSignals::collection_ready, this,
                guarded(WHERE, [this](const Value& held, const QString& message) {
                    // A Value that holds some other object, or none, is ignored.
                    if (const auto outcome = held.object_as<ReadOutcomeObject>()) {
                        controller_->read_finished(outcome->outcome, message.toStdString());
                    }
                }));
    }
    // The binder is moved out before it is called, so it runs once and whatever it captured is
    // released right after.
    if (binder_) std::exchange(binder_, {})(*this);
    // Has to stay last: this starts the first query, which needs the channel, reads, commands and
    // connections made above. The host keeps ownership of the channel and reads.
    controller_->attach(*port_, *channel_, *reads_);
}

}  // namespace lorvane::ui
