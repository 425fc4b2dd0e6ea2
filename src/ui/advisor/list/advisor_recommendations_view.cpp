/*
 * Builds the recommendations page in two steps and then repaints it from models: the constructor
 * lays out an empty column, build_body fills it once, and later calls write into the widgets made
 * there. set_model is the centre: it updates the rows in place or clears the list and refills it,
 * taking back hidden groups of matching shape before making new ones. ranking_widgets_,
 * ranking_groups_ and ranking_made_ run in parallel, and a row's index is its place in them. User
 * actions leave as signals.
 */
#include "ui/advisor/list/advisor_recommendations_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QSplitterHandle>
#include <QVBoxLayout>

#include <algorithm>

#include "base/error.h"
#include "features/advisor/geometry/list_rules.h"
#include "ui/advisor/advisor_hero.h"
#include "ui/advisor/list/advisor_empty_journal.h"
#include "ui/advisor/list/recommended_decks.h"
#include "ui/advisor/rows/current_deck_slot.h"
#include "ui/advisor/rows/deck_budget_filter.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/advisor/rows/track_deck_button.h"
#include "ui/advisor/wheel/premium_donut_view.h"
#include "ui/core/slot_guard.h"
#include "ui/core/value_metatype.h"
#include "ui/shell/widget_factory.h"
#include "ui/theme/style.h"
#include "ui/widgets/card_preview.h"
#include "ui/widgets/class_icons.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {

namespace {

// The most groups kept hidden for later models: two lists' worth.
constexpr std::size_t RANKING_SPARE_LIMIT = 10;

QString recs_view_text(const std::string& text) { return QString::fromStdString(text); }

// Gives an empty text when the value is no map or the member is no string, so callers can treat
// empty as "not there" without checking types first.
std::string recs_member_text(const Value& map, std::string_view key) {
    if (!map.is_map()) return {};
    const Value& item = map[key];
    return item.is_string() ? item.as_string() : std::string();
}

}  // namespace

AdvisorMixPanel::AdvisorMixPanel(QWidget* parent) : QFrame(parent) {}

// The signal goes out after the base class has handled the event. The view answers it by fitting
// the wheel, which can resize this panel again; resize_mix_panel guards against that loop.
void AdvisorMixPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    auto body = [this] { Q_EMIT resized(); };
    run_guarded("advisor mix panel resize", body);
}

// Only the page layout is made here; the widgets come with build_body. An empty factory is
// replaced by the standard label or button function, so the build code can call both without a
// check. The cache is held by reference and must outlive the view.
AdvisorRecommendationsView::AdvisorRecommendationsView(cards::HearthstoneJsonCache& art_cache,
                                                       CardDataSignals* art_signals, CardPreview* popup,
                                                       LabelFactory label_factory, ButtonFactory button_factory,
                                                       QWidget* parent)
    : QWidget(parent),
      art_cache_(art_cache),
      art_signals_(art_signals),
      popup_(popup),
      label_(label_factory ? std::move(label_factory) : LabelFactory(&ui::label)),
      button_(button_factory ? std::move(button_factory) : ButtonFactory(&ui::button)) {
    setObjectName(QStringLiteral("page"));
    page_layout_ = new QVBoxLayout(this);
    page_layout_->setContentsMargins(0, 0, 0, 0);
    page_layout_->setSpacing(12);
}

AdvisorRecommendationsView::~AdvisorRecommendationsView() = default;

// Widgets are appended to the page, so the captain stands above the body only if this runs before
// build_body. A null widget is ignored.
void AdvisorRecommendationsView::add_captain(QWidget* widget) {
    if (widget != nullptr) page_layout_->addWidget(widget);
}

// Guards the methods that touch the body's widgets, which exist only after build_body.
void AdvisorRecommendationsView::require_body() const {
    if (!built_) throw StateError(ADVISOR_WIDGETS_MISSING);
}

