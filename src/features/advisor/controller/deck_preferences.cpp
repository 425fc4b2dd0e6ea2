/*
 * Turns an accepted result, a budget mode and an optional current deck into the rows to draw. A
 * view answers at once from the plain case, the cached value or provisional rows, or else it
 * records a pending key, submits work on the channel and reports not ready. The answer returns
 * through ready, which caches it under the pending key and asks the port to render; that runs the
 * step again, which then finds the cached value. Replaced results and values are gathered in one
 * list and released together.
 */
#include "features/advisor/controller/deck_preferences.h"

#include <utility>

#include "base/text.h"
#include "cards/collection/collection_state.h"
#include "cards/metadata/card_metadata.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/deck_preferences.h"
#include "engine/advisor/tracked_deck.h"
#include "engine/catalog/catalog_edition_store.h"
#include "features/advisor/controller/calculation_channel.h"
#include "features/advisor/controller/result_checks.h"
#include "features/advisor/controller/variations.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/background_release.h"
#include "runtime/page_queries.h"

namespace lorvane::advisor {

namespace {

// A non-map or a missing key yields a shared null, so lookups chain without checks. The reference
// points into the map or at that null, so it must not outlive the map.
const Value& deck_pref_member(const Value& map, std::string_view key) {
    static const Value none;
    if (!map.is_map()) return none;
    const Value* found = map.find(key);
    return found != nullptr ? *found : none;
}

// "deck_code" wins, but an empty one falls through: {"deck_code": "", "code": "X"} gives "X".
std::string deck_pref_code(const Value& visual) {
    for (const char* key : {"deck_code", "code"}) {
        const Value& code = deck_pref_member(visual, key);
        if (code.is_string() && !code.as_string().empty()) return code.as_string();
    }
    return {};
}

// The deck's name stands in for a missing or empty archetype. The text is returned by value
// because one caller passes a temporary map.
std::string deck_pref_archetype(const Value& row) {
    const Value& archetype = deck_pref_member(row, "archetype");
    if (archetype.is_string() && !archetype.as_string().empty()) return archetype.as_string();
    const Value& deck = deck_pref_member(row, "deck");
    return deck.is_string() ? deck.as_string() : std::string();
}

// Anything but a sequence becomes an empty list, so callers may use size() and items() unchecked.
Value deck_pref_rows(const Value& value) { return value.is_sequence() ? value : Value::list({}); }

// A fractional number is cut toward zero, so 2.7 gives 2; a missing or non-numeric entry gives 0.
int deck_pref_risk(const Value& result) {
    const Value& risk = deck_pref_member(result, "risk_acceptance");
    if (risk.is_int()) return static_cast<int>(risk.as_int());
    if (risk.is_number()) return static_cast<int>(risk.as_double());
    return 0;
}

}  // namespace

DeckViewKey deck_view_key(const Value& result, std::string_view mode, std::int64_t revision, const Value& snapshot,
                          const std::optional<runtime::DataVersionVector>& versions) {
    DeckViewKey key;
    key.result = result;
    key.mode = std::string(mode);
    key.revision = revision;
    // Capture time and balance are part of the key so that rows checked against one collection are
    // not reused for another.
    key.captured_at = text_form(deck_pref_member(snapshot, "captured_at"));
    key.dust = text_form(deck_pref_member(snapshot, "dust"));
    if (versions) {
        for (const runtime::DatasetStamp& stamp : versions->stamps()) {
            key.versions.emplace_back(stamp.key().text(), stamp.revision());
        }
    }
    return key;
}

bool collection_known(const Value& snapshot) {
    return !deck_pref_member(snapshot, "captured_at").is_null() || !deck_pref_member(snapshot, "cards").is_null();
}

// Only a null or missing balance fails; a balance of 0 still counts as one.
bool collection_has_dust(const Value& snapshot) { return !deck_pref_member(snapshot, "dust").is_null(); }

// With a payload that has "cards" but no "dust", the dust mode becomes "all" while other filter
// modes stay.
std::string effective_budget_mode(std::string_view mode, const Value& snapshot) {
    if (mode != engine::BUDGET_ALL && !collection_known(snapshot)) return std::string(engine::BUDGET_ALL);
    if (mode == engine::BUDGET_DUST && !collection_has_dust(snapshot)) return std::string(engine::BUDGET_ALL);
    return std::string(mode);
}

// Rows are split into two lists that each keep their order: for archetype A, the rows A1, B1, A2
// come out as A1, A2, B1.
Value provisional_deck_preferences(const Value& rows, const Value& visuals, const Value& current) {
    const std::string code = deck_pref_code(deck_pref_member(current, "visual"));
    const Value& name = deck_pref_member(current, "name");
    Value current_data;
    Value::Items front;
    Value::Items back;
    // Wrapping the pinned deck as a row applies the same fallback to its name as the rows get.
    const std::string archetype = deck_pref_archetype(Value::map(
        {{"archetype", deck_pref_member(current, "archetype")}, {"deck", name}}));
    if (rows.is_sequence()) {
        for (const Value& row : rows.items()) {
            const Value& deck = deck_pref_member(row, "deck");
            // A deck without a usable representative gets an empty map, so each pair still has the
            // two elements apply expects.
            const Value visual = deck.is_string() && deck_pref_member(visuals, deck.as_string()).is_map()
                                     ? deck_pref_member(visuals, deck.as_string())
                                     : Value::map({});
            // The first matching row wins. An empty pinned code must not match, or the first row
            // without a code would pass for the pinned deck.
            if (current_data.is_null() && !code.empty() && deck_pref_code(visual) == code && row.is_map()) {
                std::vector<Value::Entry> entries;
                // The matched row keeps its figures and takes only the pinned deck's name.
                for (const auto& [key, value] : row.as_map()) entries.emplace_back(key, key == "deck" ? name : value);
                current_data = Value::map(std::move(entries));
            }
            Value pair = Value::tuple({row, visual});
            if (!archetype.empty() && deck_pref_archetype(row) == archetype) {
                front.push_back(std::move(pair));
            } else {
                back.push_back(std::move(pair));
            }
        }
    }
    // With no matching row the record still carries the pinned deck's identity, with a null
    // winrate and no matchups.
    if (current_data.is_null()) {
        current_data = Value::map({{"deck", name},
                                   {"archetype", deck_pref_member(current, "archetype")},
                                   {"deck_identity", deck_pref_member(current, "identity")},
                                   {"winrate", Value()},
                                   {"matchups", Value::list({})}});
    }
    for (Value& pair : back) front.push_back(std::move(pair));
    return Value::map({{"context", Value()}, {"choices", Value::list(std::move(front))}, {"current_data", current_data}});
}

// With 12 base rows and 0 choices, a known collection gives the "no additional decks" text and an
// unknown one the request to sync.
std::optional<std::string> budget_notice(std::size_t base_rows, std::size_t choices, const Value& snapshot) {
    if (base_rows == 0 || choices > 0) return std::nullopt;
    return std::string(collection_known(snapshot) ? DECK_PREFERENCES_NONE : DECK_PREFERENCES_SYNC);
}

// ---------------------------------------------------------------- the controller

DeckPreferencesController::DeckPreferencesController(Services services) : services_(std::move(services)) {
    // Both handlers capture this, so no answer may arrive once the controller is destroyed.
    services_.channel.on_ready([this](Value value, std::string error) { ready(value, error); });
    services_.channel.on_outdated([this](const std::string&) { outdated(); });
}

// The first entry wins when a name occurs twice. The pointer leads into overrides_ and is good
// only until the next view or failed answer rebuilds or clears that list.
const Value* DeckPreferencesController::override_for(std::string_view deck) const {
    for (const auto& [name, visual] : overrides_) {
        if (name == deck) return &visual;
    }
    return nullptr;
}

// The result is moved out before the key is destroyed, so dropping the key cannot free a large
// tree here.
void DeckPreferencesController::forget_pending() {
    if (!pending_) return;
    retired_.push_back(std::move(pending_->result));
    pending_.reset();
}

void DeckPreferencesController::forget_cached() {
    if (!cached_) return;
    retired_.push_back(std::move(cached_->first.result));
    retired_.push_back(std::move(cached_->second));
    cached_.reset();
}

void DeckPreferencesController::release_retired() {
    // An earlier result often has no other holder left by now: its tree is
    // freed off the GUI thread.
    std::erase_if(retired_, [](const Value& value) { return value.is_null(); });
    if (retired_.empty()) return;
    // The exchange leaves the member empty, so the next call starts a new batch.
    runtime::release_in_background(Value::list(std::exchange(retired_, {})));
}

// Shows the base rows without a calculation. The collection comes from the input because the early
// caller has not captured a lease. The cached value stays, so going back to an unchanged filter
// can still hit it.
DeckPreferencesView DeckPreferencesController::plain(const DeckPreferencesInput& input, const Value& base) {
    const Value snapshot = input.has_cards_page ? input.owned : Value();
    services_.port.set_collection_available(collection_known(snapshot), collection_has_dust(snapshot));
    // An answer still under way belongs to a filter no longer shown, so its key and its submission
    // are both dropped.
    if (pending_) {
        forget_pending();
        services_.channel.invalidate();
    }
    services_.port.set_list_enabled(true);
    overrides_.clear();
    services_.port.show_notice(std::nullopt);
    services_.port.present_current(Value::map({}), std::nullopt);
    return DeckPreferencesView{true, deck_pref_rows(base), {}};
}

// Installs a finished or provisional value: the rows and overrides_ are filled from the same
// pairs, so each listed row has its representative under its deck name.
DeckPreferencesView DeckPreferencesController::apply(const Value& value, const Value& base,
                                                     const std::optional<Value>& current, const Value& snapshot) {
    services_.port.set_list_enabled(true);
    Value::Items rows;
    overrides_.clear();
    const Value choice_rows = deck_pref_rows(deck_pref_member(value, "choices"));
    for (const Value& pair : choice_rows.items()) {
        // A malformed pair is skipped and does not count as a choice for the notice.
        if (!pair.is_sequence() || pair.size() != 2) continue;
        rows.push_back(pair.at(0));
        const Value& deck = deck_pref_member(pair.at(0), "deck");
        overrides_.emplace_back(deck.is_string() ? deck.as_string() : std::string(), pair.at(1));
    }
    // Counted here because rows is moved into the returned view below.
    const std::size_t chosen = rows.size();
    const Value& data = deck_pref_member(value, "current_data");
    services_.port.present_current(data.is_map() ? data : Value::map({}),
                                   current ? std::optional<Value>(deck_pref_member(*current, "visual")) : std::nullopt);
    services_.port.show_notice(budget_notice(deck_pref_rows(base).size(), chosen, snapshot));
    return DeckPreferencesView{true, Value::list(std::move(rows)), overrides_};
}

// Gives up this run: the rows shown now stay, marked not ready, while new sources are requested.
DeckPreferencesView DeckPreferencesController::refuse(const Value& top) {
    forget_pending();
    services_.channel.invalidate();
    services_.port.request_derived_sources();
    return DeckPreferencesView{false, top, overrides_};
}

// Wrapping view_now lets its many return paths share one release at the end.
DeckPreferencesView DeckPreferencesController::view(const DeckPreferencesInput& input) {
    DeckPreferencesView view = view_now(input);
    release_retired();
    return view;
}

DeckPreferencesView DeckPreferencesController::view_now(const DeckPreferencesInput& input) {
    if (closed_) return DeckPreferencesView{false, input.top, overrides_};
    // The newest result is kept because outdated() later needs its provenance.
    if (!result_.same(input.result)) retired_.push_back(std::exchange(result_, input.result));
    // The result's own rankings take precedence; the rows shown now serve only when it has none.
    const Value& ranked = deck_pref_member(input.result, "top_rankings");
    const Value base = ranked.is_sequence() ? ranked : deck_pref_rows(input.top);
    const std::optional<Value>& current = input.current;
    // Nothing to filter and nothing pinned, so no lease is taken.
    if (input.mode == engine::BUDGET_ALL && !current) return plain(input, base);

    // One lease of everything the filter reads.
    const runtime::CalculationRequestBuilder& builder = services_.builder;
    std::optional<runtime::CalculationRequest> request;
    request.emplace(builder.capture(std::string(DECK_PREFERENCES_KEY),
                                    {std::string("account"), std::string("universe"),
                                     std::string(runtime::OWNED_COLLECTION), std::string("metadata"),
                                     std::string(engine::CATALOG_EDITIONS_DATASET)},
                                    Value(), input.region));
    // Held separately from the request, so metadata and editions read further down come from this
    // capture even after the request is replaced.
    const std::shared_ptr<const runtime::SnapshotLease> lease = request->inputs();
    const auto owned = lease->source(std::string(runtime::OWNED_COLLECTION), input.region)
                           .object_as<cards::OwnedCollectionSnapshot>();
    // An empty payload is treated like none, which makes the collection unknown.
    const Value snapshot = owned && owned->payload.is_map() && owned->payload.size() > 0 ? owned->payload : Value();
    services_.port.set_collection_available(collection_known(snapshot), collection_has_dust(snapshot));

    // An unknown collection or dust balance shows every deck again.
    const std::string mode = effective_budget_mode(input.mode, snapshot);
    // The stored mode and the widget are reset together; the widget changes silently so that the
    // reset is not taken for a user's choice.
    if (mode != input.mode) {
        services_.tracked.set_mode(engine::BUDGET_ALL);
        services_.port.select_all_silently();
    }
    // Tested again because the mode may just have fallen back to "all".
    if (mode == engine::BUDGET_ALL && !current) return plain(input, base);

    const std::optional<runtime::CalculationContext> provenance = result_provenance(input.result);
    const Value parent_region = provenance && provenance->input_versions()
                                    ? Value(provenance->input_versions()->scope().region_scope())
                                    : Value();
    (void)services_.queries.apply(
        std::string(DECK_PREFERENCES_KEY),
        runtime::PageQuery::make({{"mode", Value(mode)},
                                  {"preferences_revision", Value(revision_)},
                                  {"current_identity", current ? deck_pref_member(*current, "identity") : Value()},
                                  {"parent_region", parent_region}}));
    // Rows are never computed from inputs other than the result's.
    if (provenance) {
        try {
            // Built before emplace, which destroys the old request first, while inherit still
            // reads it.
            runtime::CalculationRequest joined = builder.inherit(*request, *provenance);
            request.emplace(std::move(joined));
        } catch (const runtime::ProjectionConflict&) {
            return refuse(input.top);
        }
        const auto& versions = request->context().input_versions();
        // A joined request can still be refused, by its versions or by its validity limit at the
        // current time.
        if (!services_.gate
                 .check(versions ? &*versions : nullptr, services_.now(), request->context().valid_until())
                 .accepted) {
            return refuse(input.top);
        }
    }
    // Built only now, because joining may have changed the request's input versions.
    const DeckViewKey key = deck_view_key(input.result, mode, revision_, snapshot, request->context().input_versions());
    // The cache is asked before the pending key: provisional rows sit under the same key as their
    // running calculation and must show meanwhile.
    if (cached_ && cached_->first == key) return apply(cached_->second, base, current, snapshot);
    // The same work is already under way, so a redraw does not submit it twice.
    if (pending_ && *pending_ == key) return DeckPreferencesView{false, input.top, overrides_};
    forget_pending();
    pending_ = key;
    services_.port.set_list_enabled(false);

    // The frozen inputs.
    std::vector<Value::Entry> visual_entries;
    // Representatives are gathered here, on the owner's thread, so the background work never calls
    // visual_of. Rows without a deck name are left out.
    for (const Value& row : base.items()) {
        const Value& deck = deck_pref_member(row, "deck");
        if (deck.is_string() && !deck.as_string().empty()) {
            visual_entries.emplace_back(deck.as_string(), input.visual_of ? input.visual_of(deck.as_string()) : Value::map({}));
        }
    }
    const auto metadata = lease->source(std::string("metadata")).object_as<cards::CardMetadataSnapshot>();
    const auto editions =
        lease->source(std::string(engine::CATALOG_EDITIONS_DATASET)).object_as<engine::CatalogEditionSnapshot>();
    const Value edition = catalog_edition_for(editions ? editions->editions : Value::list({}),
                                              deck_pref_member(input.result, "published_deck_catalog"));
    auto inputs = std::make_shared<engine::DeckPreferenceInputs>();
    // Each submission gets a new number, which ready compares: after submission 5, a value echoing
    // 4 is dropped.
    inputs->context = Value(++serial_);
    inputs->rankings = base;
    inputs->visuals = Value::map(std::move(visual_entries));
    inputs->entries = deck_pref_rows(deck_pref_member(edition, "extended_entries"));
    inputs->owned = snapshot;
    inputs->metadata = metadata && metadata->advisor ? metadata->advisor->cards : Value::map({});
    inputs->mode = mode;
    inputs->current = current ? *current : Value();
    inputs->distribution = deck_pref_rows(deck_pref_member(input.result, "distribution"));
    inputs->ticket = deck_pref_member(input.result, "_exact_query_id");
    inputs->risk = deck_pref_risk(input.result);

    // Every deck with a pinned one shows at once.
    std::optional<Value> provisional;
    if (mode == engine::BUDGET_ALL) {
        provisional = provisional_deck_preferences(inputs->rankings, inputs->visuals, inputs->current);
        forget_cached();
        // Cached before the submission, so redraws find these rows and a failed calculation can
        // leave them in place.
        cached_ = std::make_pair(key, *provisional);
        // When no calculation is needed the provisional rows are final, and any earlier submission
        // is invalidated.
        if (!services_.tracked.needs_calculation(mode, inputs->rankings, inputs->visuals, inputs->ticket,
                                                 inputs->distribution)) {
            forget_pending();
            services_.channel.invalidate();
            return apply(*provisional, base, current, snapshot);
        }
    }
    std::shared_ptr<engine::AdvisorCalculator> core = services_.calculator;
    // The closure shares ownership of the calculator and the inputs and does not capture this, so
    // it reads no controller state from another thread.
    runtime::ChannelOperation work = [core, inputs]() -> Value {
        return engine::calculate_deck_preferences(*inputs, engine::calculator_score(*core));
    };
    // Versions and a deadline go along only when the request was joined to the result's
    // provenance.
    if (provenance) {
        services_.channel.submit(std::move(work), request->context().input_versions(),
                                 request->context().valid_until());
    } else {
        services_.channel.submit(std::move(work), std::nullopt, std::nullopt);
    }
    // The pending key stays set here, so the exact value can replace these rows when it arrives.
    if (provisional) return apply(*provisional, base, current, snapshot);

    // The previous rows stay, disabled, while the filter is checked.
    const Value& distribution = inputs->distribution;
    services_.port.redraw_mix_unselected(distribution);
    // Hidden only when there are no base rows, no current deck and no distribution.
    services_.port.show_splitter(base.size() > 0 || current.has_value() || distribution.size() > 0);
    services_.port.show_notice(std::string(DECK_PREFERENCES_CHECKING));
    return DeckPreferencesView{false, input.top, overrides_};
}

void DeckPreferencesController::ready(const Value& value, const std::string& error) {
    if (closed_) return;
    // Taken out before rendering, because render runs the step again and may set a new pending key
    // that must survive.
    std::optional<DeckViewKey> pending = std::exchange(pending_, std::nullopt);
    ready_now(value, error, pending);
    if (pending) retired_.push_back(std::move(pending->result));
    release_retired();
}

void DeckPreferencesController::ready_now(const Value& value, const std::string& error,
                                          const std::optional<DeckViewKey>& pending) {
    if (!error.empty()) {
        // The provisional rows for this very key are already cached, so only the exact score is
        // missing and the list stays.
        if (pending && cached_ && cached_->first == *pending && pending->mode == engine::BUDGET_ALL) {
            services_.port.render();
            services_.port.show_status(std::string(CURRENT_SCORE_UNAVAILABLE) + error);
            return;
        }
        // The list is enabled again so another filter can be chosen. The failure is not cached, so
        // a later view with this key submits anew.
        services_.port.set_list_enabled(true);
        overrides_.clear();
        services_.port.clear_rows();
        services_.port.show_notice(std::string(DECK_PREFERENCES_FAILED));
        services_.port.show_status(std::string(DECK_FILTERS_FAILED) + error);
        return;
    }
    if (!pending || !(deck_pref_member(value, "context") == Value(serial_))) return;
    // The replaced value goes to the retired list instead of being freed by the assignment.
    forget_cached();
    cached_ = std::make_pair(*pending, value);
    services_.port.render();
}

// Drops both keys, then checks whether the result itself still passes the gate. If not, a render
// would only be refused, so new sources are requested; otherwise rendering submits the work again.
void DeckPreferencesController::outdated() {
    if (closed_) return;
    forget_pending();
    forget_cached();
    release_retired();
    const std::optional<runtime::CalculationContext> provenance = result_provenance(result_);
    if (provenance && provenance->input_versions()) {
        const auto& versions = provenance->input_versions();
        if (!services_.gate.check(&*versions, services_.now(), provenance->valid_until()).accepted) {
            services_.port.request_derived_sources();
            return;
        }
    }
    services_.port.render();
}

// The higher revision keeps older keys from matching: an answer pending under revision 3 is never
// reused once the revision is 4. Nothing is drawn until the next view.
void DeckPreferencesController::changed() {
    if (closed_) return;
    ++revision_;
    forget_cached();
    release_retired();
}

}  // namespace lorvane::advisor
