/*
 * Drives the catalog book page: it holds the stored editions, the current class and entry, and the
 * inputs from which matchup votes are worked out. attach has to run once before the page works, as
 * it links the view and creates the calculation channels and commands. A selection flows from
 * select_class through select_archetype, show_entry and filter_opponents to render_matchup, which
 * calculates at once, submits a job or asks for fresh evidence. Job results return through
 * vote_ready and previous_ready. closed_ is a one-way switch that makes late results and renders
 * do nothing.
 */
#include "ui/catalog/book/catalog_controller.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "cards/decks/deck_clipboard.h"
#include "cards/decks/deck_tools.h"
#include "engine/catalog/catalog_edition_store.h"
#include "engine/catalog/catalog_editions.h"
#include "engine/catalog/catalog_query_engine.h"
#include "engine/catalog/catalog_votes.h"
#include "engine/catalog/catalog_views.h"
#include "engine/catalog/extended_entries.h"
#include "engine/estimation/evidence_selection.h"
#include "features/catalog/book/previous_catalog_loader.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "store/persistent_data.h"
#include "ui/catalog/book/catalog_scene.h"
#include "ui/core/command_group.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/slot_guard.h"
#include "ui/core/value_metatype.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {

namespace {

// Null becomes an empty string, not the text form of null, so a missing field can be tested with
// empty().
std::string book_ctl_text(const Value& value) {
    if (value.is_null()) return {};
    return value.is_string() ? value.as_string() : text_form(value);
}

QString book_ctl_qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The answer may refer into `value`, which then has to outlive it. Anything but a sequence gives a
// shared empty list, so loops over it do not run.
const Value::Items& book_ctl_items(const Value& value) {
    static const Value::Items none;
    return value.is_sequence() ? value.items() : none;
}

// Data that holds no Value, such as that of a row that does not exist, becomes null, which
// show_entry takes as no entry.
Value book_ctl_entry_of(const QVariant& data) {
    return data.canConvert<Value>() ? data.value<Value>() : Value();
}

std::string book_ctl_key(const QComboBox* select) { return select->currentData().toString().toStdString(); }

// Shows the row of `key`, else the first row; answers the key shown.
std::string book_ctl_pick(QComboBox* select, const std::string& key) {
    // Blocked so that a choice set from code is not announced like one made by the user; the
    // callers do the follow-up work themselves.
    const QSignalBlocker block(select);
    int row = select->findData(QString::fromStdString(key));
    if (row < 0) row = 0;
    if (select->count() > 0) select->setCurrentIndex(row);
    return book_ctl_key(select);
}

Value book_ctl_evidence(const LocalEvidenceInputs& inputs) {
    return Value::map({
        {"personal_rows", inputs.personal_rows},
        {"shared_rows", inputs.shared_rows},
        {"current_user", inputs.current_user},
        {"fealted_ids", inputs.fealted_ids},
        {"settings", inputs.settings},
        {"enabled_sources", inputs.enabled_sources},
    });
}

// No context means that the result carries no input versions. For a tracked calculation that is as
// good as no recipe, since projection then asks for fresh evidence. A missing or non-numeric
// expiry only leaves the time limit out.
std::optional<runtime::CalculationContext> book_ctl_recipe_context(const Value& result) {
    const Value* held = result.find(runtime::INPUT_VERSIONS_ENTRY);
    if (held == nullptr) return std::nullopt;
    const auto versions = held->object_as<runtime::DataVersionVector>();
    if (!versions) return std::nullopt;
    std::optional<double> valid_until;
    if (const Value* until = result.find(runtime::VALID_UNTIL_ENTRY); until != nullptr && until->is_number()) {
        valid_until = until->as_double();
    }
    return runtime::CalculationContext(*versions, valid_until);
}

// A result that is not a map gives null for any key, which lets set_recipe clear its fields by
// being handed a null result.
Value book_ctl_member(const Value& result, std::string_view key) {
    const Value* found = result.is_map() ? result.find(key) : nullptr;
    return found != nullptr ? *found : Value();
}

}  // namespace

// Construction

CatalogController::CatalogController(CatalogPageOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // The builder stamps requests with versions and the gate judges them, so both must use the
    // same registry; with two registries the comparison would mean nothing.
    if (options_.request_builder &&
        (!options_.gate || options_.gate->versions() != options_.request_builder->versions())) {
        throw ValueError(std::string(CATALOG_VERSION_AUTHORITY));
    }
    if (options_.query_state == nullptr) {
        own_query_state_ = std::make_unique<runtime::QueryStateStore>();
        query_state_ = own_query_state_.get();
    } else {
        query_state_ = options_.query_state;
    }
    // The builder's registry wins over the one in the options, which keeps the store on the same
    // versions as the requests.
    std::shared_ptr<runtime::DatasetVersionRegistry> versions =
        options_.request_builder ? options_.request_builder->versions() : options_.versions;
    const std::string key(engine::CATALOG_EDITIONS_CACHE_KEY);
    engine::CatalogEditionStore::Persist persist;
    Value kept = Value::list({});
    if (options_.store) {
        // Captures the persistent store and the key by value, so the function does not depend on
        // this controller being alive. Without a persistent store the edition list starts empty
        // and no persist function is handed over.
        persist = [store = options_.store, key](const Value& editions) { (void)store->cache(key, editions); };
        kept = options_.store->cache(key);
    }
    store_ = std::make_shared<engine::CatalogEditionStore>(kept, std::move(persist), std::move(versions));
    slot_ = options_.edition_slot ? options_.edition_slot : std::make_shared<EditionSlot>();
    // Puts the store into the slot, through which another holder of the same slot reaches the same
    // editions.
    slot_->store.store(store_);

    // A ready-made loader takes precedence over a bare version function. With neither, loader_
    // stays null and show_differences plans without fetching.
    if (options_.previous_loader) {
        loader_ = options_.previous_loader;
    } else if (options_.previous_edition) {
        loader_ = catalog::PreviousCatalogLoader::of_version_function(options_.previous_edition);
    }
    query_engine_ = options_.query_engine;
    // The standalone engine answers on the calling thread. It is an object of its own but is given
    // the cache of the background engine when there is one.
    standalone_ = std::make_shared<engine::CatalogQueryEngine>(query_engine_ ? query_engine_->cache() : nullptr);
}

