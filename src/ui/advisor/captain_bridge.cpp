#include "ui/advisor/captain_bridge.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <utility>

#include "features/advisor/geometry/recipe_geometry.h"
#include "ui/canvas/motion_lifecycle.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"

namespace lorvane::ui {

namespace {

// The chart's sheet also clears the recipe controls it holds: a sheet of
// their own would restyle every control once more while they still sit in
// the recipe view.
const QString CAPTAIN_CHART_STYLE = QStringLiteral(
    "QFrame#captainChart{background:transparent;border:0;}QFrame#captainControls{background:transparent;border:0;}");

bool bridge_digits_only(const QString& text) {
    if (text.isEmpty()) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

QString bridge_px(std::int64_t pixels) { return QString::number(pixels) + QStringLiteral("px"); }

// A sheet that a widget holds already is not applied again: applying it
// polishes the widget and its children once more for the same fonts and
// colours.
void bridge_style(QWidget& widget, const QString& sheet) {
    if (widget.styleSheet() != sheet) widget.setStyleSheet(sheet);
}

const char* const FITTED_SIZE = "lorvaneBridgeFittedSize";

// A fixed size and then a sheet, in this order. Polishing a push button or
// a drop-down with a sheet brings back the shell's minimum height for it
// over a smaller fixed height, so the control ends as tall as the larger
// of the two. The same size and sheet as last time, on a control whose
// limits are still the ones they left, leave it as it is.
void bridge_size_and_style(QWidget& widget, QSize size, const QString& sheet) {
    const QVariantList fitted = widget.property(FITTED_SIZE).toList();
    if (fitted.size() == 3 && fitted[0].toSize() == size && fitted[1].toSize() == widget.minimumSize() &&
        fitted[2].toSize() == widget.maximumSize() && widget.styleSheet() == sheet) {
        return;
    }
    if (size.width() < 0) {
        widget.setFixedHeight(size.height());
    } else {
        widget.setFixedSize(size);
    }
    widget.setStyleSheet(sheet);
    widget.setProperty(FITTED_SIZE, QVariantList{size, widget.minimumSize(), widget.maximumSize()});
}

}  // namespace

CaptainBridge::CaptainBridge(QFrame* controls_frame, QWidget* parent,
                             const std::optional<std::filesystem::path>& assets_root)
    : QWidget(parent), controls(controls_frame) {
    setFixedHeight(210);
    setAccessibleName(QStringLiteral("Captain Mira at the glass helm of the Wayfinder"));
    harbour_ahead_ = DeferredPixmap([path = package_asset(BRIDGE_HARBOUR_ART, assets_root).string()] {
        return QImageReader(QString::fromStdString(path)).read();
    });
    harbour_ahead_.read_ahead("Lorvane bridge art");
    fallback_path_ = package_asset(BRIDGE_FALLBACK_ART, assets_root).string();

    bridge_layout = new QHBoxLayout(this);
    bridge_layout->setContentsMargins(10, 8, 10, 8);
    bridge_layout->addStretch(1);

    chart = new QFrame(this);
    chart->setObjectName(QStringLiteral("captainChart"));
    chart->setStyleSheet(CAPTAIN_CHART_STYLE);
    chart_layout_ = new QVBoxLayout(chart);
    chart_layout_->setContentsMargins(10, 6, 10, 6);
    chart_layout_->setSpacing(3);
    name = new QLabel(QStringLiteral("Captain Mira"), chart);
    name->setStyleSheet(QStringLiteral("color:#f4f2e9;font-size:20px;font-weight:600;background:transparent;"));
    story = new QLabel(chart);
    story->setTextFormat(Qt::PlainText);
    story->setWordWrap(true);
    story->setFixedHeight(54);
    story->setAccessibleName(QStringLiteral("Mira’s advice"));
    story->setStyleSheet(QStringLiteral("color:#f0dfbd;font-size:12px;font-style:italic;background:transparent;"));
    chart_layout_->addWidget(name);
    chart_layout_->addWidget(story);
    if (controls != nullptr) {
        controls->setObjectName(QStringLiteral("captainControls"));
        if (controls->layout() != nullptr) controls->layout()->setContentsMargins(0, 0, 0, 0);
        chart_layout_->addWidget(controls);
        controls->setVisible(true);
    }

    spy_chart = new QFrame(this);
    spy_chart->setObjectName(QStringLiteral("captainChart"));
    spy_chart->setStyleSheet(CAPTAIN_CHART_STYLE);
    spy_chart->setFixedWidth(230);
    spy_chart->setAccessibleName(QStringLiteral("Spy Network"));
    spy_chart->setAccessibleDescription(QStringLiteral(
        "Send Mira’s spies ahead. Reveal opponents across the wider ladder. Reports describe the wider field; your "
        "own encounters steer this wheel."));
    spy_layout_ = new QVBoxLayout(spy_chart);
    spy_layout_->setContentsMargins(12, 10, 12, 10);
    spy_layout_->setSpacing(5);

    voice_lines_ = advisor::AdvisorRecipeViewModelBuilder::voice(std::nullopt);
    show_voice();
    voice_timer = new QTimer(this);
    voice_timer->setInterval(VOICE_INTERVAL_MS);
    voice_timer->setSingleShot(false);
    connect(voice_timer, &QTimer::timeout, this, guarded("captain voice", [this] { advance_voice(); }));
    voice_motion = new MotionLifecycleController(this);
    voice_motion->watch_timer(voice_timer);

    set_acceptance(0);
}

void CaptainBridge::show_voice() {
    if (voice_lines_.empty()) {
        story->clear();
        return;
    }
    const std::string& line = voice_lines_[voice_index_ % voice_lines_.size()];
    story->setText(QStringLiteral("“") + QString::fromStdString(line) + QStringLiteral("”"));
}

void CaptainBridge::present_voice(std::vector<std::string> lines) {
    if (lines == voice_lines_) return;
    voice_lines_ = std::move(lines);
    voice_index_ = 0;
    show_voice();
    voice_motion->restart_timer(voice_timer);
}

void CaptainBridge::advance_voice() {
    if (voice_lines_.empty() || !isVisible()) return;
    voice_index_ = (voice_index_ + 1) % voice_lines_.size();
    show_voice();
}

void CaptainBridge::present_acceptance(const advisor::CaptainAcceptanceModel& model) {
    const bool changed = !(mood_ == model.mood);
    mood_ = model.mood;
    name->setText(QStringLiteral("Captain Mira"));
    setAccessibleDescription(QString::fromStdString(model.detail));
    if (changed) update();
}

void CaptainBridge::set_acceptance(int level) {
    present_acceptance(advisor::AdvisorRecipeViewModelBuilder::acceptance(level));
}

void CaptainBridge::present_available_mood(Value mood) { available_mood_ = std::move(mood); }

void CaptainBridge::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The fit's first step sets the bridge's height, which resizes it again
    // at the same width; the fit that is running sets everything after it.
    if (fitting_) return;
    // A layout passes the bridge through several widths in one turn (a
    // window shown, maximized, a scroll bar coming and going); the width it
    // ends the turn with is fitted once, before the turn's paint.
    if (fit_pending_) return;
    fit_pending_ = true;
    QMetaObject::invokeMethod(this, guarded("captain bridge fit", [this] { fit_width_now(); }), Qt::QueuedConnection);
}

void CaptainBridge::fit_width_now() {
    if (fitting_) return;
    fitting_ = true;
    fit_pending_ = false;
    int fitted = -1;
    while (fitted != width()) {
        fitted = width();
        fit_to_width();
    }
    fitting_ = false;
}

void CaptainBridge::fit_to_width() {
    const advisor::BridgeGeometry g = advisor::bridge_geometry(width());
    setFixedHeight(static_cast<int>(g.height));
    chart->setGeometry(static_cast<int>(g.chart.x), static_cast<int>(g.chart.y), static_cast<int>(g.chart.width),
                       static_cast<int>(g.chart.height));
    chart_layout_->setContentsMargins(0, 0, 0, 0);
    chart_layout_->setSpacing(static_cast<int>(g.chart_spacing));
    bridge_style(*name, QStringLiteral("color:#f4f2e9;font-family:'Segoe UI';font-size:%1;font-weight:600;"
                                       "background:transparent;")
                            .arg(bridge_px(g.name_pixels)));
    story->setFixedHeight(static_cast<int>(g.story_height));
    bridge_style(*story, QStringLiteral("color:#bacfdd;font-family:'Segoe UI';font-size:%1;font-style:italic;"
                                        "background:transparent;")
                             .arg(bridge_px(g.story_pixels)));
    if (controls != nullptr) {
        if (controls->layout() != nullptr) controls->layout()->setSpacing(static_cast<int>(g.controls_spacing));
        for (QLabel* label : controls->findChildren<QLabel*>()) {
            const QString color = label->text().contains(QChar(0x00B7)) ? QStringLiteral("#efc476")
                                                                        : QStringLiteral("#b9cedc");
            bridge_style(*label,
                         QStringLiteral("color:%1;font-family:'Segoe UI';font-size:%2;background:transparent;")
                             .arg(color, bridge_px(g.label_pixels)));
        }
        for (QPushButton* button : controls->findChildren<QPushButton*>()) {
            if (!bridge_digits_only(button->text())) continue;
            bridge_size_and_style(
                *button, QSize(-1, static_cast<int>(g.level_button_height)),
                QStringLiteral(
                    "QPushButton{background:#091b29;color:#b6c4d0;border:1px solid #3c5264;border-radius:%1;"
                    "font-family:'Segoe UI';font-size:%2;padding:0px;}"
                    "QPushButton:checked{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #826539,stop:1 "
                    "#635237);color:#fff0d2;border-color:#dbb16a;}"
                    "QPushButton:disabled{color:#52616c;border-color:#283a46;}"
                    "QPushButton:focus{border-color:#f2d28c;}")
                    .arg(bridge_px(g.level_button_radius), bridge_px(g.level_button_pixels)));
        }
        // Qt draws a style sheet's rounded box square once its radius passes
        // half the box inside its border; the pill keeps its round ends at
        // every width.
        // The sheet also fixes the height: the theme's smallest drop-down
        // height would otherwise lower the minimum again when the sheet is
        // applied, and the squeezed box would lose its round ends.
        const std::int64_t combo_radius = std::min(g.combo_radius, std::max<std::int64_t>(0, (g.combo.height - 2) / 2));
        const std::int64_t combo_inner = std::max<std::int64_t>(0, g.combo.height - 2);
        for (QComboBox* combo : controls->findChildren<QComboBox*>()) {
            bridge_size_and_style(
                *combo, QSize(static_cast<int>(g.combo.width), static_cast<int>(g.combo.height)),
                QStringLiteral("QComboBox{background:#081b29;color:#f0f0ea;border:1px solid #425b6e;border-radius:%1;"
                               "font-family:'Segoe UI';font-size:%2;padding:0px %3;min-height:%5;max-height:%5;}"
                               "QComboBox::drop-down{border:0;width:%4;}")
                    .arg(bridge_px(combo_radius), bridge_px(g.combo_pixels), bridge_px(g.combo_padding),
                         bridge_px(g.combo_arrow_width), bridge_px(combo_inner)));
        }
    }
    spy_chart->setFixedWidth(static_cast<int>(g.spy.width));
    spy_chart->setGeometry(static_cast<int>(g.spy.x), static_cast<int>(g.spy.y), static_cast<int>(g.spy.width),
                           static_cast<int>(g.spy.height));
    spy_layout_->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : spy_chart->findChildren<QPushButton*>()) {
        bridge_size_and_style(
            *button, QSize(-1, static_cast<int>(g.spy_button_height)),
            QStringLiteral("QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #123846,stop:1 #061d29);"
                           "color:#f4ead3;border:2px solid #bc9354;border-radius:3px;font-family:'Segoe UI';"
                           "font-size:%1;font-weight:600;padding:0px;}"
                           "QPushButton:hover{background:#193e4b;border-color:#edc781;}"
                           "QPushButton:focus{border-color:#ffe2a2;}")
                .arg(bridge_px(g.spy_button_pixels)));
    }
    // The new fonts and fixed heights change what the chart's rows need; the
    // chart lays them out again now, from the inside out, so no row keeps the
    // share it had at the old size and a control is never pressed below its
    // own height or onto the row above it.
    if (controls != nullptr && controls->layout() != nullptr) {
        controls->layout()->invalidate();
        controls->layout()->activate();
    }
    chart_layout_->invalidate();
    chart_layout_->activate();
    update();
}

