/*
 * Shows a player's decks as a scrolling list of archetype groups beside a panel with the selected
 * deck's record. render() compares the new data with the signature of the last rendering: a match
 * only refreshes the stored decks, anything else goes to rebuild(), which replaces the rows.
 * Clicks and keys on a row lead through toggle_group() and select() to show_record(), which fills
 * the panel. Rows can only be made once set_resources() has supplied an art cache. Replaced
 * widgets are hidden at once and deleted later, since a rebuild can start inside a click on one of
 * them.
 */
#include "ui/fealt/deck_roster.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

#include "features/advisor/models/recommendation_row_model.h"
#include "features/fealt/ranking_values.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/advisor/rows/track_deck_button.h"
#include "ui/advisor/wheel/player_record_wheel.h"
#include "ui/core/slot_guard.h"
#include "ui/widgets/card_preview.h"

namespace lorvane::ui {

namespace {

constexpr const char* ROSTER_BACKGROUND = "#0d1825";
constexpr const char* ROSTER_EXPAND_NAME = "Expand all played deck lists";
constexpr const char* ROSTER_EXPAND_TOOLTIP =
    "Archetype totals include every played list. Click to inspect each exact list and its own results.";
constexpr const char* ROSTER_TOTALS_TOOLTIP = "Total recorded results across every played list in this archetype.";
constexpr const char* ROSTER_COPY_TOTALS_TOOLTIP =
    "Copy the most played list shown here. Expand to choose another list.";
constexpr const char* ROSTER_RECORD_TOOLTIP = "Recorded games, wins and losses for this deck.";
constexpr const char* ROSTER_RATE_TOOLTIP = "This player\u2019s observed win rate, not an Advisor estimate.";
constexpr const char* ROSTER_EXACT_COPY = "Copy this exact played deck list";
constexpr const char* ROSTER_EXACT_NO_CODE = "No deck code is available for this list";
constexpr const char* ROSTER_NO_LISTS = "No exact lists available";
constexpr const char* ROSTER_BUTTON_STYLE =
    "QPushButton{background:#192c3d;color:#e4cfaa;border:1px solid #6f6855;border-radius:6px;padding:8px 14px;}"
    "QPushButton:hover{background:#294251;}";
constexpr const char* ROSTER_MORE_STYLE =
    "QPushButton{color:#dcc394;border:1px solid #8a7146;background:#182334;border-radius:6px;padding:10px 14px;}"
    "QPushButton:hover{background:#302940;border-color:#c6a35e;}";

QString roster_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString roster_value_text(const Value& value) {
    return value.is_string() ? roster_text(std::string_view(value.as_string())) : QString();
}

QLabel* roster_label(const QString& text, const char* style, QWidget* parent, bool wrap = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

// Answers 0 when "variants" is missing or not a list, which lets toggle_group() return before it
// walks the variants.
std::int64_t roster_variant_count(const Value& deck) {
    const Value& variants = deck["variants"];
    return variants.is_sequence() ? static_cast<std::int64_t>(variants.size()) : 0;
}

// The row's placeholder in place of a card strip, if it has one.
QLabel* roster_placeholder(RecommendationRowView* row) {
    // The label is recognised by its text alone, so this has to run before make_row() writes
    // another text into it.
    for (QLabel* label : row->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->text() == QString::fromLatin1(ROW_DECK_UNAVAILABLE)) return label;
    }
    return nullptr;
}

}  // namespace

// A plain update is enough for an ordinary window. When the window is embedded in a graphics
// scene, the same area is also marked on its proxy, in the window's coordinates. A null widget is
// ignored.
void repaint_through_canvas(QWidget* widget) {
    if (widget == nullptr) return;
    widget->update();
    QWidget* top = widget->window();
    QGraphicsProxyWidget* proxy = top->graphicsProxyWidget();
    if (proxy == nullptr) return;
    // Only the widget's own area of the proxy: the views repaint what the
    // scene marks, not the whole window.
    proxy->update(QRectF(QRect(widget->mapTo(top, QPoint(0, 0)), widget->size())));
}

// ---- PlayerDeckGroup ----

PlayerDeckGroup::PlayerDeckGroup(RecommendationRowView* main, Value archetype, QWidget* parent)
    : RecommendationGroup(main, parent, QString::fromLatin1(ROSTER_PLAYED_LISTS_HEADING)), deck(std::move(archetype)) {
    refresh_height();
}

// Rows and masks grow together, so index i names the same variant in both; select() relies on that
// to find the row to highlight.
void PlayerDeckGroup::add_variant_row(RecommendationRowView* row, const Value& mask) {
    row->setParent(submenu_);
    submenu_layout_->addWidget(row);
    variation_rows_.push_back(row);
    masks_.push_back(mask);
    connect(row, &RecommendationRowView::preferredHeightChanged, this,
            guarded("roster variant height", [this](int) { refresh_height(); }));
}

void PlayerDeckGroup::set_expanded(bool expanded) {
    expanded_ = expanded;
    // With no variant rows the submenu stays hidden even though the flag is set, so no empty panel
    // opens.
    submenu_->setVisible(expanded_ && !variation_rows_.empty());
    refresh_height();
}

QSize PlayerDeckGroup::sizeHint() const {
    // A row of fixed height counts at that height.
    const auto row_height = [](const RecommendationRowView* row) {
        return std::max(row->sizeHint().height(), row->minimumHeight());
    };
    // With rows of 100 and a heading of 20, a closed group is 102 high; opened with two variants
    // it is 102 + 34 + 204 = 340.
    int height = row_height(main_) + 2;
    if (panel_shown()) {
        height += heading_->sizeHint().height() + 14;
        for (const RecommendationRowView* row : variation_rows_) height += row_height(row) + 2;
    }
    return {DECK_GROUP_WIDTH, height};
}

// ---- PlayerDeckScrollList ----

PlayerDeckScrollList::PlayerDeckScrollList(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QString fill = QStringLiteral("background:%1;").arg(QString::fromLatin1(ROSTER_BACKGROUND));
    content_ = new QWidget();
    content_->setObjectName(QStringLiteral("fealtDeckListContent"));
    content_->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names this one object, so the fill does not spread to the rows inside it.
    content_->setStyleSheet(QStringLiteral("QWidget#fealtDeckListContent{%1}").arg(fill));
    content_layout_ = new QVBoxLayout(content_);
    content_layout_->setContentsMargins(3, 3, 3, 3);
    content_layout_->setSpacing(8);
    content_layout_->setAlignment(Qt::AlignTop);
    setWidget(content_);
    // The viewport fills itself in the same colour, so a part the content does not cover looks no
    // different.
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, QColor(QString::fromLatin1(ROSTER_BACKGROUND)));
    viewport()->setPalette(palette);
    // The scroll bar is not among the rows that watch_row() covers, so it needs the filter itself
    // for wheel events over it to reach wheel().
    verticalScrollBar()->installEventFilter(this);
}

