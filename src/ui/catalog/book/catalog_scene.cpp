/*
 * Draws the visual pieces of the catalog book, namely edition spines, the cover banner, card
 * bubbles, class bars and matchup cards, and holds the panel where an opponent is picked. Both
 * spine widgets and the popup's row delegate paint through one function, so a popup row looks like
 * the closed spine. Positions are either fixed pixels or rectangles worked out by the catalog
 * geometry functions. In the opponent panel an input passes through a rule function that returns a
 * new state, and refresh() then rebuilds the chips and hands the selected entry and its vote to
 * the matchup card. Pixmaps may be null when art is absent, and the painting code tests for that
 * before drawing them.
 */
#include "ui/catalog/book/catalog_scene.h"

#include "features/catalog/book/parchment_ink.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "base/case_fold.h"
#include "base/text.h"
#include "cards/metadata/card_collection.h"
#include "features/catalog/book/book_geometry.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/catalog/dossier/manual_controls.h"
#include "ui/collection/card_data_signals.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/widgets/catalog_panels.h"
#include "ui/widgets/class_icons.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {
namespace {

// A null field gives an empty string rather than the word for null, so the label or badge built
// from it simply has nothing in that place. Strings pass through unchanged and other values, such
// as a numeric cost, go through text_form.
QString scene_card_text(const Value& value) {
    if (value.is_string()) return QString::fromStdString(value.as_string());
    if (value.is_null()) return {};
    return QString::fromStdString(text_form(value));
}

// Sizes are in pixels because the callers place text in pixel bands. QFont refuses a pixel size of
// zero or less, hence the floor of 1.
QFont scene_font(const char* family, int px, bool bold = false) {
    QFont font{QString::fromLatin1(family)};
    font.setPixelSize(std::max(1, px));
    font.setBold(bold);
    return font;
}

QColor scene_rgba(int r, int g, int b, int a) { return QColor(r, g, b, a); }

// The widget's rectangle of the geometry's reference.
QRectF scene_rect(const catalog::DesignRect& r) { return {r.x, r.y, r.width, r.height}; }

// The point (x, y) is the middle of the chevron, not its tip: the arms end at y - rise and the tip
// lies at y + rise. With y = 16 and rise = 2 it spans 14 to 18. `up` flips the sign of the offset,
// which swaps arms and tip. The painter keeps the pen and the empty brush set here, so call it
// last or inside save() and restore().
void scene_chevron(QPainter& painter, double x, double y, double half, double rise, const QColor& colour,
                   double width, bool up = false) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double d = up ? -rise : rise;
    const QPointF points[3] = {{x - half, y - d}, {x, y + d}, {x + half, y - d}};
    painter.drawPolyline(points, 3);
}

}  // namespace

// Loads through the shared pixmap cache. The result can be a null pixmap, which callers use as the
// sign to try other art or to leave the picture out.
QPixmap scene_asset(const char* name) { return shared_pixmap_cache().from_file(package_asset(name).string()); }

// Scales by height alone: text, bands and the arrow follow the ratio of the rectangle's height to
// SPINE_REFERENCE_HEIGHT, while the skin is stretched to the full rectangle. The save() and
// restore() pair matters because the popup delegate passes the view's own painter, and settings
// left behind would leak into the next row.
void paint_edition_spine(QPainter& painter, const QRectF& rect, const QPixmap& skin, const QString& edition,
                         bool hovered, bool selected, bool arrow, const QString& title) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!skin.isNull()) painter.drawPixmap(rect, skin, QRectF(skin.rect()));
    // At twice the reference height the factor is 2, so the title band below becomes 34 pixels
    // high and the edition band 28.
    const double s = rect.height() / catalog::SPINE_REFERENCE_HEIGHT;
    const catalog::DesignRect area =
        catalog::spine_text_area({rect.x(), rect.y(), rect.width(), rect.height()});
    // Hover and selection look the same: a warm gradient inset by 2 pixels, then an outline. The
    // brush has to be cleared between the two, or the rounded rectangle would lay the gradient
    // down a second time.
    if (hovered || selected) {
        const QRectF glow = rect.adjusted(2, 2, -2, -2);
        QLinearGradient gradient(glow.topLeft(), glow.bottomLeft());
        gradient.setColorAt(0, scene_rgba(255, 217, 127, 65));
        gradient.setColorAt(0.5, scene_rgba(255, 217, 127, 15));
        gradient.setColorAt(1, scene_rgba(255, 217, 127, 40));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRect(glow);
        painter.setBrush(Qt::NoBrush);
        // The outline thins with the spine but stops at 0.7 pixels, so it stays visible on small
        // ones.
        painter.setPen(QPen(scene_rgba(246, 210, 130, 180), std::max(0.7, s)));
        painter.drawRoundedRect(glow, 4, 4);
    }
    const catalog::SpineFonts fonts = catalog::spine_font_px(s);
    const QColor ink = hovered || selected ? QColor(QStringLiteral("#ffe8ae")) : QColor(QStringLiteral("#dfbe75"));
    const QString text = QString::fromStdString(catalog::spine_edition_text(edition.toStdString()));
    // The two bands are stacked from the top of the text area: the title takes the first 17
    // reference units and the edition the next 14.
    const QRectF title_band(area.x, area.y, area.width, 17 * s);
    const QRectF edition_band(area.x, area.y + 17 * s, area.width, 14 * s);
    // Each line is drawn twice, first in near-black and shifted down by one reference unit, then
    // in the ink colour on top, which gives an engraved shadow. Reversing the two draws would put
    // the shadow over the text. Both tuples must deduce the same type for the braced list to
    // compile.
    for (const auto& [band, line, px] :
         {std::tuple{title_band, title, fonts.title_px}, std::tuple{edition_band, text, fonts.edition_px}}) {
        painter.setFont(scene_font("Georgia", px));
        painter.setPen(QColor(QStringLiteral("#090e17")));
        painter.drawText(band.translated(0, s), Qt::AlignCenter, line);
        painter.setPen(ink);
        painter.drawText(band, Qt::AlignCenter, line);
    }
    // Only the closed face of EditionSpineSelect asks for the arrow; the plain button and the
    // popup rows pass false. Its centre sits 12 reference units in from the right edge.
    if (arrow) {
        scene_chevron(painter, rect.right() - 12 * s, rect.center().y(), 3 * s, 2 * s, QColor(QStringLiteral("#f4d696")),
                      std::max(0.8, s));
    }
    painter.restore();
}

// EditionSpineButton

EditionSpineButton::EditionSpineButton(QWidget* parent) : QPushButton(QString::fromLatin1(LATEST_BOOK_TEXT), parent) {
    // paintEvent() replaces the push button's drawing without calling the base class, so the text
    // given to the base constructor is only read back through text() and painted as the edition
    // line.
    edition_skin = scene_asset(EDITION_SPINE_SKIN);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Open the latest book"));
    setFlat(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:0;padding:0;}"));
    setProperty(VOLUME_SELECTED_PROPERTY, false);
}

