/*
 * Moves keyboard focus through the widgets below a root in the order shell::reading_order gives
 * their boxes, wrapping at both ends. reading_collect() flattens the widget tree depth first, and
 * move_reading_focus() builds that chain afresh on each call, finds the focus in it and steps one
 * place.
 */
#include "ui/canvas/reading_focus.h"

#include <QObject>
#include <QRect>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <cstddef>

#include "features/shell/canvas_geometry.h"
#include "features/shell/reading_order.h"

namespace lorvane::ui {

namespace {

// A widget with a focus proxy is skipped because its proxy takes the focus. A scroll area is no
// stop, but its contents are still collected.
bool reading_tab_stop(const QWidget& widget) {
    return (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget.isEnabled() &&
           widget.focusProxy() == nullptr && qobject_cast<const QScrollArea*>(&widget) == nullptr;
}

// Appends the stops below `container` (and `focus`, stop or not) in reading
// order; hidden widgets and other windows (popups, dialogs) are left out
// with all they hold.
void reading_collect(QWidget& container, const QWidget* focus, std::vector<QWidget*>& out) {
    std::vector<QWidget*> children;
    std::vector<shell::Rect> boxes;
    for (QObject* object : container.children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child == nullptr || child->isWindow() || child->isHidden()) continue;
        const QRect place = child->geometry();
        children.push_back(child);
        boxes.push_back(shell::Rect{place.x(), place.y(), place.width(), place.height()});
    }
    // Each index refers to both vectors, so they must be filled in step. A child's whole content
    // precedes its next sibling.
    for (const std::size_t index : shell::reading_order(boxes)) {
        QWidget* child = children[index];
        if (child == focus || reading_tab_stop(*child)) out.push_back(child);
        reading_collect(*child, focus, out);
    }
}

}  // namespace

std::vector<QWidget*> reading_focus_chain(QWidget& root) {
    std::vector<QWidget*> chain;
    reading_collect(root, nullptr, chain);
    return chain;
}

bool move_reading_focus(QWidget& root, bool next) {
    QWidget* focus = root.focusWidget();
    if (focus != nullptr && !root.isAncestorOf(focus)) focus = nullptr;
    std::vector<QWidget*> chain;
    reading_collect(root, focus, chain);
    const auto place = std::find(chain.begin(), chain.end(), focus);
    // The focus stands in the chain even when it is no stop itself.
    const std::size_t stops = chain.size() - (place != chain.end() && !reading_tab_stop(*focus) ? 1 : 0);
    // A chain holding only a focused non-stop gives 1 - 1 = 0, so focus stays put.
    if (stops == 0) return false;
    QWidget* target = nullptr;
    if (place == chain.end()) {
        target = next ? chain.front() : chain.back();
    } else {
        const std::size_t count = chain.size();
        const std::size_t at = static_cast<std::size_t>(place - chain.begin());
        // With four entries, stepping back from 0 gives (0 + 4 - 1) % 4 = 3; adding count first
        // keeps the unsigned value from wrapping below zero.
        target = chain[next ? (at + 1) % count : (at + count - 1) % count];
    }
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Nested scroll areas each scroll, innermost first, so the target shows in all of them.
    for (QWidget* holder = target->parentWidget(); holder != nullptr && holder != &root;
         holder = holder->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(holder)) area->ensureWidgetVisible(target, 16, 16);
    }
    return true;
}

}  // namespace lorvane::ui