void PlayerDeckScrollList::clear() {
    // Drops the minimum that finish_rows() set; otherwise the content would keep the height of the
    // old rows.
    content_->setMinimumHeight(0);
    while (QLayoutItem* item = content_layout_->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget != nullptr) {
            // A widget taken out of the layout is still a child of the content and would go on
            // being painted until its deferred deletion, so it is hidden first.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item over to the caller; deleting it does not delete its
        // widget.
        delete item;
    }
}

void PlayerDeckScrollList::add_row(QWidget* row) {
    if (row == nullptr) return;
    // Only a row view added directly is sized here. A PlayerDeckGroup passes through unchanged,
    // because make_row() has already fixed the height of the row inside it.
    if (auto* deck_row = qobject_cast<RecommendationRowView*>(row); deck_row != nullptr) {
        deck_row->set_card_layout(QStringLiteral("1 row"));
        deck_row->setFixedHeight(ROSTER_ROW_HEIGHT);
    }
    if (row->parentWidget() != content_) row->setParent(content_);
    content_layout_->addWidget(row);
    watch_row(row);
}

// Has to run after rows are added or change height, as it brings the content's height and with it
// the scroll range up to date. Callers that set a scroll position do so afterwards.
void PlayerDeckScrollList::finish_rows() {
    content_->setMinimumHeight(content_layout_->sizeHint().height());
    content_layout_->activate();
    // Resize at once, so that the scroll range follows before the next event.
    const int height = std::max(content_->minimumHeight(), viewport()->height());
    if (content_->height() != height) content_->resize(viewport()->width(), height);
}

