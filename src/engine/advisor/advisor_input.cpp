/*
 * Freezes the sources of one calculation, decides whether Global data may be used, stamps the
 * user's id on the records and packs the result with a key for reuse. The snapshot slots come
 * first, because the slot versions read later feed both the author cache key and the calculation
 * key. A second path derives a deck snapshot from the captured publication and keeps the last one
 * under a mutex. The cache generation and the current time are each taken once at the start, so
 * all steps of a build agree on them.
 */
#include "engine/advisor/advisor_input.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/uuid.h"
#include "engine/estimation/estimation_types.h"
#include "engine/estimation/recipe.h"
#include "runtime/calculation/derived_cache.h"

namespace lorvane::engine {
namespace {

Value empty_map() { return Value::map(std::vector<Value::Entry>{}); }

// An empty map stands for "no Global data" throughout build, so this test doubles as the question
// whether Global data is in use.
bool is_filled_map(const Value& value) { return value.is_map() && value.size() > 0; }

// A null "voting" counts as absent, while an empty map counts as present.
bool has_voting(const Value& snapshot) {
    const Value* voting = snapshot.find("voting");
    return voting != nullptr && !voting->is_null();
}

// Null and empty containers count as not given; a number counts as given, even 0.
bool given(const Value& value) { return !value.is_null() && !(value.is_container() && value.size() == 0); }

// Zero padding keeps the text at a fixed width: month 3 and day 7 end it in "-03-07". A four-digit
// year gives ten characters, which fit the buffer with the terminator.
std::string date_text(std::chrono::sys_days day) {
    const std::chrono::year_month_day ymd{day};
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buffer;
}

Value optional_text(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// Absent parts stay in the tuple as nulls, so each part keeps its position and a missing legend
// position cannot be confused with a missing floor.
Value context_key(const publications::RankContext& context) {
    return Value::tuple({context.rank(),
                         context.legend_position() ? Value(*context.legend_position()) : Value(),
                         optional_text(context.preferred_floor())});
}

// Only these three influences tell settings apart in the key. A further setting that changes the
// recipe's result has to be added here, or different results would share a key.
Value settings_key(const StatsBlendSettings& settings) {
    return Value::tuple({level_value(settings.global_influence), level_value(settings.fealt_influence),
                         level_value(settings.personal_influence)});
}

// The snapshot with its voting counts replaced by the Global data's.
Value deck_snapshot_of(const Value& captured, const Value& global_data) {
    if (!captured.is_map()) return empty_map();
    // Without a voting map there are no counts to replace, so the captured value itself is
    // returned and no copy is made.
    if (!has_voting(captured) || !captured["voting"].is_map()) return captured;
    // With Global data dropped this stays null and the counts become an empty map, while the other
    // publication fields survive.
    const Value* counts = is_filled_map(global_data) ? global_data["voting"].find("counts") : nullptr;
    std::vector<Value::Entry> voting;
    for (const auto& [key, value] : captured["voting"].as_map()) {
        voting.emplace_back(key, key == "counts" ? (counts != nullptr ? *counts : empty_map()) : value);
    }
    // Counts are appended when the captured voting had none, so a rebuilt voting map has the
    // member in either case.
    if (captured["voting"].find("counts") == nullptr) {
        voting.emplace_back("counts", counts != nullptr ? *counts : empty_map());
    }
    std::vector<Value::Entry> entries;
    for (const auto& [key, value] : captured.as_map()) {
        entries.emplace_back(key, key == "voting" ? Value::map(std::move(voting)) : value);
    }
    return Value::map(std::move(entries));
}

}  // namespace

// The scope token goes into each calculation key because slot versions are numbered by this
// builder's own snapshots_: equal numbers in two builders may mean different data. authors_ is
// made from cache_, so cache_ must stay declared before it.
AdvisorInputBuilder::AdvisorInputBuilder(std::shared_ptr<runtime::DerivedResultCache> cache,
                                         contract::TimeBucketClock clock)
    : cache_(cache ? std::move(cache) : std::make_shared<runtime::DerivedResultCache>()),
      clock_(std::move(clock)),
      scope_token_(uuid4()),
      authors_(cache_->make_namespace(std::string(INPUT_AUTHOR_NODE), INPUT_AUTHOR_BUDGET)) {}

AdvisorInputBuilder::~AdvisorInputBuilder() = default;

std::shared_ptr<const AdvisorRequest> AdvisorInputBuilder::build(const Value& personal, const Value& fealt,
                                                                 const BuildInputs& inputs) {
    // Taken before the sources are read and passed to both the cache read and the write below, so
    // the stamped records are filed under the generation the work began in.
    const std::int64_t generation = cache_->generation();

    // 1. now.
    const double now = inputs.now ? *inputs.now : clock_.wall_time();

    // 2-3. Frozen copies.
    const Value personal_records = snapshots_.get(PERSONAL_SLOT, personal);
    const Value fealt_records = snapshots_.get(FEALT_SLOT, fealt);
    const Value captured = snapshots_.get(PUBLICATION_SLOT, inputs.global_snapshot);
    // The positions in enabled follow SOURCE_KEYS, which step 8 pairs with them by index.
    const bool global_on = inputs.enabled[0];
    const bool fealt_on = inputs.enabled[1];
    const Value shared = fealt_on && fealt_records.is_sequence() ? fealt_records : Value::list({});
    const Value catalog_shared = fealt_records.is_sequence() ? fealt_records : Value::list({});

    // 4. Global data.
    Value global_data = global_on && is_filled_map(captured) ? captured : empty_map();
    bool legacy_global = false;
    if (is_filled_map(global_data)) {
        const Value& fetched = global_data["fetched_at"];
        // A time that is not a number counts as 0, like a missing one, which makes the age equal
        // to now.
        const double fetched_at = fetched.is_number() ? fetched.as_double() : 0.0;
        const Value& format = global_data["format"];
        const bool voting = has_voting(global_data);
        // An age exactly at the limit still passes, and so does a fetch time later than now, whose
        // age is negative. The context is compared only when there is no voting payload.
        if (now - fetched_at > static_cast<double>(DEFAULT_CONFIG.global_cache_seconds) ||
            !(format.is_string() && format.as_string() == DEFAULT_EVIDENCE_FORMAT) ||
            (!voting && !(global_data["context"] == inputs.context.to_dict()))) {
            global_data = empty_map();
        } else if (!voting) {
            // Reached only by a snapshot that is fresh, of the right format and of the same
            // context but lacks voting. It is dropped too, yet flagged; one that failed the test
            // above leaves the flag false.
            global_data = empty_map();
            legacy_global = true;
        }
    }

    // 5. The records as the user's own, once per history version and user.
    std::int64_t personal_version = 0;
    // Read after the personal slot was filled above, so the version belongs to the records being
    // stamped.
    for (const auto& [slot, version] : snapshots_.versions()) {
        if (slot == PERSONAL_SLOT) personal_version = version;
    }
    const Value author_key = Value::tuple({personal_version, inputs.user_id});
    Value catalog_personal;
    if (const auto held = authors_->read(author_key, generation)) {
        catalog_personal = held->value();
    } else {
        Value::Items records;
        // Copies of records of one kind share one lookup index: the record's
        // own when it already names an author, else the last copy's.
        Value shape;
        if (personal_records.is_sequence()) {
            records.reserve(personal_records.size());
            for (const Value& record : personal_records.items()) {
                // An item that is not a map passes through unchanged, so the list keeps its length
                // and order.
                if (!record.is_map()) {
                    records.push_back(record);
                    continue;
                }
                // Only the top level changes: the members' values are shared.
                // The copy is made at its final size.
                const std::vector<Value::Entry>& given = record.as_map().entries();
                // Within this block, given and held mean the record's entries and its author
                // field, hiding the function and the cache result of the same names.
                const auto held = std::find_if(given.begin(), given.end(),
                                               [](const Value::Entry& field) { return field.first == "author_id"; });
                std::vector<Value::Entry> fields;
                fields.reserve(given.size() + (held == given.end() ? 1 : 0));
                fields.assign(given.begin(), given.end());
                if (held != given.end()) {
                    // The author is overwritten at its old index, so the keys keep their order and
                    // still fit the record's own index. A record of 4 fields without an author
                    // gets a fifth at the end instead.
                    fields[static_cast<std::size_t>(held - given.begin())].second = inputs.user_id;
                    records.push_back(Value::map_like(record, std::move(fields)));
                } else {
                    fields.emplace_back("author_id", inputs.user_id);
                    records.push_back(Value::map_like(shape, std::move(fields)));
                    shape = records.back();
                }
            }
        }
        catalog_personal = Value::list(std::move(records));
        authors_->write(author_key, catalog_personal, generation);
    }

    // 6. The deck snapshot keeps the names, decks and archetypes.
    Value deck_snapshot;
    {
        const bool global = is_filled_map(global_data);
        // The three deck fields describe one result, so comparing, replacing and copying out
        // happen under one lock.
        std::lock_guard lock(deck_mutex_);
        // Global data is either the captured snapshot itself or an empty map, so the captured
        // identity and one flag settle the result. The null test forces the first build.
        if (!deck_captured_.same(captured) || deck_global_ != global || deck_snapshot_.is_null()) {
            deck_snapshot_ = deck_snapshot_of(captured, global_data);
            deck_captured_ = captured;
            deck_global_ = global;
        }
        deck_snapshot = deck_snapshot_;
    }

    // 7. Patches and Observer.
    const Value* milestones = captured.find("patch_milestones");
    // Milestones in the captured snapshot win over the caller's patches, even when empty, since
    // only a missing or null member falls back.
    const Value patches = snapshots_.get(
        PATCHES_SLOT, milestones != nullptr && !milestones->is_null() ? *milestones : inputs.patches);
    const bool observer_given = given(inputs.observer);
    // Without an observer the slot is not touched and may keep an earlier version, which is why
    // observer_given is a separate part of the key.
    const Value observer = observer_given ? snapshots_.get(OBSERVER_SLOT, inputs.observer) : empty_map();

    // 8. The key of the recipe's result (the risk is not part of it).
    Value::Items versions;
    for (const auto& [slot, version] : snapshots_.versions()) versions.push_back(Value::tuple({slot, version}));
    Value::Items enabled;
    std::vector<std::pair<std::string, bool>> flags;
    for (std::size_t i = 0; i < SOURCE_KEYS.size(); ++i) flags.emplace_back(SOURCE_KEYS[i], inputs.enabled[i]);
    // Sorted by name, so the key does not depend on the order in which SOURCE_KEYS lists the
    // sources.
    std::sort(flags.begin(), flags.end());
    for (const auto& [key, flag] : flags) enabled.push_back(Value::tuple({key, flag}));
    const std::chrono::sys_days today = local_calendar_date(now);
    // The publication version alone cannot tell whether Global data was used, since the same
    // snapshot can go stale, so that flag is added. The time part is a whole bucket number: 3599 /
    // 1800 gives 1 and 3600 / 1800 gives 2. The local date changes the key at midnight even inside
    // a bucket.
    Value key = Value::tuple({
        scope_token_,
        Value::tuple(std::move(versions)),
        inputs.user_id,
        Value::tuple(inputs.fealted_ids),
        is_filled_map(global_data),
        context_key(inputs.context),
        settings_key(inputs.settings),
        Value::tuple(std::move(enabled)),
        optional_text(inputs.global_target),
        inputs.phi,
        inputs.patch_weight,
        observer_given,
        optional_text(inputs.region),
        static_cast<std::int64_t>(std::floor(now / KEY_BUCKET_SECONDS)),
        date_text(today),
    });

    // 9. The request.
    auto request = std::make_shared<AdvisorRequest>();
    request->personal = catalog_personal;
    request->shared = shared;
    RecommendInputs& parameters = request->parameters;
    parameters.current_user = inputs.user_id;
    parameters.fealted_ids = inputs.fealted_ids;
    parameters.global_snapshot = global_data;
    parameters.context = inputs.context;
    parameters.settings = inputs.settings;
    // Fixed, because a Global snapshot of another format has been dropped by now.
    parameters.format = std::string(DEFAULT_EVIDENCE_FORMAT);
    parameters.phi = inputs.phi;
    parameters.patches = patches;
    parameters.enabled = inputs.enabled;
    parameters.risk = inputs.risk;
    parameters.global_target = inputs.global_target;
    parameters.deck_snapshot = deck_snapshot;
    parameters.observer = observer;
    parameters.region = inputs.region;
    parameters.now = now;
    parameters.patch_weight = inputs.patch_weight;
    request->global_data = global_data;
    request->catalog_personal = catalog_personal;
    request->catalog_shared = catalog_shared;
    request->legacy_global = legacy_global;
    // The history stamp, recipe revision, input versions and validity limit set below are not part
    // of the key, so requests that differ only there carry equal keys.
    request->calculation_key = std::move(key);
    request->history_stamp = inputs.history_stamp;
    request->catalog_snapshot = captured;
    request->recipe_revision = inputs.recipe_revision;
    request->input_versions = inputs.input_versions;
    request->valid_until = inputs.valid_until;
    return request;
}

}  // namespace lorvane::engine
