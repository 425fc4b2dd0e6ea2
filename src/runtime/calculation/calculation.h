#pragma once

// Calculation requests and their provenance. A CalculationRequest names the
// section a calculation publishes to, the exact dataset versions it reads (its
// CalculationContext, which travels with the result so the result gate can
// judge it later), the frozen inputs captured with those versions, the
// applied page query and a priority. CalculationRequestBuilder is the one
// place where pages turn a section into a request: it captures the section's
// datasets through the snapshot lease provider, so versions and values come
// from one registry instant.
//
// project_context and combine_contexts narrow and merge provenance for
// calculations derived from others; calculation_snapshot and
// completion_snapshot turn an outcome and its context into a ResultSnapshot.
//
// The builder holds no lock and no mutable state. Requests, contexts and
// snapshots are immutable and go to worker threads as they are.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/versions/snapshot_leases.h"
#include "runtime/versions/versions.h"

namespace lorvane::runtime {

inline constexpr std::string_view EXPECTED_INPUT_VERSIONS = "Expected input versions";
inline constexpr std::string_view EXPECTED_FINITE_CALCULATION_DEADLINE = "Expected a finite calculation deadline";
inline constexpr std::string_view EXPECTED_SECTION_KEY = "Expected a section key";
inline constexpr std::string_view EXPECTED_VERSIONED_INPUT_SOURCES = "Expected versioned input sources";
inline constexpr std::string_view CONTEXT_MUST_RETAIN_SOURCE_VERSIONS =
    "Request context must retain every source version";
inline constexpr std::string_view EXPECTED_FINITE_REQUEST_TIME = "Expected a finite request time";
inline constexpr std::string_view EXPECTED_SUPPORTED_PRIORITY = "Expected a supported priority";
inline constexpr std::string_view EXPECTED_PROJECTION_PROVENANCE = "Expected projection provenance";
inline constexpr std::string_view UNKNOWN_TOURNAMENT_SECTION = "Unknown tournament calculation section";
inline constexpr std::string_view UNKNOWN_ACQUISITION_SECTION = "Unknown acquisition operation section";
inline constexpr std::string_view EXPECTED_LEASE_PROVIDER = "Expected a snapshot lease provider";

inline constexpr std::string_view PROJECTION_DEPENDENCIES_MISSING = "Projection dependencies are missing";
inline constexpr std::string_view OWNED_COLLECTION_ORIGINAL_REGION = "Owned collection requires its original region";
inline constexpr std::string_view PROJECTION_PROVENANCE_MISSING = "Projection provenance is missing";
inline constexpr std::string_view PROJECTION_SCOPES_DIFFER = "Projection scopes differ";
inline constexpr std::string_view PROJECTION_VERSIONS_DIFFER = "Projection versions differ";
inline constexpr std::string_view PARENT_PROVENANCE_REQUIRED = "Derived calculation needs its parent provenance";

// The entries of a result map that carry its provenance.
inline constexpr std::string_view INPUT_VERSIONS_ENTRY = "_input_versions";
inline constexpr std::string_view VALID_UNTIL_ENTRY = "_valid_until";

// Provenance that cannot be projected or combined. It is a value error, so
// callers that catch value errors catch it too.
class ProjectionConflict : public ValueError {
public:
    using ValueError::ValueError;
};

// The versions a calculation read (none: untracked) and the epoch second
// after which its result is stale (none: no deadline). A deadline that is
// not finite is a ValueError.
class CalculationContext {
public:
    explicit CalculationContext(std::optional<DataVersionVector> input_versions = std::nullopt,
                                std::optional<double> valid_until = std::nullopt);

    [[nodiscard]] const std::optional<DataVersionVector>& input_versions() const noexcept { return input_versions_; }
    [[nodiscard]] const std::optional<double>& valid_until() const noexcept { return valid_until_; }
    [[nodiscard]] bool tracked() const noexcept { return input_versions_.has_value(); }