// Covers the row and the descendants it has now. Children added later need another call, as
// toggle_group() makes for variant rows. Installing the same filter twice does not deliver an
// event twice.
void PlayerDeckScrollList::watch_row(QWidget* row) {
    if (row == nullptr) return;
    row->installEventFilter(this);
    for (QWidget* child : row->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool PlayerDeckScrollList::wheel(QWheelEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    // Touchpads may report exact pixels, which are used as they are. Without them the wheel angle
    // is converted, with 120 units to a notch.
    double delta = event->pixelDelta().y();
    if (delta == 0.0) {
        // One notch with the roster's single step of 24 and three wheel lines gives 120 / 120 * 24
        // * 3 = 72 pixels. A positive delta lowers the value and so scrolls up.
        delta = event->angleDelta().y() / 120.0 * bar->singleStep() * QApplication::wheelScrollLines();
    }
    const int before = bar->value();
    bar->setValue(before - static_cast<int>(std::nearbyint(delta)));
    // False at either end of the range, where setValue() clamps to the old value; eventFilter()
    // then leaves the event unconsumed.
    return bar->value() != before;
}

bool PlayerDeckScrollList::eventFilter(QObject* watched, QEvent* event) {
    bool consumed = false;
    auto body = [&] {
        if (event->type() == QEvent::Wheel) {
            auto* widget = qobject_cast<QWidget*>(watched);
            // Wheel events count only from the scroll bar or from widgets below the viewport.
            const bool inside = widget != nullptr && (widget == verticalScrollBar() || viewport()->isAncestorOf(widget));
            if (inside) consumed = wheel(static_cast<QWheelEvent*>(event));
            if (consumed) event->accept();
            return;
        }
        if (event->type() == QEvent::KeyPress) {
            // Keys act only when the row view itself is the watched object. A key press on a
            // child, such as the copy button, is left to that child.
            auto* row = qobject_cast<RecommendationRowView*>(watched);
            if (row == nullptr) return;
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                // Set before the signal goes out, so the key counts as handled whatever the click
                // handlers do. Emitting clicked sends the keyboard down the same path as the
                // mouse.
                consumed = true;
                Q_EMIT row->clicked();
            }
        }
    };
    run_guarded("roster list event", body);
    // Unconsumed events must still reach the base class, which uses this filter to follow size
    // changes of the content widget.
    return consumed || QScrollArea::eventFilter(watched, event);
}

void PlayerDeckScrollList::scrollContentsBy(int dx, int dy) {
    // The base class moves the content first, so the repaints requested below show the new
    // position.
    QScrollArea::scrollContentsBy(dx, dy);
    auto body = [this] {
        viewport()->update();
        repaint_through_canvas(this);
    };
    run_guarded("roster list scroll", body);
}

// ---- FealtPlayerDeckList ----

FealtPlayerDeckList::FealtPlayerDeckList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fealtPlayerDeckList"));
    setAttribute(Qt::WA_StyledBackground, true);
    // The object name in the selector keeps this background from cascading to the child widgets.
    setStyleSheet(QStringLiteral("QWidget#fealtPlayerDeckList{background:%1;}").arg(QString::fromLatin1(ROSTER_BACKGROUND)));

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 14, 20, 14);
    page->setSpacing(12);

    auto* navigation = new QHBoxLayout();
    back_ = new QPushButton(QString::fromUtf8("\u2039 Player profile"), this);
    back_->setCursor(Qt::PointingHandCursor);
    back_->setStyleSheet(QString::fromLatin1(ROSTER_BUTTON_STYLE));
    connect(back_, &QPushButton::clicked, this, guarded("roster back", [this] { Q_EMIT backRequested(); }));
    navigation->addWidget(back_);
    navigation->addStretch();
    page->addLayout(navigation);

    title_ = roster_label(QStringLiteral("Player decks"),
                          "font-family:Georgia;font-size:26px;color:#ead5a9;background:transparent;", this);
    page->addWidget(title_);
    subtitle_ = roster_label(QString(), "font-size:12px;color:#adbbc9;background:transparent;", this, true);
    page->addWidget(subtitle_);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setHandleWidth(8);
    splitter->setChildrenCollapsible(false);

    summary_scroll_ = new QScrollArea(splitter);
    summary_scroll_->setWidgetResizable(true);
    summary_scroll_->setFrameShape(QFrame::NoFrame);
    summary_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    summary_scroll_->setMinimumWidth(280);
    summary_scroll_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:0;}"));
    summary_scroll_->viewport()->setAutoFillBackground(false);
    record_panel_ = new QWidget();
    record_panel_->setObjectName(QStringLiteral("playerRecordPanel"));
    record_panel_->setAttribute(Qt::WA_StyledBackground, true);
    record_panel_->setMinimumWidth(260);
    record_panel_->setStyleSheet(
        QStringLiteral("QWidget#playerRecordPanel{background:#162131;border:1px solid #33465e;border-radius:18px;}"));
    auto* panel = new QVBoxLayout(record_panel_);
    panel->setContentsMargins(18, 18, 18, 18);
    panel->setSpacing(12);
    panel->addWidget(roster_label(QStringLiteral("Opponents encountered"),
                                  "font-size:16px;color:#ead5a9;background:transparent;", record_panel_));
    caption_ = roster_label(QString::fromLatin1(ROSTER_NO_SELECTION), "font-size:12px;color:#9dafc4;background:transparent;",
                            record_panel_, true);
    panel->addWidget(caption_);
    wheel_ = new PlayerRecordWheel(record_panel_);
    wheel_->setFixedHeight(280);
    panel->addWidget(wheel_);
    legend_ = new QVBoxLayout();
    legend_->setSpacing(10);
    panel->addLayout(legend_);
    panel->addStretch();
    record_note_ = roster_label(QString(), "font-size:11px;color:#91a5ba;background:transparent;", record_panel_, true);
    panel->addWidget(record_note_);
    // The panel is handed over once its layout is complete; the scroll area takes ownership of it.
    summary_scroll_->setWidget(record_panel_);

    auto* right = new QWidget(splitter);
    right->setObjectName(QStringLiteral("rosterDeckColumn"));
    right->setStyleSheet(QStringLiteral("QWidget#rosterDeckColumn{background:transparent;}"));
    right->setMinimumWidth(480);
    auto* right_column = new QVBoxLayout(right);
    right_column->setContentsMargins(8, 0, 0, 0);
    right_column->setSpacing(8);
    auto* captions = new QHBoxLayout();
    captions->addWidget(roster_label(QStringLiteral("Decks played"), "color:#e8ddc7;background:transparent;", right));
    captions->addStretch();
    captions->addWidget(roster_label(QStringLiteral("Recorded win rate"), "color:#e8ddc7;background:transparent;", right));
    right_column->addLayout(captions);
    list_ = new PlayerDeckScrollList(right);
    list_->setAccessibleName(QStringLiteral("Ranked player decks"));
    // wheel() multiplies by this step, so it sets the distance of a wheel notch as well as that of
    // the bar's arrows.
    list_->verticalScrollBar()->setSingleStep(24);
    right_column->addWidget(list_, 1);

    splitter->addWidget(summary_scroll_);
    splitter->addWidget(right);
    // Index 0 is the record panel and index 1 the deck column, in the order they were added. Extra
    // width goes to the decks alone.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({300, 1000});
    page->addWidget(splitter, 1);

    empty_note_ = roster_label(QString::fromLatin1(ROSTER_EMPTY), "color:#e8ddc7;background:transparent;", this);
    empty_note_->hide();
    page->addWidget(empty_note_);
    page->addWidget(roster_label(
        QStringLiteral("Click an archetype to expand every played list. Each list shows its own recorded results and "
                       "signature."),
        "font-size:11px;color:#9bafbd;background:transparent;", this, true));
    // Puts the panel into its empty state. It must stay behind the creation of the caption, wheel,
    // legend and note, because show_record() writes to all four.
    show_record(Value(), QString::fromLatin1(ROSTER_NO_SELECTION));
}

