/*
 * Paints a deck's cards as round portraits and answers the pointer with a highlight, a preview and
 * a click signal. The constructor copies the card list, cuts portraits from art at hand and
 * requests the rest, which art_arrived fills in later. Width and layout mode pass through
 * recompute_rows, which fixes the height; geometry then serves both painting and hit testing.
 * paintEvent blits a kept frame while its FrameState matches, so changes to portraits, collection
 * states or font must go through invalidate_frame, while hover, size and rows are compared
 * directly.
 */
#include "ui/widgets/deck_strip.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "base/text.h"
#include "cards/metadata/card_collection.h"
#include "ui/collection/card_data_signals.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/widgets/card_preview.h"

namespace lorvane::ui {
namespace {

QRectF deck_strip_qrect(const shell::RectF& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// A card's circle as painted: the hovered card's grows a little.
QRectF deck_card_qrect(const shell::RectF& circle, bool hovered) {
    // A circle 40 wide is drawn 45 wide when hovered; card_at still tests the plain circle.
    const QRectF rect = deck_strip_qrect(circle);
    return hovered ? rect.adjusted(-2.5, -2.5, 2.5, 2.5) : rect;
}

// Null turns into an empty text, which is why the constructor checks for a null cost itself and
// puts "?" there.
QString deck_strip_text(const Value& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.as_string());
    return QString::fromStdString(text_form(value));
}

std::int64_t deck_strip_copies(const Value& entry) {
    const Value* copies = entry.is_map() ? entry.find("copies") : nullptr;
    if (copies == nullptr || copies->is_null()) return 1;
    if (copies->is_int()) return copies->as_int();
    if (copies->is_double()) return static_cast<std::int64_t>(copies->as_double());
    return 1;
}

}  // namespace

std::optional<qreal> pixel_aligned_scale(const QPainter& painter) {
    const QTransform t = painter.deviceTransform();
    // QTransform orders its types by complexity, so everything above TxScale (rotation, shear,
    // projection) is turned away by one comparison.
    if (t.type() > QTransform::TxScale) return std::nullopt;
    // Zero and mirrored scales are refused along with uneven ones.
    if (t.m11() <= 0 || t.m11() != t.m22()) return std::nullopt;
    // At scale 1.5 a strip at logical x 4 starts on device pixel 6 and passes; at x 3 it starts at
    // 4.5, where a blit would be resampled.
    if (t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy())) return std::nullopt;
    return t.m11();
}

QPixmap deck_portrait(const QPixmap& art) {
    if (art.isNull()) return {};
    const shell::Rect crop = shell::portrait_crop(art.width(), art.height());
    // The art's cacheKey changes with the pixmap's content, so replacement art gets an entry of
    // its own instead of the old cut.
    const StyleKey key(std::vector<StyleKey::Part>{std::string("deck-portrait"), static_cast<std::int64_t>(art.cacheKey()),
                                                   std::int64_t{crop.x}, std::int64_t{crop.y},
                                                   std::int64_t{crop.width}, std::int64_t{crop.height}});
    return shared_pixmap_cache().generated(key, [&] { return art.copy(crop.x, crop.y, crop.width, crop.height); });
}

DeckStripWidget::DeckStripWidget(const Value& cards, cards::HearthstoneJsonCache& art_cache,
                                 CardDataSignals* art_signals, CardPreview* preview, QWidget* parent)
    : QWidget(parent), art_cache_(art_cache), preview_(preview) {
    if (cards.is_sequence()) {
        for (const Value& entry : cards.items()) {
            Card card;
            card.entry = entry;
            card.id = deck_strip_text(entry["card_id"]).toStdString();
            const Value& cost = entry["cost"];
            card.cost = cost.is_null() ? QStringLiteral("?") : deck_strip_text(cost);
            card.copies = deck_strip_copies(entry);
            cards_.push_back(std::move(card));
        }
    }
    setAccessibleName(QStringLiteral("Deck cards"));
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(shell::DECK_STRIP_ONE_ROW_HEIGHT);

    // The shared cache drops a card's stale file entry before the strip
    // reloads it.
    if (art_signals != nullptr) {
        // This stays ahead of the connect below because Qt calls the slots of a signal in the
        // order they were connected.
        watch_art_arrivals(*art_signals);
        connect(art_signals, &CardDataSignals::art_ready, this,
                guarded("deck strip art", [this](const QString& card_id, const QString& path) {
                    art_arrived(card_id, path);
                }));
    }
    ImagePixmapCache& pixmaps = shared_pixmap_cache();
    std::set<std::string> asked;
    for (const Card& card : cards_) {
        // A list may repeat a card id; one portrait or one request serves all its entries.
        if (portraits_.contains(card.id) || asked.contains(card.id)) continue;
        const std::optional<QPixmap> file = pixmaps.existing_file(art_cache_.art_path(card.id).string());
        if (file) {
            portraits_[card.id] = deck_portrait(*file);
        } else {
            asked.insert(card.id);
            art_cache_.request_art(card.id);
        }
    }
}

