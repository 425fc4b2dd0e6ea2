/*
 * Shows prepared card-usage models as a medallion and text labels, in a full panel and in a
 * reduced atlas form. Data enters through set_card or set_models and ends in render, which picks
 * the window to show, hides the panel when there is none and passes the model to the virtual
 * render_model. The window buttons call select_window, which renders again from the models already
 * held. The atlas panel lets its base class build the widgets, rearranges them in its constructor
 * and hides the unwanted ones again after each base render_model.
 */
#include "ui/collection/usage/popularity_panels.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "features/collection/popularity_window.h"
#include "ui/collection/collection_fonts.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {
namespace {

QString usage_text(const std::string& text) { return QString::fromStdString(text); }

// The conversion escapes characters such as <, so the text is shown literally, and yields rich
// text, which Qt wraps in a tooltip. Empty text stays an empty string, because that is how Qt is
// told to show no tooltip.
QString usage_plain_tooltip(const std::string& text) {
    return text.empty() ? QString() : Qt::convertFromPlainText(usage_text(text));
}

QLabel* usage_label(QWidget* parent, const QString& style, Qt::TextFormat format = Qt::PlainText) {
    auto* label = new QLabel(parent);
    label->setTextFormat(format);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

constexpr const char* USAGE_PANEL_STYLE =
    "QFrame#cardPopularityPanel{background:#10202e;border:1px solid #62563f;border-radius:10px;}"
    "QFrame#cardPopularityPanel QPushButton{background:#0a1825;color:#9db4c8;border:1px solid #3b5060;"
    "border-radius:5px;padding:5px;font-size:11px;}"
    "QFrame#cardPopularityPanel QPushButton:checked{color:#f0d5a0;border-color:#b99a61;background:#1d2e3d;}";

// The selector works because AtlasUsagePanel keeps the object name its base class sets. Its
// setStyleSheet call replaces USAGE_PANEL_STYLE as a whole, button rules included.
constexpr const char* ATLAS_USAGE_STYLE =
    "QFrame#cardPopularityPanel{background:rgba(4,18,30,210);border:1px solid #937644;border-radius:4px;}";

}  // namespace

PopularityIcon::PopularityIcon(QWidget* parent) : QWidget(parent) { setFixedSize(38, 38); }

void PopularityIcon::set_category(int category) {
    category_ = category;
    update();
}

// The coordinates are fixed, so the caller scales the painter first; the pen and brush are left
// changed on return. Categories other than 1 and 2 share the diamond outline, and 3 and 4 differ
// only in the marks drawn over it.
void paint_popularity_medallion(QPainter& painter, int category, const QColor& c) {
    QRadialGradient disc(QPointF(16, 12), 26);
    disc.setColorAt(0, c.darker(240));
    disc.setColorAt(1, QColor(0x07, 0x15, 0x21));
    painter.setPen(QPen(c, 1.2));
    painter.setBrush(disc);
    painter.drawEllipse(QRectF(1.5, 1.5, 35, 35));

    // Round caps turn the two drawPoint calls for category 4 into small round dots.
    QPen pen(c.lighter(120), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(c.darker(160));
    QPainterPath glyph;
    if (category == 1) {
        glyph.moveTo(20, 7);
        glyph.cubicTo(22, 15, 31, 17, 27, 25);
        glyph.cubicTo(22, 35, 8, 29, 11, 20);
        glyph.cubicTo(12, 15, 16, 16, 16, 11);
        glyph.lineTo(19, 18);
        glyph.cubicTo(22, 15, 18, 12, 20, 7);
    } else if (category == 2) {
        glyph.moveTo(19, 7);
        glyph.lineTo(29, 11);
        glyph.lineTo(27, 23);
        glyph.quadTo(24, 28, 19, 31);
        glyph.quadTo(14, 28, 11, 23);
        glyph.lineTo(9, 11);
        glyph.closeSubpath();
    } else {
        glyph.moveTo(19, 7);
        glyph.lineTo(28, 18);
        glyph.lineTo(19, 31);
        glyph.lineTo(10, 18);
        glyph.closeSubpath();
    }
    painter.drawPath(glyph);

    painter.setBrush(Qt::NoBrush);
    if (category == 2) {
        painter.drawPolyline(QPolygonF({QPointF(14, 18), QPointF(18, 22), QPointF(24, 15)}));
    } else if (category == 3) {
        painter.drawLine(QPointF(19, 11), QPointF(19, 27));
        painter.drawLine(QPointF(14, 18), QPointF(24, 18));
    } else if (category == 4) {
        painter.drawLine(QPointF(19, 7), QPointF(16, 18));
        painter.drawLine(QPointF(16, 18), QPointF(19, 31));
        painter.drawLine(QPointF(10, 18), QPointF(28, 18));
        painter.drawPoint(QPointF(30, 10));
        painter.drawPoint(QPointF(8, 29));
    }
}

void PopularityIcon::paintEvent(QPaintEvent*) {
    ensure_collection_fonts();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(width() / 38.0, height() / 38.0);
    // A category outside 1 to 4 moves to the nearest end: 0 gives index 0 and 7 gives index 3.
    // Colour and glyph both come from the clamped index, so they cannot disagree.
    const std::size_t at = static_cast<std::size_t>(std::clamp(category_, 1, 4) - 1);
    const QColor colour(QString::fromUtf8(COLORS[at].data(), static_cast<qsizetype>(COLORS[at].size())));
    paint_popularity_medallion(painter, static_cast<int>(at) + 1, colour);
}

CardPopularityPanel::CardPopularityPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("cardPopularityPanel"));
    setStyleSheet(QString::fromLatin1(USAGE_PANEL_STYLE));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(10, 9, 10, 9);
    layout_->setSpacing(7);