FealtPlayerDeckList::~FealtPlayerDeckList() = default;

void FealtPlayerDeckList::set_resources(cards::HearthstoneJsonCache* art_cache, CardDataSignals* art_signals,
                                        CardPreview* popup, DeckVisualResolver resolver) {
    art_cache_ = art_cache;
    art_signals_ = art_signals;
    popup_ = popup;
    resolver_ = std::move(resolver);
    // Existing rows were built with the earlier cache, signals and popup. Forgetting the signature
    // forces the next render() to rebuild them; nothing is redrawn here.
    signature_.reset();
}

// The answer is a map in every case: without a resolver, or when it returns something else, it
// holds an empty card list and a null deck code. make_row() and toggle_group() can therefore read
// "deck_code" without a check.
Value FealtPlayerDeckList::visual_of(const Value& deck) const {
    Value visual;
    if (resolver_) visual = resolver_(deck);
    if (!visual.is_map()) visual = Value::map({{"cards", Value::list({})}, {"deck_code", Value()}});
    return visual;
}

void FealtPlayerDeckList::render(const Value& data, const QString& player_name) {
    const fealt::FealtDeckListModel model = fealt::fealt_deck_list_model(
        data, player_name.toStdString(), show_unqualified_, view_scope_);
    std::vector<Value> visuals;
    visuals.reserve(model.shown.size());
    // The resolver runs for each shown deck on every render, even when nothing changed, because
    // the visuals are part of the signature. Card data that arrives later thus leads to a rebuild
    // by itself.
    for (const Value& deck : model.shown.items()) visuals.push_back(visual_of(deck));
    RenderSignature signature{model.scope, data["data_source"], data["player"]["status"], model.expanded,
                              model.records, std::move(visuals)};
    // Without an art cache there are no rows to keep, so that case goes on to the rebuild.
    if (signature_ && *signature_ == signature && art_cache_ != nullptr) {
        player_name_ = player_name;
        title_->setText(roster_text(model.title));
        data_ = fealt::with_member(data, "decks", model.decks);
        // The rows stay, but a deck may differ in a member the signature does not cover. Each
        // group takes the first new deck with its own key, since select() and toggle_group() read
        // from the group's deck.
        for (PlayerDeckGroup* group : groups_) {
            for (const Value& deck : model.decks.items()) {
                if (fealt::fealt_group_key(deck) == group->key()) {
                    group->deck = deck;
                    break;
                }
            }
        }
        restore_selection();
        return;
    }
    // Holds back painting while rows are removed and added, so the half-built list is not shown.
    setUpdatesEnabled(false);
    player_name_ = player_name;
    rebuild(model, data);
    // Lays everything out now rather than at the next event, so the repaint requested at the end
    // uses the final geometry.
    if (layout() != nullptr) layout()->activate();
    record_panel_->layout()->activate();
    legend_->activate();
    list_->content_layout()->activate();
    // Stored only after the rebuild has finished, and only with an art cache; otherwise the next
    // render() must build again.
    signature_ = art_cache_ != nullptr ? std::optional<RenderSignature>(std::move(signature)) : std::nullopt;
    setUpdatesEnabled(true);
    update();
    repaint_through_canvas(this);
}

