/*
 * Checks the figures, texts, sizes and suggestion order behind the dust cabinet, plus a few
 * decisions of the page that hosts it, without creating a window. Small builders make a fixed
 * collection, registry and deck, and cabinet_queue turns these into a DustQueue whose visible rows
 * feed cabinet_summary. Each call to cabinet_queue also takes the previous queue, which is how
 * skipped cards carry over from one collection snapshot to the next. A last group of real card
 * data checks the same path at full size.
 */
#include "features/collection/dust_cabinet_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/case_fold.h"
#include "cards/catalog/collection_metadata.h"
#include "cards/collection/collection_test_kit.h"
#include "cards/real_card_data.h"
#include "features/collection/cards_page_rules.h"

namespace lorvane::collection {
namespace {

namespace cabinet_kit = cards::test_kit;

// One card may be spread over several rows, one for each premium_type, so a card's owned total is
// the sum of its rows. DUST_COMMON, for example, has a row of 2 and a row of 1, which makes 3.
Value cabinet_row(const char* id, std::int64_t count, std::int64_t premium = 0) {
    return Value::map({{"id", id}, {"count", count}, {"premium_type", premium}, {"trial_count", 0}});
}

// Five candidates (Legend, Epic, Common, Rare, Filler 0 in that order); the
// deck's card and its twin by name are owned three times each.
Value cabinet_snapshot(std::int64_t rare_copies = 2, const Value& dust = Value(900)) {
    // rare_copies goes into the premium 0 row of DUST_RARE, next to a fixed single copy of premium
    // 2. The default gives 1 + 2 = 3 copies, and passing 30 gives 31, which is enough to change
    // the card's place in the queue while the other rows stay the same.
    return Value::map({
        {"version", 2},
        {"region", "EU"},
        {"captured_at", "2026-04-23T08:43:35Z"},
        {"dust", dust},
        {"cards", Value::list({
                      cabinet_row("DUST_COMMON", 2), cabinet_row("DUST_COMMON", 1, 1),
                      cabinet_row("DUST_LEGEND", 1), cabinet_row("DUST_LEGEND", 1, 1),
                      cabinet_row("DUST_RARE", 1, 2), cabinet_row("DUST_RARE", rare_copies),
                      cabinet_row("DUST_EPIC", 2, 3), cabinet_row("DUST_EPIC", 1),
                      cabinet_row("DECK_CARD", 3), cabinet_row("DECK_TWIN", 3), cabinet_row("FILL_00", 3),
                  })},
    });
}

// FILL_00 has no entry in this report. It is still a candidate and comes last when the skip test
// walks the queue.
Value cabinet_registry() {
    return cabinet_kit::registry({}, cabinet_kit::popularity_report({{"DUST_COMMON", {3, 4}},
                                                     {"DUST_LEGEND", {4, 4}},
                                                     {"DUST_RARE", {2, 3}},
                                                     {"DUST_EPIC", {4, 3}}}));
}

// The function-local static keeps the returned reference valid after the call. The deck uses 2
// copies of a card owned 3 times, so a spare copy exists, yet the skip test expects the card to be
// left out of the candidates altogether.
const Value& cabinet_deck() {
    static const Value rows = Value::list({Value::map({{"card_id", "DECK_CARD"}, {"copies", 2}})});
    return rows;
}

// Keeps the queue's order, so comparing the result with a list checks the ranking as well as the
// membership.
std::vector<std::string> cabinet_visible_ids(const cards::DustQueue& queue) {
    std::vector<std::string> ids;
    for (const Value& row : queue.visible().items()) ids.push_back(row["id"].as_string());
    return ids;
}

// The status map carries the crafting cost and the snapshot carries the balance, both under the
// key "dust". The queue is empty in each case, so the note stays DUST_NOTE_NONE whatever the
// amounts are.
TEST(DustCabinetModel, BalanceTargetAndProgress) {
    const cards::DustQueue none{Value::list({})};
    struct Case {
        const char* name;
        Value status;
        Value snapshot;
        const char* balance;
        const char* target;
        std::int64_t maximum;
        std::int64_t value;
    };
    const auto dust = [](Value amount) { return Value::map({{"dust", std::move(amount)}}); };
    // In the first case 3200 - 1250 leaves 1,950 needed. Progress stops at the cost, so a balance
    // of 4000 against 3200 reports 3200. A cost of 0 still gives a maximum of 1, with value 0, so
    // the progress range is not empty. Negative amounts count as 0, and text amounts are read as
    // numbers even with spaces around them. A missing, empty or unreadable amount on either side
    // is unknown rather than 0: the texts ask for a refresh and the value is 0, but a known cost
    // is kept as the maximum.
    const Case cases[] = {
        {"short", dust(3200), dust(1250), "1,250 / 3,200 dust", "1,950 dust needed", 3200, 1250},
        {"covered", dust(3200), dust(4000), "4,000 / 3,200 dust", "Ready to craft", 3200, 3200},
        {"nothing to craft", dust(0), dust(4000), "4,000 / 0 dust", "Ready to craft", 1, 0},
        {"text amounts", dust("3200"), dust(" 1250 "), "1,250 / 3,200 dust", "1,950 dust needed", 3200, 1250},
        {"negative clamps", dust(-5), dust(-7), "0 / 0 dust", "Ready to craft", 1, 0},
        {"balance missing", dust(3200), Value::map({}), "Refresh collection", "Dust balance unavailable", 3200, 0},
        {"balance unreadable", dust(3200), dust("x"), "Refresh collection", "Dust balance unavailable", 3200, 0},
        {"balance empty", dust(3200), dust(""), "Refresh collection", "Dust balance unavailable", 3200, 0},
        {"no snapshot", dust(3200), Value(), "Refresh collection", "Dust balance unavailable", 3200, 0},
        {"cost unknown", dust(Value()), dust(1250), "Refresh collection", "Dust balance unavailable", 1, 0},
        {"status no map", Value("x"), dust(1250), "Refresh collection", "Dust balance unavailable", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CabinetSummary summary = cabinet_summary(c.status, c.snapshot, none);
        EXPECT_EQ(summary.balance_text, c.balance);
        EXPECT_EQ(summary.target_text, c.target);
        EXPECT_EQ(summary.progress_maximum, c.maximum);
        EXPECT_EQ(summary.progress_value, c.value);
        EXPECT_EQ(summary.empty_note, DUST_NOTE_NONE);
    }
}

TEST(DustCabinetModel, TileTexts) {
    // The markup in the name must come through unchanged in each text built from it, so whatever
    // displays these strings has to treat them as plain text.
    const Value small = Value::map({{"id", "A"}, {"name", "<b>Ace</b>"}, {"dust", 400},
                                    {"qualities", Value::map({{"normal", 1}, {"golden", 2}})},
                                    {"reason", "Extra copies"}});
    const DustTileTexts a = tile_texts(&small);
    EXPECT_TRUE(a.present);
    EXPECT_EQ(a.card_id, "A");
    EXPECT_EQ(a.name, "<b>Ace</b>");
    EXPECT_EQ(a.placeholder, "<b>Ace</b>");
    EXPECT_EQ(a.copy_accessible, "Copy name: <b>Ace</b>");
    EXPECT_EQ(a.skip_accessible, "Skip <b>Ace</b>");
    EXPECT_EQ(a.amount, "+400");
    // The base size depends on how long the amount text is: "+400" gets 42 and the longer "+1,600"
    // below gets 36, so that wide amounts take a smaller font.
    EXPECT_EQ(a.amount_base, 42);
    EXPECT_EQ(a.copies, "Normal ×1 · Golden ×2");
    EXPECT_EQ(a.reason, "Extra copies");

    const Value large = Value::map({{"id", "B"}, {"name", "Big"}, {"dust", 1600},
                                    {"qualities", Value::map({{"golden", 1}})}, {"reason", "Rarely played"}});
    const DustTileTexts b = tile_texts(&large);
    EXPECT_EQ(b.amount, "+1,600");
    EXPECT_EQ(b.amount_base, 36);
    // A quality missing from the map leaves no "Normal" part and no separator behind.
    EXPECT_EQ(b.copies, "Golden ×1");

    // amount_for scales the base size for the text and drops the fraction. With a scale of 1240 /
    // 1460, about 0.849, 42 becomes 35.67 and then 35, while 36 becomes 30.57 and then 30.
    const CabinetTypography type = cabinet_typography(1240, 795);
    EXPECT_EQ(type.amount_for(a.amount), 35);
    EXPECT_EQ(type.amount_for(b.amount), 30);

    // A null row stands for a slot with no suggestion left. The tile then gets fixed texts, and
    // amount and copies stay empty, so present is what tells the two states apart.
    const DustTileTexts empty = tile_texts(nullptr);
    EXPECT_FALSE(empty.present);
    EXPECT_EQ(empty.name, "All caught up");
    EXPECT_EQ(empty.placeholder, "No more suggestions");
    EXPECT_EQ(empty.reason, "No other eligible cards in this collection.");
    EXPECT_EQ(empty.copy_accessible, "Copy card name");
    EXPECT_EQ(empty.skip_accessible, "Skip card");
    EXPECT_TRUE(empty.amount.empty());
    EXPECT_TRUE(empty.copies.empty());
}

TEST(DustCabinetModel, SizeRectanglesAndTypography) {
    // The width is 1000 less 20 on each side, and the height follows the cabinet's proportions:
    // 960 * 795 / 1240 is about 615. Centring gives (700 - 615) / 2 = 42 after the fraction is
    // dropped.
    EXPECT_EQ(cabinet_size({0, 0, 1000, 700}), (CabinetRect{20, 42, 960, 615}));
    // A large screen gets the largest cabinet, centred in the available area.
    EXPECT_EQ(cabinet_size({100, 30, 1920, 1040}), (CabinetRect{440, 152, 1240, 795}));
    // Positions are given on a 1460 by 936 reference and scaled to the actual cabinet. Unlike the
    // font sizes, these are rounded to nearest: 56 * 1240 / 1460 is 47.56 and becomes 48. At the
    // reference size itself, as in the next check, the rectangle comes back unchanged.
    EXPECT_EQ(reference_rect(1380, 60, 56, 54, 1240, 795), (CabinetRect{1172, 51, 48, 46}));
    EXPECT_EQ(reference_rect(31, 442, 464, 434, 1460, 936), (CabinetRect{31, 442, 464, 434}));

    const CabinetTypography t = cabinet_typography(1240, 795);
    // The tight tolerance matters because the height ratio 795 / 936 differs from the width ratio
    // by less than 0.0001. Here the scale must come from the width.
    EXPECT_NEAR(t.scale, 1240.0 / 1460.0, 1e-12);
    EXPECT_EQ(t.title, 61);
    EXPECT_EQ(t.heading, 37);
    EXPECT_EQ(t.deck_title, 40);
    EXPECT_EQ(t.balance, 20);
    EXPECT_EQ(t.target, 20);
    EXPECT_EQ(t.card_name, 23);
    EXPECT_EQ(t.card_name_height, 76);
    EXPECT_EQ(t.amount_short, 35);
    EXPECT_EQ(t.amount_long, 30);
    EXPECT_EQ(t.button, 20);
    EXPECT_EQ(t.button_height, 54);
    EXPECT_EQ(t.detail_text, 16);
    EXPECT_EQ(t.target_icon, (geometry::Size{24, 34}));
    EXPECT_EQ(t.tile_icon, (geometry::Size{27, 37}));
    EXPECT_EQ(t.tile_margins, (geometry::Insets{15, 14, 15, 15}));
    EXPECT_EQ(t.reference_note, 16);
    EXPECT_EQ(t.reference_footer, 14);
    // Small cabinets keep the floors; the reference size never grows past 1.
    const CabinetTypography small = cabinet_typography(300, 200);
    EXPECT_EQ(small.title, 14);
    EXPECT_EQ(small.balance, 14);
    // Plain scaling would give 36 * 300 / 1460, about 7, so 19 is a floor that keeps the text
    // readable.
    EXPECT_EQ(small.amount_long, 19);
    EXPECT_EQ(small.button_height, 30);
    EXPECT_EQ(small.card_name_height, 44);
    // Twice the reference size still gives 72, the title size at scale 1.
    EXPECT_EQ(cabinet_typography(2920, 1872).title, 72);

    EXPECT_EQ(header_height(795), 160);
    // Shrinking in proportion to the 160 at height 795 would give about 80 here, so the header
    // keeps a larger minimum.
    EXPECT_EQ(header_height(400), 105);
    EXPECT_EQ(top_margin(795), 64);
    // Underscores and spaces are both dropped and the letters raised to upper case, so differently
    // written class names reach the same key.
    EXPECT_EQ(crest_class_key("demon_hunter"), "DEMONHUNTER");
    EXPECT_EQ(crest_class_key("Death Knight"), "DEATHKNIGHT");
}

TEST(DustCabinetModel, SkipsWalkTheQueueAndSurviveRefreshes) {
    const cards::DustQueue start{Value::list({})};
    // The start queue has no skips to pass on, so this first build shows the plain ranking.
    cards::DustQueue queue = cabinet_queue(cabinet_registry(), cabinet_snapshot(), cabinet_kit::metadata(), cabinet_deck(), start);
    ASSERT_EQ(queue.candidates().size(), 5U);
    for (const Value& row : queue.candidates().items()) {
        EXPECT_NE(row["id"], Value("DECK_CARD"));
        // DECK_TWIN has a different id from the deck's card and shares just its name, so this
        // check fails if the deck is matched by id alone.
        EXPECT_NE(row["id"], Value("DECK_TWIN"));
    }
    EXPECT_EQ(cabinet_visible_ids(queue), (std::vector<std::string>{"DUST_LEGEND", "DUST_EPIC", "DUST_COMMON"}));
    EXPECT_EQ(cabinet_summary(Value::map({{"dust", 3200}}), cabinet_snapshot(), queue).balance_text,
              "900 / 3,200 dust");

    // Skipping the second moves the third and fourth up.
    queue.skip("DUST_EPIC");
    EXPECT_EQ(cabinet_visible_ids(queue), (std::vector<std::string>{"DUST_LEGEND", "DUST_COMMON", "DUST_RARE"}));

    // A refresh over a changed collection: more Rare copies put it first
    // among the rest; the skip stays.
    queue = cabinet_queue(cabinet_registry(), cabinet_snapshot(30), cabinet_kit::metadata(), cabinet_deck(), queue);
    EXPECT_EQ(queue.skipped(), cards::DustQueue::Skipped{"DUST_EPIC"});
    EXPECT_EQ(cabinet_visible_ids(queue), (std::vector<std::string>{"DUST_LEGEND", "DUST_RARE", "DUST_COMMON"}));

    // Skipping every visible card walks the list in order.
    std::vector<std::string> walked;
    // The loop ends because each skip takes the first card out of view. The id is copied into a
    // string first, so it does not depend on the list that skip changes. Five candidates less the
    // skipped Epic leave four steps.
    while (!queue.visible().items().empty()) {
        const std::string first = queue.visible().at(0)["id"].as_string();
        walked.push_back(first);
        queue.skip(first);
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"DUST_LEGEND", "DUST_RARE", "DUST_COMMON", "FILL_00"}));
    const CabinetSummary summary = cabinet_summary(Value::map({{"dust", 3200}}), cabinet_snapshot(), queue);
    // Candidates still exist but each one is skipped, which calls for a different note from having
    // no candidates at all.
    EXPECT_EQ(summary.empty_note, DUST_NOTE_CANDIDATES);

