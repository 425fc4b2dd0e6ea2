/*
 * Builds and paints one clickable deck row, together with the animated action button and the score
 * bar it contains. The constructor creates the parts; present_row, set_anchor and
 * present_collection then push new models into them and write most properties only when they
 * differ. Widths, the title font and the badge position come from apply_resize, which runs at the
 * end of construction and on each resize. User actions leave as signals, while a deck code is also
 * put on the clipboard here. The background is drawn by paint_surface into a pixmap shared through
 * QPixmapCache, keyed by size, scale, colours and state.
 */
#include "ui/advisor/rows/recommendation_row_view.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "cards/decks/deck_clipboard.h"
#include "features/advisor/geometry/row_metrics.h"
#include "runtime/error_report.h"
#include "ui/advisor/rows/track_deck_button.h"
#include "ui/advisor/wheel/best_against.h"
#include "ui/canvas/motion_lifecycle.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/theme/theme.h"
#include "ui/widgets/class_icons.h"
#include "ui/widgets/clipboard.h"
#include "ui/widgets/deck_strip.h"
#include "ui/widgets/fitted_text.h"

namespace lorvane::ui {

namespace {

constexpr std::string_view ROW_WHERE = "recommendation row";
constexpr const char* ROW_SCORE_TOOLTIP = "Estimated win rate against the opponent mix on your wheel.";
constexpr const char* ROW_METER_TOOLTIP =
    "Statistical advantage: percentage-point difference from a 50% win rate, weighted by the field. 0% is even.";
constexpr const char* ROW_ANCHOR_LINK_STYLE =
    "text-decoration:none;color:#e5c27c;font-family:Segoe Script,Snell Roundhand,cursive;font-size:12px;";

QString row_text(const std::string& text) { return QString::fromStdString(text); }

// Text properties are set only when they change: an equal text would still
// lay the row out again, an equal style sheet polish it again.
template <typename Widget, typename Getter, typename Setter>
void row_retext(Widget* widget, const std::string& text, Getter get, Setter set) {
    const QString next = row_text(text);
    if ((widget->*get)() != next) (widget->*set)(next);
}

void row_restyle(QWidget* widget, const QString& style) {
    if (widget->styleSheet() != style) widget->setStyleSheet(style);
}

// A value that is not a string becomes a null QString, which gives an invalid QColor just as an
// unreadable colour name does, so both cases end in the fallback.
QColor row_colour(const Value& value, const char* fallback) {
    const QColor colour(value.is_string() ? QString::fromStdString(value.as_string()) : QString());
    return colour.isValid() ? colour : QColor(QString::fromLatin1(fallback));
}

QColor row_alpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

// Draws 36 by 36 device pixels at a ratio of 2, which is the 18 by 18 logical size the row sets as
// icon size. The coordinates below are logical: two outlined sheets, the second 4 right and 4 down
// from the first, unfilled so that both outlines stay visible where they overlap.
QPixmap row_copy_pixmap(const QColor& colour) {
    QPixmap pixmap(36, 36);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(3, 3, 8, 9), 1, 1);
    painter.drawRoundedRect(QRectF(7, 7, 8, 9), 1, 1);
    return pixmap;
}

// Runs while a row is being constructed, so a failure to load the art is reported and swallowed
// here: the row is still built and its 16 by 16 dust label stays blank.
QPixmap row_dust_pixmap() {
    try {
        const QPixmap art = shared_pixmap_cache().from_file(package_asset("arcane_dust.png").string());
        if (art.isNull()) return art;
        return shared_pixmap_cache().scaled(art, 16, 16, "row-dust-icon");
    } catch (...) {
        runtime::report_uncaught(ROW_WHERE, std::current_exception());
        return {};
    }
}

// The one-line title keeps its fixed width: a name wider than it takes up to
// two pixels less, then ends in an ellipsis instead of being cut mid-letter
// (the full name stays the label's text and the row's tool tip names the
// deck). A wrapping title paints as any label.
class RowTitleLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        if (wordWrap()) {
            QLabel::paintEvent(event);
            return;
        }
        auto body = [this] {
            QPainter painter(this);
            const QRect area = contentsRect();
            // The last argument is the smallest size allowed, two pixels under the label's own.
            // pixelSize() is -1 for a font sized in points, so this relies on the pixel size
            // apply_resize sets: a title of 15 gives a floor of 13.
            const QFont face = fitted_font(font(), text(), area.width(), font().pixelSize() - 2);
            painter.setFont(face);
            const QString shown = QFontMetrics(face).elidedText(text(), Qt::ElideRight, area.width());
            style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                                  foregroundRole());
        };
        run_guarded("recommendation row title paint", body);
    }
};

}  // namespace

