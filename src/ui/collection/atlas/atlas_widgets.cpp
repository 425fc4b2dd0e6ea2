/*
 * Draws the collection atlas's painted widgets and keeps a row of checkable tokens in step with a
 * combo box. The book, plate, metric and medallion paint themselves entirely in their paint
 * events, without calling their base class's painting, and a picture that cannot be loaded is left
 * out of the drawing. In the token row the combo box holds the selection: a click sets the combo's
 * row, and the tokens' enabled and checked states are then worked out again from the combo. The
 * two combo helpers translate between rows and values for that, with a null value standing for the
 * first row.
 */
#include "ui/collection/atlas/atlas_widgets.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

#include "ui/core/slot_guard.h"
#include "ui/core/value_metatype.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"

namespace lorvane::ui {
namespace {

// The selectors match on the object name, so the tokens must be named atlasToken to get this look.
constexpr const char* ATLAS_TOKEN_STYLE =
    "QPushButton#atlasToken{padding:2px;border:1px solid #655b43;border-radius:6px;background:#0a1b2a;"
    "color:#ddcfb2;font-family:Georgia;font-size:12px;}"
    "QPushButton#atlasToken:checked{border:1px solid #e1bf76;background:#4c422b;color:#fff0c5;}";

// A picture that cannot be found or read because of an exception becomes a null pixmap, so a paint
// event can test isNull() instead of handling exceptions.
QPixmap atlas_asset(std::string_view name, const std::optional<std::filesystem::path>& root) {
    try {
        return shared_pixmap_cache().from_file(package_asset(name, root).string());
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// The stored type must be exactly Value, because canConvert() alone would also accept data that
// merely converts to it. A row without such data, or a row out of range, gives a null Value.
Value combo_value(const QComboBox& box, int row) {
    const QVariant data = box.itemData(row);
    if (data.canConvert<Value>() && data.userType() == qMetaTypeId<Value>()) return data.value<Value>();
    return Value();
}

// Null is not searched for: it means row 0, whatever that row holds, or -1 in an empty combo.
// Other values give the first row that equals them, or -1.
int combo_row_of(const QComboBox& box, const Value& value) {
    if (value.is_null()) return box.count() > 0 ? 0 : -1;
    for (int row = 0; row < box.count(); ++row) {
        if (combo_value(box, row) == value) return row;
    }
    return -1;
}

// --- book --------------------------------------------------------------------

AtlasBook::AtlasBook(QWidget* parent, std::optional<std::filesystem::path> assets_root) : QWidget(parent) {
    setObjectName(QStringLiteral("atlasBook"));
    setMinimumHeight(ATLAS_BOOK_MIN_HEIGHT);
    // The page is made to be shown: the plate is decoded meanwhile, off the
    // GUI thread, so that the first paint finds it.
    std::string path;
    try {
        path = package_asset("collection_atlas_book.png", assets_root).string();
    } catch (const std::exception&) {
    }
    // The reader yields a QImage because a QPixmap belongs to the GUI thread. The path is moved
    // into the closure, which therefore refers to nothing of the widget; an empty path gives a
    // null image and the book paints nothing.
    plate_ = DeferredPixmap([path = std::move(path)] {
        if (path.empty()) return QImage();
        QImageReader reader(QString::fromStdString(path));
        return reader.read();
    });
    plate_.read_ahead("Lorvane atlas");
}

void AtlasBook::paintEvent(QPaintEvent* /*event*/) {
    const QPixmap& picture = plate_.get();
    if (picture.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source rectangles of drawPixmap are in the pixmap's own pixels, so the device pixel ratio is
    // multiplied back in.
    const QSizeF source = picture.deviceIndependentSize() * picture.devicePixelRatio();
    const double source_gutter = source.width() * ATLAS_PLATE_GUTTER;
    const double widget_gutter = width() * ATLAS_WIDGET_GUTTER;
    // The two sides are stretched separately so that the plate's gutter lands on the widget's
    // gutter at any width. With fractions of 0.5 for the plate and 0.4 for the widget, say, a
    // widget 1000 wide would show the plate's left half in 400 and its right half in 600.
    painter.drawPixmap(QRectF(0, 0, widget_gutter, height()), picture, QRectF(0, 0, source_gutter, source.height()));
    painter.drawPixmap(QRectF(widget_gutter, 0, width() - widget_gutter, height()), picture,
                       QRectF(source_gutter, 0, source.width() - source_gutter, source.height()));
}

// --- brass -------------------------------------------------------------------

BrassPlate::BrassPlate(QWidget* parent) : QFrame(parent) { setObjectName(QStringLiteral("brassPlate")); }

void BrassPlate::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the outline, which is centred on the path, inside the widget. At 100 x 60
    // the plate runs from (1, 1) to (99, 59), and the vertical divider below from y 10 to y 50.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    constexpr double cut = 6;
    QPainterPath octagon;
    octagon.moveTo(r.left() + cut, r.top());
    octagon.lineTo(r.right() - cut, r.top());
    octagon.lineTo(r.right(), r.top() + cut);
    octagon.lineTo(r.right(), r.bottom() - cut);
    octagon.lineTo(r.right() - cut, r.bottom());
    octagon.lineTo(r.left() + cut, r.bottom());
    octagon.lineTo(r.left(), r.bottom() - cut);
    octagon.lineTo(r.left(), r.top() + cut);
    octagon.closeSubpath();
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, QColor(0x11, 0x28, 0x3a));
    fill.setColorAt(1, QColor(0x06, 0x15, 0x22));
    painter.setPen(QPen(QColor(0x9b, 0x7d, 0x46), 1));
    painter.setBrush(fill);
    painter.drawPath(octagon);
    painter.setPen(QPen(QColor(0x5c, 0x51, 0x3c), 1));
    const double cx = r.center().x();
    const double cy = r.center().y();
    painter.drawLine(QPointF(cx, r.top() + 9), QPointF(cx, r.bottom() - 9));
    painter.drawLine(QPointF(r.left() + 10, cy), QPointF(r.right() - 10, cy));
}

BrassMetric::BrassMetric(const QString& text, QWidget* parent, std::optional<std::filesystem::path> assets_root)
    : QLabel(text, parent), assets_root_(std::move(assets_root)) {
    setObjectName(QStringLiteral("brassMetric"));
    setMinimumWidth(0);
}

QString BrassMetric::caption() const { return text().section(QLatin1Char('\n'), 0, 0); }

// Everything after the first line break is the value, further breaks included. Text without a
// break is all caption and has an empty value.
QString BrassMetric::value() const {
    const int at = text().indexOf(QLatin1Char('\n'));
    return at < 0 ? QString() : text().mid(at + 1);
}

void BrassMetric::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont value_font(QStringLiteral("Georgia"));
    value_font.setPixelSize(25);
    painter.setFont(value_font);
    painter.setPen(QColor(0xf3, 0xd0, 0x80));
    // The value is drawn above the caption although it comes second in the text. The two bands end
    // at y 53, so a lower label cuts off the caption.
    painter.drawText(QRect(0, 3, width(), 30), Qt::AlignCenter, value());
    const QString name = caption();
    // The icon depends on this exact caption; a label worded differently is painted without it.
    if (name == QStringLiteral("Dust value")) {
        if (!dust_loaded_) {
            // Set before loading, so that a missing picture is tried once and not at every paint.
            dust_loaded_ = true;
            dust_ = atlas_asset("arcane_dust_hd.png", assets_root_);
        }
        if (!dust_.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(QRectF(width() / 2.0 + 19, 8, 13, 19), dust_, QRectF(dust_.rect()));
        }
    }
    QFont caption_font(QStringLiteral("Georgia"));
    caption_font.setPixelSize(12);
    painter.setFont(caption_font);
    painter.setPen(QColor(0xe3, 0xe4, 0xde));
    painter.drawText(QRect(0, 33, width(), 20), Qt::AlignCenter, name);
}

// --- medallion ---------------------------------------------------------------

ClassMedallion::ClassMedallion(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("atlasClass"));
    setCheckable(true);
    setFixedSize(29, 30);
    setCursor(Qt::PointingHandCursor);
}

void ClassMedallion::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(isEnabled() ? 1.0 : 0.35);
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Hovering brightens only the ring, while being checked also changes the fill.
    const bool lit = isChecked() || underMouse();
    painter.setPen(QPen(lit ? QColor(0xe1, 0xc1, 0x7e) : QColor(0x9d, 0x80, 0x4d), 1.5));
    painter.setBrush(isChecked() ? QColor(0x27, 0x31, 0x29) : QColor(0x09, 0x18, 0x27));
    painter.drawEllipse(circle);
    if (!icon().isNull()) {
        // The icon is requested larger than it is shown and scaled down smoothly: the 29 x 30
        // button leaves it 21 x 22. The source is the returned pixmap's own rectangle, since an
        // icon may supply a smaller one than requested.
        const QPixmap art = icon().pixmap(QSize(64, 64));
        painter.drawPixmap(circle.adjusted(3, 3, -3, -3), art, QRectF(art.rect()));
        return;
    }
    QFont font(QStringLiteral("Georgia"));
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(QColor(0xe8, 0xd6, 0xa9));
    painter.drawText(circle, Qt::AlignCenter, text());
}

