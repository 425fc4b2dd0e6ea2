/*
 * Pins how placeholder deck names are recognised and replaced by labels built from the class.
 * automatic_name judges the name alone, presentation_name picks a label that also depends on the
 * opponent flag, and display_name adds the numeric id when class, id and source allow it. Each
 * test runs a table in a loop, and SCOPED_TRACE names the failing row.
 */
#include "publications/archetype_labels.h"

#include <gtest/gtest.h>

#include <string>

namespace lorvane::publications {
namespace {

TEST(ArchetypeLabels, AutomaticNames) {
    // Outer white space and letter case are ignored, but inner spacing is not: the two spaces in
    // "unidentified  deck" make it an ordinary name. "Unknown Deck" is not automatic here,
    // although presentation_name does replace it.
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"  Unknown ", true},
        {"UNIDENTIFIED DECK", true},
        {"\u00A0unknown\u2003", true},  // Unicode white space is trimmed
        {"Unknown Deck", false},
        {"Big Mage", false},
        {"unidentified  deck", false},
    };
    for (const auto& [name, automatic] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(automatic_name(name), automatic);
    }
    EXPECT_EQ(POLICY, "uncharted-class-id-v1");
}

TEST(ArchetypeLabels, PresentationNames) {
    struct Case {
        const char* name;
        const char* cls;
        bool opponent;
        const char* shown;
    };
    // The flag matters for placeholders; a real name comes back trimmed either way. An empty or
    // unlisted class gives the generic opponent label. A name starting with "Uncharted" is rebuilt
    // when white space and then text on a single line follow it, so "Uncharted" and
    // "UnchartedMage" stay as they are.
    const Case cases[] = {
        {"  Unidentified DECK ", "demon_hunter", true, "Uncharted Demon Hunter"},
        {"  Unidentified DECK ", "demon_hunter", false, "New Archetype"},
        {"unknown", "", true, "Uncharted opponent"},
        {"unknown", "XYZ", true, "Uncharted opponent"},
        {"Unknown Deck", "MAGE", true, "Uncharted Mage"},
        {"new ARCHETYPE", "Death Knight", true, "Uncharted Death Knight"},
        {"Uncharted Mage #17", "MAGE", true, "Uncharted Mage"},
        {"Unidentified\u00A0Deck", "MAGE", true, "Uncharted Mage"},
        {"uncharted\u3000x", "mage", true, "Uncharted Mage"},
        {"Uncharted\nMage", "MAGE", true, "Uncharted Mage"},
        {"Uncharted Mage\n#17", "MAGE", true, "Uncharted Mage\n#17"},  // the rest stays on one line
        {"UnchartedMage", "MAGE", true, "UnchartedMage"},
        {"Uncharted", "MAGE", true, "Uncharted"},
        {" Big Spell Mage ", "MAGE", true, "Big Spell Mage"},
        {" Big Spell Mage ", "MAGE", false, "Big Spell Mage"},
        {"unknown", "\u017Fhaman", true, "Uncharted Shaman"},  // full upper case: long s is S
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.cls);
        EXPECT_EQ(presentation_name(c.name, c.cls, c.opponent), c.shown);
    }
    // Leaving out the class and the flag gives the label for the non-opponent case.
    EXPECT_EQ(presentation_name(" unknown "), NEW_ARCHETYPE);
    EXPECT_EQ(presentation_name("unknown", "", true), UNCHARTED_OPPONENT);
}

TEST(ArchetypeLabels, DisplayNames) {
    struct Case {
        const char* name;
        const char* cls;
        Value id;
        const char* source;
        const char* shown;
    };
    // The id must read as a positive integer: " 17 " works as text, while 0, -3, "x" and null
    // leave the name alone, as does the source "cold". The class is matched more strictly than in
    // presentation_name, since DEATH_KNIGHT with an underscore is not accepted. "Archetype #12"
    // counts as a real name.
    const Case cases[] = {
        {"unknown", "MAGE", 17, "active", "Uncharted Mage #17"},
        {"unknown", "MAGE", "17", "active", "Uncharted Mage #17"},
        {"unknown", "MAGE", " 17 ", "active", "Uncharted Mage #17"},
        {"unknown", "MAGE", 17, "cold", "unknown"},
        {"unknown", "MAGE", 0, "active", "unknown"},
        {"unknown", "MAGE", -3, "active", "unknown"},
        {"unknown", "MAGE", "x", "active", "unknown"},
        {"unknown", "MAGE", Value(), "active", "unknown"},
        {"unknown", "DEATH_KNIGHT", 17, "active", "unknown"},
        {"unknown", "death knight", 17, "active", "Uncharted Death Knight #17"},
        {"", "MAGE", 12, "active", "Uncharted Mage #12"},
        {" Unidentified Deck ", "rogue", 7, "active", "Uncharted Rogue #7"},
        {"  Big Mage ", "MAGE", 17, "active", "Big Mage"},
        {"Archetype #12", "MAGE", 12, "active", "Archetype #12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.cls + " / " + c.source);
        EXPECT_EQ(display_name(c.name, c.cls, c.id, c.source), c.shown);
    }
    EXPECT_EQ(display_name("unknown", "MAGE", 17), "Uncharted Mage #17");
}

}  // namespace
}  // namespace lorvane::publications
