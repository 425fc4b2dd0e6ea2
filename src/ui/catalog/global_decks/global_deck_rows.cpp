/*
 * Builds a deck row and an archetype group for recorded deck results by reworking widgets that
 * their shared base classes have already made. The row constructor takes the score and crafting
 * labels out of the base layout, restyles them and stacks them in a stat box. After that a resize
 * and a new stat text both end in apply_compact, which sets the widths. The group keeps its
 * variation rows and an optional show-all button in a submenu; add_rows, set_more and set_expanded
 * each decide anew whether that submenu shows and then refresh the height.
 */
#include "ui/catalog/global_decks/global_deck_rows.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "features/catalog/global_decks/global_decks_model.h"
#include "features/shell/deck_strip_layout.h"
#include "ui/advisor/wheel/best_against.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/fonts.h"
#include "ui/widgets/deck_strip.h"

namespace lorvane::ui {

namespace {

constexpr const char* GLOBAL_ROW_WHERE = "GlobalDeckRow";
// The gap between the stat box's texts and its right edge.
constexpr int GLOBAL_ROW_STAT_INSET = 10;

// These selectors match object names that the GlobalDeckRow constructor assigns; changing a name
// in one place alone drops its styling.
constexpr const char* GLOBAL_ROW_STYLE =
    "QLabel#globalRowScore{font-family:Georgia;font-size:27px;color:#f2dca9;}"
    "QLabel#globalRowStat{font-family:'Segoe UI';font-size:10px;color:#9cb0c3;}"
    "QLabel#globalRowTitle{font-family:'Segoe UI';font-weight:600;font-size:14px;color:#f5e8cc;}"
    "QPushButton#globalRowCopy{background:#102333;border:1px solid #7f704e;border-radius:6px;padding:3px;}"
    "QPushButton#globalRowCopy:hover{border-color:#edd18d;background:#203a48;}"
    "QPushButton#globalRowCopy:disabled{border-color:#283c4b;}";

constexpr const char* GLOBAL_GROUP_SUBMENU_STYLE =
    "QWidget#globalGroupSubmenu{background:transparent;border:none;border-left:1px solid #76653f;"
    "border-radius:0px;}";

constexpr const char* GLOBAL_HIDE_LINK_STYLE =
    "QPushButton{color:#cbb889;font-family:Georgia;font-style:italic;font-size:12px;background:transparent;"
    "border:none;padding:2px 8px;text-align:left;}"
    "QPushButton:hover{color:#f2d99b;}";

QString global_row_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The row's fonts must be known before the shared row measures its texts.
const advisor::RecommendationRowModel& global_row_fonts_ready(const advisor::RecommendationRowModel& model) {
    ensure_system_fonts({{QStringLiteral("Segoe UI Symbol"), {QStringLiteral("seguisym.ttf")}},
                         {QStringLiteral("Segoe Script"), {QStringLiteral("segoesc.ttf")}}});
    return model;
}

// Takes `widget` out of whatever layout below `root` holds it.
void global_row_detach(QLayout* root, QWidget* widget) {
    if (root == nullptr) return;
    // QLayout::removeWidget acts on one layout only, so the layout that directly holds the widget
    // has to be found first. The widget keeps its parent and merely loses its place.
    if (root->indexOf(widget) >= 0) {
        root->removeWidget(widget);
        return;
    }
    for (int i = 0; i < root->count(); ++i) {
        if (QLayout* child = root->itemAt(i)->layout()) global_row_detach(child, widget);
    }
}

}  // namespace

// The fonts are loaded inside the base initializer because the base constructor finishes before
// this body starts.
GlobalDeckRow::GlobalDeckRow(const advisor::RecommendationRowModel& model, cards::HearthstoneJsonCache& art_cache,
                             CardDataSignals* art_signals, CardPreview* preview, QWidget* parent)
    : RecommendationRowView(global_row_fonts_ready(model), art_cache, art_signals, preview, parent,
                            QString::fromLatin1(ROW_SELECTED_STYLE) + QString::fromLatin1(GLOBAL_ROW_STYLE)) {
    set_card_layout(QString::fromLatin1(shell::DECK_LAYOUT_ONE_ROW.data(),
                                        static_cast<qsizetype>(shell::DECK_LAYOUT_ONE_ROW.size())));

    // The stat box takes the score column's place: the score above the
    // stat line taken out of the identity column.
    QHBoxLayout* row = main_layout();
    global_row_detach(row, score_label());
    global_row_detach(row, meter());
    global_row_detach(identity()->layout(), crafting_label());
    // Detaching can leave empty sublayouts behind, which would still take up spacing. Walking from
    // the end keeps the indexes still to be visited valid after takeAt.
    for (int i = row->count() - 1; i >= 0; --i) {
        QLayoutItem* item = row->itemAt(i);
        if (item->layout() != nullptr && item->layout()->count() == 0) delete row->takeAt(i);
    }
    stat_box_ = new QWidget(this);
    stat_box_->setObjectName(QStringLiteral("globalRowStatBox"));
    stat_box_->setAttribute(Qt::WA_TranslucentBackground);
    stat_box_->setFixedWidth(152);
    auto* box = new QVBoxLayout(stat_box_);
    // The row's class surface ends just left of the copy button: the score
    // and the stat line end a little inside it rather than on its edge.
    box->setContentsMargins(0, 0, GLOBAL_ROW_STAT_INSET, 0);
    box->setSpacing(3);
    box->addStretch(1);
    score_label()->setParent(stat_box_);
    score_label()->setObjectName(QStringLiteral("globalRowScore"));
    // Clearing the label's own font and style sheet leaves its look to the row's style rule for
    // the new object name.
    score_label()->setFont(QFont());
    score_label()->setStyleSheet(QString());
    score_label()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    score_label()->setFixedHeight(34);
    score_label()->setToolTip(global_row_text(catalog::GLOBAL_DECKS_SCORE_TOOLTIP));
    box->addWidget(score_label());
    QLabel* stat = crafting_label();
    stat->setParent(stat_box_);
    stat->setObjectName(QStringLiteral("globalRowStat"));
    stat->setStyleSheet(QString());
    stat->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stat->setFixedHeight(17);
    stat->show();
    box->addWidget(stat);
    box->addStretch(1);
    // The stat box goes directly before the copy button, or to the end of the row when the button
    // is not a direct item of this layout.
    const int copy_at = row->indexOf(copy_button());
    row->insertWidget(copy_at >= 0 ? copy_at : row->count(), stat_box_, 0, Qt::AlignVCenter);

    meter()->hide();
    dust_icon()->hide();
    copy_button()->setObjectName(QStringLiteral("globalRowCopy"));
    copy_button()->setStyleSheet(QString());
    title_label()->setObjectName(QStringLiteral("globalRowTitle"));
    title_label()->setStyleSheet(QStringLiteral(" "));
    anchor_label()->setFixedWidth(157);
    // Called from this constructor's body, sizeHint is already this class's override, so the fixed
    // height is 104 with badges and 94 without.
    setFixedHeight(sizeHint().height());
    apply_compact();
}

QSize GlobalDeckRow::sizeHint() const {
    return {GLOBAL_ROW_HINT_WIDTH, has_badges() ? GLOBAL_ROW_BADGE_HEIGHT : GLOBAL_ROW_HEIGHT};
}

// Edits the rich text that the base has just written. The replacement needs that exact span
// markup; if the base writes it differently, nothing matches and the text stays as the base left
// it.
void GlobalDeckRow::present_anchor(const advisor::RecommendationAnchorModel& model) {
    RecommendationRowView::present_anchor(model);
    if (!model.visible) return;
    QString text = anchor_label()->text();
    text.replace(QStringLiteral("<span style=\"font-size:14px;\">"),
                 QStringLiteral("<span style=\"font-size:14px;font-family:'Segoe UI Symbol';color:#72c4df;\">"));
    anchor_label()->setText(text);
}

// A longer count can need a wider box, so the widths are worked out again after each new text.
void GlobalDeckRow::set_stat_text(const QString& text) {
    crafting_label()->setText(text);
    apply_compact();
}

QString GlobalDeckRow::selection_style() const {
    return QString::fromLatin1(ROW_SELECTED_STYLE) + QString::fromLatin1(GLOBAL_ROW_STYLE);
}

void GlobalDeckRow::set_list_selected(bool selected) {
    if (selected == this->selected()) return;
    set_selected(selected);
}

void GlobalDeckRow::apply_compact() {
    // A row 899 wide is compact and one 900 wide is not. For the stat box of a wide row, a text
    // hint of 150 gives max(152, 150 + 10) = 160, while a hint of 120 leaves it at 152.
    compact_ = width() < GLOBAL_ROW_COMPACT_WIDTH;
    identity()->setFixedWidth(compact_ ? 186 : 214);
    title_label()->setFixedWidth(compact_ ? 136 : 164);
    // A stat line wider than the box (a long count in a wide fallback font)
    // widens it rather than being cut.
    stat_box_->setFixedWidth(
        std::max(compact_ ? 138 : 152, crafting_label()->sizeHint().width() + GLOBAL_ROW_STAT_INSET));
    if (BestAgainstStrip* strip = best_against_strip()) strip->move(65, 0);
}

void GlobalDeckRow::resizeEvent(QResizeEvent* event) {
    RecommendationRowView::resizeEvent(event);
    auto body = [this] { apply_compact(); };
    run_guarded(GLOBAL_ROW_WHERE, body);
}

GlobalDeckGroup::GlobalDeckGroup(RecommendationRowView* main, QWidget* parent, const QString& heading_text)
    : RecommendationGroup(main, parent, heading_text) {
    build();
}

GlobalDeckGroup::GlobalDeckGroup(const MainRow& make_main, QWidget* parent)
    : RecommendationGroup(make_main, parent, QString()) {
    build();
}

// Both constructors end here, after the base has made the leader and the submenu. The hide link is
// inserted at index 0, so it stays above the rows added later.
void GlobalDeckGroup::build() {
    submenu()->setObjectName(QStringLiteral("globalGroupSubmenu"));
    submenu()->setAttribute(Qt::WA_StyledBackground, true);
    submenu()->setStyleSheet(QString::fromLatin1(GLOBAL_GROUP_SUBMENU_STYLE));
    submenu_layout()->setContentsMargins(20, 4, 0, 6);
    submenu_layout()->setSpacing(6);
    if (heading() != nullptr) heading()->hide();
    hide_link_ = new QPushButton(global_row_text(catalog::GLOBAL_DECKS_HIDE_VARIANTS), submenu());
    hide_link_->setObjectName(QStringLiteral("globalHideVariants"));
    hide_link_->setCursor(Qt::PointingHandCursor);
    hide_link_->setFlat(true);
    hide_link_->setStyleSheet(QString::fromLatin1(GLOBAL_HIDE_LINK_STYLE));
    submenu_layout()->insertWidget(0, hide_link_, 0, Qt::AlignLeft);
    connect(hide_link_, &QPushButton::clicked, this, guarded("GlobalDeckGroup.hide", [this] { set_expanded(false); }));
    submenu()->hide();
}

void GlobalDeckGroup::add_rows(const std::vector<RecommendationRowView*>& rows) {
    // Rows go in at the show-all button's index and push it down: with the button at 3, two rows
    // land at 3 and 4 and the button moves to 5. Without a button, or with one not in this layout,
    // they are appended.
    int at = more.isNull() ? submenu_layout()->count() : submenu_layout()->indexOf(more.data());
    if (at < 0) at = submenu_layout()->count();
    for (RecommendationRowView* row : rows) {
        row->setParent(submenu());
        submenu_layout()->insertWidget(at++, row);
        variation_rows_.push_back(row);
        // A row that changes height later has to change the group's height too.
        connect(row, &RecommendationRowView::preferredHeightChanged, this,
                guarded("GlobalDeckGroup.row height", [this](int) { refresh_height(); }));
        row->show();
    }
    loaded_ = true;
    submenu()->setVisible(submenu_shown());
    refresh_height();
}

void GlobalDeckGroup::set_more(QPushButton* button) {
    more = button;
    if (button != nullptr) {
        button->setParent(submenu());
        submenu_layout()->addWidget(button, 0, Qt::AlignLeft);
        button->show();
    }
    submenu()->setVisible(submenu_shown());
    refresh_height();
}

// An expanded group with neither rows nor a button keeps its submenu closed, so the hide link
// never stands there alone.
bool GlobalDeckGroup::submenu_shown() const {
    return expanded() && (!variation_rows().empty() || !more.isNull());
}

void GlobalDeckGroup::set_expanded(bool expanded) {
    RecommendationGroup::set_expanded(expanded);
    // The heading is hidden again after the base call, so it stays out of sight whatever the base
    // did with it.
    if (heading() != nullptr) heading()->hide();
    submenu()->setVisible(submenu_shown());
    refresh_height();
}

QSize GlobalDeckGroup::sizeHint() const {
    QSize hint = RecommendationGroup::sizeHint();
    // The extra 42 pixels are the show-all button's room, added only while the submenu shows.
    if (!more.isNull() && submenu_shown()) hint.setHeight(hint.height() + 42);
    return hint;
}

}  // namespace lorvane::ui