namespace {

// The copy icon every row shows, drawn once for as long as the application
// object lives.
class RowIconStore final : public QObject {
public:
    explicit RowIconStore(QObject* parent) : QObject(parent) {
        copy.addPixmap(row_copy_pixmap(QColor(0xc9, 0xd1, 0xdf)), QIcon::Normal);
        copy.addPixmap(row_copy_pixmap(QColor(0x4e, 0x58, 0x69)), QIcon::Disabled);
    }
    QIcon copy;
};

}  // namespace

QIcon copy_deck_icon() {
    // The store is a child of the application object and dies with it. QPointer then turns null,
    // so a later application object gets a new store instead of a dangling pointer, and the static
    // holds no pixmap past the application's end.
    static QPointer<RowIconStore> store;
    if (!store) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) {
            QIcon icon;
            icon.addPixmap(row_copy_pixmap(QColor(0xc9, 0xd1, 0xdf)), QIcon::Normal);
            icon.addPixmap(row_copy_pixmap(QColor(0x4e, 0x58, 0x69)), QIcon::Disabled);
            return icon;
        }
        store = new RowIconStore(application);
    }
    return store->copy;
}

// ---- CollectionActionButton ----

CollectionActionButton::CollectionActionButton(QWidget* parent)
    : QPushButton(parent), ring_(new QVariantAnimation(this)) {
    // phase_ runs linearly from 0 to 1 in each cycle and the loop has no end, so the animation has
    // to be stopped explicitly: set_highlighted and hideEvent do that.
    ring_->setStartValue(0.0);
    ring_->setEndValue(1.0);
    ring_->setDuration(RING_CYCLE_MS);
    ring_->setEasingCurve(QEasingCurve::Linear);
    ring_->setLoopCount(-1);
    connect(ring_, &QVariantAnimation::valueChanged, this, guarded("collection ring", [this](const QVariant& value) {
                phase_ = value.toDouble();
                update();
            }));
    motion_ = new MotionLifecycleController(this, [this] { return motion_enabled_ && highlighted_; });
    motion_->watch_animation(ring_);
}

bool CollectionActionButton::ring_running() const { return ring_->state() == QAbstractAnimation::Running; }

// Stops the ring first and starts it again only if the button is highlighted, motion is allowed,
// the button is visible and the controller is active. Calling it with an unchanged value has an
// effect: it checks those conditions anew and restarts the cycle from phase 0. When the ring may
// not run, a highlighted button keeps a still ring at the last phase_.
void CollectionActionButton::set_highlighted(bool highlighted) {
    const bool changed = highlighted_ != highlighted;
    highlighted_ = highlighted;
    ring_->stop();
    if (highlighted_ && motion_enabled_ && isVisible() && motion_->is_active()) ring_->start();
    // A running ring repaints on its own steps.
    if (changed) update();
}

void CollectionActionButton::set_motion_enabled(bool enabled) {
    motion_enabled_ = enabled;
    set_highlighted(highlighted_);
}

void CollectionActionButton::showEvent(QShowEvent* event) {
    QPushButton::showEvent(event);
    auto body = [this] {
        // The controller is synchronised first because set_highlighted asks it whether it is
        // active.
        motion_->sync();
        set_highlighted(highlighted_);
    };
    run_guarded("collection ring show", body);
}

void CollectionActionButton::hideEvent(QHideEvent* event) {
    QPushButton::hideEvent(event);
    // highlighted_ is kept, so showEvent can bring the ring back.
    auto body = [this] { ring_->stop(); };
    run_guarded("collection ring hide", body);
}

void CollectionActionButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    auto body = [this] {
        if (!highlighted_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ring(0xf5, 0xd4, 0x7c, advisor::ring_alpha(phase_));
        painter.setPen(QPen(ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 9, 9);
    };
    run_guarded("collection ring paint", body);
}

// ---- FarmScoreBar ----

FarmScoreBar::FarmScoreBar(QWidget* parent, bool compact)
    : QWidget(parent), compact_(compact), change_(new QVariantAnimation(this)) {
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(QString::fromLatin1(ROW_METER_TOOLTIP));
    change_->setDuration(240);
    change_->setEasingCurve(QEasingCurve::OutCubic);
    connect(change_, &QVariantAnimation::valueChanged, this, guarded("score bar", [this](const QVariant& value) {
                displayed_ = value.toDouble();
                update();
            }));
    motion_ = new MotionLifecycleController(this);
    motion_->watch_animation(change_);
    // Hidden explicitly, so showing the row does not show the bar; that takes a show() or
    // setVisible(true) on the bar itself.
    hide();
}

QSize FarmScoreBar::sizeHint() const { return {180, 22}; }

// score_ is the target and displayed_ is what gets painted. A new score stops the running change
// and starts from displayed_, so a bar on its way from 2 to 6 that has reached 4 goes on from 4
// without a jump. Without active motion it takes the new value at once.
void FarmScoreBar::set_score(double score) {
    change_->stop();
    score_ = score;
    if (!motion_->is_active()) {
        displayed_ = score;
        update();
        return;
    }
    change_->setStartValue(displayed_);
    change_->setEndValue(score);
    change_->start();
}

void FarmScoreBar::set_maximum(double maximum) {
    // The floor of 0.1 keeps the divisor in paintEvent above zero, whatever maximum is passed.
    maximum_ = std::max(0.1, maximum);
    update();
}

void FarmScoreBar::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(rect()).adjusted(0, compact_ ? 8 : 6, 0, compact_ ? -8 : -6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1b, 0x2a, 0x3c));
        painter.drawRoundedRect(track, 3, 3);
        // Length shows the size of the score and colour its sign. With the row's maximum of 10, a
        // value of 4 fills 0.4 of the track in gold, -4 the same length in red, and 12 is clamped
        // to the full track.
        const double share = std::clamp(std::abs(displayed_) / maximum_, 0.0, 1.0);
        painter.setBrush(displayed_ >= 0 ? QColor(0xd5, 0xbc, 0x83) : QColor(0x9e, 0x5b, 0x5b));
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * share, track.height()), 3, 3);
    };
    run_guarded("score bar paint", body);
}