// May run once; a second call throws before anything is created. The saved splitter sizes, card
// layout and budget mode are applied while building, ahead of the connections at the end, so
// restoring them is not reported as a user's change.
void AdvisorRecommendationsView::build_body(const QString& layout, const QList<int>& sizes, const QString& budget) {
    if (built_) throw StateError(ADVISOR_WIDGETS_BUILT);
    built_ = true;

    build_hero();

    advisor_split_ = new QSplitter(Qt::Horizontal, this);
    advisor_split_->setObjectName(QStringLiteral("page"));
    advisor_split_->setMinimumHeight(512);
    advisor_split_->setChildrenCollapsible(false);
    advisor_split_->setHandleWidth(8);
    // The mix panel has to be built first: each build step adds its widget to the splitter, and
    // the stretch factors and sizes below count on the mix at index 0 and the ranking at index 1.
    build_mix_panel();
    build_ranking_column(budget);
    advisor_split_->setStretchFactor(0, 1);
    advisor_split_->setStretchFactor(1, 1);
    advisor_split_->setSizes(sizes);
    // Handle 1 is the one between the two panes; Qt keeps handle 0, left of the first pane,
    // hidden.
    if (QSplitterHandle* handle = advisor_split_->handle(1)) {
        handle->setCursor(Qt::SplitHCursor);
        handle->setToolTip(QString::fromLatin1(ADVISOR_SPLIT_TOOLTIP));
    }
    // The splitter starts hidden and the empty journal visible. Both have stretch 1 in the page,
    // and set_model shows one or the other, so the visible one takes the remaining height.
    advisor_split_->hide();
    page_layout_->addWidget(advisor_split_, 1);

    advisor_empty_ = new AdvisorEmptyJournal(this);
    page_layout_->addWidget(advisor_empty_, 1);

    // A saved layout name that is not in the list falls back to the automatic one instead of being
    // handed to the combo box.
    bool known = false;
    for (const char* item : ADVISOR_CARD_LAYOUTS) known = known || layout == QLatin1String(item);
    card_layout_->setCurrentText(known ? layout : QString::fromLatin1(ADVISOR_CARD_LAYOUT_AUTO));

    connect(mix_panel_, &AdvisorMixPanel::resized, this,
            guarded("advisor mix resize", [this] { resize_mix_panel(); }));
    // The wheel is fitted to the new width first, then the sizes are reported for the owner to
    // keep.
    connect(advisor_split_, &QSplitter::splitterMoved, this, guarded("advisor split moved", [this](int, int) {
                resize_mix_panel();
                Q_EMIT mixSizesChanged(advisor_split_->sizes());
            }));
    // Scrolling moves the rows away under a resting pointer, so a card preview still open would
    // belong to a row that is no longer there.
    connect(rankings_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            guarded("advisor list scrolled", [this](int) {
                if (popup_ != nullptr) popup_->hide_preview();
            }));
    // Code that changes the current row without a user's choice blocks the list's signals, so that
    // this relay stays quiet.
    connect(rankings_, &RecommendedDecks::currentRowChanged, this,
            guarded("advisor row changed", [this](int row) { Q_EMIT rowSelected(row); }));
    connect(deck_budget_filter_, &DeckBudgetFilter::changed, this,
            guarded("advisor budget", [this](const QString& mode) { Q_EMIT budgetChanged(mode); }));
    connect(current_deck_slot_, &CurrentDeckSlot::cleared, this,
            guarded("advisor current cleared", [this] { Q_EMIT currentCleared(); }));
    connect(card_layout_, &QComboBox::currentTextChanged, this,
            guarded("advisor card layout", [this](const QString& mode) { Q_EMIT cardLayoutChanged(mode); }));
    connect(advisor_empty_, &AdvisorEmptyJournal::alchemyRequested, this,
            guarded("advisor alchemy", [this] { Q_EMIT alchemyRequested(); }));
}

// The hero is a hidden child of the page and is not put into the page layout. Its widgets exist
// all the same, so present_hero can write to them and port can hand them out.
void AdvisorRecommendationsView::build_hero() {
    advisor_hero_ = new AdvisorHero(this, "", 164);
    advisor_hero_->setFixedWidth(250);
    advisor_hero_->hide();
    auto* column = new QVBoxLayout(advisor_hero_);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(3);

    auto* top = new QHBoxLayout();
    hero_class_icon_ = new ClassIconLabel(&art_cache_, "MAGE", advisor_hero_);
    hero_class_icon_->setFixedSize(24, 24);
    top->addWidget(hero_class_icon_);
    top->addWidget(label_(QStringLiteral("CHARTED ROUTE"), QStringLiteral("eyebrow"), advisor_hero_));
    top->addStretch();
    column->addLayout(top);

    hero_deck_name_ = label_(QStringLiteral("No recommendations yet"), QStringLiteral("title"), advisor_hero_);
    hero_deck_name_->setWordWrap(true);
    hero_deck_name_->setStyleSheet(QStringLiteral("font-size:19px;font-weight:600;color:#fff0cd;"));
    column->addWidget(hero_deck_name_);

    hero_summary_ = label_(QStringLiteral("Record matches to chart your opponent field."), QStringLiteral("muted"),
                           advisor_hero_);
    hero_summary_->setWordWrap(true);
    hero_summary_->setStyleSheet(QStringLiteral("font-size:11px;color:#b8c8d9;"));
    column->addWidget(hero_summary_);

    auto* score = new QHBoxLayout();
    hero_farm_value_ = label_(QString::fromUtf8("\u2014"), QStringLiteral("metric"), advisor_hero_);
    hero_farm_value_->setStyleSheet(QStringLiteral("font-size:22px;color:#f0ddb4;"));
    score->addWidget(hero_farm_value_);
    hero_advantage_help_ = new HelpButton(QString::fromLatin1(ADVISOR_ADVANTAGE_TITLE),
                                          QString::fromLatin1(ADVISOR_ADVANTAGE_HELP), {}, advisor_hero_);
    score->addWidget(hero_advantage_help_);
    score->addStretch();
    column->addLayout(score);

    // The bar runs to 10 and starts at 0; it is hidden and takes no place in the column.
    hero_farm_bar_ = new FarmScoreBar(advisor_hero_);
    hero_farm_bar_->set_maximum(10.0);
    hero_farm_bar_->set_score(0.0);
    hero_farm_bar_->hide();

    // This label and edge_summary_ have no Qt parent to delete them, so smart pointers own them.
    // They stay hidden because a parentless widget would open as a window of its own.
    hero_farm_tier_.reset(label_(QStringLiteral("0 = even field"), QStringLiteral("muted"), nullptr));
    hero_farm_tier_->hide();

    hero_collection_summary_ =
        label_(QStringLiteral("Sync collection to check cards."), QStringLiteral("muted"), advisor_hero_);
    hero_collection_summary_->setWordWrap(true);
    hero_collection_summary_->setStyleSheet(QStringLiteral("font-size:10px;color:#d5bc83;"));
    column->addWidget(hero_collection_summary_);

    hero_copy_button_ = button_(QStringLiteral("Copy deck code"), [this] { Q_EMIT copyRequested(); }, true,
                                advisor_hero_);
    hero_copy_button_->setStyleSheet(QStringLiteral("padding:2px 8px;min-height:0;font-size:11px;"));
    hero_copy_button_->setFixedHeight(24);
    column->addWidget(hero_copy_button_, 0, Qt::AlignLeft);

    edge_summary_.reset(label_(QString(), QString(), nullptr));
    edge_summary_->hide();
}

