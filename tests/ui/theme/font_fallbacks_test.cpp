// The theme's font fallbacks: a player's or a card's name in any script the
// game allows, and the pages' symbols, are laid out with real glyphs (never
// glyph 0, the box a font draws for a character it lacks) in every family
// the application names, on the fonts scripts/install-deps installs.
#include <QFont>
#include <QGlyphRun>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/theme/fonts.h"

namespace lorvane::ui {
namespace {

// The glyphs of `text` in `font` that are missing.
int missing_glyphs(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int missing = 0;
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 index : run.glyphIndexes()) {
            ++glyphs;
            if (index == 0) ++missing;
        }
    }
    return glyphs == 0 ? static_cast<int>(text.size()) : missing;
}

struct ScriptSample {
    const char* script;
    const char* text;
};

constexpr ScriptSample SAMPLES[] = {
    {"Chinese", "李小龍"},
    {"Japanese", "さくら サクラ"},
    {"Korean", "용사 김민준"},
    {"Cyrillic", "Иван Грозный"},
    {"Thai", "สมชาย"},
    {"Greek", "Ἀχιλλεύς"},
    {"symbols", "★♠♥♦♣☠⚔✦⌄‹›×·—"},
};

TEST(FontFallbacks, NamesInEveryScriptHaveGlyphsInEveryFamilyThePagesName) {
    install_font_fallbacks();
    std::vector<QFont> fonts;
    QFont sheet;
    // The style sheet's base font.
    sheet.setFamilies({QStringLiteral("Segoe UI Variable"), QStringLiteral("Segoe UI")});
    fonts.push_back(sheet);
    for (const auto& [family, files] : APPLICATION_FONT_FILES) {
        fonts.emplace_back(QString::fromLatin1(family.data(), static_cast<qsizetype>(family.size())));
        QFont bold = fonts.back();
        bold.setBold(true);
        fonts.push_back(bold);
    }
    for (const QFont& font : fonts) {
        for (const auto& [script, text] : SAMPLES) {
            EXPECT_EQ(missing_glyphs(QString::fromUtf8(text), font), 0)
                << script << " in " << font.families().join(QStringLiteral(", ")).toStdString()
                << (font.bold() ? " bold" : "");
        }
    }
}

// Qt keeps substitutes in lower case.
std::string lowered(const QStringList& families) { return families.join(QLatin1Char(',')).toLower().toStdString(); }

TEST(FontFallbacks, SerifFamiliesFallBackToSerifFormsFirst) {
    install_font_fallbacks();
    EXPECT_EQ(lowered(QFont::substitutes(QStringLiteral("Georgia"))), lowered(font_fallbacks(QStringLiteral("Georgia"))));
    EXPECT_EQ(font_fallbacks(QStringLiteral("Georgia")).value(0), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(font_fallbacks(QStringLiteral("Georgia")).value(1), QStringLiteral("Noto Serif"));
    EXPECT_EQ(lowered(QFont::substitutes(QStringLiteral("Times New Roman"))),
              lowered(font_fallbacks(QStringLiteral("Georgia"))));
    for (const char* sans : {"Segoe UI Variable", "Segoe UI", "Bahnschrift", "Segoe Print", "Segoe UI Symbol"}) {
        const QStringList substitutes = QFont::substitutes(QString::fromLatin1(sans));
        EXPECT_EQ(lowered(substitutes), lowered(font_fallbacks(QString::fromLatin1(sans)))) << sans;
        EXPECT_EQ(substitutes.value(0).toStdString(), "dejavu sans") << sans;
        EXPECT_EQ(substitutes.value(1).toStdString(), "noto sans") << sans;
        EXPECT_FALSE(substitutes.contains(QStringLiteral("Noto Serif"), Qt::CaseInsensitive)) << sans;
    }
}

}  // namespace
}  // namespace lorvane::ui