// ---- RecommendationRowView ----

RecommendationRowView::RecommendationRowView(const advisor::RecommendationRowModel& model,
                                             cards::HearthstoneJsonCache& art_cache, CardDataSignals* art_signals,
                                             CardPreview* preview, QWidget* parent)
    : RecommendationRowView(model, art_cache, art_signals, preview, parent, QString::fromLatin1(ROW_SELECTED_STYLE)) {}

// The strip, the class icon and colours, the badges, the title's wrapping and the CURRENT DECK
// mark are decided here and not touched by present_row, so a model that differs in one of them
// needs a new row. A recommendation or visual that is not a map is stored as an empty map, so
// later key lookups run on a map in both cases.
RecommendationRowView::RecommendationRowView(const advisor::RecommendationRowModel& model,
                                             cards::HearthstoneJsonCache& art_cache, CardDataSignals* art_signals,
                                             CardPreview* preview, QWidget* parent, const QString& row_style)
    : QFrame(parent),
      row_style_(row_style),
      recommendation_(model.recommendation.is_map() ? model.recommendation : Value::map({})),
      deck_visual_(model.visual.is_map() ? model.visual : Value::map({})),
      deck_class_(model.card_class) {
    // Before any part exists: a sheet set over styled parts styles them all again.
    setStyleSheet(row_style_);
    const Value& theme = cards::class_theme(deck_class_);
    class_base_color = row_colour(theme["base"], "#59657a");
    accent_color = row_colour(theme["accent"], "#d5bc83");
    const bool badges = model.best_against.is_sequence() && !model.best_against.items().empty();

    setObjectName(QString::fromLatin1(RECOMMENDATION_ROW_NAME));
    setMinimumHeight(advisor::row_height(1, badges));
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(row_text(model.class_tooltip));

    layout_ = new QHBoxLayout(this);
    // With badges the top margin grows from 8 to 24. The 16 extra pixels make room for the badge
    // strip, which lies over the row and is not part of this layout.
    layout_->setContentsMargins(15, badges ? 24 : 8, 13, 8);
    layout_->setSpacing(10);

    // 0: identity.
    identity_ = new QWidget(this);
    identity_->setAttribute(Qt::WA_TranslucentBackground);
    auto* identity_layout = new QHBoxLayout(identity_);
    identity_layout->setContentsMargins(0, 0, 0, 0);
    identity_layout->setSpacing(10);
    class_icon_ = new ClassIconLabel(&art_cache, deck_class_, identity_);
    identity_layout->addWidget(class_icon_, 0, Qt::AlignVCenter);
    auto* text_box = new QVBoxLayout();
    text_box->setSpacing(3);
    if (model.current) {
        auto* current = new QLabel(QStringLiteral("CURRENT DECK"), identity_);
        current->setStyleSheet(QStringLiteral("color:#dec38b;letter-spacing:1px;font-size:9px;"));
        text_box->addWidget(current);
    }
    title_label_ = new RowTitleLabel(row_text(model.title), identity_);
    title_label_->setTextFormat(Qt::PlainText);
    title_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title_label_->setWordWrap(model.title_wrapped);
    if (model.title_wrapped) title_label_->setMaximumHeight(38);
    title_label_->setToolTip(row_text(model.title_tooltip));
    text_box->addWidget(title_label_);
    auto* cost_line = new QHBoxLayout();
    cost_line->setContentsMargins(0, 0, 0, 0);
    cost_line->setSpacing(4);
    dust_icon_ = new QLabel(identity_);
    dust_icon_->setFixedSize(16, 16);
    dust_icon_->setPixmap(row_dust_pixmap());
    dust_icon_->setToolTip(QStringLiteral("Arcane Dust"));
    dust_icon_->setAccessibleName(QStringLiteral("Arcane Dust"));
    dust_icon_->hide();
    crafting_label_ = new QLabel(identity_);
    crafting_label_->setTextFormat(Qt::PlainText);
    crafting_label_->setStyleSheet(QStringLiteral("color:#94a1b7;font-size:10px;"));
    crafting_label_->hide();
    cost_line->addWidget(dust_icon_);
    cost_line->addWidget(crafting_label_);
    cost_line->addStretch();
    text_box->addLayout(cost_line);
    anchor_label_ = new QLabel(identity_);
    anchor_label_->setFixedWidth(164);
    anchor_label_->setStyleSheet(QStringLiteral("color:#d4b370;font-size:10px;"));
    anchor_label_->setTextFormat(Qt::RichText);
    anchor_label_->setOpenExternalLinks(false);
    connect(anchor_label_, &QLabel::linkActivated, this, guarded("row anchor", [this](const QString&) {
                // Read at click time, so the id belongs to the anchor presented last. An anchor
                // without a string id sends an empty QString.
                const Value& id = anchor_["player_id"];
                Q_EMIT anchorRequested(id.is_string() ? row_text(id.as_string()) : QString());
            }));
    text_box->addWidget(anchor_label_);
    craftable_label_ = new QLabel(craftable_text_, identity_);
    craftable_label_->setTextFormat(Qt::PlainText);
    craftable_label_->setStyleSheet(QStringLiteral("color:#f0d49b;font-size:9px;"));
    craftable_label_->hide();
    text_box->addWidget(craftable_label_);
    identity_layout->addLayout(text_box, 1);
    identity_layout->setAlignment(text_box, Qt::AlignVCenter);
    layout_->addWidget(identity_);

    // 1: the strip, or its fallback text.
    const Value& cards = deck_visual_["cards"];
    // strip_ is created just for a non-empty list of cards, so the other methods test it for null.
    // The stretch factor of 1, given to the fallback text as well, hands this column the width the
    // others leave.
    if (cards.is_sequence() && !cards.items().empty()) {
        strip_ = new DeckStripWidget(cards, art_cache, art_signals, preview, this);
        strip_->setMinimumWidth(180);
        connect(strip_, &DeckStripWidget::clicked, this, guarded("row strip click", [this] { Q_EMIT clicked(); }));
        connect(strip_, &DeckStripWidget::rowsChanged, this,
                guarded("row strip rows", [this](int rows) { strip_rows_changed(rows); }));
        layout_->addWidget(strip_, 1);
    } else {
        auto* unavailable = new QLabel(QString::fromLatin1(ROW_DECK_UNAVAILABLE), this);
        unavailable->setTextFormat(Qt::PlainText);
        unavailable->setStyleSheet(QStringLiteral("color:#78869d;font-size:11px;"));
        layout_->addWidget(unavailable, 1);
    }

    // 2: the score column.
    auto* score_column = new QVBoxLayout();
    score_column->setSpacing(3);
    score_label_ = new QLabel(row_text(model.score), this);
    score_label_->setTextFormat(Qt::PlainText);
    score_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    score_label_->setToolTip(QString::fromLatin1(ROW_SCORE_TOOLTIP));
    QFont score_font;
    score_font.setFamilies({QStringLiteral("Bahnschrift"), QStringLiteral("Segoe UI Variable Display")});
    score_font.setWeight(QFont::Medium);
    score_font.setPixelSize(18);
    score_label_->setFont(score_font);
    score_label_->setStyleSheet(QStringLiteral("color:#f0ddb4;"));
    score_column->addWidget(score_label_);
    meter_ = new FarmScoreBar(this, true);
    meter_->set_maximum(10);
    meter_->set_score(model.farm_value);
    score_column->addWidget(meter_);
    layout_->addLayout(score_column);

    // 3: copy or dust.
    copy_button_ = new CollectionActionButton(this);
    copy_button_->setObjectName(QString::fromLatin1(ROW_ICON_ACTION_NAME));
    copy_button_->setFixedSize(34, 34);
    copy_button_->setIcon(copy_deck_icon());
    copy_button_->setIconSize(QSize(18, 18));
    copy_button_->setAccessibleName(QString::fromLatin1(ROW_COPY_ACTION_NAME));
    copy_button_->setCursor(Qt::PointingHandCursor);
    copy_button_->setEnabled(model.copy_enabled);
    copy_button_->setToolTip(row_text(model.copy_tooltip));
    copy_button_->setStyleSheet(QString::fromLatin1(ROW_COPY_STYLE_FIRST));
    connect(copy_button_, &QPushButton::clicked, this, guarded("row copy", [this] { copy_clicked(); }));
    layout_->addWidget(copy_button_, 0, Qt::AlignVCenter);

    // 4: the pin.
    track_button_ = new TrackDeckButton(
        [this]() -> std::optional<Value> {
            // Built from the members at the time the button asks, so it follows present_row
            // without a new button.
            return advisor::row_track_payload(recommendation_, deck_visual_, deck_class_);
        },
        this, true);
    track_button_->refresh();
    layout_->addWidget(track_button_, 0, Qt::AlignVCenter);

    if (badges) {
        // Not added to layout_: apply_resize places it at the row's top edge. It has to exist
        // before the next line, because sizeHint tells from this pointer whether the row has
        // badges.
        best_against_strip_ = new BestAgainstStrip(model.best_against, this);
        setMinimumHeight(sizeHint().height());
    }

    present_anchor(advisor::recommendation_anchor_model(model.anchor));
    set_selected(model.selected);
    // No resize event has come yet, so this gives the title its font and the parts their widths
    // from the width the row has now.
    apply_resize();
}

