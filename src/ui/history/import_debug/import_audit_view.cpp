/*
 * Shows the result of an import as two tables on tabs, valid and invalid, with a summary beside
 * the title. The constructor builds the empty view with the given factories; render then fills
 * both tables and replaces the tab captions and the summary from one prepared model. The column
 * numbers used for widths, alignment and tool tips are fixed here and must be changed along with
 * the audit headers.
 */
#include "ui/history/import_debug/import_audit_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lorvane::ui {

namespace {

QStringList audit_headers(const std::array<std::string_view, history::IMPORT_AUDIT_COLUMNS>& names) {
    QStringList out;
    for (const std::string_view name : names) out << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    return out;
}

// Columns 0 to 5 take the width of their contents and column 6 the rest. The table must already
// have its headers, since a resize mode can be set just for a section that exists.
QWidget* audit_page(QTableWidget* table) {
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(table);
    QHeaderView* header = table->horizontalHeader();
    for (int column = 0; column < 6; ++column) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(6, QHeaderView::Stretch);
    return page;
}

}  // namespace

// The factories are copied because render needs table_refresh long after construction.
ImportAuditView::ImportAuditView(const HistoryViewFactories& factories, QWidget* parent)
    : QWidget(parent), factories_(factories) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(10);
    auto* top = new QHBoxLayout();
    // One line each: beside a stretch a word-wrapped label would fold its
    // short text.
    QLabel* eyebrow = factories_.label_factory(QStringLiteral("TRACKER IMPORT DEBUG"), QStringLiteral("eyebrow"));
    eyebrow->setWordWrap(false);
    top->addWidget(eyebrow);
    top->addStretch(1);
    summary = factories_.label_factory(QString::fromUtf8(IMPORT_AUDIT_INITIAL), QStringLiteral("muted"));
    summary->setWordWrap(false);
    top->addWidget(summary);
    layout->addLayout(top);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("innerTabs"));
    valid_table = factories_.table_factory(audit_headers(history::VALID_AUDIT_HEADERS));
    invalid_table = factories_.table_factory(audit_headers(history::INVALID_AUDIT_HEADERS));
    tabs->addTab(audit_page(valid_table), QStringLiteral("Valid"));
    tabs->addTab(audit_page(invalid_table), QStringLiteral("Invalid"));
    layout->addWidget(tabs, 1);
    layout->addWidget(factories_.label_factory(QString::fromUtf8(IMPORT_AUDIT_NOTE), QStringLiteral("muted")));
}

// Setting the row count drops rows left over from a longer import, and setItem replaces the items
// of the rows that stay, so no clearing is needed. Column 6 alone carries the row's reason as a
// tool tip.
void ImportAuditView::populate_table(QTableWidget& table, const history::ImportAuditTableModel& model) {
    table.setRowCount(static_cast<int>(model.rows.size()));
    for (std::size_t r = 0; r < model.rows.size(); ++r) {
        const history::ImportAuditRowModel& row = model.rows[r];
        for (std::size_t column = 0; column < history::IMPORT_AUDIT_COLUMNS; ++column) {
            auto* item = new QTableWidgetItem(QString::fromStdString(row.values[column]));
            const bool centred = column == 1 || column == 4 || column == 5;
            item->setTextAlignment(Qt::AlignVCenter | (centred ? Qt::AlignHCenter : Qt::AlignLeft));
            if (column == 6) item->setToolTip(plain_tooltip(QString::fromStdString(row.reason_tooltip)));
            table.setItem(static_cast<int>(r), static_cast<int>(column), item);
        }
    }
}

void ImportAuditView::render(const history::ImportAuditViewModel& model) {
    factories_.table_refresh(*valid_table, [this, &model] { populate_table(*valid_table, model.valid); });
    factories_.table_refresh(*invalid_table, [this, &model] { populate_table(*invalid_table, model.invalid); });
    // Index 0 is Valid and 1 is Invalid by the order of the addTab calls in the constructor.
    tabs->setTabText(0, QString::fromStdString(model.valid_label));
    tabs->setTabText(1, QString::fromStdString(model.invalid_label));
    summary->setText(QString::fromStdString(model.summary));
}

}  // namespace lorvane::ui
