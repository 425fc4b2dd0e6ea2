/*
 * Draws a player's profile as a book on a fixed canvas and lets the user switch between that
 * player's leading decks. render stores the data and fills header and tabs; a tab click or
 * select_deck then changes the chosen deck name, and both end in show_selection, which refills the
 * details and calls place. place converts canvas rectangles to widget pixels, sets the geometry
 * and then fits the fonts. The background is cached in one image under a key of its inputs, while
 * labels and deck tiles reuse settled pixels through KeptPixels. The widgets and the picture cache
 * belong to the GUI thread.
 */
#include "ui/fealt/player_book.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/json.h"
#include "base/text.h"
#include "features/fealt/directory/fealt_artwork.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/fonts.h"
#include "ui/theme/style.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {
namespace {

// Held as doubles so that ratios such as width() / BOOK_W keep their fraction.
constexpr double BOOK_W = BOOK_CANVAS_WIDTH;
constexpr double BOOK_H = BOOK_CANVAS_HEIGHT;

// These texts are UTF-8, some with escaped characters, so they are turned into QString with
// fromUtf8 where they are used.
const char* const BOOK_TOP_DECKS = "TOP 3 QUALIFIED DECKS";
const char* const BOOK_TOP_DECKS_TOOLTIP = "At least 20 games and a win rate strictly above 50%.";
const char* const BOOK_WIN_RATE = "WIN RATE";
const char* const BOOK_CONTEXT_TOOLTIP =
    "Ranked by min(games, 50) \u00d7 (win rate \u2212 50%). These rows are informational.";
const char* const BOOK_DECK_LIST_NAME = "All player decks";
const char* const BOOK_DECK_LIST_TOOLTIP =
    "Player decks \u00b7 20+ games and WR > 50% first \u00b7 ranked by min(games, 50) \u00d7 (win rate \u2212 50%)";
const char* const BOOK_PLACEHOLDER_NAME = "Unrevealed \u00b7 no qualifying decks";
const char* const BOOK_PLACEHOLDER_TOOLTIP =
    "Your identity appears when a deck qualifies: 20+ games and win rate above 50%.";

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int book_round(double v) { return static_cast<int>(std::nearbyint(v)); }

QString book_qs(const std::string& text) { return QString::fromStdString(text); }

// Published names may hold markup: show them escaped, as rich text.
QString book_tooltip(const QString& text) {
    // An empty text must stay empty, since Qt shows no tooltip for it; wrapped in the paragraph it
    // would count as text. The pre-wrap style keeps line breaks that rich text would otherwise
    // fold into spaces.
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// Yields the folder that contains fealt_book, not fealt_book itself, because picture appends that
// part. A root passed in by the caller has to follow the same layout.
std::filesystem::path book_assets_root(const std::optional<std::filesystem::path>& assets) {
    if (assets) return *assets;
    return package_asset("fealt_book").parent_path();
}

// Checked in debug builds only. Without an application object there is no GUI thread to compare
// with, so that case passes.
void book_expect_gui_thread() {
#ifndef NDEBUG
    const auto* app = QCoreApplication::instance();
    Q_ASSERT(app == nullptr || QThread::currentThread() == app->thread());
#endif
}

// The class key of a mapping for its emblem: class_name, else class, in
// upper case without blanks, "-" and "_".
std::string book_class_text(const Value& mapping) {
    const Value* value = mapping.find("class_name");
    // An empty class_name falls through to class. After that only a missing or null value ends the
    // search, so an empty class simply yields an empty key.
    if (value == nullptr || is_empty_value(value)) value = mapping.find("class");
    if (value == nullptr || value->is_null()) return {};
    std::string key;
    // Brings spellings to one form: "Death Knight", "death-knight" and "DEATH_KNIGHT" all become
    // DEATHKNIGHT, which is how the icon table writes its key.
    for (const char c : ascii_upper(text_form(*value))) {
        if (c != ' ' && c != '-' && c != '_') key.push_back(c);
    }
    return key;
}

// Fallback for a mapping without a usable class: reads the class from the end of the deck's name.
// "Tempo Demon Hunter" is folded to lower case and ends in "demon hunter", so the key is
// DEMONHUNTER. A class word elsewhere in the name does not count, and the first match in table
// order wins.
std::string book_class_from_name(const Value& mapping) {
    const Value* name = mapping.find("name");
    if (name == nullptr || !name->is_string()) return {};
    const std::string folded = ascii_lower(trim(name->as_string()));
    for (const auto& [key, file] : CLASS_ICON_FILENAMES) {
        std::string words = ascii_lower(key);
        // These two keys are written without a blank, while a deck name has one, so the words to
        // look for are spelled out.
        if (key == "DEATHKNIGHT") words = "death knight";
        if (key == "DEMONHUNTER") words = "demon hunter";
        // The length test has to come first: the sizes are unsigned, and for a name shorter than
        // the class words the subtraction would wrap around.
        if (folded.size() >= words.size() && folded.compare(folded.size() - words.size(), words.size(), words) == 0) {
            return std::string(key);
        }
    }
    return {};
}

bool book_is_class_key(const std::string& key) {
    return std::any_of(CLASS_ICON_FILENAMES.begin(), CLASS_ICON_FILENAMES.end(),
                       [&](const auto& entry) { return entry.first == key; });
}

}  // namespace

// Loads a picture below fealt_book once and keeps it for the life of the process. A missing or
// unreadable file is kept as a null pixmap, so repeated paints do not go back to the disk, and a
// file added later is not noticed until a restart. Callers have to test isNull.
QPixmap picture(const QString& name, const std::optional<std::filesystem::path>& assets) {
    book_expect_gui_thread();
    static QHash<QString, QPixmap> pictures;
    const std::filesystem::path file = book_assets_root(assets) / "fealt_book" / name.toStdString();
    // Normalising the path gives one cache entry to spellings such as a/./b and a/b. It works on
    // the text alone and does not touch the disk.
    const QString key = QString::fromStdString(file.lexically_normal().string());
    if (const auto found = pictures.constFind(key); found != pictures.constEnd()) return found.value();
    QPixmap pixmap;
    if (std::filesystem::is_regular_file(file)) pixmap.load(key);
    pictures.insert(key, pixmap);
    return pixmap;
}

QFont font(double px, bool bold) {
    QFont face(QStringLiteral("Georgia"));
    // Never below 8 pixels: a size of 5.6 is raised to 8, while 61.7 becomes 62.
    face.setPixelSize(std::max(8, book_round(px)));
    face.setBold(bold);
    return face;
}

// Draws the class emblem of a deck or matchup into target. The PANDAREN case cuts a round piece
// out of a larger picture; the others use the class icon. If no class can be found or the picture
// is null, nothing is drawn, and the painter's state is the same afterwards.
void emblem(QPainter& painter, const QRectF& target, const Value& mapping,
            const std::optional<std::filesystem::path>& assets) {
    const std::string text = book_class_text(mapping);
    if (fealt::book_art_class(Value(text)) == "PANDAREN") {
        const QPixmap source = picture(QStringLiteral("modular/pandaren.png"), assets);
        if (source.isNull()) return;
        // The cut-out below is given in canvas units and converted to the picture's own pixels, so
        // it hits the same part at any resolution. In a picture twice as wide as the canvas, sx is
        // 2 and the cut starts at 730 instead of 365.
        const double sx = source.width() / BOOK_W;
        const double sy = source.height() / BOOK_H;
        painter.save();
        QPainterPath circle;
        circle.addEllipse(target);
        // Intersecting keeps a clip that the caller has already set; replacing it would let the
        // emblem paint outside the caller's area.
        painter.setClipPath(circle, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawPixmap(target, source, QRectF(365 * sx, 95 * sy, 180 * sx, 190 * sy));
        painter.restore();
        return;
    }
    // A class text that is not in the icon table is treated like a missing one, and the deck's
    // name is tried instead.
    std::string key = book_is_class_key(text) ? text : book_class_from_name(mapping);
    if (key.empty()) return;
    const QPixmap icon = class_icon_pixmap(key, assets);
    if (icon.isNull()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The icon is drawn as a full rectangle. A caller that wants it round has to set the clip
    // before calling, as MatchupRow and paint_background do.
    painter.drawPixmap(target, icon, QRectF(icon.rect()));
    painter.restore();
}

// --- BookLabel ---------------------------------------------------------------

BookLabel::BookLabel(QWidget* parent, QRect book_rect, double px, bool bold, QString ink, bool centred, bool wrap)
    : QLabel(parent), book_rect_(book_rect), px_(px), bold_(bold), ink_(std::move(ink)), wrap_(wrap) {
    setTextFormat(Qt::PlainText);
    setAlignment(centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    setWordWrap(wrap);
    // With margin, indent and contents margins at zero, width() is exactly the room for the text,
    // which is what fit measures against.
    setContentsMargins(0, 0, 0, 0);
    setMargin(0);
    setIndent(0);
}

// Tries to put back the pixels of an earlier identical paint, and otherwise lets QLabel paint and
// offers the result to kept_. It works only if the key covers whatever can change the picture.
void BookLabel::paintEvent(QPaintEvent* event) {
    guarded("fealt book label paint", [this, event] {
        // Everything the label's own paint reads besides the ground.
        const QString key = QStringList{text(),
                                        font().key(),
                                        styleSheet(),
                                        QString::number(palette().cacheKey()),
                                        QString::number(reinterpret_cast<quintptr>(style())),
                                        QStringLiteral("%1x%2").arg(width()).arg(height()),
                                        QString::number(static_cast<int>(alignment())),
                                        QString::number(static_cast<int>(textFormat())),
                                        QStringLiteral("%1 %2 %3 %4 %5")
                                            .arg(wordWrap())
                                            .arg(margin())
                                            .arg(indent())
                                            .arg(isEnabled())
                                            .arg(isActiveWindow()),
                                        QStringLiteral("%1 %2 %3 %4 %5 %6")
                                            .arg(underMouse())
                                            .arg(hasFocus())
                                            .arg(contentsRect().x())
                                            .arg(contentsRect().y())
                                            .arg(logicalDpiX())
                                            .arg(logicalDpiY())}
                                .join(QChar(0x1f));
        {
            // The probe lives in its own block because it must be gone before QLabel::paintEvent
            // opens a painter on the same widget; only one may be active at a time.
            QPainter probe(this);
            if (kept_.copy_back(probe, *this, key)) return;
        }
        QLabel::paintEvent(event);
        // Called after the base paint has returned and its painter has ended, so the pixels read
        // back are finished.
        kept_.keep();
    })();
}

// full_ stays the source for later fitting, and the accessible name carries the whole text even
// when the visible one is shortened. The text set here is not yet elided, so a fit has to follow;
// show_selection gets this by ending in place.
void BookLabel::set_full_text(const QString& text) {
    full_ = text;
    setAccessibleName(text);
    setText(text);
}

// Sets font, sheet and visible text for the given scale. The widget's width must already be final,
// because shrinking and eliding measure against it; place therefore sets the geometry first.
void BookLabel::fit(double scale) {
    // Example: a 78 pixel label at scale 0.5 starts at 39. With shrinking on, it steps down one
    // pixel at a time until the full text fits or 8 is reached, and text still too wide at 8 is
    // elided below.
    int size = std::max(8, book_round(px_ * scale));
    if (shrink_) {
        while (size > 8 && QFontMetrics(ui::font(size, bold_)).horizontalAdvance(full_) > width()) --size;
    }
    font_px_ = size;
    const QFont face = ui::font(size, bold_);
    setFont(face);
    // A font in a style sheet takes precedence over setFont, so the sheet repeats the same size
    // and weight. If the two differed, the elision below would be measured with a font that is not
    // the one drawn.
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; border: none; padding: 0px; "
                                 "margin: 0px; font-family: \"Georgia\"; font-size: %2px; font-weight: %3; }")
                      .arg(ink_)
                      .arg(size)
                      .arg(bold_ ? QStringLiteral("bold") : QStringLiteral("normal")));
    // Eliding works on a single line, so a wrapping label keeps its full text and breaks it
    // instead.
    if (wrap_) {
        setText(full_);
    } else {
        setText(QFontMetrics(face).elidedText(full_, Qt::ElideRight, std::max(1, width())));
    }
}

// --- BookAction --------------------------------------------------------------

BookAction::BookAction(QWidget* parent, QRect book_rect, const QString& text, double px, QString ink)
    : QPushButton(text, parent), book_rect_(book_rect), px_(px), ink_(std::move(ink)) {
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
}

// Unlike a label, the button neither shrinks nor elides its caption, so a translated or longer
// text has to fit the book rectangle as it is. At scale 0.25 a 20 pixel caption would be 5 and is
// held at 8.
void BookAction::fit(double scale) {
    const int size = std::max(8, book_round(px_ * scale));
    setFont(ui::font(size, false));
    setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0px; "
                                 "font-family: \"Georgia\"; font-size: %2px; }"
                                 "QPushButton:hover { color: #fff0bd; background: rgba(213,180,106,25); "
                                 "border-radius: 4px; }"
                                 "QPushButton:focus { border: 1px solid #dabc7a; border-radius: 4px; }"
                                 "QPushButton:disabled { color: #746b60; }")
                      .arg(ink_)
                      .arg(size));
}

