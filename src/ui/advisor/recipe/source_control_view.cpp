/*
 * Builds one evidence source control and paints its crystals. Slider and switch changes run
 * commit_state(), while dragging runs preview(); both have the model builder make a state from the
 * widgets' values and pass it to present_state(), which updates the caption, the crystal and the
 * slider's enabled flag before any signal goes out. The crystal just stores the level and active
 * flag it is given and repaints from them. recipe_text() supplies the plain labels here and in the
 * workshop.
 */
#include "ui/advisor/recipe/source_control_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSlider>
#include <QVBoxLayout>

#include <utility>

#include "features/advisor/geometry/recipe_geometry.h"
#include "ui/core/slot_guard.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {

namespace {

// The frame rule matches by object name, so the constructor must set "evidenceSource". The
// handle's -5px margins extend it past the 5px groove to 15px high, which with its 15px width and
// 7px radius makes it nearly round.
const QString SOURCE_CONTROL_STYLE = QStringLiteral(
    "QFrame#evidenceSource {background:#142134; border:1px solid #334257; border-radius:12px;} "
    "QSlider::groove:horizontal {height:5px; background:#334257; border-radius:2px;} "
    "QSlider::sub-page:horizontal {background:#d5bc83; border-radius:2px;} "
    "QSlider::handle:horizontal {background:#eddbaf; width:15px; margin:-5px 0; border-radius:7px;}");

QColor crystal_alpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

}  // namespace

QLabel* recipe_text(const QString& content, bool muted, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setWordWrap(true);
    label->setStyleSheet(muted ? QStringLiteral("color: #9eafc6;") : QStringLiteral("color: #edf1f6;"));
    return label;
}

InfluenceCrystal::InfluenceCrystal(std::vector<QColor> colors, QWidget* parent)
    : QWidget(parent), colors_(std::move(colors)) {
    setFixedHeight(80);
}

// The level is stored as given, without a range check; update() schedules the repaint instead of
// painting at once.
void InfluenceCrystal::set_state(int level, bool active) {
    level_ = level;
    active_ = active;
    update();
}

// Each crystal is drawn in the same local coordinates, about x 19 to 81 and y 3 to 109, and
// crystal_box() supplies the offset and scale that place it in the widget. Pen widths scale along
// with it. An empty colour list draws nothing.
void InfluenceCrystal::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPolygonF hexagon({QPointF(50, 3), QPointF(81, 28), QPointF(77, 82), QPointF(50, 109), QPointF(23, 82),
                             QPointF(19, 28)});
    QPainterPath outline;
    outline.addPolygon(hexagon);
    // addPolygon() leaves the path open; without this the upper left edge would have no stroke.
    outline.closeSubpath();
    const int count = static_cast<int>(colors_.size());
    for (int i = 0; i < count; ++i) {
        const QColor& color = colors_[static_cast<std::size_t>(i)];
        const advisor::CrystalBox box = advisor::crystal_box(i, count, width(), height());
        // Saved and restored for each crystal, or the offsets and scales would add up from one to
        // the next.
        painter.save();
        painter.translate(box.dx, box.dy);
        painter.scale(box.sx, box.sy);
        painter.setPen(QPen(crystal_alpha(color, active_ ? 210 : 65), 1.5));
        painter.setBrush(QColor(0x0b, 0x15, 0x22));
        painter.drawPath(outline);
        // The fill rises from y = 112, just below the lower tip at 109: a fill of 60 would cover y
        // 52 to 112. The rectangle is wider than the hexagon, so the clip gives it its shape. An
        // inactive crystal keeps its dark body and fainter lines.
        if (active_) {
            const double fill = advisor::crystal_fill(level_);
            painter.save();
            painter.setClipPath(outline);
            QLinearGradient gradient(QPointF(20, 112 - fill), QPointF(80, 112));
            gradient.setColorAt(0, crystal_alpha(color, 165));
            gradient.setColorAt(1, crystal_alpha(color, 45));
            painter.fillRect(QRectF(18, 112 - fill, 65, fill), gradient);
            painter.restore();
        }
        // The facet lines come after the fill so that it does not cover them.
        painter.setPen(QPen(crystal_alpha(color, active_ ? 100 : 30), 1.0));
        painter.drawLine(QPointF(50, 3), QPointF(50, 109));
        painter.drawLine(QPointF(19, 28), QPointF(50, 44));
        painter.drawLine(QPointF(50, 44), QPointF(81, 28));
        painter.drawLine(QPointF(23, 82), QPointF(50, 65));
        painter.drawLine(QPointF(50, 65), QPointF(77, 82));
        painter.restore();
    }
}

