/*
 * Draws round class-icon badges, each with a popover giving the win rate and record against one
 * opponent. A strip builds one badge per record; a badge owns its popover and registers with one
 * application-wide router. Popovers open from the badge's own enter, focus and click events, or
 * from the router, which filters application events, queues a poll and compares the cursor with
 * the registered badges. Both paths end in present(), which sizes, places and then shows the
 * popover.
 */
#include "ui/advisor/wheel/best_against.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "base/rounding.h"
#include "cards/classes/class_colors.h"
#include "features/advisor/geometry/popover_placement.h"
#include "features/advisor/models/model_values.h"
#include "ui/canvas/dropdown_toggle_guard.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/fonts.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {
namespace {

QString badge_qt_text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string badge_class_of(const Value& badge) { return advisor::detail::text(badge["class_name"]); }

QColor badge_accent(const Value& badge) {
    return QColor(badge_qt_text(cards::class_theme(badge_class_of(badge))["accent"].as_string()));
}

// Integers pass unchanged, finite fractions round half to even (2.5 gives 2, 3.5 gives 4), and
// anything else, NaN and infinity included, counts as 0.
std::int64_t badge_count_of(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_number() && std::isfinite(value.as_double())) return round_half_even(value.as_double());
    return 0;
}

// Entering or focusing opens a popover only where the router would keep one
// open: Qt replays an enter to the widget under the pointer whenever a window
// closes, also while the application is in the background or a popup is up.
bool badge_may_open() {
    return QGuiApplication::applicationState() == Qt::ApplicationActive && QApplication::activePopupWidget() == nullptr;
}

bool badge_visible_popup_open() {
    DropdownToggleGuard* guard = application_dropdown_toggle_guard();
    if (guard == nullptr) return false;
    const QList<QPointer<QWidget>> popups = guard->open_popups();
    return std::any_of(popups.begin(), popups.end(),
                       [](const QPointer<QWidget>& popup) { return popup && popup->isVisible(); });
}

// The scene views of a badge inside the scaled canvas; empty elsewhere.
// `embedded` tells whether its top level sits in a proxy at all.
QList<QGraphicsView*> badge_scene_views(const QWidget* badge, bool& embedded) {
    embedded = false;
    const QWidget* top = badge->window();
    // Qt embeds whole top-level widgets, so the proxy belongs to the badge's window and not to the
    // badge.
    QGraphicsProxyWidget* proxy = top == nullptr ? nullptr : top->graphicsProxyWidget();
    if (proxy == nullptr) return {};
    embedded = true;
    if (proxy->scene() == nullptr) return {};
    return proxy->scene()->views();
}

bool badge_holds_cursor(const BestAgainstBadge* badge, const QPoint& cursor) {
    if (badge == nullptr || !badge->isVisible() || !badge->isEnabled()) return false;
    // Each ancestor must contain the cursor too: a badge scrolled out of its parent's area still
    // reports isVisible(), but the parent's rectangle no longer holds the point.
    for (const QWidget* widget = badge; widget != nullptr; widget = widget->parentWidget()) {
        if (!widget->rect().contains(widget->mapFromGlobal(cursor))) return false;
    }
    bool embedded = false;
    const QList<QGraphicsView*> views = badge_scene_views(badge, embedded);
    if (!embedded) return true;
    // A scene can extend past what a view shows, so some visible viewport must hold the cursor as
    // well. Without a view the answer is false.
    return std::any_of(views.begin(), views.end(), [&cursor](const QGraphicsView* view) {
        if (view == nullptr || !view->isVisible()) return false;
        const QWidget* viewport = view->viewport();
        return viewport->rect().contains(viewport->mapFromGlobal(cursor));
    });
}

// For an embedded badge window() is the top level inside the scene, while QApplication::widgetAt()
// finds the view. Returning the view's window lets target_at() compare the two.
QWidget* badge_host_window(const BestAgainstBadge* badge) {
    bool embedded = false;
    const QList<QGraphicsView*> views = badge_scene_views(badge, embedded);
    if (!views.isEmpty() && views.first() != nullptr) return views.first()->window();
    return badge->window();
}

}  // namespace