// Appends the button at the current end of the list, and the separator after it while the other
// decks are shown. Where the section lands therefore depends on when rebuild() calls this. Without
// other decks nothing is added and the button stays hidden.
void FealtPlayerDeckList::add_extra_section(const fealt::FealtDeckListModel& model) {
    if (model.other.size() == 0 || more_button_.isNull()) return;
    list_->add_row(more_button_);
    more_button_->show();
    if (show_unqualified_ && !separator_.isNull()) {
        list_->add_row(separator_);
        separator_->show();
    }
}

void FealtPlayerDeckList::rebuild(const fealt::FealtDeckListModel& model, const Value& data) {
    // The preview may belong to a row that is about to be deleted.
    if (popup_ != nullptr) popup_->hide_preview();
    // Open groups, the selection and the state of the extra section last as long as the scope
    // stays the same. Another scope starts afresh, so that keys from one are not applied to the
    // other.
    if (!view_scope_ || *view_scope_ != model.scope) {
        show_unqualified_ = false;
        expanded_.clear();
        selection_.reset();
    }
    view_scope_ = model.scope;
    data_ = fealt::with_member(data, "decks", model.decks);
    // Read before the list is cleared, as the range shrinks with the rows and would take the
    // position with it.
    const int scroll = list_->verticalScrollBar()->value();

    // The groups are forgotten before clear() schedules their widgets for deletion.
    groups_.clear();
    list_->clear();
    // clear() reaches only widgets in the layout, while the button and separator may have been
    // created but never added. Calling deleteLater() a second time on one that was added has no
    // further effect.
    for (QPointer<QWidget> old : {QPointer<QWidget>(more_button_.data()), separator_}) {
        if (!old.isNull()) {
            old->hide();
            old->deleteLater();
        }
    }
    title_->setText(roster_text(model.title));
    subtitle_->setText(roster_text(model.subtitle));

    more_button_ = new QPushButton(roster_text(model.more_caption), list_->content());
    more_button_->setAccessibleName(QStringLiteral("Show or hide decks outside the qualification criteria"));
    more_button_->setToolTip(QStringLiteral("Decks with fewer than 20 games or a win rate of 50% or lower."));
    more_button_->setFixedHeight(42);
    more_button_->setCursor(Qt::PointingHandCursor);
    more_button_->setStyleSheet(QString::fromLatin1(ROSTER_MORE_STYLE));
    connect(more_button_, &QPushButton::clicked, this, guarded("roster other decks", [this] { toggle_other_decks(); }));
    more_button_->hide();
    auto* line = new QFrame(list_->content());
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#b99752;border:0;"));
    line->hide();
    separator_ = line;

    const bool has_qualified = model.qualified.size() > 0;
    // With nothing qualified, the note and the button come first and the shown decks follow them.
    if (!has_qualified && model.other.size() > 0) {
        auto* note = roster_label(QString::fromLatin1(ROSTER_NONE_QUALIFIED), "color:#e8ddc7;background:transparent;",
                                  list_->content(), true);
        list_->add_row(note);
        note->show();
        add_extra_section(model);
    }
    // make_row() dereferences the art cache, so without one the list gets no deck rows.
    if (art_cache_ != nullptr) {
        std::int64_t position = 0;
        for (const Value& deck : model.shown.items()) {
            ++position;
            // With three qualified decks the section goes in front of the fourth row, between the
            // qualified decks and the others.
            if (has_qualified && position == static_cast<std::int64_t>(model.qualified.size()) + 1) {
                add_extra_section(model);
            }
            RecommendationRowView* row = make_row(deck, visual_of(deck), position, list_->content());
            auto* group = new PlayerDeckGroup(row, deck, list_->content());
            group->position = position;
            // A group that opens or changes height moves all that follows it, so the content
            // height and scroll range are worked out again.
            connect(group, &RecommendationGroup::preferredHeightChanged, this,
                    guarded("roster group height", [this](int) { list_->finish_rows(); }));
            // The handler outlives no check of its own: the group may be gone by the time a click
            // arrives, and the QPointer then reads as null.
            QPointer<PlayerDeckGroup> weak(group);
            connect(row, &RecommendationRowView::clicked, this, guarded("roster archetype click", [this, weak] {
                        // One click does both: it selects the archetype's totals and opens or
                        // closes the group.
                        if (!weak.isNull()) toggle_group(weak, std::nullopt, true);
                    }));
            // The archetype row has no anchor of its own; the label is reused for the arrow and
            // list count, which toggle_group() rewrites whenever the group opens or closes.
            row->set_anchor(Value());
            QLabel* anchor = row->anchor_label();
            anchor->setTextFormat(Qt::PlainText);
            const std::int64_t lists = roster_variant_count(deck);
            anchor->setText(lists > 0 ? QString::fromUtf8("\u25b8 ") + roster_text(fealt::fealt_list_count(lists))
                                      : QString::fromLatin1(ROSTER_NO_LISTS));
            anchor->setAccessibleName(QString::fromLatin1(ROSTER_EXPAND_NAME));
            anchor->setToolTip(QString::fromLatin1(ROSTER_EXPAND_TOOLTIP));
            anchor->show();
            row->crafting_label()->setToolTip(QString::fromLatin1(ROSTER_TOTALS_TOOLTIP));
            row->copy_button()->setToolTip(QString::fromLatin1(ROSTER_COPY_TOTALS_TOOLTIP));
            list_->add_row(group);
            group->show();
            groups_.push_back(group);
            // Reopens a group that was open before the rebuild. The last argument leaves the
            // selection alone, so restore_selection() can still bring back an exact list.
            if (expanded_.contains(group->key())) toggle_group(group, true, false);
        }
    }
    // When the other decks are not expanded, the button closes the list; when they are, the loop
    // has already placed it.
    if (has_qualified && !model.expanded) add_extra_section(model);

    // The new range must exist before the old scroll position is put back. A position of 900 with
    // a new maximum of 400 ends at 400.
    list_->finish_rows();
    empty_note_->setVisible(model.decks.size() == 0);
    QScrollBar* bar = list_->verticalScrollBar();
    bar->setValue(std::clamp(scroll, bar->minimum(), bar->maximum()));
    // Comes last because it highlights rows, including the variant rows that the loop reopened.
    restore_selection();
}

