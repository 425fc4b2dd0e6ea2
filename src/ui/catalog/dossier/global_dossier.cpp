/*
 * Shows recorded matchups in three parts: a class rail, an archetype picker, and details with
 * opponent classes and a table. New data enters at set_model and runs down one chain:
 * refresh_picker fills the list, choose_item fills the deck drop-down, refresh_details computes
 * and shows the rest. A user's choice enters the chain at the step it affects, so picking an
 * opponent redoes the details alone. The steps share surface_, current_class, selected and
 * opponent_class. Widgets refilled by code have their signals blocked, and the next step is then
 * called directly, once.
 */
#include "ui/catalog/dossier/global_dossier.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "features/catalog/dossier/manual_geometry.h"
#include "ui/catalog/dossier/manual_controls.h"
#include "ui/core/slot_guard.h"
#include "ui/shell/widget_factory.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {

namespace {

// A string_view need not end in a zero byte, so the length is passed along with the pointer.
QString global_dossier_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The rules select by object name, so the names set in build() must match these exactly; a renamed
// widget loses its look without an error. Set on the panel itself, the sheet reaches its child
// widgets.
constexpr const char* GLOBAL_DOSSIER_STYLE =
    "QFrame#dossierInset{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #112330,stop:1 #091721);"
    "border:1px solid #42505a;border-radius:12px;}"
    "QLabel#dossierTitle{background:transparent;color:#efd8a6;font-family:Bahnschrift;font-size:21px;}"
    "QLabel#dossierRate{background:transparent;color:#edd49d;font-family:Bahnschrift;font-size:34px;}"
    "QLabel#dossierCaption{background:transparent;color:#9fb7c7;font-size:11px;}"
    "QListWidget#dossierArchetypes{background:transparent;color:#dce7ef;border:0;}"
    "QListWidget#dossierArchetypes::item{padding:8px 12px;border-bottom:1px solid #263b48;}"
    "QListWidget#dossierArchetypes::item:selected{background:#293c45;color:#f5d98f;border:1px solid #c9a653;"
    "border-radius:5px;}"
    "QTableWidget#dossierMatchups{background:transparent;color:#dce7ef;border:0;}"
    "QTableWidget#dossierMatchups::item{padding:9px;border-bottom:1px solid #263b48;}"
    "QTableWidget#dossierMatchups::item:selected{background:#293c45;color:#f5d98f;}"
    "QHeaderView::section{background:#132a38;color:#aebfc9;padding:9px;border:0;"
    "border-bottom:1px solid #6d6041;}"
    "QPushButton#dossierOpponentClass{background:#102532;color:#dce7ef;border:1px solid #344957;"
    "border-radius:7px;padding:9px;text-align:left;}"
    "QPushButton#dossierOpponentClass:checked{background:#263944;border:1px solid #e0bd68;color:#ffe2a3;}"
    "QScrollArea#dossierOpponentScroll{background:transparent;border:0;}"
    "QWidget#dossierOpponentGrid{background:transparent;}";

// Plain text is forced because QLabel otherwise guesses the format, and a name containing markup
// would be rendered as rich text.
QLabel* global_dossier_label(const QString& text, const char* name, QWidget* parent, bool wrap = false) {
    auto* made = new QLabel(text, parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(wrap);
    return made;
}

}  // namespace

GlobalDossier::GlobalDossier(QWidget* parent, std::optional<std::filesystem::path> assets_root)
    : QWidget(parent), assets_root_(std::move(assets_root)) {
    load_manual_fonts();
    // Building triggers no refresh. The panel shows the placeholder texts set there until
    // set_model or set_rows is called.
    build();
}

void GlobalDossier::build() {
    setStyleSheet(QString::fromLatin1(GLOBAL_DOSSIER_STYLE));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);

