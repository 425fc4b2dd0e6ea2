/*
 * Application-wide event filter that records open popup windows and combo boxes from Show and Hide
 * events and closes them on presses, Escape and deactivation. eventFilter() passes a few event
 * types to filter(), which hands them to visibility_changed() and press(). The lists hold QPointer
 * entries that can turn null at any moment, so they are pruned or tested before use. Hiding a
 * popup that has a parent also queues hover_refresh(), which sends a made-up mouse move to the
 * graphics views showing that parent.
 */
#include "ui/canvas/dropdown_toggle_guard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "ui/canvas/canvas_points.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

bool dropdown_popup_window(const QWidget* widget) {
    return widget != nullptr && widget->isWindow() && widget->windowType() == Qt::Popup;
}

// The widget still exists, is shown and holds the global position.
bool widget_under(const QWidget* widget, const QPoint& global) {
    return widget != nullptr && widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(global));
}

// Keeps the list a set by address, so a widget shown twice has one entry.
template <class T>
void add_once(QList<QPointer<T>>& list, T* item) {
    for (const QPointer<T>& entry : list) {
        if (entry.data() == item) return;
    }
    list.append(QPointer<T>(item));
}

template <class T>
void remove_entry(QList<QPointer<T>>& list, const T* item) {
    list.removeIf([item](const QPointer<T>& entry) { return entry.isNull() || entry.data() == item; });
}

}  // namespace

// A framed picker whose popup does not exist yet falls through to the window of its item view,
// like a plain combo box.
QWidget* picker_popup(QComboBox* picker) {
    if (picker == nullptr) return nullptr;
    if (const auto* framed = dynamic_cast<const FramedPopupPicker*>(picker); framed != nullptr) {
        if (QWidget* popup = framed->framed_popup(); popup != nullptr) return popup;
    }
    QAbstractItemView* view = picker->view();
    return view != nullptr ? view->window() : nullptr;
}

DropdownToggleGuard::DropdownToggleGuard(QObject* parent) : QObject(parent) {}

DropdownToggleGuard* install_dropdown_toggle_guard() {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return nullptr;
    // The guard is a direct child of the application, so this search finds an earlier one. A
    // second filter would handle each press twice.
    if (auto* existing = application->findChild<DropdownToggleGuard*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    auto* guard = new DropdownToggleGuard(application);
    application->installEventFilter(guard);
    return guard;
}

DropdownToggleGuard* application_dropdown_toggle_guard() {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return nullptr;
    return application->findChild<DropdownToggleGuard*>(QString(), Qt::FindDirectChildrenOnly);
}

// Works on a copy: null entries stay in the member list until prune() runs.
QList<QPointer<QWidget>> DropdownToggleGuard::open_popups() const {
    QList<QPointer<QWidget>> popups = open_popups_;
    popups.removeIf([](const QPointer<QWidget>& entry) { return entry.isNull(); });
    return popups;
}

void DropdownToggleGuard::prune() {
    open_pickers_.removeIf([](const QPointer<QComboBox>& entry) { return entry.isNull(); });
    open_popups_.removeIf([](const QPointer<QWidget>& entry) { return entry.isNull(); });
}

void DropdownToggleGuard::close_all() {
    // Loops over copies because each hide sends a Hide event back through visibility_changed(),
    // which removes entries from the member lists. Pickers go first so that their own hidePopup()
    // runs before a plain hide() reaches their window.
    const QList<QPointer<QComboBox>> pickers = open_pickers_;
    const QList<QPointer<QWidget>> popups = open_popups_;
    for (const QPointer<QComboBox>& picker : pickers) {
        if (picker) picker->hidePopup();
    }
    for (const QPointer<QWidget>& popup : popups) {
        if (popup) popup->hide();
    }
    open_pickers_.clear();
    open_popups_.clear();
}

bool DropdownToggleGuard::eventFilter(QObject* watched, QEvent* event) {
    // Runs for every event in the application, so other types leave at once. A type newly handled
    // in filter() must be listed here too.
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::MouseButtonRelease:
        case QEvent::ApplicationDeactivate: break;
        default: return QObject::eventFilter(watched, event);
    }
    bool consumed = false;
    auto body = [&] { consumed = filter(watched, event); };
    run_guarded("drop-down guard", body);
    return consumed;
}

bool DropdownToggleGuard::filter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
            if (watched->isWidgetType()) visibility_changed(static_cast<QWidget*>(watched), event->type() == QEvent::Show);
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: return press(watched, event);
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            prune();
            // With nothing open, Escape passes on to the focused widget. Pruning first keeps a
            // destroyed popup from counting as open and swallowing the key.
            if (key->key() != Qt::Key_Escape || (open_pickers_.isEmpty() && open_popups_.isEmpty())) return false;
            close_all();
            consume_release_ = false;
            event->accept();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            last_position_ = half_even_point(mouse->globalPosition());
            // A refresh that ran while a button was down returned early but kept its anchors; the
            // release queues it again.
            queue_hover_refresh();
            // Swallows the one release that belongs to a press consumed in press(), then clears
            // the flag so that later releases pass.
            if (mouse->button() == Qt::LeftButton && consume_release_) {
                consume_release_ = false;
                event->accept();
                return true;
            }
            return false;
        }
        case QEvent::ApplicationDeactivate:
            // The awaited release may go to another application, so the flag must not wait for it.
            consume_release_ = false;
            close_all();
            return false;
        default: return false;
    }
}

