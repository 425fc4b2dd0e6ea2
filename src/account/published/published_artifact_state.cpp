/*
 * Keeps the five published values in one immutable frame and replaces that frame as a unit. A
 * commit normalises its inputs, copies the current values into a candidate, overlays what was
 * given, drops what no longer belongs to the registry, optionally checks coherence, and then
 * publishes just the datasets that changed. The new frame is installed inside the version
 * registry's publish callback, because the new stamps are known only there. Universe-only commits
 * arrive through the hosted UniverseStateStore and take the same path. Readers load a frame once
 * and derive their view from it.
 */
#include "account/published/published_artifact_state.h"

#include <set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/uuid.h"

namespace lorvane::account {

namespace {

inline constexpr std::string_view EXPECTED_PUBLICATION_FRAME = "Expected a publication frame";

// The Global snapshot is dropped when one of these differs from the registry's.
constexpr std::array<std::string_view, 3> SNAPSHOT_IDENTITY_FIELDS{"archetype_catalog_revision", "data_version",
                                                                   "publication_id"};

const Value& empty_map() {
    static const Value empty = Value::map({});
    return empty;
}

// The member when present and not empty.
const Value* non_empty(const Value& map, std::string_view key) noexcept {
    const Value* member = map.find(key);
    return is_empty_value(member) ? nullptr : member;
}

// A given value as it is committed: an empty one as the empty map, a map as
// it is; anything else is refused before the lock is taken.
std::optional<Value> committed_form(const std::optional<Value>& given) {
    if (!given) return std::nullopt;
    if (given->is_map()) return *given;
    // A map was answered just above, so this turns an empty value such as a given null into the
    // map that frames use for absent data, while a non-empty list falls through to the TypeError.
    if (is_empty_value(*given)) return empty_map();
    throw TypeError(std::string(PUBLISHED_VALUES_MUST_BE_MAPS));
}

// An integer member, 0 when missing or null; nothing when it does not read.
std::optional<std::int64_t> int_member(const Value& map, std::string_view key) {
    const Value* member = map.find(key);
    if (member == nullptr || member->is_null()) return 0;
    return read_int(*member);
}

// The coherence rules on a candidate frame: one universe across the five
// values, the statistics' classifier edition equal to the classifier's, and
// the Global snapshot made from these statistics. A universe or edition
// number that does not read as an integer cannot be shown to agree.
void check_coherent(const PublicationFrame::Values& values) {
    // Collects the distinct non-zero universe numbers; a value that names none, such as an empty
    // map, has no say. With registry 7, statistics 7 and classifier 8 the set becomes {7, 8} and
    // the commit is refused, while 7, 7 and three empty maps pass.
    std::set<std::int64_t> universes;
    for (const Value& value : values) {
        const Value* universe = non_empty(value, "universe_id");
        if (universe == nullptr) universe = non_empty(value, "card_universe_version");
        if (universe == nullptr) continue;
        const std::optional<std::int64_t> number = read_int(*universe);
        if (!number) throw ValueError(std::string(PUBLICATION_UNIVERSE_MISMATCH));
        if (*number != 0) universes.insert(*number);
    }
    if (universes.size() > 1) throw ValueError(std::string(PUBLICATION_UNIVERSE_MISMATCH));

    const Value& stats = values[1];
    const Value& classifier = values[2];
    const Value& advisor = values[3];
    // Each pair is compared only when both sides hold data, so a partly filled frame can pass. A
    // missing edition reads as 0: statistics without classifier_version against classifier version
    // 5 compare 0 with 5 and are refused.
    if (stats.size() != 0 && classifier.size() != 0) {
        const std::optional<std::int64_t> edition = int_member(stats, "classifier_version");
        const std::optional<std::int64_t> version = int_member(classifier, "version");
        if (!edition || !version || *edition != *version) {
            throw ValueError(std::string(PUBLICATION_CLASSIFIER_MISMATCH));
        }
    }
    if (stats.size() != 0 && advisor.size() != 0) {
        if (!(advisor["data_version"] == stats["version"]) ||
            !(advisor["classifier_version"] == stats["classifier_version"])) {
            throw ValueError(std::string(PUBLICATION_SNAPSHOT_MISMATCH));
        }
    }
}

}  // namespace

PublicationFrame::PublicationFrame(Values values, Stamps stamps, std::int64_t revision, UniverseSnapshotPtr universe)
    : values_(std::move(values)), stamps_(stamps), revision_(revision), universe_(std::move(universe)) {}

PublishedSnapshots PublishedSnapshots::of(const PublicationFramePtr& frame) {
    if (!frame) throw TypeError(std::string(EXPECTED_PUBLICATION_FRAME));
    const Value& registry = frame->registry();
    const Value* cards = non_empty(registry, "card_universe_version");
    if (cards == nullptr) cards = registry.find("universe_id");
    auto member = [](const Value& value, std::string_view key) {
        const Value* found = value.find(key);
        return found != nullptr ? *found : Value();
    };
    std::vector<Value::Entry> revisions;
    revisions.reserve(PUBLICATION_VALUE_NAMES.size());
    // Stamps and PUBLICATION_VALUE_NAMES share one index order; changing that order in one place
    // would pair a name with another dataset's stamp.
    for (std::size_t i = 0; i < PUBLICATION_VALUE_NAMES.size(); ++i) {
        revisions.emplace_back(std::string(PUBLICATION_VALUE_NAMES[i]), frame->stamps()[i]);
    }
    return PublishedSnapshots{
        .registry = registry,
        .stats = frame->stats(),
        .classifier = frame->classifier(),
        .advisor = frame->advisor(),
        .observer = frame->observer(),
        .scope = universe_scope(registry),
        .versions = Value::map({
            {"cards", cards != nullptr ? *cards : Value()},
            {"stats", member(frame->stats(), "version")},
            {"classifier", member(frame->classifier(), "version")},
            {"advisor", member(frame->advisor(), "data_version")},
            {"observer", member(frame->observer(), "version")},
        }),
        .revisions = Value::map(std::move(revisions)),
        .revision = frame->revision(),
        .universe_state = frame->universe(),
    };
}

PublishedSnapshots PublishedSnapshots::of(const Value& leased) { return of(leased.object_as<PublicationFrame>()); }

// Builds an ordered tuple, so the order of windows and ranks counts. For each block only whether
// it has decks enters: growing "d" from 3 to 4 entries leaves that block's tuple alone, while
// going from 0 to 1 turns its flag true. Integers that cannot be read count as 0.
Value publication_identity(const Value& stats, const Value& classifier) {
    auto int_of = [](const Value* value) -> std::int64_t {
        return value != nullptr ? read_int(*value).value_or(0) : 0;
    };
    const Value* edition = non_empty(stats, "classifier_version");
    if (edition == nullptr) edition = classifier.find("version");
    const Value& ranks = stats["ranks"];
    Value::Items blocks;
    const Value& windows = stats["stats"];
    if (windows.is_map()) {
        for (const auto& [window, by_rank] : windows.as_map()) {
            if (!by_rank.is_map()) continue;
            for (const auto& [rank, block] : by_rank.as_map()) {
                const Value& decks = block["d"];
                blocks.push_back(Value::tuple({window, rank, decks.is_sequence() && decks.size() != 0}));
            }
        }
    }
    return Value::tuple({
        int_of(stats.find("universe_id")),
        int_of(stats.find("version")),
        int_of(edition),
        Value::tuple(ranks.is_sequence() ? ranks.items() : Value::Items{}),
        Value::tuple(std::move(blocks)),
    });
}

PublishedArtifactStateStore::PublishedArtifactStateStore(std::string profile_id,
                                                         std::shared_ptr<runtime::DatasetVersionRegistry> versions)
    : versions_(versions ? std::move(versions) : std::make_shared<runtime::DatasetVersionRegistry>(profile_id)) {
    // The order of these steps matters: the frame needs the initial universe, the universe store's
    // ports need the frame, and registration needs the snapshot's owner id.
    const UniverseSnapshotPtr universe = UniverseStateStore::initial(profile_id);
    frame_ = std::make_shared<Published>(std::make_shared<const PublicationFrame>(
        PublicationFrame::Values{universe->registry, empty_map(), empty_map(), empty_map(), empty_map()},
        PublicationFrame::Stamps{}, 0, universe));
    // The read port shares ownership of the published slot, while the write port holds a raw this;
    // that pointer stays right because the store can be neither copied nor moved.
    universe_state_ = std::make_unique<UniverseStateStore>(
        profile_id,
        UniverseFramePorts{
            .read = [frame = frame_] { return frame->load()->universe(); },
            .write = [this](const Value& registry) { return commit_universe(registry); },
        },
        versions_);
    const std::string all(runtime::ALL_PARTITION);
    keys_[0] = versions_->register_dataset(std::string(UNIVERSE_DATASET), universe->owner_id, all);
    const std::string owner = uuid4();
    for (std::size_t i = 1; i < PUBLICATION_DATASETS.size(); ++i) {
        keys_[i] = versions_->register_dataset(std::string(PUBLICATION_DATASETS[i]), owner, all);
    }
    runtime::ScopeUpdates updates;
    updates.universe_epoch = 0;
    updates.universe_uid = std::string();
    updates.universe_owner_id = universe->owner_id;
    versions_->bind_scope(updates);
}

bool PublishedArtifactStateStore::commit(const PublicationCommit& change) {
    // Outside the lock: values are frozen already; only their form is checked.
    const std::array<std::optional<Value>, 5> given{
        committed_form(change.registry), committed_form(change.stats),   committed_form(change.classifier),
        committed_form(change.advisor),  committed_form(change.observer),
    };

    // Held from reading the current frame until the new one is installed, so two commits cannot
    // both build on the same frame and lose the changes of one.
    const std::lock_guard hold(lock_);
    const PublicationFramePtr current = frame_->load();
    PublicationFrame::Values candidate = current->values();
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i]) candidate[i] = *given[i];
    }

    if (given[0]) {
        // A new universe drops what belonged to the old one, unless this
        // call brings its own.
        const UniverseScopePair old_scope = universe_scope(current->registry());
        // A null old universe_id means the old registry named no universe, so values committed
        // before the first real registry survive it. Moving from universe 7 to 8 with only
        // registry and stats given keeps the new stats and empties classifier, advisor and
        // observer.
        if (!old_scope.universe_id.is_null() && !(old_scope == universe_scope(candidate[0]))) {
            for (std::size_t i = 1; i < given.size(); ++i) {
                if (!given[i]) candidate[i] = empty_map();
            }
        }
        // A Global snapshot of another publication than the registry's.
        if (!given[3] && candidate[3].size() != 0) {
            for (std::string_view field : SNAPSHOT_IDENTITY_FIELDS) {
                if (!(candidate[3][field] == candidate[0][field])) {
                    candidate[3] = empty_map();
                    break;
                }
            }
        }
    }
    if (change.coherent) check_coherent(candidate);

    // Indices are gathered in ascending order, which is why changed.front() == 0 below is enough
    // to tell that the registry changed. Equal content counts as unchanged, so committing the same
    // data again returns false without a new stamp or revision.
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < candidate.size(); ++i) {
        const Value& now = current->values()[i];
        if (!candidate[i].same(now) && !(candidate[i] == now)) changed.push_back(i);
    }
    if (changed.empty()) return false;

    UniverseSnapshotPtr universe = current->universe();
    const bool registry_changed = changed.front() == 0;
    if (registry_changed) {
        // The snapshot is prepared with the old revision because the registry's new stamp is not
        // issued yet; the callback rebuilds it with next[0]. The candidate's registry is then
        // replaced so that frame and snapshot hold the same value.
        universe = UniverseStateStore::prepare(universe, candidate[0], universe->revision);
        candidate[0] = universe->registry;
    }
    std::vector<runtime::DatasetRef> datasets;
    datasets.reserve(changed.size());
    for (std::size_t i : changed) datasets.emplace_back(*keys_[i]);
    runtime::ScopeUpdates updates;
    updates.universe_epoch = universe->epoch;
    updates.universe_uid = universe->scope().universe_uid;
    updates.universe_owner_id = universe->owner_id;

    versions_->publish(
        datasets,
        [&](const std::vector<runtime::DatasetStamp>& stamps) {
            PublicationFrame::Stamps next = current->stamps();
            // stamps[k] answers datasets[k], which was made from changed[k]; the other datasets
            // keep their old stamps. With changed {0, 2}, stamps[1] goes to position 2, the
            // classifier.
            for (std::size_t k = 0; k < changed.size(); ++k) next[changed[k]] = stamps[k].revision();
            UniverseSnapshotPtr installed = universe;
            if (registry_changed) {
                installed = std::make_shared<const UniverseSnapshot>(UniverseSnapshot{
                    universe->profile_id, universe->epoch, next[0], universe->registry, universe->owner_id});
            }
            // candidate is moved out here, so nothing after publish may read it.
            frame_->install(std::make_shared<const PublicationFrame>(std::move(candidate), next,
                                                                     current->revision() + 1, std::move(installed)));
        },
        updates);
    return true;
}

bool PublishedArtifactStateStore::clear() {
    return commit(PublicationCommit{
        .registry = empty_map(),
        .stats = empty_map(),
        .classifier = empty_map(),
        .advisor = empty_map(),
        .observer = empty_map(),
    });
}

UniverseChanged PublishedArtifactStateStore::commit_universe(const Value& registry) {
    if (!registry.is_map()) throw TypeError(std::string(EXPECTED_UNIVERSE_REGISTRY));
    // commit locks the mutex again on this same thread, which works because it is recursive.
    // Holding it around both loads makes the two answered universes the ones directly before and
    // after this commit; an unchanged registry yields the same snapshot twice.
    const std::lock_guard hold(lock_);
    UniverseSnapshotPtr previous = frame_->load()->universe();
    (void)commit(PublicationCommit{.registry = registry});
    return UniverseChanged{std::move(previous), frame_->load()->universe()};
}

runtime::SourceReader PublishedArtifactStateStore::lease_reader() const {
    return [frame = frame_]() -> Value { return Value(std::static_pointer_cast<const Object>(frame->load())); };
}

}  // namespace lorvane::account