// The frame sits in the application-wide cache, where it would outlast the strip and take up room
// until evicted.
DeckStripWidget::~DeckStripWidget() { QPixmapCache::remove(frame_key_); }

// The version bump makes the next FrameState differ, and removing the entry frees its memory at
// once. No repaint is scheduled here; that is left to the caller.
void DeckStripWidget::invalidate_frame() {
    ++frame_version_;
    QPixmapCache::remove(frame_key_);
    frame_key_ = {};
}

void DeckStripWidget::set_layout_mode(const QString& mode) {
    auto next = shell::normalized_layout_mode(mode.toStdString());
    // The same mode over the same cards and width: nothing to lay out or paint.
    if (next == mode_ && shell::deck_strip_rows(cards_.size(), width(), mode_) == rows_) return;
    mode_ = std::move(next);
    recompute_rows();
}

void DeckStripWidget::set_collection_status(const cards::DeckCollectionStatus& status) {
    // Cleared first so that cards absent from the new status, or the whole deck when it is
    // unknown, lose their earlier state.
    states_.clear();
    if (status.known) {
        for (const auto& [id, state] : status.cards) states_.insert_or_assign(id, state);
    }
    invalidate_frame();
    update();
}

QSize DeckStripWidget::sizeHint() const {
    return {shell::DECK_STRIP_HINT_WIDTH,
            rows_ == 2 ? shell::DECK_STRIP_TWO_ROWS_HEIGHT : shell::DECK_STRIP_ONE_ROW_HEIGHT};
}

// Painting and card_at both go through this virtual method, so an override moves the drawn circles
// and the hover targets together.
shell::DeckStripGeometry DeckStripWidget::geometry() const {
    return shell::deck_strip_geometry(cards_.size(), rows_, width(), height());
}

void DeckStripWidget::recompute_rows() {
    const int rows = shell::deck_strip_rows(cards_.size(), width(), mode_);
    if (rows != rows_) {
        // Stored before setFixedHeight, whose resize event leads back into this method: the nested
        // call then finds the same row count and stops there.
        rows_ = rows;
        // The circles move to other places, so the old index no longer tells what lies under the
        // pointer.
        hover_ = -1;
        if (preview_ != nullptr) preview_->hide_preview();
        setFixedHeight(rows == 2 ? shell::DECK_STRIP_TWO_ROWS_HEIGHT : shell::DECK_STRIP_ONE_ROW_HEIGHT);
        updateGeometry();
        // Emitted after the new height is set, so receivers can already lay out around it.
        Q_EMIT rowsChanged(rows);
    }
    // Needed even when the row count stays the same, since a new width or mode can still affect
    // the picture.
    update();
}

int DeckStripWidget::card_at(const QPointF& point) const {
    if (cards_.empty()) return -1;
    return shell::deck_strip_hit(geometry().cards, {point.x(), point.y()});
}

