/*
 * Searches displayed texts for raw identifiers with a fixed table of regular expressions. Each
 * text first passes a page-specific exemption, and if it is not exempt, the forms of the table are
 * tried on it one after the other. Findings therefore come out in the order of the texts and,
 * within one text, in the order of the table. A second entry point tells by page name whether a
 * page is a developer sheet, but the search does not consult it, so leaving such pages out is up
 * to the caller.
 */
#include "ui/support/raw_identifiers.h"

#include <QRegularExpression>
#include <QString>

#include <array>

namespace lorvane::ui::test_support {

namespace {

struct IdentifierForm {
    const char* name;
    QRegularExpression pattern;
    // Only inside a sentence (a text with lower-case letters): upper-case
    // headings and captions write display names in capitals on purpose.
    bool in_sentence;
};

// Function-local static, so the patterns are built once, on first use. The card id form needs a
// digit after an underscore: "GAME_005" matches it, while a bare "FEEDBACK_DOWN" does not and is
// found only when it stands in brackets.
const std::vector<IdentifierForm>& identifier_forms() {
    static const std::vector<IdentifierForm> forms{
        {"class key", QRegularExpression(QStringLiteral("\\b(?i:deathknight|demonhunter)\\b")), false},
        {"class key in a sentence",
         QRegularExpression(QStringLiteral("\\b(DRUID|HUNTER|MAGE|PALADIN|PRIEST|ROGUE|SHAMAN|WARLOCK|WARRIOR|NEUTRAL)\\b")),
         true},
        {"enum word in a sentence",
         QRegularExpression(QStringLiteral("\\b(ARCANE|FEL|FIRE|FROST|HOLY|NATURE|SHADOW|COMMON|RARE|EPIC|LEGENDARY|"
                                           "MINION|SPELL|WEAPON|LOCATION|WON|LOST|TIED|UNKNOWN)\\b")),
         true},
        {"code in brackets", QRegularExpression(QStringLiteral("\\[[A-Z][A-Z0-9_ ]*\\]")), false},
        {"card id", QRegularExpression(QStringLiteral("\\b[A-Z][A-Z0-9]*_[A-Z0-9_]*[0-9][A-Za-z0-9_]*\\b")), false},
        {"lineup id", QRegularExpression(QStringLiteral("\\bL[0-9]{3}\\b")), false},
        {"region code", QRegularExpression(QStringLiteral("\\bUNK\\b")), false},
        {"path",
         QRegularExpression(QStringLiteral("[A-Za-z0-9-]*_[A-Za-z0-9_-]*/|/[A-Za-z0-9-]*_[A-Za-z0-9_]+|"
                                           "\\.(png|jpg|json|xml|log|csv)\\b")),
         false},
        {"placeholder", QRegularExpression(QStringLiteral("(?i)\\bplaceholder\\b|\\([0-9]+ x [0-9]+\\)")), false},
    };
    return forms;
}

// Texts that the pages' own rules fix as they are: the publication
// inspector's status and artifact lines naming publication versions and its
// cold archetypes' tag, and the tournament pages' lineup numbers ("L076",
// alone as a header or before the lineup's title).
bool fixed_by_the_page(std::string_view page, const QString& text) {
    // Pages are matched by prefix, and an exempt text is dropped whole, so another identifier in
    // the same text goes unreported too. The cold tag must end the text and follow two spaces.
    if (page.starts_with("published-meta")) {
        static const QRegularExpression fixed(QStringLiteral("^R2 stats v|^v([0-9]+|—) · U|  \\[COLD\\]$"));
        return fixed.match(text).hasMatch();
    }
    if (page.starts_with("tournament")) {
        // Exactly three digits, then either nothing or three spaces and a title: "L076" passes,
        // while "Lineup L076" is still reported.
        static const QRegularExpression lineup(QStringLiteral("^L[0-9]{3}(   .+)?$"));
        return lineup.match(text).hasMatch();
    }
    return false;
}

}  // namespace

bool developer_picture(std::string_view page) {
    static constexpr std::array<std::string_view, 7> sheets{"artwork",          "class-icons",   "theme",
                                                            "design-canvas",    "navigation-icons",
                                                            "overlay-glyphs",   "import-debug"};
    for (const std::string_view sheet : sheets) {
        if (page == sheet) return true;
    }
    return false;
}

std::vector<RawIdentifier> raw_identifiers(std::string_view page, const std::vector<std::string>& texts) {
    static const QRegularExpression lower_case(QStringLiteral("[a-z]"));
    std::vector<RawIdentifier> found;
    for (const std::string& text : texts) {
        const QString shown = QString::fromStdString(text);
        if (fixed_by_the_page(page, shown)) continue;
        // One ASCII lower-case letter anywhere makes a text a sentence: "MAGE" alone is left
        // alone, "Play MAGE" is reported.
        const bool sentence = lower_case.match(shown).hasMatch();
        for (const IdentifierForm& form : identifier_forms()) {
            if (form.in_sentence && !sentence) continue;
            // At most one finding per form and text, however often the form occurs, but one text
            // can match several forms: "[GAME_005]" gives both "code in brackets" and "card id".
            if (form.pattern.match(shown).hasMatch()) found.push_back({form.name, text});
        }
    }
    return found;
}

}  // namespace lorvane::ui::test_support