    // Skips of cards that stop being candidates survive too.
    const cards::DustQueue without_epic = cabinet_queue(
        cabinet_registry(), Value::map({{"version", 2}, {"region", "EU"}, {"cards", Value::list({})}}), cabinet_kit::metadata(),
        cabinet_deck(), queue);
    EXPECT_TRUE(without_epic.skipped().contains("DUST_EPIC"));
    // With no cards in the collection there are no candidates, so the note is DUST_NOTE_NONE even
    // though the carried-over skips are still stored.
    EXPECT_EQ(cabinet_summary(Value(), Value(), without_epic).empty_note, DUST_NOTE_NONE);
}

TEST(DustCabinetModel, RealDeckCardsAreNeverSuggested) {
    const Value metadata = cards::metadata_index(cards::test_support::real_cards());
    const cards::test_support::RealDeck& deck = cards::test_support::real_decks().front();
    Value::Items rows;
    std::set<std::string> names;
    for (const std::string& id : deck.cards) {
        // The name is stored beside the id because other cards with the same name must be kept out
        // too. The set holds case-folded names so that the check below ignores differences in
        // case.
        rows.push_back(Value::map({{"card_id", id}, {"name", metadata[id]["name"]}}));
        names.insert(case_fold(metadata[id]["name"].as_string()));
    }
    const Value visual = Value::map({{"cards", Value::list(rows)}});
    const cards::DustQueue queue =
        cabinet_queue(cards::test_support::real_registry(), cards::test_support::real_triple_collection(), metadata,
                      deck_cards(visual), cards::DustQueue(Value::list({})));
    // A large candidate list is required before the loop, which would otherwise pass without
    // checking anything if the queue were empty.
    ASSERT_GT(queue.candidates().size(), 1000U);
    ASSERT_EQ(queue.visible().size(), 3U);
    for (const Value& row : queue.candidates().items()) {
        EXPECT_EQ(std::find(deck.cards.begin(), deck.cards.end(), row["id"].as_string()), deck.cards.end());
        EXPECT_FALSE(names.contains(case_fold(row["name"].as_string())));
    }
    const CabinetSummary summary = cabinet_summary(Value::map({{"dust", 15000}}),
                                                   cards::test_support::real_triple_collection(), queue);
    EXPECT_EQ(summary.balance_text, "12,100 / 15,000 dust");
    EXPECT_EQ(summary.target_text, "2,900 dust needed");
}

TEST(CardsPageRules, WindowDecisions) {
    // A missing key, a null value and an empty name share the same fallback.
    EXPECT_EQ(dust_deck_name(Value::map({})), "Your deck");
    EXPECT_EQ(dust_deck_name(Value()), "Your deck");
    EXPECT_EQ(dust_deck_name(Value::map({{"deck", ""}})), "Your deck");
    EXPECT_EQ(dust_deck_name(Value::map({{"deck", "Aggro Rogue"}})), "Aggro Rogue");

    // Null means there was no usable card list. When a list is present, entries that are not maps
    // are dropped, so the stray 3 below disappears and the card row stays.
    EXPECT_TRUE(deck_cards(Value::map({})).is_null());
    EXPECT_TRUE(deck_cards(Value::map({{"cards", "x"}})).is_null());
    EXPECT_EQ(deck_cards(Value::map({{"cards", Value::list({Value::map({{"card_id", "A"}}), Value(3)})}})),
              Value::list({Value::map({{"card_id", "A"}})}));

    EXPECT_TRUE(should_retry_capture(Value::map({{"validated", true}})));
    EXPECT_FALSE(should_retry_capture(Value::map({{"validated", false}})));
    // The text "true" does not count; the flag has to be a real boolean.
    EXPECT_FALSE(should_retry_capture(Value::map({{"validated", "true"}})));
    EXPECT_FALSE(should_retry_capture(Value::map({})));
    EXPECT_FALSE(should_retry_capture(Value()));

    const Value advisor = Value::map({{"A", Value::map({{"name", "From catalog"}})}});
    const Value resolver = Value::map({{"A", Value::map({{"name", "Resolver"}})}, {"B", Value::map({{"name", "B"}})}});
    const Value bundled = Value::map({{"A", Value::map({{"name", "Bundled"}})}});
    const Value fetched = Value::map({{"C", Value::map({{"name", "C"}})}, {"A", Value::map({{"name", "Fetched"}})}});
    // A catalog passed by pointer is used as it is, with nothing merged in, so B and C from the
    // other sources do not appear.
    EXPECT_EQ(owned_card_metadata(&advisor, resolver, bundled, fetched), advisor);
    const Value merged = owned_card_metadata(nullptr, resolver, bundled, fetched);
    EXPECT_EQ(merged.size(), 3U);
    // Without a catalog the three sources are merged by id, and the fetched entry wins for A,
    // which appears in each of them. Sources that are not maps add nothing, so the last check ends
    // with an empty map rather than null.
    EXPECT_EQ(merged["A"]["name"], Value("Fetched"));
    EXPECT_EQ(merged["B"]["name"], Value("B"));
    EXPECT_EQ(merged["C"]["name"], Value("C"));
    EXPECT_EQ(owned_card_metadata(nullptr, Value(), Value("x"), Value()), Value::map({}));
}

}  // namespace
}  // namespace lorvane::collection
