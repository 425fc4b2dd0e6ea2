// The book's decisions without widgets: the class a page shows, the spine
// texts, the order of the vote steps, the notes and the revision ledger plan.
#include "features/catalog/book/catalog_book_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "runtime/page_queries.h"

namespace lorvane::catalog {
namespace {

Value rules_test_entry(const std::string& cls) { return Value::map({{"key", cls + "-1"}, {"cls", cls}}); }

TEST(CatalogBookRules, ShownClassAndSpines) {
    // WARRIOR is listed first on purpose, so a fallback that took the first entry and not the
    // first class in CLASS_NAMES order would be noticed.
    const Value edition = Value::map({{"entries", Value::list({rules_test_entry("WARRIOR"), rules_test_entry("MAGE")})},
                                      {"extended_entries", Value::list({rules_test_entry("PRIEST")})}});
    EXPECT_EQ(shown_class(edition, "archetypes", "WARRIOR"), "WARRIOR");
    // CLASS_NAMES order: MAGE comes before WARRIOR.
    EXPECT_EQ(shown_class(edition, "archetypes", "ROGUE"), "MAGE");
    // MAGE has an archetype entry but no extended one. The section picks the list to search, so
    // the class falls back to PRIEST.
    EXPECT_EQ(shown_class(edition, "extended", "MAGE"), "PRIEST");
    // With no entries at all the requested MAGE is not kept; the result is ROGUE.
    EXPECT_EQ(shown_class(Value::map({}), "archetypes", "MAGE"), "ROGUE");
    // The first argument is the version and the second the position in the library, where 0 reads
    // Latest and 1 reads Archive. A version of "local" is text and gets no ordinal.
    EXPECT_EQ(spine_text(3, 0), "3rd edition \u00b7 Latest");
    EXPECT_EQ(spine_text(2, 1), "2nd edition \u00b7 Archive");
    EXPECT_EQ(spine_text("local", 0), "Local edition \u00b7 Latest");
}

TEST(CatalogBookRules, VoteStepsAreTriedInOrder) {
    struct Case {
        RenderInputs inputs;
        RenderStep step;
    };
    // Flags not named in a case keep their defaults. A hidden page with an engine waits, but one
    // without an engine still renders its snapshot. A snapshot also wins over a selected exact
    // deck. The exact query runs in the background when it has a ticket and otherwise falls to
    // recipe_now, as does a recipe result without inputs.
    const std::vector<Case> cases{
        {{.visible = false, .has_engine = true, .has_snapshot = true}, RenderStep::deferred},
        {{.visible = false, .has_engine = false, .has_snapshot = true}, RenderStep::global_standalone},
        {{.visible = true, .has_engine = true, .has_snapshot = true}, RenderStep::global_background},
        {{.visible = true, .exact_selected = true, .has_exact_query = true, .has_ticket = true},
         RenderStep::exact_background},
        {{.visible = true, .has_snapshot = true, .exact_selected = true, .has_exact_query = true, .has_ticket = true},
         RenderStep::global_standalone},
        {{.visible = true, .exact_selected = true, .has_exact_query = true}, RenderStep::recipe_now},
        {{.visible = true, .has_inputs = true, .has_recipe_context = true}, RenderStep::recipe_background},
        {{.visible = true, .has_inputs = true, .has_recipe_result = true}, RenderStep::request_evidence},
        {{.visible = true, .has_inputs = false, .has_recipe_result = true}, RenderStep::recipe_now},
        {{.visible = true, .has_inputs = true}, RenderStep::recipe_now},
    };
    // The index is printed on failure because the cases have no names.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(render_step(cases[i].inputs), cases[i].step) << i;

    EXPECT_EQ(vote_note(VoteTag::global, "Diamond + Legend 1001+", "Last 3 days", 2),
              "Recorded sources \u00b7 Derazaz Final / Health \u00b7 Diamond + Legend 1001+ \u00b7 Last 3 days");
    // The last argument is the edition's position. It changes the recipe note, where 0 speaks of
    // archetypes and 1 of archived cards.
    EXPECT_EQ(vote_note(VoteTag::recipe, "", "", 0), "Current evidence \u00b7 all archetypes");
    EXPECT_EQ(vote_note(VoteTag::recipe, "", "", 1), "Current evidence \u00b7 archived cards");
    EXPECT_EQ(vote_note(VoteTag::exact, "", "", 1), "Current exact deck evidence");
    EXPECT_EQ(vote_error_note("boom"), "Unable to update matchup evidence: boom");

    const auto query = catalog_page_query(true, "top100", "24h", "extended", 1, Value("k"),
                                          Value::list({Value::map({{"key", "a"}}), Value::map({{"key", "b"}})}));
    EXPECT_EQ(query->values()["source"], Value("global"));
    EXPECT_EQ(query->values()["edition"], Value(1));
    // Just the keys of the opponents enter the query, in their given order and as a tuple.
    EXPECT_EQ(query->values()["opponents"], Value::tuple({"a", "b"}));
}

TEST(CatalogBookRules, DifferencesPlan) {
    const auto edition = [](const Value& version) { return Value::map({{"version", version}}); };
    const Value editions = Value::list({edition(3), edition(2)});
    // The editions run from newest to oldest, so the predecessor of position 0 is the saved
    // edition at position 1 and nothing has to be fetched.
    EXPECT_EQ(differences_plan(editions, 0, false).kind, DifferencesPlan::Kind::saved_predecessor);
    EXPECT_EQ(differences_plan(editions, 0, false).predecessor, 1U);
    // Version 2 is the last one saved, but its number shows that an earlier edition exists. The
    // true flag allows fetching it; the final check passes false and gets the first-edition text
    // instead.
    const DifferencesPlan fetch = differences_plan(editions, 1, true);
    EXPECT_EQ(fetch.kind, DifferencesPlan::Kind::fetch);
    EXPECT_EQ(fetch.html,
              "<h2>Opening the previous edition\u2026</h2><p>Riraz is fetching the preceding public catalog. The "
              "library remains available while it loads.</p>");
    // Fetching is allowed here and still refused: version 1 has nothing before it, "local" has no
    // number, and "2" is text and is not read as the number 2.
    for (const Value& version : {Value(1), Value("local"), Value("2")}) {
        const DifferencesPlan first = differences_plan(Value::list({edition(version)}), 0, true);
        EXPECT_EQ(first.kind, DifferencesPlan::Kind::first_edition) << text_form(version);
        EXPECT_EQ(first.html,
                  "<h2>First available edition</h2><p>No preceding edition has been saved on this device yet. New "
                  "public catalog editions will be preserved automatically.</p>");
    }
    EXPECT_EQ(differences_plan(editions, 1, false).kind, DifferencesPlan::Kind::first_edition);
}

}  // namespace
}  // namespace lorvane::catalog