// --- rarity and tokens ------------------------------------------------------

QIcon rarity_icon(const QColor& colour) {
    QPixmap picture(48, 48);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath diamond;
    diamond.moveTo(24, 4);
    diamond.lineTo(37, 23);
    diamond.lineTo(24, 44);
    diamond.lineTo(11, 23);
    diamond.closeSubpath();
    QLinearGradient fill(QPointF(12, 4), QPointF(37, 44));
    fill.setColorAt(0, colour.lighter(160));
    fill.setColorAt(1, colour.darker(180));
    painter.setPen(QPen(colour.lighter(150), 1.5));
    painter.setBrush(fill);
    painter.drawPath(diamond);
    painter.setPen(QPen(colour.lighter(180), 1));
    painter.drawLine(QPointF(24, 5), QPointF(24, 43));
    painter.drawLine(QPointF(12, 23), QPointF(36, 23));
    // The painter must let go of the pixmap before the icon takes it, so that the icon holds the
    // finished drawing.
    painter.end();
    return QIcon(picture);
}

FilterTokens::FilterTokens(QComboBox* box, const std::vector<Choice>& choices, QWidget* parent)
    : QWidget(parent), combo(box), group(new QButtonGroup(this)) {
    group->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (const auto& [value, caption] : choices) {
        auto* token = new QPushButton(caption, this);
        token->setObjectName(QStringLiteral("atlasToken"));
        token->setCheckable(true);
        token->setMinimumWidth(19);
        token->setFixedHeight(29);
        token->setStyleSheet(QString::fromLatin1(ATLAS_TOKEN_STYLE));
        token->setCursor(Qt::PointingHandCursor);
        group->addButton(token);
        row->addWidget(token);
        buttons.emplace_back(value, token);
        // Clicked is emitted for clicks but not for setChecked(), so sync() can set the tokens
        // without coming back here. Each closure keeps its own copy of the value.
        connect(token, &QPushButton::clicked, this, guarded("collection token", [this, value = value] { choose(value); }));
    }
    if (combo != nullptr) {
        connect(combo, &QComboBox::currentIndexChanged, this, guarded("collection token", [this] { sync(); }));
    }
    sync();
}