void CaptainBridge::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath rounded;
    rounded.addRoundedRect(r, 14, 14);
    painter.save();
    painter.setClipPath(rounded);
    QColor border(0x74, 0x60, 0x44);
    if (!harbour_) {
        harbour_ = harbour_ahead_.get();
        harbour_ahead_ = DeferredPixmap();
    }
    const QPixmap& harbour = *harbour_;
    if (!harbour.isNull()) {
        painter.drawPixmap(QRectF(rect()), harbour, QRectF(10, 44, 1900, 234));
        QLinearGradient backing(QPointF(0, 0), QPointF(width() * 0.25, 0));
        backing.setColorAt(0, QColor(0x06, 0x19, 0x25));
        backing.setColorAt(1, QColor(0x06, 0x17, 0x22));
        painter.fillRect(QRectF(1, 1, width() * 469.0 / 1900.0, height() - 2), backing);
        border = QColor(0x9d, 0x86, 0x5d);
    } else {
        painter.fillRect(rect(), QColor(0x10, 0x20, 0x30));
        if (!fallback_) fallback_ = shared_pixmap_cache().from_file(fallback_path_);
        const QPixmap& fallback = *fallback_;
        if (!fallback.isNull() && fallback.height() > 0) {
            const double h = height();
            const double w = h * fallback.width() / fallback.height();
            painter.drawPixmap(QRectF(width() - w, (height() - h) / 2.0, w, h), fallback, QRectF(fallback.rect()));
        }
        const double reach = chart->width() + spy_chart->width() + 90.0;
        QLinearGradient shade(QPointF(0, 0), QPointF(reach, 0));
        shade.setColorAt(0, QColor(7, 17, 28, 125));
        shade.setColorAt(0.8, QColor(7, 17, 28, 75));
        shade.setColorAt(1, QColor(7, 17, 28, 0));
        painter.fillRect(r, shade);
    }
    painter.restore();
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded);
}

}  // namespace lorvane::ui
