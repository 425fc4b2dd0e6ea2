/*
 * Checks a patch choice box whose text is a bare code while its items show longer labels. Setting
 * a code selects it, adding an item if it is not listed, and signals the change; reloading
 * rebuilds the list around the current code in silence.
 */
#include "ui/widgets/patch_selector.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "base/json.h"

namespace lorvane::ui {
namespace {

const char* const kSelectorCatalog = R"([
    {"code": "30.2", "name": "Spring", "effective_date": "2024-03-01"},
    {"code": "30.2.1", "name": "Spring fix", "effective_date": "2024-03-10"}
])";

TEST(PatchSelector, SetTextAddsOneRecordedItemAndEmptySelectsTheFirst) {
    PatchSelector selector(nullptr, QStringLiteral("All relevant history"));
    EXPECT_EQ(selector.minimumWidth(), 200);
    selector.reload(parse_json(kSelectorCatalog));
    // The label for all history and the two patches of the catalogue.
    EXPECT_EQ(selector.count(), 3);
    EXPECT_EQ(selector.text(), QString());
    QSignalSpy spy(&selector, &PatchSelector::textChanged);

    selector.setText(QStringLiteral("X"));
    EXPECT_EQ(selector.count(), 4);
    EXPECT_EQ(selector.currentText(), QStringLiteral("X · recorded patch"));
    EXPECT_EQ(selector.text(), QStringLiteral("X"));
    // Setting the same code again neither adds an item nor signals, so the spy ends at two
    // signals.
    selector.setText(QStringLiteral("X"));
    EXPECT_EQ(selector.count(), 4);
    EXPECT_EQ(selector.findText(QStringLiteral("X · recorded patch")), 3);

    selector.setText(QString());
    EXPECT_EQ(selector.currentIndex(), 0);
    EXPECT_EQ(selector.text(), QString());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("X"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QString());

    PatchSelector unlabelled;
    unlabelled.reload(parse_json(kSelectorCatalog));
    unlabelled.setText(QStringLiteral("30.2"));
    unlabelled.setText(QString());
    // Without a label the first item is a patch, the later one, although the catalogue lists it
    // second.
    EXPECT_EQ(unlabelled.text(), QStringLiteral("30.2.1"));
}

TEST(PatchSelector, ReloadKeepsTheCodeAndNeverSignals) {
    PatchSelector selector(nullptr, QStringLiteral("All"));
    selector.reload(parse_json(kSelectorCatalog), {"31.0.3"});
    selector.setText(QStringLiteral("30.2"));
    QSignalSpy spy(&selector, &PatchSelector::textChanged);
    selector.reload(parse_json(kSelectorCatalog), {"30.2.1.5"});
    EXPECT_EQ(selector.text(), QStringLiteral("30.2"));
    // A build that the catalogue lacks takes the name of its patch, 30.2.1.
    EXPECT_EQ(selector.itemText(3), QStringLiteral("30.2.1.5 · Spring fix"));
    selector.reload(parse_json("[]"));
    EXPECT_EQ(selector.currentIndex(), 0);
    EXPECT_EQ(selector.count(), 1);
    // The last reload dropped 30.2 and fell back to the first item, still without a signal.
    EXPECT_EQ(spy.count(), 0);
}

}  // namespace
}  // namespace lorvane::ui