CatalogController::~CatalogController() {
    // The view is going (it owns this object): stop the work without
    // touching its widgets.
    closed_ = true;
    // These members are null when attach was not run or failed early, hence the checks.
    if (commands_) commands_->close();
    if (loader_) loader_->close();
    if (votes_) votes_->close();
    if (history_) history_->close();
}

void CatalogController::attach(CatalogView& view) {
    if (view_) throw StateError("The catalog controller is already attached");
    view_ = &view;
    view.attach_controller(this);
    // From here on the view owns the controller. book_ctl_attach relies on this parent to tell who
    // has to delete it when a later step throws.
    setParent(&view);

    const bool tracked = options_.request_builder != nullptr;
    // Previous editions and votes run on separate channels, so a new vote job does not displace a
    // history fetch. Only the votes channel is given the buffer.
    history_ = new LatestCalculation(this, nullptr,
                                     tracked ? std::string(CATALOG_HISTORY_SECTION)
                                             : std::string(runtime::DEFAULT_RESULT_SECTION),
                                     options_.gate, nullptr, 0);
    votes_ = new LatestCalculation(this, options_.buffer, CATALOG_VOTES_SECTION, options_.gate, {}, 1);
    connect(votes_, &LatestCalculation::ready, this,
            guarded("CatalogController.votes",
                    [this](const lorvane::Value& value, const QString& error) { vote_ready(value, error); }));
    // An outdated report brings no votes to show; it only leads to a request for new inputs.
    connect(votes_, &LatestCalculation::outdated, this,
            guarded("CatalogController.outdated", [this](const QString&) { request_evidence(); }));
    connect(history_, &LatestCalculation::ready, this,
            guarded("CatalogController.history",
                    [this](const lorvane::Value& value, const QString& error) { previous_ready(value, error); }));

    // The handlers hold a guarded pointer, so one that is called after the controller is gone does
    // nothing and returns null.
    const QPointer<CatalogController> self(this);
    const auto text_of = [](const runtime::CommandArguments& arguments) {
        return arguments.positional.empty() ? std::string() : book_ctl_text(arguments.positional.front());
    };
    // A missing or non-integer argument counts as row 0, which choose_variant treats as the
    // archetype itself.
    const auto row_of = [](const runtime::CommandArguments& arguments) {
        if (arguments.positional.empty() || !arguments.positional.front().is_int()) return 0;
        return static_cast<int>(arguments.positional.front().as_int());
    };
    // Wraps an operation that takes no arguments. Whatever the command carries is ignored, because
    // these operations read the current state of the view's pickers themselves.
    const auto run = [self](void (CatalogController::*operation)()) {
        return [self, operation](const runtime::CommandArguments&) -> Value {
            if (self) (self->*operation)();
            return Value();
        };
    };
    UiCommandGroup::Handlers handlers{
        {"book",
         [self, text_of](const runtime::CommandArguments& arguments) -> Value {
             if (self) self->open_latest_book(text_of(arguments));
             return Value();
         }},
        {"class",
         [self, text_of](const runtime::CommandArguments& arguments) -> Value {
             if (self) self->select_class(text_of(arguments));
             return Value();
         }},
        {"archetype", run(&CatalogController::select_archetype)},
        {"variant",
         [self, row_of](const runtime::CommandArguments& arguments) -> Value {
             if (self) self->choose_variant(row_of(arguments));
             return Value();
         }},
        {"constellation",
         [self, text_of](const runtime::CommandArguments& arguments) -> Value {
             if (self) self->choose_constellation(text_of(arguments));
             return Value();
         }},
        {"period", run(&CatalogController::period_changed)},
        {"rank", run(&CatalogController::rank_changed)},
        {"opponents", run(&CatalogController::filter_opponents)},
        {"copy", run(&CatalogController::copy_code)},
        {"revision", run(&CatalogController::show_differences)},
    };
    // The last argument reports whether the controller still exists and is open.
    commands_ = std::make_unique<UiCommandGroup>(this, "catalog", std::move(handlers), options_.bridge,
                                                 [self] { return self && !self->closed_; });

    // Requests from the view go through the command group instead of calling the methods directly,
    // so they end in the handler table above.
    connect(&view, &CatalogView::bookRequested, this, guarded("CatalogController.book", commands_->forward("book", 1)));
    connect(&view, &CatalogView::classRequested, this,
            guarded("CatalogController.class", commands_->forward("class", 1)));
    connect(&view, &CatalogView::archetypeRequested, this,
            guarded("CatalogController.archetype", commands_->forward("archetype", 1)));
    connect(&view, &CatalogView::variantRequested, this,
            guarded("CatalogController.variant", commands_->forward("variant", 1)));
    connect(&view, &CatalogView::constellationRequested, this,
            guarded("CatalogController.constellation", commands_->forward("constellation", 1)));
    connect(&view, &CatalogView::periodRequested, this,
            guarded("CatalogController.period", commands_->forward("period", 1)));
    connect(&view, &CatalogView::rankRequested, this, guarded("CatalogController.rank", commands_->forward("rank", 1)));
    connect(&view, &CatalogView::opponentFilterRequested, this,
            guarded("CatalogController.opponents", commands_->forward("opponents", 0)));
    connect(&view, &CatalogView::copyRequested, this, guarded("CatalogController.copy", commands_->forward("copy", 0)));
    connect(&view, &CatalogView::revisionRequested, this,
            guarded("CatalogController.revision", commands_->forward("revision", 0)));
    // Showing and closing the page are not commands and call the controller directly.
    connect(&view, &CatalogView::shown, this, guarded("CatalogController.shown", [this] { on_show(); }));
    connect(&view, &CatalogView::closeRequested, this,
            guarded("CatalogController.close", [this] { close_calculations(); }));

    // The saved edition is opened first, so the page has content even when the registry offers
    // nothing. set_registry may then put a newer edition in front and open that one instead.
    const bool saved = store_->editions().size() > 0;
    view.differences()->setEnabled(saved);
    if (saved) open_edition(0);
    set_registry(registry());
    (void)set_catalog_mode(engine::ARCHETYPES_VOLUME);
}