// Builds both archetype rows and exact-list rows: the shared recommendation row comes first, then
// its labels are rewritten with the Fealt texts. Requires a non-null art cache.
RecommendationRowView* FealtPlayerDeckList::make_row(const Value& deck, const Value& visual, std::int64_t position,
                                                     QWidget* parent) {
    const auto [games, rate] = fealt::ranking_values(deck);
    static_cast<void>(games);
    // A deck without a rate passes 0.5 to the shared row model; the score on display is replaced
    // below by the Fealt model's own text. A name that is not a string becomes empty.
    const Value recommendation =
        Value::map({{"deck", deck["name"].is_string() ? deck["name"] : Value("")}, {"winrate", rate.value_or(0.5)}});
    advisor::RecommendationRowModel row_model = advisor::recommendation_row_model(position, recommendation, visual);
    const fealt::FealtDeckRowModel model = fealt::fealt_deck_row_model(deck, visual, data_, row_model.card_class);
    // The row takes its class icon, class key and class colours from the Fealt class.
    row_model.card_class = model.card_class;
    auto* row = new RecommendationRowView(row_model, *art_cache_, art_signals_, popup_, parent);
    connect(row, &RecommendationRowView::anchorRequested, this,
            guarded("roster anchor", [this](const QString& id) { Q_EMIT anchorRequested(id); }));
    // Plain text shows a deck name containing markup characters literally, while the record line
    // below is built as HTML and needs rich text.
    row->title_label()->setTextFormat(Qt::PlainText);
    row->title_label()->setText(roster_text(model.title));
    QLabel* record = row->crafting_label();
    record->setTextFormat(Qt::RichText);
    record->setText(roster_text(model.record_html));
    record->setWordWrap(true);
    record->setMaximumHeight(34);
    record->setStyleSheet(QStringLiteral("background:transparent;"));
    record->setToolTip(QString::fromLatin1(ROSTER_RECORD_TOOLTIP));
    record->show();
    row->dust_icon()->hide();
    row->craftable_label()->hide();
    row->meter()->hide();
    row->score_label()->setText(roster_text(model.rate_text));
    row->score_label()->setToolTip(QString::fromUtf8(ROSTER_RATE_TOOLTIP));
    // No strip means there are no cards to draw, so the row's stock placeholder gets the Fealt
    // model's wording instead.
    if (row->strip() == nullptr) {
        if (QLabel* placeholder = roster_placeholder(row); placeholder != nullptr) {
            placeholder->setText(roster_text(model.absent_list));
        }
    }
    row->set_card_layout(QStringLiteral("1 row"));
    // Fixed here because add_row() sees only the enclosing group and never sizes the rows within
    // it.
    row->setFixedHeight(ROSTER_ROW_HEIGHT);
    // The row must be able to take focus, or the Return, Enter and Space handling in eventFilter()
    // would not be reached.
    row->setFocusPolicy(Qt::StrongFocus);
    // Copying and tracking both need a deck code; a missing, empty or non-string one disables the
    // two buttons.
    const bool has_code = !roster_value_text(visual["deck_code"]).isEmpty();
    row->copy_button()->setEnabled(has_code);
    row->track_button()->setEnabled(has_code);
    return row;
}