std::string best_against_rate_text(const Value& record) {
    const auto rate = advisor::detail::number(record["winrate"]);
    if (!rate) return {};
    return advisor::detail::percent_text(*rate);
}

// For 12 games, 7 wins and 5 losses this gives "12 games · 7W / 5L". Each count comes from its own
// field; none is derived from the others.
std::string best_against_record_text(const Value& record) {
    std::string text = std::to_string(badge_count_of(record["games"]));
    text.append(" games · ");
    text.append(std::to_string(badge_count_of(record["wins"])));
    text.append("W / ");
    text.append(std::to_string(badge_count_of(record["losses"])));
    text.append("L");
    return text;
}

std::string best_against_caption(const Value& record) {
    const Value& source = record["source"];
    if (source.is_string() && source.as_string() == BEST_AGAINST_GLOBAL_SOURCE) return BEST_AGAINST_GLOBAL_CAPTION;
    return BEST_AGAINST_ESTIMATE_CAPTION;
}

// --- badge -------------------------------------------------------------------

BestAgainstBadge::BestAgainstBadge(Value badge, QWidget* parent) : QToolButton(parent), badge_(std::move(badge)) {
    setFixedSize(34, 34);
    setIconSize(QSize(26, 26));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Best against ") + badge_qt_text(advisor::detail::text(badge_["opponent"])));
    class_pixmap_ = class_icon_pixmap(badge_class_of(badge_));
    if (class_pixmap_.isNull()) {
        setText(QStringLiteral("?"));
    } else {
        setIcon(QIcon(class_pixmap_));
    }
    // The popover is a child of the badge and is deleted with it. It takes its texts from badge_
    // once, here; present() sets only the icon.
    popup_ = new BestAgainstPopup(badge_, this);
    if (BadgeHoverRouter* router = badge_hover_router(); router != nullptr) router->register_badge(this);
    connect(this, &QToolButton::clicked, this, guarded("best-against click", [this] { show_details(); }));
    // Scrolling or hiding an ancestor can take the badge away from its popover, so the whole
    // parent chain is watched. It is walked once, with the parents the badge has at this point.
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
    }
}

void BestAgainstBadge::show_details() { popup_->present(this); }

void BestAgainstBadge::hide_details() { popup_->hide(); }

bool BestAgainstBadge::eventFilter(QObject* watched, QEvent* event) {
    // Only observes: the event goes on to the base class, so the ancestor still scrolls or hides.
    if (watched != popup_ && (event->type() == QEvent::Hide || event->type() == QEvent::Wheel)) {
        auto body = [this] { hide_details(); };
        run_guarded("best-against ancestor", body);
    }
    return QToolButton::eventFilter(watched, event);
}

void BestAgainstBadge::enterEvent(QEnterEvent* event) {
    QToolButton::enterEvent(event);
    auto body = [this] {
        if (badge_may_open()) show_details();
    };
    run_guarded("best-against enter", body);
}

void BestAgainstBadge::leaveEvent(QEvent* event) {
    QToolButton::leaveEvent(event);
    auto body = [this] { hide_details(); };
    run_guarded("best-against leave", body);
}

// Opens the popover for keyboard users. A poll leaves it open unless the router had made this
// badge active, because it closes only the active badge's popover.
void BestAgainstBadge::focusInEvent(QFocusEvent* event) {
    QToolButton::focusInEvent(event);
    auto body = [this] {
        if (badge_may_open()) show_details();
    };
    run_guarded("best-against focus", body);
}

void BestAgainstBadge::focusOutEvent(QFocusEvent* event) {
    QToolButton::focusOutEvent(event);
    auto body = [this] { hide_details(); };
    run_guarded("best-against blur", body);
}

// The popover is a window of its own, so it is closed explicitly when its badge goes out of view.
void BestAgainstBadge::hideEvent(QHideEvent* event) {
    QToolButton::hideEvent(event);
    auto body = [this] { hide_details(); };
    run_guarded("best-against hide", body);
}

