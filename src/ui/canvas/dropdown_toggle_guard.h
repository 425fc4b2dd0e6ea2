#pragma once

// DropdownToggleGuard: one application-wide rule for dismissing drop-down
// lists and popup windows, including those opened from the scaled canvas. A
// second click on the face of an open drop-down closes it (and its release
// does not reopen it); a click outside closes it; Escape and leaving the
// application close everything; and after a popup over the canvas closes,
// the widget under the pointer gets its hover state at once.

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <optional>

class QComboBox;
class QWidget;

namespace lorvane::ui {

// A drop-down that shows its own framed popup window instead of the combo
// box's list container.
class FramedPopupPicker {
public:
    virtual ~FramedPopupPicker() = default;
    // The framed popup window, or null before it exists.
    [[nodiscard]] virtual QWidget* framed_popup() const = 0;

protected:
    FramedPopupPicker() = default;
    FramedPopupPicker(const FramedPopupPicker&) = default;
    FramedPopupPicker& operator=(const FramedPopupPicker&) = default;
};

class DropdownToggleGuard : public QObject {
    Q_OBJECT

public:
    explicit DropdownToggleGuard(QObject* parent = nullptr);

    // Closes every open drop-down (through its hidePopup) and popup window.
    void close_all();
    [[nodiscard]] bool consume_release() const noexcept { return consume_release_; }
    // The drop-down popup windows it has seen open and not yet closed.
    [[nodiscard]] QList<QPointer<QWidget>> open_popups() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool filter(QObject* watched, QEvent* event);
    void visibility_changed(QWidget* widget, bool shown);
    bool press(QObject* watched, QEvent* event);
    void queue_hover_refresh();
    void hover_refresh();
    void prune();

    QList<QPointer<QComboBox>> open_pickers_;
    QList<QPointer<QWidget>> open_popups_;
    bool consume_release_ = false;
    QList<QPointer<QWidget>> sync_anchors_;
    bool sync_queued_ = false;
    std::optional<QPoint> last_position_;
};

// Installs the application's one guard unless it has one; returns the guard
// (null without an application object).
DropdownToggleGuard* install_dropdown_toggle_guard();
// The application's guard when one is installed, else null.
[[nodiscard]] DropdownToggleGuard* application_dropdown_toggle_guard();

// The popup window a drop-down shows its items in.
[[nodiscard]] QWidget* picker_popup(QComboBox* picker);

}  // namespace lorvane::ui