// Inputs of the models

Value CatalogController::registry() const {
    // Without a resolver the empty map makes set_registry return at once.
    return options_.resolver != nullptr ? options_.resolver->registry() : Value::map({});
}

Value CatalogController::metadata() const {
    return options_.resolver != nullptr ? options_.resolver->metadata() : Value::map({});
}

std::map<std::string, std::int64_t> CatalogController::heroes() const {
    std::map<std::string, std::int64_t> out;
    if (options_.resolver == nullptr) return out;
    const Value held = options_.resolver->heroes_by_class();
    if (!held.is_map()) return out;
    for (const auto& [key, value] : held.as_map()) {
        // A class whose hero is not an integer is left out rather than entered as 0.
        if (value.is_int()) out.emplace(key, value.as_int());
    }
    return out;
}

engine::CatalogEditionStore& CatalogController::edition_store() const { return *store_; }

Value CatalogController::editions() const { return store_->editions(); }

void CatalogController::set_editions(const Value& editions) { (void)store_->restore(editions); }

int CatalogController::edition_index() const {
    // Nothing selected also answers 0, the same as the newest edition. A caller that goes on to
    // read the edition has to compare the index with the list size, as show_differences does.
    const std::optional<std::size_t> index = store_->selected_index();
    return index ? static_cast<int>(*index) : 0;
}

// An empty map stands in for a missing edition so that callers can look up fields without testing
// for null.
Value CatalogController::open_edition_value() const {
    const Value edition = store_->selected();
    return edition.is_null() ? Value::map({}) : edition;
}

Value CatalogController::catalog_entries() const { return engine::catalog_entries(open_edition_value(), mode_); }

// Built from the whole list of editions, not just from the open one.
Value CatalogController::opponents() const { return engine::catalog_opponent_model(store_->editions()).entries; }

// Before a view is attached there is no picker to read, and the three-day key serves as the
// default.
std::string CatalogController::period_key() const { return view_ ? book_ctl_key(view_->period()) : std::string("3d"); }

std::string CatalogController::rank_caption() const {
    return view_ ? view_->rank()->currentText().toStdString() : std::string();
}

std::string CatalogController::period_caption() const {
    return view_ ? view_->period()->currentText().toStdString() : std::string();
}

void CatalogController::set_note(std::string_view note) {
    if (view_) view_->evidence_note()->setText(book_ctl_qtext(note));
}

// Editions

void CatalogController::set_registry(const Value& registry) {
    if (is_empty_value(registry) || options_.resolver == nullptr) return;
    const Value edition = engine::edition_from_registry(registry, engine::edition_decks(*options_.resolver));
    // An edition without entries is still offered to the store when the registry names a
    // classifier version; with neither there is nothing to record.
    if (book_ctl_items(edition["entries"]).empty() && is_empty_value(registry["direct_classifier_version"])) return;
    // Jumps to the front of the list only when the store took the edition, so a refused one leaves
    // the reader where they are.
    if (store_->accept_latest(edition)) open_edition(0);
}

// Opens the edition at `index`, newest first, and tries to keep the reader on the same archetype.
// An index past the end changes nothing, which also covers an empty list.
void CatalogController::open_edition(std::size_t index) {
    const Value editions = store_->editions();
    if (index >= editions.size() || !view_) return;
    // A fetch in progress was meant for the predecessor of the edition open until now.
    if (loader_) loader_->invalidate();
    Value edition = editions.at(index);
    if (options_.resolver != nullptr) {
        const Value repaired = engine::repair_edition_exports(edition, metadata(), heroes());
        // Written back only when the repair changed something, so opening an intact edition does
        // not touch the stored list.
        if (!repaired.same(edition)) {
            (void)store_->replace(index, repaired);
            edition = repaired;
        }
    }
    // Read before select_class below, which runs through to show_entry and overwrites selected_
    // with the first choice of the class.
    const Value remembered = selected_.is_map() ? selected_["key"] : Value();
    (void)store_->select(index);
    const QString spine = QString::fromStdString(catalog::spine_text(edition["version"], index));
    view_->edition_picker()->setText(spine);
    view_->extended_edition_picker()->setText(spine);
    view_->differences()->setEnabled(true);
    select_class(catalog::shown_class(edition, mode_, current_class_));
    if (!remembered.is_null()) {
        CatalogSelect* selector = view_->archetype();
        // Looks for the remembered key among the archetypes now listed. When no row has it, for
        // instance because the class changed, the choice made by select_class stands.
        for (int row = 0; row < selector->count(); ++row) {
            if (book_ctl_entry_of(selector->itemData(row))["key"] == remembered) {
                // If the row is already current, select_class has shown it and a second render is
                // spared.
                if (selector->currentIndex() != row) {
                    {
                        // show_entry is called by hand right after, so the picker's own signal
                        // would only repeat the work.
                        const QSignalBlocker block(selector);
                        selector->setCurrentIndex(row);
                    }
                    show_entry(book_ctl_entry_of(selector->itemData(row)));
                }
                break;
            }
        }
    }
}