// Builds the left pane: a scroll area around a panel that holds the heading, the wheel and the
// legend. The panel's width follows the viewport, but not below 250 pixels.
void AdvisorRecommendationsView::build_mix_panel() {
    mix_scroll_ = new QScrollArea(advisor_split_);
    mix_scroll_->setWidgetResizable(true);
    mix_scroll_->setMinimumWidth(260);
    mix_scroll_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:0;}"));
    mix_scroll_->viewport()->setAutoFillBackground(false);

    mix_panel_ = new AdvisorMixPanel();
    mix_panel_->setObjectName(QStringLiteral("artPanel"));
    mix_panel_->setMinimumWidth(250);
    auto* column = new QVBoxLayout(mix_panel_);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->addWidget(label_(QString::fromLatin1(ADVISOR_MIX_TITLE), QString(), mix_panel_));
    mix_help_ = new HelpButton(QString::fromLatin1(ADVISOR_MIX_TITLE), QString::fromUtf8(ADVISOR_MIX_HELP), {},
                               mix_panel_);
    header->addWidget(mix_help_);
    header->addStretch();
    header->addWidget(label_(QStringLiteral("Share of field"), QStringLiteral("muted"), mix_panel_));
    column->addLayout(header);

    // A starting height only; resize_mix_panel replaces it as soon as the panel gets a size.
    mix_donut_ = new PremiumDonutView(package_asset(ADVISOR_MIX_TEXTURE), mix_panel_);
    mix_donut_->setFixedHeight(260);
    column->addWidget(mix_donut_);

    mix_details_ = new QWidget(mix_panel_);
    mix_details_->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* details = new QVBoxLayout(mix_details_);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(12);
    // Stays empty here; present_legend fills it with one line widget per opponent.
    mix_legend_ = new QVBoxLayout();
    mix_legend_->setSpacing(9);
    details->addLayout(mix_legend_);
    column->addWidget(mix_details_);
    column->addStretch();

    // Called once the panel has its layout, as QScrollArea expects. It takes ownership of the
    // panel and switches the panel's automatic background fill on, which is why the fill is
    // switched off again right after.
    mix_scroll_->setWidget(mix_panel_);
    // The panel's sheet paints its ground; the scroll area's fill stays off.
    mix_panel_->setAutoFillBackground(false);
    advisor_split_->addWidget(mix_scroll_);
}

