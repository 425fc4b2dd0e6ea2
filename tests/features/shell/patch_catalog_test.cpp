/*
 * Checks how a patch selection list is built from a parsed catalog and the patch codes seen in
 * recorded data. Each test feeds JSON through patch_items and compares the result as flat text
 * lines, which fixes order, codes and titles in one step. The catalog part comes first, newest
 * date on top, and observed codes that it lacks follow. Malformed catalogs must shrink the list
 * and not raise an error.
 */
#include "features/shell/patch_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace lorvane::shell {
namespace {

// Joins code and text only. Tool tips are left out, so they need checks of their own.
std::vector<std::string> patch_item_lines(const std::vector<PatchItem>& items) {
    std::vector<std::string> lines;
    for (const PatchItem& item : items) {
        std::string line = item.code;
        line.append("|").append(item.text);
        lines.push_back(line);
    }
    return lines;
}

TEST(PatchItems, CatalogNewestFirstThenObservedCodesTitledByTheirRelease) {
    const Value catalog = parse_json(R"([
        {"code": "30.2", "name": "Spring", "effective_date": "2024-03-01",
         "new_cards": [{"id": "CARD_1", "name": "First Card"}, {"id": "CARD_2"}]},
        {"code": "30.2.1", "name": "Spring fix", "effective_date": "2024-03-10"}
    ])");
    const std::vector<PatchItem> items =
        patch_items(catalog, {"30.2.1.5", "31.0.3", "30.2", "", "31.0.3"}, std::string("All relevant history"));
    EXPECT_EQ(patch_item_lines(items), (std::vector<std::string>{
                                           "|All relevant history",
                                           "30.2.1|30.2.1 · Spring fix",
                                           "30.2|30.2 · Spring",
                                           "31.0.3|31.0.3 · recorded patch",
                                           "30.2.1.5|30.2.1.5 · Spring fix",
                                       }));
    // The date comes first, then one line per new card. A card without a name is listed by its id.
    EXPECT_EQ(items[2].tool_tip, "2024-03-01\nFirst Card\nCARD_2");
    EXPECT_EQ(items[1].tool_tip, "2024-03-10");
}

TEST(PatchItems, OrdersCodesAndOddEntries) {
    const Value catalog = parse_json(R"([
        {"code": "A", "name": "A", "effective_date": "2024-01-01"},
        {"name": "Nameonly", "effective_date": "2024-01-01"},
        {"code": "", "name": "Launch", "effective_date": "2023-01-01"},
        "not a map",
        {"code": "B", "name": "Undated"}
    ])");
    const std::vector<PatchItem> items = patch_items(catalog, {".5"}, std::nullopt);
    EXPECT_EQ(patch_item_lines(items), (std::vector<std::string>{
                                           "A|A",  // equal dates keep the given order
                                           "Nameonly|Nameonly",
                                           "Launch|Launch",
                                           "B|B · Undated",  // no date sorts as ""
                                           ".5|.5 · Launch",
                                       }));

    // A catalog that is an object and not a list adds no entries, so only the leading item
    // remains.
    EXPECT_EQ(patch_item_lines(patch_items(parse_json(R"({"code": "x"})"), {}, std::string("All"))),
              (std::vector<std::string>{"|All"}));
    EXPECT_EQ(recorded_patch_text("X"), "X · recorded patch");
}

}  // namespace
}  // namespace lorvane::shell