    window_row_ = new QWidget(this);
    auto* row = new QHBoxLayout(window_row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    recent_ = new QPushButton(QStringLiteral("Last 3 days"), window_row_);
    expansion_ = new QPushButton(QStringLiteral("Since expansion"), window_row_);
    windows_ = new QButtonGroup(this);
    windows_->setExclusive(true);
    for (QPushButton* button : {recent_, expansion_}) {
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        windows_->addButton(button);
        row->addWidget(button);
    }
    // The checked button has to agree with the initial value of selected_, which is the recent
    // window.
    recent_->setChecked(true);
    // The connection uses clicked, which setChecked does not emit, so render can check a button
    // without starting select_window again.
    connect(recent_, &QPushButton::clicked, this,
            guarded("usage panel recent window", [this](bool) { select_window("last_3_days"); }));
    connect(expansion_, &QPushButton::clicked, this,
            guarded("usage panel expansion window", [this](bool) { select_window("expansion"); }));
    window_row_->hide();
    layout_->addWidget(window_row_);

    head_ = new QWidget(this);
    auto* head = new QHBoxLayout(head_);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(8);
    icon_ = new PopularityIcon(head_);
    title_ = usage_label(head_, QString());
    head->addWidget(icon_);
    head->addWidget(title_, 1);
    layout_->addWidget(head_);

    advice_ = usage_label(this, QStringLiteral("color:#b4c3d2;font-size:12px;"));
    layout_->addWidget(advice_);
    // These labels read their text as markup, unlike the title, advice and period labels, so plain
    // text in rank_texts must already be escaped.
    for (QLabel*& rank : ranks_) {
        rank = usage_label(this, QStringLiteral("color:#c9d6e2;font-size:12px;"), Qt::RichText);
        layout_->addWidget(rank);
    }
    period_ = usage_label(this, QStringLiteral("color:#8297ad;font-size:10px;"));
    layout_->addWidget(period_);
    hide();
}

void CardPopularityPanel::set_models(cards::PopularityModels models) {
    models_ = std::move(models);
    render();
}

void CardPopularityPanel::select_window(const std::string& key) {
    if (key != collection::RECENT_POPULARITY_WINDOW && key != collection::EXPANSION_POPULARITY_WINDOW) return;
    selected_ = key;
    render();
}

void CardPopularityPanel::set_card(const Value& registry, const Value& card) {
    const Value& report = registry["card_popularity"];
    const std::array<Value, 3> triple{registry["universe_id"], registry["collection_hash"], registry["card_count"]};
    // A null identity never counts as the same report, so such a registry is validated on every
    // call.
    const bool same = validated_once_ && report.identity() != nullptr && report.identity() == report_identity_ &&
                      triple == report_triple_;
    if (!same) {
        validated_ = cards::validated_popularity_report(registry);
        report_identity_ = report.identity();
        report_triple_ = triple;
        validated_once_ = true;
    }
    // The card is not part of the reuse test: another card with the same report skips validation
    // but still gets its own models. A null validated report yields empty models, which replace
    // those of the previous card.
    set_models(validated_.is_null() ? cards::PopularityModels{} : cards::card_popularity_models(validated_, card));
}

void CardPopularityPanel::render() {
    const std::optional<std::string> window = collection::rendered_window(models_, selected_);
    if (!window) {
        hide();
        return;
    }
    // The window really shown becomes the selection, so selected_window and the checked button
    // match what is on screen even when it differs from the one asked for.
    selected_ = *window;
    // The lookup is not checked: rendered_window has to return a key that models_ holds, with a
    // model behind it.
    const cards::CardPopularityModel& model = *models_.find(*window)->second;
    window_row_->setVisible(model.has_expansion);
    (selected_ == collection::EXPANSION_POPULARITY_WINDOW ? expansion_ : recent_)->setChecked(true);
    render_model(model);
    show();
}

void CardPopularityPanel::render_model(const cards::CardPopularityModel& model) {
    icon_->set_category(static_cast<int>(model.category));
    title_->setText(usage_text(model.title));
    title_->setStyleSheet(usage_text(model.title_style));
    advice_->setText(usage_text(model.advice));
    // The label array sets the count, so rank_texts and rank_tooltips each need at least two
    // entries.
    for (std::size_t cohort = 0; cohort < ranks_.size(); ++cohort) {
        ranks_[cohort]->setText(usage_text(model.rank_texts[cohort]));
        ranks_[cohort]->setToolTip(usage_plain_tooltip(model.rank_tooltips[cohort]));
    }
    period_->setText(usage_text(model.period));
    setToolTip(usage_plain_tooltip(model.tooltip));
}

AtlasUsagePanel::AtlasUsagePanel(QWidget* parent) : CardPopularityPanel(parent) {
    setStyleSheet(QString::fromLatin1(ATLAS_USAGE_STYLE));
    // takeAt hands over the layout item, and deleting it leaves the widget alive as a child of the
    // panel. The base render_model can therefore go on writing to labels that are no longer shown.
    // They are hidden because a child outside the layout would keep its own place on the panel.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (item->widget() != nullptr) item->widget()->hide();
        delete item;
    }
    holder_ = new QWidget(this);
    holder_->hide();
    auto* held = new QVBoxLayout(holder_);
    held->setContentsMargins(0, 0, 0, 0);
    head_->setParent(holder_);
    held->addWidget(head_);
    head_->show();
    layout_->setContentsMargins(9, 7, 9, 7);
    layout_->setSpacing(4);