    friend bool operator==(const CalculationContext&, const CalculationContext&) = default;

private:
    std::optional<DataVersionVector> input_versions_;
    std::optional<double> valid_until_;
};

class CalculationRequest {
public:
    struct Fields {
        std::string section;
        CalculationContext context;
        std::shared_ptr<const SnapshotLease> inputs;
        // The applied query: a QuerySnapshot, another selector value, or null.
        Value query;
        double requested_at = 0;
        int priority = 0;
    };

    // Checks, in this order: a non-empty section; with inputs, a context with
    // input versions of the same registry and scope holding every stamp of
    // the lease at its revision (more stamps are fine); a finite request
    // time; a priority of 0 to 3; a query that passes validate_selector.
    explicit CalculationRequest(Fields fields);

    [[nodiscard]] const std::string& section() const noexcept { return fields_.section; }
    [[nodiscard]] const CalculationContext& context() const noexcept { return fields_.context; }
    [[nodiscard]] const std::shared_ptr<const SnapshotLease>& inputs() const noexcept { return fields_.inputs; }
    [[nodiscard]] const Value& query() const noexcept { return fields_.query; }
    [[nodiscard]] double requested_at() const noexcept { return fields_.requested_at; }
    [[nodiscard]] int priority() const noexcept { return fields_.priority; }
    [[nodiscard]] const Fields& fields() const noexcept { return fields_; }

private:
    Fields fields_;
};

using CalculationRequestPtr = std::shared_ptr<const CalculationRequest>;

// The Global publication of the captured "advisor" source: the published
// artifact state implements it. A map, null when there is none.
class AdvisorPublicationSource : public Object {
public:
    [[nodiscard]] virtual Value advisor_publication() const = 0;
};

// Provenance carried by a calculation's own result object, read when the
// calculation ran without a context.
class CalculationProvenance : public Object {
public:
    [[nodiscard]] virtual std::optional<DataVersionVector> input_versions() const = 0;
    [[nodiscard]] virtual std::optional<double> valid_until() const = 0;
};

// The context narrowed to exactly the named datasets under an explicit region
// scope ("ALL" in any case, else a normalized region). Null for null. A
// context without input versions is a TypeError "Expected projection
// provenance"; missing datasets and an owned collection outside its own
// region are ProjectionConflicts.
[[nodiscard]] std::optional<CalculationContext> project_context(const std::optional<CalculationContext>& context,
                                                                const std::vector<std::string>& datasets,
                                                                std::string_view region = "ALL");
[[nodiscard]] CalculationContext project_context(const DataVersionVector& versions,
                                                 const std::vector<std::string>& datasets,
                                                 std::string_view region = "ALL");

// One context with the union of the stamps of contexts of one registry and
// scope, and the earliest deadline. ProjectionConflict for none, for one
// without input versions, for another registry or scope, and for one key at
// two revisions.
[[nodiscard]] CalculationContext combine_contexts(const std::vector<CalculationContext>& contexts);

using WallClock = std::function<double()>;

// The snapshot of a known outcome. It is tracked when the context has input
// versions: then it carries generated_at (from the clock, else the wall
// clock) and the section as section_id.
[[nodiscard]] ResultSnapshotPtr completion_snapshot(std::int64_t revision, Value value, std::string error = {},
                                                    std::string section = {},
                                                    const std::optional<CalculationContext>& context = std::nullopt,
                                                    const WallClock& clock = {});

// Runs the operation. A std::exception becomes the snapshot's error text
// (error_text) with a null value; anything else propagates. Without a
// context the provenance comes from the value: "_input_versions" (a
// DataVersionVector held as an object, "Expected input versions" otherwise)
// and "_valid_until" of a map, or a CalculationProvenance object.
[[nodiscard]] ResultSnapshotPtr calculation_snapshot(const std::function<Value()>& operation, std::int64_t revision,
                                                     std::string section = {},
                                                     const std::optional<CalculationContext>& context = std::nullopt,
                                                     const WallClock& clock = {});

// calculation_snapshot published through the gate (whether it was
// accepted) or, without one, straight into the buffer.
bool calculate_into_buffer(const std::function<Value()>& operation, ResultBuffer& buffer, const std::string& section,
                           std::int64_t revision, const std::optional<CalculationContext>& context = std::nullopt,
                           const CalculationResultGate* gate = nullptr);

class CalculationRequestBuilder {
public:
    // A null provider is a TypeError; without a clock the wall clock.
    explicit CalculationRequestBuilder(std::shared_ptr<SnapshotLeaseProvider> leases, WallClock clock = {});

