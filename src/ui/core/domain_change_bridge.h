#pragma once

// DomainChangeBridge: the GUI-thread end of domain-change routing. It
// subscribes to the dataset version registry for exactly the datasets and
// scope fields of its router's graph, turns the subscription's wake-up into
// one queued drain on its own thread, routes the merged receipt and emits the
// invalidation plan when the plan names at least one node.
//
// The wake function runs on whichever thread published, after the registry
// lock is released. It reaches the bridge only through a shared receiver that
// close() and the destructor empty under its lock, so a wake that arrives
// after either does nothing. The drain is always queued, also for a commit
// made on the bridge's own thread, and a burst of commits wakes one drain,
// which takes everything merged so far.
//
// Create, drain and close on the GUI thread only. Nothing the drain (or a slot
// connected to `changed` directly) throws reaches Qt: it is reported through
// runtime::report_uncaught, and since the subscription was already drained,
// the next commit starts afresh.

#include <QMetaType>
#include <QObject>

#include <memory>
#include <mutex>
#include <string_view>

#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/dependencies.h"
#include "runtime/versions/domain_changes.h"
#include "runtime/versions/version_subscription.h"

Q_DECLARE_METATYPE(lorvane::runtime::InvalidationPlan)

namespace lorvane::ui {

// The place a failed drain is reported under.
inline constexpr std::string_view DOMAIN_CHANGE_DRAIN = "domain change drain";
// TypeError of a bridge made without a registry.
inline constexpr std::string_view EXPECTED_VERSION_REGISTRY = "Expected a dataset version registry";

class DomainChangeBridge : public QObject {
    Q_OBJECT

public:
    // A null registry is EXPECTED_VERSION_REGISTRY. Connects the queued drain first, then
    // subscribes with the router's sources and scope fields.
    DomainChangeBridge(std::shared_ptr<runtime::DatasetVersionRegistry> registry, runtime::DomainChangeRouter router,
                       QObject* parent = nullptr);
    ~DomainChangeBridge() override;
    DomainChangeBridge(const DomainChangeBridge&) = delete;
    DomainChangeBridge& operator=(const DomainChangeBridge&) = delete;

    [[nodiscard]] const runtime::DomainChangeRouter& router() const noexcept { return router_; }
    // The registry keeps the subscription weakly; the bridge holds it for its
    // whole life.
    [[nodiscard]] const std::shared_ptr<runtime::VersionSubscription>& subscription() const noexcept {
        return subscription_;
    }
    [[nodiscard]] bool closed() const noexcept { return closed_; }

    // Final: later wakes do nothing, drains already queued find the bridge
    // closed, and the subscription is closed.
    void close() noexcept;

Q_SIGNALS:
    // The plan of one drained receipt; never empty of nodes.
    void changed(lorvane::runtime::InvalidationPlan plan);
    // A wake-up; connected queued to the drain.
    void drainRequested(QPrivateSignal);

private:
    // What the wake function holds instead of the bridge.
    struct Receiver {
        std::mutex lock;
        DomainChangeBridge* target = nullptr;  // guarded by lock
    };

    void drain() noexcept;
    void drain_once();
    void detach() noexcept;

    const std::shared_ptr<Receiver> receiver_;
    const std::shared_ptr<runtime::DatasetVersionRegistry> registry_;
    const runtime::DomainChangeRouter router_;
    std::shared_ptr<runtime::VersionSubscription> subscription_;
    bool closed_ = false;
};

}  // namespace lorvane::ui
