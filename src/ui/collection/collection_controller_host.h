#pragma once

// CollectionControllerHost: binds a Cards page controller to its page object.
// It owns the Qt side the controller needs: the card-data carrier, the
// latest-only channel of section "collection", the page's command group and
// the collection read thread whose outcome comes back through the carrier's
// collection_ready. Everything here runs on the GUI thread.

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>

#include "cards/metadata/card_collection.h"
#include "features/collection/collection_controller.h"
#include "features/collection/collection_ports.h"

namespace lorvane::collection {
class AccountReadPort;
}

namespace lorvane::ui {

class CardDataSignals;
class LatestCalculation;
class QtEventLoop;
class UiCommandBridge;
class UiCommandGroup;

inline constexpr std::string_view COLLECTION_COMMAND_NAMESPACE = "collection";

class CollectionControllerHost : public QObject {
public:
    // Makes the card-data cache with its carrier (a child of the page) and the
    // controller over it. The page object and its port must outlive the host,
    // which becomes the page's child.
    CollectionControllerHost(std::filesystem::path root, QObject* page, collection::CollectionPagePort& port,
                             collection::CollectionControllerOptions options = {},
                             cards::CardDataOptions card_data = {}, UiCommandBridge* bridge = nullptr);
    // The same before the page exists: the carrier and the host wait as
    // children of nothing until attach(page, port) makes them the page's.
    explicit CollectionControllerHost(std::filesystem::path root, collection::CollectionControllerOptions options = {},
                                      cards::CardDataOptions card_data = {}, UiCommandBridge* bridge = nullptr);
    ~CollectionControllerHost() override;
    CollectionControllerHost(const CollectionControllerHost&) = delete;
    CollectionControllerHost& operator=(const CollectionControllerHost&) = delete;

    // Joins the controller to the page once: channel, commands, carrier
    // signals, then the first query. A second call does nothing.
    void attach();
    // Takes the page first (the host and the carrier become its children).
    void attach(QObject* page, collection::CollectionPagePort& port);

    // Runs once while attaching, after the command group exists and before
    // the first query: the page's intents are connected to the commands here.
    using IntentBinder = std::function<void(CollectionControllerHost&)>;
    void set_intent_binder(IntentBinder binder) { binder_ = std::move(binder); }

    [[nodiscard]] collection::CollectionController& controller() noexcept { return *controller_; }
    [[nodiscard]] LatestCalculation* collection_calculation() const noexcept;
    [[nodiscard]] UiCommandGroup* commands() const noexcept { return commands_.get(); }
    [[nodiscard]] CardDataSignals* carrier() const noexcept;

private:
    class Channel;

    QPointer<QObject> page_;
    collection::CollectionPagePort* port_ = nullptr;
    IntentBinder binder_;
    UiCommandBridge* bridge_;
    std::shared_ptr<runtime::ResultBuffer> buffer_;
    std::shared_ptr<const runtime::CalculationResultGate> gate_;
    QPointer<CardDataSignals> carrier_;
    std::unique_ptr<collection::CollectionController> controller_;
    QPointer<LatestCalculation> calculation_;
    std::unique_ptr<Channel> channel_;
    std::shared_ptr<QtEventLoop> loop_;
    std::unique_ptr<collection::AccountReadPort> reads_;
    std::unique_ptr<UiCommandGroup> commands_;
    bool attached_ = false;
};

}  // namespace lorvane::ui