// --- PlayerName --------------------------------------------------------------

PlayerName::PlayerName(QWidget* parent, QRect book_rect)
    : BookLabel(parent, book_rect, 44, true, QStringLiteral("#f6e7c3")) {}

// The base fit writes the text again on each call, so it has to be cleared afterwards. full_ and
// the accessible name are left alone, and paintEvent draws from full_.
void PlayerName::fit(double scale) {
    scale_ = scale;
    BookLabel::fit(scale);
    setText(QString());  // painted by paintEvent
}

// Finds the largest size at which the name and its smaller suffix fit side by side. The text is
// split at the first #, so "Ann#1234" gives "Ann" and "#1234"; without a # the whole text is the
// name. paintEvent splits in the same way and must stay in step.
int PlayerName::painted_size() const {
    const int hash = static_cast<int>(full_.indexOf(QLatin1Char('#')));
    const QString name = hash < 0 ? full_ : full_.left(hash);
    const QString suffix = hash < 0 ? QString() : full_.mid(hash);
    double size = 44 * scale_;
    const auto wide = [&](double px) {
        QFont bold_face(QStringLiteral("Georgia"));
        bold_face.setPixelSize(std::max(1, book_round(px)));
        bold_face.setBold(true);
        QFont small_face(QStringLiteral("Georgia"));
        // The suffix is measured at 0.67 of the name's size: at 44 that is 29.48, so 29 pixels.
        small_face.setPixelSize(std::max(1, book_round(px * 0.67)));
        double advance = QFontMetricsF(bold_face).horizontalAdvance(name);
        if (!suffix.isEmpty()) advance += QFontMetricsF(small_face).horizontalAdvance(suffix);
        return advance;
    };
    while (size > 10 && wide(size) > width()) size -= 1;
    return std::max(1, book_round(size));
}

