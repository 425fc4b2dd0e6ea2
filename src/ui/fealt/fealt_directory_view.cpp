/*
 * Shows the player directory as a stack of three pages: the register with its inspector, one
 * player's book and that player's deck roster. New data enters through set_model, and render_page
 * turns the search controls into a query, fills the table from the answer and refreshes the
 * inspector. Opening a player records profile_id_, renders the book and emits profileRequested;
 * show_profile then accepts a profile only for that same player. rows_ mirrors the table's rows
 * and is what table_player answers from, so it has to change together with the table.
 */
#include "ui/fealt/fealt_directory_view.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "features/fealt/directory/fealt_view_model.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"
#include "ui/core/slot_guard.h"
#include "ui/fealt/deck_roster.h"
#include "ui/fealt/player_book.h"
#include "ui/theme/style.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {

namespace {

QString directory_text(const std::string& text) { return QString::fromStdString(text); }

// Published text as a tooltip that shows it literally.
QString directory_tooltip(const std::string& text) {
    // A null string leaves the item without a tooltip, where an empty paragraph would still count
    // as text.
    if (text.empty()) return {};
    // Escaping keeps markup in the text from being interpreted, and pre-wrap keeps its line breaks
    // and spaces, which rich text would otherwise collapse.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + directory_text(text).toHtmlEscaped() +
           QStringLiteral("</p>");
}

// A given folder wins; otherwise the result is the folder that contains the packaged
// "class_icons", because the icon code is handed the parent folder.
std::filesystem::path directory_assets(const std::optional<std::filesystem::path>& assets) {
    if (assets) return *assets;
    return package_asset("class_icons").parent_path();
}

std::string directory_value_text(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

// The class names for the Classes column, upper-cased. "class_name" is preferred and "class" is
// used when it is missing or empty. An archetype with neither still adds a blank entry, so it
// keeps its place among the medallions; only an empty list makes the cell read as not qualified.
QStringList directory_classes(const Value& archetypes) {
    QStringList out;
    if (!archetypes.is_sequence()) return out;
    for (const Value& archetype : archetypes.items()) {
        Value name = archetype["class_name"];
        if (!name.is_string() || name.as_string().empty()) name = archetype["class"];
        out.push_back(name.is_string() ? directory_text(name.as_string()).toUpper() : QString());
    }
    return out;
}

// A null icon is returned as it is, since scaling a null pixmap makes Qt print a warning.
QPixmap directory_icon(const std::filesystem::path& assets, const std::string& class_key, int size) {
    const QPixmap icon = class_icon_pixmap(class_key, assets);
    if (icon.isNull()) return icon;
    return icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

FealtDirectoryView::FealtDirectoryView(QWidget* parent, std::optional<std::filesystem::path> assets)
    : QWidget(parent), assets_(directory_assets(assets)) {
    setObjectName(QStringLiteral("fealtCatalog"));
    setAccessibleName(QStringLiteral("Fealt players"));
    // An empty model lets the first render_page and the inspector run before any data has been
    // set.
    model_ = fealt::prepare_fealt_directory(Value::list({}), std::map<std::string, Value>{}, {});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    // The register is built with this view itself, and everything below that touches register_
    // depends on it having been built.
    register_ = build_register(*this, assets_);
    stack_->addWidget(register_.directory);
    book_ = new FealtPlayerProfile(stack_, assets ? std::optional<std::filesystem::path>(*assets) : std::nullopt);
    stack_->addWidget(book_);
    deck_list_ = new FealtPlayerDeckList(stack_);
    stack_->addWidget(deck_list_);
    // The register was added first and so has index 0; close_profile returns to it by that index,
    // so the order of the addWidget calls matters.
    stack_->setCurrentIndex(0);

    connect(book_, &FealtPlayerProfile::backRequested, this, guarded("fealt book back", [this] { close_profile(); }));
    connect(book_, &FealtPlayerProfile::fealtRequested, this,
            guarded("fealt book request",
                    [this](const QString& id, bool wanted) { Q_EMIT fealtRequested(id, wanted); }));
    connect(book_, &FealtPlayerProfile::deckListRequested, this,
            guarded("fealt book deck list", [this] { open_deck_list(); }));
    connect(deck_list_, &FealtPlayerDeckList::backRequested, this,
            guarded("fealt roster back", [this] { stack_->setCurrentWidget(book_); }));
    // The deck is selected in the book before the book is shown, so the page appears with the
    // right deck.
    connect(deck_list_, &FealtPlayerDeckList::deckRequested, this,
            guarded("fealt roster deck", [this](const QString& name) {
                book_->select_deck(name);
                stack_->setCurrentWidget(book_);
            }));

    // The badges' pixmaps depend on their size, so eventFilter watches them for resizes.
    for (QLabel* badge : register_.class_badges) badge->installEventFilter(this);

    QTableWidget* table = register_.table;
    connect(table, &QTableWidget::currentCellChanged, this,
            guarded("fealt register selection", [this](int, int, int, int) { refresh_inspector(); }));
    // Columns 0 to 2 open the profile. Column 3 is the Fealt cell, where a click flips the check
    // state and must not also leave the page.
    connect(table, &QTableWidget::cellActivated, this, guarded("fealt register activation", [this](int row, int column) {
                if (column >= 0 && column <= 2) open_profile(row);
            }));

    // Fills the still empty register, so its captions, buttons and empty note are set from the
    // start.
    render_page();
}

FealtDirectoryView::~FealtDirectoryView() = default;

// Keeps the current page and, if a profile is open, renders it again from the new model or closes
// it when its player is gone. Reloading goes through load_profile, so each call with an open
// profile emits profileRequested again; a handler that answered by calling set_model directly
// would loop. Answers belong in show_profile, which emits no request.
void FealtDirectoryView::set_model(fealt::FealtDirectoryModel model) {
    model_ = std::move(model);
    players_ = model_.players ? *model_.players : std::vector<Value>{};
    filter_players(false);
    if (profile_id_.empty()) return;
    const std::optional<Value> open = player_with_id(profile_id_);
    if (!open) {
        close_profile();
        return;
    }
    load_profile(*open);
}

void FealtDirectoryView::set_players(const Value& players, std::optional<std::map<std::string, Value>> profiles) {
    set_model(fealt::prepare_fealt_directory(players, std::move(profiles), {}));
}

void FealtDirectoryView::set_mode(bool circle) {
    register_.discover->setChecked(!circle);
    register_.circle->setChecked(circle);
    filter_players(true);
}

// A changed filter or mode starts again at the first page, because the old page number refers to
// another result. New data passes false so that the user stays on the page being read.
void FealtDirectoryView::filter_players(bool reset_page) {
    if (reset_page) page_ = 0;
    render_page();
}

// The new number is only a request: render_page replaces page_ with the page that the query
// actually returned.
void FealtDirectoryView::change_page(int step) {
    page_ += step;
    render_page();
}

// Rebuilds the whole table from players_ and the controls. The query answers with indices into
// players_, so players_ must be the same list for the query and for the lookups after it.
void FealtDirectoryView::render_page() {
    fealt::FealtDirectoryQuery query;
    query.query = register_.search->text().toStdString();
    const QVariant klass = register_.classes->currentData();
    if (klass.isValid() && !klass.toString().isEmpty()) query.class_key = klass.toString().toStdString();
    const QVariant rank = register_.ranks->currentData();
    // The type of the combo box's data is carried over, so a number is compared as a number and a
    // text as a text. Data of any other type leaves the rank unfiltered.
    if (rank.typeId() == QMetaType::Int) {
        query.rank_filter = Value(static_cast<std::int64_t>(rank.toInt()));
    } else if (rank.typeId() == QMetaType::QString) {
        query.rank_filter = Value(rank.toString().toStdString());
    }
    query.circle = register_.circle->isChecked();
    query.page = page_;
    // Passing the selected player lets the answer point to that player's row, so the selection is
    // not tied to a row number when rows move.
    if (!selected_id_.empty()) query.selected_id = selected_id_;

    Value::Items all(players_.begin(), players_.end());
    const fealt::FealtDirectoryPage page = fealt::fealt_directory_page(Value::list(std::move(all)), query);
    page_ = static_cast<int>(page.page);
    filtered_indices_ = page.filtered_indices;
    visible_indices_ = page.visible_indices;
    filtered_.clear();
    visible_.clear();
    for (const std::int64_t i : filtered_indices_) filtered_.push_back(players_.at(static_cast<std::size_t>(i)));
    for (const std::int64_t i : visible_indices_) visible_.push_back(players_.at(static_cast<std::size_t>(i)));
    // Must be in place before refresh_inspector below, which finds the current player through
    // table_player.
    rows_ = visible_;

    QTableWidget* table = register_.table;
    {
        // Filling the cells and moving the current cell would otherwise emit the table's change
        // signals for each step, as if the user had clicked. Only the table's own signals are
        // blocked; its model still notifies the view, so the cells repaint.
        const QSignalBlocker blocker(table);
        table->clearContents();
        table->setRowCount(static_cast<int>(page.rows.size()));
        const int height = table->verticalHeader()->defaultSectionSize();
        for (int row = 0; row < static_cast<int>(page.rows.size()); ++row) {
            const fealt::FealtDirectoryRow& data = page.rows[static_cast<std::size_t>(row)];
            table->setRowHeight(row, height);
            const Qt::ItemFlags plain = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
            auto* captain = new QTableWidgetItem(directory_text(data.values[0]));
            captain->setFlags(plain);
            captain->setToolTip(directory_tooltip(data.player_tooltip));
            auto* ranked = new QTableWidgetItem(directory_text(data.values[1]));
            ranked->setFlags(plain);
            ranked->setToolTip(directory_tooltip(data.rank_tooltip));
            auto* classes = new QTableWidgetItem();
            classes->setFlags(plain);
            classes->setToolTip(directory_tooltip(data.archetype_tooltip));
            // ArchetypeMedallions reads this list from the same role, so the role and the upper
            // case have to match on both sides.
            classes->setData(Qt::UserRole, directory_classes(data.archetypes));
            auto* action = new QTableWidgetItem();
            // Without the user-checkable flag the delegate's base class does not toggle the item
            // from the keyboard.
            action->setFlags(data.editable ? plain | Qt::ItemIsUserCheckable : plain);
            action->setToolTip(directory_text(data.action_tooltip));
            action->setData(Qt::UserRole, directory_text(data.player_id));
            action->setCheckState(data.checked ? Qt::Checked : Qt::Unchecked);
            table->setItem(row, 0, captain);
            table->setItem(row, 1, ranked);
            table->setItem(row, 2, classes);
            table->setItem(row, 3, action);
        }
        if (!page.rows.empty()) {
            // The clamp needs at least one row, since its upper bound would otherwise fall below
            // 0. With 10 rows an index of -1 becomes 0 and 12 becomes 9.
            table->setCurrentCell(static_cast<int>(std::clamp<std::int64_t>(page.selected_index, 0,
                                                                            static_cast<std::int64_t>(page.rows.size()) - 1)),
                                  0);
        } else {
            table->clearSelection();
            // With no current cell, currentRow() is -1, table_player finds nobody and the
            // inspector shows its empty state.
            table->setCurrentCell(-1, -1);
        }
    }
    // The blocker held back currentCellChanged, so the inspector is refreshed here by hand. This
    // also covers a selected row whose number stayed the same while its player changed.
    refresh_inspector();

    register_.count->setText(directory_text(page.count));
    register_.discover->setText(QStringLiteral("Discover"));
    register_.circle->setText(QStringLiteral("My circle"));
    register_.discover->setToolTip(directory_text(page.discover_tooltip));
    register_.circle->setToolTip(directory_text(page.circle_tooltip));
    register_.previous->setEnabled(page.previous_enabled);
    register_.next->setEnabled(page.next_enabled);
    register_.empty->setText(directory_text(page.empty_text));
    register_.empty->setVisible(page.empty);
    register_.directory->refresh_scroll();
}

// Any row outside rows_ gives no player, including the -1 that the table reports when nothing is
// current.
std::optional<Value> FealtDirectoryView::table_player(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return std::nullopt;
    return rows_[static_cast<std::size_t>(row)];
}

// Fills the inspector from the current row. It also stores the shown player's id in selected_id_,
// which the next render_page sends with its query; that is how a selection survives new data and
// filtering.
void FealtDirectoryView::refresh_inspector() {
    ++inspector_refreshes_;
    const std::optional<Value> player = table_player(register_.table->currentRow());
    static const std::map<std::string, Value> no_profiles;
    const fealt::FealtDirectorySelection selection =
        fealt::fealt_directory_selection(player ? *player : Value(), model_.profiles ? *model_.profiles : no_profiles);
    selected_id_ = selection.player_id;
    register_.dossier_caption->setText(directory_text(selection.caption));
    register_.player_name->setText(directory_text(selection.name));
    register_.directory->fit_player_name();
    register_.player_rank->setText(directory_text(selection.rank));

    const Value& archetypes = selection.archetypes;
    // The inspector has three fixed places. Places without an archetype are hidden, and their
    // badge class is cleared so that a later resize does not draw an old icon into them.
    for (std::size_t i = 0; i < 3; ++i) {
        const bool shown = archetypes.is_sequence() && i < archetypes.size();
        for (QWidget* part : {static_cast<QWidget*>(register_.archetype_cards[i]),
                              static_cast<QWidget*>(register_.archetype_labels[i].first),
                              static_cast<QWidget*>(register_.archetype_labels[i].second),
                              static_cast<QWidget*>(register_.class_badges[i]),
                              static_cast<QWidget*>(register_.class_names[i])}) {
            part->setVisible(shown);
        }
        if (!shown) {
            badge_classes_[i].clear();
            continue;
        }
        const Value& archetype = archetypes.at(i);
        const std::string klass = archetype["card_class"].is_string() ? archetype["card_class"].as_string() : "";
        register_.archetype_labels[i].first->setPixmap(directory_icon(assets_, klass, 48));
        // Has to be set before fit_class_badge, which takes the class from here, as do later
        // resizes.
        badge_classes_[i] = klass;
        fit_class_badge(i);
        register_.class_names[i]->setText(directory_text(directory_value_text(archetype["class_caption"])));
        register_.archetype_labels[i].second->setText(directory_text(directory_value_text(archetype["text"])));
        register_.archetype_rates[i]->setText(directory_text(directory_value_text(archetype["rate"])));
    }

    register_.fealt_button->setEnabled(selection.fealt_enabled);
    register_.fealt_button->setText(directory_text(selection.fealt_caption));
    register_.view_profile->setEnabled(selection.profile_enabled);
    register_.view_profile->setText(QStringLiteral("View player profile \u2192"));
    register_.preview->setText(directory_text(selection.preview));
    register_.preview->setToolTip(directory_tooltip(selection.preview));
    register_.view_profile->setToolTip(directory_tooltip(selection.preview));
}

// The icon takes the badge's shorter side, at most 76: a badge of 120 by 60 gives 60. The lower
// bound of 1 covers a badge that the layout has not sized yet.
void FealtDirectoryView::fit_class_badge(std::size_t i) {
    QLabel* badge = register_.class_badges[i];
    const int size = std::max(1, std::min({76, badge->width(), badge->height()}));
    badge->setPixmap(directory_icon(assets_, badge_classes_[i], size));
}

// Redraws a badge's icon when the layout changes its size. The event is never consumed here, so
// the label still handles its own resize.
bool FealtDirectoryView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        for (std::size_t i = 0; i < register_.class_badges.size(); ++i) {
            if (watched == register_.class_badges[i] && !badge_classes_[i].empty()) {
                guarded("fealt class badge fit", [this, i] { fit_class_badge(i); })();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Ids are compared in their text form, the form in which profile_id_ and selected_id_ are stored.
// The first match wins, and an unknown id gives nothing.
std::optional<Value> FealtDirectoryView::player_with_id(const std::string& id) const {
    for (const Value& player : players_) {
        if (fealt::fealt_id_text(player["id"]) == id) return player;
    }
    return std::nullopt;
}

void FealtDirectoryView::open_profile(int row) {
    if (const std::optional<Value> player = table_player(row)) open_player(*player);
}

void FealtDirectoryView::open_player(const Value& player) {
    const std::string id = fealt::fealt_id_text(player["id"]);
    // The chosen deck belongs to one player, so it is dropped when another is opened. Because
    // close_profile clears profile_id_, opening the same player again after closing also starts
    // without a chosen deck.
    if (id != profile_id_) book_->set_deck_name(std::nullopt);
    // Must be set before load_profile, which emits profileRequested: show_profile ignores an
    // answer for any other id, even one that arrives during the signal.
    profile_id_ = id;
    load_profile(player);
    stack_->setCurrentWidget(book_);
}

void FealtDirectoryView::load_profile(const Value& player) {
    // The deck name is read before render and selected again after it, so that reloading the
    // profile keeps the user's choice.
    const std::optional<QString> remembered = book_->deck_name();
    const Value profile = fealt::directory_profile(model_, player, {});
    book_->render(profile, directory_text(fealt::player_label(player)),
                  QStringLiteral("Latest rank \u00b7 ") + directory_text(fealt::rank_label(player)));
    if (remembered) book_->select_deck(remembered);
    // Comes last, so an answer given directly from the signal renders over a finished page and is
    // not overwritten by the older data.
    Q_EMIT profileRequested(directory_text(fealt::fealt_id_text(player["id"])));
}

void FealtDirectoryView::show_profile(const Value& profile) {
    const std::string id = fealt::fealt_id_text(profile["player"]["id"]);
    // Drops an answer for a player who is no longer open. The test for an empty id matters because
    // profile_id_ is empty while no profile is open, and the two would then compare equal.
    if (id.empty() || id != profile_id_) return;
    model_ = fealt::replace_directory_profile(model_, profile);
    players_ = model_.players ? *model_.players : std::vector<Value>{};
    // The lists are refilled from the stored indices without a new query, so an arriving profile
    // does not reorder or refilter the table under the user. The bounds checks skip indices that
    // the new list no longer has.
    filtered_.clear();
    visible_.clear();
    for (const std::int64_t i : filtered_indices_) {
        if (i >= 0 && i < static_cast<std::int64_t>(players_.size())) filtered_.push_back(players_[static_cast<std::size_t>(i)]);
    }
    for (const std::int64_t i : visible_indices_) {
        if (i >= 0 && i < static_cast<std::int64_t>(players_.size())) visible_.push_back(players_[static_cast<std::size_t>(i)]);
    }
    // Rows are matched by id and replaced in place, so each entry still belongs to the same table
    // row.
    for (Value& row : rows_) {
        if (fealt::fealt_id_text(row["id"]) != id) continue;
        if (const std::optional<Value> fresh = player_with_id(id)) row = *fresh;
    }
    if (selected_id_ == id) refresh_inspector();
    const std::optional<Value> player = player_with_id(id);
    // A player missing from the list is shown through an empty map, so the labels are still made
    // and the book still renders.
    const Value shown = player ? *player : Value::map({});
    const QString label = directory_text(fealt::player_label(shown));
    book_->render(profile, label, QStringLiteral("Latest rank \u00b7 ") + directory_text(fealt::rank_label(shown)));
    // The roster is updated only while it is on screen, since open_deck_list renders it afresh
    // each time. It takes its data from the book, so the book has to be rendered first.
    if (stack_->currentWidget() == deck_list_) deck_list_->render(book_->data(), label);
}

void FealtDirectoryView::open_deck_list() {
    // Without a loaded profile, meaning null data or an empty map, the book stays on screen.
    if (book_->data().is_null() || (book_->data().is_map() && book_->data().size() == 0)) return;
    const std::optional<Value> player = player_with_id(profile_id_);
    deck_list_->render(book_->data(), directory_text(fealt::player_label(player ? *player : Value::map({}))));
    stack_->setCurrentWidget(deck_list_);
}

void FealtDirectoryView::close_profile() {
    // With the id cleared, show_profile ignores late answers and set_model no longer reloads a
    // profile.
    profile_id_.clear();
    stack_->setCurrentIndex(0);
}

// Asks for the opposite of the selected player's state: the flag is false for the status
// "accepted" and true for any other value. The user's own row and an empty selection emit nothing.
void FealtDirectoryView::request_selected_fealt() {
    const std::optional<Value> player = table_player(register_.table->currentRow());
    if (!player || (*player)["is_self"] == Value(true)) return;
    Q_EMIT fealtRequested(directory_text(fealt::fealt_id_text((*player)["id"])),
                          (*player)["status"] != Value("accepted"));
}

}  // namespace lorvane::ui