RecommendationRowView::~RecommendationRowView() = default;

QSize RecommendationRowView::sizeHint() const {
    return {400, advisor::row_height(strip_ != nullptr ? strip_->rows() : 1, best_against_strip_ != nullptr)};
}

Value RecommendationRowView::collection_status() const {
    return collection_status_ ? advisor::collection_status_value(*collection_status_) : Value();
}

void RecommendationRowView::set_card_layout(const QString& mode) {
    if (strip_ != nullptr) strip_->set_layout_mode(mode);
}

// Refreshes an existing row in place. The track button and copy_clicked read the two stored maps
// when they are used, so replacing the maps is enough for them. The copy button's enabled state
// and tool tip are also written by present_collection, so the later of the two calls decides them.
void RecommendationRowView::present_row(const advisor::RecommendationRowModel& model) {
    recommendation_ = model.recommendation.is_map() ? model.recommendation : Value::map({});
    deck_visual_ = model.visual.is_map() ? model.visual : Value::map({});
    row_retext(this, model.class_tooltip, &QWidget::toolTip, &QWidget::setToolTip);
    row_retext(title_label_, model.title, &QLabel::text, &QLabel::setText);
    row_retext(title_label_, model.title_tooltip, &QWidget::toolTip, &QWidget::setToolTip);
    row_retext(score_label_, model.score, &QLabel::text, &QLabel::setText);
    // set_score restarts the animation, so an equal score is left alone.
    if (meter_->score() != model.farm_value) meter_->set_score(model.farm_value);
    if (copy_button_->isEnabled() != model.copy_enabled) copy_button_->setEnabled(model.copy_enabled);
    row_retext(copy_button_, model.copy_tooltip, &QWidget::toolTip, &QWidget::setToolTip);
    present_anchor(advisor::recommendation_anchor_model(model.anchor));
    set_selected(model.selected);
}