void PlayerName::paintEvent(QPaintEvent*) {
    guarded("fealt player name paint", [this] {
        const int hash = static_cast<int>(full_.indexOf(QLatin1Char('#')));
        const QString name = hash < 0 ? full_ : full_.left(hash);
        const QString suffix = hash < 0 ? QString() : full_.mid(hash);
        const int size = painted_size();
        QFont bold_face(QStringLiteral("Georgia"));
        bold_face.setPixelSize(size);
        bold_face.setBold(true);
        QFont small_face(QStringLiteral("Georgia"));
        small_face.setPixelSize(std::max(1, book_round(size * 0.67)));
        const QFontMetricsF metrics(bold_face);
        // Centres the line box of the bold face in the widget. For a height of 60, a line height
        // of 50 and an ascent of 40, the baseline lies at (60 - 50) / 2 + 40 = 45.
        const int baseline = book_round((height() - metrics.height()) / 2 + metrics.ascent());
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(bold_face);
        painter.setPen(QColor(QStringLiteral("#f6e7c3")));
        painter.drawText(QPointF(0, baseline), name);
        if (!suffix.isEmpty()) {
            painter.setFont(small_face);
            painter.setPen(QColor(QStringLiteral("#aea3ae")));
            // The suffix starts where the name's advance ends and shares its baseline, so the two
            // sizes read as one line.
            painter.drawText(QPointF(metrics.horizontalAdvance(name), baseline), suffix);
        }
    })();
}

// --- DeckTile ----------------------------------------------------------------

