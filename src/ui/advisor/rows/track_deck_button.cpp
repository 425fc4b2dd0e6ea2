/*
 * Keeps a deck row's pin in step with the current deck and sends the track intent. A refresh
 * compares the code from the payload callback with that of the nearest TrackDeckOwner's deck and
 * derives the enabled, checked and text states. A click runs track(), which invokes the owner's
 * command, emits requested and refreshes again. The constructor does not refresh, so a new pin
 * stays enabled and unchecked until someone calls refresh().
 */
#include "ui/advisor/rows/track_deck_button.h"

#include <QIcon>
#include <QPainter>

#include "ui/canvas/window_geometry.h"
#include "ui/core/desktop_commands.h"
#include "ui/core/slot_guard.h"
#include "ui/core/value_metatype.h"

namespace lorvane::ui {

namespace {

constexpr std::string_view PIN_WHERE = "track deck pin";
constexpr const char* PIN_STYLE =
    "QPushButton{background:#112333;color:#e7d3ab;border:1px solid #706143;border-radius:9px;padding:4px 9px;"
    "font-size:11px;}QPushButton:hover{background:#203b49;border-color:#e0bd77;}QPushButton:checked{background:"
    "#32312c;border-color:#ddbd7c;}QPushButton:disabled{border-color:#263747;color:#657787;}";
// Appended after PIN_STYLE: the selector is equally specific, so the later padding wins and the
// icon fits the 34 px square.
constexpr const char* PIN_COMPACT_STYLE = "QPushButton{padding:4px;}";

// TrackDeckOwner is a plain interface and no QObject, hence dynamic_cast. The start widget itself
// counts.
TrackDeckOwner* pin_owner_from(QWidget* start) {
    for (QWidget* widget = start; widget != nullptr; widget = widget->parentWidget()) {
        if (auto* owner = dynamic_cast<TrackDeckOwner*>(widget)) return owner;
    }
    return nullptr;
}

// The visual's code: its deck_code, else its code; empty for none.
std::string pin_code(const Value& visual) {
    for (const char* key : {"deck_code", "code"}) {
        const Value& code = visual[key];
        if (code.is_string() && !code.as_string().empty()) return code.as_string();
    }
    return {};
}

}  // namespace

QPixmap track_target_pixmap() {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xe2, 0xc2, 0x84), 2.4));
    painter.setBrush(Qt::NoBrush);
    // Both circles centre on (20, 20): 9 + 22 / 2 and 17 + 6 / 2. The ticks cross the outer ring:
    // the top one runs from y 3 to 12, past the ring at y 9.
    painter.drawEllipse(QRectF(9, 9, 22, 22));
    painter.drawEllipse(QRectF(17, 17, 6, 6));
    painter.drawLine(QPointF(20, 3), QPointF(20, 12));
    painter.drawLine(QPointF(20, 28), QPointF(20, 37));
    painter.drawLine(QPointF(3, 20), QPointF(12, 20));
    painter.drawLine(QPointF(28, 20), QPointF(37, 20));
    return pixmap;
}

TrackDeckButton::TrackDeckButton(Payload payload, QWidget* parent, bool compact)
    : QPushButton(compact ? QString() : QString::fromLatin1(TRACK_DECK_TEXT), parent), payload_(std::move(payload)) {
    setIcon(QIcon(track_target_pixmap()));
    setIconSize(QSize(20, 20));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QString::fromLatin1(TRACK_DECK_TEXT));
    setToolTip(QString::fromUtf8(TRACK_DECK_TOOLTIP));
    setFixedHeight(34);
    QString style = QString::fromLatin1(PIN_STYLE);
    if (compact) {
        setFixedWidth(34);
        style += QString::fromLatin1(PIN_COMPACT_STYLE);
    }
    setStyleSheet(style);
    connect(this, &QPushButton::clicked, this, guarded(PIN_WHERE, [this] { track(); }));
}

void TrackDeckButton::set_remove_current(bool remove) { remove_current_ = remove; }

TrackDeckOwner* TrackDeckButton::owner() const {
    if (TrackDeckOwner* found = pin_owner_from(parentWidget())) return found;
    // Inside the design canvas the widget tree ends at the canvas: go on from
    // the window that shows it.
    QWidget* host = native_dialog_parent(const_cast<TrackDeckButton*>(this));
    // The ancestors were already searched above, so a host equal to window() could add no owner.
    if (host == nullptr || host == window()) return nullptr;
    return pin_owner_from(host);
}

void TrackDeckButton::refresh() {
    // An unset callback counts as no payload; the code then stays empty and the pin is disabled
    // and unchecked.
    const std::optional<Value> payload = payload_ ? payload_() : std::nullopt;
    const std::string code = payload ? pin_code((*payload)["visual"]) : std::string();
    setEnabled(!code.empty());
    bool checked = false;
    if (!code.empty()) {
        if (TrackDeckOwner* found = owner()) {
            const std::optional<Value> current = found->current_tracked_deck();
            if (current) {
                const Value& current_code = (*current)["visual"]["deck_code"];
                checked = current_code.is_string() && current_code.as_string() == code;
            }
        }
    }
    setChecked(checked);
    if (remove_current_) {
        setToolTip(QString::fromLatin1(TRACK_DECK_REMOVE));
        setAccessibleName(QString::fromLatin1(TRACK_DECK_REMOVE));
    } else {
        setToolTip(checked ? QString::fromLatin1(TRACK_DECK_CURRENT_TOOLTIP) : QString::fromUtf8(TRACK_DECK_TOOLTIP));
        setAccessibleName(QString::fromLatin1(TRACK_DECK_TEXT));
    }
}

void TrackDeckButton::track() {
    if (remove_current_) {
        Q_EMIT clearRequested();
        return;
    }
    // Asked again at click time, so the intent carries the row's present list and not the one seen
    // by the last refresh.
    const std::optional<Value> payload = payload_ ? payload_() : std::nullopt;
    if (!payload) return;
    if (TrackDeckOwner* found = owner()) {
        if (UiCommandBridge* bridge = desktop_commands(found->track_command_host())) {
            (void)bridge->invoke(TRACK_DECK_COMMAND, {*payload});
        }
    }
    // Emitted even when no owner or command bridge was found.
    Q_EMIT requested(QVariant::fromValue(*payload));
    // The click has already toggled this checkable button; refresh() sets the mark back to what
    // the owner reports as current.
    refresh();
}

}  // namespace lorvane::ui
