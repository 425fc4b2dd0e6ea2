/*
 * Builds calculation requests tied to fixed dataset versions, runs calculations into result
 * snapshots, and carries provenance (versions and an optional deadline) between the two. The
 * builder leases the datasets a section depends on, takes the request's context from that lease,
 * and may then add a deadline or merge in a parent's context. Results go from an operation through
 * `calculation_snapshot` to a buffer, directly or through a gate. Merging holds to one rule: the
 * contexts share registry and scope, and a dataset key has a single revision.
 */
#include "runtime/calculation/calculation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "base/selectors.h"
#include "base/text.h"
#include "contract/regions.h"
#include "runtime/profile/clock.h"
#include "runtime/error_text.h"
#include "runtime/page_queries.h"

namespace lorvane::runtime {

namespace {

constexpr std::string_view EXPLICIT_MODE = "explicit";
constexpr double MINUTE = 60;
// Priorities must stay within the 0 to 3 that the request constructor accepts.
constexpr int ADVISOR_PRIORITY = 2;
constexpr int RECORDED_STATS_PRIORITY = 1;

// The lease taken from this list is also where `advisor` reads its publication, under the name
// "advisor".
const std::vector<DatasetRef> ADVISOR_DATASETS{"account", "matches",  "exclusions", "fealt",   "universe",
                                               "advisor", "observer", "settings",   "metadata"};
const std::vector<DatasetRef> OWN_RECORDED_DATASETS{"account", "matches", "exclusions"};
const std::vector<DatasetRef> FEALT_RECORDED_DATASETS{"account", "fealt"};
const std::vector<DatasetRef> COLLECTION_DATASETS{"account", "universe", "metadata", "owned_collection"};
const std::vector<DatasetRef> OBSERVER_DATASETS{"account", "universe", "observer"};
const std::vector<DatasetRef> FEALT_PROGRESS_DATASETS{"account",  "matches", "exclusions",
                                                      "universe", "rank",    "fealt"};
const std::vector<DatasetRef> TOURNAMENT_CATALOG_DATASETS{"account", "universe", "metadata"};

// The sections that `tournament` accepts. "tournament.catalog" is not among them because it is
// captured from datasets, while these are projected from an existing context.
constexpr std::array<std::string_view, 3> TOURNAMENT_SECTIONS{"tournament.search", "tournament.matrix",
                                                              "tournament.evolution"};
constexpr std::array<std::string_view, 3> ACQUISITION_SECTIONS{"capture", "recovery", "catalog-history"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

double wall_seconds() { return SYSTEM_CLOCK.wall_time(); }

// A region read from a query: text as it is, anything else normalized.
std::string region_text(const Value& value) {
    return value.is_string() ? value.as_string() : contract::normalize_region(value);
}

// Reads the provenance that a result carries about itself. A map always gives a context, even with
// neither entry present, and then it holds no versions and no deadline. A value that is neither a
// map nor a provenance object gives none. An entry of the wrong type throws rather than being
// ignored.
std::optional<CalculationContext> provenance_of(const Value& value) {
    if (value.is_map()) {
        std::optional<DataVersionVector> input_versions;
        if (const Value* held = value.find(INPUT_VERSIONS_ENTRY); held != nullptr && !held->is_null()) {
            const auto versions = held->object_as<DataVersionVector>();
            if (!versions) throw TypeError(std::string(EXPECTED_INPUT_VERSIONS));
            input_versions = *versions;
        }
        std::optional<double> valid_until;
        if (const Value* held = value.find(VALID_UNTIL_ENTRY); held != nullptr && !held->is_null()) {
            if (!held->is_number()) throw ValueError(std::string(EXPECTED_FINITE_CALCULATION_DEADLINE));
            valid_until = held->as_double();
        }
        return CalculationContext(std::move(input_versions), valid_until);
    }
    if (const auto provenance = value.object_as<CalculationProvenance>()) {
        return CalculationContext(provenance->input_versions(), provenance->valid_until());
    }
    return std::nullopt;
}

// Goes through the constructor again, so the new context is checked against the lease the request
// already holds.
CalculationRequest with_context(const CalculationRequest& request, CalculationContext context) {
    CalculationRequest::Fields fields = request.fields();
    fields.context = std::move(context);
    return CalculationRequest(std::move(fields));
}

}  // namespace

// ---------------------------------------------------------------- records

CalculationContext::CalculationContext(std::optional<DataVersionVector> input_versions,
                                       std::optional<double> valid_until)
    : input_versions_(std::move(input_versions)), valid_until_(valid_until) {
    // A missing deadline means no limit. NaN has to be kept out because comparisons with it are
    // false, which would make the minimum in `combine_contexts` depend on the order of the
    // contexts.
    if (valid_until_ && !std::isfinite(*valid_until_)) {
        throw ValueError(std::string(EXPECTED_FINITE_CALCULATION_DEADLINE));
    }
}

CalculationRequest::CalculationRequest(Fields fields) : fields_(std::move(fields)) {
    if (fields_.section.empty()) throw ValueError(std::string(EXPECTED_SECTION_KEY));
    if (fields_.inputs) {
        // Checked first because the versions are dereferenced just below.
        if (!fields_.context.tracked()) throw ValueError(std::string(EXPECTED_VERSIONED_INPUT_SOURCES));
        const DataVersionVector& lease = fields_.inputs->versions();
        const DataVersionVector& context = *fields_.context.input_versions();
        const bool same_origin = lease.registry_id() == context.registry_id() && lease.scope() == context.scope();
        // The context may know more than the lease but must not contradict it. With a lease
        // holding matches at revision 7, a context with matches 7 and rank 3 passes; one with
        // matches 8, or without matches, is refused. `inherit` relies on this to add a parent's
        // stamps to a captured request.
        const bool retained = same_origin && std::all_of(lease.stamps().begin(), lease.stamps().end(),
                                                         [&](const DatasetStamp& stamp) {
                                                             const DatasetStamp* held = context.find(stamp.key());
                                                             return held != nullptr &&
                                                                    held->revision() == stamp.revision();
                                                         });
        if (!retained) throw ValueError(std::string(CONTEXT_MUST_RETAIN_SOURCE_VERSIONS));
    }
    if (!std::isfinite(fields_.requested_at)) throw ValueError(std::string(EXPECTED_FINITE_REQUEST_TIME));
    if (fields_.priority < 0 || fields_.priority > 3) throw ValueError(std::string(EXPECTED_SUPPORTED_PRIORITY));
    validate_selector(fields_.query);
}

// ---------------------------------------------------------------- provenance

CalculationContext project_context(const DataVersionVector& versions, const std::vector<std::string>& datasets,
                                   std::string_view region) {
    // The dereference holds because the other overload returns nothing only when it is given no
    // context.
    return *project_context(CalculationContext(versions), datasets, region);
}

// Narrows a context to the named datasets and moves its scope to one region, keeping revisions and
// deadline. No context stays no context, but one without versions is an error.
std::optional<CalculationContext> project_context(const std::optional<CalculationContext>& context,
                                                  const std::vector<std::string>& datasets, std::string_view region) {
    if (!context) return std::nullopt;
    if (!context->tracked()) throw TypeError(std::string(EXPECTED_PROJECTION_PROVENANCE));
    const DataVersionVector& versions = *context->input_versions();

    const std::set<std::string_view> wanted(datasets.begin(), datasets.end());
    std::set<std::string_view> found;
    std::vector<DatasetStamp> kept;
    for (const DatasetStamp& stamp : versions.stamps()) {
        if (!wanted.contains(stamp.key().dataset())) continue;
        found.insert(stamp.key().dataset());
        kept.push_back(stamp);
    }
    // Other datasets were skipped above, so `found` can differ only by lacking a wanted one. A
    // dataset with several partitions keeps each of its stamps but counts once here.
    if (found != wanted) throw ProjectionConflict(std::string(PROJECTION_DEPENDENCIES_MISSING));

    // The all-partition name is recognized in any letter case before normalization is tried.
    const std::string target =
        ascii_upper(region) == ALL_PARTITION ? std::string(ALL_PARTITION) : contract::normalize_region(region);
    // An owned collection belongs to the region it was read for, so its stamp cannot be relabelled
    // or widened: partition EU passes for target EU and throws for any other target, including all
    // partitions. Stamps of other datasets move freely.
    for (const DatasetStamp& stamp : kept) {
        if (stamp.key().dataset() == OWNED_COLLECTION && (target == ALL_PARTITION || target != stamp.key().partition())) {
            throw ProjectionConflict(std::string(OWNED_COLLECTION_ORIGINAL_REGION));
        }
    }

    // The rest of the scope carries over, since `combine_contexts` requires equal scopes and a
    // lost field could make a later merge fail.
    OperationScope::Fields scope = versions.scope().fields();
    scope.region_scope = target;
    scope.region_mode = std::string(EXPLICIT_MODE);
    return CalculationContext(DataVersionVector(versions.registry_id(), OperationScope(std::move(scope)), std::move(kept)),
                              context->valid_until());
}

// Makes the union of the stamps under the earliest deadline. An empty list, or a single context
// without versions, fails the whole merge, because the result could not vouch for that part of its
// input.
CalculationContext combine_contexts(const std::vector<CalculationContext>& contexts) {
    if (contexts.empty() ||
        std::any_of(contexts.begin(), contexts.end(), [](const CalculationContext& c) { return !c.tracked(); })) {
        throw ProjectionConflict(std::string(PROJECTION_PROVENANCE_MISSING));
    }
    const DataVersionVector& first = *contexts.front().input_versions();
    std::map<DatasetKey, std::int64_t> stamps;
    std::optional<double> deadline;
    for (const CalculationContext& context : contexts) {
        const DataVersionVector& versions = *context.input_versions();
        if (versions.registry_id() != first.registry_id() || !(versions.scope() == first.scope())) {
            throw ProjectionConflict(std::string(PROJECTION_SCOPES_DIFFER));
        }
        for (const DatasetStamp& stamp : versions.stamps()) {
            // `emplace` leaves an existing stamp alone and returns it, so a repeated key can be
            // compared: matches at 7 twice merge into one stamp, matches at 7 and 8 throw.
            const auto [it, inserted] = stamps.emplace(stamp.key(), stamp.revision());
            if (!inserted && it->second != stamp.revision()) {
                throw ProjectionConflict(std::string(PROJECTION_VERSIONS_DIFFER));
            }
        }
        // A context without a deadline sets no limit: none, 120 and 90 combine to 90.
        if (context.valid_until() && (!deadline || *context.valid_until() < *deadline)) {
            deadline = context.valid_until();
        }
    }
    std::vector<DatasetStamp> merged;
    merged.reserve(stamps.size());
    // The map yields keys in sorted order, so the merged stamps do not depend on the order of the
    // contexts.
    for (const auto& [key, revision] : stamps) merged.emplace_back(key, revision);
    return CalculationContext(DataVersionVector(first.registry_id(), first.scope(), std::move(merged)), deadline);
}

// ---------------------------------------------------------------- snapshots

ResultSnapshotPtr completion_snapshot(std::int64_t revision, Value value, std::string error, std::string section,
                                      const std::optional<CalculationContext>& context, const WallClock& clock) {
    // A context without versions still passes on its deadline, but the generation time and section
    // id are set only for a tracked one. An empty `clock` means the system clock.
    const bool tracked = context && context->tracked();
    ResultSnapshot::Fields fields{.revision = revision, .value = std::move(value), .error = std::move(error)};
    if (context) {
        fields.input_versions = context->input_versions();
        fields.valid_until = context->valid_until();
    }
    if (tracked) {
        fields.generated_at = clock ? clock() : wall_seconds();
        fields.section_id = std::move(section);
    }
    return ResultSnapshot::make(std::move(fields));
}

// A standard exception becomes a snapshot with error text and a null value; anything else thrown
// passes through to the caller.
ResultSnapshotPtr calculation_snapshot(const std::function<Value()>& operation, std::int64_t revision,
                                       std::string section, const std::optional<CalculationContext>& context,
                                       const WallClock& clock) {
    Value value;
    std::string error;
    bool failed = false;
    try {
        value = operation();
    } catch (const std::exception&) {
        error = error_text(std::current_exception());
        // A separate flag is kept because an error text may itself be empty.
        failed = true;
    }
    std::optional<CalculationContext> provenance = context;
    // A context given by the caller wins over one inside the value. The value has to be inspected
    // here, before it is moved into the snapshot, and a malformed provenance entry throws from
    // this call rather than becoming an error snapshot.
    if (!provenance && !failed) provenance = provenance_of(value);
    return completion_snapshot(revision, std::move(value), std::move(error), std::move(section), provenance, clock);
}

// Failed operations are published too, as error snapshots. The returned flag therefore says
// whether the gate or buffer accepted the snapshot, not whether the calculation succeeded.
bool calculate_into_buffer(const std::function<Value()>& operation, ResultBuffer& buffer, const std::string& section,
                           std::int64_t revision, const std::optional<CalculationContext>& context,
                           const CalculationResultGate* gate) {
    const ResultSnapshotPtr snapshot = calculation_snapshot(operation, revision, section, context);
    if (gate != nullptr) return gate->publish(buffer, section, snapshot).accepted;
    return buffer.publish(section, snapshot);
}

// ---------------------------------------------------------------- builder

CalculationRequestBuilder::CalculationRequestBuilder(std::shared_ptr<SnapshotLeaseProvider> leases, WallClock clock)
    : leases_(std::move(leases)), clock_(clock ? std::move(clock) : WallClock(wall_seconds)) {
    // Tests the member, since the parameter has already been moved from.
    if (!leases_) throw TypeError(std::string(EXPECTED_LEASE_PROVIDER));
}

CalculationRequest CalculationRequestBuilder::capture(std::string section, const std::vector<DatasetRef>& dependencies,
                                                      const Value& query,
                                                      const std::optional<std::string>& region_scope, int priority,
                                                      std::optional<double> requested_at) const {
    // Validated before the capture, so a bad query fails without taking a lease.
    validate_selector(query);
    auto lease = std::make_shared<const SnapshotLease>(leases_->capture(dependencies, region_scope));
    // Taken from the lease itself, so the version check in the request constructor holds from the
    // start. It must be made before the lease is moved into the request.
    CalculationContext context(lease->versions());
    return CalculationRequest({
        .section = std::move(section),
        .context = std::move(context),
        .inputs = std::move(lease),
        .query = query,
        .requested_at = requested_at ? *requested_at : now(),
        .priority = priority,
    });
}

// Captures the advisor inputs and lets the request expire together with the publication's cache
// time. The deadline is set only while it still lies ahead; otherwise the request has none.
CalculationRequest CalculationRequestBuilder::advisor(const Value& query, double cache_seconds,
                                                      std::optional<double> now) const {
    std::optional<std::string> region;
    // When the page names no region, the scope stays unset and the lease provider receives it that
    // way.
    if (const auto page = std::dynamic_pointer_cast<const PageQuery>(applied_query_record(query))) {
        if (const Value* selected = page->selector("region"); selected != nullptr && !selected->is_null()) {
            region = region_text(*selected);
        }
    }
    // Resolved once, so the request time and the deadline test below use the same instant.
    const double requested_at = now ? *now : this->now();
    CalculationRequest request = capture("advisor", ADVISOR_DATASETS, query, region, ADVISOR_PRIORITY, requested_at);

    // A source that does not offer the publication counts as none.
    const auto source = request.inputs()->source("advisor").object_as<AdvisorPublicationSource>();
    const Value publication = source ? source->advisor_publication() : Value();
    if (is_empty_value(publication)) return request;
    const Value& fetched = publication["fetched_at"];
    // Fetched at 1000 with 3600 cache seconds gives 4600: a request at 2000 gets that deadline,
    // one at 4600 or later gets none. A fetch time that is not a number counts as 0.
    const double candidate = (fetched.is_number() ? fetched.as_double() : 0.0) + cache_seconds;
    // Written as a negation so that a NaN candidate also returns here, instead of throwing in the
    // context constructor.
    if (!(candidate > requested_at)) return request;
    return with_context(request, CalculationContext(request.context().input_versions(), candidate));
}

// Both variants publish under the same section key; `own` changes only the datasets that are
// leased.
CalculationRequest CalculationRequestBuilder::recorded_stats(const Value& query, bool own) const {
    return capture("player-matchups", own ? OWN_RECORDED_DATASETS : FEALT_RECORDED_DATASETS, query,
                   std::string(ALL_PARTITION), RECORDED_STATS_PRIORITY);
}

CalculationRequest CalculationRequestBuilder::collection(const Value& query, const std::string& region) const {
    return capture("collection", COLLECTION_DATASETS, query, region);
}

CalculationRequest CalculationRequestBuilder::observer(const Value& query) const {
    std::string region(ALL_PARTITION);
    if (const auto record = applied_query_record(query)) {
        const std::optional<Value> field = record->record_field("region");
        // Unlike `advisor`, this accepts a region from any query record, and a missing, null or
        // empty one means all partitions.
        if (field && !field->is_null() && !(field->is_string() && field->as_string().empty())) {
            region = region_text(*field);
        }
    }
    return capture("observer", OBSERVER_DATASETS, query, region);
}

// Leases nothing: the request has no inputs and rests on the contexts of earlier results, which
// must be tracked and must agree with each other.
CalculationRequest CalculationRequestBuilder::projection(std::string section,
                                                         const std::vector<CalculationContext>& contexts,
                                                         const Value& query, int priority) const {
    validate_selector(query);
    return CalculationRequest({
        .section = std::move(section),
        .context = combine_contexts(contexts),
        .query = query,
        .requested_at = now(),
        .priority = priority,
    });
}

CalculationRequest CalculationRequestBuilder::derived(std::string section, const CalculationContext& parent,
                                                      const std::vector<DatasetRef>& dependencies, const Value& query,
                                                      const std::optional<std::string>& region_scope) const {
    return inherit(capture(std::move(section), dependencies, query, region_scope), parent);
}

// Adds the parent's versions and deadline to a request captured on its own. The parent is first
// moved to the request's region, because merging needs equal scopes. With parent matches 7 and
// deadline 500, a request holding matches 7 and rank 3 keeps both stamps and gains deadline 500;
// had it captured matches 8, the merge would throw.
CalculationRequest CalculationRequestBuilder::inherit(const CalculationRequest& request,
                                                      const CalculationContext& parent) const {
    if (!parent.tracked()) throw ProjectionConflict(std::string(PARENT_PROVENANCE_REQUIRED));
    std::vector<std::string> datasets;
    // Names each dataset of the parent once, so the projection drops no stamp and changes only the
    // region.
    for (const DatasetStamp& stamp : parent.input_versions()->stamps()) {
        if (std::find(datasets.begin(), datasets.end(), stamp.key().dataset()) == datasets.end()) {
            datasets.push_back(stamp.key().dataset());
        }
    }
    const auto& own = request.context().input_versions();
    // The fallback does not rescue a request without versions: the merge below still refuses it.
    const std::string region = own ? own->scope().region_scope() : std::string(ALL_PARTITION);
    const std::optional<CalculationContext> projected = project_context(parent, datasets, region);
    return with_context(request, combine_contexts({*projected, request.context()}));
}

CalculationRequest CalculationRequestBuilder::fealt_progress(const Value& query, std::optional<double> now) const {
    const double requested_at = now ? *now : this->now();
    CalculationRequest request = capture("fealt-progress", FEALT_PROGRESS_DATASETS, query,
                                         std::string(ALL_PARTITION), 0, requested_at);
    // The deadline is the end of the current minute bucket, not 60 seconds from the request. If
    // the bucket starts at 120, requests at 130 and at 170 both expire at 180.
    const double deadline = bucket_start(requested_at, MINUTE) + MINUTE;
    return with_context(request, CalculationContext(request.context().input_versions(), deadline));
}

CalculationRequest CalculationRequestBuilder::tournament_catalog() const {
    return capture("tournament.catalog", TOURNAMENT_CATALOG_DATASETS, Value(), std::string(ALL_PARTITION));
}

CalculationRequest CalculationRequestBuilder::tournament(std::string section, const CalculationContext& context,
                                                         const Value& query) const {
    if (!one_of(TOURNAMENT_SECTIONS, section)) throw ValueError(std::string(UNKNOWN_TOURNAMENT_SECTION));
    // With a single context the merge keeps its stamps and deadline unchanged, and still rejects
    // one without versions.
    return projection(std::move(section), {context}, query, 0);
}

CalculationRequest CalculationRequestBuilder::operation(std::string section) const {
    if (!one_of(ACQUISITION_SECTIONS, section)) throw ValueError(std::string(UNKNOWN_ACQUISITION_SECTION));
    // An empty dependency list still goes through a lease, so the context is tracked and a
    // completion made with it records its section and generation time.
    return capture(std::move(section), {}, Value(), std::string(ALL_PARTITION));
}

}  // namespace lorvane::runtime