DeckTile::DeckTile(QWidget* parent, std::optional<std::filesystem::path> assets)
    : QPushButton(parent), assets_(std::move(assets)) {
    // A click toggles the check by itself. DeckTabs answers the click by setting the check from
    // the chosen row, so clicking the chosen tile again leaves it checked.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// Sets one of three states: a placeholder, a deck when the value is a map, or neither, which
// leaves the tile unpainted. The painting reads selected_ and not the button's check, so DeckTabs
// sets both.
void DeckTile::set_deck(Value deck, bool placeholder, bool selected) {
    deck_ = std::move(deck);
    placeholder_ = placeholder;
    selected_ = selected;
    update();
}

void DeckTile::enterEvent(QEnterEvent* event) {
    guarded("fealt deck tile enter", [&] {
        // Kept as a field because the glow and the cache key both read it during a later paint.
        hovered_ = true;
        update();
        QPushButton::enterEvent(event);
    })();
}

void DeckTile::leaveEvent(QEvent* event) {
    guarded("fealt deck tile leave", [&] {
        hovered_ = false;
        update();
        QPushButton::leaveEvent(event);
    })();
}

namespace {

// Where a paint lands on an image device that it paints whole, untransformed
// but for a shift by whole pixels: the image and the widget's pixels on it.
struct BookTileTarget {
    // Null when the paint cannot be read back from the image. Then nothing is copied or kept, and
    // the widget paints in the ordinary way.
    QImage* device = nullptr;
    QRect pixels;
};

// Accepts a painter only if the widget's pixels map one to one onto the image beneath it. Any
// clip, scaling, rotation or shift by part of a pixel is refused, because a copied rectangle would
// then not match what an ordinary paint gives.
BookTileTarget book_tile_target(QPainter& painter, const QWidget& widget) {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* target = engine != nullptr ? engine->paintDevice() : nullptr;
    const QTransform transform = painter.deviceTransform();
    if (target == nullptr || target->devType() != QInternal::Image || painter.hasClipping() ||
        transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx()) ||
        transform.dy() != std::floor(transform.dy())) {
        return {};
    }
    // The cast is valid because devType was tested above.
    auto* image = static_cast<QImage*>(target);
    const QRect pixels = widget.rect().translated(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    const bool plain = image->format() == QImage::Format_ARGB32_Premultiplied || image->format() == QImage::Format_RGB32;
    if (!plain || !image->rect().contains(pixels)) return {};
    // The system clip is the region Qt limits this paint to, and an empty one means no limit. If
    // part of the widget lies outside it, only some pixels would be redrawn, and a copy taken
    // afterwards would mix new pixels with old ones.
    const QRegion clip = engine->systemClip();
    if (!clip.isEmpty() && !QRegion(pixels).subtracted(clip).isEmpty()) return {};
    return {image, pixels};
}

}  // namespace

// Returns true if the kept picture was drawn and the caller has nothing left to paint. After false
// the caller paints, ends its painter and calls keep; a paint without a usable image makes that
// call do nothing.
bool KeptPixels::copy_back(QPainter& painter, const QWidget& widget, const QString& key) {
    // Cleared first, so a pointer left by an earlier paint that never reached keep cannot be used
    // again.
    device_ = nullptr;
    const BookTileTarget target = book_tile_target(painter, widget);
    if (target.device == nullptr) return false;
    Paint now;
    // The widgets are partly transparent, so the result depends on what is already beneath them.
    // These pixels have to be taken before anything is painted.
    now.under = target.device->copy(target.pixels);
    now.pixels = target.pixels;
    now.device_size = target.device->size();
    now.key = key;
    if (kept_ && kept_->same_ground(now)) {
        painter.save();
        // The kept picture already contains the ground beneath the widget. Source mode replaces
        // the pixels; ordinary blending would lay translucent parts over that ground a second
        // time.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), kept_->painted);
        painter.restore();
        ++copies_;
        return true;
    }
    device_ = target.device;
    running_ = std::move(now);
    return false;
}

// Keeps a picture once two paints on the same ground have given the same pixels; a single paint is
// only remembered in seen_. Example: paints A, A put A in kept_, a following B goes to seen_, and
// the next A is copied back because kept_ was not disturbed.
void KeptPixels::keep() {
    if (device_ == nullptr) return;
    running_.painted = device_->copy(running_.pixels);
    // The image pointer is good for the current paint alone, so it is dropped as soon as the
    // pixels are copied.
    device_ = nullptr;
    if (seen_ && seen_->same_ground(running_) && seen_->painted == running_.painted) {
        kept_ = std::move(running_);
        seen_.reset();
    } else {
        seen_ = std::move(running_);
    }
    // Frees the images that would otherwise stay in the working record until the next paint.
    running_ = Paint{};
}

void DeckTile::paintEvent(QPaintEvent*) {
    guarded("fealt deck tile paint", [this] {
        QPainter painter(this);
        const bool lit = selected_ || hovered_ || hasFocus();
        // lit joins hover, focus and selection, but selected_ stands on its own as well because a
        // selected tile glows more strongly. The deck goes in as JSON, so a change to its name or
        // class gives a new key.
        const QString key = QStringLiteral("%1 %2 %3 %4x%5 %6x%7 ")
                                .arg(placeholder_)
                                .arg(selected_)
                                .arg(lit)
                                .arg(width())
                                .arg(height())
                                .arg(logicalDpiX())
                                .arg(logicalDpiY()) +
                            book_qs(write_json(deck_));
        if (kept_.copy_back(painter, *this, key)) return;
        paint_tile(painter);
        // The painter has to end before keep reads the image, so that the drawing is complete.
        painter.end();
        kept_.keep();
    })();
}

void DeckTile::paint_tile(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The tile is drawn in units of 179 by 142, its size on the book canvas. The painter's scale
    // carries fonts and lines along, so the numbers below do not depend on the real size.
    const double sx = width() / 179.0;
    const double sy = height() / 142.0;
    painter.scale(sx, sy);
    const QColor ink(QStringLiteral("#d9c69f"));
    // The tile's seat on the shelf; a tile without a deck stays bare shelf.
    if (placeholder_ || deck_.is_map()) {
        QPainterPath seat;
        seat.addRoundedRect(QRectF(3, 3, 173, 136), 8, 8);
        painter.fillPath(seat, QColor(28, 44, 62, 220));
        painter.setPen(QPen(QColor(214, 176, 96, 90), 1.2));
        painter.drawPath(seat);
    }
    if (placeholder_) {
        painter.setPen(ink);
        painter.setFont(ui::font(62, true));
        painter.drawText(QRectF(20, 8, 139, 93), Qt::AlignCenter, QStringLiteral("?"));
        painter.setFont(ui::font(19, false));
        painter.drawText(QRectF(7, 104, 165, 32), Qt::AlignCenter, QStringLiteral("Unrevealed"));
        return;
    }
    if (!deck_.is_map()) return;
    const bool lit = selected_ || hovered_ || hasFocus();
    if (lit) {
        // The glow is three strokes on one outline, from wide and faint to thin and strong, each
        // drawn over the last. Hover and focus use about half the strength of a selection.
        const std::array<double, 3> widths{8, 4, 1.6};
        const std::array<int, 3> alphas = selected_ ? std::array<int, 3>{25, 60, 240}
                                                    : std::array<int, 3>{12, 30, 120};
        for (std::size_t i = 0; i < widths.size(); ++i) {
            painter.setPen(QPen(QColor(255, 210, 102, alphas[i]), widths[i]));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(3, 3, 173, 136), 3, 3);
        }
    }
    emblem(painter, QRectF(40, 12, 100, 82), deck_, assets_);
    // A name that is missing or not a string leaves the caption empty; the emblem is still drawn.
    const QString name = deck_["name"].is_string() ? book_qs(deck_["name"].as_string()) : QString();
    int size = 22;
    while (size > 15 && QFontMetrics(ui::font(size, false)).horizontalAdvance(name) > 165) --size;
    const QFont face = ui::font(size, false);
    painter.setFont(face);
    // The name was stepped down from 22 to 15 pixels at the least while wider than 165, the width
    // of its box. What is still too long at 15 is elided below.
    painter.setPen(QColor(QStringLiteral("#fff0d2")));
    painter.drawText(QRectF(7, 104, 165, 32), Qt::AlignCenter,
                     QFontMetrics(face).elidedText(name, Qt::ElideRight, 165));
}