// Returns the page to its state without data. The channels are invalidated first, so results of
// jobs still running are not taken for the new state. The volume and the chosen rank are kept.
void CatalogController::reset() {
    if (loader_) loader_->invalidate();
    if (votes_) votes_->invalidate();
    if (history_) history_->invalidate();
    // A running job keeps the old engine alive through its own shared pointer. Replacing the
    // object separates later work from it, while the cache carries over.
    if (query_engine_) query_engine_ = std::make_shared<engine::CatalogQueryEngine>(query_engine_->cache());
    standalone_ = std::make_shared<engine::CatalogQueryEngine>(standalone_->cache());
    matrix_ = default_vote_ = mirror_vote_ = exact_estimator_ = Value();
    ticket_.reset();
    exact_query_ = nullptr;
    // Without a tag vote_ready drops whatever still arrives.
    tag_.reset();
    global_context_.reset();
    evidence_context_.reset();
    recipe_context_.reset();
    refresh_pending_ = false;
    selected_ = Value();
    variant_entries_ = Value::list({});
    targets_.clear();
    global_snapshot_.reset();
    local_evidence_ = Value::map({});
    published_ = Value::map({});
    held_previous_.reset();
    (void)store_->clear();
    if (!view_) return;
    const QString latest = book_ctl_qtext(catalog::LATEST_BOOK_TEXT);
    view_->edition_picker()->setText(latest);
    view_->extended_edition_picker()->setText(latest);
    view_->differences()->setEnabled(false);
    // Runs the normal selection path over the emptied store, which clears the class, entry and
    // vote displays in one go. It has to come after the fields above are reset, since that path
    // reads them.
    select_class(std::string(catalog::FALLBACK_CLASS));
}

bool CatalogController::set_catalog_mode(std::string_view volume) {
    // The volume marks on the pickers are set on every call, but the class is selected again only
    // when the volume really changed. The answer is true in either case.
    const bool changed = mode_ != volume;
    mode_ = std::string(volume);
    if (view_) {
        const bool extended = mode_ == engine::EXTENDED_VOLUME;
        view_->edition_picker()->setProperty(VOLUME_SELECTED_PROPERTY, !extended);
        view_->extended_edition_picker()->setProperty(VOLUME_SELECTED_PROPERTY, extended);
        // Changing a dynamic property does not repaint a widget by itself.
        view_->edition_picker()->update();
        view_->extended_edition_picker()->update();
    }
    if (changed) select_class(current_class_);
    return true;
}

void CatalogController::open_latest_book(std::string_view volume) {
    // Reopens the newest edition even if the volume was already the current one, so this also
    // leads back from an older edition.
    if (set_catalog_mode(volume)) open_edition(0);
}

void CatalogController::set_deck_publication(const Value& payload) {
    // Kept even when no entries can be made from it. Anything but a map is stored as an empty map.
    published_ = payload.is_map() ? payload : Value::map({});
    const std::optional<Value> entries = engine::extended_catalog_entries(published_, registry(), metadata(), heroes());
    if (!entries) return;
    // The store decides by the two versions and the entries whether this is news; if it refuses,
    // the page is not redrawn.
    if (!store_->set_extended(published_["classifier_version"], *entries, published_["stats_version"])) return;
    // In the extended volume the class is selected again, because its list may have changed.
    // Elsewhere the selection stays and only the variant strip is refreshed.
    if (mode_ == engine::EXTENDED_VOLUME) select_class(current_class_);
    refresh_variant_strip();
}

// Selection

void CatalogController::select_class(const std::string& class_key) {
    // Stored before the view check, so a class chosen without a view is the one open_edition
    // starts from later.
    current_class_ = class_key;
    if (!view_) return;
    // Fills the archetype picker for the class; select_archetype then reads the picker's current
    // row, so the order matters.
    view_->set_class_model(class_key, engine::catalog_class_model(open_edition_value(), mode_, class_key));
    select_archetype();
}

void CatalogController::select_archetype() {
    if (!view_) return;
    show_entry(book_ctl_entry_of(view_->archetype()->currentData()));
}

void CatalogController::choose_variant(int row) {
    if (!view_) return;
    // Row 0 and anything below stand for the archetype itself, not for a variant.
    if (row <= 0) {
        select_archetype();
        return;
    }
    show_entry(book_ctl_entry_of(view_->variant_picker()->itemData(row)));
}

void CatalogController::choose_constellation(const std::string& class_key) {
    // Looks in the targets of the last variant model. A class without a target there is ignored.
    const auto target = targets_.find(class_key);
    if (target != targets_.end()) show_entry(target->second);
}

// Besides building the model this replaces variant_entries_ and targets_, so the result should be
// the one that is shown; otherwise choose_constellation would use targets that differ from the
// strip on screen.
engine::CatalogVariantModel CatalogController::variant_model() {
    engine::CatalogVariantModel model = engine::catalog_variant_model(
        open_edition_value(), selected_, global_snapshot_.value_or(Value::map({})), edition_index(),
        engine::local_today());
    variant_entries_ = model.entries;
    targets_ = model.targets;
    return model;
}

void CatalogController::refresh_variant_strip() {
    if (!view_) return;
    const engine::CatalogVariantModel model = variant_model();
    view_->set_variant_model(model, selected_.is_map() ? book_ctl_text(selected_["key"]) : std::string());
}

// The single place where a new selection takes effect. Anything but a map counts as no entry and
// clears the selection in the store as well.
void CatalogController::show_entry(const Value& entry) {
    if (!view_) return;
    const Value shown = entry.is_map() ? entry : Value();
    const engine::CatalogEntryModel model = engine::catalog_entry_model(
        shown, mode_, open_edition_value()["version"], registry(), metadata(), heroes());
    // Has to be set before variant_model runs below, which builds the strip from selected_. The
    // entry is taken from the model, not from the argument.
    selected_ = model.entry;
    (void)store_->select_entry(selected_.is_map() ? std::optional<std::string>(book_ctl_text(selected_["key"]))
                                                  : std::nullopt);
    view_->set_entry_model(model, current_class_, variant_model(), engine::catalog_tracking_payload(shown));
    filter_opponents();
}