// Without a value for `open` the state is flipped; with one it is set. The variant rows are made
// on the first call for a group that has lists, and later calls only show or hide them.
void FealtPlayerDeckList::toggle_group(PlayerDeckGroup* group, std::optional<bool> open, bool select_totals) {
    // Stands before the return for an empty group, so clicking an archetype without lists still
    // shows its totals.
    if (select_totals) select(group, std::nullopt);
    const bool expanded = open.value_or(!group->expanded());
    const std::int64_t lists = roster_variant_count(group->deck);
    if (lists == 0) return;
    if (!group->loaded()) {
        std::int64_t position = 0;
        for (const Value& variant : group->deck["variants"].items()) {
            ++position;
            const Value visual = visual_of(variant);
            RecommendationRowView* row = make_row(variant, visual, position, group->submenu());
            row->title_label()->hide();
            const bool has_code = !roster_value_text(visual["deck_code"]).isEmpty();
            row->copy_button()->setToolTip(QString::fromLatin1(has_code ? ROSTER_EXACT_COPY : ROSTER_EXACT_NO_CODE));
            const Value mask = variant["own_mask"];
            QPointer<PlayerDeckGroup> weak(group);
            // The handler keeps the variant's mask rather than its index, and select() looks the
            // mask up in the group's current deck.
            connect(row, &RecommendationRowView::clicked, this, guarded("roster exact click", [this, weak, mask] {
                        if (!weak.isNull()) select(weak, mask);
                    }));
            group->add_variant_row(row, mask);
            // The group was watched when it was added, before these rows existed, so each needs
            // its own filters for wheel and keys.
            list_->watch_row(row);
        }
        group->mark_loaded();
    }
    group->set_expanded(expanded);
    // The key outlives the group widget, which is how rebuild() knows which groups to open again.
    if (expanded) {
        expanded_.insert(group->key());
    } else {
        expanded_.erase(group->key());
    }
    group->main()->anchor_label()->setText(QString::fromUtf8(expanded ? "\u25be " : "\u25b8 ") +
                                           roster_text(fealt::fealt_list_count(lists)));
    list_->finish_rows();
    list_->viewport()->update();
    repaint_through_canvas(list_);
}

