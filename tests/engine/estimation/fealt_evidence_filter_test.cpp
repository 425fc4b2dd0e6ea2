// The scoped selection of fealted evidence: the scope check in front of the
// common selection, with rows passed on unchanged.
#include "engine/estimation/fealt_evidence_filter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"

namespace lorvane::engine {
namespace {

const std::chrono::sys_days FEALT_EVIDENCE_FILTER_TODAY{std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::April,
                                                              std::chrono::day{23}}};

Value fealt_record(const char* edits) {
    MutableValue row = thaw(parse_json(R"({
        "id": "r1", "author_id": "ally", "deck": "Aggro Paladin", "opponent": "Control Warrior",
        "wins": 1, "losses": 0, "played_at": "2026-04-20", "format": "Standard", "source": "hdt",
        "game_key": "g1", "region": "EU", "card_universe_version": 7})"));
    const Value changes = parse_json(edits);
    for (const auto& [key, value] : changes.as_map()) row[key] = thaw(value);
    return freeze(row);
}

SelectionContext fealt_evidence_filter_context() {
    // The personal source asked for: the filter selects as fealt whatever it is told.
    return SelectionContext{.current_user = "me",
                            .fealted_ids = {"ally", "friend", "me"},
                            .source = EvidenceSource::personal,
                            .format = "Standard",
                            .today = FEALT_EVIDENCE_FILTER_TODAY};
}

std::vector<Value> selected(std::span<const Value> rows, std::optional<std::string> region,
                            std::optional<Value> universe) {
    std::vector<Value> out;
    FealtEvidenceFilter::select(rows, region, universe, fealt_evidence_filter_context(), [&](SelectionItem&& item) {
        if (auto* observation = std::get_if<SelectedObservation>(&item)) out.push_back(observation->record);
    });
    return out;
}

TEST(FealtEvidenceFilter, SelectsTheRowsInScope) {
    const std::vector<Value> rows{
        fealt_record(R"({"game_key": "g1"})"),
        fealt_record(R"({"game_key": "g2", "region": "US"})"),
        fealt_record(R"({"game_key": "g3", "card_universe_version": 8})"),
        fealt_record(R"({"game_key": "g4", "card_universe_version": "abc"})"),
        fealt_record(R"({"game_key": "g5", "region": "UNKNOWN", "card_universe_version": null})"),
        // Skipped by the selection itself: the player's own row, a stranger's.
        fealt_record(R"({"game_key": "g6", "author_id": "me"})"),
        fealt_record(R"({"game_key": "g7", "author_id": "stranger"})"),
    };
    // No region and no universe: every row reaches the selection, "abc" too.
    const std::vector<Value> unscoped = selected(rows, std::nullopt, std::nullopt);
    ASSERT_EQ(unscoped.size(), 5u);
    for (std::size_t i = 0; i < unscoped.size(); ++i) EXPECT_TRUE(unscoped[i].same(rows[i])) << i;

    // EU and universe 7: the US row and the other universe go; a version
    // that is no integer is out of scope, not an error.
    const std::vector<Value> scoped = selected(rows, "EU", Value(7));
    ASSERT_EQ(scoped.size(), 2u);
    EXPECT_TRUE(scoped[0].same(rows[0]));
    EXPECT_TRUE(scoped[1].same(rows[4]));
}

TEST(FealtEvidenceFilter, HistoryAggregateRunsThroughTheFilter) {
    std::vector<Value> rows;
    for (int i = 0; i < 12; ++i) {
        const std::string edits = "{\"game_key\": \"g" + std::to_string(i % 10) + "\", \"wins\": " + std::to_string(i % 3) +
                                  ", \"losses\": " + std::to_string(i % 2) + ", \"author_id\": \"" +
                                  (i % 4 == 0 ? "friend" : "ally") + "\", \"card_universe_version\": " +
                                  (i == 5 ? "\"abc\"" : "7") + ", \"deck\": \"Deck " + std::to_string(i % 3) + "\"}";
        rows.push_back(fealt_record(edits.c_str()));
    }
    DirectedEvidenceBuilder through_filter;
    FealtEvidenceFilter::select(rows, std::nullopt, std::nullopt, fealt_evidence_filter_context(),
                                [&](const SelectionItem& item) { through_filter.add(item); });
    const DirectedEvidence expected = std::move(through_filter).finish();
    SelectionContext fealt = fealt_evidence_filter_context();
    fealt.source = EvidenceSource::fealt;
    EXPECT_EQ(aggregate_directed_evidence(rows, fealt), expected);
    EXPECT_EQ(aggregate_history(rows, "me", {"ally", "friend", "me"}, EvidenceSource::fealt, "Standard", FEALT_EVIDENCE_FILTER_TODAY),
              expected);
    EXPECT_FALSE(expected.samples.empty());
}

}  // namespace
}  // namespace lorvane::engine
