/*
 * Runs a guided tour on an overlay that dims the window, leaves a rounded opening around the
 * current step's widget and shows a card of text beside it. Starting or changing a step goes
 * through show_step, which ends in reposition; a timer then calls reposition again and again, so
 * the opening follows a widget that moves, scrolls or disappears. reposition refills the card only
 * when its signature changes, and repaints only when something moved. The card is painted through
 * a caching effect, which an event filter on the card and its children marks as outdated. finish
 * ends the tour by every route.
 */
#include "ui/help/application_tour.h"

#include <QFrame>
#include <QGraphicsEffect>
#include <QImage>
#include <QPaintEngine>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "features/help/tour_geometry.h"
#include "ui/core/slot_guard.h"
#include "ui/help/help_host.h"
#include "ui/theme/style.h"
#include "ui/widgets/navigation_icons.h"

namespace lorvane::ui {
namespace {

namespace tour = help::tour;

// About 16 checks a second. The target's movement is polled, not signalled, so this is also how
// far the spotlight can lag behind it.
constexpr int kTourTickMs = 60;
constexpr const char* kTourPanorama = "advisor_mira_panorama.png";

// The selectors match object names set in build_card, so rename both together. The 1 pixel border
// and 14 pixel radius must stay within the rim of 2 and corner of 15 that the cache and the
// overlay's paintEvent use to decide which part of the card is opaque.
constexpr const char* kTourCardStyle = R"qss(
QFrame#guidedTourCard { background: #142138; border: 1px solid #c8ac73; border-radius: 14px; }
QFrame#guidedTourCard QWidget { font-family: "Segoe UI"; }
QFrame#guidedTourCard QLabel { color: #d6e0ef; font-size: 13px; background: transparent; border: 0; }
QFrame#guidedTourCard QPushButton { background: #354155; color: #f1f4fa; border: 1px solid #657186;
    border-radius: 8px; padding: 10px 14px; font-size: 13px; }
QFrame#guidedTourCard QPushButton:hover { background: #43536b; }
QFrame#guidedTourCard QPushButton#tourNext { background: #e6cc9b; color: #2b251b; border: 1px solid #fae7b7; }
QFrame#guidedTourCard QPushButton#tourNext:hover { background: #f2dfb9; }
QFrame#guidedTourCard QToolButton#tourClose { background: rgba(9, 18, 36, 180); color: #c0ccdf;
    border: 1px solid #526078; border-radius: 8px; }
QFrame#guidedTourCard QPushButton:focus, QFrame#guidedTourCard QToolButton#tourClose:focus {
    border: 2px solid #b8d1ff; }
QFrame#tourDivider { background: #34435a; border: 0; }
)qss";

// Plain text format keeps characters such as "<" in a lesson literal, where Qt's automatic
// detection could read them as markup.
QLabel* tour_label(QWidget* parent, bool wrap) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

QString tour_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Each arg call fills the lowest remaining marker, so the order of the calls matters. For
// "#e5cf9e", 10 and false the result is "color:#e5cf9e;font-size:10px;background:transparent;".
QString tour_label_style(const char* colour, int px, bool bold) {
    return QStringLiteral("color:%1;font-size:%2px;%3background:transparent;")
        .arg(QLatin1String(colour))
        .arg(px)
        .arg(bold ? QStringLiteral("font-weight:600;") : QString());
}

// A failed asset lookup must not stop the tour: the null pixmap leaves the header with its flat
// colour and shade.
QPixmap tour_panorama(const HelpHost& host) {
    try {
        return QPixmap(QString::fromStdString(package_asset(kTourPanorama, host.assets_root()).string()));
    } catch (...) {
        return {};
    }
}

}  // namespace

// The card's opaque body does not depend on what lies below it, so a repaint
// that changed nothing copies the body painted last time and paints only the
// rim and the rounded corners, through which the dim layer shows, afresh.
// Only plain image targets (the backing store, QWidget::render into a
// QImage) use the copy, and they paint the card through QWidget::render,
// which also places it right when the overlay itself is the rendered root;
// every other target paints the source live.
class BriefingCardCache final : public QGraphicsEffect {
public:
    explicit BriefingCardCache(QWidget* card) : QGraphicsEffect(card), card_(card) {}