// Gives the first token holding an equal value, or null when there is none.
QPushButton* FilterTokens::button(const Value& value) const {
    for (const auto& [held, token] : buttons) {
        if (held == value) return token;
    }
    return nullptr;
}

void FilterTokens::choose(const Value& value) {
    if (combo == nullptr) return;
    const int row = combo_row_of(*combo, value);
    // A value the combo no longer holds falls back to the first row, or to no selection when the
    // combo is empty.
    combo->setCurrentIndex(row >= 0 ? row : (combo->count() > 0 ? 0 : -1));
    // Needed even though the combo's signal also runs it: setting the row that is already current
    // emits nothing, and the click may have checked a token that does not match that row.
    sync();
}

// With combo rows null, A and B, and A current, the tokens null, A and C end up enabled, enabled
// and checked, and disabled. An empty combo disables every token and checks none.
void FilterTokens::sync() {
    if (combo == nullptr) return;
    const Value current = combo->currentIndex() >= 0 ? combo_value(*combo, combo->currentIndex()) : Value();
    // An exclusive group refuses to uncheck its checked button, which would leave a token lit when
    // none matches the combo. Exclusivity returns after the loop.
    group->setExclusive(false);
    for (const auto& [value, token] : buttons) {
        const bool offered = value.is_null() ? combo->count() > 0 : combo_row_of(*combo, value) >= 0;
        token->setEnabled(offered);
        token->setChecked(offered && value == current);
    }
    group->setExclusive(true);
}

}  // namespace lorvane::ui