// The spine lights up while the mouse button is held as well as when its volume is the chosen one,
// so a press is visible before the click is handled. The property is a dynamic one, and setting it
// schedules no repaint of its own.
bool EditionSpineButton::painted_selected() const {
    return isDown() || property(VOLUME_SELECTED_PROPERTY).toBool();
}

void EditionSpineButton::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        paint_edition_spine(painter, QRectF(rect()), edition_skin, text(), underMouse(), painted_selected(), false,
                            book_title);
    };
    run_guarded("EditionSpineButton.paint", body);
}

// MerchantCover

MerchantCover::MerchantCover(QWidget* parent) : QWidget(parent) {
    // Takes the first picture that loads: the two named covers in this order, then a crop of the
    // glass art, then the panorama. If none loads, art_ stays null and paintEvent() leaves the
    // flat dark background.
    for (const char* name : {"catalog_riraz_volumes.png", "catalog_riraz_editions.png"}) {
        art_ = scene_asset(name);
        if (!art_.isNull()) break;
    }
    if (art_.isNull()) art_ = glass_art(QRect(289, 122, 1358, 234));
    if (art_.isNull()) art_ = scene_asset("catalog_riraz_panorama.png");
    setObjectName(QStringLiteral("merchantCover"));
    // Only a starting height. resizeEvent() replaces it with the height that belongs to the real
    // width.
    setFixedHeight(catalog::COVER_MIN_HEIGHT);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(23, 18, 23, 18);
    copy_ = new QWidget(this);
    copy_->setObjectName(QStringLiteral("merchantCopy"));
    copy_->setAttribute(Qt::WA_TranslucentBackground);
    // The text block has a fixed height here and gets its width in resizeEvent(), so rewrapped
    // lines do not change the height of the cover.
    copy_->setFixedHeight(108);
    auto* lines = new QVBoxLayout(copy_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(7);
    // Chained arg() calls fill the lowest numbered marker still left, so colour, size and weight
    // must keep this order. The weight is an empty string for the normal lines, which removes its
    // marker.
    const auto line = [&](const QString& text, const char* colour, int px, bool bold) {
        auto* label = new QLabel(text, copy_);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("background:transparent;color:%1;font-size:%2px;%3")
                                 .arg(QString::fromLatin1(colour))
                                 .arg(px)
                                 .arg(bold ? QStringLiteral("font-weight:600;") : QString()));
        lines->addWidget(label);
        return label;
    };
    line(QStringLiteral("THE LODGE\u2019S FIELD GUIDES"), "#d5bc83", 10, false);
    line(QStringLiteral("Vizud Iraruvazad"), "#fff0cd", 27, true);
    line(QStringLiteral("\u201cA good guide tells you what changed.\nA great one tells you who to worry about.\u201d"),
         "#d2dde9", 13, false);
    layout->addWidget(copy_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // The stretch holds the text at the left. The spines are not part of this layout;
    // place_spines() sets their geometry directly.
    layout->addStretch(1);
}

// Reparenting makes the cover the owner and also hides the widget, so show() has to follow
// setParent(). raise() puts the spine above the text block. The pointer is stored before
// place_spines() runs, since the geometry depends on whether an edition picker is present. A null
// argument is ignored and leaves the current picker in place.
void MerchantCover::attach_edition_picker(QWidget* spine) {
    if (spine == nullptr) return;
    spine->setParent(this);
    edition_picker_ = spine;
    spine->show();
    spine->raise();
    place_spines();
}

// Follows the same steps as attach_edition_picker(). Attaching this one does not count as having
// an edition picker in the geometry, which looks at edition_picker_ only.
void MerchantCover::attach_extended_picker(QWidget* spine) {
    if (spine == nullptr) return;
    spine->setParent(this);
    extended_picker_ = spine;
    spine->show();
    spine->raise();
    place_spines();
}

// Runs after each attachment and each resize, so either picker may come first and the helper has
// to accept a null widget. The rectangle for the extended volume is optional; without one, that
// spine keeps the geometry it has.
void MerchantCover::place_spines() {
    const catalog::CoverSpines spines = catalog::cover_spine_rects(width(), height(), edition_picker_ != nullptr);
    const auto place = [](QWidget* spine, const catalog::PixelRect& r) {
        if (spine != nullptr) spine->setGeometry(r.x, r.y, r.width, r.height);
    };
    place(edition_picker_, spines.archetypes);
    if (spines.extended) place(extended_picker_, *spines.extended);
}

// Derives height, text width and spine places from the new width. Setting the height causes
// another resize event, but the wanted height depends on the width alone, so the nested pass finds
// it already right and the recursion ends.
void MerchantCover::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    auto body = [this] {
        const int wanted = catalog::cover_height(width());
        // The minimum is compared too because the height can already match while the constraint
        // still holds an earlier value, and a layout would then be free to size the cover by the
        // old limit.
        if (height() != wanted || minimumHeight() != wanted) setFixedHeight(wanted);
        copy_->setFixedWidth(catalog::cover_text_width(width()));
        place_spines();
    };
    run_guarded("MerchantCover.resize", body);
}

void MerchantCover::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath clip;
        clip.addRoundedRect(area, 14, 14);
        painter.save();
        painter.setClipPath(clip);
        painter.fillRect(area, QColor(QStringLiteral("#0b1828")));
        if (!art_.isNull()) {
            // The larger of the two ratios makes the art cover the whole area, and the clip cuts
            // off what hangs over. For an area of 1000 by 200 and art of 1358 by 234 the ratios
            // are 0.736 and 0.855; 0.855 wins, the art is drawn 1161 wide and 200 high, and about
            // 80 pixels are lost on each side. The smaller ratio would leave bare background.
            const double factor = std::max(area.width() / art_.width(), area.height() / art_.height());
            const QSizeF size(art_.width() * factor, art_.height() * factor);
            const QRectF target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                                size.width(), size.height());
            painter.drawPixmap(target, art_, QRectF(art_.rect()));
        }
        // Darkens the left 38 percent, where the text is, and reaches zero opacity exactly at its
        // right edge so that no seam shows in the art.
        QLinearGradient shade(area.left(), 0, area.left() + area.width() * 0.38, 0);
        shade.setColorAt(0, scene_rgba(6, 14, 25, 85));
        shade.setColorAt(0.75, scene_rgba(6, 14, 25, 45));
        shade.setColorAt(1, scene_rgba(6, 14, 25, 0));
        painter.fillRect(QRectF(area.left(), area.top(), area.width() * 0.38, area.height()), shade);
        // The clip must be gone before the border is drawn. The pen is centred on the clip's own
        // outline, so half of its width would otherwise be cut away.
        painter.restore();
        painter.setPen(QPen(QColor(QStringLiteral("#746044")), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area, 14, 14);
    };
    run_guarded("MerchantCover.paint", body);
}

// CardBubble