    // The class rail.
    rail_ = new QWidget(this);
    rail_->setFixedWidth(58);
    auto* rail_layout = new QVBoxLayout(rail_);
    rail_layout->setContentsMargins(0, 0, 0, 0);
    rail_layout->setSpacing(2);
    // The bookmarks are not made checkable here; refresh_picker does that before it sets their
    // checks.
    for (std::string_view cls : catalog::BOOKMARKS) {
        auto* bookmark = new ManualChoice(QString(), rail_);
        bookmark->sideways = true;
        bookmark->deck_class = std::string(cls);
        bookmark->assets_root = assets_root_;
        bookmark->class_icon = class_icon_pixmap(cls, assets_root_);
        // The expanding policy with equal stretch lets the bookmarks share the rail's height, each
        // between 38 and 52 pixels.
        bookmark->setMinimumHeight(38);
        bookmark->setMaximumHeight(52);
        bookmark->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        const QString name = QString::fromStdString(engine::class_name(cls));
        bookmark->setToolTip(name);
        bookmark->setAccessibleName(QStringLiteral("Select ") + name);
        // An owned string for the slot to capture by value, so the click handler does not depend
        // on the loop's variable.
        const std::string key(cls);
        connect(bookmark, &QPushButton::clicked, this,
                guarded("GlobalDossier.classRail", [this, key](bool) { select_class(key); }));
        rail_layout->addWidget(bookmark, 1);
        class_buttons_.emplace_back(key, bookmark);
    }
    outer->addWidget(rail_);

    // The picker inset.
    picker_ = new QFrame(this);
    picker_->setObjectName(QStringLiteral("dossierInset"));
    // Picker and details share the remaining width 1 to 3, within these bounds. In a panel 1000
    // pixels wide, 58 for the rail and two gaps of 12 leave 918, so the picker gets about 230;
    // from about 1160 remaining pixels on it stays at 290.
    picker_->setMinimumWidth(190);
    picker_->setMaximumWidth(290);
    auto* picker_layout = new QVBoxLayout(picker_);
    picker_layout->setContentsMargins(14, 16, 14, 12);
    class_title_ = global_dossier_label(QStringLiteral("Choose your class"), "dossierTitle", picker_);
    picker_layout->addWidget(class_title_);
    search_ = new QLineEdit(picker_);
    search_->setPlaceholderText(QStringLiteral("Search class or archetype\u2026"));
    search_->setClearButtonEnabled(true);
    search_->setAccessibleName(QStringLiteral("Search your archetypes"));
    // textChanged also fires when code alters the text, which is why select_class blocks it while
    // clearing the field.
    connect(search_, &QLineEdit::textChanged, this,
            guarded("GlobalDossier.search", [this](const QString&) { refresh_picker(); }));
    picker_layout->addWidget(search_);
    list_ = new QListWidget(picker_);
    list_->setObjectName(QStringLiteral("dossierArchetypes"));
    list_->setAccessibleName(QStringLiteral("Your archetypes"));
    connect(list_, &QListWidget::currentItemChanged, this,
            guarded("GlobalDossier.list", [this](QListWidgetItem* item, QListWidgetItem*) { choose_item(item); }));
    picker_layout->addWidget(list_, 1);
    deck_choice_ = new CanvasSelect(picker_);
    deck_choice_->setAccessibleName(QStringLiteral("Archetype or exact published deck"));
    // Hidden until choose_item finds more than one option. Its current index is read even while it
    // is hidden.
    deck_choice_->hide();
    connect(deck_choice_, &QComboBox::currentIndexChanged, this,
            guarded("GlobalDossier.deckChoice", [this](int) { refresh_details(); }));
    picker_layout->addWidget(deck_choice_);
    picker_note_ = global_dossier_label(QStringLiteral("Select an archetype to chart its opponents."),
                                        "dossierCaption", picker_, true);
    picker_layout->addWidget(picker_note_);
    outer->addWidget(picker_, 1);

    // The details inset.
    details_inset_ = new QFrame(this);
    details_inset_->setObjectName(QStringLiteral("dossierInset"));
    auto* details_layout = new QVBoxLayout(details_inset_);
    details_layout->setContentsMargins(18, 16, 18, 16);
    details_layout->setSpacing(10);
    auto* heading_row = new QHBoxLayout();
    auto* heading_text = new QVBoxLayout();
    title_ = global_dossier_label(QStringLiteral("Choose an archetype"), "dossierTitle", details_inset_, true);
    sample_ = global_dossier_label(QStringLiteral("No recorded results."), "dossierCaption", details_inset_);
    heading_text->addWidget(title_);
    heading_text->addWidget(sample_);
    heading_row->addLayout(heading_text, 1);
    rate_ = global_dossier_label(QStringLiteral("\u2014"), "dossierRate", details_inset_);
    rate_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    heading_row->addWidget(rate_);
    details_layout->addLayout(heading_row);
    details_layout->addWidget(
        global_dossier_label(QStringLiteral("WIN RATE / ALL OPPONENT CLASSES"), "dossierCaption", details_inset_));