    // Must be called whenever the card's look may have changed; until then draw goes on copying
    // the old body.
    void invalidate() noexcept { valid_ = false; }

protected:
    void draw(QPainter* painter) override {
        QPaintDevice* device = painter->device();
        const QTransform transform = painter->deviceTransform();
        // The copy is made pixel for pixel, so it needs an image target with no scaling or
        // rotation, a device ratio of 1, full opacity and a whole-pixel offset. An offset of 12.5,
        // for example, goes to drawSource.
        const bool plain = device != nullptr && device->devType() == QInternal::Image &&
                           transform.type() <= QTransform::TxTranslate && device->devicePixelRatio() == 1.0 &&
                           painter->opacity() == 1.0 && transform.dx() == std::floor(transform.dx()) &&
                           transform.dy() == std::floor(transform.dy());
        if (!plain) {
            drawSource(painter);
            return;
        }
        auto* image = static_cast<QImage*>(device);
        const QRect card = card_->rect();
        const QRect inner = card.adjusted(kRim, kRim, -kRim, -kRim);
        // Two overlapping rectangles form a cross that leaves out the rim and the corners. For a
        // card of 400 by 300, inner is 396 by 296 and the cross is 370 by 296 joined with 396 by
        // 270, so a 13 by 13 square is missing at each corner of inner.
        QRegion body(card.adjusted(kCorner, kRim, -kCorner, -kRim));
        body += QRegion(card.adjusted(kRim, kCorner, -kRim, -kCorner));
        const QPoint origin(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
        const QRect on_device = inner.translated(origin);
        // The copy is used only at the size and pixel format it was taken in; any difference falls
        // through to a full render, which may replace it.
        if (valid_ && cached_.size() == inner.size() && cached_.format() == image->format()) {
            painter->save();
            // The stored image also holds the corners, blended with whatever dim lay below at that
            // time. The clip keeps those old pixels out, and intersecting preserves the clip the
            // painter already had.
            painter->setClipRegion(body, Qt::IntersectClip);
            painter->drawImage(inner.topLeft(), cached_);
            painter->restore();
            // Draws the rest live. Passing DrawChildren without DrawWindowBackground keeps the
            // area outside the rounded corners see-through.
            card_->render(painter, QPoint(), QRegion(card) - body, QWidget::DrawChildren);
            return;
        }
        card_->render(painter, QPoint(), QRegion(card), QWidget::DrawChildren);
        // During a partial repaint the system clip covers only the changed area, and the remaining
        // pixels of the image were not drawn by this call. The copy is taken only if the clip
        // holds the whole inner box; an empty region means that there is no clip.
        const QRegion clip = painter->paintEngine() ? painter->paintEngine()->systemClip() : QRegion();
        const bool whole = clip.isEmpty() || (clip & QRegion(on_device)) == QRegion(on_device);
        // QImage::copy fills parts outside the image with blank pixels, so a card that reaches
        // over the edge is not stored.
        if (whole && image->rect().contains(on_device) && !inner.isEmpty()) {
            cached_ = image->copy(on_device);
            valid_ = true;
        }
    }

private:
    // These two values are repeated in ApplicationTour::paintEvent, which leaves the same cross
    // undimmed. Change them together, or pixels around the card lose their dim layer.
    static constexpr int kRim = 2;
    static constexpr int kCorner = 15;
    QWidget* card_;
    QImage cached_;
    bool valid_ = false;
};

BriefingArt::BriefingArt(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {}

void BriefingArt::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scaled_ = {};
    composed_ = {};
    // With no area composed_ stays null, and paintEvent draws nothing.
    if (width() <= 0 || height() <= 0) return;
    if (!picture_.isNull()) {
        // Scaled to cover the whole header, so the picture matches it in one direction and may
        // overhang in the other.
        scaled_ = picture_.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    // The header is drawn once per size; every later paint copies it.
    composed_ = QPixmap(size());
    composed_.fill(Qt::transparent);
    QPainter painter(&composed_);
    painter.setRenderHint(QPainter::Antialiasing);
    // The radius of 13 is the card's 14 less its 1 pixel border, so the picture follows the inside
    // of the frame.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 13, 13);
    painter.setClipPath(clip);
    painter.fillRect(rect(), QColor(0x10, 0x1d, 0x30));
    if (!scaled_.isNull()) {
        // The overhang is split unevenly: a picture scaled to 520 for a header of 400 gets x =
        // -90, which cuts 90 pixels on the left and 30 on the right. Vertically, 24% is cut at the
        // top.
        const int x = static_cast<int>(std::nearbyint((width() - scaled_.width()) * 0.75));
        const int y = static_cast<int>(std::nearbyint((height() - scaled_.height()) * 0.24));
        painter.drawPixmap(x, y, scaled_);
    }
    // Nearly opaque on the left, where the labels stand, and almost clear on the right, where the
    // picture shows.
    QLinearGradient shade(0, 0, width(), 0);
    shade.setColorAt(0, QColor(12, 25, 45, 232));
    shade.setColorAt(1, QColor(12, 25, 45, 17));
    painter.fillRect(rect(), shade);
}

void BriefingArt::paintEvent(QPaintEvent*) {
    if (composed_.isNull()) return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, composed_);
}

LessonRow::LessonRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    symbol_ = new QLabel(this);
    symbol_->setFixedSize(40, 40);
    symbol_->setAlignment(Qt::AlignCenter);
    symbol_->setStyleSheet(QStringLiteral("background:#23354e;border-radius:11px;"));
    row->addWidget(symbol_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    headline_ = tour_label(this, true);
    detail_ = tour_label(this, true);
    column->addWidget(headline_);
    column->addWidget(detail_);
    row->addLayout(column, 1);
}

// Called again for each step, since the rows are reused; text, icon and font sizes are therefore
// all set every time. Compact mode makes both fonts one pixel smaller.
void LessonRow::set_lesson(const tour::Lesson& lesson, bool compact) {
    symbol_->setPixmap(navigation_icon(lesson.icon).pixmap(22, 22));
    headline_->setText(tour_text(lesson.headline));
    detail_->setText(tour_text(lesson.detail));
    headline_->setStyleSheet(tour_label_style("#f1eee7", compact ? 13 : 14, true));
    detail_->setStyleSheet(tour_label_style("#aebed4", compact ? 11 : 12, false));
}

BriefingProgress::BriefingProgress(QWidget* parent) : QWidget(parent) {
    setFixedSize(static_cast<int>(tour::PROGRESS_WIDTH), static_cast<int>(tour::PROGRESS_HEIGHT));
}

void BriefingProgress::set_progress(int index, int total) {
    index_ = index;
    total_ = total;
    update();
}

// The segments are computed afresh from the index and total at each paint, so set_progress only
// has to store the two numbers and ask for an update.
void BriefingProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const tour::ProgressSegment& segment : tour::progress_segments(index_, total_)) {
        painter.setBrush(segment.lit ? QColor(0xe2, 0xc6, 0x8f) : QColor(0x46, 0x52, 0x69));
        const geometry::RectF& r = segment.rect;
        painter.drawRoundedRect(QRectF(r.x, r.y, r.width, r.height), 2, 2);
    }
}