// Builds the right pane, where the list takes the height that the budget note leaves free. The
// note starts hidden and without text.
void AdvisorRecommendationsView::build_ranking_column(const QString& budget) {
    auto* ranking = new QWidget(advisor_split_);
    ranking->setStyleSheet(QStringLiteral("background:transparent;"));
    ranking->setMinimumWidth(380);
    auto* column = new QVBoxLayout(ranking);
    column->setContentsMargins(14, 0, 0, 0);
    column->setSpacing(8);

    deck_budget_empty_ = new QLabel(ranking);
    deck_budget_empty_->setTextFormat(Qt::PlainText);
    deck_budget_empty_->setWordWrap(true);
    deck_budget_empty_->setStyleSheet(QStringLiteral(
        "color:#c8b485;background:#10202e;border:1px solid #5b5038;border-radius:9px;padding:12px;font-size:12px;"));
    deck_budget_empty_->hide();
    column->addWidget(deck_budget_empty_);

    rankings_ = new RecommendedDecks(ranking);
    rankings_->setObjectName(QStringLiteral("deckRankings"));
    rankings_->setStyleSheet(QStringLiteral("QScrollArea#deckRankings{background:transparent;border:0;}"));
    rankings_->viewport()->setAutoFillBackground(false);
    rankings_->verticalScrollBar()->setSingleStep(24);
    column->addWidget(rankings_, 1);

    // The combo box is hidden and outside the column: it holds the chosen mode, which
    // row_card_layout reads, and announces its changes.
    card_layout_ = new QComboBox(ranking);
    for (const char* item : ADVISOR_CARD_LAYOUTS) card_layout_->addItem(QString::fromLatin1(item));
    card_layout_->setAccessibleName(QStringLiteral("Card layout"));
    card_layout_->hide();

    deck_budget_filter_ = new DeckBudgetFilter(budget, ranking);

    // The current deck goes in as the list's prefix and not through addGroup. It has no entry in
    // ranking_groups_, so row indexes start at the first recommendation.
    current_deck_slot_ = new CurrentDeckSlot(ranking);
    rankings_->set_prefix(current_deck_slot_);

    recommendation_count_ = label_(QStringLiteral("0 recommendations"), QStringLiteral("muted"), ranking);
    recommendation_count_->hide();

    advisor_split_->addWidget(ranking);
}

// Collects what should survive the next model: the selected deck, whether its group is open, the
// exact variant and the scroll position. It has to be called before set_model, which drops the
// rows and active_choice_.
advisor::AdvisorSelectionState AdvisorRecommendationsView::selection_state() const {
    require_body();
    advisor::AdvisorSelectionState state;
    const int row = rankings_->currentRow();
    // A current row of -1, or one beyond the groups, leaves deck and expanded at their defaults.
    if (row >= 0 && row < static_cast<int>(ranking_groups_.size())) {
        const auto index = static_cast<std::size_t>(row);
        state.deck = recs_member_text(ranking_widgets_[index]->recommendation(), "deck");
        state.expanded = ranking_groups_[index]->expanded();
    }
    if (active_choice_) {
        const std::string identity = recs_member_text(active_choice_->first, "deck_identity");
        // A choice without an identity is left out, so that an empty text is not taken for a
        // variant to look for.
        if (!identity.empty()) state.exact_identity = identity;
    }
    state.scroll = rankings_->verticalScrollBar()->value();
    return state;
}

// Rows know only concrete layouts, so the automatic mode becomes "1 row" here. The combo box keeps
// the automatic mode itself as the user's setting.
QString AdvisorRecommendationsView::row_card_layout() const {
    const QString mode = card_layout_->currentText();
    return mode == QLatin1String(ADVISOR_CARD_LAYOUT_AUTO) ? QStringLiteral("1 row") : mode;
}

// Shared by the ranked rows and the current deck's row. The row asking for dust is passed along so
// that the receiver knows which one it was.
void AdvisorRecommendationsView::relay_row(RecommendationRowView* row) {
    connect(row, &RecommendationRowView::collectionRequested, this,
            guarded("advisor row collection", [this] { Q_EMIT collectionRequested(); }));
    connect(row, &RecommendationRowView::dustRequested, this,
            guarded("advisor row dust", [this](RecommendationRowView* asking) { Q_EMIT dustRequested(asking); }));
}

// Tells whether a group can be given a new model without carrying over anything from its last use.
// Loaded or open variations, an affinity scope, stored choices, another heading, hovering or
// changed colours rule it out. The colours are compared with those that keep_ranking noted, so a
// row recoloured since then is not reused.
bool AdvisorRecommendationsView::ranking_as_made(const RankingMade& made) {
    const RecommendationGroup* group = made.group;
    if (group == nullptr || group->loaded() || group->expanded() || group->affinity_scope) return false;
    if (!group->advisor_choices.is_map() || group->advisor_choices.size() != 0) return false;
    if (group->heading()->text() != QLatin1String(DECK_VARIATIONS_HEADING)) return false;
    // The row's anchor line and selection come back with the next model
    // (present_row); its collection line is its owner's, who presents the
    // lines of every row again after each model.
    const RecommendationRowView* row = group->main();
    return row != nullptr && !row->hovered() && row->class_base_color == made.base && row->accent_color == made.accent;
}

