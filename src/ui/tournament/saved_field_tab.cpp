/*
 * Keeps named lineups in the store and edits the weighted tournament field of the page. The saved
 * list is read from the store for the current format, while the field list mirrors the page state,
 * which persist_active() writes back. Edits of stored data read the lab value afresh, derive a new
 * value from it and hand that to the host to write; the visible list is rebuilt after the write.
 * Loading a lineup goes the other way, from the selected entry into one side of the page state.
 */
#include "ui/tournament/saved_field_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "features/tournament/lab_value.h"
#include "ui/core/slot_guard.h"
#include "ui/core/value_metatype.h"
#include "ui/tournament/tournament_lab_host.h"
#include "ui/tournament/tournament_widgets.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/clipboard.h"

namespace lorvane::ui {
namespace {

constexpr std::string_view SAVED_FIELD_WHERE = "Tournament Lab saved lineups";

QString saved_field_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Ends by filling both lists, so the host's store and state must be usable before this tab is
// built.
SavedFieldTab::SavedFieldTab(TournamentLabHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    save_name_ = new QLineEdit(this);
    save_name_->setPlaceholderText(QStringLiteral("Name your lineup\u2026"));
    save_name_->setMaxLength(tournament::MAX_LINEUP_NAME);
    save_name_->setAccessibleName(QStringLiteral("Lineup name"));
    save_button_ = lab::action(QStringLiteral("Save your lineup"), {}, true, this);
    // The copy button acts directly; the other buttons get their clicks in bind_commands().
    copy_button_ = lab::action(
        QStringLiteral("Copy lineup codes"), [this] { copy_lineup(); }, false, this);

    saved_ = new CanvasSelect(this);
    saved_->setAccessibleName(QStringLiteral("Saved lineups"));
    load_yours_ = lab::action(QStringLiteral("Load yours"), {}, false, this);
    load_opponent_ = lab::action(QStringLiteral("Load opponent"), {}, false, this);
    delete_button_ = lab::action(QStringLiteral("Delete"), {}, false, this);

    field_weight_ = new QSpinBox(this);
    field_weight_->setRange(static_cast<int>(tournament::MIN_FIELD_WEIGHT),
                            static_cast<int>(tournament::MAX_FIELD_WEIGHT));
    field_weight_->setValue(1);
    field_weight_->setAccessibleName(QStringLiteral("Field weight"));
    add_button_ = lab::action(QStringLiteral("Add current opponent"), {}, false, this);
    remove_button_ = lab::action(QStringLiteral("Remove selected"), {}, false, this);
    field_list_ = new QListWidget(this);
    field_list_->setAccessibleName(QStringLiteral("Tournament field"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* save_row = new QHBoxLayout();
    save_row->addWidget(save_name_, 1);
    save_row->addWidget(save_button_);
    save_row->addWidget(copy_button_);
    layout->addLayout(save_row);
    auto* saved_row = new QHBoxLayout();
    saved_row->addWidget(saved_, 1);
    saved_row->addWidget(load_yours_);
    saved_row->addWidget(load_opponent_);
    saved_row->addWidget(delete_button_);
    layout->addLayout(saved_row);
    auto* field_row = new QHBoxLayout();
    auto* field_caption = lab::text(QStringLiteral("TOURNAMENT FIELD"), QString::fromLatin1(lab::EYEBROW_ROLE), this);
    field_caption->setWordWrap(false);
    field_row->addWidget(field_caption);
    field_row->addStretch(1);
    auto* weight_label = lab::text(QStringLiteral("Weight"), {}, this);
    weight_label->setWordWrap(false);
    weight_label->setBuddy(field_weight_);
    field_row->addWidget(weight_label);
    field_row->addWidget(field_weight_);
    field_row->addWidget(add_button_);
    field_row->addWidget(remove_button_);
    layout->addLayout(field_row);
    layout->addWidget(field_list_, 1);
    layout->addWidget(lab::text(QString::fromUtf8(FIELD_NOTE), QString::fromLatin1(lab::MUTED_ROLE), this));

    refresh_saved();
    refresh_field();
}

UiCommandGroup::Handlers SavedFieldTab::handlers() {
    const QPointer<SavedFieldTab> self(this);
    // Turns a member function without arguments into a command handler. The QPointer makes the
    // handler do nothing once the tab is gone.
    auto run = [self](void (SavedFieldTab::*member)()) {
        return [self, member](const runtime::CommandArguments&) -> Value {
            if (self) ((*self).*member)();
            return Value();
        };
    };
    return {
        {"save", run(&SavedFieldTab::save_lineup)},
        {"load",
         [self](const runtime::CommandArguments& arguments) -> Value {
             // Any first value other than "opponents", or none, loads the player's own side.
             const bool opponents = !arguments.positional.empty() && arguments.positional.front() == Value("opponents");
             if (self) self->load_saved(opponents ? "opponents" : "yours");
             return Value();
         }},
        {"delete", run(&SavedFieldTab::delete_saved)},
        {"field_add", run(&SavedFieldTab::add_field)},
        {"field_remove", run(&SavedFieldTab::remove_field)},
    };
}

// Both load buttons share one command and differ only in the side bound to it as an argument.
void SavedFieldTab::bind_commands(UiCommandGroup& commands) {
    connect(save_button_, &QPushButton::clicked, this, guarded(SAVED_FIELD_WHERE, commands.callback("save")));
    connect(load_yours_, &QPushButton::clicked, this,
            guarded(SAVED_FIELD_WHERE, commands.callback("load", {Value("yours")})));
    connect(load_opponent_, &QPushButton::clicked, this,
            guarded(SAVED_FIELD_WHERE, commands.callback("load", {Value("opponents")})));
    connect(delete_button_, &QPushButton::clicked, this, guarded(SAVED_FIELD_WHERE, commands.callback("delete")));
    connect(add_button_, &QPushButton::clicked, this, guarded(SAVED_FIELD_WHERE, commands.callback("field_add")));
    connect(remove_button_, &QPushButton::clicked, this,
            guarded(SAVED_FIELD_WHERE, commands.callback("field_remove")));
}

// Finds a button by its exact visible text, so rewording a label changes what this lookup finds.
// An unknown title gives a null pointer.
QPushButton* SavedFieldTab::button(std::string_view title) const {
    for (QPushButton* candidate : {save_button_, copy_button_, load_yours_, load_opponent_, delete_button_,
                                   add_button_, remove_button_}) {
        if (candidate->text() == saved_field_text(title)) return candidate;
    }
    return nullptr;
}

// Merges the page state into the value as stored now, not into an earlier copy. An exception
// passes through to the caller, and the field edits depend on that to undo their change.
void SavedFieldTab::persist_active() {
    store::PersistentDataManager& store = host_.store();
    host_.write_lab(tournament::persist_active(tournament::read_lab_value(store), host_.state()));
}

void SavedFieldTab::save_lineup() {
    store::PersistentDataManager& store = host_.store();
    const tournament::LabEdit edit = tournament::save_lineup(tournament::read_lab_value(store),
                                                             save_name_->text().toStdString(), host_.state());
    // No value means that the name or the lineup was refused: the message says why, and nothing is
    // written.
    if (!edit.value) {
        host_.notice(QString::fromStdString(edit.message));
        return;
    }
    // Written before the list is rebuilt, since refresh_saved() reads from the store. If the write
    // throws, neither the new list nor the success notice appears.
    host_.write_lab(*edit.value);
    refresh_saved();
    host_.notice(saved_field_text(tournament::LINEUP_SAVED));
}

void SavedFieldTab::load_saved(std::string_view side) {
    const QVariant data = saved_->currentData();
    // The index is -1 while the list is empty, and item data that holds no Value cannot be loaded.
    if (saved_->currentIndex() < 0 || !data.canConvert<Value>()) return;
    tournament::LabState& state = host_.state();
    const tournament::LoadedLineup loaded = tournament::load_saved(data.value<Value>(), state);
    // A lineup that cannot be loaded leaves both sides of the page as they were.
    if (!loaded.keys) {
        host_.notice(QString::fromStdString(loaded.message));
        return;
    }
    (side == "opponents" ? state.opponents : state.yours) = *loaded.keys;
    // Comes after the assignment, so the host handles the step change with the loaded lineup
    // already in the state.
    host_.change_step();
}

// Passes the selected entry itself, not its index, so the store's list need not match the filtered
// list on screen. The lineups on the page are left alone.
void SavedFieldTab::delete_saved() {
    const QVariant data = saved_->currentData();
    if (saved_->currentIndex() < 0 || !data.canConvert<Value>()) return;
    store::PersistentDataManager& store = host_.store();
    host_.write_lab(tournament::delete_saved(tournament::read_lab_value(store), data.value<Value>()));
    refresh_saved();
}

void SavedFieldTab::add_field() {
    tournament::LabState& state = host_.state();
    // tournament::add_field() changes the state in place, so the old field is copied first for the
    // case that the write fails.
    const std::vector<tournament::LabFieldRow> before = state.field;
    const std::string message = tournament::add_field(state, field_weight_->value());
    if (!message.empty()) {
        host_.notice(QString::fromStdString(message));
        return;
    }
    // The field in memory and the stored one must agree. If the write throws, the old rows come
    // back and the exception goes on to the caller; the search and the list are then untouched.
    try {
        persist_active();
    } catch (...) {
        state.field = before;
        throw;
    }
    // A search may be ranking against the field as it was before this edit, so it is cancelled
    // once the new field has been stored.
    host_.cancel_search();
    refresh_field();
}

void SavedFieldTab::remove_field() {
    tournament::LabState& state = host_.state();
    const std::vector<tournament::LabFieldRow> before = state.field;
    // With nothing selected the row is -1. When no row is removed, there is no write and a running
    // search goes on.
    if (!tournament::remove_field(state, field_list_->currentRow())) return;
    try {
        persist_active();
    } catch (...) {
        state.field = before;
        throw;
    }
    host_.cancel_search();
    refresh_field();
}

void SavedFieldTab::refresh_saved() {
    // Cleared before the read, so a store that cannot be read shows an empty list and not old
    // entries.
    saved_->clear();
    Value value;
    try {
        value = tournament::read_lab_value(host_.store());
    } catch (const std::exception&) {
        // A stored value that cannot be read lists nothing; it is left as it is.
        return;
    }
    // Each item carries the whole saved lineup as its data, which load_saved() and delete_saved()
    // take back from the selection. Only the name is shown.
    for (const Value& lineup : tournament::saved_for_format(value, host_.state().format_key)) {
        saved_->addItem(QString::fromStdString(lineup["name"].as_string()), QVariant::fromValue(lineup));
    }
}

// remove_field() passes the selected row number on as the position in the field, so the lines must
// keep the order of the field's rows.
void SavedFieldTab::refresh_field() {
    field_list_->clear();
    for (const std::string& line : tournament::field_lines(host_.state())) {
        field_list_->addItem(QString::fromStdString(line));
    }
}

// Takes the deck from the host's pool selection, not from a list in this tab. A code that is not a
// string is copied as empty text.
void SavedFieldTab::copy_selected() {
    const std::optional<Value> entry = host_.current_pool_entry();
    if (!entry) return;
    const Value& code = (*entry)["code"];
    copy_text(QString::fromStdString(code.is_string() ? code.as_string() : std::string()));
    host_.notice(saved_field_text(tournament::DECK_CODE_COPIED));
}

void SavedFieldTab::copy_lineup() {
    const tournament::CopiedText copied = tournament::copy_lineup_text(host_.state());
    // Without a text the clipboard keeps its content and the message is shown instead.
    if (!copied.text) {
        host_.notice(QString::fromStdString(copied.message));
        return;
    }
    copy_text(QString::fromStdString(*copied.text));
    host_.notice(saved_field_text(tournament::LINEUP_CODES_COPIED));
}

}  // namespace lorvane::ui