CardBubble::CardBubble(Value card, cards::HearthstoneJsonCache& cache, CardDataSignals* signals,
                       CardPreviewPopup& popup, QWidget* parent)
    : QWidget(parent), card_(std::move(card)), cache_(cache), popup_(popup) {
    // The id as text is the key for the art file, for matching arrivals and for asking what the
    // popup shows. The popup is held by reference and shared, so it has to outlive the bubble.
    id_ = scene_card_text(card_["card_id"]).toStdString();
    mana_art_ = scene_asset("hearthstone_mana_crystal.png");
    setFixedHeight(catalog::CARD_BUBBLE_HEIGHT);
    setMinimumWidth(45);
    // Without tracking, move events would come only while a button is pressed, and
    // mouseMoveEvent() could not bring the preview back.
    setMouseTracking(true);
    setAccessibleName(scene_card_text(card_["name"]) + QStringLiteral(", mana ") + scene_card_text(card_["cost"]) +
                      QStringLiteral(", ") + scene_card_text(card_["copies"]) + QStringLiteral(" copies"));
    // Connected before load_art(true) below, so that the answer to the request made there finds
    // the slot in place. With no signals object the bubble keeps whatever art load_art() finds at
    // construction, as nothing here reloads it later.
    if (signals != nullptr) {
        watch_art_arrivals(*signals);
        connect(signals, &CardDataSignals::art_ready, this,
                guarded("CardBubble.art", [this](const QString& card_id, const QString& path) {
                    art_arrived(card_id, path);
                }));
    }
    load_art(true);
}

// Uses the art file if it exists and decodes; a null pixmap counts as no file. `ask` is true only
// from the constructor. An arrival passes false, so a file that cannot be read does not start a
// new request, which could otherwise repeat for as long as arrivals are reported. A card without
// an id has no art to look up and keeps the plain disc.
void CardBubble::load_art(bool ask) {
    if (id_.empty()) return;
    const std::optional<QPixmap> file = shared_pixmap_cache().existing_file(cache_.art_path(id_).string());
    if (file && !file->isNull()) {
        art_ = *file;
    } else if (ask) {
        (void)cache_.request_art(id_);
    }
}

// The signal reports art for any card, so each bubble filters by its own id. The popup is
// refreshed only while the pointer is on this bubble, and takes the path from the signal, whereas
// the bubble itself reloads through the cache's path.
void CardBubble::art_arrived(const QString& card_id, const QString& path) {
    if (card_id.toStdString() != id_) return;
    load_art(false);
    update();
    if (hovered_) popup_.refresh_if_current(card_, path.toStdString());
}

QRectF CardBubble::card_circle() const { return scene_rect(catalog::card_circle(width())); }

// Breaks the name into lines by measuring each candidate, then elides what is still too long. The
// font must stay the same as the one paintEvent() sets for the name, or the measured widths would
// not match the drawn ones. At the minimum width of 45 a line may take 42 pixels while wrapping
// and is elided past 41; the drawing box is 43 wide. Repeated spaces in the name are dropped by
// the split.
std::vector<QString> CardBubble::name_lines() const {
    const QFontMetrics metrics(scene_font("Bahnschrift", 11));
    const QStringList words = scene_card_text(card_["name"]).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<std::string> parts;
    for (const QString& word : words) parts.push_back(word.toStdString());
    const int room = width() - 3;
    const auto lines = catalog::bubble_name_lines(parts, [&](const std::string& line) {
        return metrics.horizontalAdvance(QString::fromStdString(line)) <= room;
    });
    std::vector<QString> shown;
    for (const std::string& line : lines) {
        shown.push_back(metrics.elidedText(QString::fromStdString(line), Qt::ElideRight, width() - 4));
    }
    return shown;
}

// Returns early when the popup already shows this card, because each mouse move calls it and would
// otherwise check the disk and show the popup again. A missing file passes no art; art_arrived()
// can fill it in later. The error_code overload turns a file system error into a missing file
// instead of an exception.
void CardBubble::show_preview() {
    if (popup_.isVisible() && popup_.current_card_id() == id_) return;
    const std::filesystem::path path = cache_.art_path(id_);
    std::error_code error;
    std::optional<std::filesystem::path> art;
    if (std::filesystem::is_regular_file(path, error)) art = path;
    popup_.show_card(card_, art, mapToGlobal(rect().topRight()));
}

// The card preview takes the place of the text tooltip. Accepting the event and returning true
// keeps QWidget from handling it as well.
bool CardBubble::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto body = [this] { show_preview(); };
        run_guarded("CardBubble.tooltip", body);
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// The flag is set before the preview opens, since art_arrived() refreshes the popup only for a
// hovered bubble.
void CardBubble::enterEvent(QEnterEvent* event) {
    auto body = [this] {
        hovered_ = true;
        update();
        show_preview();
    };
    run_guarded("CardBubble.enter", body);
    QWidget::enterEvent(event);
}

// Brings the preview back if it was closed, or taken over by another card, while the pointer
// stayed on this bubble. Otherwise the early return in show_preview() makes this cheap.
void CardBubble::mouseMoveEvent(QMouseEvent* event) {
    auto body = [this] { show_preview(); };
    run_guarded("CardBubble.move", body);
    QWidget::mouseMoveEvent(event);
}

// Hides the popup only while it still holds this card, so a preview that another bubble has since
// opened is left alone.
void CardBubble::leaveEvent(QEvent* event) {
    auto body = [this] {
        hovered_ = false;
        update();
        if (popup_.current_card_id() == id_) popup_.hide_preview();
    };
    run_guarded("CardBubble.leave", body);
    QWidget::leaveEvent(event);
}

