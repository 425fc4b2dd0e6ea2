/*
 * Shows one card at a time in a floating window that follows the pointer. present() reduces the
 * card and its artwork to a Render key, rebuilds the label only when that key differs from the
 * last one, then places and shows the window. show_card reaches it for any card,
 * refresh_if_current only for the card already on screen. last_ outlives hiding, so showing the
 * same card again only moves the window.
 */
#include "ui/advisor/card_preview_popup.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "features/advisor/geometry/row_metrics.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/pixmap_cache.h"

namespace lorvane::ui {

namespace {

constexpr std::string_view PREVIEW_WHERE = "card preview";
constexpr const char* PREVIEW_STYLE =
    "QFrame#cardHoverPopup { background:transparent; border:0; }QLabel { background:transparent; color:#eef2f8; }";

// Integers are tested before other numbers so that a cost of 3 reads "3"; a double goes through
// std::to_string, which turns 2.5 into "2.500000". Any other kind of value gives the fallback.
std::string preview_text(const Value& value, std::string fallback) {
    if (value.is_string()) return value.as_string();
    if (value.is_int()) return std::to_string(value.as_int());
    if (value.is_number()) return std::to_string(value.as_double());
    return fallback;
}

}  // namespace

CardPreviewPopup::CardPreviewPopup(QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget |
                         Qt::WindowTransparentForInput),
      image_(new QLabel(this)) {
    // Mouse events pass through and showing takes no focus, so the widget under the pointer keeps
    // its hover state while the preview is up.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QString::fromLatin1(CARD_PREVIEW_POPUP_NAME));
    setStyleSheet(QString::fromLatin1(PREVIEW_STYLE));
    setFixedWidth(CARD_PREVIEW_WIDTH);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    image_->setAlignment(Qt::AlignCenter);
    image_->setFixedSize(CARD_PREVIEW_WIDTH, CARD_PREVIEW_HEIGHT);
    image_->setWordWrap(true);
    layout->addWidget(image_, 0, Qt::AlignCenter);
    hide();
}

// Draws nothing for the frame itself, so on the translucent window only the label is visible; the
// label still paints itself as a child.
void CardPreviewPopup::paintEvent(QPaintEvent*) {}

void CardPreviewPopup::show_card(const Value& card, std::optional<std::filesystem::path> art,
                                 std::optional<QPoint> global_position) {
    auto body = [&] { present(card, art, global_position); };
    run_guarded(PREVIEW_WHERE, body);
}

void CardPreviewPopup::hide_preview() {
    auto body = [this] { hide(); };
    run_guarded(PREVIEW_WHERE, body);
}

void CardPreviewPopup::refresh_if_current(const Value& card, const std::filesystem::path& art) {
    auto body = [&] {
        // A card other than the one on screen is ignored. Without a given position, present()
        // falls back to the pointer's place at this moment.
        if (!isVisible() || preview_text(card["card_id"], {}) != current_id_) return;
        present(card, art, std::nullopt);
    };
    run_guarded(PREVIEW_WHERE, body);
}

void CardPreviewPopup::present(const Value& card, const std::optional<std::filesystem::path>& art,
                               std::optional<QPoint> global_position) {
    const std::string id = preview_text(card["card_id"], {});
    // Switching to another card hides the window first, so the old picture is not carried over to
    // the new place.
    if (isVisible() && id != current_id_) hide();
    current_id_ = id;
    Render render{id, preview_text(card["name"], id), preview_text(card["cost"], "?"), preview_text(card["copies"], "1"),
                  0};
    const QPixmap pixmap = art ? shared_pixmap_cache().from_file(art->string()) : QPixmap();
    // 0 stands for no usable picture. Artwork that arrives later therefore changes the key and
    // replaces the loading text.
    render.art = pixmap.isNull() ? 0 : pixmap.cacheKey();
    const bool changed = !last_ || *last_ != render;
    if (changed) {
        last_ = render;
        ++renders_;
        if (!pixmap.isNull()) {
            image_->setText(QString());
            image_->setPixmap(shared_pixmap_cache().scaled(pixmap, CARD_PREVIEW_WIDTH, CARD_PREVIEW_HEIGHT,
                                                           "deck-card-popup"));
        } else {
            // A QLabel shows whatever was set last, so the text has to follow the empty pixmap.
            image_->setPixmap(QPixmap());
            image_->setText(QString::fromUtf8(CARD_PREVIEW_LOADING));
        }
        adjustSize();
    }
    const QPoint p = global_position.value_or(QCursor::pos());
    std::optional<advisor::PixelRect> area;
    // Between screens screenAt gives null; area then stays empty and the position is worked out
    // without bounds.
    if (const QScreen* screen = QGuiApplication::screenAt(p)) {
        const QRect available = screen->availableGeometry();
        area = advisor::PixelRect{available.left(), available.top(), available.width(), available.height()};
    }
    // Read after adjustSize, so the place fits the new content; moving before show keeps the
    // window from appearing at its old spot.
    const advisor::PopupPoint at = advisor::popup_position({p.x(), p.y()}, width(), height(), area);
    move(at.x, at.y);
    show();
    if (changed) {
        image_->update();
        update();
    }
}

}  // namespace lorvane::ui