void DropdownToggleGuard::visibility_changed(QWidget* widget, bool shown) {
    // Child widgets get Show and Hide as well; only windows can be popups here.
    if (!widget->isWindow()) return;
    if (dropdown_popup_window(widget)) {
        if (shown) {
            add_once(open_popups_, widget);
        } else {
            remove_entry(open_popups_, widget);
            // Remembers the parent, not the popup, because hover_refresh() finds the canvas
            // through the parent's window.
            if (QWidget* parent = widget->parentWidget(); parent != nullptr) {
                add_once(sync_anchors_, parent);
                queue_hover_refresh();
            }
        }
    }
    // A combo box counts as open while a window parented to it is shown. If that window is a
    // popup, it stands in both lists.
    if (auto* picker = qobject_cast<QComboBox*>(widget->parentWidget()); picker != nullptr) {
        if (shown) {
            add_once(open_pickers_, picker);
        } else {
            remove_entry(open_pickers_, picker);
        }
    }
}

// Handles generic popups first, then pickers. The result is true only when a left press hits the
// face of an open picker; other presses go on to their receiver.
bool DropdownToggleGuard::press(QObject* watched, QEvent* event) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint position = half_even_point(mouse->globalPosition());
    last_position_ = position;
    prune();

    // Generic popups stay open for a press inside them or inside a drop-down
    // opened from within them.
    const QList<QPointer<QWidget>> popups = open_popups_;
    for (const QPointer<QWidget>& popup : popups) {
        // Popups owned by a combo box are left to the picker loop below.
        if (!popup || qobject_cast<QComboBox*>(popup->parentWidget()) != nullptr) continue;
        if (widget_under(popup.data(), position)) continue;
        bool inside_inner = false;
        for (const QPointer<QComboBox>& picker : open_pickers_) {
            // Example: a picker inside a popup drops a list that reaches past the popup's edge. A
            // press on that part is outside the popup but inside the list, so the popup stays.
            if (picker && popup->isAncestorOf(picker.data()) && widget_under(picker_popup(picker.data()), position)) {
                inside_inner = true;
                break;
            }
        }
        if (!inside_inner) popup->hide();
    }

    // A new left press starts a new press and release pair, so a flag left from an earlier pair is
    // dropped before this press can set it.
    if (mouse->button() == Qt::LeftButton) consume_release_ = false;

    prune();
    const QList<QPointer<QComboBox>> pickers = open_pickers_;
    QWidget* receiver = watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr;
    for (const QPointer<QComboBox>& picker : pickers) {
        if (!picker) continue;
        if (QAbstractItemView* view = picker->view(); view != nullptr && receiver != nullptr) {
            QWidget* viewport = view->viewport();
            // A press on a real item is left to the view so that it can select. Empty space in the
            // list has no valid index and falls through to the tests below.
            if (receiver == viewport || viewport->isAncestorOf(receiver)) {
                const QPoint local = viewport->mapFromGlobal(position);
                if (viewport->rect().contains(local) && view->indexAt(local).isValid()) continue;
            }
        }
        // The press is consumed along with its release; if the combo box received it, it could
        // open the list it has just closed.
        if (mouse->button() == Qt::LeftButton && widget_under(picker.data(), position)) {
            picker->hidePopup();
            consume_release_ = true;
            event->accept();
            return true;
        }
        QWidget* popup = picker_popup(picker.data());
        // A press on the popup outside its items, such as on its frame, keeps it open.
        if (widget_under(popup, position)) continue;
        // Only a picker with an existing framed popup is closed by hand; for the others the press
        // simply passes on.
        if (const auto* framed = dynamic_cast<const FramedPopupPicker*>(picker.data());
            framed != nullptr && framed->framed_popup() != nullptr) {
            picker->hidePopup();
        }
    }
    return false;
}

void DropdownToggleGuard::queue_hover_refresh() {
    sync_anchors_.removeIf([](const QPointer<QWidget>& entry) { return entry.isNull(); });
    // One pending refresh serves all anchors, so several popups hiding together cause one mouse
    // move.
    if (sync_anchors_.isEmpty() || sync_queued_) return;
    sync_queued_ = true;
    QPointer<DropdownToggleGuard> self(this);
    // The zero delay lets the current event finish, and the popup with it, before hover is worked
    // out.
    QTimer::singleShot(0, this, guarded("drop-down hover refresh", [self] {
                           if (self) self->hover_refresh();
                       }));
}

void DropdownToggleGuard::hover_refresh() {
    sync_queued_ = false;
    // Leaves the anchors in place while a button is held, since a move without buttons would
    // contradict the drag.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
    const QList<QPointer<QWidget>> anchors = sync_anchors_;
    sync_anchors_.clear();
    if (anchors.isEmpty()) return;
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
        last_position_.reset();
        return;
    }
    // Uses the point of the last press or release, and the cursor when there was none, as after
    // Escape. It is reset so that a later refresh does not reuse it.
    const QPoint point = last_position_.value_or(QCursor::pos());
    last_position_.reset();
    std::vector<QWidget*> handled;
    for (const QPointer<QWidget>& anchor : anchors) {
        if (!anchor) continue;
        // An anchor whose window is not embedded in a scene has no proxy and needs no refresh
        // here.
        QGraphicsProxyWidget* proxy = anchor->window()->graphicsProxyWidget();
        if (proxy == nullptr || proxy->scene() == nullptr) continue;
        const QList<QGraphicsView*> views = proxy->scene()->views();
        for (QGraphicsView* view : views) {
            QWidget* viewport = view->viewport();
            // Two anchors in the same scene lead to the same viewport, which should get one move.
            if (std::find(handled.begin(), handled.end(), viewport) != handled.end()) continue;
            if (!viewport->isVisible()) continue;
            const QPoint local = viewport->mapFromGlobal(point);
            if (!viewport->rect().contains(local)) continue;
            QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(point), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
            handled.push_back(viewport);
        }
    }
}

}  // namespace lorvane::ui