// The handlers capture the index and the deck name by value. A group that moves from place 4 to
// place 1 must therefore be wired anew, or its click would still select 4. retake_ranking removes
// the old connections before this runs.
void AdvisorRecommendationsView::wire_ranking(RecommendationRowView* row, RecommendationGroup* group, int index) {
    const QString deck = recs_view_text(recs_member_text(row->recommendation(), "deck"));
    connect(row, &RecommendationRowView::clicked, this,
            guarded("advisor main row click", [this, index] { Q_EMIT archetypeSelected(index); }));
    connect(row, &RecommendationRowView::copied, this, guarded("advisor main row copy", [this, deck](const QString&) {
                Q_EMIT codeCopied(QStringLiteral("archetype"), deck);
            }));
    relay_row(row);
    connect(group, &RecommendationGroup::variationSelected, this,
            guarded("advisor variation", [this](const QVariant& recommendation, const QVariant& visual) {
                Q_EMIT variantSelected(recommendation, visual);
            }));
    connect(group, &RecommendationGroup::collectionRequested, this,
            guarded("advisor variation collection", [this] { Q_EMIT collectionRequested(); }));
    connect(group, &RecommendationGroup::dustRequested, this,
            guarded("advisor variation dust", [this](RecommendationRowView* asking) { Q_EMIT dustRequested(asking); }));
    // A copied variation is reported as "exact" without a deck name, while the main row above
    // reports "archetype" with the name it had when wired.
    connect(group, &RecommendationGroup::copied, this, guarded("advisor variation copy", [this](const QString&) {
                Q_EMIT codeCopied(QStringLiteral("exact"), QString());
            }));
}

// Shows either the journal or the split and brings the list in line with the model's groups.
// Updating in place is tried first; otherwise the list is emptied and each group comes from the
// spares or is made new. Selection and scroll position are not restored here: restore_row and
// restore_scroll do that afterwards.
void AdvisorRecommendationsView::set_model(const advisor::AdvisorPageModel& model) {
    require_body();
    advisor_empty_->set_model(model.empty_journal);
    advisor_empty_->setVisible(!model.visible);
    advisor_split_->setVisible(model.visible);
    if (present_in_place(model)) return;
    // Groups that are still as they were made wait, hidden, for a row model
    // of the same shape, which the row then presents in place; they come
    // back with every connection made anew. The others go.
    std::vector<RankingMade> spare = std::exchange(ranking_spare_, {});
    {
        // Moved into a local, so ranking_made_ is empty when keep_ranking starts to fill it again.
        std::vector<RankingMade> made = std::exchange(ranking_made_, {});
        std::vector<RecommendationGroup*> kept;
        {
            // Emptying the list may change its current row; blocked, that does not go out as a
            // rowSelected nobody asked for.
            const QSignalBlocker quiet(rankings_);
            kept = rankings_->clear_keeping([&made](const RecommendationGroup& group) {
                // A group without a record in made is not kept, because there is nothing to
                // compare it with.
                const auto found = std::find_if(made.begin(), made.end(),
                                                [&group](const RankingMade& entry) { return entry.group == &group; });
                return found != made.end() && ranking_as_made(*found);
            });
        }
        // Dropped at once, since these vectors still point to groups the list has just let go.
        ranking_widgets_.clear();
        ranking_groups_.clear();
        active_choice_.reset();
        // Groups kept now go behind the older spares, so the vector runs from oldest to newest,
        // which the trimming at the end relies on. The lookup needs no check for a miss as long as
        // clear_keeping returns only groups the predicate accepted.
        for (RecommendationGroup* group : kept) {
            const auto found = std::find_if(made.begin(), made.end(),
                                            [group](const RankingMade& entry) { return entry.group == group; });
            spare.push_back(std::move(*found));
        }
    }
    const QString layout = row_card_layout();
    ranking_widgets_.reserve(model.groups.size());
    ranking_groups_.reserve(model.groups.size());
    ranking_made_.reserve(model.groups.size());
    int index = 0;
    for (const advisor::AdvisorGroupModel& group_model : model.groups) {
        RecommendationRowView* row = nullptr;
        RecommendationGroup* group = nullptr;
        // The oldest spare of the right shape is taken. Entries already used have a null group and
        // are passed over, so one group cannot serve two rows.
        const auto again = std::find_if(spare.begin(), spare.end(), [&group_model](const RankingMade& entry) {
            return entry.group != nullptr && advisor::same_row_shape(entry.model, group_model.row);
        });
        if (again != spare.end()) {
            // The exchange marks the entry as used by leaving null behind; the erase_if after the
            // loop removes it.
            group = std::exchange(again->group, nullptr);
            row = retake_ranking(group, group_model);
        } else {
            // Made inside the list's content, so that joining the list does
            // not move the row under another style sheet.
            row = new RecommendationRowView(group_model.row, art_cache_, art_signals_, popup_, rankings_->content());
            group = new RecommendationGroup(row, rankings_->content());
        }
        // Wired only now, because retake_ranking cuts connections, and with the index this group
        // has in the new list.
        wire_ranking(row, group, index);
        row->set_card_layout(layout);
        rankings_->addGroup(group);
        // Comes last, because it records the row's colours as the state that later reuse is
        // measured against.
        keep_ranking(row, group, group_model);
        ++index;
    }
    // The newest of those left over wait for a later model; the rest go.
    std::erase_if(spare, [](const RankingMade& entry) { return entry.group == nullptr; });
    // With 13 spares, kept is 10: the loop deletes entries 0 to 2 and the last 10 stay. With 4
    // spares, kept is 4 and the loop does not run. Writing i + kept keeps the unsigned arithmetic
    // from going below zero.
    const std::size_t kept = std::min(spare.size(), RANKING_SPARE_LIMIT);
    for (std::size_t i = 0; i + kept < spare.size(); ++i) spare[i].group->deleteLater();
    ranking_spare_.assign(std::make_move_iterator(spare.end() - static_cast<std::ptrdiff_t>(kept)),
                          std::make_move_iterator(spare.end()));
}

