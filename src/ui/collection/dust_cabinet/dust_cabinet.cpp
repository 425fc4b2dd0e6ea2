/*
 * Shows a dialog that offers suggested cards for a deck, one per tile, under a balance, a target
 * amount and a progress bar. The constructor loads the artwork, sizes the window, builds the
 * widgets, fills them through refresh() and only then may swap the layouts for fixed rectangles.
 * Contents come from queue_: refresh() rebuilds it, skip() tells it of a skipped card, and
 * render() hands its visible rows to the tiles. Pictures that arrive later go to the tile whose
 * card id matches. The images that loaded decide the look: the sheet first, then the chrome, then
 * plain drawing.
 */
#include "ui/collection/dust_cabinet/dust_cabinet.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "cards/metadata/card_collection.h"
#include "ui/collection/card_data_signals.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/fonts.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/widgets/class_icons.h"
#include "ui/widgets/clipboard.h"

namespace lorvane::ui {
namespace {

namespace dust_model = collection;

// The selectors match the object names set in the constructors and compose(), so a renamed widget
// loses its look. Style sheets set on single widgets later win over this one: the tile buttons get
// their font size from apply_typography(), while their colours and their hover, pressed and
// disabled states still come from here.
constexpr const char* DUST_CABINET_STYLE = R"qss(
QDialog#dustCabinet { color: #f4e4c3; }
QLabel { background: transparent; border: none; color: #c4d0da; }
QFrame#dustCandidate { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #061b29, stop:1 #031520);
    border: 1px solid #8b7955; border-radius: 11px; }
QFrame#dustCandidate:hover { border: 1px solid #c7a56a; }
QPushButton#dustCopy { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f2d084, stop:1 #a87b36);
    color: #151a20; border: 1px solid #c3a16a; border-radius: 7px; font-family: "Georgia"; font-weight: 600;
    font-size: 14px; }
QPushButton#dustCopy:hover { background: #f0cd86; border: 1px solid #ffe3a8; }
QPushButton#dustCopy:pressed { background: #ab8246; }
QPushButton#dustCopy:disabled { background: #10202b; color: #657685; border: 1px solid #40505b; }
QPushButton#dustSkip { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #183043, stop:1 #071623);
    color: #f1dfbb; border: 1px solid #c4a264; border-radius: 7px; font-family: "Georgia"; font-weight: 600;
    font-size: 16px; }
QPushButton#dustSkip:hover { background: #203d50; border: 1px solid #f6d791; }
QPushButton#dustSkip:pressed { background: #0b1a27; }
QPushButton#dustSkip:disabled { color: #657685; border: 1px solid #40505b; }
QPushButton#dustClose { background: #0c2233; border: 1px solid #a98a50; border-radius: 6px; color: #f3dfb5;
    font-size: 22px; }
QPushButton#dustClose:hover { background: #294052; }
QFrame#dustBrief { background: transparent; border: none; border-bottom: 1px solid #665737; }
QProgressBar#dustProgress { background: #06121f; border: 1px solid #9b8050; border-radius: 5px; }
QProgressBar#dustProgress::chunk { background: #c6a563; border-radius: 4px; }
)qss";

// The length is passed explicitly because a string_view need not end in a null character.
QString dust_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A label's colour and Georgia face; `extra` adds more declarations.
QString dust_font_style(const char* colour, int px, bool bold, const char* extra = "") {
    // Each arg() call fills the lowest-numbered marker left, so the calls must keep this order.
    // With "#f1d49a", 18 and bold the result reads color:#f1d49a; font-family:"Georgia";
    // font-size:18px; font-weight:600; followed by the extra declarations.
    return QStringLiteral("color:%1; font-family:\"Georgia\"; font-size:%2px; font-weight:%3; %4")
        .arg(QLatin1String(colour))
        .arg(px)
        .arg(bold ? 600 : 400)
        .arg(QLatin1String(extra));
}

// Plain text is set before the text itself, so a deck or card name that contains markup characters
// is shown literally instead of being read as rich text.
QLabel* dust_label(const QString& text, QWidget* parent, const QString& style, bool wrap) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(wrap);
    label->setStyleSheet(style);
    return label;
}

// Gives a null pixmap for a missing path, a directory or an undecodable image, and callers test
// isNull() to choose their fallback. The error_code overload keeps a failing file query from
// throwing.
QPixmap dust_load(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return QPixmap();
    QPixmap pixmap;
    if (!pixmap.load(QString::fromStdString(path.string()))) return QPixmap();
    return pixmap;
}

// The source scaled into a box at the widget's pixel ratio, aspect kept.
QPixmap dust_fitted(const QPixmap& source, QSize box, double ratio) {
    if (source.isNull() || box.isEmpty()) return QPixmap();
    // The scaling is done in device pixels and the ratio is set afterwards, so the picture stays
    // sharp and still fits the logical box. A 22 by 24 box at ratio 1.5 gives a 33 by 36 limit; a
    // square source becomes 33 by 33 and shows as 22 by 22. The lower bound of 1 covers a side
    // that rounds to 0.
    QPixmap scaled = source.scaled(QSize(std::max(1, static_cast<int>(std::lround(box.width() * ratio))),
                                         std::max(1, static_cast<int>(std::lround(box.height() * ratio)))),
                                   Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

QIcon dust_copy_icon() {
    QPixmap canvas(40, 40);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x17, 0x22, 0x30), 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8, 13, 18, 23), 2, 2);
    p.drawRoundedRect(QRectF(16, 5, 18, 23), 2, 2);
    // The painter is ended before the canvas is handed to QIcon, so the pixmap is no longer being
    // painted on when it is copied.
    p.end();
    return QIcon(canvas);
}