// Paints from back to front: halo, shadow, metal rim, art disc, mana crystal, copies badge and
// name. Later parts overlap earlier ones on purpose, so the order is part of the look.
void CardBubble::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF c = card_circle();
        const double d = c.width();
        if (hovered_) {
            // The gradient starts inside the disc, which hides its inner part later. For a circle
            // 60 wide the radius is 39.6 and the colour begins to fade at about 24.6, while the
            // disc reaches 30, so only the outer fading ring is seen.
            QRadialGradient halo(c.center(), 0.66 * d);
            halo.setColorAt(0.62, scene_rgba(212, 183, 115, 45));
            halo.setColorAt(1, scene_rgba(212, 183, 115, 0));
            painter.setPen(Qt::NoPen);
            painter.setBrush(halo);
            painter.drawEllipse(c.adjusted(-8, -6, 8, 8));
        }
        // The shadow shares the circle's top edge but reaches 6 pixels below it and 3 to each
        // side, so it shows mainly under the disc.
        painter.setPen(Qt::NoPen);
        painter.setBrush(scene_rgba(0, 0, 0, 95));
        painter.drawEllipse(c.adjusted(-3, 0, 3, 6));
        // Drawn as a full ellipse 1.5 pixels larger than the circle. The disc painted over it
        // leaves just the ring.
        const QRectF rim = c.adjusted(-1.5, -1.5, 1.5, 1.5);
        QLinearGradient metal(rim.topLeft(), rim.bottomLeft());
        metal.setColorAt(0, QColor(hovered_ ? QStringLiteral("#f0df9f") : QStringLiteral("#dac387")));
        metal.setColorAt(0.5, QColor(QStringLiteral("#79603d")));
        metal.setColorAt(1, QColor(QStringLiteral("#c3a565")));
        painter.setBrush(metal);
        painter.drawEllipse(rim);

        painter.save();
        QPainterPath disc;
        disc.addEllipse(c);
        painter.setClipPath(disc);
        painter.fillRect(c, QColor(QStringLiteral("#263c51")));
        if (!art_.isNull()) {
            // Cuts a square from the upper middle of the art: its side is 37 percent of the art's
            // height, centred at 51 percent of the width and starting 12 percent down. For art of
            // 500 by 700 that is a square of 259 with its corner at (125.5, 84). The numbers are
            // relative, so art of another resolution gives the same part of the picture.
            const double side = 0.37 * art_.height();
            const QRectF crop(0.51 * art_.width() - side / 2, 0.12 * art_.height(), side, side);
            painter.drawPixmap(c, art_, crop);
        }
        // Ends the circular clip. The crystal and the badge both reach beyond the disc and would
        // be cut by it.
        painter.restore();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(hovered_ ? QStringLiteral("#eee0b9") : QStringLiteral("#baa37a")), 0.8));
        painter.drawEllipse(c);

        // The crystal sits at the top of the widget and starts 5 pixels left of the circle. The
        // cost is drawn even if the crystal picture is missing, with a dark copy one pixel lower
        // as its shadow.
        const QRectF crystal(c.left() - 5, 0, 25, 25);
        if (!mana_art_.isNull()) painter.drawPixmap(crystal, mana_art_, QRectF(mana_art_.rect()));
        painter.setFont(scene_font("Bahnschrift", 11, true));
        const QString cost = scene_card_text(card_["cost"]);
        painter.setPen(QColor(QStringLiteral("#081321")));
        painter.drawText(crystal.translated(0, 1), Qt::AlignCenter, cost);
        painter.setPen(QColor(QStringLiteral("#f0f7ff")));
        painter.drawText(crystal, Qt::AlignCenter, cost);

        // The plate starts 16 pixels inside the circle's right edge and is 23 wide, so it hangs 7
        // pixels over it; its bottom is level with the circle's.
        const QRectF badge(c.right() - 16, c.bottom() - 15, 23, 15);
        QLinearGradient plate(badge.topLeft(), badge.bottomLeft());
        plate.setColorAt(0, QColor(QStringLiteral("#24354a")));
        plate.setColorAt(1, QColor(QStringLiteral("#101c2b")));
        painter.setBrush(plate);
        painter.setPen(QPen(QColor(hovered_ ? QStringLiteral("#988159") : QStringLiteral("#706348")), 0.8));
        painter.drawRoundedRect(badge, 6, 6);
        painter.setFont(scene_font("Bahnschrift", 10, true));
        painter.setPen(QColor(QStringLiteral("#ecddb8")));
        painter.drawText(badge, Qt::AlignCenter, QStringLiteral("\u00d7") + scene_card_text(card_["copies"]));

        painter.setFont(scene_font("Bahnschrift", 11));
        const catalog::Rgb ink = hovered_ ? catalog::INK_HOVER : catalog::INK;
        painter.setPen(QColor(ink.r, ink.g, ink.b));
        const std::vector<QString> lines = name_lines();
        // The widget has a fixed height with room planned for two name lines, so a third is not
        // drawn.
        for (std::size_t i = 0; i < lines.size() && i < 2; ++i) {
            painter.drawText(QRectF(1, catalog::CARD_NAME_TOP + catalog::CARD_NAME_LINE_HEIGHT * static_cast<double>(i),
                                    width() - 2, catalog::CARD_NAME_LINE_HEIGHT),
                             Qt::AlignCenter,
                             lines[i]);
        }
    };
    run_guarded("CardBubble.paint", body);
}

// EditionSpineSelect

EditionSpineSelect::EditionSpineSelect(QWidget* parent) : CatalogSelect(parent) {
    edition_skin = scene_asset(EDITION_SPINE_SKIN);
    setAccessibleName(QStringLiteral("Catalog edition"));
    setToolTip(QStringLiteral("Choose a catalog edition"));
    setCursor(Qt::PointingHandCursor);
    setProperty(VOLUME_SELECTED_PROPERTY, false);
}

// open_ keeps the spine lit for as long as its popup is showing, whichever volume is selected.
bool EditionSpineSelect::painted_selected() const { return open_ || property(VOLUME_SELECTED_PROPERTY).toBool(); }

// before_open can refuse by returning false, and then nothing opens. The base class shows its
// popup first and this method then restyles and moves it; done the other way round, the base could
// undo the geometry. open_ is set only once the frame is really visible, or the spine could stay
// lit with no popup to close.
void EditionSpineSelect::showPopup() {
    if (before_open && !before_open()) return;
    CatalogSelect::showPopup();
    QListView* list = popup_list();
    QWidget* frame = framed_popup();
    if (list == nullptr || frame == nullptr || !frame->isVisible()) return;
    open_ = true;
    const QPoint top_left = mapToGlobal(QPoint(0, 0));
    const QPoint bottom_right = mapToGlobal(QPoint(width(), height()));
    // Popup rows are as tall as the spine itself, measured in global coordinates, but at least 30:
    // a spine of 44 gives rows of 44, one of 24 gives rows of 30.
    const int row_height = std::max(30, bottom_right.y() - top_left.y());
    // A view does not own its delegate, so the delegate is created once with this select as parent
    // and found again on later openings. Its row height is set anew each time because the spine
    // may have been resized in between.
    auto* delegate = qobject_cast<EditionSpineDelegate*>(list->itemDelegate());
    if (delegate == nullptr) {
        delegate = new EditionSpineDelegate(*this);
        list->setItemDelegate(delegate);
    }
    delegate->row_height = row_height;
    list->setStyleSheet(QStringLiteral("QListView{background:#0d1826;border:0;padding:0;outline:0;}"));
    frame->setStyleSheet(QStringLiteral("QFrame#catalogDropdown{background:#0d1826;border:0;}"));
    // screenAt() returns null for a point that lies on no screen, as when the window is partly
    // outside. The widget's own screen is tried next, and a plain 1600 by 900 area is the last
    // resort.
    QScreen* screen = QGuiApplication::screenAt(top_left);
    if (screen == nullptr) screen = this->screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1600, 900);
    const catalog::PixelRect placed = catalog::spine_popup_rect(
        {top_left.x(), top_left.y(), bottom_right.x() - top_left.x(), bottom_right.y() - top_left.y()}, count(),
        row_height, {available.x(), available.y(), available.width(), available.height()});
    frame->setGeometry(placed.x, placed.y, placed.width, placed.height);
    // The view may already hold a layout made with the former row height, so it is laid out again
    // at once with the new size hints.
    list->doItemsLayout();
    update();
}

// The flag is cleared before the base call so that a repaint during closing already sees the spine
// as closed.
void EditionSpineSelect::hidePopup() {
    open_ = false;
    CatalogSelect::hidePopup();
}

// The glow depends on underMouse() at paint time, so entering and leaving must each ask for a
// repaint. update() only schedules it.
void EditionSpineSelect::enterEvent(QEnterEvent* event) {
    update();
    CatalogSelect::enterEvent(event);
}

void EditionSpineSelect::leaveEvent(QEvent* event) {
    update();
    CatalogSelect::leaveEvent(event);
}

