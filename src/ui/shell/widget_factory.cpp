/*
 * Makes labels, buttons and tables with the shell's common settings, and provides a scope for
 * refilling a table. Made widgets belong to the given parent; without one, the caller owns them.
 * TableRefresh saves a table's state on construction, quiets it, and restores it on destruction.
 */
#include "ui/shell/widget_factory.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableWidget>

#include <algorithm>
#include <utility>

#include "ui/core/slot_guard.h"

namespace lorvane::ui {

QLabel* label(const QString& text, const QString& style, QWidget* parent) {
    auto* made = new QLabel(parent);
    // Plain text keeps Qt from detecting markup, so a text such as "<b>" is shown as typed.
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    made->setObjectName(style);
    made->setText(text);
    return made;
}

QPushButton* button(const QString& text, std::function<void()> callback, bool primary, QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    made->setCursor(QCursor(Qt::PointingHandCursor));
    if (primary) made->setObjectName(QString::fromLatin1(PRIMARY_BUTTON_NAME));
    if (callback) {
        // The button is also the connection's context, so the connection ends with it. An empty
        // callback is never connected, since calling one would throw.
        QObject::connect(made, &QPushButton::clicked, made,
                         guarded("button " + text.toStdString(), [callback = std::move(callback)] { callback(); }));
    }
    return made;
}

QTableWidget* table(const QStringList& headers, QWidget* parent) {
    auto* made = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    made->setHorizontalHeaderLabels(headers);
    made->setEditTriggers(QAbstractItemView::NoEditTriggers);
    made->setSelectionBehavior(QAbstractItemView::SelectRows);
    made->setSelectionMode(QAbstractItemView::SingleSelection);
    made->setAlternatingRowColors(true);
    made->verticalHeader()->setVisible(false);
    // The vertical header sets the row height even while it is hidden.
    made->verticalHeader()->setDefaultSectionSize(TABLE_ROW_HEIGHT);
    made->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    made->setShowGrid(false);
    return made;
}

TableRefresh::TableRefresh(QTableWidget& table)
    : table_(table),
      updates_(table.updatesEnabled()),
      sorting_(table.isSortingEnabled()),
      blocked_(table.signalsBlocked()) {
    QHeaderView* header = table_.horizontalHeader();
    const int columns = table_.columnCount();
    modes_.reserve(static_cast<std::size_t>(columns));
    // The modes are saved before the loop below overwrites them.
    for (int column = 0; column < columns; ++column) modes_.push_back(header->sectionResizeMode(column));
    table_.blockSignals(true);
    table_.setUpdatesEnabled(false);
    // With sorting on, setting an item in the sorted column can move its row at once, and the
    // row's remaining cells would land elsewhere.
    table_.setSortingEnabled(false);
    // Fixed columns are not resized to fit their contents while cells change.
    for (int column = 0; column < columns; ++column) header->setSectionResizeMode(column, QHeaderView::Fixed);
}

TableRefresh::~TableRefresh() {
    QHeaderView* header = table_.horizontalHeader();
    // The body may change the column count. With five saved modes and three columns left, three
    // are restored; columns added beyond the saved ones keep their own mode.
    const int columns = std::min(table_.columnCount(), static_cast<int>(modes_.size()));
    for (int column = 0; column < columns; ++column) {
        header->setSectionResizeMode(column, modes_[static_cast<std::size_t>(column)]);
    }
    // Turning sorting back on sorts at once, so it happens while signals are still blocked and
    // painting is off; updates return last.
    table_.setSortingEnabled(sorting_);
    table_.blockSignals(blocked_);
    table_.setUpdatesEnabled(updates_);
}

void table_refresh(QTableWidget& table, const std::function<void()>& body) {
    // The destructor restores the table even when the body throws.
    const TableRefresh scope(table);
    if (body) body();
}

}  // namespace lorvane::ui
