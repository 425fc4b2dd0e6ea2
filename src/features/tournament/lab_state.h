#pragma once

// The Tournament Lab page's working state: the playable catalog entries and
// their decks, the matchup matrix, the two lineups and the weighted field of
// the selected format, the last search result and the freshness marks. The
// page owns one and touches it only on the GUI thread; its tabs read and
// write it through the page.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/tournament/conquest.h"
#include "runtime/calculation/calculation.h"

namespace lorvane::tournament {

// One lineup of the tournament field and how often it is expected.
struct LabFieldRow {
    std::vector<std::string> keys;
    // 1 to 1000.
    std::int64_t weight = 1;

    friend bool operator==(const LabFieldRow&, const LabFieldRow&) = default;
};

// What an accepted context is compared by: the (key, code, name) of every
// playable entry in order, and the matrix as received.
struct ContextSignature {
    std::vector<std::array<std::string, 3>> entries;
    Value matrix;

    friend bool operator==(const ContextSignature&, const ContextSignature&) = default;
};

struct LabState {
    // Catalog key → playable catalog entry.
    std::map<std::string, Value> entries;
    // Catalog key → its deck.
    std::map<std::string, Deck> decks;
    MatchupMatrix matrix;
    // The last catalog entries given and the playable ones among them.
    Value playable_source;
    Value playable;
    // Deck keys in slot order; at most size(), classes distinct.
    std::vector<std::string> yours;
    std::vector<std::string> opponents;
    std::vector<LabFieldRow> field;
    // The rows of the last delivered search result (lineups as key lists).
    Value generated = Value::list({});
    // "bo3" or "bo5".
    std::string format_key = "bo5";
    // The calculation context of the last accepted inputs.
    std::optional<runtime::CalculationContext> input_context;
    // The signature of the last accepted context.
    std::optional<ContextSignature> signature;
    // The last ban analysis of the two lineups.
    std::optional<Analysis> analysis;
    bool restored = false;
    // An evidence refresh was asked for and no new context has come yet.
    bool refresh_pending = false;
    bool closed = false;

    // Decks a side of the current format (4 for an unknown key).
    [[nodiscard]] int size() const noexcept { return format_size(format_key).value_or(4); }
    // The deck of a key, or null.
    [[nodiscard]] const Deck* deck(const std::string& key) const noexcept {
        const auto found = decks.find(key);
        return found == decks.end() ? nullptr : &found->second;
    }
};

}  // namespace lorvane::tournament