// Draws one corner curve with the painter's current pen; the brush must be off, or the open path
// would be filled. The signs of sx and sy mirror it into the four corners. At (11, 33) with 1 and
// 1 it runs from (11, 56) to (34, 33); with sx = -1 it bends to the left instead.
void dust_flourish(QPainter& p, QPointF at, double sx, double sy) {
    QPainterPath path;
    path.moveTo(at + QPointF(0, 23 * sy));
    path.cubicTo(at + QPointF(9 * sx, 22 * sy), at + QPointF(4 * sx, 6 * sy), at + QPointF(23 * sx, 0));
    p.drawPath(path);
}

// Turns a rectangle given in reference canvas units into widget pixels for the given window size,
// so the fixed layout can be written in one coordinate system and follow every resize.
QRect dust_rect(int x, int y, int w, int h, const QSize& size) {
    const dust_model::CabinetRect r = dust_model::reference_rect(x, y, w, h, size.width(), size.height());
    return QRect(r.x, r.y, r.width, r.height);
}

// Undoes an earlier setFixedSize. Qt bounds setGeometry() by the minimum and maximum size, so a
// widget with its limits still in place would keep its old size in the reference layout.
void dust_lift_size_limits(QWidget* widget) {
    widget->setMinimumSize(0, 0);
    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

}  // namespace

// Prefers the HD picture and otherwise returns the standard path without checking it; a missing
// file then turns into a null pixmap in dust_load().
std::filesystem::path dust_icon_path(const std::optional<std::filesystem::path>& assets_root) {
    const std::filesystem::path hd = package_asset("arcane_dust_hd.png", assets_root);
    std::error_code error;
    if (std::filesystem::exists(hd, error)) return hd;
    return package_asset("arcane_dust.png", assets_root);
}

// ---------------------------------------------------------------- CardArt

CardArt::CardArt(QWidget* parent) : QWidget(parent) {
    setMinimumSize(75, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// A null pixmap clears the picture, which makes paintEvent() fall back to the text box;
// trimmed_card() is called for real pictures only.
void CardArt::set_pixmap(const QPixmap& pixmap) {
    pixmap_ = pixmap.isNull() ? QPixmap() : trimmed_card(pixmap);
    update();
}

void CardArt::set_name(const QString& name) {
    name_ = name;
    update();
}

void CardArt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!pixmap_.isNull()) {
        // The largest size that keeps the aspect is centred in the widget. A 200 by 300 picture in
        // a 100 by 200 widget becomes 100 by 150 and is drawn at x 0, y 25.
        const QSize fitted = pixmap_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                           fitted.height());
        p.drawPixmap(target, pixmap_);
        return;
    }
    // Without a picture the name is written into an inset box. DustCard passes an empty name for a
    // slot that has no card, and that selects the fixed text.
    const QRectF box = QRectF(rect()).adjusted(12, 12, -12, -12);
    p.setPen(QPen(QColor(0x8b, 0x79, 0x58), 1));
    p.setBrush(QColor(0x11, 0x28, 0x39));
    p.drawRoundedRect(box, 15, 15);
    p.setPen(QColor(0xc4, 0xb8, 0x9e));
    p.drawText(box.adjusted(10, 10, -10, -10), Qt::AlignCenter | Qt::TextWordWrap,
               name_.isEmpty() ? QStringLiteral("No more suggestions") : name_);
}

// ---------------------------------------------------------------- DustAmount

DustAmount::DustAmount(const QString& text, QWidget* parent, bool large, const QPixmap& source)
    : QWidget(parent), source_(source) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    // The icon is a bare pixmap, so the tooltip and the accessible name are its only wording.
    icon_->setToolTip(dust_text(dust_model::DUST_ICON_TOOLTIP));
    icon_->setAccessibleName(dust_text(dust_model::DUST_ICON_NAME));
    label_ = dust_label(text, this, dust_font_style("#f1d49a", large ? 29 : 18, true), true);
    row->addWidget(icon_);
    row->addWidget(label_, 1);
    // These boxes are starting sizes; the dialog's typography pass sets new ones. The call comes
    // last because it needs both icon_ and source_.
    if (large) {
        set_icon_box(28, 32);
    } else {
        set_icon_box(22, 24);
    }
}

// The size is fixed first, since the fit reads icon_->size(). The picture is scaled from source_
// and not from the last result, so repeated resizing does not blur it. A negative side becomes 0,
// the box is then empty and the label shows no picture.
void DustAmount::set_icon_box(int width, int height) {
    icon_->setFixedSize(std::max(0, width), std::max(0, height));
    icon_->setPixmap(dust_fitted(source_, icon_->size(), icon_->devicePixelRatioF()));
}

// ---------------------------------------------------------------- DustHeader

DustHeader::DustHeader(QWidget* parent, bool chrome_loaded, QPixmap art)
    : QWidget(parent), chrome_loaded_(chrome_loaded), art_(std::move(art)) {}

void DustHeader::paintEvent(QPaintEvent*) {
    // With the chrome loaded the header paints nothing, and the dialog's own background shows
    // through behind its labels.
    if (chrome_loaded_) return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0x06, 0x17, 0x24));
    if (!art_.isNull()) {
        // Picks the strip of the art that has the header's proportions, so the picture is scaled
        // without distortion. For art of 1600 by 800 and a header of 800 by 100 the band is 1600 *
        // 100 / 800 = 200 high and starts at (800 - 200) * 0.57 = 342. The bound of 1 prevents a
        // division by zero at width 0.
        const double band = static_cast<double>(art_.width()) * height() / std::max(1, width());
        const double top = (art_.height() - band) * 0.57;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRectF(rect()), art_, QRectF(0, top, art_.width(), band));
    }
    p.setPen(QPen(QColor(0x9b, 0x80, 0x50), 1));
    p.drawLine(0, height() - 1, width(), height() - 1);
}

// ---------------------------------------------------------------- AnchorMedallion