void RecommendationRowView::set_anchor(const Value& anchor) {
    present_anchor(advisor::recommendation_anchor_model(anchor));
}

void RecommendationRowView::present_anchor(const advisor::RecommendationAnchorModel& model) {
    // Equal models are skipped, which spares the font measuring and the rich text layout.
    // shown_anchor_ is empty on the first call, so that one goes through.
    if (shown_anchor_ && *shown_anchor_ == model) return;
    shown_anchor_ = model;
    anchor_ = model.anchor.is_map() ? model.anchor : Value::map({});
    anchor_label_->setVisible(model.visible);
    if (!model.visible) {
        anchor_label_->clear();
        return;
    }
    // Family and size repeat the first family and the 12px of ROW_ANCHOR_LINK_STYLE, so that the
    // measured width fits the link as drawn; change them together. The name gets 94 of the label's
    // fixed 164 pixels, which leaves room for the anchor sign.
    QFont script(QStringLiteral("Segoe Script"));
    script.setPixelSize(12);
    const QString elided = QFontMetrics(script).elidedText(row_text(model.name), Qt::ElideRight, 94);
    QString text = QStringLiteral("<span style=\"font-size:14px;\">");
    // U+FE0E asks for the text form of the anchor sign, which takes the label's colour, instead of
    // a coloured emoji.
    text += QString::fromUtf8("\u2693\uFE0E");
    text += QStringLiteral("</span> <a href=\"profile\" style=\"");
    text += QString::fromLatin1(ROW_ANCHOR_LINK_STYLE);
    text += QStringLiteral("\">");
    // Cut first and escaped afterwards: the name goes into rich text, so its markup characters
    // must be escaped, and a later cut could split an entity. A&B is measured as three characters,
    // not as the seven of its escaped form.
    text += row_text(html_escape(elided.toStdString()));
    text += QStringLiteral("</a>");
    anchor_label_->setText(text);
    anchor_label_->setToolTip(row_text(model.tooltip));
    anchor_label_->setAccessibleName(row_text(model.accessible_name));
}

