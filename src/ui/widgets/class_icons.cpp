/*
 * Turns a class name into a picture, either from a separate icon file or from a cell of one shared
 * constellation atlas. Names are upper-cased before they are looked up, so callers may use either
 * case, and pixmaps come through the shared cache. The label keeps its icon outside QLabel's own
 * content and paints it over a soft shadow, falling back to QLabel's text when no icon loads. An
 * unknown class is tolerated by the icon files and the label, but the constellation functions
 * throw.
 */
#include "ui/widgets/class_icons.h"

#include <QColor>
#include <QPainter>
#include <QRadialGradient>
#include <QString>

#include <algorithm>
#include <cctype>

#include "base/error.h"
#include "cards/classes/class_presentation.h"
#include "engine/catalog/deck_affinities.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"

namespace lorvane::ui {

namespace {

// The atlas holds the affinity classes in their order, then MONK.
static_assert([] {
    // constellation_pixmap turns a position in this order into an atlas cell, so a class added or
    // moved on one side only would show the wrong picture. Such a mismatch stops the build here.
    if (engine::AFFINITY_CLASSES.size() + 1 != CONSTELLATION_ORDER.size()) return false;
    for (std::size_t i = 0; i < engine::AFFINITY_CLASSES.size(); ++i) {
        if (engine::AFFINITY_CLASSES[i] != CONSTELLATION_ORDER[i]) return false;
    }
    return CONSTELLATION_ORDER.back() == "MONK";
}());

constexpr const char* LABEL_STYLE =
    "background:transparent; border:0; color:#aeb8c8; font-weight:900; font-size:10px;";

std::string upper(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::toupper is undefined for the negative values a
    // plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Compares exactly and returns the first match, so callers pass keys already in upper case. The
// result is a view, not a copy of the text.
std::optional<std::string_view> lookup(const auto& table, std::string_view key) {
    for (const auto& [name, value] : table) {
        if (name == key) return value;
    }
    return std::nullopt;
}

QString display_name(const std::string& key) {
    const auto name = cards::class_display_name(key);
    if (!name) return QStringLiteral("Unknown class");
    // The length is passed explicitly because a string view need not end in a zero byte.
    return QString::fromUtf8(name->data(), static_cast<qsizetype>(name->size()));
}

}  // namespace

std::optional<std::filesystem::path> class_icon_path(std::string_view card_class,
                                                     const std::optional<std::filesystem::path>& assets_root) {
    const auto file = lookup(CLASS_ICON_FILENAMES, upper(card_class));
    if (!file) return std::nullopt;
    return package_asset(std::string("class_icons/") + std::string(*file), assets_root);
}

QPixmap class_icon_pixmap(std::string_view card_class, const std::optional<std::filesystem::path>& assets_root) {
    const auto path = class_icon_path(card_class, assets_root);
    if (!path) return QPixmap();
    return shared_pixmap_cache().from_file(path->string());
}

// Fits the icon inside the label less 2 pixels each way, keeps its proportions, centres it and
// lifts it by 1. A 128 by 64 icon in a 38 by 38 label becomes 36 by 18 at (1, 9). The bound never
// falls below 12, so in a label under 12 pixels the icon can extend past the edge.
QRectF icon_target_rect(QSize label, QSize icon) {
    const QSize bound(std::max(12, label.width() - 2), std::max(12, label.height() - 2));
    const QSizeF fitted = QSizeF(icon).scaled(QSizeF(bound), Qt::KeepAspectRatio);
    return QRectF((label.width() - fitted.width()) / 2.0, (label.height() - fitted.height()) / 2.0 - 1.0,
                  fitted.width(), fitted.height());
}

ClassIconLabel::ClassIconLabel(cards::HearthstoneJsonCache* art_cache, std::string_view card_class, QWidget* parent,
                               std::optional<std::filesystem::path> assets_root)
    : QLabel(parent), art_cache_(art_cache), card_class_(upper(card_class)), assets_root_(std::move(assets_root)) {
    setFixedSize(38, 38);
    setAlignment(Qt::AlignCenter);
    // The member was upper-cased in the initialiser list, so it is ready as a lookup key here.
    setToolTip(display_name(card_class_));
    setAccessibleName(display_name(card_class_));
    setStyleSheet(QString::fromLatin1(LABEL_STYLE));
    refresh();
}

void ClassIconLabel::set_card_class(std::string_view card_class) {
    card_class_ = upper(card_class);
    const QString name = display_name(card_class_);
    setToolTip(name);
    setAccessibleName(name);
    refresh();
}

// Either icon_ is set and QLabel is left empty, or icon_ is null and QLabel holds the fallback
// letters; paintEvent picks its path from icon_ alone.
void ClassIconLabel::refresh() {
    const QPixmap pixmap = class_icon_pixmap(card_class_, assets_root_);
    if (!pixmap.isNull()) {
        setText(QString());
        setPixmap(QPixmap());
        icon_ = pixmap;
    } else {
        icon_ = QPixmap();
        // Must come before setText, because setting a pixmap clears a QLabel's text.
        setPixmap(QPixmap());
        const auto letters = lookup(CLASS_FALLBACK, card_class_);
        setText(letters ? QString::fromLatin1(letters->data(), static_cast<qsizetype>(letters->size()))
                        : QStringLiteral("?"));
    }
    update();
}

void ClassIconLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh();
}

void ClassIconLabel::paintEvent(QPaintEvent* event) {
    // Without an icon QLabel draws the letters, with the label's style sheet applied.
    if (icon_.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The shadow's centre sits 2 pixels below the middle. At 38 by 38 the radius is 18, so the
    // darkest part reaches about 8 pixels out and fades to nothing at 18.
    QRadialGradient shadow(bounds.center() + QPointF(0, 2), bounds.width() / 2.0);
    shadow.setColorAt(0.45, QColor(0, 0, 0, 118));
    shadow.setColorAt(0.78, QColor(0, 0, 0, 52));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(bounds);
    painter.drawPixmap(icon_target_rect(size(), icon_.size()), icon_, QRectF(icon_.rect()));
}

QPixmap constellation_pixmap(std::string_view card_class, bool disabled,
                             const std::optional<std::filesystem::path>& assets_root) {
    ImagePixmapCache& cache = shared_pixmap_cache();
    const QPixmap atlas = cache.from_file(package_asset(CONSTELLATION_ATLAS, assets_root).string());
    const std::string key = upper(card_class);
    const auto found = std::find(CONSTELLATION_ORDER.begin(), CONSTELLATION_ORDER.end(), key);
    // Checked before the atlas, so an unknown class throws even when the artwork is missing.
    if (found == CONSTELLATION_ORDER.end()) {
        throw ValueError("Unknown constellation class: " + std::string(card_class));
    }
    if (atlas.isNull()) return QPixmap();
    const int index = static_cast<int>(found - CONSTELLATION_ORDER.begin());
    // The atlas's cache key is part of the style, so a newly loaded atlas gets new cells, and the
    // disabled flag keeps grey and coloured cells apart.
    const StyleKey style(std::vector<StyleKey::Part>{std::string("constellation-icon"),
                                                     static_cast<std::int64_t>(atlas.cacheKey()), key, disabled});
    return cache.generated(style, [&] {
        // The atlas is a grid of 4 columns and 3 rows, filled row by row. Index 6 is column 2, row
        // 1, which in a 400 by 300 atlas is the 100 by 100 cell at (200, 100).
        const int cell_w = atlas.width() / 4;
        const int cell_h = atlas.height() / 3;
        QPixmap cell = atlas.copy((index % 4) * cell_w, (index / 4) * cell_h, cell_w, cell_h);
        if (disabled && !cell.isNull()) {
            QPainter painter(&cell);
            // SourceIn keeps the cell's transparency and replaces its colours, leaving a flat grey
            // silhouette. The painter works on the copied cell, so the atlas keeps its colours.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(cell.rect(), QColor(0x93, 0x9b, 0xa2));
        }
        return cell;
    });
}

QIcon constellation_icon(std::string_view card_class, bool disabled,
                         const std::optional<std::filesystem::path>& assets_root) {
    // An unknown class throws from here too; only missing artwork gives an empty icon.
    const QPixmap pixmap = constellation_pixmap(card_class, disabled, assets_root);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QIcon affinity_icon(std::string_view card_class, bool disabled,
                    const std::optional<std::filesystem::path>& assets_root) {
    return constellation_icon(card_class, disabled, assets_root);
}

}  // namespace lorvane::ui