void CatalogController::filter_opponents() {
    if (!view_) return;
    // Rebuilds the opponents with the current search text before the votes are rendered again.
    view_->set_opponent_model(engine::catalog_opponent_model(store_->editions()), view_->search()->text());
    render_matchup();
}

// Shows a deck named by another page in the newest edition. The volume, rank and period are set
// before the deck is looked up, so they stay changed when the answer is false.
bool CatalogController::open_global_deck(const Value& request) {
    if (!view_) return false;
    open_latest_book(engine::ARCHETYPES_VOLUME);
    const std::string rank =
        is_empty_value(request["rank"]) ? std::string("diamond_legend_1001_plus") : book_ctl_text(request["rank"]);
    // A key the picker does not list becomes the key of the row it shows.
    global_rank_ = book_ctl_pick(view_->rank(), rank);
    const std::string window = is_empty_value(request["window"]) ? std::string("3d") : book_ctl_text(request["window"]);
    (void)book_ctl_pick(view_->period(), window);
    // The pickers were set with their signals blocked, so period_changed did not run and the
    // standalone results have to be dropped here.
    standalone_->invalidate_standalone();

    const Value newest = store_->editions().size() > 0 ? store_->editions().at(0) : Value::map({});
    const std::string identity = book_ctl_text(request["deck_identity"]);
    const std::string archetype = book_ctl_text(request["archetype"]);
    Value found;
    // An identity is searched only among the extended entries, with no fallback to the archetype
    // name if it is missing there. The first match wins in both searches.
    if (!identity.empty()) {
        for (const Value& entry : book_ctl_items(newest["extended_entries"])) {
            if (book_ctl_text(entry["deck_identity"]) == identity) {
                found = entry;
                break;
            }
        }
    } else {
        for (const Value& entry : book_ctl_items(newest["entries"])) {
            if (book_ctl_text(entry["name"]) == archetype) {
                found = entry;
                break;
            }
        }
    }
    if (!found.is_map()) return false;
    // Selecting the class refills the archetype picker, so this has to come before the rows are
    // searched.
    select_class(book_ctl_text(found["cls"]));
    // A deck that names its archetype is found under that name, an archetype under its own. The
    // picker thus shows the parent while show_entry below shows the deck itself.
    const std::string parent =
        is_empty_value(found["archetype_name"]) ? book_ctl_text(found["name"]) : book_ctl_text(found["archetype_name"]);
    CatalogSelect* selector = view_->archetype();
    for (int row = 0; row < selector->count(); ++row) {
        if (book_ctl_text(book_ctl_entry_of(selector->itemData(row))["name"]) == parent) {
            const QSignalBlocker block(selector);
            selector->setCurrentIndex(row);
            break;
        }
    }
    show_entry(found);
    view_->card_scroll()->verticalScrollBar()->setValue(0);
    return true;
}

// Evidence inputs

void CatalogController::set_global_snapshot(const Value& snapshot,
                                            const std::optional<runtime::CalculationContext>& context) {
    // From here on a snapshot counts as present, even an empty map made from unusable input; only
    // reset takes it away again.
    const Value held = snapshot.is_map() ? snapshot : Value::map({});
    // Dropped already here, though period_changed does it again at the end: set_deck_publication
    // may render in between and must not meet results of the previous snapshot.
    if (!global_snapshot_ || !global_snapshot_->same(held)) standalone_->invalidate_standalone();
    global_snapshot_ = held;
    global_context_ = context;
    const Value& voting = held["voting"];
    if (voting.is_map() && !book_ctl_items(voting["decks"]).empty()) set_deck_publication(voting);
    period_changed();
}

void CatalogController::period_changed() {
    // Also serves as the common follow-up to a new rank or snapshot: old standalone results go
    // first, then the strip and the votes are built anew.
    standalone_->invalidate_standalone();
    refresh_variant_strip();
    render_matchup();
}

void CatalogController::rank_changed() {
    // The key has to be read before period_changed renders, because the vote queries use
    // global_rank_ and not the picker.
    if (view_) global_rank_ = book_ctl_key(view_->rank());
    period_changed();
}

// Only sets the rank; unlike rank_changed it neither drops results nor renders. With a view
// attached, a key the picker does not list turns into the key of its first row.
void CatalogController::set_global_rank(const std::string& rank_key) {
    if (view_) {
        global_rank_ = book_ctl_pick(view_->rank(), rank_key);
    } else {
        global_rank_ = rank_key;
    }
}

void CatalogController::set_local_evidence(const LocalEvidenceInputs& inputs) {
    local_evidence_ = book_ctl_evidence(inputs);
    // Cleared first, so evidence without a usable context cannot pass under the versions of the
    // evidence before it. projection then finds the gap and asks for new evidence.
    evidence_context_.reset();
    if (inputs.input_context) {
        try {
            // Narrows the context to the five named inputs, so a change in some other input does
            // not outdate the votes.
            evidence_context_ = runtime::project_context(inputs.input_context,
                                                         {"account", "matches", "exclusions", "fealt", "settings"});
        } catch (const runtime::ProjectionConflict&) {
            evidence_context_.reset();
        } catch (const TypeError&) {
            evidence_context_.reset();
        }
    }
    // New evidence answers the outstanding request, so the render below may ask again if it still
    // does not suffice.
    refresh_pending_ = false;
    standalone_->invalidate_standalone();
    render_matchup();
}

