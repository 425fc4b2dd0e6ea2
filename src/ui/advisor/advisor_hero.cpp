#include "ui/advisor/advisor_hero.h"

#include <QGuiApplication>
#include <QPainter>
#include <QString>
#include <QTimer>

#include <array>
#include <cmath>
#include <exception>

#include "runtime/error_report.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/style.h"

namespace lorvane::ui {

namespace {

constexpr std::string_view HERO_WHERE = "advisor hero";

// Twinkle points as fractions of the frame, with their phase offsets.
struct Glint {
    double x;
    double y;
    int offset;
};
constexpr std::array<Glint, 6> GLINTS{{
    {0.62, 0.18, 0},
    {0.78, 0.32, 5},
    {0.90, 0.14, 11},
    {0.70, 0.70, 3},
    {0.86, 0.58, 8},
    {0.55, 0.42, 14},
}};
constexpr int TWINKLE_PERIOD = 18;

QPixmap load_art(std::string_view asset, const std::optional<std::filesystem::path>& root) {
    try {
        const std::filesystem::path path = package_asset(asset, root);
        return QPixmap(QString::fromStdU16String(path.u16string()));
    } catch (...) {
        runtime::report_uncaught(HERO_WHERE, std::current_exception());
        return {};
    }
}

// The art scaled to cover `size`, its overflow cut evenly on both sides.
QPixmap cover(const QPixmap& art, QSize size) {
    const QSizeF scaled = QSizeF(art.size()).scaled(QSizeF(size), Qt::KeepAspectRatioByExpanding);
    const double factor = scaled.width() / art.width();
    const QSizeF visible(size.width() / factor, size.height() / factor);
    const QRectF source(QPointF((art.width() - visible.width()) / 2, (art.height() - visible.height()) / 2), visible);
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(QPointF(0, 0), QSizeF(size)), art, source);
    return out;
}

}  // namespace

AdvisorHero::AdvisorHero(QWidget* parent, std::string_view asset, int minimum_height,
                         const std::optional<std::filesystem::path>& assets_root)
    : QFrame(parent), asset_(asset), art_(load_art(asset, assets_root)), twinkle_(new QTimer(this)) {
    setObjectName(QString::fromLatin1(ADVISOR_HERO_NAME));
    setMinimumHeight(minimum_height);
    // Decoration: nothing for assistive technology to announce.
    setAccessibleName(QString());
    twinkle_->setInterval(TWINKLE_INTERVAL_MS);
    connect(twinkle_, &QTimer::timeout, this, guarded(HERO_WHERE, [this] {
                phase_ = (phase_ + 1) % TWINKLE_PERIOD;
                update();
            }));
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                guarded(HERO_WHERE, [this](Qt::ApplicationState) { update_motion(); }));
    }
}

AdvisorHero::~AdvisorHero() = default;

void AdvisorHero::update_motion() {
    const bool run = isVisible() && QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (run && !twinkle_->isActive()) {
        twinkle_->start();
    } else if (!run && twinkle_->isActive()) {
        twinkle_->stop();
    }
}

void AdvisorHero::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    auto motion = [this] { update_motion(); };
    run_guarded(HERO_WHERE, motion);
}

void AdvisorHero::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    auto stop = [this] { twinkle_->stop(); };
    run_guarded(HERO_WHERE, stop);
}

void AdvisorHero::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    auto draw = [this] { paint(); };
    run_guarded(HERO_WHERE, draw);
}

void AdvisorHero::paint() {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect frame = rect();
    if (!art_.isNull() && !frame.isEmpty()) {
        if (cover_size_ != frame.size()) {
            cover_ = cover(art_, frame.size());
            cover_size_ = frame.size();
        }
        painter.drawPixmap(0, 0, cover_);
    }
    painter.setPen(Qt::NoPen);
    for (const Glint& glint : GLINTS) {
        // Each point brightens and fades once a period, out of step with the others.
        const int step = (phase_ + glint.offset) % TWINKLE_PERIOD;
        const double light = std::sin(3.14159265358979 * step / TWINKLE_PERIOD);
        QColor colour(255, 244, 214);
        colour.setAlphaF(0.15 + 0.6 * light);
        const QPointF centre(frame.width() * glint.x, frame.height() * glint.y);
        const double radius = 1.0 + 1.5 * light;
        painter.setBrush(colour);
        painter.drawEllipse(centre, radius, radius);
    }
}

}  // namespace lorvane::ui