// Gives an existing group a new row model. The null receivers cut the listed signals from
// everyone; without that, each reuse would add a further connection and one click would be
// reported several times, also under old indexes. Listeners outside this class have to connect to
// the rows again after each model.
RecommendationRowView* AdvisorRecommendationsView::retake_ranking(RecommendationGroup* group,
                                                                 const advisor::AdvisorGroupModel& group_model) {
    RecommendationRowView* row = group->main();
    // Nobody else hears the rows of the last model.
    disconnect(row, &RecommendationRowView::clicked, nullptr, nullptr);
    disconnect(row, &RecommendationRowView::doubleClicked, nullptr, nullptr);
    disconnect(row, &RecommendationRowView::anchorRequested, nullptr, nullptr);
    disconnect(row, &RecommendationRowView::copied, nullptr, nullptr);
    disconnect(row, &RecommendationRowView::collectionRequested, nullptr, nullptr);
    disconnect(row, &RecommendationRowView::dustRequested, nullptr, nullptr);
    disconnect(group, &RecommendationGroup::variationSelected, nullptr, nullptr);
    disconnect(group, &RecommendationGroup::collectionRequested, nullptr, nullptr);
    disconnect(group, &RecommendationGroup::dustRequested, nullptr, nullptr);
    disconnect(group, &RecommendationGroup::copied, nullptr, nullptr);
    row->present_row(group_model.row);
    // The current deck may have changed since the row was made.
    row->track_button()->refresh();
    return row;
}

// Enters a finished group into the three parallel vectors, which must be extended together because
// an index into one is used for the others. Visibility is touched only when it differs, which
// spares an unchanged group the call. The colours are read after the row has its model.
void AdvisorRecommendationsView::keep_ranking(RecommendationRowView* row, RecommendationGroup* group,
                                              const advisor::AdvisorGroupModel& group_model) {
    if (group->main_visible() != group_model.main_visible) group->set_main_visible(group_model.main_visible);
    ranking_widgets_.push_back(row);
    ranking_groups_.push_back(group);
    ranking_made_.push_back({group, group_model.row, row->class_base_color, row->accent_color});
}

// Updates the list without rebuilding it, for all rows or for none: the checks finish before the
// first change, so a false answer leaves the list untouched for set_model's other path.
bool AdvisorRecommendationsView::present_in_place(const advisor::AdvisorPageModel& model) {
    // Only when every group of the list is still as it was made and the next
    // model has a row of the same shape at its place.
    const std::size_t size = model.groups.size();
    // An empty model goes the other way, where the list is cleared. After clear_rows ranking_made_
    // is empty, so the sizes differ and the rows are built anew.
    if (size == 0 || ranking_made_.size() != size || rankings_->count() != static_cast<int>(size)) return false;
    for (std::size_t i = 0; i < size; ++i) {
        const RankingMade& made = ranking_made_[i];
        if (made.group == nullptr || rankings_->group(static_cast<int>(i)) != made.group || !ranking_as_made(made) ||
            !advisor::same_row_shape(made.model, model.groups[i].row)) {
            return false;
        }
    }
    // The groups keep their place in the list: nothing is hidden, shown or
    // laid out again, and a row repaints only what its new model changes.
    {
        // The old selection is dropped quietly; restore_row sets the one that fits the new model.
        const QSignalBlocker quiet(rankings_);
        rankings_->forget_current();
    }
    // Moved out before the loop, because keep_ranking appends a fresh record for each group;
    // otherwise old and new records would stand in the same vector.
    const std::vector<RankingMade> made = std::exchange(ranking_made_, {});
    ranking_widgets_.clear();
    ranking_groups_.clear();
    active_choice_.reset();
    const QString layout = row_card_layout();
    for (std::size_t i = 0; i < size; ++i) {
        RecommendationGroup* group = made[i].group;
        RecommendationRowView* row = retake_ranking(group, model.groups[i]);
        // The place is unchanged, but the deck name may differ, and retake_ranking has just
        // removed the old connections.
        wire_ranking(row, group, static_cast<int>(i));
        row->set_card_layout(layout);
        keep_ranking(row, group, model.groups[i]);
    }
    return true;
}

// Selects the model's row with the list's signals blocked, so no rowSelected follows. A model
// without a selected row changes nothing.
void AdvisorRecommendationsView::restore_row(const advisor::AdvisorPageModel& model) {
    require_body();
    if (!model.selected_row) return;
    const QSignalBlocker quiet(rankings_);
    rankings_->setCurrentRow(static_cast<int>(*model.selected_row));
}

