#include "ui/widgets/tab_pages.h"

#include <QStackedWidget>
#include <QTabWidget>

namespace lorvane::ui {

QWidget* tab_page_parent(QTabWidget* tabs) {
    if (tabs == nullptr) return nullptr;
    // The stack is the tab widget's direct child under this name since Qt 4.
    auto* stack = tabs->findChild<QStackedWidget*>(QStringLiteral("qt_tabwidget_stackedwidget"),
                                                   Qt::FindDirectChildrenOnly);
    return stack != nullptr ? static_cast<QWidget*>(stack) : tabs;
}

}  // namespace lorvane::ui