    [[nodiscard]] const std::shared_ptr<SnapshotLeaseProvider>& leases() const noexcept { return leases_; }
    // The provider's registry, so a page can check that its gate uses the same one.
    [[nodiscard]] const std::shared_ptr<DatasetVersionRegistry>& versions() const noexcept {
        return leases_->registry();
    }
    // The time source of the builder's requests; completion snapshots of its
    // operations are stamped with it too.
    [[nodiscard]] const WallClock& clock() const noexcept { return clock_; }

    // A lease of the dependencies (region scope: explicit; none: the
    // registry's active scope) and a request without deadline.
    [[nodiscard]] CalculationRequest capture(std::string section, const std::vector<DatasetRef>& dependencies,
                                             const Value& query = {},
                                             const std::optional<std::string>& region_scope = std::nullopt,
                                             int priority = 0,
                                             std::optional<double> requested_at = std::nullopt) const;

    // "advisor", priority 2, in the region of the applied PageQuery's
    // "region" selector (none: the active scope). The deadline is the Global
    // publication's fetch time plus the cache seconds, when that lies after
    // the request time.
    [[nodiscard]] CalculationRequest advisor(const Value& query, double cache_seconds,
                                             std::optional<double> now = std::nullopt) const;
    // "player-matchups", priority 1, region "ALL".
    [[nodiscard]] CalculationRequest recorded_stats(const Value& query, bool own) const;
    // "collection", priority 0, in the given region.
    [[nodiscard]] CalculationRequest collection(const Value& query, const std::string& region) const;
    // "observer", in the region field of the applied query record ("ALL"
    // when it is null or empty).
    [[nodiscard]] CalculationRequest observer(const Value& query) const;
    // A request without lease over the combined contexts.
    [[nodiscard]] CalculationRequest projection(std::string section, const std::vector<CalculationContext>& contexts,
                                                const Value& query = {}, int priority = 0) const;
    // capture, then inherit of the parent.
    [[nodiscard]] CalculationRequest derived(std::string section, const CalculationContext& parent,
                                             const std::vector<DatasetRef>& dependencies, const Value& query,
                                             const std::optional<std::string>& region_scope) const;
    // The request with the parent's provenance restated in its scope and
    // combined with its own; the lease stays the request's.
    [[nodiscard]] CalculationRequest inherit(const CalculationRequest& request,
                                             const CalculationContext& parent) const;
    // "fealt-progress", region "ALL", valid until the next whole minute.
    [[nodiscard]] CalculationRequest fealt_progress(const Value& query, std::optional<double> now = std::nullopt) const;
    // "tournament.catalog", region "ALL".
    [[nodiscard]] CalculationRequest tournament_catalog() const;
    // A projection of the one context for "tournament.search",
    // "tournament.matrix" or "tournament.evolution".
    [[nodiscard]] CalculationRequest tournament(std::string section, const CalculationContext& context,
                                                const Value& query = {}) const;
    // A scope-only receipt for "capture", "recovery" or "catalog-history":
    // no datasets, region "ALL".
    [[nodiscard]] CalculationRequest operation(std::string section) const;

private:
    [[nodiscard]] double now() const { return clock_(); }

    std::shared_ptr<SnapshotLeaseProvider> leases_;
    WallClock clock_;
};

}  // namespace lorvane::runtime
