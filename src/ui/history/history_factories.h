#pragma once

// The widget factories that the Match History widgets are made with: the
// shell's label, button, table and help marker makers and its table-refresh
// scope, handed in so that every table, button and label of the tab looks and
// behaves like the rest of the window.

#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

namespace lorvane::ui {

struct HistoryViewFactories {
    // A read-only table with these headers.
    std::function<QTableWidget*(const QStringList& headers)> table_factory;
    // A push button that calls the callback on every click; primary style when asked.
    std::function<QPushButton*(const QString& text, std::function<void()> callback, bool primary)> button_factory;
    // A plain-text label with that style name.
    std::function<QLabel*(const QString& text, const QString& style)> label_factory;
    // The "?" marker that shows the title and body.
    std::function<QWidget*(const QString& title, const QString& body)> help_factory;
    // Runs the body while the table is being refilled (signals blocked, updates off).
    std::function<void(QTableWidget& table, const std::function<void()>& body)> table_refresh;

    // The shell's own factories.
    [[nodiscard]] static HistoryViewFactories shell();
};

// A tool tip that shows the text as written: text that Qt would take for
// markup is escaped, anything else stays as it is.
[[nodiscard]] QString plain_tooltip(const QString& text);

}  // namespace lorvane::ui