void CatalogController::set_recipe(const Value& result, ExactQuery exact_query) {
    matrix_ = book_ctl_member(result, "matchup_matrix");
    default_vote_ = book_ctl_member(result, "default_matchup");
    mirror_vote_ = book_ctl_member(result, "default_mirror_matchup");
    exact_estimator_ = book_ctl_member(result, "exact_deck_estimator");
    const Value ticket = book_ctl_member(result, "_exact_query_id");
    // The ticket belongs to the query function of the same result; both are replaced together so
    // that an old ticket is not used with a new function.
    ticket_ = ticket.is_int() ? std::optional<std::int64_t>(ticket.as_int()) : std::nullopt;
    exact_query_ = std::move(exact_query);
    recipe_context_ = result.is_map() ? book_ctl_recipe_context(result) : std::nullopt;
    // With a snapshot held, the votes wait for local evidence rather than a recipe, so a new
    // recipe does not settle the pending request then.
    if (recipe_context_ && !global_snapshot_) refresh_pending_ = false;
    // Decks published with a snapshot take precedence; the recipe's own catalog is used only while
    // there is no snapshot.
    if (!global_snapshot_) {
        const Value catalog = book_ctl_member(result, "published_deck_catalog");
        if (catalog.is_map() && !book_ctl_items(catalog["decks"]).empty()) set_deck_publication(catalog);
    }
    render_matchup();
}

bool CatalogController::recipe_result_present() const {
    // Any one of the four parts is enough; a recipe need not be complete.
    return !matrix_.is_null() || !default_vote_.is_null() || !mirror_vote_.is_null() || !exact_estimator_.is_null();
}

// Votes

std::optional<runtime::CalculationContext> CatalogController::projection(
    const std::vector<std::optional<runtime::CalculationContext>>& contexts, const Value& query) {
    // Joins the contexts of the inputs into the one under which a vote job runs. A missing
    // context, conflicting versions or a refusal by the gate each lead to a request for new
    // evidence and an empty answer, on which the caller submits nothing. It needs both the request
    // builder and the gate.
    std::vector<runtime::CalculationContext> held;
    for (const auto& context : contexts) {
        if (!context) {
            request_evidence();
            return std::nullopt;
        }
        held.push_back(*context);
    }
    std::optional<runtime::CalculationRequest> request;
    try {
        request.emplace(options_.request_builder->projection(std::string(CATALOG_VOTES_SECTION), held, query, 1));
    } catch (const runtime::ProjectionConflict&) {
        request_evidence();
        return std::nullopt;
    }
    const runtime::CalculationContext& context = request->context();
    // Checked before the submit, so no work starts on inputs that are already out of date. Without
    // a clock the gate gets no current time.
    const runtime::CalculationGateDecision decision =
        options_.gate->check(context.input_versions() ? &*context.input_versions() : nullptr,
                             options_.request_builder->clock() ? options_.request_builder->clock()()
                                                               : std::optional<double>(),
                             context.valid_until());
    if (!decision.accepted) {
        request_evidence();
        return std::nullopt;
    }
    // The inputs are good, so a later failure may send a new request.
    refresh_pending_ = false;
    return context;
}

// Chooses how the votes for the current selection come about and starts it. It can be called after
// any change of input, and it gathers the whole state anew each time. render_step makes the choice
// from plain flags; the cases below rely on the flags that belong to them.
void CatalogController::render_matchup() {
    if (closed_ || !view_) return;
    const bool exact = selected_.is_map() && book_ctl_text(selected_["kind"]) == "exact";
    const bool tracked = options_.request_builder != nullptr;
    const catalog::RenderStep step = catalog::render_step({
        .visible = view_->isVisible(),
        .has_engine = query_engine_ != nullptr,
        .has_snapshot = global_snapshot_.has_value(),
        .exact_selected = exact,
        .has_exact_query = static_cast<bool>(exact_query_),
        .has_ticket = ticket_.has_value(),
        .has_inputs = tracked,
        .has_recipe_context = recipe_context_.has_value(),
        .has_recipe_result = recipe_result_present(),
    });
    if (step == catalog::RenderStep::deferred) {
        // Remembered for on_show, which renders once the page is visible. A job still running is
        // given up, since its query may no longer fit.
        votes_pending_ = true;
        votes_->invalidate();
        return;
    }
    votes_pending_ = false;
    const std::string window = period_key();
    const std::size_t index = static_cast<std::size_t>(edition_index());
    const Value opponent_entries = opponents();
    const Value selected_key = selected_.is_map() ? selected_["key"] : Value();
    // The query names everything the votes depend on from the page's side. The same value goes to
    // the query state and into the projected request, so both describe one selection.
    const Value query(std::static_pointer_cast<const Object>(
        catalog::catalog_page_query(global_snapshot_.has_value(), global_rank_, window, mode_, index, selected_key,
                                    opponent_entries)));
    (void)query_state_->apply(std::string(catalog::CATALOG_QUERY_KEY), query.as_object());

    const Value selected = selected_;
    switch (step) {
        case catalog::RenderStep::deferred: return;
        case catalog::RenderStep::global_background: {
            // The tag goes with the submitted job and tells vote_ready which note to write. The
            // edition index is fixed now, because another edition may be open by the time the
            // result arrives.
            tag_ = VoteTagState{catalog::VoteTag::global, index};
            std::optional<runtime::CalculationContext> context;
            if (tracked) {
                std::vector<std::optional<runtime::CalculationContext>> contexts{global_context_};
                // Local evidence that was supplied takes part in the votes, so its context has to
                // agree with the snapshot's. Without any evidence the snapshot's context is
                // enough.
                if (local_evidence_.size() > 0) contexts.push_back(evidence_context_);
                context = projection(contexts, query);
                if (!context) return;
            }
            // The job holds copies and shared pointers and does not use the controller, whose
            // fields may change while it runs.
            votes_->submit(
                [engine = query_engine_, snapshot = *global_snapshot_, evidence = local_evidence_,
                 rank = global_rank_, window, selected, opponent_entries] {
                    return engine->calculate(engine->prepare(snapshot, evidence, rank, window, selected, opponent_entries));
                },
                context ? context->input_versions() : std::nullopt, context ? context->valid_until() : std::nullopt);
            set_note(catalog::NOTE_UPDATING_SOURCES);
            return;
        }
        case catalog::RenderStep::exact_background: {
            tag_ = VoteTagState{catalog::VoteTag::exact, index};
            std::optional<runtime::CalculationContext> context;
            if (tracked) {
                context = projection({recipe_context_}, query);
                if (!context) return;
            }
            // Dereferencing the ticket relies on render_step choosing this case only when a ticket
            // and a query function are present.
            votes_->submit(
                [exact = exact_query_, ticket = *ticket_, selected, opponent_entries] {
                    return exact(ticket, selected, opponent_entries);
                },
                context ? context->input_versions() : std::nullopt, context ? context->valid_until() : std::nullopt);
            set_note(catalog::NOTE_UPDATING_EXACT);
            return;
        }
        case catalog::RenderStep::global_standalone: {
            // Calculated on the spot, so the votes and their note are set here and no tag is
            // needed.
            const Value votes = standalone_->calculate_standalone(*global_snapshot_, local_evidence_, global_rank_,
                                                                  window, selected, opponent_entries);
            view_->set_votes(engine::catalog_votes_of(votes),
                             QString::fromStdString(catalog::vote_note(catalog::VoteTag::global, rank_caption(),
                                                                       period_caption(), index)));
            return;
        }
        case catalog::RenderStep::recipe_background: {
            // Unlike the cases above this does not test `tracked`, so render_step may choose it
            // only when there is a request builder.
            const std::optional<runtime::CalculationContext> context = projection({recipe_context_}, query);
            if (!context) return;
            tag_ = VoteTagState{catalog::VoteTag::recipe, index};
            // The recipe query is given the entries of the newest edition, even when the selected
            // entry comes from an older one.
            const Value newest = store_->editions().size() > 0 ? store_->editions().at(0) : Value::map({});
            votes_->submit(
                [recipe = engine::catalog_recipe_query(selected, newest["entries"], opponent_entries, matrix_,
                                                       default_vote_, mirror_vote_),
                 estimator = exact_estimator_] {
                    return engine::catalog_votes_value(engine::catalog_recipe_votes(recipe, estimator));
                },
                context->input_versions(), context->valid_until());
            set_note(catalog::NOTE_UPDATING_SOURCES);
            return;
        }
        case catalog::RenderStep::request_evidence: request_evidence(); return;
        // The same recipe calculation as in the background case, but run directly and without a
        // context.
        case catalog::RenderStep::recipe_now: {
            const Value newest = store_->editions().size() > 0 ? store_->editions().at(0) : Value::map({});
            const engine::CatalogRecipeQuery recipe = engine::catalog_recipe_query(
                selected, newest["entries"], opponent_entries, matrix_, default_vote_, mirror_vote_);
            view_->set_votes(engine::catalog_recipe_votes(recipe, exact_estimator_),
                             QString::fromStdString(catalog::vote_note(catalog::VoteTag::recipe, {}, {}, index)));
            return;
        }
    }
}

