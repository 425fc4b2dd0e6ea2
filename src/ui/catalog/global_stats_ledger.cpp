/*
 * Lays out an empty, frameless scroll area that fills the page, and keeps the last snapshot handed
 * to it without drawing anything from it.
 */
#include "ui/catalog/global_stats_ledger.h"

#include <QFrame>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

#include "store/persistent_data.h"

namespace lorvane::ui {

GlobalStatsLedger::GlobalStatsLedger(std::shared_ptr<store::PersistentDataManager> store, QTabWidget* tabs,
                                     runtime::QueryStateStore* query_state, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), tabs_(tabs), query_state_(query_state) {
    setObjectName(QStringLiteral("globalStats"));
    setAccessibleName(QStringLiteral("Global Stats"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    matrix_ = new QScrollArea(this);
    matrix_->setObjectName(QStringLiteral("globalStatsMatrix"));
    matrix_->setAccessibleName(QStringLiteral("Global matchups"));
    matrix_->setWidgetResizable(true);
    matrix_->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of this blank widget and, being resizable, stretches it to
    // the viewport.
    matrix_->setWidget(new QWidget(matrix_));
    layout->addWidget(matrix_, 1);
}

void GlobalStatsLedger::set_snapshot(const Value& snapshot) {
    // Anything but a map is replaced by an empty map, so readers of snapshot() can count on a map.
    snapshot_ = snapshot.is_map() ? snapshot : Value::map({});
}

}  // namespace lorvane::ui