    opponent_scroll_ = new QScrollArea(details_inset_);
    opponent_scroll_->setObjectName(QStringLiteral("dossierOpponentScroll"));
    opponent_scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the grid follow the width of the scroll area; without it the host would stay at its own
    // preferred size.
    opponent_scroll_->setWidgetResizable(true);
    opponent_scroll_->setMinimumHeight(158);
    opponent_scroll_->setMaximumHeight(235);
    // Made without a parent because setWidget below takes ownership. The layout has to be in place
    // before that call for the scroll area to show the content properly.
    auto* grid_host = new QWidget();
    grid_host->setObjectName(QStringLiteral("dossierOpponentGrid"));
    auto* grid = new QGridLayout(grid_host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(7);
    for (std::size_t i = 0; i < catalog::BOOKMARKS.size(); ++i) {
        const std::string key(catalog::BOOKMARKS[i]);
        auto* button = new QPushButton(QString::fromStdString(engine::class_name(key)), grid_host);
        button->setObjectName(QStringLiteral("dossierOpponentClass"));
        // A click toggles the button before the slot runs. present_details then sets the check
        // from opponent_class for the classes its model lists, so clicking the chosen class again
        // leaves it chosen.
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(QIcon(class_icon_pixmap(key, assets_root_)));
        button->setIconSize(QSize(26, 26));
        connect(button, &QPushButton::clicked, this,
                guarded("GlobalDossier.opponentClass", [this, key](bool) { select_opponent(key); }));
        // Fills rows of three from left to right: index 4 lands in row 1, column 1, and index 7 in
        // row 2, column 1.
        grid->addWidget(button, static_cast<int>(i / 3), static_cast<int>(i % 3));
        opponent_buttons_.emplace_back(key, button);
    }
    opponent_scroll_->setWidget(grid_host);
    details_layout->addWidget(opponent_scroll_);

    auto* matchup_row = new QHBoxLayout();
    matchup_title_ = global_dossier_label(global_dossier_text(engine::ALL_OPPONENT_ARCHETYPES), "dossierTitle",
                                          details_inset_);
    matchup_row->addWidget(matchup_title_, 1);
    all_classes_ = new QPushButton(QStringLiteral("All classes"), details_inset_);
    // Shares the object name for its styling but is not checkable, so the sheet's checked look
    // does not apply to it.
    all_classes_->setObjectName(QStringLiteral("dossierOpponentClass"));
    all_classes_->setCursor(Qt::PointingHandCursor);
    connect(all_classes_, &QPushButton::clicked, this,
            guarded("GlobalDossier.allClasses", [this](bool) { select_opponent(std::nullopt); }));
    matchup_row->addWidget(all_classes_);
    details_layout->addLayout(matchup_row);
    matchup_summary_ = global_dossier_label(QString(), "dossierCaption", details_inset_, true);
    details_layout->addWidget(matchup_summary_);

    table_ = ui::table({QStringLiteral("Opponent archetype"), QStringLiteral("Win rate"), QStringLiteral("Games"),
                        QStringLiteral("W / L")},
                       details_inset_);
    table_->setObjectName(QStringLiteral("dossierMatchups"));
    table_->setAccessibleName(QStringLiteral("Recorded opponent archetype matchups"));
    table_->setMinimumHeight(125);
    table_->setAlternatingRowColors(false);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setDefaultSectionSize(43);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The names' heading stands over their left edge, not in the wide column's middle.
    if (QTableWidgetItem* heading = table_->horizontalHeaderItem(0))
        heading->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The three number columns take the width of their contents and the stretched name column gets
    // the rest. The bound 4 has to follow the number of headers given above.
    for (int column = 1; column < 4; ++column)
        table_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    details_layout->addWidget(table_, 1);
    empty_line_ = global_dossier_label(QStringLiteral("No recorded matchups for this selection."), "dossierCaption",
                                       details_inset_);
    details_layout->addWidget(empty_line_);
    outer->addWidget(details_inset_, 3);
}

// Keeps selected and opponent_class, so new data does not throw away the user's choice if the
// picker model still finds it. The class is settled first because refresh_picker builds its list
// from it.
void GlobalDossier::set_model(engine::DossierSurfaceModel model) {
    surface_ = std::move(model);
    current_class = engine::dossier_initial_class(surface_.rows, current_class);
    refresh_picker();
}

// Turns raw results into a surface model and then takes the same route as set_model.
void GlobalDossier::set_rows(const engine::ResultRows& rows, std::span<const std::string> catalog,
                             const engine::ExactListResults& exact_decks) {
    set_model(engine::dossier_surface_model(rows, catalog, exact_decks));
}

// Starts afresh for another class: an archetype or opponent chosen under the old one is dropped,
// and so is the search text.
void GlobalDossier::select_class(std::string_view class_key) {
    current_class = std::string(class_key);
    selected.reset();
    opponent_class.reset();
    {
        // Without the blocker, clearing a non-empty field would run refresh_picker through
        // textChanged and then a second time below.
        const QSignalBlocker blocker(search_);
        search_->clear();
    }
    refresh_picker();
}

// Rebuilds the list from the search text and the wanted archetype, with an empty string standing
// for no choice. The engine decides the entries and which of them is selected; this method only
// shows the outcome and passes it on to choose_item.
void GlobalDossier::refresh_picker() {
    const engine::DossierPickerModel picker =
        engine::dossier_picker_model(surface_.rows, surface_.catalog, current_class, search_->text().toStdString(),
                                     selected.value_or(std::string()));
    // Written back from the model, so the bookmarks and later calls follow the class it settled on
    // even if that differs from the one passed in.
    current_class = picker.current_class;
    for (const auto& [key, button] : class_buttons_) {
        if (button == nullptr) continue;
        // Has to precede setChecked, which does nothing on a button that is not checkable.
        button->setCheckable(true);
        button->setChecked(key == current_class);
    }
    class_title_->setText(QString::fromStdString(picker.title));
    picker_note_->setText(QString::fromStdString(picker.note));
    {
        // clear() and setCurrentRow() both emit currentItemChanged. Unblocked, the clear would
        // call choose_item with null and reset selected, and the chosen deck could no longer be
        // recognised and restored afterwards.
        const QSignalBlocker blocker(list_);
        list_->clear();
        for (const auto& [name, text] : picker.entries) {
            auto* item = new QListWidgetItem(QString::fromStdString(text), list_);
            const QString shown = QString::fromStdString(name);
            item->setToolTip(shown);
            // The row displays the model's text, while the plain archetype name travels in
            // UserRole. choose_item reads the name from there, so the caption can change freely.
            item->setData(Qt::UserRole, shown);
            item->setSizeHint(QSize(0, 62));
        }
        // An index of -1 or one past the end leaves no current row, and choose_item then receives
        // null.
        if (picker.selected_index >= 0 && picker.selected_index < list_->count())
            list_->setCurrentRow(static_cast<int>(picker.selected_index));
    }
    choose_item(list_->currentItem());
}

// Makes the row's archetype the selected one and rebuilds its deck options. A null item clears the
// selection and asks for the options of an empty name.
void GlobalDossier::choose_item(QListWidgetItem* item) {
    const std::string name = item != nullptr ? item->data(Qt::UserRole).toString().toStdString() : std::string();
    std::optional<QString> remembered;
    // Must run before selected is overwritten and the drop-down cleared, since it needs both old
    // values. The deck is remembered only when the same archetype is chosen again, as happens
    // after a data refresh.
    if (item != nullptr && selected && *selected == name) remembered = deck_choice_->currentText();
    selected = item != nullptr ? std::optional<std::string>(name) : std::nullopt;
    deck_options_ = engine::dossier_deck_options(surface_.exact_decks, name);
    {
        // Adding the first item to an empty combo box makes it current and emits
        // currentIndexChanged, which would refresh the details from a half-filled list.
        const QSignalBlocker blocker(deck_choice_);
        deck_choice_->clear();
        int chosen = 0;
        for (std::size_t i = 0; i < deck_options_.size(); ++i) {
            const engine::DossierDeckOption& option = deck_options_[i];
            const QString label = QString::fromStdString(option.label);
            deck_choice_->addItem(label);
            if (option.tooltip)
                deck_choice_->setItemData(static_cast<int>(i), QString::fromStdString(*option.tooltip),
                                          Qt::ToolTipRole);
            // Matches by label because positions can shift between refreshes. A deck that was at
            // index 2 and now sits at 3 is found at 3; one that has disappeared falls back to 0.
            if (remembered && *remembered == label) chosen = static_cast<int>(i);
        }
        if (deck_choice_->count() > 0) deck_choice_->setCurrentIndex(chosen);
    }
    // A single option leaves nothing to choose. The hidden box then stays at index 0, which counts
    // as no exact deck.
    deck_choice_->setVisible(deck_choice_->count() > 1);
    // Called directly because the blocked drop-down did not announce its new index.
    refresh_details();
}

// An empty optional lifts the opponent filter. The archetype and deck choices stay as they are.
void GlobalDossier::select_opponent(const std::optional<std::string>& class_key) {
    opponent_class = class_key;
    refresh_details();
}

std::pair<std::string, engine::ResultRows> GlobalDossier::display_selection() const {
    const int index = deck_choice_->currentIndex();
    std::optional<engine::ResultRows> exact;
    // Index 0 stands for the archetype as a whole and -1 for an empty box; both leave exact unset.
    // Testing for a positive index first also keeps -1 from turning into a huge unsigned number.
    if (index > 0 && static_cast<std::size_t>(index) < deck_options_.size()) exact = deck_options_[index].rows;
    return engine::dossier_selection(surface_.rows, selected.value_or(std::string()), exact);
}

// Gathers the current choices from members and widgets and changes none of them. Missing choices
// are passed to the engine as empty strings.
engine::DossierDetailsModel GlobalDossier::prepare_details() const {
    const auto [archetype, rows] = display_selection();
    // Views into the keys of opponent_buttons_, which stay valid because that vector is not
    // altered during the call.
    std::vector<std::string_view> classes;
    classes.reserve(opponent_buttons_.size());
    for (const auto& entry : opponent_buttons_) classes.emplace_back(entry.first);
    const int index = deck_choice_->currentIndex();
    // The same test as in display_selection; the two must agree, or the details would describe an
    // exact deck while showing the rows of the whole archetype.
    const bool exact = index > 0;
    return engine::dossier_details_model(surface_.rows, surface_.catalog, selected.value_or(std::string()), rows,
                                         opponent_class.value_or(std::string()), exact,
                                         deck_choice_->currentText().toStdString(), shows_preview(), classes);
}

void GlobalDossier::refresh_details() { present_details(prepare_details()); }

// Keeps a copy of the model and writes it to the widgets. The checks and the table also depend on
// the live opponent_class and selected, so the model passed in should have been prepared from the
// current state.
void GlobalDossier::present_details(const engine::DossierDetailsModel& details) {
    details_ = details;
    title_->setText(QString::fromStdString(details.title));
    rate_->setText(QString::fromStdString(details.rate));
    sample_->setText(QString::fromStdString(details.sample));
    for (const auto& [key, texts] : details.class_buttons) {
        const auto found = std::find_if(opponent_buttons_.begin(), opponent_buttons_.end(),
                                        [&](const auto& entry) { return entry.first == key; });
        // A class in the model without a button here is skipped.
        if (found == opponent_buttons_.end() || found->second == nullptr) continue;
        found->second->setText(QString::fromStdString(texts.first));
        found->second->setToolTip(QString::fromStdString(texts.second));
        found->second->setChecked(opponent_class && *opponent_class == key);
    }
    matchup_title_->setText(QString::fromStdString(details.matchup_title));
    matchup_summary_->setText(QString::fromStdString(details.matchup_summary));
    table_refresh(*table_, [&] {
        // Dropping the rows first deletes the old cells, so a shorter result leaves nothing
        // behind. With no archetype selected the table stays empty, whatever rows the model holds.
        table_->setRowCount(0);
        if (!selected) return;
        table_->setRowCount(static_cast<int>(details.table.size()));
        for (std::size_t r = 0; r < details.table.size(); ++r) {
            const engine::DossierTableRow& row = details.table[r];
            for (std::size_t c = 0; c < row.cells.size(); ++c) {
                auto* cell = new QTableWidgetItem(QString::fromStdString(row.cells[c]));
                cell->setToolTip(QString::fromStdString(row.tooltip));
                // The name column keeps its default alignment under the left-aligned heading; the
                // number columns are centred.
                if (c > 0) cell->setTextAlignment(Qt::AlignCenter);
                // The table takes ownership of the cell and deletes it when its row is removed.
                table_->setItem(static_cast<int>(r), static_cast<int>(c), cell);
            }
        }
    });
    empty_line_->setVisible(details.empty);
}

}  // namespace lorvane::ui
