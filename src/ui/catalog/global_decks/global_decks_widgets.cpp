/*
 * Paints the compass rose and the atlas background with QPainter and builds the small widgets
 * around them. The row of class buttons stores no choice of its own: a click moves the drop-down,
 * and the drop-down's change signal sets the checks again through sync(). The legend keeps one
 * message label for its whole life and rebuilds its opponent rows for each model, always clearing
 * the old ones through setText() first.
 */
#include "ui/catalog/global_decks/global_decks_widgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

#include "contract/timeline.h"
#include "features/catalog/global_decks/global_decks_filters.h"
#include "features/catalog/global_decks/global_decks_model.h"
#include "ui/core/slot_guard.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {

namespace {

// The radius of 18 is half the 36-pixel side set in the constructor, so the button is round. The
// transparent 1-pixel border holds the place of the coloured one, so hovering or checking shifts
// nothing. The checked rule comes last and so wins on a checked button under the pointer.
constexpr const char* GLOBAL_CLASS_BUTTON_STYLE =
    "QPushButton{background:transparent;border:1px solid transparent;border-radius:18px;padding:2px;"
    "color:#e9d5aa;}"
    "QPushButton:hover{background:#203646;border-color:#766442;}"
    "QPushButton:checked{background:#213545;border-color:#d9b671;}";

constexpr const char* GLOBAL_LEGEND_ROW_STYLE =
    "QFrame#globalLegendRow{background:transparent;border:none;border-top:1px solid #344553;}"
    "QLabel{background:transparent;border:none;}"
    "QLabel#globalLegendName{font-family:'Segoe UI';font-size:13px;color:#f0e5cf;}"
    "QLabel#globalLegendGames{font-family:'Segoe UI';font-size:11px;color:#93aabf;}"
    "QLabel#globalLegendShare{font-family:Georgia;font-size:20px;color:#ead7aa;}";

// Falls back to the key itself, so an unknown class still gets a readable name. The length is
// passed along because a string_view need not end in a null character.
QString global_class_display_name(std::string_view key) {
    for (const auto& [class_key, name] : contract::CLASS_DISPLAY_NAMES) {
        if (class_key == key) return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace

void compass(QPainter& painter, QPointF centre, qreal r, const QColor& colour) {
    painter.save();
    QPen pen(colour);
    pen.setWidthF(0.8);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 0.65 * r, 0.65 * r);
    for (int k = 0; k < 8; ++k) {
        // Sine goes to x and cosine to y, and y grows downwards in Qt: k = 0 gives the spoke
        // pointing straight down, k = 2 the one pointing right.
        const double angle = k * 45.0 * std::numbers::pi / 180.0;
        painter.drawLine(centre, centre + QPointF(r * std::sin(angle), r * std::cos(angle)));
    }
    painter.drawEllipse(centre, 0.12 * r, 0.12 * r);
    painter.restore();
}

void paint_atlas(QWidget& widget, QPainter& painter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF rect = widget.rect();
    const qreal w = rect.width();
    const qreal h = rect.height();
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, QColor("#102331"));
    gradient.setColorAt(0.5, QColor("#0a1825"));
    gradient.setColorAt(1.0, QColor("#112432"));
    painter.fillRect(rect, gradient);
    QPen pen(QColor(175, 143, 86, 24));
    pen.setWidthF(0.7);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The orbits are centred 85 pixels below the widget, so only their upper arcs show. For r =
    // 180 the vertical radius is 86.4 and the arc rises just 1.4 pixels above the bottom edge; for
    // r = 730 it is 350.4 and rises 265.4.
    const QPointF orbit_centre(0.78 * w, h + 85.0);
    for (const qreal r : {180.0, 310.0, 480.0, 730.0}) painter.drawEllipse(orbit_centre, r, 0.48 * r);
    // The meridians start 300 pixels apart and each leans 450 to the right; k = -1 runs from x =
    // -300 to 150 and so enters through the left edge. The 80 pixels beyond top and bottom keep
    // the line ends out of sight.
    for (int k = -2; k <= 5; ++k) {
        painter.drawLine(QPointF(300.0 * k, -80.0), QPointF(300.0 * k + 450.0, h + 80.0));
    }
    // The spokes of 110 are longer than the distances of 100 and 12 to the right and bottom edges,
    // so the widget cuts the rose off at its corner.
    compass(painter, QPointF(w - 100.0, h - 12.0), 110.0, QColor("#4b4636"));
    painter.restore();
}

AtlasCompass::AtlasCompass(QWidget* parent) : QWidget(parent) {
    setFixedSize(48, 48);
    setAttribute(Qt::WA_TranslucentBackground);
}

void AtlasCompass::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A radius of 22 around the middle of the fixed 48-pixel square leaves 2 pixels free on each
    // side.
    compass(painter, QPointF(24.0, 24.0), 22.0, QColor("#bc995c"));
}