void BestAgainstBadge::paintEvent(QPaintEvent* /*event*/) {
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const bool hovered = pointer_hover_ || underMouse() || hasFocus();
        // The 2 px pen is centred on the edge, so a 1 px inset keeps the ring whole: in a 34 px
        // badge the circle is 32 px wide and its stroke ends at the border.
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setBrush(hovered ? QColor(0x20, 0x33, 0x49) : QColor(0x09, 0x14, 0x22));
        painter.setPen(QPen(hovered ? badge_accent(badge_) : QColor(0xa5, 0x8a, 0x55), 2.0));
        painter.drawEllipse(circle);
        if (!class_pixmap_.isNull()) {
            painter.drawPixmap(QRectF(rect()).adjusted(4, 4, -4, -4), class_pixmap_, QRectF(class_pixmap_.rect()));
        } else {
            painter.setPen(QColor(0xe8, 0xd9, 0xb7));
            painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("?"));
        }
    };
    run_guarded("best-against paint", body);
}

// --- popover -----------------------------------------------------------------

BestAgainstPopup::BestAgainstPopup(const Value& badge, QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget |
                         Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput) {
    // Flags and attributes keep the popover passive: it takes no focus, activation or mouse input,
    // so opening it does not pull the pointer off the badge. Bypassing the proxy makes it a real
    // top-level window in screen coordinates, even when the badge lives in a scene.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(BEST_AGAINST_POPUP_WIDTH);
    setStyleSheet(QStringLiteral("QLabel{background:transparent;border:0;color:#dfdfdc;}"));
    ensure_system_fonts({{QStringLiteral("Georgia"), {QStringLiteral("georgia.ttf")}},
                         {QStringLiteral("Bahnschrift"), {QStringLiteral("bahnschrift.ttf")}}});

    auto* layout = new QVBoxLayout(this);
    // These margins fit both arrow sides: paintEvent() starts the body at y 10 at the latest and
    // ends it 11 px above the bottom at the earliest, so the content stays inside.
    layout->setContentsMargins(18, 18, 18, 25);
    layout->setSpacing(9);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(13);
    icon_ = new QLabel(this);
    icon_->setFixedSize(48, 48);
    heading->addWidget(icon_);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    auto* eyebrow = new QLabel(QString::fromUtf8(BEST_AGAINST_EYEBROW), this);
    eyebrow->setStyleSheet(
        QStringLiteral("color:#d9b875;font-family:Bahnschrift;font-size:11px;letter-spacing:1.5px;"));
    names->addWidget(eyebrow);
    title_ = new QLabel(badge_qt_text(advisor::detail::text(badge["opponent"])), this);
    title_->setWordWrap(true);
    title_->setStyleSheet(QStringLiteral("color:#f2dfb7;font-family:Georgia;font-size:18px;font-weight:600;"));
    names->addWidget(title_);
    heading->addLayout(names, 1);
    layout->addLayout(heading);

    auto* rule = new QFrame(this);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background:#6b624b;border:0;"));
    layout->addWidget(rule);

    auto* result = new QHBoxLayout;
    result->setSpacing(12);
    rate_ = new QLabel(badge_qt_text(best_against_rate_text(badge)), this);
    rate_->setStyleSheet(QStringLiteral("color:%1;font-family:Bahnschrift;font-size:29px;font-weight:600;")
                             .arg(badge_accent(badge).name()));
    result->addWidget(rate_);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    const QString line_style = QStringLiteral("color:#c3cedb;font-family:Bahnschrift;font-size:12px;");
    auto* record_title = new QLabel(QString::fromUtf8(BEST_AGAINST_RECORD_TITLE), this);
    record_title->setStyleSheet(line_style);
    lines->addWidget(record_title);
    record_ = new QLabel(badge_qt_text(best_against_record_text(badge)), this);
    record_->setStyleSheet(line_style);
    lines->addWidget(record_);
    result->addLayout(lines);
    result->addStretch(1);
    layout->addLayout(result);

    caption_ = new QLabel(badge_qt_text(best_against_caption(badge)), this);
    caption_->setStyleSheet(QStringLiteral("color:#96a9bd;font-family:Bahnschrift;font-size:11px;"));
    layout->addWidget(caption_);
}

