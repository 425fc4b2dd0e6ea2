#pragma once

// The import debug journal: every match an import evaluated after Bootstrap
// 0, in a Valid and an Invalid table with the reason of each. It applies a
// prepared model. GUI thread only.

#include <QWidget>

#include "features/history/import_audit_view_model.h"
#include "ui/history/history_factories.h"

class QLabel;
class QTabWidget;
class QTableWidget;

namespace lorvane::ui {

inline constexpr const char* IMPORT_AUDIT_INITIAL = "Import HDT or Hearthstone logs to inspect validation results.";
inline constexpr const char* IMPORT_AUDIT_NOTE =
    "Games before Bootstrap 0 are discarded by the tracker reader and never enter Lorvane local history or this "
    "debug journal.";

class ImportAuditView : public QWidget {
    Q_OBJECT

public:
    explicit ImportAuditView(const HistoryViewFactories& factories = HistoryViewFactories::shell(),
                             QWidget* parent = nullptr);

    // Fills one table; needs no view.
    static void populate_table(QTableWidget& table, const history::ImportAuditTableModel& model);
    void render(const history::ImportAuditViewModel& model);

    QLabel* summary = nullptr;
    QTabWidget* tabs = nullptr;
    QTableWidget* valid_table = nullptr;
    QTableWidget* invalid_table = nullptr;

private:
    HistoryViewFactories factories_;
};

}  // namespace lorvane::ui