void CatalogController::request_evidence() {
    // One request at a time: while one is pending, further calls end here. The flag is cleared by
    // new evidence, by an accepted projection, by reset, or by a recipe with a context while no
    // snapshot is held.
    if (closed_ || refresh_pending_ || !view_) return;
    refresh_pending_ = true;
    votes_->invalidate();
    set_note(catalog::NOTE_UPDATING_SOURCES);
    // Sent last, because a directly connected receiver may deliver evidence before this returns.
    // That clears the flag, which must not be set again afterwards.
    Q_EMIT view_->evidenceRefreshRequested();
}

void CatalogController::vote_ready(const Value& value, const QString& error) {
    if (closed_ || !tag_ || !view_) return;
    // An error replaces only the note; the votes already on the page stay.
    if (!error.isEmpty()) {
        set_note(catalog::vote_error_note(error.toStdString()));
        return;
    }
    // The rank and period captions are read when the result arrives, the kind and the edition
    // index come from the tag set at the submit.
    view_->set_votes(engine::catalog_votes_of(value),
                     QString::fromStdString(catalog::vote_note(tag_->kind, rank_caption(), period_caption(),
                                                               tag_->edition_index)));
}

void CatalogController::on_show() {
    if (closed_) return;
    if (options_.request_builder) {
        // With tracked inputs the result kept from before may have gone out of date while the page
        // was hidden. It is rendered anew unless a job is already on its way.
        if (!votes_->retained_status().accepted) {
            if (!votes_->running()) render_matchup();
            return;
        }
    }
    if (votes_pending_) render_matchup();
}

// Differences

void CatalogController::show_differences() {
    if (!view_ || closed_) return;
    const Value editions = store_->editions();
    const std::size_t index = static_cast<std::size_t>(edition_index());
    if (index >= editions.size()) {
        view_->show_revision_model({std::string(catalog::DIFFERENCES_FIRST_HTML), Value::list({})});
        return;
    }
    const Value open = editions.at(index);
    // A predecessor that found no room in the list is held apart from it. It is used only for the
    // last edition and only if it was fetched for that very edition.
    if (index + 1 >= editions.size() && held_previous_ && held_previous_->first == open["identity"]) {
        view_->show_revision_model(engine::catalog_revision_model(open, held_previous_->second));
        return;
    }
    const catalog::DifferencesPlan plan = catalog::differences_plan(editions, index, loader_ != nullptr);
    switch (plan.kind) {
        case catalog::DifferencesPlan::Kind::saved_predecessor:
            view_->show_revision_model(engine::catalog_revision_model(open, editions.at(plan.predecessor)));
            return;
        case catalog::DifferencesPlan::Kind::fetch: {
            // Shown at once as a stopgap until previous_ready brings the fetched edition.
            view_->show_revision_model({plan.html, Value::list({})});
            const catalog::PreviousEditionRequest request = loader_->request(open, registry());
            // Kept so that a failed job, which returns no result object of its own, can still be
            // matched to its request.
            previous_request_ = request;
            // The job shares ownership of the loader and copies the request, so it does not reach
            // back into this object.
            runtime::ChannelOperation job = [loader = loader_, request] { return Value::of(loader->load(request)); };
            if (options_.request_builder) {
                const runtime::CalculationRequest receipt =
                    options_.request_builder->operation(std::string(CATALOG_HISTORY_SECTION));
                history_->submit(std::move(job), receipt.context().input_versions(), receipt.context().valid_until(),
                                 receipt.priority());
            } else {
                history_->submit(std::move(job));
            }
            return;
        }
        case catalog::DifferencesPlan::Kind::first_edition:
            view_->show_revision_model({plan.html, Value::list({})});
            return;
    }
}

