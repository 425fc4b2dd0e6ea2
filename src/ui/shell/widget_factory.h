#pragma once

// The shell's small widget factories: every plain text label, push button and
// read-only table of the dialogs and pages is made here, so they look and
// behave alike, and table_refresh refills a table cheaply.

#include <QHeaderView>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

class QTableWidget;
class QWidget;

namespace lorvane::ui {

// The object name of a button in the primary style.
inline constexpr const char* PRIMARY_BUTTON_NAME = "primary";
// The default row height of a table made by table().
inline constexpr int TABLE_ROW_HEIGHT = 36;

// A word-wrapped label that shows the text as plain text (outside text never
// becomes markup); its object name is the style name.
[[nodiscard]] QLabel* label(const QString& text, const QString& style = QString(), QWidget* parent = nullptr);

// A push button with a pointing-hand cursor that calls `callback` on every
// click (through the slot guard); object name "primary" when primary.
[[nodiscard]] QPushButton* button(const QString& text, std::function<void()> callback, bool primary = false,
                                  QWidget* parent = nullptr);

// A read-only table without rows, one stretched column per header: whole-row
// single selection, alternating row colours, no vertical header, rows of 36
// pixels, no grid.
[[nodiscard]] QTableWidget* table(const QStringList& headers, QWidget* parent = nullptr);

// The scope in which a table is refilled: its signals blocked, updates and
// sorting off, every header section fixed. Leaving the scope (also by an
// exception) restores each column's resize mode, then sorting, then the
// signal blocking as it was, then updates.
class [[nodiscard]] TableRefresh {
public:
    explicit TableRefresh(QTableWidget& table);
    ~TableRefresh();
    TableRefresh(const TableRefresh&) = delete;
    TableRefresh& operator=(const TableRefresh&) = delete;

private:
    QTableWidget& table_;
    std::vector<QHeaderView::ResizeMode> modes_;
    bool updates_;
    bool sorting_;
    bool blocked_;
};

// Runs the body inside a TableRefresh of the table; the body's error passes
// on after the table was restored.
void table_refresh(QTableWidget& table, const std::function<void()>& body);

}  // namespace lorvane::ui