// Needs the rows in the list first: a scroll bar limits a value to its present range, so a
// position set on a shorter list would be cut down. A changed value also closes the card preview
// through the scroll connection.
void AdvisorRecommendationsView::restore_scroll(const advisor::AdvisorPageModel& model) {
    require_body();
    if (model.restore_scroll) rankings_->verticalScrollBar()->setValue(static_cast<int>(*model.restore_scroll));
}

// Texts, score and copy button are set in either case. With empty set, the hero's class and the
// edge tooltip keep what the last deck gave them.
void AdvisorRecommendationsView::present_hero(const advisor::AdvisorHeroModel& model, bool empty) {
    require_body();
    hero_deck_name_->setText(recs_view_text(model.name));
    hero_farm_value_->setText(recs_view_text(model.score_text));
    hero_farm_bar_->set_score(model.score);
    hero_farm_tier_->setText(recs_view_text(model.tier));
    hero_summary_->setText(recs_view_text(model.summary));
    hero_class_icon_->set_card_class(model.card_class.value_or(std::string()));
    hero_copy_button_->setEnabled(model.copy_enabled);
    edge_summary_->setText(recs_view_text(model.edge));
    if (!empty) {
        advisor_hero_->set_class(model.card_class.value_or(std::string()));
        edge_summary_->setToolTip(recs_view_text(model.edge_tooltip));
    }
}

// Sets the wheel, its legend and the count text together. For a mere change of the highlighted
// part, present_wheel_selection below leaves the legend alone.
void AdvisorRecommendationsView::present_wheel(const advisor::OpponentWheelModel& model,
                                               const std::vector<advisor::AdvisorLegendRow>& legend,
                                               const QString& count_text) {
    require_body();
    mix_donut_->set_model(model);
    present_legend(legend);
    recommendation_count_->setText(count_text);
}

void AdvisorRecommendationsView::present_wheel_selection(const advisor::OpponentWheelModel& model) {
    require_body();
    mix_donut_->set_selection(model);
}

void AdvisorRecommendationsView::present_legend(const std::vector<advisor::AdvisorLegendRow>& rows) {
    require_body();
    // Equal rows are left standing. The count is compared as well, so lines are built again if the
    // layout no longer holds what legend_rows_ says.
    if (rows == legend_rows_ && mix_legend_->count() == static_cast<int>(rows.size())) return;
    // takeAt hands the layout item over, so it is deleted here. Its widget is deleted later
    // through the event loop and is hidden now, so that it does not show beneath the new lines
    // until then.
    while (QLayoutItem* item = mix_legend_->takeAt(0)) {
        if (QWidget* line = item->widget()) {
            line->hide();
            line->deleteLater();
        }
        delete item;
    }
    for (const advisor::AdvisorLegendRow& row : rows) {
        auto* line = new QWidget(mix_details_);
        line->setStyleSheet(QStringLiteral("background:transparent;"));
        auto* items = new QHBoxLayout(line);
        items->setContentsMargins(0, 0, 0, 0);
        items->setSpacing(9);
        auto* dot = new QLabel(QString::fromUtf8("\u25CF"), line);
        dot->setTextFormat(Qt::PlainText);
        dot->setStyleSheet(QStringLiteral("color:%1;font-size:9px;").arg(recs_view_text(row.color)));
        items->addWidget(dot);
        // The stretch of 1 gives the name the spare width, which pushes the share to the right
        // edge.
        items->addWidget(label_(recs_view_text(row.opponent), QString(), line), 1);
        items->addWidget(label_(recs_view_text(row.share), QStringLiteral("muted"), line));
        mix_legend_->addWidget(line);
    }
    legend_rows_ = rows;
}

// Puts the deck into the slot and wires the row that results; when the slot has no row, there is
// nothing to wire. Each call connects again, so it counts on set_deck leaving a row without
// earlier connections from here.
void AdvisorRecommendationsView::present_current(const Value& recommendation, const std::optional<Value>& visual) {
    require_body();
    current_deck_slot_->set_deck(recommendation, visual, art_cache_, art_signals_, popup_);
    RecommendationRowView* row = current_deck_slot_->row();
    if (row == nullptr) return;
    relay_row(row);
    connect(row, &RecommendationRowView::copied, this, guarded("advisor current copy", [this](const QString&) {
                Q_EMIT codeCopied(QStringLiteral("current"), QString());
            }));
    // The handlers hold copies, so a later click reports the deck as it was presented, even if the
    // caller's values have changed. A missing visual is sent as a default Value.
    const QVariant chosen = QVariant::fromValue(recommendation);
    const QVariant chosen_visual = QVariant::fromValue(visual.value_or(Value()));
    connect(row, &RecommendationRowView::clicked, this,
            guarded("advisor current click", [this, chosen, chosen_visual] {
                Q_EMIT currentSelected(chosen, chosen_visual);
            }));
}