    heading_ = usage_label(this, QStringLiteral("color:#ead09c;font-size:13px;font-family:Georgia;"));
    heading_->setText(QStringLiteral("Card usage"));
    // Changing the parent hides a widget, and period_ was hidden by the loop above, so
    // render_model shows both explicitly.
    title_->setParent(this);
    table_ = usage_label(this, QStringLiteral("color:#c9d6e2;font-size:11px;"), Qt::RichText);
    layout_->addWidget(heading_);
    layout_->addWidget(title_);
    layout_->addWidget(table_);
    layout_->addWidget(period_);
}

// The base call comes first because it sets the title's style from the model, which is then
// replaced here. render has just set the visibility of the window row, so the row must be hidden
// on each render and not once in the constructor.
void AtlasUsagePanel::render_model(const cards::CardPopularityModel& model) {
    CardPopularityPanel::render_model(model);
    window_row_->hide();
    icon_->hide();
    advice_->hide();
    for (QLabel* rank : ranks_) rank->hide();
    title_->setStyleSheet(QStringLiteral("color:#b9cdd7;font-size:11px;font-family:Georgia;"));
    title_->show();
    table_->setText(usage_text(model.atlas_table));
    table_->setToolTip(usage_plain_tooltip(model.atlas_table_tooltip));
    period_->show();
}

}  // namespace lorvane::ui