void RecommendationRowView::present_collection(const advisor::RecommendationCollectionModel& model) {
    // Compared before the next line overwrites the stored status, so the strip is told just about
    // a status that differs.
    if (strip_ != nullptr && collection_status_ != model.status) strip_->set_collection_status(model.status);
    collection_status_ = model.status;
    row_retext(crafting_label_, model.crafting_text, &QLabel::text, &QLabel::setText);
    crafting_label_->setVisible(model.crafting_visible);
    row_restyle(crafting_label_, QStringLiteral("color:%1;font-size:10px;").arg(row_text(model.crafting_color)));
    row_retext(crafting_label_, model.detail, &QWidget::toolTip, &QWidget::setToolTip);
    dust_icon_->setVisible(model.dust_visible);
    dust_action_ = model.dust_action;
    craftable_label_->setVisible(model.craftable_visible);
    // Keeps the uncut text: the label holds the elided form, and a later resize cuts again from
    // here. The style sheet is set before the elision because its font decides how much fits.
    craftable_text_ = row_text(model.craftable_text);
    row_restyle(craftable_label_, QStringLiteral("color:%1;font-size:9px;").arg(row_text(model.craftable_color)));
    elide_craftable_text(advisor::row_metrics(width()).title_width);
    row_retext(craftable_label_, model.craftable_tooltip, &QWidget::toolTip, &QWidget::setToolTip);
    copy_button_->set_motion_enabled(model.motion);
    copy_button_->setVisible(model.copy_visible);
    if (dust_action_) {
        // The button's text tells which face it wears now: the dust face has a text and no icon,
        // the copy face an icon and no text. Presenting the same face again leaves both as they
        // are.
        if (copy_button_->text() != QLatin1String(ROW_DUST_ACTION_TEXT)) {
            copy_button_->setIcon(QIcon());
            copy_button_->setText(QString::fromLatin1(ROW_DUST_ACTION_TEXT));
        }
        copy_button_->setFixedSize(120, 34);
        row_restyle(copy_button_, QString::fromLatin1(ROW_DUST_STYLE));
        row_retext(copy_button_, ROW_DUST_ACTION_TEXT, &QWidget::accessibleName, &QWidget::setAccessibleName);
    } else {
        if (!copy_button_->text().isEmpty() || copy_button_->icon().isNull()) {
            copy_button_->setText(QString());
            copy_button_->setIcon(copy_deck_icon());
        }
        copy_button_->setFixedSize(34, 34);
        row_restyle(copy_button_, QString::fromLatin1(ROW_COPY_STYLE_PRESENTED));
        row_retext(copy_button_, ROW_COPY_ACTION_NAME, &QWidget::accessibleName, &QWidget::setAccessibleName);
    }
    if (copy_button_->isEnabled() != model.copy_enabled) copy_button_->setEnabled(model.copy_enabled);
    row_retext(copy_button_, model.copy_tooltip, &QWidget::toolTip, &QWidget::setToolTip);
    // Comes last because the ring starts only on a visible button, and setVisible above may have
    // changed that. An unchanged highlight restarts a running ring too, so its cycle begins anew
    // with each call.
    copy_button_->set_highlighted(dust_action_);
}

QString RecommendationRowView::selection_style() const { return row_style_; }

void RecommendationRowView::set_selected(bool selected) {
    // Done before the early return, so a changed style reaches the row even when the selection
    // stays the same.
    row_restyle(this, selection_style());
    if (selected_ == selected) return;
    // A selection cleared and set again before the event loop comes back (a
    // new model, then the selected row restored) paints nothing: the surface
    // is painted again when the selection differs from the one it had when
    // the first change came, or when anything painted the row in between.
    if (!selection_check_pending_) {
        selection_check_pending_ = true;
        selection_before_ = selected_;
        selection_painted_between_ = false;
        // Queued, so it runs once control is back in the event loop, and with the row as context
        // object, so it is dropped if the row is destroyed first. Going from true to false and
        // back to true within one call leaves selected_ equal to selection_before_, and no update
        // follows unless a paint showed the false state.
        QMetaObject::invokeMethod(this, guarded(ROW_WHERE, [this] {
                                      selection_check_pending_ = false;
                                      if (selected_ != selection_before_ || selection_painted_between_) update();
                                  }),
                                  Qt::QueuedConnection);
    }
    selected_ = selected;
}

void RecommendationRowView::copy_clicked() {
    if (dust_action_) {
        Q_EMIT dustRequested(this);
        return;
    }
    const Value& code = deck_visual_["deck_code"];
    if (!code.is_string() || code.as_string().empty()) return;
    const Value& deck = recommendation_["deck"];
    // A deck entry that is not a string is passed as an empty name. The clipboard gets this
    // composed text, while the copied signal carries the bare code.
    const std::string text =
        cards::deck_clipboard_text(code.as_string(), deck.is_string() ? deck.as_string() : std::string());
    copy_text(row_text(text));
    Q_EMIT copied(row_text(code.as_string()));
}

// The minimum height follows the strip's row count, and updateGeometry makes a surrounding layout
// ask sizeHint again. The signal carries the same height to its listeners.
void RecommendationRowView::strip_rows_changed(int rows) {
    const int height = advisor::row_height(rows, best_against_strip_ != nullptr);
    setMinimumHeight(height);
    updateGeometry();
    Q_EMIT preferredHeightChanged(height);
}