// --- DeckTabs ----------------------------------------------------------------

DeckTabs::DeckTabs(QWidget* parent, std::optional<std::filesystem::path> assets) : QWidget(parent) {
    // The tiles are created once and refilled later, so the click handlers can hold a fixed index
    // for as long as the tabs exist.
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        tiles_[i] = new DeckTile(this, assets);
        const int index = static_cast<int>(i);
        connect(tiles_[i], &QPushButton::clicked, this,
                guarded("fealt deck tile click", [this, index] { setCurrentRow(index); }));
    }
    // Sets up the state without decks, with the placeholder in the first tile. Nothing is
    // connected to currentRowChanged yet, so the signal goes unheard.
    setCurrentRow(-1);
}

// Takes over as many decks as there are tiles and ignores the rest; a value that is not a sequence
// counts as no decks. The selected name picks its row, the first one if names repeat. An unknown
// name falls back to row 0, and an empty list gives -1.
void DeckTabs::set_decks(const Value& decks, const std::optional<std::string>& selected) {
    decks_.clear();
    if (decks.is_sequence()) {
        for (const Value& deck : decks.items()) {
            if (decks_.size() == tiles_.size()) break;
            decks_.push_back(deck);
        }
    }
    // Built from the shortened list, so a row number means the same deck here as in decks_.
    decks_value_ = Value::list(Value::Items(decks_.begin(), decks_.end()));
    int row = decks_.empty() ? -1 : 0;
    if (selected) {
        for (std::size_t i = 0; i < decks_.size(); ++i) {
            if (decks_[i]["name"] == Value(*selected)) {
                row = static_cast<int>(i);
                break;
            }
        }
    }
    setCurrentRow(row);
}

// Refills the tiles for the given row, where -1 means no choice. An index out of range is ignored
// without a signal, while a valid one emits currentRowChanged even if the row is the same as
// before. Callers that only want to show a state therefore block the signals of the tabs.
void DeckTabs::setCurrentRow(int index) {
    if (index < -1 || index >= count()) return;
    current_ = index;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        DeckTile* tile = tiles_[i];
        // setChecked would emit signals of its own. The former blocking state is remembered and
        // put back, so a block set by someone else survives.
        const bool blocked = tile->blockSignals(true);
        if (i < decks_.size()) {
            const bool chosen = static_cast<int>(i) == index;
            const QString name = decks_[i]["name"].is_string() ? book_qs(decks_[i]["name"].as_string()) : QString();
            tile->set_deck(decks_[i], false, chosen);
            tile->setVisible(true);
            tile->setEnabled(true);
            tile->setFocusPolicy(Qt::StrongFocus);
            tile->setCursor(Qt::PointingHandCursor);
            tile->setChecked(chosen);
            tile->setAccessibleName(QStringLiteral("Select ") + name);
            tile->setToolTip(book_tooltip(name + QStringLiteral(" \u00b7 Select to explore matchups")));
        } else if (i == 0 && decks_.empty()) {
            // With no decks the first tile serves as the placeholder. It is disabled, so a click
            // cannot ask for row 0, which does not exist.
            tile->set_deck(Value(), true, false);
            tile->setVisible(true);
            tile->setEnabled(false);
            tile->setFocusPolicy(Qt::NoFocus);
            tile->setCursor(Qt::ArrowCursor);
            tile->setChecked(false);
            tile->setAccessibleName(QString::fromUtf8(BOOK_PLACEHOLDER_NAME));
            tile->setToolTip(QString::fromUtf8(BOOK_PLACEHOLDER_TOOLTIP));
        } else {
            tile->set_deck(Value(), false, false);
            tile->setVisible(false);
            tile->setChecked(false);
            tile->setAccessibleName(QString());
            tile->setToolTip(QString());
        }
        tile->blockSignals(blocked);
        tile->update();
    }
    // Comes after the loop, so a listener finds the tiles and the current row already up to date.
    Q_EMIT currentRowChanged(index);
}

void DeckTabs::layout_tiles() {
    static constexpr std::array<int, 3> xs{0, 190, 382};
    // Left edges in a strip of 562 units, the width that place gives the tabs. The last tile ends
    // at 382 + 179 = 561. At a width of 281 the unit is 0.5, the tiles start at 0, 95 and 191, and
    // each is 90 wide.
    const double unit = width() / 562.0;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        tiles_[i]->setGeometry(book_round(xs[i] * unit), 0, std::max(1, book_round(179 * unit)), std::max(1, height()));
    }
}

void DeckTabs::resizeEvent(QResizeEvent*) {
    guarded("fealt deck tabs resize", [this] { layout_tiles(); })();
}

// --- MatchupRow --------------------------------------------------------------

MatchupRow::MatchupRow(QWidget* parent, std::optional<std::filesystem::path> assets)
    : QWidget(parent), assets_(std::move(assets)) {
    setFocusPolicy(Qt::NoFocus);
}

// Accepts a finished model or one with only the match filled in. If both rate and caption are
// empty, the model is worked out from the match; otherwise the given texts are kept as they are.
void MatchupRow::set_slot(const fealt::FealtMatchupModel& model) {
    model_ = model;
    if (model_.match.is_map() && model_.rate.empty() && model_.caption.empty()) {
        model_ = fealt::fealt_matchup_model(model_.match);
    }
    setAccessibleName(book_qs(model_.accessible_name));
    setToolTip(book_tooltip(book_qs(model_.tooltip)));
    update();
}

