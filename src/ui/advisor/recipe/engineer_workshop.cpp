/*
 * Lays out the workshop text and paints the artwork behind it. The constructor asks the image file
 * for its size without decoding it; place_art() turns that size and the widget's height into
 * art_rect_, again on each resize, and paintEvent() draws the pixmap from art() into it. art()
 * loads the pixmap once, taking it from read_art_ahead() if that ran first. set_recipe() changes
 * the dialogue and the accessible description, never the art.
 */
#include "ui/advisor/recipe/engineer_workshop.h"

#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QCheckBox>
#include <QVBoxLayout>

#include "features/advisor/geometry/recipe_geometry.h"
#include "features/advisor/models/recipe_view_model.h"
#include "ui/advisor/recipe/source_control_view.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"

namespace lorvane::ui {

EngineerWorkshop::EngineerWorkshop(QWidget* parent, const std::optional<std::filesystem::path>& assets_root)
    : QWidget(parent) {
    setFixedHeight(420);
    setAccessibleName(QStringLiteral("Professor Derazaz, the Lodge crystal engineer"));
    art_path_ = package_asset(WORKSHOP_ART, assets_root).string();
    // An unreadable file gives an invalid size, which leaves art_rect_ empty and so keeps
    // paintEvent() from asking for the pixmap.
    art_size_ = QImageReader(QString::fromStdString(art_path_)).size();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);
    layout->addStretch(1);
    text_block_ = new QWidget(this);
    text_block_->setAttribute(Qt::WA_TranslucentBackground);
    text_block_->setMinimumHeight(140);
    text_block_->setFixedWidth(advisor::workshop_text_width(width()));
    auto* text_layout = new QVBoxLayout(text_block_);
    text_layout->setContentsMargins(0, 0, 0, 0);
    text_layout->setSpacing(8);
    eyebrow_ = recipe_text(QStringLiteral("THE LODGE’S CRYSTAL ENGINEER"), false, text_block_);
    eyebrow_->setStyleSheet(QStringLiteral("color:#e2c38a;font-size:10px;font-weight:600;background:transparent;"));
    name_ = recipe_text(QStringLiteral("Professor Derazaz"), false, text_block_);
    name_->setStyleSheet(QStringLiteral("color:#fff0cd;font-size:23px;font-weight:600;background:transparent;"));
    dialogue_ = recipe_text(QString::fromUtf8(advisor::WORKSHOP_LINE.data(),
                                              static_cast<qsizetype>(advisor::WORKSHOP_LINE.size())),
                            false, text_block_);
    dialogue_->setStyleSheet(QStringLiteral("color:#d2dde9;font-size:12px;background:transparent;"));
    dialogue_->setMinimumHeight(72);
    text_layout->addWidget(eyebrow_);
    text_layout->addWidget(name_);
    text_layout->addWidget(dialogue_);
    layout->addWidget(text_block_, 0, Qt::AlignLeft);
    layout->addStretch(1);
    place_art();
}

// Builds the line from the live widgets, not from each view's state(): during a drag the slider
// still holds the committed level, so a call made then does not pick up the previewed one. Null
// entries are skipped.
void EngineerWorkshop::set_recipe(const std::vector<SourceControlView*>& sources) {
    std::vector<advisor::WorkshopSource> triples;
    for (const SourceControlView* source : sources) {
        if (source == nullptr) continue;
        triples.push_back({source->model().definition.color, source->slider->value(), source->enabled->isChecked()});
    }
    const advisor::WorkshopRecipeModel model = advisor::AdvisorRecipeViewModelBuilder::workshop(std::move(triples));
    const QString line = QString::fromStdString(model.line);
    dialogue_->setText(line);
    setAccessibleDescription(line);
}

void EngineerWorkshop::read_art_ahead() {
    if (art_ || art_ahead_ || !art_size_.isValid()) return;
    // The path is copied so that the decoding does not touch this widget, and it yields a QImage
    // because a QPixmap belongs to the GUI thread.
    art_ahead_.emplace([path = art_path_] { return QImageReader(QString::fromStdString(path)).read(); });
    art_ahead_->read_ahead("Lorvane workshop");
}

const QPixmap& EngineerWorkshop::art() const {
    // The result is kept even when it is a null pixmap, so a failed decode is not retried on every
    // paint.
    if (!art_) art_ = art_ahead_ ? art_ahead_->get() : shared_pixmap_cache().from_file(art_path_);
    return *art_;
}

void EngineerWorkshop::place_art() {
    if (!art_size_.isValid() || art_size_.height() <= 0) {
        art_rect_ = QRectF();
        return;
    }
    const double h = height();
    // h is a double, so the division does not truncate. A 1600x800 image at height 420 gives w =
    // 840: in a 600-wide scene x is -120 and both sides are cropped; in a 1000-wide scene x is 80
    // and the background shows at the sides.
    const double w = h * art_size_.width() / art_size_.height();
    art_rect_ = QRectF((width() - w) / 2.0, (height() - h) / 2.0, w, h);
}

void EngineerWorkshop::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    text_block_->setFixedWidth(advisor::workshop_text_width(width()));
    place_art();
}

void EngineerWorkshop::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath rounded;
    rounded.addRoundedRect(r, 14, 14);
    // The clip covers the fills and the art; restore() lifts it before the border, whose outer
    // half would otherwise be cut off.
    painter.save();
    painter.setClipPath(rounded);
    painter.fillRect(r, QColor(0x10, 0x20, 0x30));
    if (!art_rect_.isEmpty()) {
        const QPixmap& art = this->art();
        if (!art.isNull()) painter.drawPixmap(art_rect_, art, QRectF(art.rect()));
    }
    painter.fillRect(r, QColor(25, 42, 60, 58));
    // At width 1000 the shade ends at x = 600 with its middle stop at 372; beyond the end it stays
    // transparent.
    QLinearGradient shade(QPointF(0, 0), QPointF(width() * 0.6, 0));
    shade.setColorAt(0, QColor(6, 14, 25, 165));
    shade.setColorAt(0.62, QColor(6, 14, 25, 105));
    shade.setColorAt(1, QColor(6, 14, 25, 0));
    painter.fillRect(r, shade);
    painter.restore();
    painter.setPen(QPen(QColor(0x74, 0x60, 0x44), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded);
}

}  // namespace lorvane::ui