void DeckStripWidget::show_preview(int index, const QPoint& global_position) {
    if (preview_ == nullptr) return;
    if (index < 0 || index >= static_cast<int>(cards_.size())) {
        preview_->hide_preview();
        return;
    }
    const Card& card = cards_[static_cast<std::size_t>(index)];
    const std::filesystem::path path = art_cache_.art_path(card.id);
    std::error_code error;
    std::optional<std::filesystem::path> art;
    // The error_code overload turns a file system error into "no file" instead of an exception.
    if (std::filesystem::is_regular_file(path, error)) {
        art = path;
    } else {
        // The preview opens without art for now; art_arrived hands it the path if the card is
        // still hovered by then.
        art_cache_.request_art(card.id);
    }
    preview_->show_card(card.entry, art, global_position);
}

void DeckStripWidget::art_arrived(const QString& card_id, const QString& path) {
    const std::string id = card_id.toStdString();
    // The signal also reports cards of other decks, which are dropped here. The first match is
    // enough because portraits are stored by id, not by position.
    const auto shown = std::find_if(cards_.begin(), cards_.end(), [&id](const Card& card) { return card.id == id; });
    if (shown == cards_.end()) return;
    const QPixmap art = shared_pixmap_cache().from_file(path.toStdString());
    if (!art.isNull()) {
        portraits_[id] = deck_portrait(art);
        // The grey copy was made from the previous portrait and would otherwise go on being drawn
        // for a missing card.
        grey_portraits_.erase(id);
        invalidate_frame();
        update();
    }
    // This runs even when the pixmap could not be loaded, as the preview works from the path and
    // not from the strip's portrait.
    if (hover_ >= 0 && hover_ < static_cast<int>(cards_.size()) &&
        cards_[static_cast<std::size_t>(hover_)].id == id && preview_ != nullptr) {
        preview_->refresh_if_current(cards_[static_cast<std::size_t>(hover_)].entry, path.toStdString());
    }
}

// Looks in the strip's own map first, then in the shared cache, where strips showing the same
// portrait share one grey copy. The returned reference stays valid while other ids are added,
// because std::map does not move its nodes; art_arrived ends it by erasing the id.
const QPixmap& DeckStripWidget::grey_portrait(const std::string& id, const QPixmap& portrait) {
    const auto found = grey_portraits_.find(id);
    if (found != grey_portraits_.end()) return found->second;
    const StyleKey key(std::vector<StyleKey::Part>{std::string("deck-portrait-gray"),
                                                   static_cast<std::int64_t>(portrait.cacheKey())});
    QPixmap grey = shared_pixmap_cache().generated(key, [&portrait] {
        // Grayscale8 has no alpha channel; the round shape comes from the clip in paint_card.
        return QPixmap::fromImage(portrait.toImage().convertToFormat(QImage::Format_Grayscale8));
    });
    return grey_portraits_.insert_or_assign(id, std::move(grey)).first->second;
}

// An empty result means that the collection status is unknown or does not list this card.
std::optional<cards::DeckCollectionCard> DeckStripWidget::card_state(const Card& card) const {
    const auto found = states_.find(card.id);
    if (found == states_.end()) return std::nullopt;
    return found->second;
}