void MatchupRow::paintEvent(QPaintEvent*) {
    guarded("fealt matchup row paint", [this] {
        // A slot without a match paints nothing, so the page behind it stays visible.
        if (!model_.match.is_map()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // 610 by 95 is the row's size on the book canvas, the same as in place; a change to one
        // needs the other.
        painter.scale(width() / 610.0, height() / 95.0);
        const QRectF disc(26, 9, 76, 76);
        painter.save();
        QPainterPath circle;
        circle.addEllipse(disc);
        // The class icon is a full rectangle, so the clip is what makes it round. The restore
        // after the emblem lifts the clip again, or the texts to the right would be cut off.
        painter.setClipPath(circle);
        painter.fillRect(disc, QColor(QStringLiteral("#172233")));
        emblem(painter, disc, model_.match, assets_);
        painter.restore();
        const Value& name_value = model_.match["name"];
        const QString name = name_value.is_string() ? book_qs(name_value.as_string()) : QString();
        const QFont name_face = ui::font(26, true);
        painter.setFont(name_face);
        painter.setPen(QColor(QStringLiteral("#221b15")));
        painter.drawText(QRectF(120, 8, 430, 36), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(name_face).elidedText(name, Qt::ElideRight, 420));
        painter.setFont(ui::font(27, true));
        painter.setPen(QColor(book_qs(model_.rate_color)));
        painter.drawText(QRectF(120, 46, 122, 36), Qt::AlignLeft | Qt::AlignVCenter, book_qs(model_.rate));
        painter.setFont(ui::font(model_.caption_size, false));
        painter.setPen(QColor(QStringLiteral("#2a241b")));
        painter.drawText(QRectF(246, 46, 293, 36), Qt::AlignLeft | Qt::AlignVCenter, book_qs(model_.caption));
    })();
}

// --- DeckListButton ----------------------------------------------------------

DeckListButton::DeckListButton(QWidget* parent) : BookAction(parent, QRect(1490, 405, 75, 100), QString(), 20) {
    // The button has no caption, only drawn lines, so the name and the tooltip are what explain
    // it.
    setAccessibleName(QString::fromUtf8(BOOK_DECK_LIST_NAME));
    setToolTip(QString::fromUtf8(BOOK_DECK_LIST_TOOLTIP));
}

void DeckListButton::paintEvent(QPaintEvent* event) {
    guarded("fealt deck list paint", [&] {
        // The base paint comes first and brings the hover and focus look of the sheet; the lines
        // are then drawn on top of it.
        QPushButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(width() / 75.0, height() / 100.0);
        painter.setPen(QPen(QColor(QStringLiteral("#e4cca2")), 2.5));
        // Three list entries, each a short dash followed by a longer line, in the 75 by 100 units
        // of the button's book rectangle.
        for (const int y : {37, 49, 61}) {
            painter.drawLine(QPointF(22, y), QPointF(26, y));
            painter.drawLine(QPointF(32, y), QPointF(55, y));
        }
    })();
}

// --- FealtPlayerProfile ------------------------------------------------------

FealtPlayerProfile::FealtPlayerProfile(QWidget* parent, std::optional<std::filesystem::path> assets)
    : QWidget(parent), assets_(std::move(assets)) {
    setObjectName(QStringLiteral("fealtPlayerProfile"));
    setAccessibleName(QStringLiteral("Living Logbook player profile"));
    // Runs before the labels are created, since their fitting measures text and depends on the
    // fonts at hand.
    ensure_system_fonts(application_font_specs());
    art_ = std::make_unique<BookArtworkSource>(book_assets_root(assets_));

    // The rectangles and font sizes here are in canvas units. Nothing is positioned from them
    // until place converts them for the current widget size.
    name_ = new PlayerName(this, QRect(167, 147, 488, 60));
    rank_ = new BookLabel(this, QRect(250, 215, 320, 51), 48, true, QStringLiteral("#e7bd63"));
    rank_caption_ = new BookLabel(this, QRect(252, 270, 280, 24), 20, false, QStringLiteral("#f1dfb4"));
    back_ = new BookAction(this, QRect(146, 91, 132, 36), QStringLiteral("\u2039 Players"), 20);
    back_->setAccessibleName(QStringLiteral("\u2039 Players"));
    fealt_ = new BookAction(this, QRect(405, 99, 260, 32), QString(), 18);
    decks_heading_ = new BookLabel(this, QRect(157, 345, 340, 28), 18, false, QStringLiteral("#ead7af"));
    decks_heading_->set_full_text(QString::fromUtf8(BOOK_TOP_DECKS));
    decks_heading_->setToolTip(QString::fromUtf8(BOOK_TOP_DECKS_TOOLTIP));
    tabs_ = new DeckTabs(this, assets_);
    title_ = new BookLabel(this, QRect(267, 574, 445, 46), 31, true, QStringLiteral("#ead7af"));
    metrics_[0] = new BookLabel(this, QRect(270, 626, 93, 23), 15, false, QStringLiteral("#e3e8ef"), true);
    metrics_[1] = new BookLabel(this, QRect(378, 626, 101, 23), 15, false, QStringLiteral("#e3e8ef"), true);
    metrics_[2] = new BookLabel(this, QRect(495, 626, 153, 23), 15, false, QStringLiteral("#e3e8ef"), true);
    highlights_ = new BookLabel(this, QRect(266, 667, 437, 67), 21, false, QStringLiteral("#e0bd72"), false, true);
    rate_ = new BookLabel(this, QRect(1027, 264, 223, 75), 78, false, QStringLiteral("#f2dfb5"), true);
    // A rate cut off by an ellipsis could be misread, so the label gets smaller instead.
    rate_->set_shrink_to_fit(true);
    rate_caption_ = new BookLabel(this, QRect(1033, 336, 216, 32), 23, false, QStringLiteral("#e9cb89"), true);
    rate_caption_->set_full_text(QString::fromUtf8(BOOK_WIN_RATE));
    record_ = new BookLabel(this, QRect(1047, 372, 185, 29), 22, false, QStringLiteral("#eddfbe"), true);
    period_ = new BookLabel(this, QRect(1138, 78, 280, 26), 15, false, QStringLiteral("#f0dec0"), true);
    // The period caption is read whole: it steps down in size before it
    // would be elided.
    period_->set_shrink_to_fit(true);
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i] = new MatchupRow(this, assets_);
    context_ = new BookLabel(this, QRect(927, 852, 454, 35), 17, false, QStringLiteral("#534432"), true);
    context_->setToolTip(QString::fromUtf8(BOOK_CONTEXT_TOOLTIP));
    deck_list_ = new DeckListButton(this);

    connect(back_, &QPushButton::clicked, this, guarded("fealt book back", [this] { Q_EMIT backRequested(); }));
    connect(fealt_, &QPushButton::clicked, this, guarded("fealt book fealt", [this] { on_fealt_clicked(); }));
    connect(deck_list_, &QPushButton::clicked, this,
            guarded("fealt book deck list", [this] { Q_EMIT deckListRequested(); }));
    // Only the user's clicks on tiles arrive here in practice, because render and select_deck
    // block the signals of the tabs while they change them.
    connect(tabs_, &DeckTabs::currentRowChanged, this,
            guarded("fealt book deck tab", [this](int row) { on_tab_changed(row); }));
    // Qt holds back the resize event of a widget that is not yet shown, so place is called
    // directly to give the children a valid layout now.
    resize(sizeHint());
    place();
}