SourceControlView::SourceControlView(advisor::SourceControlModel model, QWidget* parent)
    : QFrame(parent), model_(std::move(model)), state_(model_.state) {
    // Read from model_, since the parameter has been moved from. state_ can be initialised from
    // model_ because model_ is declared before it.
    const advisor::SourceDefinition& definition = model_.definition;
    name_ = QString::fromStdString(definition.name);
    setObjectName(QStringLiteral("evidenceSource"));
    setStyleSheet(SOURCE_CONTROL_STYLE);
    setMinimumHeight(235);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(5);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(name_, this);
    title->setStyleSheet(QStringLiteral("color:#edf1f6; font-size:15px; font-weight:600;"));
    header->addWidget(title);
    const QString help_title = name_ + QStringLiteral(" evidence");
    const QString help_body = QString::fromStdString(definition.help_body);
    const QString help_example = QString::fromStdString(definition.help_example);
    header->addWidget(new HelpButton(help_title, help_body, {}, this));
    header->addStretch(1);
    enabled = new QCheckBox(QStringLiteral("Enabled"), this);
    enabled->setChecked(model_.state.active);
    enabled->setAccessibleName(QStringLiteral("Use ") + name_);
    header->addWidget(enabled);
    layout->addLayout(header);

    QLabel* description = recipe_text(QString::fromStdString(definition.description), true, this);
    description->setMinimumHeight(35);
    layout->addWidget(description);

    const bool global = definition.key == advisor::SourceKey::global;
    const QColor color(QString::fromStdString(definition.color));
    // The global source shows three crystals, with its own colour in the middle; the others show
    // one. All share one level.
    std::vector<QColor> colors = global ? std::vector<QColor>{QColor(0x9c, 0xa7, 0xb5), color, QColor(0xec, 0xc3, 0x5c)}
                                        : std::vector<QColor>{color};
    crystal = new InfluenceCrystal(std::move(colors), this);
    crystal->setAccessibleName(name_ + (global ? QStringLiteral(" influence crystals")
                                               : QStringLiteral(" influence crystal")));
    // The Global crystal has no popup of its own: the default cursor, no filter.
    crystal->setCursor(Qt::ArrowCursor);
    layout->addWidget(crystal);

    value = new QLabel(this);
    value->setStyleSheet(QStringLiteral("color:#d5bc83;"));
    layout->addWidget(value);

    slider = new QSlider(Qt::Horizontal, this);
    // Set before the value, because QSlider clamps to its current range: a level of 7 would become
    // 5.
    slider->setRange(1, 5);
    slider->setValue(model_.state.level);
    slider->setTracking(false);
    slider->setAccessibleName(name_ + QStringLiteral(" influence"));
    explain(*slider, help_title, help_body, help_example);
    layout->addWidget(slider);

    auto* ticks = new QHBoxLayout();
    for (std::size_t i = 0; i < definition.ticks.size(); ++i) {
        // Stretches go between ticks only, so the first and last sit at the ends of the row.
        if (i > 0) ticks->addStretch(1);
        ticks->addWidget(recipe_text(QString::fromStdString(definition.ticks[i]), true, this));
    }
    layout->addLayout(ticks);
    if (!global) layout->addSpacing(24);

    // Shown before the signals are connected, so construction emits no change.
    present_state(model_.state);

    const std::string where = "evidence source " + definition.name;
    connect(slider, &QSlider::valueChanged, this, guarded(where, [this](int) { commit_state(); }));
    connect(enabled, &QCheckBox::toggled, this, guarded(where, [this](bool) { commit_state(); }));
    connect(slider, &QSlider::sliderMoved, this, guarded(where, [this](int level) { preview(level); }));
}

// Updates the display without moving the slider or the switch and without emitting a signal, so a
// preview can call it in mid-drag.
void SourceControlView::present_state(const advisor::SourceStateModel& state) {
    state_ = state;
    slider->setEnabled(state.active);
    value->setText(QString::fromStdString(state.caption));
    crystal->set_state(state.level, state.active);
}

// The new state is in place before changed() is emitted, so a listener that reads state() gets the
// committed one.
void SourceControlView::commit_state() {
    present_state(advisor::AdvisorRecipeViewModelBuilder::source_state(key(), slider->value(), enabled->isChecked()));
    Q_EMIT changed();
}

// The level comes as an argument because slider->value() does not follow the drag. Dragging from 2
// to 4 previews 4 while value() is still 2; releasing there sets the value to 4 and runs
// commit_state().
void SourceControlView::preview(int level) {
    present_state(advisor::AdvisorRecipeViewModelBuilder::source_state(key(), level, enabled->isChecked()));
    Q_EMIT previewChanged();
    Q_EMIT previewRequested(level);
}

}  // namespace lorvane::ui