void DeckStripWidget::paint_card(QPainter& painter, int index, const shell::RectF& circle, bool hovered) {
    const Card& card = cards_[static_cast<std::size_t>(index)];
    const std::optional<cards::DeckCollectionCard> state = card_state(card);
    const bool missing = shell::deck_card_missing(state);

    const QRectF rect = deck_card_qrect(circle, hovered);
    if (hovered) {
        // For a circle 40 wide, grown to 45, the gradient's radius is 33.75 and the ellipse's
        // 27.5. The portrait then covers the middle and leaves a ring 5 wide.
        QRadialGradient halo(rect.center(), 0.75 * rect.width());
        halo.setColorAt(0.45, QColor(224, 189, 114, 72));
        halo.setColorAt(1, QColor(224, 189, 114, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(rect.adjusted(-5, -5, 5, 5));
    }

    // The clip, opacity, font and pen set below last only until restore. The outline is drawn
    // after it, since the clip would cut off the outer half of its stroke.
    painter.save();
    QPainterPath clip;
    clip.addEllipse(rect);
    painter.setClipPath(clip, Qt::IntersectClip);
    const auto portrait = portraits_.find(card.id);
    if (portrait != portraits_.end() && !portrait->second.isNull()) {
        if (missing) {
            const QPixmap& grey = grey_portrait(card.id, portrait->second);
            // Reading *state relies on deck_card_missing being true only when a state exists.
            // Multiplying keeps any opacity already set on the painter.
            painter.setOpacity(painter.opacity() * shell::grey_opacity(*state));
            painter.drawPixmap(rect, grey, QRectF(grey.rect()));
        } else {
            painter.drawPixmap(rect, portrait->second, QRectF(portrait->second.rect()));
        }
    } else {
        painter.fillRect(rect, QColor(0x1b, 0x25, 0x35));
        QFont font = painter.font();
        font.setBold(true);
        // A circle 40 wide gives 11.2 points; below a width of about 21 the minimum of 6 takes
        // over.
        font.setPointSizeF(std::max(6.0, 0.28 * rect.width()));
        painter.setFont(font);
        painter.setPen(QColor(0xd7, 0xb6, 0x6f));
        painter.drawText(rect, Qt::AlignCenter, card.cost);
    }
    painter.restore();

    painter.setBrush(Qt::NoBrush);
    painter.setPen(hovered ? QPen(QColor(0xf3, 0xd8, 0x94), 2.0) : QPen(QColor(0x49, 0x56, 0x6d), 1.15));
    painter.drawEllipse(rect);
}

void DeckStripWidget::paint_badge(QPainter& painter, int index, const shell::RectF& circle, bool hovered) {
    const Card& card = cards_[static_cast<std::size_t>(index)];
    const std::optional<cards::DeckCollectionCard> state = card_state(card);
    const std::optional<std::string> badge = shell::deck_badge_text(state, card.copies);
    if (!badge) return;
    const QRectF rect = deck_card_qrect(circle, hovered);
    const double w = rect.width();
    // The box hangs from the right edge and scales with the circle: at a width of 40 it is 12 high
    // and ends 1.6 above the bottom.
    const QRectF box(rect.right() - shell::DECK_BADGE_WIDTH * w, rect.bottom() - 0.34 * w, shell::DECK_BADGE_WIDTH * w,
                     0.3 * w);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(11, 14, 25, 225));
    painter.drawRoundedRect(box, 4, 4);
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSizeF(std::max(5.5, 0.18 * w));
    const QString text = QString::fromStdString(*badge);
    // "1/2" is wider than "x2": a text that would run out of its box (and
    // into the next card's badge) is set smaller until it fits.
    const qreal room = box.width() - 2;
    // Measured against the painter's device, because point sizes give different widths at
    // different resolutions.
    const qreal advance = QFontMetricsF(font, painter.device()).horizontalAdvance(text);
    // Width grows roughly in step with size: 9 points taking 30 in a room of 24 become 7.2. This
    // may go below the 5.5 minimum above.
    if (advance > room && room > 0) font.setPointSizeF(font.pointSizeF() * room / advance);
    painter.setFont(font);
    painter.setPen(QColor(0xf2, 0xe9, 0xff));
    painter.drawText(box, Qt::AlignCenter, text);
}

void DeckStripWidget::paint_cards(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // paint_badge leaves its bold, resized font on the painter, so the base font is put back
    // before each card and badge.
    const QFont base = painter.font();
    const shell::DeckStripGeometry circles = geometry();
    const int count = static_cast<int>(circles.cards.size());
    // The circles overlap: the badges go on after every circle, so that the
    // next circle does not cover them, and only where they cannot run into
    // each other; the hovered card, badge and all, stays on top.
    for (int i = 0; i < count; ++i) {
        if (i == hover_) continue;
        painter.setFont(base);
        paint_card(painter, i, circles.cards[static_cast<std::size_t>(i)], false);
    }
    for (int i = 0; i < count; ++i) {
        if (i == hover_ || !shell::deck_badge_shown(circles, static_cast<std::size_t>(i))) continue;
        painter.setFont(base);
        paint_badge(painter, i, circles.cards[static_cast<std::size_t>(i)], false);
    }
    // The hovered badge skips the deck_badge_shown test, as nothing is drawn over it afterwards.
    if (hover_ >= 0 && hover_ < count) {
        const shell::RectF& circle = circles.cards[static_cast<std::size_t>(hover_)];
        painter.setFont(base);
        paint_card(painter, hover_, circle, true);
        painter.setFont(base);
        paint_badge(painter, hover_, circle, true);
    }
}

// A row repaints its strip whenever anything of the row changes (selection,
// hover), and the circles are the dearest part of it: the picture is kept as
// a frame at the device's scale and blitted until something it shows changes.
void DeckStripWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const std::optional<qreal> scale = pixel_aligned_scale(painter);
    if (!scale || width() <= 0 || height() <= 0) {
        paint_cards(painter);
        return;
    }
    const FrameState wanted{size(), *scale, hover_, rows_, frame_version_};
    QPixmap frame;
    // A valid key is no guarantee: the cache evicts entries when it is full, and the frame is then
    // painted again.
    if (!(frame_key_.isValid() && wanted == frame_state_ && QPixmapCache::find(frame_key_, &frame))) {
        // The key is reset before anything else, so the early return below leaves no stale frame
        // behind.
        QPixmapCache::remove(frame_key_);
        frame_key_ = {};
        // Rounded up so that the last partial pixel has room: 101 wide at scale 1.25 is 126.25,
        // which makes 127.
        frame = QPixmap(QSize(static_cast<int>(std::ceil(width() * *scale)),
                              static_cast<int>(std::ceil(height() * *scale))));
        frame.setDevicePixelRatio(*scale);
        // Point sizes resolve against the device: a frame whose resolution
        // differs from the strip's would draw other text.
        if (frame.logicalDpiX() != logicalDpiX() || frame.logicalDpiY() != logicalDpiY()) {
            paint_cards(painter);
            return;
        }
        // A new QPixmap has undefined content, and the strip's background must show between the
        // circles.
        frame.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the pixmap is copied into the cache and
            // drawn.
            QPainter frame_painter(&frame);
            // A painter on a pixmap does not start with the widget's font.
            frame_painter.setFont(font());
            paint_cards(frame_painter);
        }
        ++frames_painted_;
        frame_state_ = wanted;
        frame_key_ = QPixmapCache::insert(frame);
    }
    // Draws the local pixmap, so this paint is complete even if the cache did not keep the frame.
    painter.drawPixmap(QPointF(0, 0), frame);
}

