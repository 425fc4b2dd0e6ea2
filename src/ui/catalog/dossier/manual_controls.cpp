/*
 * Paints the interactive parts of the dossier page: a checkable button that draws itself as a
 * sprite bookmark or a text chip, and a plate of labelled values and bars. The owner writes the
 * public members directly and the next paint reads them. Geometry, sprite cuts and row contents
 * come from the catalog code and are turned into QPainter calls here. The bookmark and the plate
 * draw in reference units under a painter transform, while the chip works in widget pixels and
 * takes its line weights and text size from scale.
 */
#include "ui/catalog/dossier/manual_controls.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

#include "features/catalog/dossier/manual_geometry.h"
#include "publications/archetype_labels.h"
#include "ui/theme/fonts.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {

namespace {

QString manual_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QPainterPath build_manual_outline_path() {
    QPainterPath path;
    const auto& steps = catalog::bookmark_outline();
    // The first step only sets the starting point, so its control point and quadratic flag are not
    // read; closeSubpath then joins the last point back to it.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const catalog::OutlineStep& step = steps[i];
        if (i == 0) {
            path.moveTo(step.to.x, step.to.y);
        } else if (step.quadratic) {
            path.quadTo(step.control.x, step.control.y, step.to.x, step.to.y);
        } else {
            path.lineTo(step.to.x, step.to.y);
        }
    }
    path.closeSubpath();
    return path;
}

// The outline never changes; every bookmark clips to the one path.
const QPainterPath& manual_outline_path() {
    static const QPainterPath path = build_manual_outline_path();
    return path;
}

QRectF manual_rect(const catalog::ManualRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

}  // namespace

void load_manual_fonts() {
    ensure_system_fonts({{QStringLiteral("Georgia"),
                          {QStringLiteral("georgia.ttf"), QStringLiteral("georgiab.ttf"), QStringLiteral("georgiai.ttf")}}});
}

void lettering(QPainter& painter, const QRectF& rect, const QString& text, int px, const QColor& colour, bool bold) {
    painter.save();
    QFont font(QStringLiteral("Bahnschrift"));
    font.setPixelSize(std::max(1, px));
    font.setBold(bold);
    painter.setFont(font);
    painter.setPen(colour);
    const QFontMetrics metrics(font);
    // The width is measured in the painter's logical units, before any scaling by the caller, so
    // the cut matches rect at any zoom. A width of 287.6 counts as 287.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(1, static_cast<int>(rect.width())));
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, shown);
    painter.restore();
}

ManualChoice::ManualChoice(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    // The control paints itself; this rule only keeps the application sheet's
    // push-button padding and minimum height from growing it off its socket.
    setStyleSheet(QStringLiteral("QPushButton { min-height: 0px; min-width: 0px; padding: 0px; border: none; }"));
    // Hover tracking makes Qt repaint when the pointer enters or leaves, which the underMouse
    // tests in painting depend on.
    setAttribute(Qt::WA_Hover);
    setMinimumSize(0, 0);
}

void ManualChoice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!class_icon.isNull()) {
        paint_bookmark(painter);
    } else {
        paint_chip(painter);
    }
}

void ManualChoice::paint_bookmark(QPainter& painter) {
    if (!frames_cut_) {
        // The flag is set before loading, so a missing sheet is tried once and not at every paint.
        // It also means assets_root has to be set before the first bookmark paint; a later change
        // does not reach the frames.
        frames_cut_ = true;
        const QPixmap sheet =
            shared_pixmap_cache().from_file(package_asset(catalog::BOOKMARK_SHEET, assets_root).string());
        if (!sheet.isNull()) {
            for (std::size_t i = 0; i < frames_.size(); ++i) {
                const catalog::ManualPixelRect& cut = catalog::BOOKMARK_FRAMES[i];
                frames_[i] = sheet.copy(cut.x, cut.y, cut.width, cut.height);
            }
        }
    }
    if (!isEnabled()) painter.setOpacity(0.4);
    const double frame_w = catalog::BOOKMARK_FRAME_WIDTH;
    const double frame_h = catalog::BOOKMARK_FRAME_HEIGHT;
    const double w = width();
    const double h = height();
    if (sideways) {
        // Turned on its side, the frame's height runs along the widget's width, so the ratios are
        // crossed. For a 50 by 100 frame in a 200 by 60 widget, s is min(200/100, 60/50) = 1.2 and
        // the bookmark covers 120 by 60, centred.
        const double s = std::min(w / frame_h, h / frame_w);
        painter.translate(w / 2.0, h / 2.0);
        painter.rotate(-90);
        painter.scale(s, s);
        // The last transform set applies first: the frame's centre moves to the origin, so the
        // scaling and turning happen around it.
        painter.translate(-frame_w / 2.0, -frame_h / 2.0);
    } else {
        const double fitted_w = std::min(w, h * frame_w / frame_h);
        const double s = fitted_w / frame_w;
        painter.translate((w - fitted_w) / 2.0, (h - frame_h * s) / 2.0);
        painter.scale(s, s);
    }
    painter.setClipPath(manual_outline_path());
    const auto state = catalog::bookmark_frame(isChecked(), underMouse() || hasFocus());
    const QPixmap& frame = frames_[static_cast<std::size_t>(state)];
    if (!frame.isNull()) painter.drawPixmap(QRectF(0, 0, frame_w, frame_h), frame, QRectF(frame.rect()));
    // An upright WARRIOR bookmark ends with its frame; class_icon is not drawn over it.
    if (!sideways && deck_class && *deck_class == "WARRIOR") return;
    const QRectF socket = manual_rect(catalog::BOOKMARK_SOCKET);
    QPainterPath circle;
    circle.addEllipse(socket);
    painter.setClipPath(circle, Qt::IntersectClip);
    if (sideways) {
        painter.translate(socket.center());
        // Undoes the -90 degree turn around the socket's centre, so the icon stands upright in a
        // sideways bookmark.
        painter.rotate(90);
        painter.translate(-socket.center());
    }
    painter.drawPixmap(socket, class_icon, QRectF(class_icon.rect()));
}

