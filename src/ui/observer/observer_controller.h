#pragma once

// ObserverController binds one ObserverView to the shared machinery: the
// query engine, the result buffer and gate, the published artifact store
// (owner of the "observer" dataset), the applied-query store, the request
// builder, the command bridge and the client settings. It recalculates in
// the background and shows only results that match the current artifact
// revision and controls.

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "base/value.h"
#include "ui/observer/observer_view.h"

namespace lorvane::observer {
class ObserverQueryEngine;
}
namespace lorvane::runtime {
class CalculationRequestBuilder;
class CalculationResultGate;
class QueryStateStore;
class ResultBuffer;
}  // namespace lorvane::runtime
namespace lorvane::account {
class PublishedArtifactStateStore;
}
namespace lorvane::engine {
class ClientSettingsRepository;
}

namespace lorvane::ui {

class LatestCalculation;
class UiCommandBridge;
class UiCommandGroup;

struct ObserverControllerOptions {
    // Given: the page calculates on the channel's worker; else synchronously.
    std::shared_ptr<observer::ObserverQueryEngine> query_engine;
    std::shared_ptr<runtime::ResultBuffer> buffer;
    std::shared_ptr<account::PublishedArtifactStateStore> publication_state;
    std::shared_ptr<runtime::QueryStateStore> query_state;
    std::shared_ptr<const runtime::CalculationRequestBuilder> calculation_inputs;
    std::shared_ptr<const runtime::CalculationResultGate> calculation_gate;
    UiCommandBridge* ui_commands = nullptr;
    std::shared_ptr<const engine::ClientSettingsRepository> preferences;
};

class ObserverController : public QObject, public ObserverPageHandler {
    Q_OBJECT

public:
    // A builder without a gate, or a gate on another registry, is a
    // ValueError OBSERVER_VERSION_AUTHORITY.
    explicit ObserverController(ObserverControllerOptions options = {});
    ~ObserverController() override;

    ObserverView* attach(ObserverView* view);

    void render() override;
    void render_graph() override;
    void set_artifact(const Value& artifact) override;
    void calculation_outdated(const QString& reason) override;
    void query_ready(const Value& result, const QString& error) override;
    void close_calculations() override;
    void on_show();

    void restore_preferences();
    void save_preferences();

    [[nodiscard]] bool asynchronous() const noexcept { return asynchronous_; }
    [[nodiscard]] LatestCalculation* channel() const noexcept;
    [[nodiscard]] UiCommandGroup* commands() const noexcept { return commands_.get(); }
    [[nodiscard]] const std::shared_ptr<observer::ObserverQueryEngine>& engine() const noexcept { return engine_; }
    [[nodiscard]] const std::shared_ptr<account::PublishedArtifactStateStore>& publication_state() const noexcept {
        return publication_state_;
    }

private:
    [[nodiscard]] bool closed() const;
    [[nodiscard]] bool hidden() const;
    void show_error(const QString& error);

    std::shared_ptr<observer::ObserverQueryEngine> engine_;
    std::shared_ptr<runtime::ResultBuffer> buffer_;
    std::shared_ptr<account::PublishedArtifactStateStore> publication_state_;
    std::shared_ptr<runtime::QueryStateStore> query_state_;
    std::shared_ptr<const runtime::CalculationRequestBuilder> calculation_inputs_;
    std::shared_ptr<const runtime::CalculationResultGate> calculation_gate_;
    UiCommandBridge* ui_commands_ = nullptr;
    std::shared_ptr<const engine::ClientSettingsRepository> preferences_;
    bool asynchronous_ = false;

    QPointer<ObserverView> view_;
    QPointer<LatestCalculation> channel_;
    std::unique_ptr<UiCommandGroup> commands_;
};

// A view with an attached controller.
[[nodiscard]] ObserverView* create_observer_page(QWidget* parent = nullptr, ObserverControllerOptions options = {});

// A view whose constructor attaches a controller to itself.
class ObserverPage : public ObserverView {
    Q_OBJECT

public:
    explicit ObserverPage(QWidget* parent = nullptr, ObserverControllerOptions options = {});

    [[nodiscard]] ObserverController* controller() const noexcept { return controller_; }

private:
    ObserverController* controller_ = nullptr;
};

// The controller attached to a view, or null.
[[nodiscard]] ObserverController* observer_controller(const ObserverView* view);

}  // namespace lorvane::ui
