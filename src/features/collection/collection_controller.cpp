/*
 * Runs the Cards page: it gathers registry, metadata and owned copies into a query, adopts the
 * result into its members and hands the page its models. attach must come first, since page work
 * returns early while page_ is null. Changed controls or data lead to apply_filters, whose result
 * comes back through query_ready and is drawn by render_page. An account read goes from
 * refresh_account to read_finished, which commits the payload to the store and rebuilds. Scopes
 * are compared so that a result for another region or card universe is not adopted.
 * close_calculations sets closed_, which makes later queries, reads and results return at once.
 */
#include "features/collection/collection_controller.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "account/published/published_artifact_state.h"
#include "base/error.h"
#include "cards/metadata/card_collection.h"
#include "cards/metadata/card_metadata.h"
#include "cards/metadata/card_metadata_store.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "contract/regions.h"
#include "features/collection/collection_texts.h"
#include "runtime/background_release.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/error_text.h"
#include "runtime/page_queries.h"
#include "tracking/collection/account_collection_refresh.h"

namespace lorvane::collection {
namespace {

// Stands for a region not yet determined. While the reader has this one, read_finished may take
// over the region a payload names.
constexpr std::string_view UNKNOWN_REGION = "UNKNOWN";

const std::string& text_or_empty(const Value& value) {
    // The result is a reference, so the fallback must outlive the call; a local string would leave
    // it dangling.
    static const std::string empty;
    return value.is_string() ? value.as_string() : empty;
}

std::optional<std::int64_t> integer_of(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_string()) {
        try {
            std::size_t used = 0;
            const std::int64_t number = std::stoll(value.as_string(), &used);
            // The whole text has to be a number: "12" gives 12 and "12a" gives none. Text without
            // a leading number, or one too large, makes stoll throw and also gives none.
            if (used == value.as_string().size()) return number;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string card_id_of(const Value& card) {
    const Value* id = card.is_map() ? card.find("id") : nullptr;
    return id != nullptr && id->is_string() ? id->as_string() : std::string();
}

Value zero_reserves() { return Value::map({{"garbage", 0}, {"extras", 0}, {"combined", 0}}); }

// The applied query record of the page's controls.
std::shared_ptr<const runtime::PageQuery> query_record(const cards::CollectionQuery& query) {
    Value::Items filters;
    for (const auto& [key, value] : query.filters) filters.push_back(Value::tuple({Value(key), value}));
    return runtime::PageQuery::make({
        {"card_format", Value(query.card_format)},
        {"filters", Value::tuple(std::move(filters))},
        {"grade", query.grade ? Value(*query.grade) : Value()},
        {"ownership", Value(query.ownership)},
        {"page", Value(query.page)},
        {"page_size", Value(query.page_size)},
        {"popularity", query.popularity ? Value(*query.popularity) : Value()},
        {"search", Value(query.search)},
        {"sorting", Value(query.sorting)},
    });
}

// What a query reads, held by value or shared pointer. The job can run on another thread without
// reaching into the controller, whose members may change meanwhile.
struct QueryJobInputs {
    std::shared_ptr<cards::CollectionQueryEngine> engine;
    Value registry;
    Value bundled;
    Value display;
    Value payload;
    Value::Items scope;
    cards::CollectionQuery query;
    std::filesystem::path art_dir;
    std::shared_ptr<const cards::CardMetadataSnapshot> metadata;
};

runtime::ChannelOperation query_job(QueryJobInputs inputs) {
    return [inputs = std::move(inputs)]() -> Value {
        auto result = std::make_shared<const cards::CollectionQueryResult>(
            inputs.engine->calculate(inputs.registry, inputs.bundled, inputs.display, inputs.payload, inputs.scope,
                                     inputs.query, inputs.art_dir, inputs.metadata));
        return Value::of(std::move(result));
    };
}

}  // namespace

CollectionController::CollectionController(std::filesystem::path root, CollectionControllerOptions options)
    : root_(std::move(root)), motion_(root_) {
    // The gate has to judge results by the same versions the inputs are captured with, so a
    // missing gate or one with another version object is refused.
    if (options.calculation_inputs &&
        (!options.calculation_gate || options.calculation_gate->versions() != options.calculation_inputs->versions())) {
        throw ValueError(std::string(COLLECTION_ONE_VERSION_AUTHORITY));
    }
    install_dir_ = std::move(options.install_dir);
    standalone_ = options.standalone;
    // Standalone use ignores the wait for the first show, so its query runs as soon as
    // apply_filters is called.
    query_when_shown_ = options.query_when_shown && !options.standalone;
    engine_ = options.query_engine ? std::move(options.query_engine) : std::make_shared<cards::CollectionQueryEngine>();
    buffer_ = std::move(options.buffer);
    query_state_ = options.query_state ? std::move(options.query_state) : std::make_shared<runtime::QueryStateStore>();
    inputs_ = std::move(options.calculation_inputs);
    gate_ = std::move(options.calculation_gate);
    catalog_ = options.metadata_catalog ? std::move(options.metadata_catalog)
                                        : std::make_shared<cards::MetadataCatalogRepository>(root_);
    const std::string region = contract::normalize_region(options.region);
    store_ = options.collection_state
                 ? std::move(options.collection_state)
                 : std::make_shared<cards::CollectionStateStore>(root_.string(), region);
    // A store passed in through the options may be bound to another region. Binding it here, and
    // the reader below, starts both on the same normalised region.
    store_->bind(region);
    cache_ = options.cache ? std::move(options.cache)
                           : std::make_shared<cards::HearthstoneJsonCache>(root_, nullptr, catalog_);
    reader_ = std::make_shared<tracking::AccountCollectionReader>(root_, catalog_, std::move(options.reader_options));
    reader_->set_region(region);
    initial_registry_ = options.registry.is_null() ? Value::map({}) : std::move(options.registry);
    registry_ = initial_registry_;
}

CollectionController::~CollectionController() = default;

void CollectionController::attach(CollectionPagePort& page, CollectionChannel& channel, CollectionReadPort& reads) {
    // The ports are kept as plain pointers, so their owner must keep them alive as long as the
    // controller uses them. They are set first because the set_registry call at the end already
    // starts a rebuild through them.
    page_ = &page;
    channel_ = &channel;
    reads_ = &reads;
    (void)cache_->load_metadata();
    (void)catalog_->reload(false);
    // The stored snapshot is committed before the widgets are built, so the page can be told
    // beforehand whether owned cards exist.
    set_account_snapshot(reader_->load());
    const Value snapshot = account_snapshot();
    const Value& owned_cards = snapshot["cards"];
    page.set_initial_owned(owned_cards.is_container() && owned_cards.size() > 0);
    page.set_initial_motion(motion_.read());
    page.build_widgets();
    set_registry(initial_registry_);
}

// --- state -------------------------------------------------------------------

Value CollectionController::account_snapshot() const { return store_->snapshot()->payload; }

void CollectionController::set_account_snapshot(const Value& payload) { (void)store_->commit(payload); }

Value CollectionController::metadata() const {
    const auto snapshot = catalog_->store()->snapshot();
    return snapshot && snapshot->public_ ? snapshot->public_->cards : Value::map({});
}

void CollectionController::set_metadata(const Value& cards) { (void)catalog_->store()->replace_view("public", cards); }

Value CollectionController::bundled() const {
    const auto snapshot = catalog_->store()->snapshot();
    return snapshot ? snapshot->bundled : Value::map({});
}

void CollectionController::set_bundled(const Value& cards) {
    (void)catalog_->store()->replace_view("bundled", cards);
}

std::string CollectionController::install_path() const { return install_dir_ ? install_dir_() : std::string(); }

std::filesystem::path CollectionController::art_folder() const { return cache_->art_folder(); }

bool CollectionController::owned_copies_known() const { return owned_.is_map() && owned_.size() > 0; }

// --- scope -------------------------------------------------------------------

Value::Items CollectionController::collection_scope(const Value* registry,
                                                    const std::optional<std::string>& region) const {
    // The registry is taken from the argument, else from the published universe, else from the
    // controller's own copy. The result is the triple of universe id, version and region, for
    // example ("abc", 7, "EU"), that datasets are matched by.
    Value chosen;
    if (registry != nullptr) {
        chosen = *registry;
    } else if (inputs_) {
        const runtime::CalculationRequest request =
            inputs_->capture("collection-scope", {runtime::DatasetRef(std::string("universe"))}, {}, reader_->region());
        chosen = account::PublishedSnapshots::of(request.inputs()->source(std::string("universe"))).registry;
    } else {
        chosen = registry_;
    }
    if (!chosen.is_map()) chosen = Value::map({});

    std::string uid = text_or_empty(chosen["universe_uid"]);
    if (uid.empty() && chosen["active_universe"].is_map()) uid = text_or_empty(chosen["active_universe"]["universe_uid"]);

    std::int64_t version = 0;
    // The first field that reads as an integer wins: universe_id, then card_universe_version, then
    // the version inside universe. Without one the version is 0.
    if (const auto id = integer_of(chosen["universe_id"])) {
        version = *id;
    } else if (const auto card_version = integer_of(chosen["card_universe_version"])) {
        version = *card_version;
    } else if (chosen["universe"].is_map()) {
        version = integer_of(chosen["universe"]["version"]).value_or(0);
    }
    return {Value(uid), Value(version), Value(region ? *region : reader_->region())};
}

bool CollectionController::scope_matches(const cards::CollectionDataset& dataset) const {
    // A change of universe, version or region is enough to make a dataset foreign; the order of
    // the three parts counts as well.
    return dataset.scope == Value::list(collection_scope());
}

// --- queries -----------------------------------------------------------------

cards::CollectionQuery CollectionController::page_query() const {
    cards::CollectionQuery query;
    query.search = page_->search_text();
    for (const cards::FilterControl& control : page_->filters()) query.filters.emplace_back(control.key, control.value);
    // Controls without a choice fall back to the widest setting here, and sorting to the name.
    // Grade and popularity stay unset instead, so the query can tell no choice from a value.
    query.ownership = page_->ownership().value_or(std::string(cards::OWNERSHIP_ALL));
    query.card_format = page_->card_format().value_or("all");
    const std::string grade = page_->importance();
    if (!grade.empty()) query.grade = grade;
    query.sorting = page_->sorting().value_or("name");
    query.page_size = page_->page_size();
    if (page_->has_popularity()) query.popularity = page_->popularity();
    // A query starts at the first page, matching the page reset in apply_filters. Turning pages
    // later works on the results already held, without a new query.
    query.page = 0;
    return query;
}

void CollectionController::apply_filters() {
    if (closed_ || page_ == nullptr) return;
    // The first show asks for it (no result is accepted yet).
    if (query_when_shown_ && !shown_) return;
    page_->sync_class_bookmarks();
    page_->sync_filter_chips();
    const cards::CollectionQuery query = page_query();
    // The controls are recorded before the inputs are captured, because the capture below takes
    // this very record as part of the request.
    const runtime::QuerySnapshotPtr applied = query_state_->apply(std::string(COLLECTION_QUERY_KEY), query_record(query));
    page_->set_current_page(0);

    QueryJobInputs job{.engine = engine_, .query = query, .art_dir = art_folder()};
    // With published inputs, metadata, registry and owned cards come from one lease, so the query
    // does not mix data of different moments. The store and the controller's own registry are used
    // in the branch further down.
    if (inputs_ && !standalone_) {
        const std::string region = reader_->region();
        const runtime::CalculationRequest request =
            inputs_->collection(Value(std::static_pointer_cast<const Object>(applied)), region);
        const runtime::SnapshotLease& lease = *request.inputs();
        job.metadata = lease.source(std::string("metadata")).object_as<cards::CardMetadataSnapshot>();
        // The controller's registry is replaced by the leased one, so later scope checks and the
        // summary refer to what this query was given.
        registry_ = account::PublishedSnapshots::of(lease.source(std::string("universe"))).registry;
        if (!registry_.is_map()) registry_ = Value::map({});
        const auto owned =
            lease.source(std::string(cards::OWNED_COLLECTION_DATASET), region).object_as<cards::OwnedCollectionSnapshot>();
        job.payload = owned ? owned->payload : Value::map({});
        // An owned snapshot brings its own region into the scope. If that differs from the
        // reader's region, scope_matches rejects the result in query_ready.
        job.scope = collection_scope(&registry_, owned ? owned->scope.region : region);
        job.registry = registry_;
        if (job.metadata) {
            job.bundled = job.metadata->bundled;
            job.display = job.metadata->public_ ? job.metadata->public_->cards : Value::map({});
        }
        // The captured input versions travel with the job, tying its result to the data it was
        // computed from.
        channel_->submit(query_job(std::move(job)), request.context().input_versions());
        return;
    }
    job.metadata = catalog_->store()->snapshot();
    job.registry = registry_;
    if (job.metadata) {
        job.bundled = job.metadata->bundled;
        job.display = job.metadata->public_ ? job.metadata->public_->cards : Value::map({});
    }
    job.payload = account_snapshot();
    job.scope = collection_scope();
    // Standalone use has no channel round trip: the query runs on the calling thread and its
    // result is adopted before this method returns. A thrown error is turned into text, so it
    // takes the same way as a failed background query.
    if (standalone_) {
        Value result;
        std::string error;
        try {
            result = query_job(std::move(job))();
        } catch (...) {
            error = runtime::error_text(std::current_exception());
        }
        query_ready(result, error);
        return;
    }
    channel_->submit(query_job(std::move(job)));
}

void CollectionController::query_outdated(const std::string& /*reason*/) {
    if (closed_) return;
    // The query is built anew from the present controls and inputs, not repeated with the old
    // ones.
    apply_filters();
}

namespace {

// What a new result replaces: let go of on a thread of its own, since
// freeing a dataset of every card would hold up the window.
struct RetiredCollection {
    cards::DatasetPtr dataset;
    cards::DatasetPtr filters_dataset;
    std::shared_ptr<const cards::CollectionPresentation> presentation;
    std::shared_ptr<const cards::CollectionPageModel> page_model;
    Value::Items cards;
    Value::Items results;
    Value owned;
    Value importance;
    Value summary;
};

// Hands the retired holders to the background release when it goes.
class RetiredRelease {
public:
    RetiredRelease() : retired_(std::make_shared<RetiredCollection>()) {}
    // The holder is handed over whole, so whatever it still owns alone is freed by the background
    // release and not by the thread leaving query_ready.
    ~RetiredRelease() { runtime::release_in_background(Value::of(std::shared_ptr<const RetiredCollection>(std::move(retired_)))); }
    RetiredRelease(const RetiredRelease&) = delete;
    RetiredRelease& operator=(const RetiredRelease&) = delete;
    RetiredCollection& operator*() noexcept { return *retired_; }

private:
    std::shared_ptr<RetiredCollection> retired_;
};

}  // namespace

void CollectionController::query_ready(const Value& result_value, const std::string& error) {
    if (closed_ || page_ == nullptr) return;
    if (!error.empty()) {
        // A failed query changes just the summary text; the cards of the last good result stay on
        // the page.
        page_->set_summary_text(std::string(UPDATE_FAILED_PREFIX) + error);
        return;
    }
    const auto result = result_value.object_as<cards::CollectionQueryResult>();
    // The region or universe may have changed while the query ran. Such a result is dropped
    // silently, and the state held so far is kept.
    if (!result || !result->dataset || !scope_matches(*result->dataset)) return;

    // Datasets are compared by pointer. A query that only filters or sorts differently may return
    // the same dataset, and then the serial stays and the page is not told of a changed
    // collection.
    const bool fresh = result->dataset != dataset_;
    if (fresh) ++dataset_serial_;
    // Declared before the members change, released after the last of them.
    RetiredRelease release;
    RetiredCollection& retired = *release;
    // The shared pointers are copied and the two lists moved out, so the old objects survive the
    // assignments below and are let go of together when release is destroyed.
    retired.dataset = dataset_;
    retired.filters_dataset = filters_dataset_;
    retired.presentation = presentation_;
    retired.page_model = page_model_;
    retired.cards = std::move(cards_);
    retired.results = std::move(results_);
    retired.owned = owned_;
    retired.importance = importance_;
    retired.summary = summary_;
    dataset_ = result->dataset;
    presentation_ = dataset_->presentation;
    cards_ = dataset_->cards;
    owned_ = dataset_->owned;
    importance_ = dataset_->importance;
    results_ = result->matching;
    summary_ = result->summary;
    page_model_ = result->view_model;

    // The filter choices depend on the dataset, so they are set once for each new one. Without a
    // presentation the dataset is not marked as done, and a later result can still supply them.
    if (filters_dataset_ != dataset_ && presentation_) {
        page_->set_filter_model(presentation_->filters);
        filters_dataset_ = dataset_;
    }
    page_->sync_class_bookmarks();
    update_summary();
    if (standalone_) {
        // The revision is part of the render key, so a standalone page gets a new key for each
        // result, even when the dataset is unchanged.
        ++render_revision_;
        render_page();
        if (fresh && dataset_->needs_metadata) (void)cache_->refresh_metadata(false);
        return;
    }
    if (page_->visible()) {
        render_page();
    } else {
        // A hidden page is not drawn; on_show makes up for it once the page appears.
        render_pending_ = true;
    }
    if (fresh) {
        page_->collection_changed();
        if (dataset_->needs_metadata) (void)cache_->refresh_metadata(false);
    }
}

// --- rendering ---------------------------------------------------------------

void CollectionController::render_page() {
    if (page_ == nullptr) return;
    // The same rule as in query_ready, needed here because page turns and rebuilds can also arrive
    // while the page is hidden.
    if (!standalone_ && !page_->visible()) {
        render_pending_ = true;
        return;
    }
    const std::int64_t page = page_->current_page();
    const std::int64_t size = std::max<std::int64_t>(1, page_->page_size());
    const auto count = static_cast<std::int64_t>(results_.size());

    // The model delivered with the result is kept if it still describes the wanted page. Page
    // number, size and match count are compared first, being cheaper than the walk over the ids
    // below.
    bool reuse = page_model_ && page_model_->page == page && page_model_->page_size == size &&
                 page_model_->matching_count == count;
    if (reuse) {
        // With 120 results and 50 on a page, page 1 covers 50 to 99 and page 2 covers 100 to 119.
        // Bounding both ends by count gives an empty range for a page past the end.
        const std::int64_t begin = std::min(count, page * size);
        const std::int64_t end = std::min(count, (page + 1) * size);
        reuse = static_cast<std::int64_t>(page_model_->cards.size()) == end - begin;
        for (std::int64_t i = begin; reuse && i < end; ++i) {
            const auto& model = page_model_->cards[static_cast<std::size_t>(i - begin)];
            // Equal counts do not prove equal cards, so the ids are compared in order, and a
            // missing model also forces a new one.
            reuse = model && model->card_id == card_id_of(results_[static_cast<std::size_t>(i)]);
        }
    }
    if (!reuse) {
        // No presentation is held when the dataset came without one or after forget_adopted. It is
        // then built from the members, which also works while they are empty.
        if (!presentation_) {
            const auto values = cards::collection_values(cards_, owned_, importance_);
            presentation_ = cards::build_collection_presentation(cards_, owned_, values, importance_,
                                                                 cards::collection_facets(cards_), registry_);
        }
        page_model_ = cards::collection_page_model(*presentation_, results_, page, size);
    }
    // The page number is read back from the model, so the control agrees with what is drawn.
    page_->set_current_page(page_model_->page);

    Value::Items ids;
    ids.reserve(page_model_->cards.size());
    for (const auto& model : page_model_->cards) ids.emplace_back(model ? model->card_id : std::string());
    // The key names what the drawn page depends on: data serial, ids in order, page size and
    // whether artwork loads. Something new that alters the drawing without altering these parts
    // needs a place in the key.
    const Value key = Value::tuple({Value(standalone_ ? render_revision_ : dataset_serial_), Value::tuple(std::move(ids)), Value(size),
                                    Value(page_->art_loading())});
    const Value snapshot = account_snapshot();
    const auto [sync_text, sync_tooltip] = cards::collection_sync_model(Value(reader_->region()), snapshot["captured_at"]);
    page_->set_sync_model(sync_text, sync_tooltip);
    page_->set_page_model(page_model_, key);
}

void CollectionController::change_page(std::int64_t step) {
    if (page_ == nullptr) return;
    const std::int64_t size = std::max<std::int64_t>(1, page_->page_size());
    const auto count = static_cast<std::int64_t>(results_.size());
    // Rounded up, so 120 results at 50 a page make 3 pages. An empty result still counts as one
    // page, which keeps the upper bound below at 0 and not at -1.
    const std::int64_t pages = std::max<std::int64_t>(1, (count + size - 1) / size);
    page_->set_current_page(std::clamp<std::int64_t>(page_->current_page() + step, 0, pages - 1));
    render_page();
}

void CollectionController::on_show() {
    if (closed_ || page_ == nullptr) return;
    // Set before apply_filters, which would otherwise still hold the first query back.
    shown_ = true;
    // Without an accepted result there is nothing worth drawing yet. A query already running is
    // left to finish, and query_ready draws its result, as the page is visible by then.
    if (!standalone_ && !channel_->accepts_last_result()) {
        if (!channel_->running()) apply_filters();
        return;
    }
    page_->fit_gallery();
    if (render_pending_) {
        // Cleared before drawing, because render_page sets it again if the page turns out not to
        // be visible.
        render_pending_ = false;
        render_page();
    }
}

void CollectionController::update_summary() {
    Value data = summary_;
    // Before the first result, or after forget_adopted, a summary of empty totals is shown.
    if (data.is_null()) data = cards::collection_summary(cards::collection_totals({}, {}, Value()), {});
    // Both sources go into one set, so a picture that arrived and is also listed by a newer
    // dataset counts once.
    std::set<std::string, std::less<>> artworks = arrived_art_;
    if (dataset_) artworks.insert(dataset_->artworks.begin(), dataset_->artworks.end());
    const std::int64_t art_count =
        standalone_ ? art_files_on_disk() : static_cast<std::int64_t>(artworks.size());
    const Value snapshot = account_snapshot();
    const auto model = cards::collection_summary_model(
        data, registry_, snapshot["dust"], static_cast<std::int64_t>(results_.size()), art_count,
        page_->format_text().value_or(std::string(ALL_FORMATS_TEXT)));
    page_->set_summary_model(model);
}

std::int64_t CollectionController::art_files_on_disk() const {
    std::int64_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(art_folder(), error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".png") ++count;
    }
    // A folder that is missing or fails midway counts as 0 rather than as a partial number. The
    // extension is compared exactly, so ".PNG" is not counted.
    return error ? 0 : count;
}

void CollectionController::changed_standalone() {
    // query_ready returns for standalone pages before it reports a changed collection, so the
    // methods that change data report it through here after their rebuild.
    if (standalone_ && page_ != nullptr && !closed_) page_->collection_changed();
}

// Clears what query_ready adopted, as one unit, so cards, results and models of a foreign scope
// cannot linger beside each other. The registry, the arrived artwork and the dataset serial are
// kept.
void CollectionController::forget_adopted() {
    dataset_.reset();
    summary_ = Value();
    filters_dataset_.reset();
    cards_.clear();
    results_.clear();
    owned_ = Value();
    importance_ = Value();
    presentation_.reset();
    page_model_.reset();
}

void CollectionController::rebuild_cards() {
    if (closed_ || page_ == nullptr) return;
    if (!standalone_) channel_->invalidate();
    // If the scope is unchanged, the old cards stay visible until the new result arrives. After a
    // change of region or universe they would be wrong, so the page is emptied at once.
    if (dataset_ && !scope_matches(*dataset_)) {
        forget_adopted();
        // forget_adopted does not raise the serial in the render key, so the page's remembered key
        // is dropped explicitly before the empty state is drawn.
        page_->clear_render_key();
        render_page();
        page_->collection_changed();
    }
    apply_filters();
}

void CollectionController::load_metadata() { (void)cache_->load_metadata(); }

void CollectionController::set_registry(const Value& registry) {
    // Null becomes an empty map. With published inputs outside standalone use this value is
    // provisional, since apply_filters replaces it with the published registry.
    registry_ = registry.is_null() ? Value::map({}) : registry;
    rebuild_cards();
    changed_standalone();
}

void CollectionController::update_deck_analysis(const Value& registry) {
    registry_ = registry.is_null() ? Value::map({}) : registry;
    rebuild_cards();
    if (page_ != nullptr) {
        // The inspector is filled again after the rebuild. Outside standalone use the new query
        // may still be running, and the details then come from the presentation held at that
        // moment.
        if (const auto current = page_->gallery_current_card()) show_card_details(*current);
    }
    changed_standalone();
}

// --- controls ----------------------------------------------------------------

void CollectionController::show_reserve_cards(const std::string& ownership, const std::optional<std::string>& grade) {
    if (closed_ || page_ == nullptr) return;
    // The debounce is stopped before the controls are set, since the query is started directly
    // below.
    page_->stop_debounce();
    page_->set_controls(CollectionControlSettings{
        .search = {}, .card_format = "all", .ownership = ownership, .grade = grade, .sorting = "dust"});
    apply_filters();
}

void CollectionController::show_tier3_cards() { show_reserve_cards("owned", std::string("low")); }

void CollectionController::show_crafting_reserve() { show_reserve_cards("extras", std::nullopt); }

void CollectionController::reset_filters() {
    if (closed_ || page_ == nullptr) return;
    page_->stop_debounce();
    page_->set_controls(CollectionControlSettings{.search = {},
                                                  .card_format = "standard",
                                                  .ownership = owned_copies_known() ? "owned" : "all",
                                                  .grade = std::nullopt,
                                                  .sorting = std::nullopt});
    apply_filters();
}

void CollectionController::show_card_details(const std::string& card_id) {
    // The details come from the adopted presentation, so a card outside it, or a call before the
    // first result, leaves the inspector as it is.
    if (closed_ || page_ == nullptr || !presentation_) return;
    const auto found = presentation_->cards.find(card_id);
    if (found == presentation_->cards.end()) return;
    page_->set_inspector_model(found->second);
}

void CollectionController::refresh_selected_art() {
    if (closed_ || page_ == nullptr) return;
    const auto current = page_->gallery_current_card();
    if (!current) return;
    (void)cache_->refresh_art(*current);
    // The refresh is requested for the current card in either case, but the placeholder appears
    // only for a card the presentation knows.
    if (presentation_ && presentation_->cards.contains(*current)) page_->set_refresh_placeholder(*current);
}

void CollectionController::art_ready(const std::string& card_id, const std::string& path) {
    if (closed_ || page_ == nullptr) return;
    // Only the file name is kept, to be merged with the dataset's artwork names in update_summary.
    arrived_art_.insert(std::filesystem::path(path).filename().string());
    const auto current = page_->gallery_current_card();
    // False in one case: the picture belongs to the gallery's current card and that card is not in
    // the adopted dataset.
    const bool replace = !current || *current != card_id || (dataset_ && dataset_->positions.contains(card_id));
    page_->render_art_ready(card_id, path, replace);
}

void CollectionController::art_failed(const std::string& card_id, const std::string& error) {
    if (closed_ || page_ == nullptr) return;
    page_->render_art_failed(card_id, error);
}

void CollectionController::activate_art_loading() {
    if (closed_ || page_ == nullptr) return;
    if (!page_->art_loading()) {
        page_->set_art_loading(true);
        // Artwork loading is part of the render key, so drawing again gives the page a new key.
        render_page();
    }
    if (!read_attempted_) {
        // Marked before the read starts, so a failed first read is not repeated each time artwork
        // loading is activated. Later reads come from refresh_account calls elsewhere.
        read_attempted_ = true;
        refresh_account();
    }
}

void CollectionController::persist_motion(bool motion) {
    if (closed_) return;
    motion_.write(motion);
}

void CollectionController::metadata_ready(const Value& index, const std::string& error) {
    if (closed_ || page_ == nullptr) return;
    // An error does not end the method: a usable index delivered with it is still loaded and leads
    // to a rebuild.
    if (!error.empty()) page_->set_account_status_tooltip(std::string(METADATA_FAILED_PREFIX) + error);
    if (index.is_map() && index.size() > 0) {
        (void)cache_->load_metadata();
        rebuild_cards();
        changed_standalone();
    }
}

Value CollectionController::crafting_reserves(const std::vector<std::string>& protected_ids) const {
    // Reserves of another region or universe would mislead, so zeros are given until a matching
    // dataset is adopted.
    if (!dataset_ || !scope_matches(*dataset_)) return zero_reserves();
    return cards::crafting_reserves(dataset_->totals, *dataset_, protected_ids);
}

void CollectionController::close_calculations() {
    if (closed_) return;
    // Set before anything is closed, so a call back into the controller from the hook or a closing
    // part finds it closed, and a second close returns above.
    closed_ = true;
    // The hook is taken out of the member before it runs, so it runs once and what it captured is
    // released afterwards.
    if (close_hook_) std::exchange(close_hook_, {})();
    collection_writes_.close();
    cache_->close();
    if (channel_ != nullptr) channel_->close();
    if (page_ != nullptr) {
        page_->stop_debounce();
        page_->clear_pixmap_cache();
    }
}

// --- per-card reads ----------------------------------------------------------

const cards::CardCollectionValue* CollectionController::value_of(const Value& card) const {
    return dataset_ ? dataset_->value_of(card_id_of(card)) : nullptr;
}

Value CollectionController::counts(const Value& card) const {
    const std::string id = card_id_of(card);
    if (owned_.is_map()) {
        if (const Value* found = owned_.find(id); found != nullptr && found->is_map()) return *found;
    }
    // Callers iterate the result as a map, so an unknown card gives an empty map and not null.
    return Value::map({});
}

std::int64_t CollectionController::owned_total(const Value& card) const {
    // The dataset's figure comes first. Without it the integer counts are added up, so copies of 2
    // and 1 give 3, and entries of another type are skipped.
    if (const auto* value = value_of(card)) return value->owned;
    std::int64_t total = 0;
    const Value copies = counts(card);
    for (const auto& [quality, count] : copies.as_map()) {
        (void)quality;
        if (count.is_int()) total += count.as_int();
    }
    return total;
}

bool CollectionController::ownership_known(const Value& card) const {
    const auto* value = value_of(card);
    // A card without a dataset value counts as known, so owned_caption then shows its plain total.
    return value == nullptr || value->ownership_known;
}

std::string CollectionController::owned_caption(const Value& card) const {
    const std::int64_t total = owned_total(card);
    if (ownership_known(card)) return std::to_string(total);
    // With incomplete knowledge the total is a lower bound: 2 reads as "≥2", while 0 says nothing
    // and reads as a dash.
    return total > 0 ? "≥" + std::to_string(total) : std::string("—");
}

CardDustValues CollectionController::dust_values(const Value& card) const {
    if (const auto* value = value_of(card)) {
        // With unknown ownership the default values are returned, not figures worked out from an
        // incomplete count.
        if (!value->ownership_known) return {};
        return {value->dust, value->extras, value->craft};
    }
    const cards::CardDust dust = cards::card_dust_values(card, counts(card));
    return {dust.dust, dust.extras, dust.craft};
}

// --- collection reads --------------------------------------------------------

void CollectionController::refresh_account() {
    // One read runs at a time. A request during a read is dropped here, and read_finished starts
    // another if the store has moved on meanwhile.
    if (closed_ || reading_ || page_ == nullptr || reads_ == nullptr) return;
    // The ticket is obtained before the state or the button changes, so a refusal leaves the page
    // as it was.
    std::optional<runtime::WriteTicket> ticket = collection_writes_.accept();
    if (!ticket) return;
    reading_ = true;
    page_->set_refresh_account_button(std::string(tracking::READING_COLLECTION_TEXT), false);
    page_->set_account_status(std::string(tracking::LOCAL_READ_BADGE_TEXT), {});
    const std::string folder = install_path();
    // The token ties the coming outcome to the store's present state; read_finished checks it both
    // against this member and against the store.
    read_token_ = store_->begin_read();
    try {
        reads_->start(CollectionReadJob{*read_token_, folder, std::move(*ticket)});
    } catch (...) {
        const std::string error = runtime::error_text(std::current_exception());
        // A refused start delivers no outcome, so the flag, token and button are put back here;
        // otherwise the page would stay in its reading state and accept no further read. The error
        // still goes on to the caller.
        reading_ = false;
        read_token_.reset();
        page_->set_refresh_account_button(std::string(SYNC_BUTTON_TEXT), true);
        page_->set_account_status(std::string(READ_FAILED_TEXT), error);
        throw;
    }
}

void CollectionController::read_finished(const cards::CollectionReadOutcome& outcome, const std::string& message) {
    if (closed_ || page_ == nullptr) return;
    // An outcome that does not belong to the awaited read is ignored without touching the button
    // or the flag.
    if (!read_token_ || outcome.token != *read_token_) return;
    read_token_.reset();
    reading_ = false;
    page_->set_refresh_account_button(std::string(SYNC_BUTTON_TEXT), true);
    // The store was rebound while the read ran, for example by set_region, whose own refresh was
    // dropped because of reading_. The outcome is discarded and the read begins again for the new
    // region.
    if (!store_->is_current(outcome.token)) {
        refresh_account();
        return;
    }
    std::string region = reader_->region();
    bool rebound = false;
    if (outcome.payload) {
        const Value* payload_region = outcome.payload->is_map() ? outcome.payload->find("region") : nullptr;
        // A payload without a region counts as unknown, and so is not committed to a region
        // already determined.
        const std::string wanted = payload_region != nullptr && !payload_region->is_null()
                                       ? contract::normalize_region(*payload_region)
                                       : std::string(UNKNOWN_REGION);
        if (wanted != region) {
            // A determined region is not overwritten by a payload from another one: the payload is
            // discarded and the page reports that it waits. Only an unknown region adopts the
            // payload's, with reader and store moved together.
            if (region != UNKNOWN_REGION) {
                page_->set_account_status(std::string(WAITING_FOR_REGION_TEXT), {});
                return;
            }
            reader_->set_region(wanted);
            (void)store_->bind(wanted);
            region = reader_->region();
            rebound = true;
        }
        // After a rebinding the read's epoch is over; the payload is the new region's.
        (void)store_->commit(*outcome.payload, rebound ? std::nullopt : std::optional(outcome.token));
    } else {
        // Without a payload the reader's stored snapshot is loaded again, so the page goes on with
        // the last known cards.
        set_account_snapshot(reader_->load());
    }
    const Value snapshot = account_snapshot();
    if (!message.empty()) {
        const Value& owned_cards = snapshot["cards"];
        // The adopted counts may lag behind the snapshot, so either one is enough to call the
        // collection cached.
        const bool known = owned_copies_known() || (owned_cards.is_container() && owned_cards.size() > 0);
        page_->set_account_status(region + std::string(known ? CACHED_SNAPSHOT_SUFFIX : OPEN_GAME_SUFFIX), message);
    } else {
        page_->set_account_status(region + std::string(SYNCED_LOCALLY_SUFFIX),
                                  std::string(CAPTURED_PREFIX) + text_or_empty(snapshot["captured_at"]) +
                                      std::string(NOTHING_UPLOADED_SUFFIX));
        // Set before rebuild_cards, so the query started there already filters by owned cards.
        page_->set_ownership("owned");
    }
    rebuild_cards();
    changed_standalone();
}

void CollectionController::set_region(std::string_view region) {
    if (closed_) return;
    const std::string normalized = contract::normalize_region(region);
    reader_->set_region(normalized);
    (void)store_->bind(normalized);
    // The new region's stored snapshot is committed after the binding, so the rebuild shows its
    // last known cards while the fresh read is still to come.
    set_account_snapshot(reader_->load());
    rebuild_cards();
    changed_standalone();
    // If a read is still running this call does nothing; read_finished then finds the token
    // outdated and starts the read for the new region.
    refresh_account();
}

}  // namespace lorvane::collection
