#pragma once

// The deck-preferences step's decisions that need no widget: the key a
// finished value is cached under, the filter's reset rule, the provisional
// rows of a pinned deck while every deck is shown, and the texts of the
// budget notice.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "runtime/versions/versions.h"

namespace lorvane::engine {
class AdvisorCalculator;
class TrackedDeckController;
}  // namespace lorvane::engine

namespace lorvane::runtime {
class CalculationRequestBuilder;
class CalculationResultGate;
class QueryStateStore;
}  // namespace lorvane::runtime

namespace lorvane::advisor {

class CalculationChannel;

// The page query key and the request section of the step.
inline constexpr std::string_view DECK_PREFERENCES_KEY = "deck-preferences";

inline constexpr std::string_view DECK_PREFERENCES_CHECKING = "Checking which decks match your collection…";
inline constexpr std::string_view DECK_PREFERENCES_SYNC = "Sync your collection in Cards to check which decks you can afford.";
inline constexpr std::string_view DECK_PREFERENCES_NONE =
    "No additional decks match this filter yet. Try All decks, or refresh your collection after crafting cards.";
inline constexpr std::string_view DECK_PREFERENCES_FAILED =
    "Could not verify these decks. Refresh your collection or choose All decks.";
// Followed by the engine's error text.
inline constexpr std::string_view DECK_FILTERS_FAILED = "Unable to update deck filters: ";
inline constexpr std::string_view CURRENT_SCORE_UNAVAILABLE =
    "Recommendations ready; current deck exact score is unavailable: ";
inline constexpr std::string_view VARIATIONS_FAILED = "Unable to update deck variations: ";

// What one deck-preferences view was made for. The result is compared as the
// very same value (never by address alone: a freed result's address may be
// taken again while the key holds the value).
struct DeckViewKey {
    Value result;
    std::string mode;
    std::int64_t revision = 0;
    std::string captured_at;
    std::string dust;
    std::vector<std::pair<std::string, std::int64_t>> versions;

    friend bool operator==(const DeckViewKey& a, const DeckViewKey& b) {
        return a.result.same(b.result) && a.mode == b.mode && a.revision == b.revision &&
               a.captured_at == b.captured_at && a.dust == b.dust && a.versions == b.versions;
    }
};

// The key of a view: `snapshot` is the owned-collection payload, `versions`
// the request's input versions (none: no pairs).
[[nodiscard]] DeckViewKey deck_view_key(const Value& result, std::string_view mode, std::int64_t revision,
                                        const Value& snapshot, const std::optional<runtime::DataVersionVector>& versions);

// Whether the payload describes a known collection ("captured_at" or "cards")
// and whether it has a dust balance.
[[nodiscard]] bool collection_known(const Value& snapshot);
[[nodiscard]] bool collection_has_dust(const Value& snapshot);

// The mode the filter keeps: "all" for a filter mode over an unknown
// collection, and for "dust" without a balance.
[[nodiscard]] std::string effective_budget_mode(std::string_view mode, const Value& snapshot);

// The provisional value while every deck is shown with a pinned deck: the
// base rows with their representatives, those of the pinned deck's
// archetype first (stable), and as current data the row whose representative
// has the pinned deck's code (named by the pinned deck) or a bare record.
// {"context": null, "choices": [(row, visual)…], "current_data"}.
[[nodiscard]] Value provisional_deck_preferences(const Value& rows, const Value& visuals, const Value& current);

// The budget notice over rows that left no choice (none while choices exist
// or there are no base rows).
[[nodiscard]] std::optional<std::string> budget_notice(std::size_t base_rows, std::size_t choices,
                                                       const Value& snapshot);

// What the deck-preferences step does to the page.
class DeckPreferencesPort {
public:
    virtual ~DeckPreferencesPort() = default;
    // The filter's items: whether the collection is known and has dust.
    virtual void set_collection_available(bool known, bool has_dust) = 0;
    // Selects "All decks" in the filter without emitting its change.
    virtual void select_all_silently() = 0;
    virtual void set_list_enabled(bool enabled) = 0;
    // The budget notice; none hides it.
    virtual void show_notice(std::optional<std::string> text) = 0;
    // The current-deck slot: the row data and the pinned list (none without
    // a current deck).
    virtual void present_current(const Value& data, const std::optional<Value>& visual) = 0;
    // The opponent mix drawn from the distribution, nothing selected.
    virtual void redraw_mix_unselected(const Value& distribution) = 0;
    // The splitter; shown also hides the empty-state journal.
    virtual void show_splitter(bool visible) = 0;
    // Clears the listed rows (with signals) and empties the page's rows.
    virtual void clear_rows() = 0;
    // Draws the result again (which runs the step again).
    virtual void render() = 0;
    virtual void request_derived_sources() = 0;
    virtual void show_status(std::string_view text) = 0;
};

// One run of the step: the accepted result, the rows shown now, the stored
// filter mode, the current deck, the Cards page's owned snapshot (null
// without the page or a collection), the region the collection is read in,
// and the representative list of an archetype.
struct DeckPreferencesInput {
    Value result;
    Value top = Value::list({});
    std::string mode{"all"};
    std::optional<Value> current;
    bool has_cards_page = false;
    Value owned;
    std::string region{"ALL"};
    std::function<Value(const std::string& deck)> visual_of;
};

// Whether the rows are ready to draw; when they are, the rows and the list
// chosen for each archetype.
struct DeckPreferencesView {
    bool ready = false;
    Value top = Value::list({});
    std::vector<std::pair<std::string, Value>> overrides;
};

// The deck-preferences step: the plain case without lease or calculation,
// the filter's reset rule, the page query, the result's provenance, the
// cached and pending values, the provisional rows of a pinned deck, the
// background calculation on the channel and its answers.
//
// Owner's thread only; the channel's handlers are set here. Everything the
// services name must outlive the controller.
class DeckPreferencesController {
public:
    struct Services {
        const runtime::CalculationRequestBuilder& builder;
        const runtime::CalculationResultGate& gate;
        std::function<double()> now;
        runtime::QueryStateStore& queries;
        CalculationChannel& channel;
        std::shared_ptr<engine::AdvisorCalculator> calculator;
        engine::TrackedDeckController& tracked;
        DeckPreferencesPort& port;
    };

