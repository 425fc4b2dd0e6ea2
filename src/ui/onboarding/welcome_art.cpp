/*
 * Loads the backdrop picture on first need, scales it once per resize and paints the stored
 * result, so repaints never rescale. A null pixmap stands for a missing picture throughout.
 */
#include "ui/onboarding/welcome_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

#include "ui/theme/style.h"

namespace lorvane::ui {

namespace {

// A path that is not a regular file, or any exception, yields a null pixmap.
QPixmap welcome_art_pixmap(const char* name, const std::optional<std::filesystem::path>& root) {
    try {
        const std::filesystem::path path = package_asset(name, root);
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) return {};
        return QPixmap(QString::fromStdU16String(path.u16string()));
    } catch (...) {
        return {};
    }
}

}  // namespace

WelcomeArt::WelcomeArt(const std::optional<std::filesystem::path>& assets_root, QWidget* parent)
    : QWidget(parent), assets_root_(assets_root) {}

const QPixmap& WelcomeArt::artwork() const {
    // The result is kept even when both files fail, so a missing picture is not searched for
    // again.
    if (!artwork_) {
        artwork_ = welcome_art_pixmap(WELCOME_HALL_ASSET, assets_root_);
        if (artwork_->isNull()) artwork_ = welcome_art_pixmap(WELCOME_FALLBACK_ASSET, assets_root_);
    }
    return *artwork_;
}

void WelcomeArt::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (width() <= 0 || height() <= 0 || artwork().isNull()) {
        scaled_ = QPixmap();
        return;
    }
    scaled_ = artwork().scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

void WelcomeArt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(QStringLiteral("#060b18")));
    if (!scaled_.isNull()) {
        // The excess is negative here: a picture 100 pixels too wide gives x = -67, hiding 67
        // pixels on the left and 33 on the right.
        const int x = static_cast<int>(0.67 * (width() - scaled_.width()));
        const int y = static_cast<int>(std::floor((height() - scaled_.height()) / 2.0));
        painter.drawPixmap(x, y, scaled_);
    }
    QLinearGradient shade(0, 0, width(), 0);
    shade.setColorAt(0.0, QColor(9, 18, 36, 250));
    shade.setColorAt(0.31, QColor(9, 18, 36, 224));
    shade.setColorAt(0.47, QColor(9, 18, 36, 140));
    shade.setColorAt(0.72, QColor(9, 18, 36, 10));
    shade.setColorAt(1.0, QColor(9, 18, 36, 0));
    painter.fillRect(rect(), shade);
}

}  // namespace lorvane::ui
