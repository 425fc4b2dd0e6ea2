/*
 * Binds the widget factories to the shell's own makers by plain forwarding, so a view given
 * shell() gets the window's usual tables, buttons, labels and help markers, and keeps tool tip
 * text from being read as markup.
 */
#include "ui/history/history_factories.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>

#include <utility>

#include "ui/shell/widget_factory.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {

HistoryViewFactories HistoryViewFactories::shell() {
    HistoryViewFactories factories;
    factories.table_factory = [](const QStringList& headers) { return ::lorvane::ui::table(headers); };
    factories.button_factory = [](const QString& text, std::function<void()> callback, bool primary) {
        return ::lorvane::ui::button(text, std::move(callback), primary);
    };
    factories.label_factory = [](const QString& text, const QString& style) { return ::lorvane::ui::label(text, style); };
    factories.help_factory = [](const QString& title, const QString& body) -> QWidget* {
        return new HelpButton(title, body);
    };
    factories.table_refresh = [](QTableWidget& target, const std::function<void()>& body) {
        ::lorvane::ui::table_refresh(target, body);
    };
    return factories;
}

// WhiteSpaceNormal lets the escaped text wrap; Qt's default mode would keep its spaces and line
// breaks as they are.
QString plain_tooltip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

}  // namespace lorvane::ui