    explicit DeckPreferencesController(Services services);
    DeckPreferencesController(const DeckPreferencesController&) = delete;
    DeckPreferencesController& operator=(const DeckPreferencesController&) = delete;

    [[nodiscard]] DeckPreferencesView view(const DeckPreferencesInput& input);
    // The channel's answers (also reachable directly).
    void ready(const Value& value, const std::string& error);
    void outdated();
    // The mode, the current deck or the collection changed.
    void changed();
    // After close every call returns at once.
    void close() noexcept { closed_ = true; }

    [[nodiscard]] std::int64_t revision() const noexcept { return revision_; }
    [[nodiscard]] bool pending() const noexcept { return pending_.has_value(); }
    [[nodiscard]] bool cached() const noexcept { return cached_.has_value(); }
    [[nodiscard]] const std::vector<std::pair<std::string, Value>>& overrides() const noexcept { return overrides_; }
    // The list the step chose for an archetype's row, or null.
    [[nodiscard]] const Value* override_for(std::string_view deck) const;

private:
    DeckPreferencesView plain(const DeckPreferencesInput& input, const Value& base);
    DeckPreferencesView apply(const Value& value, const Value& base, const std::optional<Value>& current,
                              const Value& snapshot);
    DeckPreferencesView refuse(const Value& top);
    DeckPreferencesView view_now(const DeckPreferencesInput& input);
    void ready_now(const Value& value, const std::string& error, const std::optional<DeckViewKey>& pending);
    // The replaced keys, values and result wait in retired_ until the call
    // ends, then go together to a thread that frees what nobody else holds.
    void forget_pending();
    void forget_cached();
    void release_retired();

    Services services_;
    std::int64_t revision_ = 0;
    std::optional<std::pair<DeckViewKey, Value>> cached_;
    std::optional<DeckViewKey> pending_;
    // The context the newest submission's value echoes.
    std::int64_t serial_ = 0;
    std::vector<std::pair<std::string, Value>> overrides_;
    Value result_;
    std::vector<Value> retired_;
    bool closed_ = false;
};

}  // namespace lorvane::advisor