// Draws the whole face itself and skips the base class. The current text serves as the edition
// line, and the arrow marks the spine as one that opens a list.
void EditionSpineSelect::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        paint_edition_spine(painter, QRectF(rect()), edition_skin, currentText(), underMouse(), painted_selected(),
                            true, book_title);
    };
    run_guarded("EditionSpineSelect.paint", body);
}

// The select is both the parent and the referenced object, so the reference stays valid for the
// delegate's whole life.
EditionSpineDelegate::EditionSpineDelegate(EditionSpineSelect& select) : QStyledItemDelegate(&select), select_(select) {}

// Insetting each row by one pixel at the top and bottom leaves a gap of two between neighbours.
// Skin and title come from the select at paint time, so a change there reaches the rows without
// touching the delegate.
void EditionSpineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    auto body = [&] {
        const QRectF row = QRectF(option.rect).adjusted(0, 1, 0, -1);
        paint_edition_spine(*painter, row, select_.edition_skin, index.data(Qt::DisplayRole).toString(),
                            (option.state & QStyle::State_MouseOver) != 0, (option.state & QStyle::State_Selected) != 0,
                            false, select_.book_title);
    };
    run_guarded("EditionSpineDelegate.paint", body);
}

// The index is ignored: the rows share one size. showPopup() must set row_height before the list
// is laid out.
QSize EditionSpineDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {286, row_height};
}

// ClassChapter

ClassChapter::ClassChapter(std::string class_key, int count, QWidget* parent)
    : QWidget(parent), class_key_(std::move(class_key)), count_(count) {
    // paintEvent() uses fixed vertical positions made for this height of 32, such as the chevron's
    // middle at 16, so the two have to change together.
    setFixedHeight(32);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setAccessibleName(QString::fromStdString(catalog::dossier_class_name(class_key_)) + QStringLiteral(", ") +
                      QString::number(count_) + QStringLiteral(" archetypes"));
}

void ClassChapter::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QWidget::enterEvent(event);
}

void ClassChapter::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QWidget::leaveEvent(event);
}

// Reports a click when the left button is released and consumes the event. Other buttons go on to
// the base class.
void ClassChapter::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Q_EMIT clicked();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ClassChapter::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bar = QRectF(rect()).adjusted(1, 2, -1, -2);
        QLinearGradient fill(bar.topLeft(), bar.topRight());
        fill.setColorAt(0, QColor(expanded || hover_ ? QStringLiteral("#24364c") : QStringLiteral("#18293d")));
        fill.setColorAt(1, QColor(QStringLiteral("#0f1d2d")));
        painter.setBrush(fill);
        painter.setPen(QPen(QColor(hover_ ? QStringLiteral("#4b5c70") : QStringLiteral("#2c3d51")), 1));
        painter.drawRoundedRect(bar, 7, 7);
        const QPixmap icon = class_icon_pixmap(class_key_);
        if (!icon.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(QRectF(8, 5, 22, 22), icon, QRectF(icon.rect()));
        }
        painter.setFont(scene_font("Bahnschrift", 12, expanded));
        painter.setPen(QColor(QStringLiteral("#e1e7ef")));
        // The label gets what is left between the icon and the badge. At a width of 240 it runs
        // from 38 to 176, the badge from 179 to 205, and the chevron is centred at 221. The floor
        // of 0 prevents a negative width on a very narrow bar.
        painter.drawText(QRectF(38, 0, std::max(0, width() - 38 - 64), height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::fromStdString(catalog::dossier_class_name(class_key_)));
        const QRectF badge(width() - 61, 7, 26, 18);
        painter.setBrush(QColor(QStringLiteral("#132033")));
        painter.setPen(QPen(QColor(QStringLiteral("#485367")), 1));
        painter.drawRoundedRect(badge, 8, 8);
        painter.setFont(scene_font("Bahnschrift", 10));
        painter.setPen(QColor(QStringLiteral("#c3b48f")));
        painter.drawText(badge, Qt::AlignCenter, QString::number(count_));
        // Drawn last, since the helper leaves its own pen and brush on the painter. It points up
        // when the chapter is expanded.
        scene_chevron(painter, width() - 19, 16, 4, 2,
                      QColor(expanded ? QStringLiteral("#d5c6a3") : QStringLiteral("#8295ac")), 1.4, expanded);
    };
    run_guarded("ClassChapter.paint", body);
}

// MatchupBars

void paint_glass_bar(QPainter& painter, const QRectF& rect, double value, const QColor& colour, bool populated) {
    // Draws an empty track, then a fill for `value` as a share from 0 to 1 if there is data, and
    // finally a thin line at the middle. Without data only the track and the line appear, whatever
    // `value` holds.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The corners may not exceed half the height: a bar of 8 gets a radius of 4, one of 5 gets
    // 2.5, and 6 is the limit for tall bars.
    const double radius = std::min(6.0, rect.height() / 2);
    QLinearGradient track(rect.topLeft(), rect.bottomLeft());
    track.setColorAt(0, QColor(QStringLiteral("#070f1c")));
    track.setColorAt(0.5, QColor(QStringLiteral("#0d1b2b")));
    track.setColorAt(1, QColor(QStringLiteral("#26374a")));
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(rect, radius, radius);
    if (populated) {
        // The finite check comes first because std::clamp would let a NaN through into the
        // geometry. An infinite value also counts as 0, not as a full bar. Finite values outside
        // the range are cut, so 1.3 fills the bar.
        const double share = std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0);
        const QRectF fill(rect.left(), rect.top(), rect.width() * share, rect.height());
        if (fill.width() > 0) {
            QLinearGradient glass(fill.topLeft(), fill.topRight());
            glass.setColorAt(0, colour.lighter(158));
            glass.setColorAt(0.22, colour.lighter(115));
            glass.setColorAt(0.56, colour.darker(112));
            glass.setColorAt(0.82, colour.darker(158));
            glass.setColorAt(1, colour.darker(118));
            painter.setBrush(glass);
            painter.drawRoundedRect(fill, radius, radius);
            const QRectF sheen_rect(fill.left(), fill.top(), fill.width(), fill.height() * 0.44);
            QLinearGradient sheen(sheen_rect.topLeft(), sheen_rect.bottomLeft());
            sheen.setColorAt(0, QColor(255, 255, 255, 58));
            sheen.setColorAt(1, QColor(255, 255, 255, 0));
            painter.setBrush(sheen);
            painter.drawRoundedRect(sheen_rect, radius, radius);
            painter.setPen(QPen(QColor(255, 255, 255, 40), 0.8));
            painter.drawLine(QPointF(fill.left() + radius, fill.top() + 0.8),
                             QPointF(fill.right() - radius, fill.top() + 0.8));
        }
    }
    // The line marks one half, which for a win rate is the break-even point. It comes after the
    // fill so that it stays visible on top of it.
    painter.setPen(QPen(QColor(255, 255, 255, 45), 1));
    painter.drawLine(QPointF(rect.center().x(), rect.top() + 1), QPointF(rect.center().x(), rect.bottom() - 1));
    painter.restore();
}

