/*
 * Joins the Fealt tab's widgets, the window's commands and the page controller. What the player
 * does leaves the view as signals and goes through the window's command bridge; what the
 * controller wants shown comes back through the port methods, which act on the view or hand the
 * call to the window. build() has to run before controller() is used, because controller_ is null
 * until then, while the port methods that touch view_ do nothing or return an empty result. State
 * such as the user, region and stores is read from the window at the time of the call and not
 * cached here.
 */
#include "ui/fealt/fealt_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "account/server/api.h"
#include "cards/decks/deck_tools.h"
#include "features/fealt/page/fealt_deck_visual.h"
#include "features/fealt/state/fealt_refresh.h"
#include "features/fealt/state/fealt_state.h"
#include "features/shell/job_runner.h"
#include "store/persistent_data.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/catalog/catalog_page.h"
#include "ui/core/command_bridge.h"
#include "ui/core/desktop_commands.h"
#include "ui/core/jobs.h"
#include "ui/core/slot_guard.h"
#include "ui/fealt/deck_roster.h"
#include "ui/fealt/fealt_directory_view.h"
#include "ui/history/replays/stream_replays_page.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/widgets/tab_pages.h"

namespace lorvane::ui {

FealtPageHost::FealtPageHost(Window& window) : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("fealtPageHost"));
}

FealtPageHost::~FealtPageHost() = default;

// Sets view_ before it creates the controller, so has_directory() is already true when the
// controller receives this port.
QWidget* FealtPageHost::build(QWidget* parent) {
    page_ = new QWidget(parent);
    page_->setObjectName(QStringLiteral("page"));
    auto* layout = new QVBoxLayout(page_);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(10);

    view_ = new FealtDirectoryView(page_);
    controller_ = std::make_unique<fealt::FealtPageController>(*this);
    // The timer is a child of the window, but the connection's context is this host, so Qt drops
    // the connection when the host is destroyed and the lambda cannot run on a dead controller_.
    season_timer_ = new QTimer(&window_);
    season_timer_->setObjectName(QStringLiteral("fealtSeasonTimer"));
    season_timer_->setInterval(fealt::FEALT_SEASON_CHECK_MS);
    connect(season_timer_, &QTimer::timeout, this, guarded("fealt season check", [this] { controller_->season_tick(); }));
    season_timer_->start();

    UiCommandBridge* bridge = window_.commands().bridge();
    // For the signals declared by the directory view, the number given to forward() equals the
    // signal's parameter count: refreshRequested 0, profileRequested 1, fealtRequested 2. Change
    // both together.
    connect(view_, &FealtDirectoryView::refreshRequested, this,
            guarded("fealt refresh", bridge->forward("app.refresh_fealt_circle", 0)));
    connect(view_, &FealtDirectoryView::fealtRequested, this,
            guarded("fealt request", bridge->forward("app._set_network_fealt", 2)));
    connect(view_, &FealtDirectoryView::profileRequested, this,
            guarded("fealt profile", bridge->forward("app._open_fealt_player_profile", 1)));
    connect(view_->deck_list(), &FealtPlayerDeckList::anchorRequested, this,
            guarded("fealt roster anchor", bridge->forward("app._open_deck_anchor_profile", 1)));
    // The callback asks for registry, metadata and heroes at the time of the call instead of
    // capturing them here, so it follows what the deck resolver then returns.
    view_->deck_list()->set_resources(&window_.deck_art_cache(), window_.deck_art_signals(),
                                      window_.deck_preview_popup(), [this](const Value& deck) {
                                          return fealt::fealt_player_deck_visual(deck, deck_registry(),
                                                                                 deck_metadata(), deck_heroes());
                                      });
    // returnPressed carries no text; the typed text is available through search_text().
    connect(view_->search_field(), &QLineEdit::returnPressed, this,
            guarded("fealt search request", bridge->forward("app.request_friend", 0)));
    // Qt emits itemChanged for edits made by code as well as for check flips by the player, so a
    // change in how the table is filled can also reach this path. The item is turned into the
    // command's arguments by fealt_item_arguments.
    connect(view_->register_table(), &QTableWidget::itemChanged, this,
            guarded("fealt item change", bridge->read("app._set_network_fealt", fealt_item_arguments)));

    // These are borrowed pointers to the view's own widgets, null until build() has run.
    friend_input = view_->search_field();
    follow_button = view_->fealt_push();
    friends_table = view_->register_table();
    fealt_empty = view_->empty_label();
    friend_code = view_->count_label();
    // The button is a child of page_ but is never added to the layout. Although hidden, it still
    // emits clicked when code calls click(), which sends the fixed argument "remove".
    remove_follow_button = new QPushButton(QStringLiteral("Unfealt selected"), page_);
    remove_follow_button->setObjectName(QStringLiteral("removeFollowButton"));
    remove_follow_button->setAccessibleName(QStringLiteral("Unfealt selected"));
    remove_follow_button->hide();
    connect(remove_follow_button, &QPushButton::clicked, this,
            guarded("fealt remove", bridge->callback("app.friend_action", {Value("remove")})));
    layout->addWidget(view_, 1);
    return page_;
}