void CatalogController::previous_ready(const Value& value, const QString& error) {
    if (closed_ || !loader_ || !view_) return;
    catalog::PreviousEditionResult result = value.object_as<catalog::PreviousEditionResultData>();
    if (!result && !error.isEmpty() && previous_request_) {
        // A failed job answers the last request with the channel's error,
        // admitted like any other answer.
        result = std::make_shared<const catalog::PreviousEditionResultData>(
            catalog::PreviousEditionResultData{previous_request_, Value(), error.toStdString()});
    }
    if (!result) return;
    const Value open = open_edition_value();
    // The loader compares the answer with the edition open now and the current registry. A null
    // answer means it no longer applies and is dropped without a message.
    const catalog::PreviousEditionResult admitted = loader_->complete(result, open, registry());
    if (!admitted) return;
    if (!admitted->error.empty() || !error.isEmpty()) {
        view_->set_revision_error();
        return;
    }
    const Value& edition = admitted->edition;
    if (book_ctl_items(edition["entries"]).empty()) return;
    QDialog* dialog = view_->diff_dialog();
    // Read before the dialog is closed below, since it decides whether the differences are shown
    // again.
    const bool was_open = dialog != nullptr && dialog->isVisible();
    const std::size_t index = static_cast<std::size_t>(edition_index());
    // The predecessor belongs at index + 1. If the list could hold 3 editions and the one at index
    // 2 were open, slot 3 would lie past the end, so the edition is held beside the list instead.
    if (index + 1 >= engine::MAX_CATALOG_EDITIONS) {
        held_previous_.emplace(open["identity"], edition);
        if (was_open) view_->show_revision_model(engine::catalog_revision_model(open, edition));
        return;
    }
    (void)store_->insert_archive(index + 1, edition);
    if (dialog != nullptr) dialog->close();
    // The insertion is behind the open edition, so its index still names the same one.
    // show_differences then finds the new edition as a saved predecessor.
    open_edition(index);
    if (was_open) show_differences();
}

// Copying and shutdown

void CatalogController::copy_code() {
    if (!view_ || !selected_.is_map()) return;
    const std::string code = book_ctl_text(selected_["code"]);
    // An entry without a deck code leaves the clipboard as it is.
    if (code.empty()) return;
    QGuiApplication::clipboard()->setText(
        QString::fromStdString(cards::deck_clipboard_text(code, book_ctl_text(selected_["name"]))));
    view_->copy()->setText(book_ctl_qtext(catalog::COPIED_TEXT));
    // Starting a running timer restarts it, so a second copy extends the feedback.
    view_->copy_feedback()->start(catalog::COPY_FEEDBACK_MS);
}

void CatalogController::close_calculations() {
    // Set before the channels are closed, so that a result delivered during the shutdown is
    // ignored. The page does not calculate again afterwards, even if it is shown once more.
    closed_ = true;
    if (commands_) commands_->close();
    if (loader_) loader_->close();
    if (votes_) votes_->close();
    if (history_) history_->close();
}

// CatalogLibrary

namespace {

// Hands its argument back so that the check can run inside an initializer list, before the two
// pointers are dereferenced.
const CatalogPageOptions& book_ctl_checked(const CatalogPageOptions& options) {
    if (options.art_cache == nullptr || options.popup == nullptr) throw ValueError(std::string(CATALOG_BOOK_NEEDS_ART));
    return options;
}

// Attaches, leaving the controller to the view once it is the view's child.
void book_ctl_attach(std::unique_ptr<CatalogController> controller, CatalogView& view) {
    // Released before attach, because attach makes the view the owner; a unique_ptr still holding
    // it would delete it a second time.
    CatalogController* held = controller.release();
    try {
        held->attach(view);
    } catch (...) {
        // If attach failed before the change of parent, nobody owns the controller and it is
        // deleted here. After that point the view deletes it as its child.
        if (held->parent() != &view) delete held;
        throw;
    }
}

}  // namespace

// The check runs while the controller is made, ahead of the delegated constructor that
// dereferences the art cache and the popup. The controller gets a copy, so `options` stays usable.
CatalogLibrary::CatalogLibrary(CatalogPageOptions options, QWidget* parent)
    : CatalogLibrary(std::make_unique<CatalogController>(book_ctl_checked(options)), options, parent) {}

CatalogLibrary::CatalogLibrary(std::unique_ptr<CatalogController> controller, const CatalogPageOptions& options,
                               QWidget* parent)
    : CatalogView(*options.art_cache, options.art_signals, *options.popup, parent), book_(controller.get()) {
    book_ctl_attach(std::move(controller), *this);
}

CatalogView* create_catalog_book(CatalogPageOptions options, QWidget* parent) {
    (void)book_ctl_checked(options);
    // Read out before the options are moved into the controller, after which they may not be used
    // here.
    cards::HearthstoneJsonCache& art = *options.art_cache;
    CardDataSignals* signals = options.art_signals;
    CardPreviewPopup& popup = *options.popup;
    // Both objects stay in unique pointers until the attach has succeeded, so an exception on the
    // way frees them.
    auto controller = std::make_unique<CatalogController>(std::move(options));
    auto view = std::make_unique<CatalogView>(art, signals, popup, parent);
    book_ctl_attach(std::move(controller), *view);
    return view.release();
}

}  // namespace lorvane::ui
