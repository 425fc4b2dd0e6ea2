// The Match History tab in the window: its build, and the window's history
// operations, each a forward to the tab (the "app." commands of the tab's
// intents and the capture side reach them by these names).
#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <string>
#include <utility>

#include "base/text.h"
#include "ui/core/desktop_commands.h"
#include "ui/history/match_history_page.h"
#include "ui/history/match_history_tab.h"
#include "ui/history/replays/stream_replays_page.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/core/command_bridge.h"
#include "ui/core/slot_guard.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_intents.h"
#include "ui/shell/window_ports.h"

namespace lorvane::ui {

namespace {

// The places of Match History's Rank Timeline and Stream Replays sections.
constexpr int HISTORY_RANK_TIMELINE_SECTION = 2;
// Sections count from 0, so 3 is the fourth. Both numbers have to agree with the order in which
// the page is built, because they stand in for it while there is no page to ask.
constexpr int HISTORY_REPLAYS_SECTION = 3;

// A missing argument becomes a null Value instead of a read past the end; each handler below then
// turns null into its own default.
Value window_history_argument(const CommandArguments& arguments) {
    return arguments.positional.empty() ? Value() : arguments.positional[0];
}

// Null is tested before text_form so that a missing argument becomes empty text. A string passes
// unchanged and other kinds of value take their text form.
std::string window_history_text(const Value& value) {
    if (value.is_string()) return value.as_string();
    if (value.is_null()) return {};
    return text_form(value);
}

}  // namespace

// Makes the tab object at once, and its page either now or when it is first needed. The intents
// are bound in both cases, so their handlers have to cope with a page that is not there. Call it
// once: a second run would bind the same methods again, and bind() throws on a second owner.
void Window::_build_records() {
    history_tab_ = new MatchHistoryTab(*this);
    if (options_.defer_hidden_pages) {
        // The sidebar lists the sections before the page is made.
        rank_timeline_index_ = HISTORY_RANK_TIMELINE_SECTION;
        stream_replays_index_ = HISTORY_REPLAYS_SECTION;
        // The holder keeps the factory and takes the page's place among the tabs, so Match History
        // has its index before its content exists. history_made() has the holder filled, which
        // runs _make_history.
        history_place_ = hidden_page([this](QWidget* parent) { return _make_history(parent); });
        tabs_->addTab(history_place_, QStringLiteral("Match History"));
    } else {
        // With the page built at once, its pointers are taken over directly. The pending capture
        // values are applied in _make_history, on the way through the holder.
        history_tab_->build();
        history_page_ = history_tab_->page;
        matches_subtabs_ = history_tab_->matches_subtabs;
        rank_timeline_index_ = history_tab_->rank_timeline_index;
    }

    // Adapts a member without parameters to an intent: arguments that come along are dropped and a
    // null Value is returned. A name the intent table does not declare makes bind() throw while
    // the window is being built.
    auto none = [this](const char* method, void (Window::*handler)()) {
        intents_->bind(method, [this, handler](const CommandArguments&) -> Value {
            (this->*handler)();
            return Value();
        });
    };
    none("refresh_record_list", &Window::refresh_record_list);
    none("update_record_actions", &Window::update_record_actions);
    none("_save_history_periods", &Window::_save_history_periods);
    none("import_hdt_history", &Window::import_hdt_history);
    none("import_hearthstone_history", &Window::import_hearthstone_history);
    none("delete_local_history", &Window::delete_local_history);
    none("upload_imported_history", &Window::upload_imported_history);
    none("history_import_status", &Window::history_import_status);
    none("export_csv", &Window::export_csv);
    intents_->bind("_move_records_page", [this](const CommandArguments& arguments) -> Value {
        const Value offset = window_history_argument(arguments);
        // A missing or non-integer offset counts as 0. The call still goes on, so it still makes
        // the page.
        _move_records_page(offset.is_int() ? offset.as_int() : 0);
        return Value();
    });
    intents_->bind("_history_day_changed", [this](const CommandArguments& arguments) -> Value {
        _history_day_changed(window_history_text(window_history_argument(arguments)));
        return Value();
    });
    intents_->bind("_set_record_exclusion", [this](const CommandArguments& arguments) -> Value {
        // The identity comes first and the flag second. With the identity alone the flag is false,
        // and a second argument that is not a bool counts as false as well.
        const Value excluded = arguments.positional.size() > 1 ? arguments.positional[1] : Value(false);
        _set_record_exclusion(window_history_text(window_history_argument(arguments)),
                              excluded.is_bool() && excluded.as_bool());
        return Value();
    });
    intents_->bind("change_record_state", [this](const CommandArguments& arguments) -> Value {
        const Value deleted = window_history_argument(arguments);
        // Only a real bool true asks for deletion; a missing argument or another kind of value
        // means false.
        change_record_state(deleted.is_bool() && deleted.as_bool());
        return Value();
    });
}

// Makes a deferred page on demand. The factory behind the holder sets history_page_ itself, which
// is why the member is read again after ensure_holder. Callers still have to test for null, as
// there may be neither a page nor a holder.
MatchHistoryPage* Window::history_made() {
    if (history_page_ == nullptr && history_place_) ensure_holder(history_place_);
    return history_page_;
}

// The order matters. history_page_ is set first because the capture setters used below look at it:
// with a null page they would store the values as pending again instead of showing them.
QWidget* Window::_make_history(QWidget* parent) {
    history_tab_->build(parent);
    history_page_ = history_tab_->page;
    matches_subtabs_ = history_tab_->matches_subtabs;
    rank_timeline_index_ = history_tab_->rank_timeline_index;
    // The replays are built before their table is used below. The section signal is connected
    // after both builds, so index changes during them do not go through this connection.
    _build_stream_replays();
    wire_history_sections();
    // The canvas keeps its own list of wheel scroll areas, so a page made late adds its areas and
    // the replay table here.
    if (canvas_host_ != nullptr) {
        for (QAbstractScrollArea* area : history_tab_->wheel_areas()) canvas_host_->wheel_scroll_areas.emplace_back(area);
        canvas_host_->wheel_scroll_areas.emplace_back(stream_replays_->table());
    }
    // The capture panel as it was given, in the order the window sets it.
    PendingCapturePanel pending = std::exchange(pending_capture_, {});
    // The values were moved out, which leaves pending_capture_ empty. Each one is optional: a
    // field that was not set keeps what the page was built with, while an empty text that was set
    // is still written.
    if (pending.path) history_page_->capture_path()->setText(*pending.path);
    if (pending.name) history_page_->capture_name()->setText(*pending.name);
    // These two go through the setters because one value touches more than one property: the flag
    // covers three widgets, and the button's text also sets its accessible name.
    if (pending.fields_enabled) set_capture_fields_enabled(*pending.fields_enabled);
    if (pending.button) set_capture_button(pending.button->first, pending.button->second);
    if (pending.capture_status) history_page_->capture_status()->setText(*pending.capture_status);
    if (pending.rank_status) history_page_->rank_status()->setText(*pending.rank_status);
    // The history as the window last read it: its sources and its lists.
    // Made in a first-paint step, the record list is filled in the next
    // one, or when the page is shown if that comes first.
    history_tab_->refresh_history_sources();
    if (making_page_in_step_) {
        history_tab_->wait_for_page();
    } else {
        history_tab_->refresh_record_list();
    }
    return history_page_;
}

// Can be called at any time and more than once: without a page it does nothing, and a list that
// was filled in the meantime, for example because the page was shown, is not read again.
void Window::fill_made_history() {
    if (history_page_ != nullptr && !history_tab_->record_list_filled) history_tab_->refresh_record_list();
}

// Goes out as a command and comes back to _history_section_changed through the intent that
// bind_navigation_intents binds. matches_subtabs_ has to be set before this is called.
void Window::wire_history_sections() {
    connect(matches_subtabs_, &QTabWidget::currentChanged, this,
            guarded("history section changed", commands_->bridge()->forward("app._history_section_changed", 1)));
}

// Answers from the pending value while there is no page, so a text set earlier reads back the same
// and reading does not force the page to be made. A text never set reads as empty.
QString Window::capture_path_text() const {
    if (history_page_ == nullptr) return pending_capture_.path.value_or(QString());
    return history_page_->capture_path()->text();
}

QString Window::capture_name_text() const {
    if (history_page_ == nullptr) return pending_capture_.name.value_or(QString());
    return history_page_->capture_name()->text();
}

// Without a page the value waits in pending_capture_ until _make_history applies it, and a later
// call replaces an earlier one. The capture setters below work the same way.
void Window::set_capture_path_text(const QString& text) {
    if (history_page_ == nullptr) {
        pending_capture_.path = text;
        return;
    }
    history_page_->capture_path()->setText(text);
}

void Window::set_capture_name_text(const QString& text) {
    if (history_page_ == nullptr) {
        pending_capture_.name = text;
        return;
    }
    history_page_->capture_name()->setText(text);
}

// One flag for the path, the name and the browse button; the capture button has its own state in
// set_capture_button.
void Window::set_capture_fields_enabled(bool enabled) {
    if (history_page_ == nullptr) {
        pending_capture_.fields_enabled = enabled;
        return;
    }
    history_page_->capture_path()->setEnabled(enabled);
    history_page_->capture_name()->setEnabled(enabled);
    history_page_->browse_button()->setEnabled(enabled);
}

void Window::set_capture_button(const QString& text, bool enabled) {
    if (history_page_ == nullptr) {
        // Text and state are kept as a pair because the button takes them together.
        pending_capture_.button = std::make_pair(text, enabled);
        return;
    }
    QPushButton* button = history_page_->capture_button();
    button->setText(text);
    // An accessible name that is set explicitly does not follow the button's text, so it is
    // renewed with each change of text.
    button->setAccessibleName(button->text());
    button->setEnabled(enabled);
}

void Window::set_capture_status(const QString& text) {
    if (history_page_ == nullptr) {
        pending_capture_.capture_status = text;
        return;
    }
    history_page_->capture_status()->setText(text);
}

void Window::set_rank_status(const QString& text) {
    if (history_page_ == nullptr) {
        pending_capture_.rank_status = text;
        return;
    }
    history_page_->rank_status()->setText(text);
}

// Refreshes reach a page that is made; one made later reads the history then.
void Window::refresh_history_sources() {
    if (history_page_ != nullptr) history_tab_->refresh_history_sources();
}
void Window::refresh_record_list() {
    if (history_page_ != nullptr) history_tab_->refresh_record_list();
}
void Window::_populate_record_list() {
    if (history_page_ != nullptr) history_tab_->_populate_record_list();
}
void Window::update_record_actions() {
    if (history_page_ != nullptr) history_tab_->update_record_actions();
}
void Window::refresh_import_debug() {
    if (history_page_ != nullptr) history_tab_->refresh_import_debug();
}
// Needs the tab object but not its page, so it also works while the page is deferred. Before
// _build_records it gives empty text.
std::string Window::_record_class(const Value& record, bool own) const {
    return history_tab_ != nullptr ? history_tab_->_record_class(record, own) : std::string();
}
// Commands make the page first.
void Window::_move_records_page(std::int64_t offset) {
    // The test has an effect: history_made() makes the page if needed, and the command is dropped
    // when there is still none. The commands below follow the same pattern.
    if (history_made() != nullptr) history_tab_->_move_records_page(offset);
}
void Window::_history_day_changed(const std::string& day) {
    if (history_made() != nullptr) history_tab_->_history_day_changed(day);
}
void Window::_set_record_exclusion(const std::string& identity, bool excluded) {
    if (history_made() != nullptr) history_tab_->_set_record_exclusion(identity, excluded);
}
void Window::change_record_state(bool deleted) {
    if (history_made() != nullptr) history_tab_->change_record_state(deleted);
}
void Window::_save_history_periods() {
    if (history_made() != nullptr) history_tab_->_save_history_periods();
}
void Window::import_hdt_history() {
    if (history_made() != nullptr) history_tab_->import_hdt_history();
}
void Window::import_hearthstone_history() {
    if (history_made() != nullptr) history_tab_->import_hearthstone_history();
}
void Window::_import_detected_history(const std::string& provider, std::optional<std::string> path) {
    if (history_made() != nullptr) history_tab_->_import_detected_history(provider, std::move(path));
}
void Window::delete_local_history() {
    if (history_made() != nullptr) history_tab_->delete_local_history();
}
void Window::upload_imported_history() {
    if (history_made() != nullptr) history_tab_->upload_imported_history();
}
void Window::history_import_status() {
    if (history_made() != nullptr) history_tab_->history_import_status();
}
void Window::_show_history_report(const Value& result) {
    if (history_made() != nullptr) history_tab_->_show_history_report(result);
}
void Window::export_csv() {
    if (history_made() != nullptr) history_tab_->export_csv();
}

void WindowCapturePort::refresh_record_list() { window_.refresh_record_list(); }
// Sets the number without refreshing the list. Before the tab object exists the number is dropped
// and not kept for later.
void WindowCapturePort::set_records_page(std::int64_t page) {
    if (MatchHistoryTab* tab = window_.history_tab()) tab->records_page = page;
}
void WindowRecoveryPort::set_records_page(std::int64_t page) {
    if (MatchHistoryTab* tab = window_.history_tab()) tab->records_page = page;
}

}  // namespace lorvane::ui
