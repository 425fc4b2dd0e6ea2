/*
 * Stacks deck groups in a scroll area and keeps each group at a fixed height equal to its size
 * hint. A height change travels upward: a row's signal reaches refresh_height in its group, which
 * fixes the new height and emits preferredHeightChanged, and the list answers with refit. Clicks
 * and requests of variation rows are passed on as the group's own signals. The list keeps its
 * groups both in a vector and in a layout, which must agree in order, with the optional prefix
 * first and a stretch last.
 */
#include "ui/advisor/list/recommended_decks.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

#include "features/advisor/geometry/list_rules.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/core/slot_guard.h"
#include "ui/core/value_metatype.h"

namespace lorvane::ui {

namespace {

QString deck_list_text(const std::string& text) { return QString::fromStdString(text); }

// Takes a widget out of its layout at once and deletes it later, so that a
// rebuild neither flickers nor deletes a widget inside its own signal.
void deck_list_retire(QWidget* widget) {
    if (widget == nullptr) return;
    if (QWidget* parent = widget->parentWidget(); parent != nullptr && parent->layout() != nullptr) {
        parent->layout()->removeWidget(widget);
    }
    // Deletion waits for the event loop, so without this the widget would stay on screen, no
    // longer placed by any layout, until then.
    widget->hide();
    widget->deleteLater();
}

}  // namespace

RecommendationGroup::RecommendationGroup(RecommendationRowView* main, QWidget* parent, const QString& heading)
    : RecommendationGroup([main](QWidget*) { return main; }, parent, heading) {}

// The factory must return a row, not null, since refresh_height below reads its size hint. It runs
// in the body because this widget must already exist to serve as the row's parent.
RecommendationGroup::RecommendationGroup(const MainRow& make_main, QWidget* parent, const QString& heading)
    : QWidget(parent), main_(nullptr) {
    setStyleSheet(QStringLiteral("background:transparent;"));
    setFocusPolicy(Qt::NoFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    main_ = make_main(this);
    column->addWidget(main_);

    submenu_ = new QWidget(this);
    // The style sheet selects by this object name, so a changed name would lose the panel its
    // background and border.
    submenu_->setObjectName(QString::fromLatin1(DECK_VARIATIONS_NAME));
    submenu_->setAttribute(Qt::WA_StyledBackground);
    submenu_->setStyleSheet(QString::fromLatin1(DECK_VARIATIONS_STYLE));
    submenu_layout_ = new QVBoxLayout(submenu_);
    submenu_layout_->setContentsMargins(18, 5, 0, 5);
    submenu_layout_->setSpacing(2);
    heading_ = new QLabel(heading, submenu_);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setStyleSheet(QString::fromLatin1(DECK_VARIATIONS_HEADING_STYLE));
    submenu_layout_->addWidget(heading_);
    // An explicit hide keeps the panel closed when the group is shown, since Qt shows children
    // along with their parent unless they were hidden on purpose.
    submenu_->hide();
    column->addWidget(submenu_);

    connect(main_, &RecommendationRowView::preferredHeightChanged, this,
            guarded("deck group main height", [this](int) { refresh_height(); }));
    refresh_height();
}

RecommendationGroup::~RecommendationGroup() = default;

// Entries that are not sequences, or hold fewer than two items, are skipped, and items after the
// second are ignored: [a, b], [c], [d, e, f] gives (a, b) and (d, e). If `choices` is not a
// sequence, no pairs result and the old rows are still cleared.
void RecommendationGroup::set_variations(const Value& choices, cards::HearthstoneJsonCache& art_cache,
                                         CardDataSignals* art_signals, CardPreview* popup,
                                         const QString& card_layout) {
    std::vector<std::pair<Value, Value>> pairs;
    if (choices.is_sequence()) {
        for (const Value& choice : choices.items()) {
            if (choice.is_sequence() && choice.size() >= 2) pairs.emplace_back(choice.at(0), choice.at(1));
        }
    }
    set_variation_models(advisor::AdvisorViewModelBuilder::variations(pairs), art_cache, art_signals, popup,
                         card_layout);
}

void RecommendationGroup::set_variation_models(const std::vector<advisor::AdvisorVariantModel>& variants,
                                               cards::HearthstoneJsonCache& art_cache, CardDataSignals* art_signals,
                                               CardPreview* popup, const QString& card_layout) {
    loaded_ = true;
    // The member is emptied before the rows are retired, so a height computed from here on no
    // longer counts them.
    for (RecommendationRowView* row : std::exchange(variation_rows_, {})) deck_list_retire(row);
    for (const advisor::AdvisorVariantModel& variant : variants) {
        auto* row = new RecommendationRowView(variant.row, art_cache, art_signals, popup, submenu_);
        row->set_card_layout(card_layout);
        // Captured by value below, because `variants` is the caller's reference and may be gone
        // when a click comes.
        const QVariant recommendation = QVariant::fromValue(variant.row.recommendation);
        const QVariant visual = QVariant::fromValue(variant.row.visual);
        connect(row, &RecommendationRowView::clicked, this,
                guarded("deck variation click", [this, recommendation, visual] {
                    Q_EMIT variationSelected(recommendation, visual);
                }));
        connect(row, &RecommendationRowView::collectionRequested, this,
                guarded("deck variation collection", [this] { Q_EMIT collectionRequested(); }));
        connect(row, &RecommendationRowView::dustRequested, this,
                guarded("deck variation dust", [this](RecommendationRowView* asking) { Q_EMIT dustRequested(asking); }));
        connect(row, &RecommendationRowView::copied, this,
                guarded("deck variation copy", [this](const QString& code) { Q_EMIT copied(code); }));
        connect(row, &RecommendationRowView::preferredHeightChanged, this,
                guarded("deck variation height", [this](int) { refresh_height(); }));
        row->title_label()->setAccessibleName(deck_list_text(variant.accessible_name));
        row->title_label()->setToolTip(deck_list_text(variant.title_tooltip));
        submenu_layout_->addWidget(row);
        variation_rows_.push_back(row);
    }
    // Applies the remembered state to the new rows: an expanded group opens its panel now that it
    // has rows, or closes it if the list came back empty.
    set_expanded(expanded_);
}

void RecommendationGroup::set_expanded(bool expanded) {
    // Remembered even without rows, so that rows loaded later appear at once.
    expanded_ = expanded;
    submenu_->setVisible(expanded_ && !variation_rows_.empty());
    refresh_height();
}

void RecommendationGroup::set_main_visible(bool visible) {
    main_visible_ = visible;
    main_->setVisible(visible);
    refresh_height();
}

void RecommendationGroup::refresh_height() {
    // setFixedHeight sets minimum and maximum alike, so both must match to count as unchanged.
    // From a fixed 60, a hint of 60 returns silently, while 95 refixes the group and emits 95.
    const int height = sizeHint().height();
    // An unchanged height leaves the list's layout as it is.
    if (minimumHeight() == height && maximumHeight() == height) return;
    setFixedHeight(height);
    Q_EMIT preferredHeightChanged(height);
}

// isVisible would be false while the group or an ancestor is hidden, and the height would then
// leave out an open panel.
bool RecommendationGroup::panel_shown() const { return !submenu_->isHidden(); }

QSize RecommendationGroup::sizeHint() const {
    std::vector<int> hints;
    hints.reserve(variation_rows_.size());
    for (const RecommendationRowView* row : variation_rows_) hints.push_back(row->sizeHint().height());
    return {DECK_GROUP_WIDTH,
            advisor::group_height(main_visible_, main_->sizeHint().height(), panel_shown(), hints)};
}

RecommendedDecks::RecommendedDecks(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setWidgetResizable(true);
    content_ = new QWidget();
    content_->setStyleSheet(QStringLiteral("background:transparent;"));
    rows_layout_ = new QVBoxLayout(content_);
    rows_layout_->setContentsMargins(2, 2, 2, 2);
    rows_layout_->setSpacing(2);
    // Keeps the content at least as tall as its rows need, so that a long list scrolls instead of
    // being squeezed.
    rows_layout_->setSizeConstraint(QLayout::SetMinimumSize);
    rows_layout_->addStretch();
    setWidget(content_);
}

RecommendedDecks::~RecommendedDecks() = default;

void RecommendedDecks::addGroup(RecommendationGroup* group) {
    if (group == nullptr) return;
    groups_.push_back(group);
    // The last layout item is the stretch. With a prefix and two groups the count is 4, so a new
    // group goes in at 3.
    rows_layout_->insertWidget(rows_layout_->count() - 1, group);
    connect(group, &RecommendationGroup::preferredHeightChanged, this,
            guarded("deck list refit", [this](int) { refit(); }));
    // Groups handed back by clear_keeping are hidden and need this when added again.
    group->show();
    refit();
}

void RecommendedDecks::set_prefix(QWidget* widget) {
    if (widget == prefix_) return;
    // The old prefix only leaves the layout. It is neither hidden nor deleted here, which is left
    // to its owner.
    if (prefix_ != nullptr) rows_layout_->removeWidget(prefix_);
    prefix_ = widget;
    if (prefix_ != nullptr) rows_layout_->insertWidget(0, prefix_);
    refit();
}

void RecommendedDecks::clear() { (void)clear_keeping({}); }

std::vector<RecommendationGroup*> RecommendedDecks::clear_keeping(
    const std::function<bool(const RecommendationGroup&)>& keep) {
    std::vector<RecommendationGroup*> kept;
    for (RecommendationGroup* group : std::exchange(groups_, {})) {
        // Stops height reports from groups that have left, and keeps a group that is added again
        // from being connected twice.
        disconnect(group, nullptr, this, nullptr);
        if (keep && keep(*group)) {
            rows_layout_->removeWidget(group);
            group->hide();
            kept.push_back(group);
        } else {
            deck_list_retire(group);
        }
    }
    // Runs after the groups are out, so listeners to currentRowChanged already see an empty list.
    forget_current();
    refit();
    return kept;
}

void RecommendedDecks::reorder(const std::vector<RecommendationGroup*>& order) {
    if (order != groups_) {
        for (RecommendationGroup* group : groups_) rows_layout_->removeWidget(group);
        groups_ = order;
        for (RecommendationGroup* group : groups_) rows_layout_->insertWidget(rows_layout_->count() - 1, group);
        refit();
    }
    // The index would now point at another group, so it is dropped even when the order was the
    // same.
    forget_current();
}

void RecommendedDecks::forget_current() {
    const bool had_current = current_ != -1;
    current_ = -1;
    if (had_current) Q_EMIT currentRowChanged(-1);
}

void RecommendedDecks::setCurrentRow(int row) {
    // Normalised before the comparison, so an index out of range emits nothing when no row is
    // current.
    if (row < 0 || row >= count()) row = -1;
    if (row == current_) return;
    current_ = row;
    Q_EMIT currentRowChanged(row);
}

RecommendationGroup* RecommendedDecks::group(int row) const {
    if (row < 0 || row >= count()) return nullptr;
    return groups_[static_cast<std::size_t>(row)];
}

void RecommendedDecks::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key != Qt::Key_Up && key != Qt::Key_Down) || groups_.empty()) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    auto body = [this, key] {
        const int next = advisor::step_row(current_, count(), key == Qt::Key_Down ? 1 : -1);
        setCurrentRow(next);
        // Looked up after setCurrentRow, whose listeners may have changed the groups or their
        // heights.
        if (RecommendationGroup* target = group(next)) {
            // The scroll range must know the latest heights before it can
            // bring the group into view.
            rows_layout_->activate();
            ensureWidgetVisible(target, 0, DECK_LIST_SCROLL_MARGIN);
        }
    };
    run_guarded("deck list keys", body);
}

void RecommendedDecks::refit() {
    // Without this, activate would do nothing on a layout that is not marked as changed.
    rows_layout_->invalidate();
    rows_layout_->activate();
    content_->updateGeometry();
}

}  // namespace lorvane::ui
