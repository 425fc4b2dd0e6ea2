/*
 * Turns a raw observation into a checked snapshot and swaps it in as the dataset's next revision.
 * observe, clear and set_timestamp all end in publish_locked, called with lock_ held, so revision_
 * and current_ change together for writers. An installed snapshot is not edited afterwards: a new
 * time means a new copy, and a reader may keep the pointer it loaded while later revisions go in.
 * recent filters that pointer by region, scope and age.
 */
#include "tracking/rank/rank_state.h"

#include <utility>
#include <vector>

#include "base/error.h"
#include "base/uuid.h"
#include "runtime/versions/snapshot_leases.h"
#include "tracking/rank/rank_payload.h"

namespace lorvane::tracking {

namespace {

Value optional_int(const std::optional<std::int64_t>& value) { return value ? Value(*value) : Value(); }

// Takes a pointer so that the result of a failed find can be passed straight in. The match is
// exact, including case.
bool known_rank(const Value* rank) {
    if (rank == nullptr || !rank->is_string()) return false;
    for (const std::string_view name : RANK_NAMES) {
        if (rank->as_string() == name) return true;
    }
    return false;
}

// Scopes are compared by value, so observe and recent both bring them to one shape first: a list
// (a, b) becomes the tuple (a, b), null becomes () and a single value 7 becomes (7).
Value as_tuple(const Value& scope) {
    if (scope.is_tuple()) return scope;
    if (scope.is_list()) return Value::tuple(scope.items());
    if (scope.is_null()) return Value::tuple({});
    return Value::tuple({scope});
}

}  // namespace

Value CurrentRankSnapshot::payload() const {
    return Value::map({{"rank", Value(rank)},
                       {"rank_level", optional_int(rank_level)},
                       {"legend_rank", optional_int(legend_rank)},
                       {"label", Value(label)}});
}

RankStateStore::RankStateStore(std::shared_ptr<runtime::DatasetVersionRegistry> versions)
    : owner_id_(uuid4()),
      versions_(versions ? std::move(versions) : std::make_shared<runtime::DatasetVersionRegistry>()),
      key_(versions_->register_dataset(std::string(RANK_DATASET), owner_id_)) {}

std::int64_t RankStateStore::revision() const {
    std::lock_guard guard(lock_);
    return revision_;
}

runtime::SourceReader RankStateStore::lease_reader() const { return runtime::lease_reader(current_); }

std::shared_ptr<const CurrentRankSnapshot> RankStateStore::observe(const Value& observation, std::string region,
                                                                   double observed_at, const Value& scope,
                                                                   std::string source) {
    const Value* rank = observation.is_map() ? observation.find("rank") : nullptr;
    if (!known_rank(rank)) throw ValueError(std::string(INVALID_RANK_OBSERVATION));
    const std::string& name = rank->as_string();

    // Everything is checked and filled in before lock_ is taken, so a throw leaves the current
    // snapshot and revision as they were.
    auto prepared = std::make_shared<CurrentRankSnapshot>();
    prepared->rank = name;
    const Value* level = observation.find("rank_level");
    if (level != nullptr && !level->is_null()) {
        // A missing or null level is accepted and stays empty; 1 and 10 pass, 0 and 11 throw. The
        // type test must come first, ahead of as_int.
        if (!level->is_int() || level->as_int() < 1 || level->as_int() > 10) {
            throw ValueError(std::string(INVALID_RANK_LEVEL));
        }
        prepared->rank_level = level->as_int();
    }
    const Value* legend = observation.find("legend_rank");
    if (legend != nullptr && !legend->is_null()) {
        // A position given with any rank other than Legend rejects the whole observation instead
        // of being dropped.
        if (name != LEGEND_RANK_NAME || !legend->is_int() || legend->as_int() <= 0) {
            throw ValueError(std::string(INVALID_LEGEND_POSITION));
        }
        prepared->legend_rank = legend->as_int();
    }
    const Value* label = observation.find("label");
    prepared->label = label != nullptr && label->is_string() && !label->as_string().empty() ? label->as_string() : name;
    prepared->region = std::move(region);
    prepared->observed_at = observed_at;
    prepared->scope = as_tuple(scope);
    prepared->source = std::move(source);

    std::lock_guard guard(lock_);
    // Passed as a copy of the pointer, not moved, because the same object is returned below and
    // then carries the revision stamped during the publish.
    publish_locked(prepared);
    return prepared;
}

void RankStateStore::clear() {
    std::lock_guard guard(lock_);
    // Without this test, clearing an empty store would still advance the revision.
    if (!current_.load()) return;
    publish_locked(nullptr);
}

void RankStateStore::set_timestamp(double observed_at) {
    std::lock_guard guard(lock_);
    const std::shared_ptr<const CurrentRankSnapshot> current = current_.load();
    if (!current) return;
    // Readers may hold the current snapshot, so the new time goes into a copy.
    auto prepared = std::make_shared<CurrentRankSnapshot>(*current);
    prepared->observed_at = observed_at;
    publish_locked(std::move(prepared));
}

void RankStateStore::publish_locked(std::shared_ptr<CurrentRankSnapshot> prepared) {
    // The apply step only stamps and installs; a failed publish changes nothing.
    (void)versions_->publish({key_}, [&](const std::vector<runtime::DatasetStamp>& stamps) {
        // One key is published, so the first stamp is ours. The revision is written before
        // install, while no reader can see the object; a null prepared still advances revision_.
        const std::int64_t stamp = stamps.front().revision();
        if (prepared) prepared->revision = stamp;
        revision_ = stamp;
        current_.install(std::move(prepared));
    });
}

std::shared_ptr<const CurrentRankSnapshot> RankStateStore::recent(double now, double max_age, std::string_view region,
                                                                  const std::optional<Value>& scope) const {
    std::shared_ptr<const CurrentRankSnapshot> current = current_.load();
    if (!current || current->region != region) return nullptr;
    if (scope && as_tuple(*scope) != current->scope) return nullptr;
    const double age = now - current->observed_at;
    // Written as a negated range so that a NaN age is refused too, as is an observation later than
    // now. With max_age 30, ages 0 and 30 pass and -1 does not.
    if (!(age >= 0 && age <= max_age)) return nullptr;
    return current;
}

}  // namespace lorvane::tracking
