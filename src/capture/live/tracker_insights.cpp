/*
 * Turns one snapshot into insight rows, player by player, and then filters those rows by
 * preference. For each player a PlayerView gathers the counters, known cards, card texts and plays
 * once. The builder functions then read that view and each append at most one row through
 * InsightList, or nothing when the evidence is missing. Every row carries a relevant flag, often
 * set by searching the player's card texts for a word, and insight_visible reads it when the
 * preference is "auto". The order of the builder calls is the order of the rows.
 */
#include "capture/live/tracker_insights.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "base/case_fold.h"
#include "base/text.h"
#include "capture/live/card_fields.h"

namespace lorvane::capture {

namespace {

constexpr std::string_view STANDARD_FORMAT = "FT_STANDARD";
constexpr std::string_view INSIGHT_PLAY_ZONE = "PLAY";
constexpr std::string_view INSIGHT_HAND_ZONE = "HAND";
constexpr std::string_view SPELL_TYPE = "SPELL";
constexpr std::string_view MINION_TYPE = "MINION";
// A tracked card's type can be this number in place of the word, so board_order accepts both.
constexpr std::string_view MINION_TYPE_NUMBER = "4";
// Paired by index with CTHUN_ABILITY_CARDS, so both arrays must keep the same order.
constexpr std::array<std::string_view, 4> CTHUN_TAGS = {"CTHUN_ABILITY1_USED", "CTHUN_ABILITY2_USED",
                                                        "CTHUN_ABILITY3_USED", "CTHUN_ABILITY4_USED"};

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// Keeps the first occurrence of each id in its original order: A, B, A gives A, B. The set holds
// views into `ids`, which stays unchanged while the loop runs.
std::vector<std::string> distinct(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    std::set<std::string_view> seen;
    for (const auto& id : ids) {
        if (seen.insert(id).second) out.push_back(id);
    }
    return out;
}

// What the insights of one player read.
class PlayerView {
public:
    // The view keeps references to both arguments and pointers into snapshot.cards, so the
    // snapshot and metadata must outlive it and stay unmodified.
    PlayerView(const OverlaySnapshot& snapshot, const Value& metadata, std::int64_t player)
        : snapshot_(snapshot), metadata_(metadata), player_(player) {
        for (const CounterTag& counter : snapshot.counter_tags) {
            // If a tag were listed twice for the player, emplace would keep the first value.
            if (counter.player == player) counters_.emplace(counter.tag, counter.value);
        }
        std::vector<std::string> texts;
        for (const TrackedCard& card : snapshot.cards) {
            if (card.player != player || card.card_id.empty()) continue;
            // Another player's card counts only when it is public, so neither its id nor its text
            // can influence that player's rows. The local player's cards need no such flag.
            if (player != snapshot.local_player && !card.public_) continue;
            known_.push_back(&card);
            const std::string_view text = card_fields::text(metadata, card.card_id, "text");
            if (!text.empty()) texts.emplace_back(text);
        }
        // Lowered once here, so every needle given to text_holds must be lower case. The space
        // keeps the last word of one text from fusing with the first word of the next.
        text_ = lower_case(join(texts, " "));
        for (const PlayerCard& played : snapshot.played_cards) {
            if (played.player != player) continue;
            played_.push_back(played.card_id);
            // Both lists keep play order and repeats. A played card whose metadata has no type
            // stays in played_ but does not reach spells_.
            if (card_fields::text(metadata, played.card_id, "type") == SPELL_TYPE) spells_.push_back(played.card_id);
        }
    }

    // None means the tag was not reported, which callers treat differently from a reported 0.
    [[nodiscard]] std::optional<std::int64_t> counter(std::string_view tag) const {
        const auto found = counters_.find(std::string(tag));
        return found != counters_.end() ? std::optional(found->second) : std::nullopt;
    }
    [[nodiscard]] bool text_holds(std::string_view needle) const { return text_.find(needle) != std::string::npos; }

    [[nodiscard]] std::int64_t player() const noexcept { return player_; }
    [[nodiscard]] const std::vector<const TrackedCard*>& known() const noexcept { return known_; }
    [[nodiscard]] const std::vector<std::string>& played() const noexcept { return played_; }
    [[nodiscard]] const std::vector<std::string>& spells() const noexcept { return spells_; }
    [[nodiscard]] const OverlaySnapshot& snapshot() const noexcept { return snapshot_; }
    [[nodiscard]] const Value& metadata() const noexcept { return metadata_; }

private:
    const OverlaySnapshot& snapshot_;
    const Value& metadata_;
    std::int64_t player_;
    std::map<std::string, std::int64_t> counters_;
    std::vector<const TrackedCard*> known_;
    std::string text_;
    std::vector<std::string> played_;
    std::vector<std::string> spells_;
};

// Appends to the caller's vector, which must outlive this object.
class InsightList {
public:
    explicit InsightList(std::vector<TrackerInsight>& out) : out_(out) {}