void ManualChoice::paint_chip(QPainter& painter) {
    const QRectF plate = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (outlined) {
        QLinearGradient fill(plate.topLeft(), plate.bottomLeft());
        fill.setColorAt(0, QColor(0x14, 0x25, 0x35));
        fill.setColorAt(1, QColor(0x0b, 0x18, 0x25));
        painter.setPen(QPen(QColor(0x2a, 0x40, 0x54), std::max(0.7, 1.5 * scale)));
        painter.setBrush(fill);
        painter.drawRoundedRect(plate, 4, 4);
    }
    // The mostly transparent fill lets the plate show through. The text colour below follows the
    // checked state alone, so hover changes the frame but not the lettering.
    if (isChecked() || underMouse() || hasFocus()) {
        painter.setPen(QPen(QColor(0xf2, 0xcb, 0x70), std::max(0.7, 2.0 * scale)));
        painter.setBrush(QColor(215, 164, 66, 28));
        painter.drawRoundedRect(plate, 3, 3);
    }
    lettering(painter, plate, text(), catalog::chip_text_px(scale),
              isChecked() ? QColor(0xf1, 0xd4, 0x9a) : QColor(0xd5, 0xe1, 0xec));
}

ManualStatistics::ManualStatistics(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    set_vote(std::nullopt);
}

void ManualStatistics::set_vote(const std::optional<catalog::ManualVote>& vote) {
    // The description is built from the stored vote, so the vote is stored first. entry.name is
    // read here too, which is why a new entry needs another set_vote call before the help text
    // names it.
    vote_ = vote;
    description_ = QString::fromStdString(catalog::manual_statistics_description(vote_));
    explain(*this, QString::fromStdString(entry.name), description_);
    setAccessibleDescription(description_);
    update();
}

void ManualStatistics::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Width and height scale separately, so the plate fills the widget and its lettering stretches
    // if the proportions differ.
    painter.scale(width() / catalog::PLATE_REFERENCE_WIDTH, height() / catalog::PLATE_REFERENCE_HEIGHT);
    lettering(painter, QRectF(8, 0, 288, 26),
              QString::fromStdString(publications::presentation_name(entry.name, entry.cls, true)), 15,
              QColor(0xdb, 0xea, 0xf8));
    QFont label_font(QStringLiteral("Bahnschrift"));
    label_font.setPixelSize(9);
    QFont value_font(QStringLiteral("Bahnschrift"));
    value_font.setPixelSize(12);
    for (const catalog::PlateRow& row : catalog::plate_rows(vote_)) {
        const double y = row.y;
        painter.setFont(label_font);
        painter.setPen(QColor(0xbb, 0xcf, 0xdf));
        painter.drawText(QRectF(40, y - 12, 180, 12), Qt::AlignLeft | Qt::AlignVCenter, manual_text(row.label));
        painter.setFont(value_font);
        painter.setPen(QColor(0xdc, 0xe6, 0xf0));
        painter.drawText(QRectF(235, y - 6, 59, 18), Qt::AlignRight | Qt::AlignVCenter, manual_text(row.value));
        if (!row.bar) continue;
        const QColor colour(manual_text(row.colour));
        // The bar is a fraction of a 191 unit track: 0.5 gives 95.5 units, from 40 to 135.5. A
        // full bar ends at 231, just short of the value column at 235.
        const QRectF fill(40, y, 191 * *row.bar, 8);
        QLinearGradient gradient(fill.topLeft(), fill.bottomLeft());
        gradient.setColorAt(0, colour.lighter(165));
        gradient.setColorAt(0.32, colour.lighter(115));
        gradient.setColorAt(0.8, colour.darker(180));
        gradient.setColorAt(1, colour);
        painter.setPen(QPen(colour.lighter(175), 1));
        painter.setBrush(gradient);
        painter.drawRoundedRect(fill, 4, 4);
    }
}

}  // namespace lorvane::ui