Value FealtPageHost::user() const { return window_.user(); }
std::string FealtPageHost::active_region() const { return window_.active_region(); }
bool FealtPageHost::closed() const { return window_.closed(); }
double FealtPageHost::now() const { return window_.now(); }
std::shared_ptr<store::PersistentDataManager> FealtPageHost::store() const { return window_.store(); }
std::shared_ptr<fealt::FealtStateStore> FealtPageHost::fealt_state() const { return window_.fealt_state(); }
std::shared_ptr<fealt::FealtCircleRefreshCoordinator> FealtPageHost::fealt_refresh() const {
    return window_.fealt_refresh_;
}
std::shared_ptr<account::Api> FealtPageHost::api() const { return window_.api(); }

// Builds a new list from the window's vector, so records added to or removed from that vector
// later do not change a list already handed out.
Value FealtPageHost::personal_records() const {
    const std::vector<Value>& personal = window_.personal();
    return Value::list(Value::Items(personal.begin(), personal.end()));
}

Value FealtPageHost::deck_registry() const { return window_.deck_resolver().registry(); }
Value FealtPageHost::deck_metadata() const { return window_.deck_resolver().metadata(); }
Value FealtPageHost::deck_heroes() const { return window_.deck_resolver().heroes_by_class(); }

bool FealtPageHost::has_directory() const { return view_ != nullptr; }

void FealtPageHost::set_directory_model(const fealt::FealtDirectoryModel& model) {
    if (view_ != nullptr) view_->set_model(model);
}

// Passing true asks the view to reset the page, since a page number from the previous filter may
// not fit the new result.
void FealtPageHost::filter_directory() {
    if (view_ != nullptr) view_->filter_players(true);
}

void FealtPageHost::open_player(const Value& player) {
    if (view_ != nullptr) view_->open_player(player);
}

void FealtPageHost::show_profile(const Value& profile) {
    if (view_ != nullptr) view_->show_profile(profile);
}

void FealtPageHost::close_profile() {
    if (view_ != nullptr) view_->close_profile();
}

void FealtPageHost::select_fealt_page() {
    if (window_.tabs() != nullptr) window_.tabs()->setCurrentIndex(fealt::FEALT_TAB_INDEX);
}

// Text that arrives after the window has closed, or while there is no status label, is dropped and
// not kept for later.
void FealtPageHost::set_status(const std::string& text) {
    if (!window_.closed() && window_.status() != nullptr) window_.status()->setText(QString::fromStdString(text));
}

bool FealtPageHost::run_account_job(Work work, Completion completion) {
    return window_.job_runner().run(std::move(work), std::move(completion));
}

// Returns false when the window is closed or no thread can start; in those cases the caller must
// do the work itself. The Jobs object is created on first use and kept for later calls. A job that
// ends with an error still reaches the completion, but with an empty Value: the error text and any
// value beside it are discarded, so the completion must accept an empty result.
bool FealtPageHost::run_directory_job(Work work, Completion completion) {
    if (window_.closed()) return false;
    if (directory_jobs_ == nullptr) directory_jobs_ = new Jobs(this, false, nullptr, "fealt-directory");
    try {
        return directory_jobs_->run(std::move(work), [completion = std::move(completion)](Value value, std::string error) {
            completion(error.empty() ? std::move(value) : Value());
        });
    } catch (const StateError&) {
        // No thread could start: the caller rebuilds at once.
        return false;
    }
}

void FealtPageHost::queue_refresh(const std::string& key, std::function<void()> action) {
    window_._queue_scheduled_refresh(key, std::move(action));
}

void FealtPageHost::calculate() { window_.calculate(); }
void FealtPageHost::refresh_local() { window_.refresh_local(); }

// Before build() the result is an empty string, the same as for an empty field.
std::string FealtPageHost::search_text() const {
    return view_ != nullptr ? view_->search_field()->text().toStdString() : std::string();
}

// Clearing the field can emit textChanged but not returnPressed, so it does not send
// app.request_friend.
void FealtPageHost::clear_search() {
    if (view_ != nullptr) view_->search_field()->clear();
}

// currentRow() is -1 when the table has no current cell, and that value is passed on unchanged, so
// table_player() has to accept it.
std::optional<Value> FealtPageHost::current_table_player() const {
    if (view_ == nullptr) return std::nullopt;
    return view_->table_player(view_->register_table()->currentRow());
}

// Copies the window's result field by field into the port's own type, so a field added to one
// struct has to be added here too.
fealt::FealtArchetypeOpening FealtPageHost::open_archetype(const std::string& class_key, const std::string& name) {
    const ArchetypeOpening opened = window_._open_fealt_archetype(class_key, name);
    return {.opened = opened.opened, .navigated = opened.navigated, .matched = opened.matched};
}

void FealtPageHost::ledger_set_players(const Value& user, const Value& personal, const Value& records,
                                       const Value& entries) {
    window_._set_ledger_players(user, personal, records, entries);
}

// Without a stream replays page the text is lost; a page created later does not receive it.
void FealtPageHost::set_stream_replays_status(const std::string& text) {
    if (StreamReplaysPage* page = window_.stream_replays()) page->set_source_text(QString::fromStdString(text));
}

void FealtPageHost::render_stream_replays() {
    if (StreamReplaysPage* page = window_.stream_replays()) page->render();
}

}  // namespace lorvane::ui