    void add(const PlayerView& view, std::string_view key, std::string_view title, std::string value,
             std::string detail, std::vector<std::string> cards, bool relevant) {
        out_.push_back(TrackerInsight{std::string(key), view.player(), std::string(title), std::move(value),
                                      std::move(detail), std::move(cards), relevant});
    }

private:
    std::vector<TrackerInsight>& out_;
};

// A reported 0 still makes a row, but it is relevant only if a known card's text holds the needle.
// With CORPSES at 0 and no text naming corpses, "auto" hides the row; at 3 it shows whatever the
// texts say.
void reported_counter(InsightList& list, const PlayerView& view, std::string_view tag, std::string_view key,
                      std::string_view title, std::string_view detail, std::string_view needle) {
    const auto value = view.counter(tag);
    if (!value) return;
    list.add(view, key, title, std::to_string(*value), std::string(REPORTED_VALUE_PREFIX) + std::string(detail), {},
             *value > 0 || view.text_holds(needle));
}

// Relevance rests on the card texts alone, unlike reported_counter: four cards played this turn do
// not show the row under "auto" unless a known card's text holds the needle.
void turn_counter(InsightList& list, const PlayerView& view, std::string_view tag, std::string_view key,
                  std::string_view title, std::string_view needle) {
    const auto value = view.counter(tag);
    if (!value) return;
    list.add(view, key, title, std::to_string(*value), std::string(TURN_COUNTER_DETAIL), {}, view.text_holds(needle));
}

// Counts abilities with a positive tag, not how often they triggered. Tags of 2, 0 and 1 with the
// fourth missing give "2/4".
void cthun(InsightList& list, const PlayerView& view) {
    bool present = false;
    std::vector<std::string> names;
    std::vector<std::string> cards;
    for (std::size_t i = 0; i < CTHUN_TAGS.size(); ++i) {
        const auto value = view.counter(CTHUN_TAGS[i]);
        if (!value) continue;
        present = true;
        // A reported 0 is enough to show the checklist but adds no progress.
        if (*value <= 0) continue;
        const std::string_view card = CTHUN_ABILITY_CARDS[i];
        const std::string_view name = card_fields::text(view.metadata(), card, "name");
        // Without a catalog name the label counts from 1, so index 2 reads "Ability 3".
        names.push_back(!name.empty() ? std::string(name)
                                      : std::string(CTHUN_UNKNOWN_ABILITY_PREFIX) + std::to_string(i + 1));
        cards.emplace_back(card);
    }
    if (!present) return;
    std::string detail = std::string(CTHUN_DETAIL_PREFIX) + (names.empty() ? std::string(CTHUN_NONE) : join(names, ", ")) +
                         std::string(CTHUN_DETAIL_SUFFIX);
    std::string value = std::to_string(cards.size()) + "/4";
    list.add(view, INSIGHT_CTHUN, CTHUN_TITLE, std::move(value), std::move(detail), std::move(cards), true);
}

// The reported counter decides the number and the observed plays supply the cards. A counter of 7
// with five observed spells shows 7 and lists five cards, repeats included; without a counter the
// value is 5.
void spells(InsightList& list, const PlayerView& view) {
    const auto counter = view.counter("NUM_SPELLS_PLAYED_THIS_GAME");
    const auto& played = view.spells();
    if (played.empty() && !counter) return;
    const std::int64_t value = counter ? *counter : static_cast<std::int64_t>(played.size());
    std::string detail;
    if (!played.empty()) {
        detail = std::string(counter ? SPELLS_COUNTER_WITH_HISTORY_DETAIL : SPELLS_HISTORY_DETAIL);
    } else {
        detail = std::string(SPELLS_COUNTER_DETAIL);
    }
    list.add(view, INSIGHT_SPELLS, SPELLS_TITLE, std::to_string(value), std::move(detail), played,
             view.text_holds("spell"));
}

// The total comes from the related cards in the metadata, so without a usable list there is no
// row.
void rafaam(InsightList& list, const PlayerView& view) {
    const Value* record = card_fields::record(view.metadata(), RAFAAM_CARD_ID);
    const Value* related = record != nullptr ? record->find("relatedCardIds") : nullptr;
    std::vector<std::string> variants;
    if (related != nullptr && related->is_sequence()) {
        for (const Value& item : related->items()) {
            if (item.is_string() && !item.as_string().empty()) variants.push_back(item.as_string());
        }
    }
    // A repeated id would otherwise raise the denominator.
    variants = distinct(variants);
    if (variants.empty()) return;
    std::vector<std::string> played;
    // Repeated plays collapse first, so two copies of one variant advance the count by one.
    for (const auto& card : distinct(view.played())) {
        if (std::find(variants.begin(), variants.end(), card) != variants.end()) played.push_back(card);
    }
    // Searches known cards in every zone. For an opponent these are public cards only, so a hidden
    // copy cannot trigger the row.
    const bool holds_rafaam = std::any_of(view.known().begin(), view.known().end(),
                                          [](const TrackedCard* card) { return card->card_id == RAFAAM_CARD_ID; });
    if (played.empty() && !holds_rafaam) return;
    // Built before the call because the call moves `played`, and the evaluation order of arguments
    // is not fixed. The other builders that move their card list do the same.
    std::string value = std::to_string(played.size()) + "/" + std::to_string(variants.size());
    list.add(view, INSIGHT_RAFAAM, RAFAAM_TITLE, std::move(value), std::string(RAFAAM_DETAIL), std::move(played), true);
}

// Counts distinct schools, not spells: two NATURE spells and one FIRE spell give 2. Spells without
// a school in the metadata add nothing here but still appear among the cards.
void schools(InsightList& list, const PlayerView& view) {
    std::set<std::string> found;
    for (const auto& spell : view.spells()) {
        const std::string_view school = card_fields::text(view.metadata(), spell, "spellSchool");
        if (!school.empty()) found.emplace(school);
    }
    if (found.empty()) return;
    // In the codes' order, written as words ("NATURE" reads "Nature").
    std::vector<std::string> names;
    for (const std::string& school : found) names.push_back(title_case(school));
    list.add(view, INSIGHT_SCHOOLS, SCHOOLS_TITLE, std::to_string(names.size()),
             join(names, ", ") + std::string(SCHOOLS_DETAIL_SUFFIX), distinct(view.spells()), view.text_holds("school"));
}

// Each death is kept, so the same minion dying three times adds 3 and lists its id three times.
void deaths(InsightList& list, const PlayerView& view) {
    std::vector<std::string> dead;
    for (const PlayerCard& card : view.snapshot().dead_minions) {
        if (card.player == view.player()) dead.push_back(card.card_id);
    }
    if (dead.empty()) return;
    // "death" also matches texts with "deathrattle".
    const bool relevant = view.text_holds("died") || view.text_holds("resurrect") || view.text_holds("death") ||
                          view.text_holds("corpse");
    std::string value = std::to_string(dead.size());
    list.add(view, INSIGHT_DEATHS, DEATHS_TITLE, std::move(value), std::string(DEATHS_DETAIL), std::move(dead), relevant);
}

void board_order(InsightList& list, const PlayerView& view) {
    std::vector<const TrackedCard*> board;
    for (const TrackedCard* card : view.known()) {
        if (card->zone != INSIGHT_PLAY_ZONE) continue;
        // The tracked type is tried first; the catalog type covers a card whose tracked type is
        // missing or in another form.
        if (card->card_type == MINION_TYPE || card->card_type == MINION_TYPE_NUMBER ||
            card_fields::text(view.metadata(), card->card_id, "type") == MINION_TYPE) {
            board.push_back(card);
        }
    }
    if (board.empty()) return;
    // Ties on board_order fall back to the entity id. Pairs (2, 40), (1, 55) and (1, 50) come out
    // as entities 50, 55, 40.
    std::stable_sort(board.begin(), board.end(), [](const TrackedCard* a, const TrackedCard* b) {
        return std::pair(a->board_order, a->entity_id) < std::pair(b->board_order, b->entity_id);
    });
    std::vector<std::string> names;
    std::vector<std::string> cards;
    bool relevant = false;
    for (const TrackedCard* card : board) {
        names.emplace_back(card_fields::name_or_id(view.metadata(), card->card_id));
        cards.push_back(card->card_id);
        const std::string_view text = card_fields::text(view.metadata(), card->card_id, "text");
        // Looks only at minions on the board, so a Deathrattle card in hand does not make the row
        // relevant.
        if (!relevant && lower_case(text).find("deathrattle") != std::string::npos) relevant = true;
    }
    std::string detail = std::string(BOARD_ORDER_DETAIL_PREFIX) + join(names, BOARD_ORDER_SEPARATOR) +
                         std::string(BOARD_ORDER_DETAIL_SUFFIX);
    std::string value = std::to_string(board.size());
    list.add(view, INSIGHT_BOARD_ORDER, BOARD_ORDER_TITLE, std::move(value), std::move(detail), std::move(cards),
             relevant);
}

// Limited to the local player. Each changed copy is listed separately, so two discounted copies of
// one card give 2.
void costs(InsightList& list, const PlayerView& view) {
    if (view.player() != view.snapshot().local_player) return;
    std::vector<std::string> changed;
    for (const TrackedCard* card : view.known()) {
        if (card->zone != INSIGHT_HAND_ZONE || !card->cost) continue;
        const auto catalog = card_fields::number(view.metadata(), card->card_id, "cost");
        // Without a catalog cost there is nothing to compare, so the card is skipped. Higher and
        // lower live costs both count.
        if (catalog && *catalog != *card->cost) changed.push_back(card->card_id);
    }
    if (changed.empty()) return;
    std::string value = std::to_string(changed.size());
    list.add(view, INSIGHT_COSTS, COSTS_TITLE, std::move(value), std::string(COSTS_DETAIL), std::move(changed), true);
}

}  // namespace

std::vector<TrackerInsight> build_tracker_insights(const OverlaySnapshot& snapshot, const Value& metadata) {
    std::vector<TrackerInsight> out;
    if (snapshot.format != STANDARD_FORMAT) return out;
    // The set removes duplicates and gives the ascending player order.
    std::set<std::int64_t> players;
    // Inserted separately so that the local player gets rows from counters and histories even
    // without a tracked card.
    if (snapshot.local_player != 0) players.insert(snapshot.local_player);
    for (const TrackedCard& card : snapshot.cards) {
        if (card.player != 0) players.insert(card.player);
    }
    InsightList list(out);
    for (const std::int64_t player : players) {
        const PlayerView view(snapshot, metadata, player);
        // Keep these calls in the order of the insight keys, since nothing sorts the rows
        // afterwards.
        reported_counter(list, view, "CORPSES", INSIGHT_CORPSES, CORPSES_TITLE, CORPSES_DETAIL, "corpse");
        reported_counter(list, view, "CORPSES_SPENT_THIS_GAME", INSIGHT_CORPSES_SPENT, CORPSES_SPENT_TITLE,
                         CORPSES_SPENT_DETAIL, "corpse");
        reported_counter(list, view, "IMBUES_THIS_GAME", INSIGHT_IMBUE, IMBUE_TITLE, IMBUE_DETAIL, "imbue");
        cthun(list, view);
        spells(list, view);
        turn_counter(list, view, "NUM_CARDS_PLAYED_THIS_TURN", INSIGHT_PLAYS_TURN, PLAYS_TURN_TITLE, "played this turn");
        turn_counter(list, view, "NUM_CARDS_DRAWN_THIS_TURN", INSIGHT_DRAWS_TURN, DRAWS_TURN_TITLE, "drawn this turn");
        turn_counter(list, view, "SPELLS_PLAYED_THIS_TURN", INSIGHT_SPELLS_TURN, SPELLS_TURN_TITLE, "spell");
        rafaam(list, view);
        schools(list, view);
        deaths(list, view);
        board_order(list, view);
        costs(list, view);
    }
    return out;
}

// A key with a side prefix beats the plain key. With "opponent:spells" set to "never" and "spells"
// to "always", the local player's row shows and the opponent's is hidden.
bool insight_visible(const TrackerInsight& insight, const InsightPreferences& preferences, std::int64_t local_player) {
    const std::string_view side = insight.player == local_player ? OWN_INSIGHT_PREFIX : OPPONENT_INSIGHT_PREFIX;
    auto found = preferences.find(std::string(side) + insight.key);
    if (found == preferences.end()) found = preferences.find(insight.key);
    const std::string_view preference = found != preferences.end() ? std::string_view(found->second) : INSIGHT_AUTO;
    // A preference text other than "always" or "auto" hides the row, so "never" needs no test of
    // its own.
    return preference == INSIGHT_ALWAYS || (preference == INSIGHT_AUTO && insight.relevant);
}

// Keeps the order of the rows it lets through.
std::vector<TrackerInsight> visible_insights(const std::vector<TrackerInsight>& insights,
                                             const InsightPreferences& preferences, std::int64_t local_player) {
    std::vector<TrackerInsight> out;
    for (const TrackerInsight& insight : insights) {
        if (insight_visible(insight, preferences, local_player)) out.push_back(insight);
    }
    return out;
}

}  // namespace lorvane::capture