void BestAgainstPopup::present(QWidget* anchor) {
    if (anchor == nullptr) return;
    const auto* badge = qobject_cast<const BestAgainstBadge*>(anchor);
    const QPixmap source = badge != nullptr ? badge->class_pixmap() : QPixmap();
    if (source.isNull()) {
        icon_->clear();
    } else {
        const double ratio = anchor->devicePixelRatioF();
        // Scaled in device pixels and tagged with the ratio, the icon stays 48 logical px and
        // sharp: a ratio of 1.5 gives 72 pixels. Redone on each call, as the ratio can change with
        // the screen.
        const int side = static_cast<int>(round_half_even(48.0 * ratio));
        QPixmap scaled = source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        icon_->setPixmap(scaled);
    }
    // The order matters: reposition() reads width() and height(), so the size is settled first,
    // and showing last keeps the popover from appearing at its old place.
    adjustSize();
    reposition(anchor);
    show();
}

void BestAgainstPopup::reposition(QWidget* anchor) {
    if (anchor == nullptr) return;
    QScreen* screen = anchor->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    const QPoint top_left = anchor->mapToGlobal(QPoint(0, 0));
    // Mapping both corners carries a canvas scale into the height. QRect's bottom is y + height -
    // 1, hence the + 1 below: 34 px unscaled gives 33 - 0 + 1 = 34.
    const QPoint bottom_left = anchor->mapToGlobal(anchor->rect().bottomLeft());
    const advisor::PixelRect anchor_rect{top_left.x(), top_left.y(), anchor->width(),
                                         bottom_left.y() - top_left.y() + 1};
    const advisor::PopoverPlacement placement = advisor::place_popover(
        {available.x(), available.y(), available.width(), available.height()}, anchor_rect, {width(), height()});
    arrow_x_ = placement.arrow_x;
    below_ = placement.below;
    const QPoint target(placement.corner.x, placement.corner.y);
    // The router calls this on repeated polls, so an unchanged position is not set again. The
    // repaint still follows, since the arrow may have changed alone.
    if (pos() != target) move(target);
    update();
}

void BestAgainstPopup::paintEvent(QPaintEvent* /*event*/) {
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const double h = height();
        // One side is kept free for the arrow. At a height of 200 the body spans y 10 to 198 with
        // the tip at 1 when below, or y 1 to 189 with the tip at 198 when above.
        const QRectF body_rect = below_ ? QRectF(1, 10, w - 2, h - 12) : QRectF(1, 1, w - 2, h - 12);
        QPainterPath shape;
        shape.addRoundedRect(body_rect, 10, 10);
        const double edge = below_ ? body_rect.top() : body_rect.bottom();
        const double tip = below_ ? edge - 9 : edge + 9;
        QPainterPath arrow;
        arrow.addPolygon(QPolygonF({QPointF(arrow_x_ - 9, edge), QPointF(arrow_x_ + 9, edge), QPointF(arrow_x_, tip)}));
        arrow.closeSubpath();
        // Uniting the paths gives a single outline, so no border line is drawn between body and
        // arrow.
        const QPainterPath outline = shape.united(arrow);
        painter.setBrush(QColor(0x0b, 0x19, 0x28));
        painter.setPen(QPen(QColor(0xbd, 0x9b, 0x61), 1.1));
        painter.drawPath(outline);
    };
    run_guarded("best-against popover paint", body);
}

// --- strip -------------------------------------------------------------------