void RecommendationRowView::apply_resize() {
    const advisor::RowMetrics metrics = advisor::row_metrics(width());
    if (best_against_strip_ != nullptr) {
        // Placed by hand since no layout manages it, and raised above its siblings, which may
        // overlap it.
        best_against_strip_->move(metrics.badge_x, 0);
        best_against_strip_->raise();
    }
    identity_->setFixedWidth(metrics.identity_width);
    title_label_->setFixedWidth(metrics.title_width);
    QFont title(QStringLiteral("Segoe UI"));
    title.setWeight(QFont::DemiBold);
    title.setPixelSize(metrics.title_pixel_size);
    title_label_->setFont(title);
    if (title_label_->styleSheet().isEmpty()) title_label_->setStyleSheet(QStringLiteral("color:#eef7f5;"));
    meter_->setFixedWidth(metrics.meter_width);
    layout_->setSpacing(metrics.spacing);
    elide_craftable_text(metrics.title_width);
    // Lowers the 180 given when the strip was made, so that it can shrink in a narrow row.
    if (strip_ != nullptr) strip_->setMinimumWidth(50);
}

// The collection line is one small line under the title: a text longer than
// the title column is cut with an ellipsis instead of running under the strip.
void RecommendationRowView::elide_craftable_text(int available) {
    // The font size comes from the style sheet and reaches font() when the label is polished; a
    // label not shown yet could otherwise be measured with its default font.
    craftable_label_->ensurePolished();
    const QFontMetrics metrics(craftable_label_->font());
    craftable_label_->setText(metrics.elidedText(craftable_text_, Qt::ElideRight, std::max(available, 0)));
}

void RecommendationRowView::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    auto body = [this] { apply_resize(); };
    run_guarded(ROW_WHERE, body);
}

void RecommendationRowView::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    auto body = [this] {
        hovered_ = true;
        update();
    };
    run_guarded(ROW_WHERE, body);
}

void RecommendationRowView::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    auto body = [this] {
        hovered_ = false;
        update();
    };
    run_guarded(ROW_WHERE, body);
}

// clicked goes out on the press, not on the release. The base handler still runs on this object
// afterwards, so a directly connected slot must not delete the row.
void RecommendationRowView::mousePressEvent(QMouseEvent* event) {
    auto body = [&] {
        if (event->button() == Qt::LeftButton) Q_EMIT clicked();
    };
    run_guarded(ROW_WHERE, body);
    QFrame::mousePressEvent(event);
}

// Qt sends a press before the double-click event, so a left double click on the row gives clicked
// twice and then doubleClicked; handlers of clicked have to bear the repeat.
void RecommendationRowView::mouseDoubleClickEvent(QMouseEvent* event) {
    auto body = [&] {
        if (event->button() != Qt::LeftButton) return;
        Q_EMIT clicked();
        Q_EMIT doubleClicked();
    };
    run_guarded(ROW_WHERE, body);
    // Not passed on: the base would treat it as one more press.
    event->accept();
}

void RecommendationRowView::paintEvent(QPaintEvent* event) {
    // Notes that a paint has shown the temporary selection; the queued check in set_selected then
    // repaints although the final state equals the first.
    if (selection_check_pending_ && selected_ != selection_before_) selection_painted_between_ = true;
    QFrame::paintEvent(event);
    auto body = [this] { paint(); };
    run_guarded(ROW_WHERE, body);
}

void RecommendationRowView::paint() {
    QPainter painter(this);
    const std::optional<qreal> scale = pixel_aligned_scale(painter);
    // Without an aligned scale the surface is drawn directly and not cached. An empty row takes
    // the same way, since a frame of size zero would be a null pixmap that cannot be painted on.
    if (!scale || width() <= 0 || height() <= 0) {
        paint_surface(painter);
        return;
    }
    // The surface depends on its look alone: rows of one class, size and lit
    // state share one frame.
    const bool badges = best_against_strip_ != nullptr;
    // Whatever paint_surface reads has to be in this key, or a row would get the frame of another
    // look. The last three marks stand for badges, selected and hovered: a selected row without
    // badges or hover ends in -s-.
    const QString key = QStringLiteral("recommendation-row-surface:%1x%2@%3:%4:%5:%6%7%8")
                            .arg(width())
                            .arg(height())
                            .arg(*scale)
                            .arg(class_base_color.rgba(), 8, 16)
                            .arg(accent_color.rgba(), 8, 16)
                            .arg(badges ? 'b' : '-')
                            .arg(selected_ ? 's' : '-')
                            .arg(hovered_ ? 'h' : '-');
    QPixmap frame;
    if (!QPixmapCache::find(key, &frame)) {
        // Rounded up so that a fractional size keeps its last pixel: 601 wide at scale 1.25 is
        // 751.25 and gives 752.
        frame = QPixmap(QSize(static_cast<int>(std::ceil(width() * *scale)),
                              static_cast<int>(std::ceil(height() * *scale))));
        frame.setDevicePixelRatio(*scale);
        frame.fill(Qt::transparent);
        {
            // The block ends this painter before the pixmap is handed to the cache; a pixmap
            // should not be copied while a painter is active on it.
            QPainter frame_painter(&frame);
            paint_surface(frame_painter);
        }
        QPixmapCache::insert(key, frame);
    }
    painter.drawPixmap(QPointF(0, 0), frame);
}