// The two heights belong to the two layouts in paintEvent(). Setting an empty vote at once gives
// the card its explanation text before any figures arrive.
MatchupBars::MatchupBars(catalog::DossierEntry entry, bool dossier, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), dossier_(dossier) {
    setFixedHeight(dossier_ ? 230 : 128);
    setMinimumWidth(240);
    setMouseTracking(true);
    setAccessibleName(QString::fromStdString(entry_.name));
    set_vote(std::nullopt);
}

// The explanation text contains the entry's name, so it has to be built again with the vote at
// hand. set_vote() receives its own member here, and a change there must not clear vote_ before
// reading the argument.
void MatchupBars::set_entry(catalog::DossierEntry entry) {
    entry_ = std::move(entry);
    setAccessibleName(QString::fromStdString(entry_.name));
    set_vote(vote_);
}

// Rates from 0.495 to 0.505, both included, count as even and give blue: 0.503 is blue, 0.51 teal
// and 0.49 violet. The flag only picks the shade for the larger layout.
QColor MatchupBars::final_colour(double opinion, bool dossier) {
    if (opinion > 0.505) return QColor(dossier ? QStringLiteral("#83c7ba") : QStringLiteral("#76c9bd"));
    if (opinion < 0.495) return QColor(dossier ? QStringLiteral("#b299d2") : QStringLiteral("#b995e8"));
    return QColor(dossier ? QStringLiteral("#86b4dd") : QStringLiteral("#73b6f4"));
}

// The limits belong to the upper step: 0.8 is already teal and 0.4 already blue. Anything above
// zero but below 0.4 is tan, and zero or less is grey. The larger layout does not use this scale
// and draws its health bar in one fixed colour.
QColor MatchupBars::health_colour(double health) {
    if (health >= 0.8) return QColor(QStringLiteral("#76c9bd"));
    if (health >= 0.4) return QColor(QStringLiteral("#73b6f4"));
    if (health > 0) return QColor(QStringLiteral("#c6ae7f"));
    return QColor(QStringLiteral("#7a8ba1"));
}

// The index follows the order of the `sources` array in paintEvent(): Global, Fealt, Personal. An
// index outside 0 to 2 is moved to the nearest end, so the table access stays in range.
QColor MatchupBars::source_colour(int source, bool dossier) {
    static const char* const compact[3] = {"#73b6f4", "#b995e8", "#76c9bd"};
    static const char* const manual[3] = {"#7eb9ed", "#b598d9", "#83c7ba"};
    const int at = std::clamp(source, 0, 2);
    return QColor(QString::fromLatin1(dossier ? manual[at] : compact[at]));
}

// Stores the vote as given and builds the text from a changed copy, so vote_ keeps its own
// raw_source_display. Having no vote is a normal input, and the description function is still
// asked for a text. Both the stored description and the help shown for the card come from the same
// body.
void MatchupBars::set_vote(const std::optional<catalog::ManualVote>& vote) {
    vote_ = vote;
    std::optional<catalog::ManualVote> described = vote;
    // The cards always speak of vote populations.
    if (described) described->raw_source_display = false;
    const QString body = QString::fromStdString(catalog::manual_statistics_description(described));
    description_ = QString::fromStdString(entry_.name) + QLatin1Char('\n') + body;
    explain(*this, QString::fromStdString(entry_.name), body);
    update();
}

void MatchupBars::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QWidget::enterEvent(event);
}

void MatchupBars::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QWidget::leaveEvent(event);
}