// Defined here because destroying art_ through its unique_ptr needs the complete type of
// BookArtworkSource.
FealtPlayerProfile::~FealtPlayerProfile() = default;

// The neutral atlas serves as the test for the themed artwork; without it the background falls
// back to the flat book pictures.
bool FealtPlayerProfile::themed() const { return !art_->atlas(Value("NEUTRAL")).isNull(); }

std::optional<std::string> FealtPlayerProfile::selected_std() const {
    if (!deck_name_) return std::nullopt;
    return deck_name_->toStdString();
}

// Shows a new set of data. The header is worked out with the previous deck choice, so a refresh
// can keep the same deck open. data_ and the tabs have to be in place before select_deck, which
// reads both.
void FealtPlayerProfile::render(const Value& data, const QString& player_name, const QString& rank) {
    const fealt::FealtBookHeader header = fealt::fealt_book_header(data, selected_std(), small_selection_);
    data_ = header.data;
    signature_ = fealt::book_art_signature(header.qualified);
    name_->set_full_text(player_name);
    name_->setToolTip(book_tooltip(player_name));
    rank_->set_full_text(book_qs(header.rank));
    rank_->setToolTip(book_tooltip(rank));
    rank_caption_->set_full_text(book_qs(header.rank_caption));
    fealt_->setText(book_qs(header.fealt_caption));
    fealt_->setAccessibleName(book_qs(header.fealt_caption));
    fealt_->setEnabled(true);
    // Hidden for the player's own profile. If is_self is missing or is anything but true, the
    // button is shown.
    fealt_->setVisible(data_["is_self"] != Value(true));
    period_->set_full_text(book_qs(header.period));
    period_->setToolTip(book_tooltip(book_qs(header.period_tooltip)));
    {
        // set_decks emits currentRowChanged, and on_tab_changed would then overwrite the deck name
        // and small_selection_ before select_deck has set them.
        const bool blocked = tabs_->blockSignals(true);
        tabs_->set_decks(header.qualified, selected_std());
        tabs_->blockSignals(blocked);
    }
    select_deck(header.selected.empty() ? std::nullopt : std::optional<QString>(book_qs(header.selected)));
}

// Chooses a deck by name, or none with nullopt. The name is stored first because selected_std
// reads it for the call below.
void FealtPlayerProfile::select_deck(const std::optional<QString>& name) {
    deck_name_ = name;
    const auto [small, index] = fealt::fealt_book_selection(data_, selected_std(), tabs_->decks());
    small_selection_ = small;
    {
        // Blocked so that the row does not write back to the name: a row of -1 would make
        // on_tab_changed clear the deck that was just chosen.
        const bool blocked = tabs_->blockSignals(true);
        tabs_->setCurrentRow(static_cast<int>(index));
        tabs_->blockSignals(blocked);
    }
    show_selection();
}

void FealtPlayerProfile::on_tab_changed(int row) {
    small_selection_ = false;
    const Value& decks = tabs_->decks();
    // The test for a negative row has to come before the cast, which would turn -1 into a huge
    // unsigned number. A row without a usable name clears the choice.
    if (row >= 0 && static_cast<std::size_t>(row) < decks.size() && decks.at(static_cast<std::size_t>(row))["name"].is_string()) {
        deck_name_ = book_qs(decks.at(static_cast<std::size_t>(row))["name"].as_string());
    } else {
        deck_name_.reset();
    }
    show_selection();
}

// The common end of each change of deck: fills title, rate, record, metrics, highlights and
// matchup rows from the stored data and the chosen name.
void FealtPlayerProfile::show_selection() {
    const fealt::FealtBookDetails details = fealt::fealt_book_details(data_, selected_std());
    title_->set_full_text(book_qs(details.title));
    title_->setToolTip(book_tooltip(book_qs(details.title_tooltip)));
    rate_->set_full_text(book_qs(details.rate));
    record_->set_full_text(book_qs(details.record));
    record_->setToolTip(book_tooltip(book_qs(details.record_tooltip)));
    for (std::size_t i = 0; i < metrics_.size(); ++i) metrics_[i]->set_full_text(book_qs(details.metrics[i]));
    highlights_->set_full_text(book_qs(details.highlights));
    highlights_->setToolTip(book_tooltip(book_qs(details.highlights_tooltip)));
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->set_slot(details.matches[i]);
    context_->set_full_text(book_qs(details.context));
    context_->setToolTip(QString::fromUtf8(BOOK_CONTEXT_TOOLTIP));
    // Needed after the texts, not only after a resize: set_full_text leaves them unfitted, and
    // place runs fit on the labels again.
    place();
}

void FealtPlayerProfile::on_fealt_clicked() {
    // Does nothing before the first data arrive or on the player's own profile, even if the click
    // gets through.
    if (!data_.is_map() || data_["is_self"] == Value(true)) return;
    const Value& player = data_["player"];
    const QString id = book_qs(text_form(player["id"]));
    // The flag is false only when the status is "accepted"; a missing status therefore sends true.
    Q_EMIT fealtRequested(id, player["status"] != Value("accepted"));
}