BestAgainstStrip::BestAgainstStrip(const Value& records, QWidget* parent) : QWidget(parent) {
    setStyleSheet(QStringLiteral("background:transparent;"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    // Badges keep the order of the records and belong to the strip; badges_ only points at them.
    for (const Value& record : advisor::detail::items(records)) {
        auto* badge = new BestAgainstBadge(record, this);
        layout->addWidget(badge);
        badges_.push_back(badge);
    }
    resize(sizeHint());
}

// --- router ------------------------------------------------------------------

BadgeHoverRouter::BadgeHoverRouter(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("_best_against_hover_router"));
    // Only the interval is set here; poll() starts the timer when a badge comes under the cursor
    // and stops it when none is.
    timer_.setInterval(BEST_AGAINST_POLL_MS);
    connect(&timer_, &QTimer::timeout, this, guarded("best-against timer poll", [this] { poll(); }));
}

// Runs from the badge's constructor, so the pointer is only stored. Null and known badges are
// ignored; entries are weak and turn null when their badge is destroyed.
void BadgeHoverRouter::register_badge(BestAgainstBadge* badge) {
    if (badge == nullptr) return;
    for (const auto& entry : badges_) {
        if (entry.data() == badge) return;
    }
    badges_.emplace_back(badge);
}

std::size_t BadgeHoverRouter::badge_count() const {
    return static_cast<std::size_t>(
        std::count_if(badges_.begin(), badges_.end(), [](const QPointer<BestAgainstBadge>& entry) {
            return !entry.isNull();
        }));
}

// Installed on the application, so it sees the events of all its GUI objects and must stay cheap:
// it only queues a poll and lets the event go on.
bool BadgeHoverRouter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
        case QEvent::Wheel:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate: {
            auto body = [this] { schedule(); };
            run_guarded("best-against router event", body);
            break;
        }
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

// Folds a burst of events into one poll. The zero timer lets the current event finish first, so
// poll() sees its results. scheduled_ counts queued polls, not events.
void BadgeHoverRouter::schedule() {
    if (queued_) return;
    queued_ = true;
    ++scheduled_;
    QTimer::singleShot(0, this, guarded("best-against poll", [this] { poll(); }));
}

BestAgainstBadge* BadgeHoverRouter::target_at(const QPoint& cursor) const {
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) return nullptr;
    if (QApplication::activePopupWidget() != nullptr) return nullptr;
    if (badge_visible_popup_open()) return nullptr;
    QWidget* under = QApplication::widgetAt(cursor);
    if (under == nullptr) return nullptr;
    const QWidget* window = under->window();
    for (const QPointer<BestAgainstBadge>& badge : badges_) {
        if (!badge || !badge_holds_cursor(badge.data(), cursor)) continue;
        // A badge's rectangle can hold the cursor while another window covers it, so the window
        // found under the cursor must be the one that shows the badge.
        if (badge_host_window(badge.data()) == window) return badge.data();
    }
    return nullptr;
}

void BadgeHoverRouter::poll() {
    // Cleared first, so that events raised by the work below can queue a fresh poll.
    queued_ = false;
    // Must come before the visibility check, which uses the pointers without a null test.
    std::erase_if(badges_, [](const QPointer<BestAgainstBadge>& entry) { return entry.isNull(); });
    const bool any_visible = std::any_of(badges_.begin(), badges_.end(),
                                         [](const QPointer<BestAgainstBadge>& badge) { return badge->isVisible(); });
    if (!any_visible) {
        active_.clear();
        timer_.stop();
        return;
    }
    BestAgainstBadge* target = target_at(QCursor::pos());
    // Undoes hover on the badge the router had made active and on no other, so a popover opened by
    // focus elsewhere stays.
    if (active_ && active_.data() != target) {
        active_->set_pointer_hover(false);
        active_->hide_details();
        active_->update();
    }
    active_ = target;
    if (target == nullptr) {
        timer_.stop();
        return;
    }
    target->set_pointer_hover(true);
    // A popover closed by a wheel or leave event reopens here if the cursor still holds the badge;
    // an open one follows a badge that has moved.
    if (target->popup()->isHidden()) {
        target->show_details();
    } else {
        target->popup()->reposition(target);
    }
    target->update();
    // While a badge is active the timer repeats the check, so a change that sends none of the
    // filtered events is still noticed.
    if (!timer_.isActive()) timer_.start();
}

BadgeHoverRouter* badge_hover_router() {
    // Created on first use and owned by the application. The weak pointer turns null when that
    // object is destroyed, so a later application gets a new router. Without an application the
    // result is null.
    static QPointer<BadgeHoverRouter> router;
    if (!router) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return nullptr;
        router = new BadgeHoverRouter(application);
        application->installEventFilter(router.data());
    }
    return router.data();
}

}  // namespace lorvane::ui
