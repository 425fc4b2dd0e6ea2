#pragma once

// GlobalStatsLedger: the Global Stats page in its plain form. It keeps the
// Global statistics snapshot it is handed and shows nothing yet; `matrix` is
// its (empty) scroll area.

#include <QWidget>

#include <memory>

#include "base/value.h"
#include "ui/core/value_metatype.h"

class QScrollArea;
class QTabWidget;

namespace lorvane::runtime {
class QueryStateStore;
}

namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::ui {

class GlobalStatsLedger : public QWidget {
    Q_OBJECT

public:
    GlobalStatsLedger(std::shared_ptr<store::PersistentDataManager> store, QTabWidget* tabs,
                      runtime::QueryStateStore* query_state, QWidget* parent = nullptr);

    [[nodiscard]] QScrollArea* matrix() const noexcept { return matrix_; }
    // Takes the snapshot (an empty one allowed).
    void set_snapshot(const Value& snapshot);
    [[nodiscard]] const Value& snapshot() const noexcept { return snapshot_; }

Q_SIGNALS:
    void refreshRequested();
    void catalogRequested(lorvane::Value deck);

private:
    std::shared_ptr<store::PersistentDataManager> store_;
    QTabWidget* tabs_ = nullptr;
    runtime::QueryStateStore* query_state_ = nullptr;
    QScrollArea* matrix_ = nullptr;
    Value snapshot_ = Value::map({});
};

}  // namespace lorvane::ui