// Fits the whole canvas into the widget at one scale and centres it, so the proportions hold and
// the spare room becomes margins. In a widget as high as the canvas but twice as wide, the scale
// is 1 and the book starts BOOK_W / 2 from the left.
void FealtPlayerProfile::place() {
    scale_ = std::min(width() / BOOK_W, height() / BOOK_H);
    origin_ = QPointF((width() - BOOK_W * scale_) / 2, (height() - BOOK_H * scale_) / 2);
    const auto geometry = [this](const QRect& r) {
        return QRect(book_round(origin_.x() + r.x() * scale_), book_round(origin_.y() + r.y() * scale_),
                     std::max(1, book_round(r.width() * scale_)), std::max(1, book_round(r.height() * scale_)));
    };
    // The cast gives the list a single pointer type, since name_ points to a derived class. A new
    // label has to be added here, or it is never positioned.
    for (BookLabel* label : {static_cast<BookLabel*>(name_), rank_, rank_caption_, decks_heading_, title_, metrics_[0],
                             metrics_[1], metrics_[2], highlights_, rate_, rate_caption_, record_, period_, context_}) {
        // Geometry before fit: the fitting reads the width that is set here.
        label->setGeometry(geometry(label->book_rect()));
        label->fit(scale_);
    }
    for (BookAction* action : {back_, fealt_, static_cast<BookAction*>(deck_list_)}) {
        action->setGeometry(geometry(action->book_rect()));
        action->fit(scale_);
    }
    tabs_->setGeometry(geometry(QRect(152, 380, 562, 142)));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Rows start 106 units apart and are 95 high, at 537, 643 and so on, which leaves a gap of
        // 11.
        rows_[i]->setGeometry(geometry(QRect(842, 537 + 106 * static_cast<int>(i), 610, 95)));
    }
    update();
}

void FealtPlayerProfile::resizeEvent(QResizeEvent*) {
    guarded("fealt book resize", [this] { place(); })();
}

void FealtPlayerProfile::paintEvent(QPaintEvent*) {
    guarded("fealt book paint", [this] {
        QPainter painter(this);
        const qreal ratio = painter.device()->devicePixelRatioF();
        // Rounded up so that a fractional ratio leaves no bare edge: 101 units at 1.5 are 151.5
        // pixels and become 152.
        const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
        // Lists what paint_background depends on. Scale and origin follow from the size and need
        // no entry, but any further input has to be added, or the old picture stays on screen.
        BackgroundKey key{pixels, ratio, themed(), signature_, deck_name_, data_["decks"]};
        if (!background_key_ || !(*background_key_ == key) || background_.isNull()) {
            QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
            // Set before the painter is opened, so that it draws in the widget's logical units
            // while the image holds device pixels.
            layer.setDevicePixelRatio(ratio);
            QPainter background(&layer);
            paint_background(background);
            // The painter must let go of the image before the image is moved into the cache.
            background.end();
            background_ = std::move(layer);
            background_key_ = std::move(key);
        }
        painter.drawImage(QPointF(0, 0), background_);
    })();
}

void FealtPlayerProfile::paint_background(QPainter& painter) {
    {
        // Filled before the transform is applied, so the margins around the book are covered too.
        painter.fillRect(rect(), QColor(QStringLiteral("#07111b")));
        painter.translate(origin_);
        painter.scale(scale_, scale_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const bool themed_book = themed();
        if (themed_book) {
            art_->paint(painter, signature_);
            // Lays a soft ellipse in the ground colour over the artwork to keep the text on it
            // readable. The strength runs from a0 in the centre through a1 at mid to nothing at
            // the edge.
            const auto shade = [&painter](QPointF centre, double rx, double ry, int a0, double mid, int a1) {
                painter.save();
                painter.translate(centre);
                // The gradient is round, so the height is squeezed instead: radii of 330 and 145
                // give a factor of about 0.44.
                painter.scale(1.0, ry / rx);
                QRadialGradient gradient(QPointF(0, 0), rx);
                gradient.setColorAt(0.0, QColor(7, 17, 27, a0));
                gradient.setColorAt(mid, QColor(7, 17, 27, a1));
                gradient.setColorAt(1.0, QColor(7, 17, 27, 0));
                painter.setPen(Qt::NoPen);
                painter.setBrush(gradient);
                painter.drawEllipse(QPointF(0, 0), rx, rx);
                painter.restore();
            };
            shade(QPointF(400, 205), 330, 145, 195, 0.55, 140);
            shade(QPointF(465, 695), 260, 58, 220, 0.65, 170);
        } else {
            const QPixmap book = picture(QStringLiteral("book-atlas.png"), assets_);
            if (!book.isNull()) painter.drawPixmap(QRectF(0, 0, BOOK_W, BOOK_H), book, QRectF(book.rect()));
            const QPixmap strip = picture(QStringLiteral("book-atlas-list.png"), assets_);
            if (!strip.isNull()) {
                painter.save();
                // The second picture covers the same canvas as the first, but only this strip
                // around the deck list button is taken from it.
                painter.setClipRect(QRectF(1458, 370, 128, 370));
                painter.drawPixmap(QRectF(0, 0, BOOK_W, BOOK_H), strip, QRectF(strip.rect()));
                painter.restore();
            }
        }
        if (deck_name_ && data_["decks"].is_sequence()) {
            // Searches the full deck list and not the tabs, so a chosen deck that has no tile
            // still gets its emblem. The first deck with the name is used.
            for (const Value& deck : data_["decks"].items()) {
                if (deck["name"] == Value(deck_name_->toStdString())) {
                    painter.save();
                    painter.setRenderHint(QPainter::Antialiasing, true);
                    QPainterPath circle;
                    circle.addEllipse(QRectF(152, 589, 75, 75));
                    painter.setClipPath(circle, Qt::IntersectClip);
                    emblem(painter, QRectF(152, 589, 75, 75), deck, assets_);
                    painter.restore();
                    // The emblem's gold ring, only around a shown emblem.
                    painter.save();
                    painter.setRenderHint(QPainter::Antialiasing, true);
                    painter.setPen(QPen(QColor(214, 176, 96, 120), 1.2));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawEllipse(QRectF(150, 587, 79, 79));
                    painter.restore();
                    break;
                }
            }
        }
        painter.save();
        // Size, centre and box change together, because the themed artwork and the flat picture
        // have the heading in different places.
        const double size = themed_book ? 20 : 23;
        const QPointF centre = themed_book ? QPointF(1525, 300) : QPointF(1525, 253);
        const QSizeF box = themed_book ? QSizeF(140, 34) : QSizeF(190, 34);
        painter.translate(centre);
        // After the turn the text reads downwards and the box's width runs along the page's
        // height: the themed box of 140 around 300 reaches from 230 to 370.
        painter.rotate(90);
        painter.setFont(ui::font(size, false));
        painter.setPen(QColor(QStringLiteral("#e5bc60")));
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.drawText(QRectF(-box.width() / 2, -box.height() / 2, box.width(), box.height()), Qt::AlignCenter,
                         QStringLiteral("MATCHUPS"));
        painter.restore();
    }
}

}  // namespace lorvane::ui
