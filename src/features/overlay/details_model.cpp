/*
 * Builds the rows of the details popup from an overlay snapshot and decides how a refresh or a
 * toggle acts on them. Notebook entries pair two candidate lists, with and without the manual
 * exclusions, while insight lines join each tracker insight with its stored preference.
 * refresh_action compares the source snapshot with the current one to choose between leaving,
 * rewriting, rebuilding and hiding. exclude_allowed only answers whether a toggle may count;
 * apply_exclusion does not ask it, so the caller has to.
 */
#include "features/overlay/details_model.h"

#include <algorithm>
#include <tuple>

#include "base/case_fold.h"

namespace lorvane::overlay {

namespace {

// An unknown card, an absent field and a value of another type all read as empty text, so callers
// need a single empty() test for their fallback.
std::string details_text_field(const Value& metadata, std::string_view card_id, std::string_view field) {
  const Value* card = metadata.is_map() ? metadata.find(card_id) : nullptr;
  if (card == nullptr || !card->is_map()) return {};
  const Value* value = card->find(field);
  if (value == nullptr || !value->is_string()) return {};
  return value->as_string();
}

using SecretRow = std::tuple<std::int64_t, std::string, std::string>;

// Reduces the snapshot to what refresh_action compares for secrets. Changes to cards in other
// zones do not show up here, but a new order of the same secrets does.
std::vector<SecretRow> details_secret_rows(const capture::OverlaySnapshot& snapshot) {
  std::vector<SecretRow> rows;
  for (const capture::TrackedCard& card : snapshot.cards) {
    if (card.zone == ZONE_SECRET) rows.emplace_back(card.entity_id, card.zone, card.card_class);
  }
  return rows;
}

}  // namespace

std::vector<NotebookEntry> notebook_entries(const capture::OverlaySnapshot& snapshot, const Value& metadata,
                                            const capture::SecretPool& pool, const capture::ManualExclusions& manual) {
  const auto current = capture::standard_secret_candidates(snapshot, metadata, manual, pool);
  // Empty exclusions give the full list, so a candidate the user has unchecked stays listed and
  // can be checked again.
  const auto full = capture::standard_secret_candidates(snapshot, metadata, {}, pool);
  std::vector<NotebookEntry> entries;
  // Entries are paired by index without comparing entity ids, so both lists must hold the secrets
  // in the same order. The smaller size keeps the index valid in both.
  const std::size_t count = std::min(current.size(), full.size());
  for (std::size_t i = 0; i < count; ++i) {
    NotebookEntry entry;
    entry.entity_id = full[i].entity_id;
    entry.heading = std::string(SECRET_HEADING_PREFIX) + std::to_string(i + 1);
    entry.note = current[i].note;
    for (const std::string& card_id : full[i].cards) {
      NotebookCheck check;
      check.card_id = card_id;
      check.name = details_text_field(metadata, card_id, "name");
      if (check.name.empty()) check.name = card_id;
      check.card_class = details_text_field(metadata, card_id, "cardClass");
      if (check.card_class.empty()) check.card_class = std::string(DEFAULT_SECRET_CLASS);
      // With A and B in the full list and only A in the current one, A is checked and B is not.
      check.checked = std::find(current[i].cards.begin(), current[i].cards.end(), card_id) != current[i].cards.end();
      entry.checks.push_back(std::move(check));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string insight_label(std::string_view side, std::string_view title, std::string_view value) {
  std::string label(side);
  label.append(" \u00b7 ").append(title).append("   ").append(value);
  return label;
}

std::string_view preference_choice(const capture::InsightPreferences& preferences, std::string_view side_key,
                                   std::string_view plain_key) {
  // The side key wins whenever it is present, even with the value for Auto: a plain key set to
  // Never then has no effect.
  std::string_view stored = capture::INSIGHT_AUTO;
  if (auto found = preferences.find(std::string(side_key)); found != preferences.end()) {
    stored = found->second;
  } else if (auto plain = preferences.find(std::string(plain_key)); plain != preferences.end()) {
    stored = plain->second;
  }
  if (stored == capture::INSIGHT_ALWAYS) return CHOICE_ALWAYS;
  if (stored == capture::INSIGHT_NEVER) return CHOICE_NEVER;
  return CHOICE_AUTO;
}

std::string preference_value(std::string_view item) { return lower_case(item); }

std::vector<InsightLine> insight_lines(const capture::OverlaySnapshot& snapshot, const Value& metadata,
                                       const capture::InsightPreferences& preferences) {
  std::vector<InsightLine> lines;
  for (const capture::TrackerInsight& insight : capture::build_tracker_insights(snapshot, metadata)) {
    InsightLine line;
    const bool own = insight.player == snapshot.local_player;
    line.player = insight.player;
    line.key = insight.key;
    line.side = std::string(own ? SIDE_YOU : SIDE_OPPONENT);
    line.title = insight.title;
    line.label = insight_label(line.side, insight.title, insight.value);
    line.detail = insight.detail;
    // The side's prefix gives the same insight a separate choice for each player; the bare key
    // passed below is the fallback for both.
    line.preference_key =
        std::string(own ? capture::OWN_INSIGHT_PREFIX : capture::OPPONENT_INSIGHT_PREFIX) + insight.key;
    line.current = std::string(preference_choice(preferences, line.preference_key, insight.key));
    lines.push_back(std::move(line));
  }
  return lines;
}

RefreshAction refresh_action(const std::shared_ptr<const capture::OverlaySnapshot>& source,
                             const std::shared_ptr<const capture::OverlaySnapshot>& current, std::string_view game,
                             std::string_view kind, const InsightKeys& labels, const Value& metadata) {
  const auto& now = current ? *current : *capture::OverlaySnapshot::empty();
  // Tested before the pointers, so a popup of another game is hidden even when the snapshot object
  // has not changed.
  if (now.key != game) return RefreshAction::hide;
  // Compares the objects, not their contents; an equal snapshot in a new object goes on to the
  // checks below.
  if (source == current) return RefreshAction::nothing;
  if (kind != DETAILS_SECRETS) {
    InsightKeys keys;
    for (const auto& insight : capture::build_tracker_insights(now, metadata)) keys.emplace(insight.player, insight.key);
    // The same player and key pairs mean the same lines, so new texts are enough. With labels {(1,
    // a)} and keys {(1, a), (2, a)} a line has been added, which needs a rebuild.
    return keys == labels ? RefreshAction::rewrite : RefreshAction::rebuild;
  }
  const auto& before = source ? *source : *capture::OverlaySnapshot::empty();
  // Exclusions are compared along with the secrets because they can change the candidates while
  // the secrets stay the same.
  if (before.secret_exclusions == now.secret_exclusions && details_secret_rows(before) == details_secret_rows(now)) {
    return RefreshAction::keep;
  }
  return RefreshAction::rebuild;
}

bool exclude_allowed(const capture::OverlaySnapshot& snapshot, std::string_view game, std::int64_t entity_id) {
  if (snapshot.key != game) return false;
  return std::any_of(snapshot.cards.begin(), snapshot.cards.end(), [&](const capture::TrackedCard& card) {
    // The zone is tested too, since an entity may still be among the cards after leaving the
    // secret zone.
    return card.entity_id == entity_id && card.zone == ZONE_SECRET;
  });
}

void apply_exclusion(capture::ManualExclusions& manual, std::int64_t entity_id, const std::string& name, bool checked) {
  // The lookup creates an empty set for a new entity, so checking a name that was not excluded
  // leaves an empty entry. Repeating a toggle changes nothing more.
  auto& names = manual[entity_id];
  if (checked) {
    names.erase(name);
  } else {
    names.insert(name);
  }
}

}  // namespace lorvane::overlay