// Works from back to front: glass, class tint and sheen, border and lower line, the lit frame,
// then the rail. Coordinates are logical, so the same code serves the widget and the cached frame,
// whose device pixel ratio is set beforehand.
void RecommendationRowView::paint_surface(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The band above the glass stays unpainted for the badge strip. Everything below is placed
    // relative to r and so moves down with it.
    if (best_against_strip_ != nullptr) r.setTop(r.top() + advisor::ROW_BADGE_BAND);
    if (r.width() <= 0 || r.height() <= 0) return;
    const bool lit = selected_ || hovered_;
    paint_glass(painter, r, lit);

    // class_surface may yield no rectangle; the tint, border and lower line are then left out,
    // while the lit frame and the rail are still drawn.
    if (const auto inner_rect = advisor::class_surface({r.x(), r.y(), r.width(), r.height()})) {
        const QRectF inner(inner_rect->x, inner_rect->y, inner_rect->width, inner_rect->height);
        QPainterPath clip;
        clip.addRoundedRect(inner, 14, 14);
        painter.save();
        // Clips both fills to the rounded corners. restore() lifts the clip before the border is
        // drawn, because that stroke runs along the same edge and would lose its outer half.
        painter.setClipPath(clip);
        QLinearGradient surface(inner.topLeft(), inner.bottomRight());
        surface.setColorAt(0, row_alpha(class_base_color, selected_ ? 58 : 34));
        surface.setColorAt(0.58, QColor(18, 27, 42, 20));
        surface.setColorAt(1, row_alpha(class_base_color.darker(155), 26));
        painter.fillRect(inner, surface);
        QLinearGradient sheen(inner.topLeft(), inner.bottomLeft());
        sheen.setColorAt(0, QColor(255, 255, 255, 20));
        sheen.setColorAt(0.2, QColor(255, 255, 255, 6));
        sheen.setColorAt(0.55, QColor(255, 255, 255, 0));
        sheen.setColorAt(1, QColor(0, 0, 0, 30));
        painter.fillRect(inner, sheen);
        painter.restore();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(row_alpha(accent_color, selected_ ? 36 : 22), 1));
        painter.drawRoundedRect(inner, 14, 14);
        const double line_y = inner.bottom() - 1;
        // The gradient has the same end points as the line, so the line fades to nothing at both
        // tips and is strongest between 0.35 and 0.7 of its length.
        QLinearGradient line(QPointF(inner.left() + 14, line_y), QPointF(inner.right() - 14, line_y));
        const int line_alpha = selected_ ? 92 : 52;
        line.setColorAt(0, row_alpha(accent_color, 0));
        line.setColorAt(0.35, row_alpha(accent_color, line_alpha));
        line.setColorAt(0.7, row_alpha(accent_color, line_alpha));
        line.setColorAt(1, row_alpha(accent_color, 0));
        painter.setPen(QPen(QBrush(line), 1.4));
        painter.drawLine(QPointF(inner.left() + 14, line_y), QPointF(inner.right() - 14, line_y));
    }

    if (lit) {
        painter.setBrush(Qt::NoBrush);
        // Selection outranks hover: a row that is both uses the stronger values.
        painter.setPen(QPen(row_alpha(accent_color, selected_ ? 195 : 115), 1.2));
        painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), 17, 17);
        painter.setPen(Qt::NoPen);
        painter.setBrush(row_alpha(accent_color, selected_ ? 50 : 28));
        painter.drawRoundedRect(QRectF(r.left() + 18, r.top() + r.height() - 9, r.width() - 36, 2), 1, 1);
    }

    // For r 70 high the rail is 70 - 28 = 42 high, which leaves 13 above and 15 below. The minimum
    // of 18 takes over when r is lower than 46.
    const QRectF rail(r.left() + 8, r.top() + 13, 4, std::max(18.0, r.height() - 28));
    QLinearGradient rail_fill(rail.topLeft(), rail.bottomLeft());
    rail_fill.setColorAt(0, accent_color.lighter(130));
    rail_fill.setColorAt(1, accent_color.darker(130));
    painter.setPen(Qt::NoPen);
    painter.setBrush(rail_fill);
    painter.drawRoundedRect(rail, 2, 2);
}

}  // namespace lorvane::ui
