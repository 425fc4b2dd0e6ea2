#include "ui/widgets/settled_tabs.h"

#include <QEvent>
#include <QRect>
#include <QTabBar>

#include "ui/widgets/tab_pages.h"

namespace lorvane::ui {
namespace {

// Where the bar and the page stack sit, and whether the bar shows.
struct TabParts {
    QRect bar;
    bool bar_shown = false;
    QRect stack;

    bool operator==(const TabParts&) const = default;
};

TabParts tab_parts(QTabWidget& tabs) {
    TabParts parts;
    if (const QTabBar* bar = tabs.tabBar()) {
        parts.bar = bar->geometry();
        parts.bar_shown = bar->isVisibleTo(&tabs);
    }
    if (const QWidget* stack = tab_page_parent(&tabs); stack != nullptr && stack != &tabs) parts.stack = stack->geometry();
    return parts;
}

// Holds the widget's own repaints back for a scope; its children repaint as
// before.
class HeldRepaints {
public:
    explicit HeldRepaints(QWidget& widget) : widget_(widget) { widget_.setAttribute(Qt::WA_UpdatesDisabled, true); }
    ~HeldRepaints() { widget_.setAttribute(Qt::WA_UpdatesDisabled, false); }
    HeldRepaints(const HeldRepaints&) = delete;
    HeldRepaints& operator=(const HeldRepaints&) = delete;

private:
    QWidget& widget_;
};

}  // namespace

SettledTabWidget::SettledTabWidget(QWidget* parent) : QTabWidget(parent) {}

bool SettledTabWidget::event(QEvent* event) {
    if (event->type() != QEvent::LayoutRequest || !isVisible() || !updatesEnabled()) return QTabWidget::event(event);
    const TabParts before = tab_parts(*this);
    bool handled = false;
    {
        const HeldRepaints held(*this);
        handled = QTabWidget::event(event);
    }
    if (tab_parts(*this) != before) update();
    return handled;
}

}  // namespace lorvane::ui