// A mask is looked up among the group's present variants. If none matches, as when a list has
// dropped out of refreshed data, the selection falls back to the archetype's totals.
void FealtPlayerDeckList::select(PlayerDeckGroup* group, const std::optional<Value>& mask) {
    std::optional<Value> chosen;
    Value variant;
    if (mask) {
        for (const Value& candidate : group->deck["variants"].items()) {
            if (candidate["own_mask"] == *mask) {
                chosen = candidate["own_mask"];
                variant = candidate;
                break;
            }
        }
    }
    // Set before show_record(), whose signature includes the selection. The mask stored is the one
    // found, not the one asked for.
    selection_ = Selection{group->key(), chosen};
    // Walks every group, so the earlier highlight goes wherever it was. The archetype row is
    // marked only for totals, and a variant row only when its mask is the chosen one.
    for (PlayerDeckGroup* each : groups_) {
        each->main()->set_selected(each == group && !chosen);
        const std::vector<RecommendationRowView*>& rows = each->variation_rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i]->set_selected(each == group && chosen && each->variant_masks()[i] == *chosen);
        }
    }
    const QString caption = roster_value_text(group->deck["name"]) +
                            QString::fromUtf8(chosen ? " \u00b7 Exact played list" : " \u00b7 All played lists");
    show_record(chosen ? variant : group->deck, caption);
}

// After a refresh the old selection is sought by group key. If it is gone, or there was none, the
// first group's totals are selected, so a list with groups always ends with a selection.
void FealtPlayerDeckList::restore_selection() {
    if (groups_.empty()) {
        selection_.reset();
        show_record(Value(), QString::fromLatin1(ROSTER_NO_SELECTION));
        return;
    }
    if (selection_) {
        for (PlayerDeckGroup* group : groups_) {
            if (group->key() == selection_->key) {
                select(group, selection_->mask);
                return;
            }
        }
    }
    select(groups_.front(), std::nullopt);
}

void FealtPlayerDeckList::clear_legend() {
    while (QLayoutItem* item = legend_->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget != nullptr) {
            // Hidden at once, since the deferred deletion would otherwise leave the old line
            // visible beneath the new ones.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void FealtPlayerDeckList::show_record(const Value& deck, const QString& caption) {
    OpponentsSignature signature{selection_, deck["games"], deck["winrate"], deck["wins"], deck["losses"],
                                 deck["matchups"]};
    // Skips rebuilding the wheel and legend when the selection and the figures are unchanged, as
    // after a refresh with the same data. The first call always passes, as there is no signature
    // yet.
    if (opponents_signature_ && *opponents_signature_ == signature) return;
    opponents_signature_ = std::move(signature);
    caption_->setText(caption);
    // Anything but a map, such as the null value used for "no selection", is passed on as a null
    // value.
    const advisor::PlayerWheelModel model = advisor::player_opponents_model(deck.is_map() ? deck : Value());
    wheel_->set_model(model);
    clear_legend();
    for (const advisor::PlayerLegendRow& entry : model.legend) {
        auto* line = new QWidget(record_panel_);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* icon = new QLabel(line);
        icon->setFixedSize(24, 24);
        const QPixmap pixmap = PremiumDonutView::class_icon(entry.class_key, 24);
        // Without an icon the label stays empty but keeps its 24 x 24 size, so the names remain
        // aligned.
        if (!pixmap.isNull()) icon->setPixmap(pixmap.scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        row->addWidget(icon);
        row->addWidget(roster_label(roster_text(entry.opponent), "color:#e8ddc7;background:transparent;", line, true), 1);
        row->addWidget(roster_label(roster_text(entry.numbers), "font-size:11px;color:#a3b7cd;background:transparent;", line));
        legend_->addWidget(line);
    }
    record_note_->setText(roster_text(model.note));
    record_panel_->update();
    summary_scroll_->viewport()->update();
}

void FealtPlayerDeckList::toggle_other_decks() {
    show_unqualified_ = !show_unqualified_;
    // A copy, because render() takes its data by reference and assigns data_ on the way; passing
    // the member itself would change the input while it is in use.
    const Value shown = data_;
    render(shown, player_name_);
    // The separator is the new one made by the rebuild; scrolling to it brings the start of the
    // other decks into view.
    if (show_unqualified_ && !separator_.isNull()) {
        list_->ensureWidgetVisible(separator_, 0, ROSTER_SEPARATOR_MARGIN);
    }
    list_->viewport()->update();
    repaint_through_canvas(list_);
}

// The index counts in the model's deck order kept in data_, not in rows on screen. An index out of
// range, or data without a deck list, does nothing.
void FealtPlayerDeckList::select_deck_index(int index) {
    const Value& decks = data_["decks"];
    if (!decks.is_sequence() || index < 0 || static_cast<std::size_t>(index) >= decks.size()) return;
    Q_EMIT deckRequested(roster_value_text(decks.at(static_cast<std::size_t>(index))["name"]));
}

void FealtPlayerDeckList::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    auto body = [this] {
        // A preview opened from a row could otherwise stay on screen after the page is gone.
        if (popup_ != nullptr) popup_->hide_preview();
    };
    run_guarded("roster hide", body);
}

}  // namespace lorvane::ui