// The overlay is a child of the host's window and keeps the host by reference, so the host must
// outlive it. Without a system background, the window stays visible through the translucent paint.
ApplicationTour::ApplicationTour(HelpHost& host, std::vector<TourStep> steps)
    : QWidget(&host.window()), host_(host), steps_(std::move(steps)) {
    setObjectName(QStringLiteral("applicationTour"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    build_card();

    const auto bind_key = [this](Qt::Key key, const char* where, auto action) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // The keys work only while the overlay or one of its children has the focus, which
        // show_step ensures by focusing the Next button.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, guarded(where, action));
    };
    bind_key(Qt::Key_Escape, "ApplicationTour.escape", [this] { finish(false); });
    bind_key(Qt::Key_Right, "ApplicationTour.right", [this] { next(); });
    bind_key(Qt::Key_Left, "ApplicationTour.left", [this] { back(); });

    timer_ = new QTimer(this);
    timer_->setInterval(kTourTickMs);
    connect(timer_, &QTimer::timeout, this, guarded("ApplicationTour.tick", [this] { reposition(); }));
    // An explicit hide keeps the overlay from appearing together with its parent window; only
    // start shows it.
    hide();
}

// Builds the card once, with empty texts. show_step and lay_out_content fill the same widgets for
// every step.
void ApplicationTour::build_card() {
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("guidedTourCard"));
    card_->setAccessibleName(QStringLiteral("Guided tour"));
    card_->setStyleSheet(QString::fromLatin1(kTourCardStyle));
    auto* outer = new QVBoxLayout(card_);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    header_ = new BriefingArt(tour_panorama(host_), card_);
    auto* header_layout = new QVBoxLayout(header_);
    header_layout->setContentsMargins(18, 14, 18, 14);
    header_layout->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    counter_ = tour_label(header_, false);
    counter_->setStyleSheet(tour_label_style("#e5cf9e", 10, false));
    top->addWidget(counter_, 0, Qt::AlignVCenter);
    top->addStretch(1);
    close_ = new QToolButton(header_);
    close_->setObjectName(QStringLiteral("tourClose"));
    close_->setFixedSize(28, 28);
    close_->setIcon(navigation_icon("close"));
    close_->setIconSize(QSize(14, 14));
    close_->setAccessibleName(QStringLiteral("Close tour"));
    close_->setToolTip(QStringLiteral("Close tour · Esc"));
    close_->setCursor(Qt::PointingHandCursor);
    connect(close_, &QToolButton::clicked, this, guarded("ApplicationTour.close", [this] { finish(false); }));
    top->addWidget(close_);
    header_layout->addLayout(top);
    header_layout->addStretch(1);
    speaker_ = tour_label(header_, false);
    speaker_->setText(QStringLiteral("Captain Mira"));
    speaker_->setStyleSheet(tour_label_style("#f5e1b8", 12, false));
    header_layout->addWidget(speaker_);
    outer->addWidget(header_);

    content_ = new QWidget(card_);
    auto* column = new QVBoxLayout(content_);
    title_ = tour_label(content_, true);
    body_ = tour_label(content_, true);
    column->addWidget(title_);
    column->addWidget(body_);
    // The loop variable is a reference to the pointer, so this fills the array itself. Rows that a
    // step does not need are hidden, not deleted.
    for (LessonRow*& lesson : lessons_) {
        lesson = new LessonRow(content_);
        column->addWidget(lesson);
    }
    note_ = tour_label(content_, true);
    note_->setStyleSheet(tour_label_style("#d6bc83", 12, false));
    column->addWidget(note_);
    auto* divider = new QFrame(content_);
    divider->setObjectName(QStringLiteral("tourDivider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    back_ = new QPushButton(QStringLiteral("Back"), content_);
    back_->setObjectName(QStringLiteral("tourBack"));
    back_->setCursor(Qt::PointingHandCursor);
    connect(back_, &QPushButton::clicked, this, guarded("ApplicationTour.back", [this] { back(); }));
    progress_ = new BriefingProgress(content_);
    next_ = new QPushButton(QStringLiteral("Next"), content_);
    next_->setObjectName(QStringLiteral("tourNext"));
    next_->setCursor(Qt::PointingHandCursor);
    connect(next_, &QPushButton::clicked, this, guarded("ApplicationTour.next", [this] { next(); }));
    actions->addWidget(back_);
    actions->addWidget(progress_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    actions->addWidget(next_);
    column->addLayout(actions);
    outer->addWidget(content_);

    card_cache_ = new BriefingCardCache(card_);
    // The card takes ownership of the effect, so card_cache_ is valid only as long as the card.
    card_->setGraphicsEffect(card_cache_);
    card_->installEventFilter(this);
    // findChildren searches the whole tree but sees only what exists now, so this has to come
    // last. A widget added later would need its own filter, or its changes would not reach the
    // cache.
    for (QWidget* child : card_->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool ApplicationTour::eventFilter(QObject* watched, QEvent* event) {
    // Hover, focus, text and layout changes all arrive as events, so anything but a paint drops
    // the copy. Paint events are left out because they would discard the copy on every repaint.
    // The event itself is passed on, not consumed.
    if (event->type() != QEvent::Paint && card_cache_ != nullptr) card_cache_->invalidate();
    return QWidget::eventFilter(watched, event);
}

// Needs at least one step, since show_step reads the step list with at(). A call during a running
// tour only raises the overlay and keeps the current step.
void ApplicationTour::start() {
    if (active_) {
        raise();
        return;
    }
    // Set before show, because showEvent starts the timer, and reposition does its work, only
    // while the tour is active.
    active_ = true;
    index_ = 0;
    setGeometry(host_.window().rect());
    show();
    raise();
    timer_->start();
    show_step();
}

void ApplicationTour::next() {
    if (!active_) return;
    // With five steps, index 4 is the last: the press there ends the tour as completed. This is
    // the one path that reports true; Escape, the close button and a closed host report false.
    if (index_ + 1 >= static_cast<int>(steps_.size())) {
        finish(true);
        return;
    }
    ++index_;
    show_step();
}

void ApplicationTour::back() {
    if (!active_ || index_ <= 0) return;
    --index_;
    show_step();
}

// The check on active_ lets each start produce at most one finished signal, even if several routes
// call this. The signal comes last, so a listener finds the tour already stopped and hidden and
// the focus back on the window.
void ApplicationTour::finish(bool completed) {
    if (!active_) return;
    active_ = false;
    timer_->stop();
    hide();
    host_.window().setFocus();
    Q_EMIT finished(completed);
}

QWidget* ApplicationTour::resolve_target(bool& fallback) const {
    const TourStep& step = steps_.at(static_cast<std::size_t>(index_));
    QWidget* target = step.target ? step.target() : nullptr;
    // The flag reports that the target is absent or hidden, whether or not the step has a
    // substitute. Without one, the result can still be null or a hidden widget, and target_rect
    // answers both with an empty rectangle.
    fallback = target == nullptr || !target->isVisible();
    if (fallback && step.fallback) target = step.fallback();
    return target;
}

void ApplicationTour::show_step() {
    const TourStep& step = steps_.at(static_cast<std::size_t>(index_));
    // The hook runs before the target is looked up, so that a page it opens is already there when
    // visibility is tested.
    if (step.enter) step.enter();
    bool fallback = false;
    if (QWidget* target = resolve_target(fallback)) {
        QWidget* canvas = host_.design_canvas();
        // Walks from the target up to the canvas and scrolls every area on the way, the innermost
        // first, so that nested scroll areas all bring the target into view with a 16 pixel
        // margin.
        for (QWidget* parent = target->parentWidget(); parent != nullptr && parent != canvas;
             parent = parent->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(parent)) scroll->ensureWidgetVisible(target, 16, 16);
        }
    }
    const int total = static_cast<int>(steps_.size());
    counter_->setText(QString::fromStdString(tour::tour_counter(index_, total)));
    back_->setEnabled(index_ > 0);
    back_->setVisible(index_ > 0);
    progress_->set_progress(index_, total);
    next_->setText(index_ + 1 >= total ? QStringLiteral("Got it") : QStringLiteral("Next"));
    card_cache_->invalidate();
    reposition();
    // Gives the overlay the keyboard focus its shortcuts need, and lets the keyboard press Next at
    // once.
    next_->setFocus(Qt::OtherFocusReason);
}

// Fills the card for the current step. If there is a briefing for the key and fallback state, its
// title, lessons and note are shown; otherwise the step's own title and body are. Hidden parts
// take no room in the layout, so the card's height varies from step to step.
void ApplicationTour::lay_out_content(bool fallback, bool compact) {
    ++layout_count_;
    card_cache_->invalidate();
    const TourStep& step = steps_.at(static_cast<std::size_t>(index_));
    const tour::Briefing* briefing = tour::briefing_for(step.key, fallback);
    const tour::CardMetrics metrics = tour::card_metrics(compact);
    header_->setFixedHeight(metrics.header_height);
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    column->setContentsMargins(metrics.margins[0], metrics.margins[1], metrics.margins[2], metrics.margins[3]);
    column->setSpacing(metrics.spacing);

    const QString title = briefing ? tour_text(briefing->title) : step.title;
    // The text for an absent target is used only when the step has one; a step without it keeps
    // its normal body.
    const QString body = fallback && !step.empty_body.isEmpty() ? step.empty_body : step.body;
    title_->setText(title);
    title_->setStyleSheet(tour_label_style("#fff1d5", metrics.title_px, true));
    body_->setText(body);
    body_->setVisible(briefing == nullptr);
    for (std::size_t i = 0; i < lessons_.size(); ++i) {
        const bool shown = briefing != nullptr && briefing->lesson_count > i;
        if (shown) lessons_[i]->set_lesson(briefing->lessons[i], compact);
        lessons_[i]->setVisible(shown);
    }
    const QString note = briefing ? tour_text(briefing->note) : QString();
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
    const std::string description =
        briefing ? tour::card_accessible_description(title.toStdString(), *briefing)
                 : tour::card_accessible_description(title.toStdString(), body.toStdString());
    card_->setAccessibleDescription(QString::fromStdString(description));
    // No real width equals -1, so this forces reposition to measure the height again even though
    // the card's width is the same.
    card_height_width_ = -1;
}

// Runs on every tick and after each step change. The order matters: first the overlay takes the
// window's size, then the content is chosen by the overlay's height, then the card is measured,
// and only then can it be placed.
void ApplicationTour::reposition() {
    if (!active_) return;
    if (host_.closed()) {
        finish(false);
        return;
    }
    const QRect cover = host_.window().rect();
    if (geometry() != cover) setGeometry(cover);

    bool fallback = false;
    QWidget* target = resolve_target(fallback);
    target_widget_ = target;
    const bool small = tour::compact(height());
    // The content is rebuilt only when one of these three differs, so two neighbouring steps need
    // different keys; with the same key the card would keep the earlier text.
    auto signature = std::make_tuple(steps_.at(static_cast<std::size_t>(index_)).key, fallback, small);
    if (!signature_ || *signature_ != signature) {
        signature_ = std::move(signature);
        lay_out_content(fallback, small);
    }

    const QRectF rect = target_rect(target);
    const tour::RectF spot = tour::spotlight({rect.x(), rect.y(), rect.width(), rect.height()},
                                             {static_cast<double>(width()), static_cast<double>(height())});
    spotlight_ = QRectF(spot.x, spot.y, spot.width, spot.height);

    const int card_width = tour::card_width(width());
    // Measuring is skipped while both width and content are unchanged, which is the case on most
    // ticks of a resting tour.
    if (card_height_width_ != card_width) {
        card_->setFixedWidth(card_width);
        // Polishing applies the style sheet's fonts and padding before the size is asked for;
        // otherwise the height could be based on default fonts.
        card_->ensurePolished();
        if (QLayout* layout = card_->layout()) layout->activate();
        // Wrapped labels grow taller as the card gets narrower, so the height is asked for at this
        // exact width. The minimum size hint is the lower bound, which keeps the buttons from
        // being squeezed.
        card_height_ = card_->hasHeightForWidth() ? card_->heightForWidth(card_width) : card_->sizeHint().height();
        card_height_ = std::max(card_height_, card_->minimumSizeHint().height());
        card_height_width_ = card_width;
        card_->setFixedHeight(card_height_);
    }
    const tour::CardPoint place = tour::card_position(
        spot, {static_cast<double>(card_width), static_cast<double>(card_height_)},
        {static_cast<double>(width()), static_cast<double>(height())});
    // Nothing moved: the overlay on screen is still right.
    if (spotlight_ == painted_spotlight_ && card_->pos() == QPoint(place.x, place.y)) return;
    card_->move(place.x, place.y);
    card_->raise();
    // Remembers what the coming paint will show; the next tick compares against it and returns
    // early if neither the spotlight nor the card has moved.
    painted_spotlight_ = spotlight_;
    update();
}

QRectF ApplicationTour::target_rect(QWidget* target) const {
    if (target == nullptr || !target->isVisible()) return {};
    QWidget* canvas = host_.design_canvas();
    QGraphicsView* view = host_.canvas_view();
    QGraphicsProxyWidget* proxy = host_.canvas_proxy();
    QWidget& window = host_.window();
    QRectF in_window;
    // A widget on the canvas lives in a graphics scene, so its position goes from canvas to scene
    // to viewport to window. Both corners are mapped, which takes in the view's scale: at half
    // scale a target of 100 by 40 becomes 50 by 20. Other widgets of the window map directly.
    if (canvas != nullptr && view != nullptr && proxy != nullptr && canvas->isAncestorOf(target)) {
        const QPoint origin = target->mapTo(canvas, QPoint(0, 0));
        const QRectF scene = proxy->mapRectToScene(QRectF(origin, QSizeF(target->size())));
        const QPoint top_left = view->viewport()->mapTo(&window, view->mapFromScene(scene.topLeft()));
        const QPoint bottom_right = view->viewport()->mapTo(&window, view->mapFromScene(scene.bottomRight()));
        in_window = QRectF(QPointF(top_left), QPointF(bottom_right));
    } else if (window.isAncestorOf(target)) {
        in_window = QRectF(QPointF(target->mapTo(&window, QPoint(0, 0))), QSizeF(target->size()));
    } else {
        return {};
    }
    // Moves the box into the overlay's own coordinates, then keeps it 6 pixels inside each edge: a
    // target that starts at x = 0 is cut to start at 6. A target wholly outside gives an empty
    // rectangle.
    const QRectF local = in_window.translated(-QPointF(pos()));
    const QRectF inner = QRectF(rect()).adjusted(6, 6, -6, -6);
    return local.intersected(inner);
}

void ApplicationTour::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor shade(4, 9, 18, 195);
    // Plain bands around the spotlight's whole-pixel box; only the box itself
    // needs the antialiased path of the rounded cut-out.
    const QRect box = spotlight_.toAlignedRect().intersected(rect());
    QRegion bands(rect());
    bands -= QRegion(box);
    // The card's opaque body covers its share of the dim; only its rounded
    // corners and the antialiased rim show the layer through.
    if (card_ != nullptr && card_->isVisible()) {
        constexpr int kRim = 2;
        constexpr int kCorner = 15;
        const QRect card = card_->geometry();
        QRegion body(card.adjusted(kCorner, kRim, -kCorner, -kRim));
        body += QRegion(card.adjusted(kRim, kCorner, -kRim, -kCorner));
        bands -= body;
    }
    for (const QRect& band : bands) painter.fillRect(band, shade);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath dim;
    dim.setFillRule(Qt::OddEvenFill);
    // Under the odd-even rule the rounded area lies inside both shapes and stays clear, while the
    // slivers between it and the box lie in one and are dimmed.
    dim.addRect(QRectF(box));
    dim.addRoundedRect(spotlight_, 10, 10);
    painter.fillPath(dim, shade);
    painter.setPen(QPen(QColor(0xe8, 0xce, 0x97), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(spotlight_, 10, 10);
}

// An unaccepted press would travel on to the parent window; accepting it here ends it at the
// overlay.
void ApplicationTour::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ApplicationTour::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Resumes polling when the window is shown again during a tour. hideEvent is the counterpart:
    // nothing is polled while the overlay is out of sight, yet active_ and the current step are
    // kept.
    if (active_) timer_->start();
}

void ApplicationTour::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

}  // namespace lorvane::ui