GlobalClassFilter::GlobalClassFilter(CanvasSelect* select, QWidget* parent)
    : QWidget(parent), select_(select), group_(new QButtonGroup(this)) {
    group_->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    // Takes the key by value: the click handler copies it first, and only then is it moved into
    // buttons_. Swapping those two steps would leave the handler with a moved-from key.
    const auto add = [&](std::string key, QPushButton* button, const QString& name) {
        button->setCheckable(true);
        button->setFixedSize(36, 36);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(name);
        button->setToolTip(name);
        button->setStyleSheet(GLOBAL_CLASS_BUTTON_STYLE);
        group_->addButton(button);
        row->addWidget(button);
        QPointer<GlobalClassFilter> self(this);
        connect(button, &QPushButton::clicked, this, guarded("GlobalClassFilter.click", [self, key] {
                    if (!self || self->select_ == nullptr) return;
                    const int index = self->select_->findData(QString::fromStdString(key));
                    if (index >= 0) self->select_->setCurrentIndex(index);
                    // Qt has already checked the clicked button at this point. If the drop-down
                    // does not hold the key, its index stays put and this call returns the check
                    // to the button of the current key.
                    self->sync();
                }));
        buttons_.emplace_back(std::move(key), button);
    };
    add(std::string(catalog::GLOBAL_DECKS_ALL_CLASSES), new QPushButton(QStringLiteral("All"), this),
        QString::fromUtf8(catalog::GLOBAL_DECKS_ALL_CLASSES_CAPTION.data(),
                          static_cast<qsizetype>(catalog::GLOBAL_DECKS_ALL_CLASSES_CAPTION.size())));
    for (const auto& [key, file] : CLASS_ICON_FILENAMES) {
        auto* button = new QPushButton(this);
        const QPixmap icon = class_icon_pixmap(key);
        // A class without a picture gets a button with no icon; its name is still there as tooltip
        // and accessible name.
        if (!icon.isNull()) button->setIcon(QIcon(icon));
        button->setIconSize(QSize(29, 29));
        add(std::string(key), button, global_class_display_name(key));
    }
    if (select_ != nullptr) {
        // Keeps the buttons right when something other than a click moves the drop-down.
        connect(select_, &QComboBox::currentIndexChanged, this,
                guarded("GlobalClassFilter.sync", [this](int) { sync(); }));
    }
    sync();
}

// Reads the drop-down and changes only the buttons. setChecked() does not emit clicked, so this
// cannot loop back into the click handler. Without a drop-down the key is the empty string.
void GlobalClassFilter::sync() {
    const std::string current = select_ != nullptr ? select_->currentData().toString().toStdString() : std::string();
    QAbstractButton* match = nullptr;
    for (const auto& [key, button] : buttons_) {
        if (key == current) match = button;
    }
    if (match != nullptr) {
        match->setChecked(true);
        return;
    }
    // No button for the key: none is checked.
    group_->setExclusive(false);
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // around this loop.
    for (const auto& entry : buttons_) entry.second->setChecked(false);
    group_->setExclusive(true);
}

GlobalOpponentLegend::GlobalOpponentLegend(QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), message_(new QLabel(this)) {
    setObjectName(QStringLiteral("globalOpponentLegend"));
    // A QWidget subclass paints its style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QString::fromUtf8(GLOBAL_LEGEND_ROW_STYLE) +
                  QStringLiteral("QWidget#globalOpponentLegend{background:transparent;border:none;}"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Ties the widget's minimum and maximum size to the layout, so its height follows the rows as
    // they come and go.
    layout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    message_->setWordWrap(true);
    message_->hide();
    layout_->addWidget(message_);
    layout_->addStretch(1);
}

// Deletes the rows at once instead of later, so pointers taken from rows() are invalid after this
// call.
void GlobalOpponentLegend::clear_rows() {
    for (QWidget* row : rows_) {
        layout_->removeWidget(row);
        delete row;
    }
    rows_.clear();
}

void GlobalOpponentLegend::setText(const QString& message) {
    clear_rows();
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
}

QString GlobalOpponentLegend::text() const { return message_->text(); }

void GlobalOpponentLegend::set_rows(const advisor::PlayerWheelModel& model, cards::HearthstoneJsonCache* art_cache) {
    const bool none = model.segments.size() == 0;
    // Runs in both cases because it also removes the old rows; the empty string hides the message.
    setText(none ? QString::fromUtf8(catalog::GLOBAL_DECKS_NO_OPPONENTS.data(),
                                     static_cast<qsizetype>(catalog::GLOBAL_DECKS_NO_OPPONENTS.size()))
                 : QString());
    for (const catalog::GlobalLegendRow& entry : catalog::legend_rows(model)) {
        auto* row = new QFrame(this);
        row->setObjectName(QStringLiteral("globalLegendRow"));
        row->setFixedHeight(62);
        row->setToolTip(QString::fromStdString(entry.tooltip));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 2, 8);
        line->setSpacing(9);
        auto* icon = new ClassIconLabel(art_cache, entry.class_key, row);
        icon->setFixedSize(33, 33);
        line->addWidget(icon);
        auto* column = new QVBoxLayout();
        column->setSpacing(2);
        auto* name = new QLabel(QString::fromStdString(entry.opponent), row);
        name->setObjectName(QStringLiteral("globalLegendName"));
        name->setWordWrap(true);
        auto* games = new QLabel(QString::fromStdString(entry.games_text), row);
        games->setObjectName(QStringLiteral("globalLegendGames"));
        column->addWidget(name);
        column->addWidget(games);
        line->addLayout(column, 1);
        auto* share = new QLabel(QString::fromStdString(entry.share_text), row);
        share->setObjectName(QStringLiteral("globalLegendShare"));
        line->addWidget(share);
        // The stretch stays the last item. With only message and stretch the count is 2 and the
        // first row goes in at index 1, the next one at index 2.
        layout_->insertWidget(layout_->count() - 1, row);
        rows_.push_back(row);
    }
}

GlobalRecordWheel::GlobalRecordWheel(QWidget* parent) : PlayerRecordWheel(parent) {
    setObjectName(QStringLiteral("globalRecordWheel"));
}

}  // namespace lorvane::ui