AnchorMedallion::AnchorMedallion(QWidget* parent) : QWidget(parent) {
    setFixedSize(dust_model::DUST_MEDALLION_SIZE, dust_model::DUST_MEDALLION_SIZE);
    // The medallion lies over other widgets, so mouse events have to pass through it to whatever
    // is underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// All coordinates are absolute pixels and nothing scales with the widget, so a change of
// DUST_MEDALLION_SIZE needs new numbers here. The disc spans 4 to 64, which puts its centre at
// (34, 34); the gradient starts up and to the left of that, at (27, 20), so the light seems to
// fall from there.
void AnchorMedallion::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient fill(QPointF(27, 20), 43);
    fill.setColorAt(0, QColor(0x1d, 0x37, 0x44));
    fill.setColorAt(1, QColor(0x04, 0x0f, 0x1b));
    p.setBrush(fill);
    p.setPen(QPen(QColor(0xd7, 0xb6, 0x77), 2));
    p.drawEllipse(QRectF(4, 4, 60, 60));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x6c, 0x58, 0x36), 1));
    p.drawEllipse(QRectF(8, 8, 52, 52));
    p.setPen(QPen(QColor(0xf1, 0xd3, 0x93), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawEllipse(QRectF(31, 14, 6, 6));
    p.drawLine(QPointF(34, 20), QPointF(34, 52));
    p.drawLine(QPointF(23, 28), QPointF(45, 28));
    // The shape mirrors about x = 34, so each pair of x values adds up to 68: 17 and 51, 19 and
    // 49, 27 and 41, and 15 and 53 in the short strokes below. Moving one side alone makes it
    // lopsided.
    QPainterPath arms;
    arms.moveTo(17, 38);
    arms.cubicTo(19, 49, 27, 54, 34, 54);
    arms.cubicTo(41, 54, 49, 49, 51, 38);
    p.drawPath(arms);
    p.drawLine(QPointF(17, 38), QPointF(15, 45));
    p.drawLine(QPointF(17, 38), QPointF(24, 42));
    p.drawLine(QPointF(51, 38), QPointF(44, 42));
    p.drawLine(QPointF(51, 38), QPointF(53, 45));
}

// ---------------------------------------------------------------- DustCard

DustCard::DustCard(QWidget* parent, const QPixmap& dust_icon, const QPixmap& sheet) : QFrame(parent), sheet_(sheet) {
    setObjectName(QStringLiteral("dustCandidate"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(12, 10, 12, 12);
    column_->setSpacing(9);
    auto* row = new QHBoxLayout();
    row->setSpacing(7);
    art_ = new CardArt(this);
    row->addWidget(art_, 5);
    detail_ = new QVBoxLayout();
    detail_->setSpacing(10);
    name_ = dust_label(QString(), this, dust_font_style("#f3e5c8", 21, true), true);
    name_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    amount_ = new DustAmount(QString(), this, true, dust_icon);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:#9b8050; border:none;"));
    // The font styles given to the labels here are starting values that apply_typography()
    // replaces as a whole.
    copies_ = dust_label(QString(), this, dust_font_style("#a9bac9", 12, false), true);
    reason_ = dust_label(QString(), this, dust_font_style("#b2c2ce", 12, false), true);
    detail_->addWidget(name_);
    detail_->addWidget(amount_);
    detail_->addWidget(divider);
    detail_->addWidget(copies_);
    detail_->addWidget(reason_);
    detail_->addStretch(1);
    row->addLayout(detail_, 4);
    column_->addLayout(row, 1);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    copy_ = new QPushButton(dust_text(dust_model::DUST_COPY), this);
    copy_->setObjectName(QStringLiteral("dustCopy"));
    copy_->setToolTip(dust_text(dust_model::DUST_COPY_TOOLTIP));
    copy_->setIcon(dust_copy_icon());
    copy_->setIconSize(QSize(16, 16));
    copy_->setCursor(Qt::PointingHandCursor);
    skip_ = new QPushButton(dust_text(dust_model::DUST_SKIP), this);
    skip_->setObjectName(QStringLiteral("dustSkip"));
    skip_->setMinimumHeight(36);
    skip_->setCursor(Qt::PointingHandCursor);
    actions->addWidget(copy_, 3);
    actions->addWidget(skip_, 2);
    column_->addLayout(actions);

    feedback_ = new QTimer(this);
    // One shot is enough: the timer only turns the button's text back after a copy, and
    // copy_card_name() starts it again for each click.
    feedback_->setSingleShot(true);
    feedback_->setInterval(dust_model::DUST_COPY_FEEDBACK_MS);
    connect(feedback_, &QTimer::timeout, this,
            guarded("dust copy feedback", [this] { copy_->setText(dust_text(dust_model::DUST_COPY)); }));
    connect(copy_, &QPushButton::clicked, this, guarded("dust copy name", [this] { copy_card_name(); }));
    connect(skip_, &QPushButton::clicked, this, guarded("dust skip", [this] {
                // The id is held in a local copy because the cabinet's handler puts another card
                // into this tile while the signal is still being emitted. A row without a usable
                // id emits nothing, so its click has no effect.
                const std::string id = card_id();
                if (!id.empty()) Q_EMIT skipped(QString::fromStdString(id));
            }));
    // Starts as an empty tile. This has to stay last, since set_candidate() touches the labels,
    // the buttons, the art and the timer made above.
    set_candidate(nullptr, 0, nullptr);
}

// Empty when the tile has no card, or when its id is missing or is not a string; callers read an
// empty result as no match.
std::string DustCard::card_id() const {
    const Value* id = candidate_.is_map() ? candidate_.find("id") : nullptr;
    return id != nullptr && id->is_string() ? id->as_string() : std::string();
}

// Refills the tile for another card, or empties it when the row is null or not a map. The same
// widgets are reused, so everything that belonged to the previous card has to be reset here,
// including the button text and the picture.
void DustCard::set_candidate(const Value* candidate, int slot, cards::HearthstoneJsonCache* cache) {
    candidate_ = candidate != nullptr && candidate->is_map() ? *candidate : Value();
    slot_ = slot;
    // Stopping the timer and restoring the text together keeps the "copied" message of the
    // previous card from staying on the new one.
    feedback_->stop();
    copy_->setText(dust_text(dust_model::DUST_COPY));
    const dust_model::DustTileTexts texts = dust_model::tile_texts(candidate_.is_map() ? &candidate_ : nullptr);
    copy_->setEnabled(texts.present);
    // The old picture goes before the new one is looked up, so a card whose art is not there yet
    // shows its placeholder text and not its predecessor's art.
    art_->set_pixmap(QPixmap());
    art_->set_name(texts.present ? QString::fromStdString(texts.placeholder) : QString());
    name_->setText(QString::fromStdString(texts.name));
    // The name label has a fixed height, so a long name may be cut off; the tooltip holds it in
    // full.
    name_->setToolTip(texts.present ? QString::fromStdString(texts.name) : QString());
    copy_->setAccessibleName(QString::fromStdString(texts.copy_accessible));
    skip_->setAccessibleName(QString::fromStdString(texts.skip_accessible));
    amount_->label()->setText(QString::fromStdString(texts.amount));
    amount_->setVisible(texts.present);
    copies_->setText(QString::fromStdString(texts.copies));
    reason_->setText(QString::fromStdString(texts.reason));
    skip_->setEnabled(texts.present);
    // An empty slot, a missing cache or a card without an id ends here with the placeholder in
    // place.
    if (!texts.present || cache == nullptr || texts.card_id.empty()) return;
    const std::filesystem::path file = cache->art_path(texts.card_id);
    std::error_code error;
    // A file that already exists is loaded at once. Otherwise the art is requested: a returned
    // path is loaded right away, and without one the placeholder stays until art_ready() brings
    // the file.
    if (std::filesystem::exists(file, error)) {
        load_art(file);
    } else if (std::optional<std::filesystem::path> ready = cache->request_art(texts.card_id)) {
        load_art(*ready);
    }
}

// An unreadable file leaves the art widget as it is, so the placeholder is not replaced by an
// empty picture.
void DustCard::load_art(const std::filesystem::path& path) {
    const QPixmap pixmap = dust_load(path);
    if (!pixmap.isNull()) art_->set_pixmap(pixmap);
}

// The dialog offers every arrival to every tile, so the id decides who takes it. A picture for a
// card that was skipped in the meantime matches no tile and is dropped. The empty check matters
// because an empty tile also reports an empty id.
void DustCard::art_ready(const std::string& card_id, const std::filesystem::path& path) {
    if (card_id.empty() || card_id != this->card_id()) return;
    load_art(path);
}

void DustCard::copy_card_name() {
    if (!candidate_.is_map()) return;
    // The name is read from the row and not from the label; a missing or non-string name copies an
    // empty text.
    const Value* name = candidate_.find("name");
    copy_text(name != nullptr && name->is_string() ? QString::fromStdString(name->as_string()) : QString());
    copy_->setText(dust_text(dust_model::DUST_COPIED));
    // Starting a running timer restarts it, so a second click keeps the message for a full
    // interval again.
    feedback_->start();
}

// Applies one set of sizes to the whole tile. It may run any number of times, as each call
// replaces the earlier style sheets, margins and fixed heights instead of adding to them.
void DustCard::apply_typography(const dust_model::CabinetTypography& type) {
    const geometry::Insets& margins = type.tile_margins;
    column_->setContentsMargins(margins.left, margins.top, margins.right, margins.bottom);
    detail_->setContentsMargins(0, type.detail_top, type.detail_right, 0);
    detail_->setSpacing(type.detail_spacing);
    name_->setStyleSheet(dust_font_style("#f3e5c8", type.card_name, true));
    name_->setFixedHeight(type.card_name_height);
    amount_->label()->setStyleSheet(
        dust_font_style("#f1d49a", type.amount_for(amount_->label()->text().toStdString()), true));
    amount_->set_icon_box(type.tile_icon.width, type.tile_icon.height);
    copies_->setStyleSheet(dust_font_style("#b2c2ce", type.detail_text, false));
    reason_->setStyleSheet(dust_font_style("#b2c2ce", type.detail_text, false));
    // Only font declarations are set here, so the gradients and button states of the dialog's
    // style sheet stay in force.
    const QString button = QStringLiteral("font-family:\"Georgia\"; font-weight:600; font-size:%1px;").arg(type.button);
    copy_->setStyleSheet(button);
    skip_->setStyleSheet(button);
    copy_->setFixedHeight(type.button_height);
    skip_->setFixedHeight(type.button_height);
    copy_->setIconSize(QSize(type.copy_icon, type.copy_icon));
}

void DustCard::paintEvent(QPaintEvent* event) {
    // The base class paints the styled background first, and the artwork strips go on top of it.
    QFrame::paintEvent(event);
    if (sheet_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // From here on the tile is 464 by 434 units whatever its real size, so the strips stretch with
    // it. The middle tile of the reference layout is 444 units wide and has its border squeezed
    // slightly.
    p.scale(width() / 464.0, height() / 434.0);
    const auto strip = [&](QRectF target, QPointF from) {
        p.drawPixmap(target, sheet_, QRectF(from, target.size()));
    };
    // Four strips cut from one tile drawn in the sheet at (97, 460), copied at equal size in tile
    // units. The source points follow from that corner: 460 + 424 = 884 for the bottom, 97 + 448 =
    // 545 for the right side. The side strips cover y 16 to 424, so they meet the top and bottom
    // strips without overlapping them.
    strip(QRectF(0, 0, 464, 16), QPointF(97, 460));
    strip(QRectF(0, 424, 464, 10), QPointF(97, 884));
    strip(QRectF(0, 16, 16, 408), QPointF(97, 476));
    strip(QRectF(448, 16, 16, 408), QPointF(545, 476));
}

// ---------------------------------------------------------------- DustCabinet

DustCabinet::DustCabinet(DustCabinetInputs inputs, cards::HearthstoneJsonCache* cache, CardDataSignals* signals,
                         QWidget* parent, std::optional<std::filesystem::path> assets_root)
    : QDialog(parent),
      assets_root_(std::move(assets_root)),
      deck_name_(std::move(inputs.deck_name)),
      deck_class_(std::move(inputs.deck_class)),
      deck_cards_(std::move(inputs.deck_cards)),
      cache_(cache),
      queue_(Value::list({})) {
    // The labels are styled with Georgia, so the font is asked for before the first one is
    // created.
    ensure_system_fonts({{QStringLiteral("Georgia"), {QStringLiteral("georgia.ttf"), QStringLiteral("georgiab.ttf")}}});
    // 1. A frameless, translucent, window-modal dialog that goes when it closes.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // The frame is painted with rounded corners, and in the drawn look it starts below the
    // window's top edge; the translucent window keeps the pixels around it clear.
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing deletes the object, so the dialog has to be created on the heap, and a pointer kept
    // by a caller is not valid after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("dustCabinet"));
    setWindowTitle(dust_text(dust_model::DUST_WINDOW_TITLE_PREFIX) + QString::fromStdString(deck_name_));
    const QPixmap chrome = dust_load(package_asset("dust_cabinet_chrome.png", assets_root_));
    chrome_ = chrome.isNull() ? QPixmap() : trimmed_card(chrome);
    sheet_ = dust_load(package_asset("dust_cabinet_admiralty_reference.png", assets_root_));
    // The pieces reach 1458 x 936 from the sheet's offset.
    if (!sheet_.isNull() && (sheet_.width() < dust_model::DUST_SHEET_MIN_SIZE.width ||
                             sheet_.height() < dust_model::DUST_SHEET_MIN_SIZE.height)) {
        // A sheet that is too small is dropped as a whole. The painting code cuts fixed rectangles
        // out of it, and the later isNull() checks then choose another look for the dialog and the
        // tiles alike.
        sheet_ = QPixmap();
    }
    setStyleSheet(QString::fromLatin1(DUST_CABINET_STYLE));
    const QPixmap dust = dust_load(dust_icon_path(assets_root_));
    dust_icon_ = dust.isNull() ? QPixmap() : trimmed_card(dust);
    if (const auto crest = class_icon_path(dust_model::crest_class_key(deck_class_), assets_root_)) {
        crest_source_ = dust_load(*crest);
    }

    // 2. Sized for the screen under the cursor.
    place_size();
    // 3. The layout-driven composition.
    compose();
    // 4. The arrivals of pictures, then the first contents.
    if (signals != nullptr) {
        // The dialog is the context object, so Qt ends the connection when the dialog is deleted,
        // even if the signal source lives on.
        connect(signals, &CardDataSignals::art_ready, this,
                guarded("dust cabinet art", [this](const QString& id, const QString& path) { art_ready(id, path); }));
    }
    // Only the deck fields of inputs were moved into members, so these four values can still be
    // read here.
    refresh(inputs.status, inputs.registry, inputs.snapshot, inputs.metadata);
    scale_typography();
    // 5. The reference look.
    if (!sheet_.isNull()) switch_to_reference_layout();
    // 6. The medallion of the fallback look.
    if (chrome_.isNull()) {
        // Made after the other widgets and raised, so it lies on top of them at the upper edge. In
        // the other case medallion_ is not created, which is why resizeEvent() tests it.
        medallion_ = new AnchorMedallion(this);
        medallion_->move((width() - dust_model::DUST_MEDALLION_SIZE) / 2, 0);
        medallion_->raise();
    }
}

DustCabinet::~DustCabinet() = default;

void DustCabinet::place_size() {
    // The choice falls from the cursor's screen to the parent's, then to the primary one, and at
    // last to an assumed 1280 by 800 area at the origin.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr && parentWidget() != nullptr) screen = parentWidget()->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // The available area leaves out taskbars and docks. Its origin is passed along as well,
    // because a second screen need not start at 0, and the result carries the position in addition
    // to the size.
    const dust_model::CabinetRect placed =
        dust_model::cabinet_size({available.x(), available.y(), available.width(), available.height()});
    resize(placed.width, placed.height);
    move(placed.x, placed.y);
}

// Builds the layout-driven look, which the reference look later takes over. It reads height() and
// the loaded pictures, so place_size() and the loading must come first. The font sizes given here
// are starting values.
void DustCabinet::compose() {
    const int h = height();
    root_ = new QVBoxLayout(this);
    root_->setSpacing(0);
    root_->setContentsMargins(24, dust_model::top_margin(h), 24, 22);

    header_ = new DustHeader(this, !chrome_.isNull(), dust_load(package_asset("dust_cabinet_header.png", assets_root_)));
    header_->setFixedHeight(dust_model::header_height(h));
    header_layout_ = new QVBoxLayout(header_);
    header_layout_->setContentsMargins(26, 14, 18, 19);
    header_row_ = new QHBoxLayout();
    title_ = dust_label(dust_text(dust_model::DUST_TITLE), header_, dust_font_style("#fae8bd", 58, true), false);
    close_ = new QPushButton(dust_text(dust_model::DUST_CLOSE), header_);
    close_->setObjectName(QStringLiteral("dustClose"));
    close_->setFixedSize(34, 32);
    close_->setAccessibleName(dust_text(dust_model::DUST_CLOSE_NAME));
    close_->setCursor(Qt::PointingHandCursor);
    connect(close_, &QPushButton::clicked, this, guarded("dust cabinet close", [this] { close(); }));
    header_row_->addWidget(title_);
    header_row_->addStretch(1);
    header_row_->addWidget(close_, 0, Qt::AlignTop);
    header_layout_->addLayout(header_row_);
    subtitle_ = dust_label(dust_text(dust_model::DUST_SUBTITLE), header_, dust_font_style("#b9c8d5", 20, false), false);
    header_layout_->addWidget(subtitle_);
    root_->addWidget(header_);

    brief_ = new QFrame(this);
    brief_->setObjectName(QStringLiteral("dustBrief"));
    auto* brief_row = new QHBoxLayout(brief_);
    brief_row->setContentsMargins(25, 14, 25, 14);
    crest_ = new QLabel(brief_);
    crest_->setAlignment(Qt::AlignCenter);
    set_crest_size(58, 58);
    deck_title_ = dust_label(QString::fromStdString(deck_name_), brief_, dust_font_style("#f4dfb0", 34, true), true);
    auto* numbers = new QVBoxLayout();
    auto* numbers_row = new QHBoxLayout();
    balance_ = dust_label(QString(), brief_, dust_font_style("#e5d3ad", 18, false), false);
    target_ = new DustAmount(QString(), brief_, false, dust_icon_);
    // One line: wrapped, the amount's second line fell below the brief's box
    // (the reference look fits its size to the box instead).
    target_->label()->setWordWrap(false);
    numbers_row->addWidget(balance_, 1);
    numbers_row->addWidget(target_, 1);
    numbers->addLayout(numbers_row);
    progress_ = new QProgressBar(brief_);
    progress_->setObjectName(QStringLiteral("dustProgress"));
    progress_->setTextVisible(false);
    progress_->setFixedHeight(12);
    numbers->addWidget(progress_);
    brief_row->addWidget(crest_);
    // Without its class icon the crest would leave an empty square before
    // the deck title; the title then starts at the band's margin, under the
    // header's title.
    crest_->setVisible(!crest_source_.isNull());
    brief_row->addWidget(deck_title_, 1);
    brief_row->addLayout(numbers, 1);
    root_->addWidget(brief_);

    auto* title_row = new QHBoxLayout();
    title_row->setContentsMargins(26, 8, 26, 10);
    heading_ = dust_label(dust_text(dust_model::DUST_HEADING), this, dust_font_style("#f0d9a6", 27, true), true);
    hint_ = dust_label(dust_text(dust_model::DUST_HINT), this, dust_font_style("#9db2c3", 13, false), true);
    hint_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    title_row->addWidget(heading_, 3);
    title_row->addWidget(hint_, 2);
    root_->addLayout(title_row);

    empty_note_ = dust_label(QString(), this,
                             dust_font_style("#b5c5d2", 13, false, "padding: 0px 26px 8px 26px;"), true);
    root_->addWidget(empty_note_);

    auto* slots = new QHBoxLayout();
    slots->setContentsMargins(12, 0, 12, 0);
    slots->setSpacing(14);
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        // The tiles are created once and refilled later, so each skip connection is made a single
        // time and serves every card the tile ever shows.
        tiles_[i] = new DustCard(this, dust_icon_, sheet_);
        slots->addWidget(tiles_[i], 1);
        connect(tiles_[i], &DustCard::skipped, this,
                guarded("dust cabinet skip", [this](const QString& id) { skip(id.toStdString()); }));
    }
    root_->addLayout(slots, 1);

    footer_ = dust_label(dust_text(dust_model::DUST_FOOTER), this,
                         dust_font_style("#8da5b7", 11, false, "padding-top: 9px;"), false);
    footer_->setAlignment(Qt::AlignCenter);
    root_->addWidget(footer_);

    // Copy, then Skip, tile by tile, then the close button.
    QWidget* previous = nullptr;
    for (DustCard* tile : tiles_) {
        if (previous != nullptr) setTabOrder(previous, tile->copy_button());
        setTabOrder(tile->copy_button(), tile->skip_button());
        previous = tile->skip_button();
    }
    // After the loop previous is the last tile's skip button, which closes the chain; it is not
    // null because tiles_ is not empty.
    setTabOrder(previous, close_);
}

// Scaled from the untouched source on each call, with the size fixed before it is read. Without a
// class icon the source is null and the label stays blank.
void DustCabinet::set_crest_size(int width, int height) {
    crest_->setFixedSize(std::max(0, width), std::max(0, height));
    crest_->setPixmap(dust_fitted(crest_source_, crest_->size(), crest_->devicePixelRatioF()));
}

// Moves placement from the layouts to fixed rectangles. The constructor calls it once, after the
// widgets have their contents. The flag is set first because place_reference_layout() returns at
// once without it.
void DustCabinet::switch_to_reference_layout() {
    reference_layout_ = true;
    // A disabled layout no longer reacts to resizing, so it cannot overwrite the geometry set by
    // hand.
    root_->setEnabled(false);
    header_row_->removeWidget(title_);
    header_row_->removeWidget(close_);
    header_layout_->removeWidget(subtitle_);
    for (QWidget* widget : {static_cast<QWidget*>(title_), static_cast<QWidget*>(subtitle_),
                            static_cast<QWidget*>(close_)}) {
        // The three widgets leave the header because hiding it would hide its children too, and
        // the close button must stay. Reparenting hides a widget in Qt, which is why close_ is
        // shown again below.
        widget->setParent(this);
    }
    header_->hide();
    title_->hide();
    subtitle_->hide();
    hint_->hide();
    close_->show();
    setAccessibleDescription(dust_text(dust_model::DUST_DESCRIPTION));
    // The button becomes an invisible click area. It lies at (1380, 60) in canvas units, inside
    // the sheet's header piece that paintEvent() draws from (14, 50) over 1428 by 190.
    close_->setStyleSheet(QStringLiteral("QPushButton#dustClose { background: transparent; border: none; "
                                         "color: transparent; } QPushButton#dustClose:hover { background: "
                                         "transparent; }"));
    dust_lift_size_limits(close_);
    close_->raise();
    brief_->setStyleSheet(QStringLiteral("QFrame#dustBrief { background: transparent; border: none; }"));
    // The brief's own layout is disabled as well, or it would move the crest, title, amounts and
    // bar back. The crest had a fixed size, so its limits are lifted before it is placed.
    if (QLayout* brief_layout = brief_->layout()) brief_layout->setEnabled(false);
    dust_lift_size_limits(crest_);
    place_reference_layout();
}

// Places each widget of the reference look for the current window size. It does nothing until the
// switch has been made, so resizeEvent() can call it in every look.
void DustCabinet::place_reference_layout() {
    if (!reference_layout_) return;
    const QSize canvas = size();
    close_->setGeometry(dust_rect(1380, 60, 56, 54, canvas));
    const QRect band = dust_rect(12, 245, 1430, 102, canvas);
    brief_->setGeometry(band);
    // Inside the band: the band's own rectangle is at the origin.
    const auto inner = [&](int x, int y, int w, int h) { return dust_rect(x, y, w, h, canvas); };
    const QRect crest = inner(49, 10, 86, 84);
    crest_->setGeometry(crest);
    crest_->setPixmap(dust_fitted(crest_source_, crest.size(), crest_->devicePixelRatioF()));
    deck_title_->setGeometry(inner(168, 15, 480, 76));
    balance_->setGeometry(inner(680, 18, 360, 34));
    target_->setGeometry(inner(1132, 15, 268, 44));
    // The bar was fixed at a height of 12, and setGeometry() would keep that height; both limits
    // are opened first.
    progress_->setMinimumHeight(0);
    progress_->setMaximumHeight(QWIDGETSIZE_MAX);
    progress_->setGeometry(inner(677, 58, 710, 17));
    heading_->setGeometry(dust_rect(50, 356, 1050, 60, canvas));
    const dust_model::CabinetTypography type = dust_model::cabinet_typography(canvas.width(), canvas.height());
    empty_note_->setStyleSheet(dust_font_style("#b5c5d2", type.reference_note, false, "padding: 0px;"));
    empty_note_->setGeometry(dust_rect(50, 412, 1300, 28, canvas));
    // The three tiles leave gaps of 12 units: the first ends at 31 + 464 = 495 and the second
    // starts at 507, which ends at 951 before the third at 963. The middle one is narrower, at
    // 444.
    tiles_[0]->setGeometry(dust_rect(31, 442, 464, 434, canvas));
    tiles_[1]->setGeometry(dust_rect(507, 442, 444, 434, canvas));
    tiles_[2]->setGeometry(dust_rect(963, 442, 464, 434, canvas));
    footer_->setStyleSheet(dust_font_style("#a9bdcc", type.reference_footer, false, "padding: 0px;"));
    footer_->setGeometry(dust_rect(30, 890, 1400, 26, canvas));
    hint_->hide();
    // The fitting measures target_->width(), so it has to follow the geometry set above.
    fit_target_text();
}

void DustCabinet::fit_target_text() {
    const dust_model::CabinetTypography type = dust_model::cabinet_typography(width(), height());
    QLabel* label = target_->label();
    // The full size is always restored first, so an amount that was shrunk for a long text or a
    // small window can grow again.
    label->setStyleSheet(dust_font_style("#f1d49a", type.target, true));
    if (!reference_layout_) return;
    // The reference look's amount box is fixed: a wider fallback serif steps
    // the size down until the amount fits beside its icon.
    const int room = target_->width() - type.target_icon.width - 6;
    if (room <= 0) return;
    // Tries one pixel less each time and stops at the first size that fits. From 14 it tries 14,
    // 13, 12 and 11; if none fits, the text stays at 11. A target size of 10 or less skips the
    // loop and keeps the style set above.
    for (int size = type.target; size > 10; --size) {
        label->setStyleSheet(dust_font_style("#f1d49a", size, true));
        // Makes the new style sheet take effect now, so that label->font() has the size just set
        // even before the label is first shown.
        label->ensurePolished();
        if (QFontMetrics(label->font()).horizontalAdvance(label->text()) <= room) break;
    }
}

// Derives the sizes from the current window and replaces the starting values of compose(). The
// subtitle, hint, note and footer are not touched here; place_reference_layout() styles the note
// and the footer itself.
void DustCabinet::scale_typography() {
    const dust_model::CabinetTypography type = dust_model::cabinet_typography(width(), height());
    title_->setStyleSheet(dust_font_style("#fae8bd", type.title, true));
    heading_->setStyleSheet(dust_font_style("#f0d9a6", type.heading, true));
    deck_title_->setStyleSheet(dust_font_style("#f4dfb0", type.deck_title, true));
    balance_->setStyleSheet(dust_font_style("#e5d3ad", type.balance, true));
    target_->set_icon_box(type.target_icon.width, type.target_icon.height);
    fit_target_text();
    for (DustCard* tile : tiles_) tile->apply_typography(type);
}

void DustCabinet::refresh(const Value& status, const Value& registry, const Value& snapshot, const Value& metadata) {
    // The previous queue goes in together with the new data, and the summary below is computed
    // from the result, so these two steps cannot be swapped.
    queue_ = dust_model::cabinet_queue(registry, snapshot, metadata, deck_cards_, queue_);
    const dust_model::CabinetSummary summary = dust_model::cabinet_summary(status, snapshot, queue_);
    balance_->setText(QString::fromStdString(summary.balance_text));
    target_->label()->setText(QString::fromStdString(summary.target_text));
    // The amounts are 64-bit and the bar takes int: -5 becomes 0, and 3000000000 becomes
    // 2147483647 instead of wrapping to a negative number.
    const auto clamp = [](std::int64_t value) {
        return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
    };
    // The range is set before the value because QProgressBar ignores a value outside its current
    // range.
    progress_->setRange(0, clamp(summary.progress_maximum));
    progress_->setValue(clamp(summary.progress_value));
    empty_note_->setText(QString::fromStdString(summary.empty_note));
    fit_target_text();
    render();
}

void DustCabinet::render() {
    const Value& visible = queue_.visible();
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        // With two visible rows the first two tiles get them as slots 1 and 2, and every tile
        // after that gets null and empties itself.
        const Value* row = i < visible.size() ? &visible.at(i) : nullptr;
        tiles_[i]->set_candidate(row, static_cast<int>(i) + 1, cache_);
    }
    // Must follow the loop, since the size of each tile's amount depends on the text it has just
    // been given.
    scale_typography();
}

// Updates the queue and the tiles only; the balance, target, progress and note keep their values
// until the next refresh(). It runs inside the click of a tile's own button, which works because
// tiles are refilled and not deleted.
void DustCabinet::skip(const std::string& card_id) {
    queue_.skip(card_id);
    render();
}

void DustCabinet::art_ready(const QString& card_id, const QString& path) {
    const std::string id = card_id.toStdString();
    const std::filesystem::path file(path.toStdString());
    for (DustCard* tile : tiles_) tile->art_ready(id, file);
}

void DustCabinet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The null checks cover a resize that comes before compose() has made the widgets. The order
    // counts at the end: place_reference_layout() follows scale_typography(), because it sets the
    // note and footer fonts and fits the target text to its new box.
    auto relayout = [this] {
        const int h = height();
        if (header_ != nullptr) header_->setFixedHeight(dust_model::header_height(h));
        if (root_ != nullptr) root_->setContentsMargins(24, dust_model::top_margin(h), 24, 22);
        if (medallion_ != nullptr) medallion_->move((width() - dust_model::DUST_MEDALLION_SIZE) / 2, 0);
        if (title_ != nullptr) scale_typography();
        place_reference_layout();
    };
    run_guarded("dust cabinet resize", relayout);
}

void DustCabinet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!sheet_.isNull()) {
        // Painting uses the same canvas units as dust_rect(), so the artwork and the widgets
        // placed over it scale together.
        p.scale(width() / static_cast<double>(dust_model::DUST_CANVAS_WIDTH),
                height() / static_cast<double>(dust_model::DUST_CANVAS_HEIGHT));
        QLinearGradient body(4, 38, 1456, 933);
        body.setColorAt(0, QColor(0x06, 0x19, 0x25));
        body.setColorAt(1, QColor(0x03, 0x13, 0x1f));
        p.setPen(Qt::NoPen);
        p.setBrush(body);
        p.drawRoundedRect(QRectF(4, 38, 1452, 895), 14, 14);
        // The source is the target shifted by the sheet's offset, so each piece is given once, in
        // canvas units, and copied at equal size.
        const auto piece = [&](QRectF target) {
            p.drawPixmap(target, sheet_,
                         target.translated(dust_model::DUST_SHEET_OFFSET.x, dust_model::DUST_SHEET_OFFSET.y));
        };
        // The outer frame, the header and the edges of the brief band. The band's edges enclose 12
        // to 1442 by 245 to 347, the rectangle that place_reference_layout() gives to brief_. The
        // inside of the band and the tile area stay on the gradient, so live text does not lie
        // over pictured text.
        for (const QRectF target : {QRectF(0, 38, 1458, 15), QRectF(0, 38, 20, 898), QRectF(1438, 38, 20, 898),
                                    QRectF(0, 915, 1458, 21), QRectF(14, 50, 1428, 190), QRectF(12, 245, 1430, 10),
                                    QRectF(12, 337, 1430, 10), QRectF(12, 245, 16, 102),
                                    QRectF(1426, 245, 16, 102)}) {
            piece(target);
        }
        const QRectF medallion(681, 0, 98, 91);
        QPainterPath ellipse;
        ellipse.addEllipse(medallion);
        p.save();
        // The medallion rises above the body, which starts at y 38, so its square corners would
        // show parts of the sheet outside the frame; the clip leaves only the ellipse. Its centre,
        // 681 + 49 = 730, is also the middle of the body.
        p.setClipPath(ellipse);
        piece(medallion);
        p.restore();
        return;
    }
    if (!chrome_.isNull()) {
        // The chrome is stretched to the whole window without keeping its aspect.
        p.drawPixmap(rect(), chrome_);
        return;
    }
    // The frame starts 24 pixels down, which leaves room for the medallion to stand over its upper
    // edge.
    const QRectF outer = QRectF(rect()).adjusted(2, 24, -2, -2);
    QLinearGradient fill(outer.topLeft(), outer.bottomRight());
    fill.setColorAt(0, QColor(0x0d, 0x23, 0x32));
    fill.setColorAt(1, QColor(0x05, 0x11, 0x1c));
    p.setBrush(fill);
    p.setPen(QPen(QColor(0xd0, 0xab, 0x64), 2));
    p.drawRoundedRect(outer, 14, 14);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x65, 0x53, 0x38), 1));
    p.drawRoundedRect(outer.adjusted(5, 5, -5, -5), 10, 10);
    p.setPen(QPen(QColor(0xd0, 0xab, 0x64), 1.5));
    const double w = width();
    const double h = height();
    // The curves sit at the four corners, each mirrored to bend inward. They rely on the brush
    // having been turned off above and use the gold pen set just before.
    dust_flourish(p, QPointF(11, 33), 1, 1);
    dust_flourish(p, QPointF(w - 11, 33), -1, 1);
    dust_flourish(p, QPointF(11, h - 11), 1, -1);
    dust_flourish(p, QPointF(w - 11, h - 11), -1, -1);
}

}  // namespace lorvane::ui