void MatchupBars::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(QColor(hover_ ? QStringLiteral("#1b2c41") : QStringLiteral("#132234")));
        painter.setPen(QPen(QColor(hover_ ? QStringLiteral("#8c7850") : QStringLiteral("#33465c")), 1));
        painter.drawRoundedRect(card, 10, 10);
        // A vote with no population is treated as having no result: the rate becomes a dash in
        // grey and the bar stays empty, even though opinion holds a number. The health figure does
        // not follow this rule and is shown as soon as a vote exists.
        const bool populated = vote_ && vote_->population > 0;
        const double opinion = vote_ ? vote_->opinion : 0.5;
        const QColor final = populated ? final_colour(opinion, dossier_) : QColor(QStringLiteral("#8292a8"));
        const QString rate = populated ? QString::number(opinion * 100, 'f', 1) + QLatin1Char('%') : QStringLiteral("\u2014");
        const double w = width();
        const double health = vote_ ? vote_->total_health : 0.0;
        // The clamp comes before rounding, so the text stays between 0% and 100%; a health of
        // 0.846 reads 85%.
        const QString health_text =
            vote_ ? QString::number(static_cast<int>(std::lround(std::clamp(health, 0.0, 1.0) * 100))) + QLatin1Char('%')
                  : QStringLiteral("\u2014");
        // With no vote each source gets an opinion of 0.5 and a population of 0. The zero
        // population decides what is drawn, so the 0.5 does not reach the screen as a figure.
        const std::array<std::pair<const char*, std::pair<double, double>>, 3> sources{{
            {"Global", {vote_ ? vote_->global_opinion : 0.5, vote_ ? vote_->global_pop : 0.0}},
            {"Fealt", {vote_ ? vote_->fealt_opinion : 0.5, vote_ ? vote_->fealt_pop : 0.0}},
            {"Personal", {vote_ ? vote_->personal_opinion : 0.5, vote_ ? vote_->personal_pop : 0.0}},
        }};
        const QString name = QString::fromStdString(entry_.name);
        if (!dossier_) {
            painter.setFont(scene_font("Bahnschrift", 14, true));
            painter.setPen(QColor(QStringLiteral("#e8e4d8")));
            painter.drawText(QRectF(14, 10, w - 110, 20), Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetrics(painter.font()).elidedText(name, Qt::ElideRight, static_cast<int>(w - 110)));
            painter.setFont(scene_font("Bahnschrift", 22, true));
            painter.setPen(final);
            painter.drawText(QRectF(w - 104, 6, 90, 28), Qt::AlignRight | Qt::AlignVCenter, rate);
            paint_glass_bar(painter, QRectF(14, 38, w - 28, 8), opinion, final, populated);
            painter.setFont(scene_font("Bahnschrift", 9));
            painter.setPen(QColor(QStringLiteral("#9aabbf")));
            painter.drawText(QRectF(14, 50, 120, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("FINAL WINRATE"));
            const QRectF pill(w - 110, 49, 96, 16);
            painter.setBrush(QColor(QStringLiteral("#0d1826")));
            painter.setPen(QPen(QColor(QStringLiteral("#33465c")), 1));
            painter.drawRoundedRect(pill, 8, 8);
            painter.setPen(Qt::NoPen);
            painter.setBrush(health_colour(vote_ ? health : 0.0));
            painter.drawEllipse(QPointF(pill.left() + 10, pill.center().y()), 3.5, 3.5);
            painter.setPen(QColor(QStringLiteral("#d6dde7")));
            painter.drawText(pill.adjusted(18, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("Health ") + health_text);
            // Three columns share the width left after two side margins of 14 and two gaps of 8.
            // At a width of 344 each is 100 wide, and they start at 14, 122 and 230, so the last
            // ends 14 pixels from the right edge.
            const double column = (w - 28 - 16) / 3;
            for (int i = 0; i < 3; ++i) {
                const double x = 14 + i * (column + 8);
                const auto& [label, figures] = sources[static_cast<std::size_t>(i)];
                const bool has = figures.second > 0;
                painter.setFont(scene_font("Bahnschrift", 10));
                painter.setPen(QColor(QStringLiteral("#b8c6d6")));
                painter.drawText(QRectF(x, 76, column, 14), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(label));
                painter.setPen(has ? source_colour(i, false) : QColor(QStringLiteral("#8292a8")));
                // Uses the same rectangle as the label above, aligned to the other side, so the
                // two stand on one line.
                painter.drawText(QRectF(x, 76, column, 14), Qt::AlignRight | Qt::AlignVCenter,
                                 has ? QString::number(figures.first * 100, 'f', 1) + QLatin1Char('%') : QStringLiteral("\u2014"));
                paint_glass_bar(painter, QRectF(x, 96, column, 5), figures.first, source_colour(i, false), has);
            }
            return;
        }
        painter.setFont(scene_font("Bahnschrift", 10));
        painter.setPen(QColor(QStringLiteral("#c8b27f")));
        // The larger layout takes its rectangles from the geometry function, which gets only the
        // width; the height it has to fit is the one fixed in the constructor.
        const catalog::DossierCardRows rows = catalog::dossier_card_rows(w);
        const auto at = [](const catalog::DesignRect& r) { return QRectF(r.x, r.y, r.width, r.height); };
        painter.drawText(at(rows.heading), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("SELECTED MATCHUP"));
        painter.setFont(scene_font("Bahnschrift", 17, true));
        painter.setPen(QColor(QStringLiteral("#e8e4d8")));
        painter.drawText(at(rows.name), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(painter.font()).elidedText(name, Qt::ElideRight, static_cast<int>(rows.name.width)));
        painter.setFont(scene_font("Bahnschrift", 30, true));
        painter.setPen(final);
        painter.drawText(at(rows.rate), Qt::AlignRight | Qt::AlignVCenter, rate);
        painter.setFont(scene_font("Bahnschrift", 9));
        painter.setPen(QColor(QStringLiteral("#9aabbf")));
        painter.drawText(at(rows.caption), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("FINAL WINRATE"));
        paint_glass_bar(painter, at(rows.final_bar), opinion, final, populated);
        painter.setFont(scene_font("Bahnschrift", 11));
        painter.setPen(QColor(QStringLiteral("#b8c6d6")));
        painter.drawText(at(rows.health_label), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Matchup health"));
        painter.setPen(QColor(QStringLiteral("#dcc79b")));
        painter.drawText(at(rows.health_label), Qt::AlignRight | Qt::AlignVCenter, health_text);
        // Passes the presence of a vote instead of `populated`, in step with health_text, so the
        // bar and its percentage appear together.
        paint_glass_bar(painter, at(rows.health_bar), health, QColor(QStringLiteral("#b9a276")), vote_.has_value());
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& [label, figures] = sources[i];
            const bool has = figures.second > 0;
            const int source = static_cast<int>(i);
            painter.setFont(scene_font("Bahnschrift", 11));
            painter.setPen(QColor(QStringLiteral("#b8c6d6")));
            painter.drawText(at(rows.source_labels[i]), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(label));
            painter.setPen(has ? source_colour(source, true) : QColor(QStringLiteral("#8292a8")));
            painter.drawText(at(rows.source_labels[i]), Qt::AlignRight | Qt::AlignVCenter,
                             has ? QString::number(figures.first * 100, 'f', 1) + QLatin1Char('%') : QStringLiteral("\u2014"));
            paint_glass_bar(painter, at(rows.source_bars[i]), figures.first, source_colour(source, true), has);
        }
    };
    run_guarded("MatchupBars.paint", body);
}

// catalog_scene::MatchupDossier