// Applies the given mode, not the combo box's, to the main rows and their variations. Spare groups
// are skipped, because set_model sets the layout when it takes one back.
void AdvisorRecommendationsView::apply_card_layout(const QString& mode) {
    const QString layout = mode == QLatin1String(ADVISOR_CARD_LAYOUT_AUTO) ? QStringLiteral("1 row") : mode;
    for (RecommendationRowView* row : ranking_widgets_) row->set_card_layout(layout);
    for (RecommendationGroup* group : ranking_groups_) {
        for (RecommendationRowView* row : group->variation_rows()) row->set_card_layout(layout);
    }
}

// Selects one main row and deselects the others and the current deck's row. An index that matches
// none, such as -1, leaves them all unselected. Variation rows are not touched; expand_group
// clears those.
void AdvisorRecommendationsView::highlight_main(int index) {
    require_body();
    active_choice_.reset();
    if (RecommendationRowView* current = current_deck_slot_->row()) current->set_selected(false);
    for (std::size_t i = 0; i < ranking_widgets_.size(); ++i) {
        ranking_widgets_[i]->set_selected(static_cast<int>(i) == index);
    }
}

// An index outside the list is ignored. The variations are asked for after the change, so rows
// that opening adds are deselected too.
void AdvisorRecommendationsView::expand_group(int index, bool expanded) {
    if (index < 0 || index >= static_cast<int>(ranking_groups_.size())) return;
    RecommendationGroup* group = ranking_groups_[static_cast<std::size_t>(index)];
    group->set_expanded(expanded);
    for (RecommendationRowView* row : group->variation_rows()) row->set_selected(false);
}

// Marks the variations whose identity matches, in whichever group they are, and unmarks the
// others. An empty identity would match rows that have none, so callers should pass a real one.
void AdvisorRecommendationsView::highlight_exact(const std::string& identity) {
    for (RecommendationGroup* group : ranking_groups_) {
        for (RecommendationRowView* row : group->variation_rows()) {
            row->set_selected(recs_member_text(row->recommendation(), "deck_identity") == identity);
        }
    }
}

// The counterpart of highlight_main: the current deck's row is marked and the main rows are not.
// active_choice_ and the variation rows stay as they are.
void AdvisorRecommendationsView::highlight_current() {
    require_body();
    for (RecommendationRowView* row : ranking_widgets_) row->set_selected(false);
    if (RecommendationRowView* current = current_deck_slot_->row()) current->set_selected(true);
}

// Empties the list and forgets the spares as well. With silent set, the list's signals are blocked
// during the clearing only, so a changed current row is not reported as rowSelected.
void AdvisorRecommendationsView::clear_rows(bool silent) {
    require_body();
    if (silent) {
        const QSignalBlocker quiet(rankings_);
        rankings_->clear();
    } else {
        rankings_->clear();
    }
    ranking_widgets_.clear();
    ranking_groups_.clear();
    ranking_made_.clear();
    // Spares are no longer in the list, so its clear() does not cover them. Each entry has a
    // group, because set_model removes the used ones before storing the rest.
    for (RankingMade& entry : std::exchange(ranking_spare_, {})) entry.group->deleteLater();
    active_choice_.reset();
}

// Fits the wheel's height to the visible area. The size is taken from the viewport and not from
// the panel, whose own height depends on the wheel.
void AdvisorRecommendationsView::resize_mix_panel() {
    require_body();
    // Changing the wheel's height can resize the panel, whose resized signal leads back here; the
    // flag ends that recursion after one step.
    if (resizing_) return;
    resizing_ = true;
    // Clears the flag on leaving the function by whatever way, an exception included; a flag left
    // true would stop later fitting for good.
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{resizing_};
    const QSize viewport = mix_scroll_->viewport()->size();
    mix_details_->setVisible(true);
    mix_donut_->setFixedHeight(advisor::mix_wheel_height(viewport.width(), viewport.height()));
}

// Finds a widget by its published name, or gives null for an unknown one. Names and objects are
// matched by position alone: the name at index 9 answers advisor_split_. A new port must therefore
// go to the same place in ADVISOR_WIDGET_PORTS and in this array.
QObject* AdvisorRecommendationsView::port(std::string_view name) const {
    const std::array<QObject*, ADVISOR_WIDGET_PORTS.size()> objects{
        advisor_hero_,       hero_class_icon_,    hero_deck_name_,      hero_summary_,
        hero_farm_value_,    hero_farm_bar_,      hero_farm_tier_.get(), hero_collection_summary_,
        hero_copy_button_,   advisor_split_,      mix_panel_,           mix_help_,
        mix_donut_,          mix_details_,        mix_legend_,          mix_scroll_,
        card_layout_,        deck_budget_filter_, current_deck_slot_,   deck_budget_empty_,
        rankings_,           recommendation_count_, advisor_empty_,     edge_summary_.get()};
    for (std::size_t i = 0; i < ADVISOR_WIDGET_PORTS.size(); ++i) {
        if (ADVISOR_WIDGET_PORTS[i] == name) return objects[i];
    }
    return nullptr;
}

}  // namespace lorvane::ui
