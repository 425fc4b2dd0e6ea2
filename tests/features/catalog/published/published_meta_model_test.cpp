// The publication inspector's models over small publications written here
// and over the real card universe and its real deck codes.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/error.h"
#include "cards/real_card_data.h"
#include "features/catalog/published/published_meta_model.h"

namespace lorvane::catalog {
namespace {

using cards::test_support::real_decks;
using cards::test_support::real_registry;

Value pm_block(Value::Items a, Value::Items d = {}) {
    return Value::map({{"a", Value::list(std::move(a))}, {"d", Value::list(std::move(d))}});
}

Value pm_row(std::initializer_list<Value> values) { return Value::list(values); }

// A small publication: three archetypes (one automatic, one cold), decks,
// and one window/rank block.
Value pm_stats(Value blocks, Value::Items archetypes = {}, Value::Items decks = {}, Value extra = Value::map({})) {
    // An empty list stands for the default three, so this helper cannot build a publication
    // without archetypes. A row holds index, class, id, name and population, then optionally
    // source, provisional and captain; leaving out the last three brings their defaults into play.
    if (archetypes.empty()) {
        archetypes = {pm_row({0, "MAGE", 7, "", 120, "active"}), pm_row({1, "WARRIOR", 8, "Dragon Warrior", 334}),
                      pm_row({2, "PRIEST", 9, "Seed Priest", 0, "cold", true, "AAAA"})};
    }
    std::vector<Value::Entry> entries{{"version", 41},
                                      {"classifier_version", 12},
                                      {"universe_id", 7},
                                      {"windows", Value::list({"24h", "3d"})},
                                      {"ranks", Value::list({"legend_1_100", "custom_rank"})},
                                      {"archetypes", Value::list(std::move(archetypes))},
                                      {"decks", Value::list(std::move(decks))},
                                      {"stats", std::move(blocks)}};
    for (const auto& [key, value] : extra.as_map()) entries.emplace_back(key, value);
    return Value::map(std::move(entries));
}

// Blocks nest by window and then rank. The two keys used here are also the defaults of pm_counts,
// so a change to one helper needs the same change in the other.
Value pm_one_block(Value block) { return Value::map({{"24h", Value::map({{"legend_1_100", std::move(block)}})}}); }

const std::vector<CountRow>& pm_counts(const CountIndex& index, std::int64_t key, const char* window = "24h",
                                       const char* rank = "legend_1_100") {
    // Static, so that a miss can return a reference too. On a hit the reference points into the
    // index, which must outlive it.
    static const std::vector<CountRow> none;
    const auto found = index.find({window, rank, key});
    return found != index.end() ? found->second : none;
}

TEST(PublishedMetaModel, ArchetypeRowsNamesAndSubtitles) {
    const PublishedMetaModel model = build_published_meta_model(pm_stats(Value::map({})), Value::map({}));
    ASSERT_EQ(model.archetypes.size(), 3U);
    const Value& automatic = model.archetypes.at(0);
    // A blank name is replaced: this active row gives its class and id, "Uncharted Mage #7", while
    // the cold row with id 0 further down reads "Archetype #0".
    EXPECT_EQ(automatic["name"], Value("Uncharted Mage #7"));
    EXPECT_EQ(automatic["name_status"], Value("automatic"));
    EXPECT_EQ(automatic["provisional"], Value(false));
    EXPECT_EQ(published_archetype_model(automatic, {}, "", {}, false).subtitle,
              "Mage \u00b7 Automatically detected \u00b7 120 current games \u00b7 name pending");
    EXPECT_EQ(published_archetype_caption(automatic), "Archetype #7 \u00b7 120 current games");

    // Five values only: active, not provisional, no captain; a proper name is named.
    const Value& five = model.archetypes.at(1);
    EXPECT_EQ(five["source"], Value("active"));
    EXPECT_EQ(five["provisional"], Value(false));
    EXPECT_EQ(five["captain"], Value(""));
    EXPECT_EQ(five["name_status"], Value("named"));
    EXPECT_EQ(published_archetype_model(five, {}, "", {}, false).subtitle,
              "Warrior \u00b7 Archetype #8 \u00b7 334 current games");

    const Value& cold = model.archetypes.at(2);
    EXPECT_EQ(cold["provisional"], Value(true));
    EXPECT_EQ(published_archetype_caption(cold), "Cold start #9 \u00b7 provisional opponent target");
    // The seed in the row's eighth value is passed as the leader mask. With no member decks there
    // is a note instead of a member heading, and the last argument asks for a first selection that
    // cannot be made.
    const PublishedArchetypeModel cold_model = published_archetype_model(cold, {}, "AAAA", {}, true);
    EXPECT_EQ(cold_model.subtitle, "Priest \u00b7 Cold start #9 \u00b7 provisional fallback");
    EXPECT_EQ(cold_model.leader_heading, "COLD START SEED");
    EXPECT_EQ(cold_model.leader["title"], Value("Cold start seed"));
    EXPECT_EQ(cold_model.member_heading, "");
    EXPECT_EQ(cold_model.empty_cold_note, "No player decks observed for this cold archetype yet");
    EXPECT_FALSE(cold_model.select_first_member);

    // Class keys read with only their first letter upper case; a cold row of
    // five values with "cold" source from the sixth gets the provisional default.
    const PublishedMetaModel other = build_published_meta_model(
        pm_stats(Value::map({}), {pm_row({4, "DEMONHUNTER", 3, "Aggro Demon Hunter", 1204}),
                                  pm_row({5, "ROGUE", 0, "", 5, "cold"})}),
        Value::map({}));
    EXPECT_TRUE(published_archetype_model(other.archetypes.at(0), {}, "", {}, false).subtitle.starts_with("Demon Hunter"));
    EXPECT_EQ(published_archetype_caption(other.archetypes.at(0)), "Archetype #3 \u00b7 1,204 current games");
    // Only six values: the source "cold" by itself makes the row provisional.
    EXPECT_EQ(other.archetypes.at(1)["provisional"], Value(true));
    EXPECT_EQ(other.archetypes.at(1)["name"], Value("Archetype #0"));
}

TEST(PublishedMetaModel, MalformedNumbersReachTheCaller) {
    struct Case {
        Value::Items archetypes;
        Value::Items decks;
        const char* message;
    };
    // Each case breaks one number: population, index and id of an archetype, then population and
    // archetype index of a deck. The message quotes the value as given, and null reads as None.
    const std::vector<Case> cases{
        {{pm_row({0, "MAGE", 7, "Tempo", "x"})}, {}, "Invalid published number: x"},
        {{pm_row({"?", "MAGE", 7, "Tempo", 5})}, {}, "Invalid published number: ?"},
        {{pm_row({0, "MAGE", Value(), "Tempo", 5})}, {}, "Invalid published number: None"},
        {{pm_row({0, "MAGE", 7, "Tempo", 5})}, {pm_row({0, 0, "AAAA", "many"})}, "Invalid published number: many"},
        {{pm_row({0, "MAGE", 7, "Tempo", 5})}, {pm_row({0, "zero", "AAAA", 1})}, "Invalid published number: zero"},
    };
    for (const Case& item : cases) {
        try {
            (void)build_published_meta_model(pm_stats(Value::map({}), item.archetypes, item.decks), Value::map({}));
            // Reached only if nothing was thrown; another exception type would pass the handler by
            // and fail the test by itself.
            ADD_FAILURE() << item.message;
        } catch (const ValueError& error) {
            EXPECT_EQ(std::string(error.what()), item.message);
        }
    }
    // Short rows are skipped rather than read.
    const PublishedMetaModel skipped = build_published_meta_model(
        pm_stats(Value::map({}), {pm_row({0, "MAGE", 7, "x"}), pm_row({1, "MAGE", 8, "Tempo", 3})},
                 {pm_row({0, 1, "AAAA"})}),
        Value::map({}));
    // The first archetype row has four values and ends before its population; the deck row ends
    // before its population as well. Both vanish without an error, unlike a full-length row with a
    // bad number.
    EXPECT_EQ(skipped.archetypes.size(), 1U);
    EXPECT_EQ(skipped.decks.size(), 0U);
}

TEST(PublishedMetaModel, CountsFromBothPerspectivesAndDirectedDecks) {
    // Each "a" row is published from one side and read into both. 3 against 5 at 10-4 also gives 5
    // against 3 at 4-10, while the mirror 3 against 3 is entered once, not doubled to 12-12. The
    // two rows of 1 against 2, 3-1 and 2-4, make 5-5.
    const Value block = pm_block(
        {pm_row({3, 5, 10, 4}), pm_row({3, 3, 6, 6}), pm_row({1, 2, 3, 1}), pm_row({1, 2, 2, 4}),
         pm_row({7, 8, -1, 5}), pm_row({7, 8, 0, 0}), pm_row({7, 8, "x", 2}), pm_row({7, 8, 1})},
        {pm_row({11, 5, 2, 1}), pm_row({11, 5, 2, 1}), pm_row({12, "y", 1, 1})});
    const PublishedMetaModel model = build_published_meta_model(pm_stats(pm_one_block(block)), Value::map({}));

    EXPECT_EQ(pm_counts(model.archetype_counts, 3), (std::vector<CountRow>{{5, 10, 4}, {3, 6, 6}}));
    EXPECT_EQ(pm_counts(model.archetype_counts, 5), (std::vector<CountRow>{{3, 4, 10}}));
    // Repeated pairs add up before the reverse is made.
    EXPECT_EQ(pm_counts(model.archetype_counts, 1), (std::vector<CountRow>{{2, 5, 5}}));
    EXPECT_EQ(pm_counts(model.archetype_counts, 2), (std::vector<CountRow>{{1, 5, 5}}));
    // Negative, empty, unreadable and short rows are dropped.
    EXPECT_TRUE(pm_counts(model.archetype_counts, 7).empty());
    EXPECT_TRUE(pm_counts(model.archetype_counts, 8).empty());
    // Deck rows stay directed and repeated as published.
    EXPECT_EQ(pm_counts(model.deck_counts, 11), (std::vector<CountRow>{{5, 2, 1}, {5, 2, 1}}));
    // The opponent "y" is no number, so the row is dropped here, whereas a bad number in the
    // archetype or deck lists is an error.
    EXPECT_TRUE(pm_counts(model.deck_counts, 12).empty());
    // Archetype and deck counts are two indexes with the same key shape; deck 11 must not show up
    // among the archetypes.
    EXPECT_FALSE(model.archetype_counts.contains({"24h", "legend_1_100", 11}));
    EXPECT_TRUE(model.has_deck_stats);

    // Blocks that are not maps are passed over; empty "d" lists give no deck statistics.
    const Value odd = Value::map({{"24h", Value::map({{"legend_1_100", pm_block({pm_row({1, 2, 1, 1})})},
                                                      {"custom_rank", Value::list({})}})},
                                  {"3d", Value("nothing")}});
    const PublishedMetaModel plain = build_published_meta_model(pm_stats(odd), Value::map({}));
    EXPECT_FALSE(plain.has_deck_stats);
    EXPECT_EQ(pm_counts(plain.archetype_counts, 2), (std::vector<CountRow>{{1, 1, 1}}));
}

TEST(PublishedMetaModel, DeckGroupsStatusAndArtifactLines) {
    const PublishedMetaModel model = build_published_meta_model(
        pm_stats(pm_one_block(pm_block({})), {},
                 {pm_row({4, 1, "AAAA", 40}), pm_row({2, 1, "AAEA", 90}), pm_row({3, 1, "AAIA", 40}),
                  pm_row({9, 0, "AAMA", 1})},
                 Value::map({{"cold_rebinding", Value::map({{"rebound_games", 1204}, {"residual_cold_games", 96}})}})),
        Value::map({{"card_universe_version", 7}}));
    std::vector<std::int64_t> order;
    for (const Value& deck : model.decks_by_archetype.at(1)) order.push_back(deck["i"].as_int());
    // Falling population, then rising index: 90 puts deck 2 first, and decks 3 and 4 with 40 each
    // follow by index, against their published order.
    EXPECT_EQ(order, (std::vector<std::int64_t>{2, 3, 4}));
    EXPECT_EQ(model.decks.size(), 4U);
    // Universe 7 of the publication equals the local card_universe_version, hence "ready". The
    // default rows give two active archetypes and one cold.
    EXPECT_EQ(model.status,
              "R2 stats v41 \u00b7 classifier v12 \u00b7 2 active + 1 cold archetypes \u00b7 4 published decks "
              "\u00b7 1,204 cold games rebound \u00b7 card universe ready");
    EXPECT_EQ(model.artifact_meta, "v41 \u00b7 U7 \u00b7 rebound 1,204 \u00b7 cold residual 96");
    EXPECT_EQ(model.windows, (std::vector<std::string>{"24h", "3d"}));
    // A rank without a known label shows its key, so a new cohort still appears.
    EXPECT_EQ(model.ranks, (std::vector<RankLabel>{{"Top 100", "legend_1_100"}, {"custom_rank", "custom_rank"}}));
    EXPECT_FALSE(model.has_deck_stats);

    struct Case {
        Value stats_extra;
        Value registry;
        const char* ending;
    };
    // The registry may give its universe as universe_id instead of card_universe_version. A
    // missing local universe reads as a dash, a null required one as 0, and the text "7" matches
    // the number 7.
    const std::vector<Case> cases{
        {Value::map({{"universe_id", 12}}), Value::map({}), "card universe U12 required; local U\u2014"},
        {Value::map({{"universe_id", 12}}), Value::map({{"universe_id", 7}}), "card universe U12 required; local U7"},
        {Value::map({{"universe_id", Value()}}), Value::map({{"universe_id", 7}}),
         "card universe U0 required; local U7"},
        {Value::map({{"universe_id", "7"}}), Value::map({{"universe_id", 7}}), "card universe ready"},
    };
    for (const Case& item : cases) {
        // Copies the entries, because the publication they are read from is a temporary that ends
        // with this statement.
        std::vector<Value::Entry> entries = pm_stats(Value::map({})).as_map().entries();
        // The base already has universe_id 7; the entry appended later is the one that counts.
        for (const auto& [key, value] : item.stats_extra.as_map()) entries.emplace_back(key, value);
        const std::string status = build_published_meta_model(Value::map(entries), item.registry).status;
        EXPECT_TRUE(status.ends_with(item.ending)) << status;
    }
    // An empty publication still gives a full status line. The missing universe counts as 0 and
    // does not match a missing local one.
    const PublishedMetaModel bare = build_published_meta_model(Value::map({}), Value::map({}));
    EXPECT_EQ(bare.status,
              "R2 stats v\u2014 \u00b7 classifier v\u2014 \u00b7 0 active + 0 cold archetypes \u00b7 0 published decks "
              "\u00b7 0 cold games rebound \u00b7 card universe U0 required; local U\u2014");
}

TEST(PublishedMetaModel, SummariesRowModelsAndSelectionLines) {
    struct Case {
        std::int64_t wins;
        std::int64_t losses;
        std::optional<std::int64_t> population;
        bool leader;
        const char* text;
    };
    // Population and results are independent parts joined by a dot. 7-3 gives 70.0% of 10 games.
    // Without games a deck says so, but a leader leaves that part out, and with no population
    // either its text is blank.
    for (const Case& item : std::vector<Case>{
             {7, 3, 1204, false, "1,204 current population \u00b7 70.0% \u00b7 10 games in selected view"},
             {0, 0, 50, false, "50 current population \u00b7 No matchup games in selected view"},
             {0, 0, 50, true, "50 current population"},
             {0, 0, std::nullopt, true, ""},
             {0, 0, std::nullopt, false, "No matchup games in selected view"},
             {1, 2, std::nullopt, true, "33.3% \u00b7 3 games in selected view"},
         }) {
        EXPECT_EQ(published_deck_summary(item.wins, item.losses, item.population, item.leader), item.text);
    }

    const DeckRowModel leader = published_deck_row_model(Value::map({{"deck_code", "AAE"}}), 0, true);
    EXPECT_EQ(leader.badge, "LEADER");
    EXPECT_EQ(leader.title, "Classifier leader");
    EXPECT_TRUE(leader.can_copy);
    EXPECT_EQ(leader.summary, "");
    // Missing losses count as 0, so one win reads 100.0% of 1 game. The null deck code is what
    // turns copying off.
    const DeckRowModel member =
        published_deck_row_model(Value::map({{"population", 9}, {"deck_code", Value()}, {"wins", 1}}), 3, false);
    EXPECT_EQ(member.badge, "#3");
    EXPECT_EQ(member.title, "Published deck #3");
    EXPECT_FALSE(member.can_copy);
    EXPECT_EQ(member.summary, "9 current population \u00b7 100.0% \u00b7 1 games in selected view");

    EXPECT_EQ(published_selection_meta(Value::map({{"title", "Published deck #1"}, {"deck_code", "AAE"}}), "24h",
                                       "Top 100"),
              std::make_pair(std::string("Published deck #1"), std::string("24h \u00b7 Top 100 \u00b7 copy ready")));
    // Blank window and rank become dashes and a missing title gets a default; the last part
    // depends on whether there is a deck code.
    EXPECT_EQ(published_selection_meta(Value::map({}), "", ""),
              std::make_pair(std::string("Selected deck"),
                             std::string("\u2014 \u00b7 \u2014 \u00b7 deck code unavailable until matching card "
                                         "universe is synced")));
}

TEST(PublishedMetaModel, LeadersVisualsAndDeckCodes) {
    const auto& decks = real_decks();
    ASSERT_GE(decks.size(), 3U);
    const Value& registry = real_registry();
    // The visual looks cards up by their id, so the card list is turned into a map under those
    // ids.
    const Value metadata = [] {
        std::vector<Value::Entry> rows;
        for (const Value& card : cards::test_support::real_cards().items()) rows.emplace_back(card["id"].as_string(), card);
        return Value::map(std::move(rows));
    }();
    // The heroes of the real decks' classes, from their own codes.
    std::vector<Value::Entry> hero_entries;
    // Each hero id is read from a real deck code, so the heroes match the classes in the data.
    for (const auto& deck : decks) hero_entries.emplace_back(deck.class_name, cards::read_deck_code(deck.code).hero_dbf);
    const Value heroes = Value::map(std::move(hero_entries));

    const auto& real = decks.front();
    const std::string mask = base64_encode(hex_decode(real.mask));
    const Value visual = published_deck_visual(mask, real.class_name, registry, metadata, heroes);
    EXPECT_EQ(visual["cards"].size() > 0, true);
    std::int64_t copies = 0;
    for (const Value& card : visual["cards"].items()) copies += card["copies"].as_int();
    EXPECT_EQ(copies, 30);
    ASSERT_TRUE(visual["deck_code"].is_string());
    // Compares the number of distinct cards, not the code text, which need not be identical for
    // the same list.
    EXPECT_EQ(cards::read_deck_code(visual["deck_code"].as_string()).entries.size(),
              cards::read_deck_code(real.code).entries.size());
    EXPECT_EQ(visual["class"], Value(real.class_name));

    // Not base64, or base64 that fits no universe: no cards and no code, never an error.
    for (const std::string& bad : {std::string("%%%"), std::string("AAE"), mask}) {
        // The last value of bad is the good mask, which fails only for lack of a registry. The
        // choice yields a temporary, and binding it to a const reference keeps it alive for this
        // pass.
        const Value& where = bad == mask ? Value::map({}) : registry;
        const Value broken = published_deck_visual(bad, real.class_name, where, metadata, heroes);
        EXPECT_EQ(broken["cards"].size(), 0U) << bad;
        EXPECT_TRUE(broken["deck_code"].is_null()) << bad;
    }
    // Cards without a hero give cards without a code.
    const Value no_hero = published_deck_visual(mask, real.class_name, registry, metadata, Value::map({}));
    // The two halves fail separately: cards need the mask and the registry, the code needs a hero
    // of the class as well.
    EXPECT_GT(no_hero["cards"].size(), 0U);
    EXPECT_TRUE(no_hero["deck_code"].is_null());
    const Value empty = published_deck_visual("", "MAGE", registry, metadata, heroes);
    EXPECT_EQ(empty["cards"].size(), 0U);

    // Leader masks: the classifier row of the archetype's id (rows with
    // non-integer ids passed over), a cold archetype's own captain.
    const Value classifier = Value::map(
        {{"classes", Value::map({{"MAGE", Value::map({{"archetypes", Value::list({
                                                           Value::map({{"id", "x"}, {"captain", "WRONG"}}),
                                                           Value::map({{"id", 7.5}, {"captain", "HALF"}}),
                                                           Value::map({{"id", 7}, {"captain", mask}}),
                                                       })}})}})}});
    // Both rows have the id 7, which the classifier knows, so the source decides: the active row
    // takes the classifier's captain and the cold one keeps its own "SEED". A class the classifier
    // lacks gives a blank mask.
    const Value active = Value::map({{"i", 0}, {"class", "MAGE"}, {"id", 7}, {"source", "active"}, {"captain", ""}});
    const Value cold = Value::map({{"i", 1}, {"class", "MAGE"}, {"id", 7}, {"source", "cold"}, {"captain", "SEED"}});
    EXPECT_EQ(published_leader_mask(active, classifier), mask);
    EXPECT_EQ(published_leader_mask(cold, classifier), "SEED");
    EXPECT_EQ(published_leader_mask(Value::map({{"class", "ROGUE"}, {"id", 7}}), classifier), "");

    // An archetype model whose leader is its first deck; a leader mask no deck has.
    const std::map<std::string, Value> visuals{{mask, visual}, {"%%%", published_deck_visual("%%%", "MAGE", registry, metadata, heroes)}};
    const Value entry = Value::map({{"i", 0}, {"class", "MAGE"}, {"id", 7}, {"name", "Tempo Mage"}, {"population", 5},
                                    {"name_status", "named"}, {"source", "active"}, {"provisional", false}, {"captain", ""}});
    // Decks carry only their mask; cards and code are looked up in visuals under it. The second
    // mask has a visual without a code.
    const std::vector<Value> members{Value::map({{"i", 4}, {"archetype_i", 0}, {"mask", mask}, {"population", 90}}),
                                     Value::map({{"i", 6}, {"archetype_i", 0}, {"mask", "%%%"}, {"population", 40}})};
    const PublishedArchetypeModel shown = published_archetype_model(entry, members, mask, visuals, true);
    EXPECT_EQ(shown.title, "Tempo Mage");
    EXPECT_EQ(shown.leader_heading, "CLASSIFIER LEADER");
    EXPECT_EQ(shown.member_heading, "CURRENT PUBLISHED DECKS");
    // The leader mask equals that of deck 4, so the leader takes over that deck's index and its
    // population 90, not the archetype's 5.
    EXPECT_EQ(shown.leader["population"], Value(90));
    EXPECT_EQ(shown.leader["deck_i"], Value(4));
    EXPECT_EQ(shown.leader["kind"], Value("leader"));
    EXPECT_EQ(shown.leader["deck_code"], visual["deck_code"]);
    ASSERT_EQ(shown.decks.size(), 2U);
    // Numbers in titles count positions from 1; the published index is kept apart in deck_i.
    EXPECT_EQ(shown.decks[1]["title"], Value("Published deck #2"));
    EXPECT_EQ(shown.decks[1]["deck_i"], Value(6));
    EXPECT_TRUE(shown.decks[1]["deck_code"].is_null());
    EXPECT_TRUE(shown.select_first_member);
    // The last argument has to allow the selection; members alone are not enough.
    EXPECT_FALSE(published_archetype_model(entry, members, mask, visuals, false).select_first_member);
    const auto selection = published_selection_meta(shown.decks[1], "24h", "Top 100");
    EXPECT_TRUE(selection.second.ends_with(" \u00b7 deck code unavailable until matching card universe is synced"));

    // A leader mask that no member has still gives a leader, but its null population and deck_i
    // keep it from borrowing another deck's numbers.
    const PublishedArchetypeModel stray = published_archetype_model(entry, members, "AAAA", visuals, true);
    EXPECT_TRUE(stray.leader["population"].is_null());
    EXPECT_TRUE(stray.leader["deck_i"].is_null());
    EXPECT_EQ(published_deck_row_model(stray.leader, 0, true).summary, "");
}

TEST(PublishedMetaModel, StatsModelsAndMatchupCells) {
    // Archetype 0 has 5-5 against 2 and 30-10 against 4; deck 11 has 3-1 against 1, the cold one.
    const Value block = pm_block({pm_row({0, 2, 5, 5}), pm_row({0, 4, 30, 10})}, {pm_row({11, 1, 3, 1})});
    const PublishedMetaModel model = build_published_meta_model(
        pm_stats(pm_one_block(block),
                 {pm_row({0, "MAGE", 7, "Tempo Mage", 50}), pm_row({1, "PRIEST", 9, "Seed", 0, "cold"}),
                  pm_row({2, "ROGUE", 3, "Miracle", 10}), pm_row({4, "HUNTER", 5, "Face", 10})}),
        Value::map({}));
    // The kind decides which counts are read: a leader goes by archetype_i into the archetype
    // counts, a deck by deck_i into the deck counts. The third selection has a null deck_i and so
    // finds neither.
    const Value leader =
        Value::map({{"kind", "leader"}, {"archetype_i", 0}, {"population", 50}, {"deck_i", Value()}, {"deck_code", "X"}});
    const Value member = Value::map({{"kind", "deck"}, {"deck_i", 11}, {"population", 7}});
    const Value unknown = Value::map({{"kind", "deck"}, {"deck_i", Value()}});

    const PublishedStatsModel leader_view = published_stats_model(
        model.archetypes, model.archetype_counts, model.deck_counts, leader, {leader, member, unknown}, "24h",
        "legend_1_100", "24h \u00b7 Top 100 \u00b7 copy ready");
    ASSERT_EQ(leader_view.matchups.size(), 2U);
    // Ordered by games, 40 before 10, although the block has them the other way round.
    EXPECT_EQ(leader_view.matchups[0], (MatchupCell{"Face", "30", "10", "75.0%"}));
    EXPECT_EQ(leader_view.matchups[1], (MatchupCell{"Miracle", "5", "5", "50.0%"}));
    ASSERT_EQ(leader_view.summaries.size(), 3U);
    // 35 wins of 50 games over both opponents give 70.0%; for the member it is 3 of 4.
    EXPECT_EQ(leader_view.summaries[0], "50 current population \u00b7 70.0% \u00b7 50 games in selected view");
    EXPECT_EQ(leader_view.summaries[1], "7 current population \u00b7 75.0% \u00b7 4 games in selected view");
    // Nothing, rather than a text about no games, since there is no index to count by. The entry
    // itself remains, so summaries stay in step with the decks passed in.
    EXPECT_EQ(leader_view.summaries[2], std::nullopt);
    EXPECT_EQ(leader_view.detail_meta, "24h \u00b7 Top 100 \u00b7 copy ready");

    // A member's directed rows: a cold opponent marked; another window has none.
    const PublishedStatsModel member_view = published_stats_model(
        model.archetypes, model.archetype_counts, model.deck_counts, member, {member}, "24h", "legend_1_100", "x");
    EXPECT_EQ(member_view.matchups, (std::vector<MatchupCell>{{"Seed  [COLD]", "3", "1", "75.0%"}}));
    const PublishedStatsModel empty_view = published_stats_model(
        model.archetypes, model.archetype_counts, model.deck_counts, member, {member}, "3d", "legend_1_100",
        "");
    EXPECT_TRUE(empty_view.matchups.empty());
    // The blank detail text passed in gives way to the notice, and the population stays although
    // the window has no counts.
    EXPECT_EQ(empty_view.detail_meta, "no deck-level games for this window/rank");
    EXPECT_EQ(empty_view.summaries[0], "7 current population \u00b7 No matchup games in selected view");
    // No selection at all is allowed and gives no rows, like a deck without an index.
    EXPECT_TRUE(published_stats_rows(model.archetype_counts, model.deck_counts, Value(), "24h", "legend_1_100").empty());
    EXPECT_TRUE(published_stats_rows(model.archetype_counts, model.deck_counts, unknown, "24h", "legend_1_100").empty());

    // Unknown opponents by index; equal games keep their order; no games read 0.0%.
    EXPECT_EQ(published_matchup_cells(model.archetypes, {{9, 1, 1}, {2, 0, 2}, {4, 0, 0}}),
              (std::vector<MatchupCell>{{"Archetype #9", "1", "1", "50.0%"},
                                        {"Miracle", "0", "2", "0.0%"},
                                        {"Face", "0", "0", "0.0%"}}));
    // Element 1 of a cell is the wins; counts are grouped in thousands.
    EXPECT_EQ(published_matchup_cells(model.archetypes, {{2, 1200, 34}})[0][1], "1,200");
}

}  // namespace
}  // namespace lorvane::catalog