namespace catalog_scene {

// Builds the fixed parts once: the class rail, search field, heading, chip area and vote card. The
// chips themselves belong to refresh(), which is called at the end because it uses nearly all of
// these members.
MatchupDossier::MatchupDossier(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sceneMatchupDossier"));
    setStyleSheet(QStringLiteral(
        "QScrollArea{background:transparent;border:0;}QWidget#sceneDossierChips{background:transparent;}"
        "QWidget#sceneDossierRail,QWidget#sceneDossierColumn{background:transparent;}"
        "QLineEdit{background:#101d2d;border:1px solid #354a62;border-radius:8px;padding:5px 8px;color:#dce4ee;}"
        "QLineEdit:focus{border-color:#69809a;}"));
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(8);
    auto* rail_host = new QWidget(this);
    rail_host->setObjectName(QStringLiteral("sceneDossierRail"));
    rail_host->setFixedWidth(36);
    auto* rail = new QVBoxLayout(rail_host);
    rail->setContentsMargins(1, 0, 1, 0);
    rail->setSpacing(2);
    // refresh() matches rail_[i] with CLASS_ICON_FILENAMES[i], so each entry must add exactly one
    // button and in this order.
    for (const auto& [cls, file] : CLASS_ICON_FILENAMES) {
        auto* button = new QPushButton(rail_host);
        button->setCheckable(true);
        button->setFixedSize(34, 30);
        button->setIcon(QIcon(class_icon_pixmap(cls)));
        button->setIconSize(QSize(25, 25));
        const QString caption = QString::fromStdString(catalog::dossier_class_name(cls));
        button->setAccessibleName(caption);
        explain(*button, caption, QString::fromUtf8(catalog::DOSSIER_CLASS_HELP.data(),
                                                    static_cast<qsizetype>(catalog::DOSSIER_CLASS_HELP.size())));
        button->setStyleSheet(QStringLiteral(
            "QPushButton{background:#132234;border:1px solid #2c3d51;border-radius:6px;}"
            "QPushButton:hover{border-color:#938264;}QPushButton:checked{background:#24364c;border-color:#b99a58;}"));
        // The handler keeps its own copy of the key, since it runs long after the loop variable is
        // gone.
        const std::string key(cls);
        connect(button, &QPushButton::clicked, this,
                guarded("catalog_scene.MatchupDossier.class", [this, key](bool) { select_class(key); }));
        rail->addWidget(button);
        rail_.push_back(button);
    }
    rail->addStretch(1);
    root->addWidget(rail_host);

    auto* column_host = new QWidget(this);
    column_host->setObjectName(QStringLiteral("sceneDossierColumn"));
    auto* column = new QVBoxLayout(column_host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    search_ = new QLineEdit(column_host);
    const QString placeholder = QString::fromUtf8(catalog::DOSSIER_SEARCH_PLACEHOLDER.data(),
                                                  static_cast<qsizetype>(catalog::DOSSIER_SEARCH_PLACEHOLDER.size()));
    search_->setPlaceholderText(placeholder);
    search_->setAccessibleName(placeholder);
    connect(search_, &QLineEdit::textChanged, this,
            guarded("catalog_scene.MatchupDossier.search", [this](const QString& text) { set_query(text); }));
    column->addWidget(search_);
    heading_ = new QLabel(column_host);
    heading_->setStyleSheet(QStringLiteral("background:transparent;color:#e1d5ba;font-size:14px;font-weight:600;"));
    column->addWidget(heading_);
    auto* scroll = new QScrollArea(column_host);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    // The viewport is a widget of its own with its own background, so making the scroll area
    // transparent is not enough.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->viewport()->setStyleSheet(QStringLiteral("background:transparent;"));
    // Created without a parent because setWidget() below takes ownership. The grid is installed
    // before that call, as QScrollArea requires for the content to show.
    chip_host_ = new QWidget();
    chip_host_->setObjectName(QStringLiteral("sceneDossierChips"));
    chip_host_->setAttribute(Qt::WA_TranslucentBackground);
    chip_grid_ = new QGridLayout(chip_host_);
    chip_grid_->setContentsMargins(0, 0, 0, 0);
    chip_grid_->setSpacing(4);
    // Keeps a few chips together at the top instead of spreading them over the free height.
    chip_grid_->setAlignment(Qt::AlignTop);
    scroll->setWidget(chip_host_);
    // The chips' column is as tall as its chips (it scrolls once they pass
    // the room left), and the vote card follows right under it.
    scroll_ = scroll;
    column->addWidget(scroll);
    bars_ = new MatchupBars({"", "Choose an opponent", ""}, true, column_host);
    column->addWidget(bars_);
    column->addStretch(1);
    root->addWidget(column_host, 1);
    refresh();
}

// Keeps the entries of the current class in their given order, then applies the search to the name
// or the class key. Since the class is already fixed, a query found in its key keeps all of that
// class: with a key of MAGE, "mag" matches each entry. The text is folded here but the query is
// used as stored, so state_ has to hold it folded.
std::vector<catalog::DossierEntry> MatchupDossier::members() const {
    std::vector<catalog::DossierEntry> found;
    for (const catalog::DossierEntry& entry : state_.entries) {
        if (entry.cls != state_.current_class) continue;
        if (!state_.query.empty()) {
            const std::string caption = case_fold(entry.name);
            if (caption.find(state_.query) == std::string::npos &&
                case_fold(entry.cls).find(state_.query) == std::string::npos) {
                continue;
            }
        }
        found.push_back(entry);
    }
    return found;
}

// The pattern shared by the setters below: state_ is moved into a rule function, replaced by what
// that returns, and drawn by refresh(). A setter that skips refresh() would leave chips and card
// showing the former state.
void MatchupDossier::set_entries(std::vector<catalog::DossierEntry> entries) {
    state_ = catalog::set_entries(std::move(state_), std::move(entries));
    refresh();
}

void MatchupDossier::select_class(std::string_view class_key) {
    state_ = catalog::select_class(std::move(state_), class_key);
    refresh();
}

// Often runs inside the clicked signal of a chip that refresh() is about to discard, which is why
// the chips are deleted later and not at once.
void MatchupDossier::select_opponent(std::string_view key) {
    state_ = catalog::select_opponent(std::move(state_), key);
    refresh();
}

// The page number is saved and put back around the rule call, so typing in the search field does
// not move it.
void MatchupDossier::set_query(const QString& text) {
    const std::int64_t page = state_.page;
    state_ = catalog::set_query(std::move(state_), text.toStdString());
    state_.page = page;
    refresh();
}

// Votes are kept for the whole map, not only for the selected opponent; refresh() picks the one
// that belongs to the selection.
void MatchupDossier::set_votes(std::map<std::string, Value> votes) {
    state_ = catalog::set_votes(std::move(state_), std::move(votes));
    refresh();
}

// The list holds guarded pointers, which turn null when a chip is destroyed elsewhere, so only
// living chips are returned.
std::vector<QPushButton*> MatchupDossier::chips() const {
    std::vector<QPushButton*> shown;
    for (const QPointer<QPushButton>& chip : chips_) {
        if (chip) shown.push_back(chip);
    }
    return shown;
}

// Redraws the panel from state_ alone: rail marks, chips, heading and vote card. Setting the marks
// emits no clicked signal, so this cannot call itself again. It also undoes the toggle of a
// checkable button, so clicking the current class leaves it marked.
void MatchupDossier::refresh() {
    for (std::size_t i = 0; i < rail_.size(); ++i) {
        rail_[i]->setChecked(CLASS_ICON_FILENAMES[i].first == state_.current_class);
    }
    // The chip whose click led here may be among these, so it must survive until its signal has
    // returned. deleteLater() ensures that, while leaving the grid and hiding right away keeps the
    // old chips from showing beside the new ones.
    for (const QPointer<QPushButton>& chip : chips_) {
        if (!chip) continue;
        chip_grid_->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    chips_.clear();
    const std::vector<catalog::DossierEntry> shown = members();
    int position = 0;
    for (const catalog::DossierEntry& entry : shown) {
        auto* chip = new QPushButton(QString::fromStdString(entry.name), chip_host_);
        chip->setCheckable(true);
        chip->setFixedHeight(24);
        chip->setChecked(state_.selected_key && *state_.selected_key == entry.key);
        chip->setAccessibleName(QStringLiteral("Opponent: ") + QString::fromStdString(entry.name));
        chip->setStyleSheet(QStringLiteral(
            "QPushButton{background:#162538;color:#dfe6ef;border:1px solid #3a4c62;border-radius:6px;padding:0 6px;"
            "font-size:11px;}QPushButton:hover{border-color:#938264;}"
            "QPushButton:checked{background:#2a3b50;border-color:#c9a95f;color:#fff0cf;}"));
        // Copied into the handler, because `shown` ends with this call and the entries in state_
        // can be replaced before the chip is clicked.
        const std::string key = entry.key;
        connect(chip, &QPushButton::clicked, this,
                guarded("catalog_scene.MatchupDossier.chip", [this, key](bool) { select_opponent(key); }));
        // Fills rows of three from left to right: position 7 lands in row 2, column 1, both
        // counted from zero.
        chip_grid_->addWidget(chip, position / 3, position % 3);
        chips_.emplace_back(chip);
        ++position;
    }
    scroll_->setMaximumHeight(chip_grid_->sizeHint().height());
    // The number counts the chips left after the search, not all entries of the class.
    heading_->setText(QString::fromStdString(catalog::dossier_class_name(state_.current_class)) +
                      QStringLiteral("  \u00b7  ") + QString::number(shown.size()) + QStringLiteral(" archetypes"));
    // Stands in when nothing is selected, or when the selected key is no longer among the entries.
    catalog::DossierEntry plate{"", "Choose an opponent", ""};
    if (state_.selected_key) {
        // Searches all entries and not just `shown`, so the selected opponent needs no visible
        // chip to appear on the card.
        for (const catalog::DossierEntry& entry : state_.entries) {
            if (entry.key == *state_.selected_key) plate = entry;
        }
    }
    // set_entry() still carries the previous opponent's vote, which the next call replaces. Both
    // only schedule a repaint, so the mixed state between them is not painted.
    bars_->set_entry(plate);
    bars_->set_vote(catalog::selected_vote(state_));
}

}  // namespace catalog_scene

}  // namespace lorvane::ui