void DeckStripWidget::changeEvent(QEvent* event) {
    // FrameState does not hold the font, so the frame is dropped by hand; the base class then
    // schedules the repaint.
    if (event->type() == QEvent::FontChange) invalidate_frame();
    QWidget::changeEvent(event);
}

void DeckStripWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    auto body = [this] { recompute_rows(); };
    run_guarded("deck strip resize", body);
}

bool DeckStripWidget::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int index = -1;
        auto body = [&] {
            index = card_at(help->pos());
            show_preview(index, help->globalPos());
        };
        run_guarded("deck strip tool tip", body);
        if (index >= 0) {
            event->accept();
        } else {
            // An ignored tool tip event is offered to the parent widget, which can show its own
            // tip for the space between cards.
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void DeckStripWidget::mouseMoveEvent(QMouseEvent* event) {
    auto body = [&] {
        const int index = card_at(event->position());
        // Repaints only when the pointer reaches another card, while the preview below gets every
        // new position. The hover index is part of FrameState, so update alone is enough.
        if (index != hover_) {
            hover_ = index;
            update();
        }
        show_preview(index, event->globalPosition().toPoint());
    };
    run_guarded("deck strip hover", body);
}

void DeckStripWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Fires on the press, not on the release. Other buttons go to the base class, which
        // ignores the press and so lets the parent have it.
        Q_EMIT clicked();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void DeckStripWidget::leaveEvent(QEvent* event) {
    auto body = [this] {
        // No move event follows once the pointer is outside, so the highlight and preview have to
        // be cleared here.
        hover_ = -1;
        update();
        if (preview_ != nullptr) preview_->hide_preview();
    };
    run_guarded("deck strip leave", body);
    QWidget::leaveEvent(event);
}

}  // namespace lorvane::ui
