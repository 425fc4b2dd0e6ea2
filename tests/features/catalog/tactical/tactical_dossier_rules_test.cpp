// The tactical dossier's Qt-free geometry and decisions: the canvas
// transform and right column, the wheel nodes, the constellation wheel's
// canvas and hit test, page turns, the Published decks answer, the friend
// filter, the canvas fields and overlays, and the art panels' frames.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "features/catalog/tactical/art_panel_geometry.h"
#include "features/catalog/tactical/astral_wheel_geometry.h"
#include "features/catalog/tactical/tactical_fields.h"
#include "features/catalog/tactical/tactical_geometry.h"
#include "features/catalog/tactical/tactical_rules.h"

namespace lorvane::catalog {
namespace {

TEST(TacticalCanvasGeometry, TransformAndRightColumnByWidgetSize) {
    // Widget size in, then the expected scale, the extra design width to the right, and whether
    // the right column uses its expanded layout.
    struct Case {
        double w, h, s, extension;
        bool expanded;
    };
    // The rows fit a 1536 x 1024 design scaled by the smaller of w / 1536 and h / 1024, with
    // leftover width turned into extension. For 1600 x 900 the scale is 900 / 1024 = 0.87890625,
    // and 1600 / 0.87890625 - 1536 = 284.444. At 1280 x 1024 the width limits the scale, so
    // nothing is left over.
    for (const Case& c : std::vector<Case>{{1536, 1024, 1, 0, false},
                                           {1280, 1024, 0.833333, 0, false},
                                           {1636, 1024, 1, 100, false},
                                           {1600, 900, 0.87890625, 284.444, true},
                                           {1920, 1080, 1.0546875, 284.444, true},
                                           {768, 512, 0.5, 0, false}}) {
        const CanvasTransform t = canvas_transform(c.w, c.h);
        EXPECT_NEAR(t.s, c.s, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(t.extension, c.extension, 1e-3) << c.w << "x" << c.h;
        EXPECT_EQ(right_column(t).expanded, c.expanded) << c.w << "x" << c.h;
    }
    // An extension of exactly 100 stays compact.
    EXPECT_DOUBLE_EQ(canvas_transform(1636, 1024).extension, 100);
    EXPECT_EQ(map_rect(canvas_transform(1536, 1024), {1194, 204, 310, 365}), (PixelRect{1194, 204, 310, 365}));
    // Taller than 3:2: centred with empty bands.
    EXPECT_NEAR(canvas_transform(1280, 1024).art_rect.y, 85.333, 1e-3);
    // Halves go to the even neighbour: (103.5, 287.5, 106.5, 187.5).
    const CanvasTransform half = canvas_transform(768, 512);
    // The width tells the rounding rules apart: 106.5 becomes 106, where rounding halves up would
    // give 107.
    EXPECT_EQ(right_column(half).variant_px, (PixelRect{104, 288, 106, 188}));
    // The origin 0.5 rounds to the even 0. The size of 0.1 pixel would round to nothing, but a
    // mapped rectangle keeps at least one pixel each way.
    EXPECT_EQ(map_rect(half, {1, 1, 0.2, 0.2}), (PixelRect{0, 0, 1, 1}));
    EXPECT_EQ(search_font_px(half), 10);
    EXPECT_EQ(archetypes_heading_height(half), 22);
    EXPECT_EQ(opponent_list_font_px(half), 12);

    const CanvasTransform wide = canvas_transform(1600, 900);
    const RightColumn column = right_column(wide);
    // These values are in design units, unlike the *_px rectangles. They fit a zodiac of 52% of
    // the width from 1189 to the right edge: 0.52 x (315 + 284.44) = 311.71. The card is 80% of
    // that, 249.37, and keeps a 326 : 479 shape.
    EXPECT_NEAR(column.zodiac, 311.71, 0.01);
    EXPECT_NEAR(column.card_width, 249.37, 0.01);
    EXPECT_NEAR(column.card_height, 366.40, 0.01);
    EXPECT_NEAR(column.card_top, 583.60, 0.01);
    EXPECT_NEAR(column.archetypes.x, 1512.71, 0.01);
    // The panel ends at the compact column's right edge moved by the extension: 1512.71 + 275.73 =
    // 1504 + 284.44.
    EXPECT_NEAR(column.archetypes.width, 275.73, 0.01);
    // Scaled without the extension shift: the column starts where it is
    // inserted.
    EXPECT_EQ(column.variant_px.x, 1045);  // 1189 x 0.8789 = 1045.0
    EXPECT_EQ(map_rect(wide, {1447, 28, 58, 60}).x, 1522);  // (1447 + 284.44) x 0.8789

    struct Expanded {
        double extension, zodiac, card_w, card_h, card_top, panel_x, panel_w;
    };
    // The rows cover both limits of the zodiac size. At 101 the 52% share would be 216, so the
    // lower limit of 240 holds; 200 gives 267.8 unclamped; 500 and 800 both stop at 340, and
    // further width goes to the archetypes panel. In each row the card's top and height add up to
    // 950, so its bottom edge stays put.
    for (const Expanded& e : std::vector<Expanded>{{101, 240, 192, 282.11, 667.89, 1441, 164},
                                                   {200, 267.8, 214.24, 314.79, 635.21, 1468.8, 235.2},
                                                   {500, 340, 272, 399.66, 550.34, 1541, 463},
                                                   {800, 340, 272, 399.66, 550.34, 1541, 763}}) {
        // Only the extension is set by hand, which reaches widths such as 101 exactly without
        // searching for a matching widget size.
        CanvasTransform t;
        t.extension = e.extension;
        const RightColumn c = right_column(t);
        ASSERT_TRUE(c.expanded) << e.extension;
        EXPECT_NEAR(c.zodiac, e.zodiac, 0.01) << e.extension;
        EXPECT_NEAR(c.card_width, e.card_w, 0.01) << e.extension;
        EXPECT_NEAR(c.card_height, e.card_h, 0.01) << e.extension;
        EXPECT_NEAR(c.card_top, e.card_top, 0.01) << e.extension;
        EXPECT_NEAR(c.archetypes.x, e.panel_x, 0.01) << e.extension;
        EXPECT_NEAR(c.archetypes.width, e.panel_w, 0.01) << e.extension;
    }
}

TEST(TacticalCanvasGeometry, WheelNodesRunClockwiseFromTheTop) {
    // Eleven centres on a circle of radius 305 around (764, 515), 360 / 11 degrees apart. For
    // PALADIN, 764 + 305 sin(32.73°) = 928.9. The order matters as well, because other code finds
    // a class by its index.
    const std::vector<std::pair<const char*, DesignPoint>> printed{
        {"WARRIOR", {764, 210}},       {"PALADIN", {928.9, 258.4}},     {"HUNTER", {1041.4, 388.3}},
        {"ROGUE", {1065.9, 558.4}},    {"PRIEST", {994.5, 714.7}},      {"SHAMAN", {849.9, 807.6}},
        {"MAGE", {678.1, 807.6}},      {"WARLOCK", {533.5, 714.7}},     {"DEMONHUNTER", {462.1, 558.4}},
        {"DEATHKNIGHT", {486.6, 388.3}}, {"DRUID", {599.1, 258.4}},
    };
    ASSERT_EQ(NODES.size(), printed.size());
    for (std::size_t i = 0; i < printed.size(); ++i) {
        EXPECT_EQ(NODES[i].card_class, printed[i].first);
        // The table holds one decimal, so the computed centre is rounded to tenths first; the 1e-9
        // only absorbs floating-point noise.
        EXPECT_NEAR(std::round(NODES[i].centre.x * 10) / 10, printed[i].second.x, 1e-9) << printed[i].first;
        EXPECT_NEAR(std::round(NODES[i].centre.y * 10) / 10, printed[i].second.y, 1e-9) << printed[i].first;
    }
    // The button is centred on its node across (710 + 54 = 764) but starts 40 above it, so the
    // node is not the middle of the rectangle.
    EXPECT_EQ(node_button_rect(0), (DesignRect{710, 170, 108, 151}));
    EXPECT_EQ(rail_rect(10), (DesignRect{20, 852, 162, 72}));
    EXPECT_EQ(slot_rect(3), (DesignRect{207, 450, 202, 47}));
}

TEST(AstralWheelGeometry, CanvasSignsSquaresAndHits) {
    ASSERT_EQ(SIGNS.front(), "WARRIOR");
    EXPECT_EQ(SIGNS[10], "DRUID");
    EXPECT_EQ(SIGNS[11], "MONK");
    // Without extra squares the canvas is just the 300-unit wheel. The first row of up to ten adds
    // 60, and an eleventh square opens a second row for another 25.
    EXPECT_EQ(astral_design_height(0), 300);
    EXPECT_EQ(astral_design_height(1), 360);
    EXPECT_EQ(astral_design_height(10), 360);
    EXPECT_EQ(astral_design_height(11), 385);

    const DesignRect top = sign_rect(0);
    EXPECT_NEAR(top.x, 124, 1e-9);
    EXPECT_NEAR(top.y, 6, 1e-9);
    // Index 3 of 12 is a quarter turn, which moves the square by the same 118 units right and
    // down.
    const DesignRect right = sign_rect(3);
    EXPECT_NEAR(right.x, 242, 1e-9);
    EXPECT_NEAR(right.y, 124, 1e-9);
    // Eleven squares: ten in a row centred, the eleventh under the first.
    EXPECT_EQ(extra_rect(0, 11), (DesignRect{40, 334, 19, 19}));
    EXPECT_EQ(extra_rect(10, 11), (DesignRect{40, 357, 19, 19}));
    // Squares sit 22 apart in a row centred on x = 150. Three of them start at 150 - 33 = 117, so
    // the last lies at 117 + 2 x 22 = 161.
    EXPECT_EQ(extra_rect(2, 3), (DesignRect{161, 334, 19, 19}));

    // Nothing assigned, no extra: only the centre answers, as item 0.
    const std::array<bool, 12> none{};
    // The point lies on the top sign, but that sign has no target, so it must not answer.
    EXPECT_EQ(astral_hit({150, 32}, none, 0).kind, AstralHitKind::none);
    const AstralHit centre = astral_hit({150, 150}, none, 0);
    EXPECT_EQ(centre.kind, AstralHitKind::centre);
    const std::map<std::string, std::int64_t> targets{{"ROGUE", 5}};
    const std::vector<std::int64_t> extra{7, 8};
    // The centre gives item 0, which is a real answer; a miss gives nullopt below. Callers have to
    // test for a value and not for zero.
    EXPECT_EQ(hit_item(centre, targets, extra), 0);
    std::array<bool, 12> rogue{};
    rogue[3] = true;
    const AstralHit sign = astral_hit({268, 150}, rogue, 2);
    EXPECT_EQ(sign, (AstralHit{AstralHitKind::sign, 3}));
    // The sign index is turned into a class name first and then looked up in the targets: 3 is
    // ROGUE, which maps to 5.
    EXPECT_EQ(hit_item(sign, targets, extra), 5);
    // Square 1 of 2 lies at (150, 334).
    const AstralHit square = astral_hit({159, 343}, rogue, 2);
    EXPECT_EQ(square, (AstralHit{AstralHitKind::extra, 1}));
    // For an extra square the index goes straight into the vector, so it has to be in the order
    // that was drawn: extra[1] is 8.
    EXPECT_EQ(hit_item(square, targets, extra), 8);
    EXPECT_EQ(hit_item({AstralHitKind::none, 0}, targets, extra), std::nullopt);

    // The scale is the smaller of 600 / 300 and 400 / 300. The wheel is then 400 wide, and the
    // spare 200 is split into 100 on each side.
    const AstralTransform fit = astral_transform(600, 400, 300);
    EXPECT_DOUBLE_EQ(fit.scale, 400.0 / 300.0);
    EXPECT_DOUBLE_EQ(fit.dx, 100);
    EXPECT_DOUBLE_EQ(fit.dy, 0);
    EXPECT_EQ(astral_tick(0), (AstralStroke{{150, 9}, {150, 1}}));
    // Coordinates are cut down to whole units, not rounded: the inner y is 150 - 141 sin(60°) =
    // 27.9 and becomes 27.
    EXPECT_EQ(astral_tick(1), (AstralStroke{{220, 27}, {224, 20}}));  // 150 + 141 cos(-60°) = 220.5
    EXPECT_EQ(extra_stroke({40, 334, 19, 19}), (AstralStroke{{46, 339}, {52, 347}}));
}

TEST(TacticalRules, PagesSlotsWheelAndFriends) {
    // The arguments are member count, current page and direction. The result holds the new page
    // and the member to select, which is empty when there are no members.
    EXPECT_EQ(turn_page(0, 0, 1), (PageTurn{0, std::nullopt}));
    EXPECT_EQ(turn_page(0, 0, -1), (PageTurn{0, std::nullopt}));
    // Turning past an end keeps the page but still selects that page's first member.
    EXPECT_EQ(turn_page(9, 0, -1), (PageTurn{0, 0}));
    EXPECT_EQ(turn_page(9, 0, 1), (PageTurn{1, 4}));
    // Nine members fill pages 0 to 2 at four per page, so page 2 is the last and its first member
    // is 2 x 4 = 8.
    EXPECT_EQ(turn_page(9, 2, 1), (PageTurn{2, 8}));
    // Eight members fill exactly two pages; a full last page must not open an empty third one.
    EXPECT_EQ(turn_page(8, 1, 1), (PageTurn{1, 4}));
    // Page, slot and member count: slot 0 of page 1 is member 4, the last of five, so the next
    // slot is empty.
    EXPECT_EQ(slot_member(1, 0, 5), 4);
    EXPECT_EQ(slot_member(1, 1, 5), std::nullopt);
    // Member 4 exists, but a page has only slots 0 to 3. Slot 4 must not run over into the next
    // page.
    EXPECT_EQ(slot_member(0, 4, 9), std::nullopt);

    // A positive wheel delta goes back a page and a negative one forward; zero counts as forward.
    EXPECT_EQ(wheel_direction(120), -1);
    EXPECT_EQ(wheel_direction(-120), 1);
    EXPECT_EQ(wheel_direction(0), 1);
    EXPECT_TRUE(wheel_turns_archetypes(434.9));
    // The limit is exclusive: 435 itself no longer turns the archetypes.
    EXPECT_FALSE(wheel_turns_archetypes(435));

    // Needs full case folding, in which ß becomes "ss". Plain lowercasing would leave ß alone and
    // miss this name.
    EXPECT_TRUE(friend_matches("Stra\u00dfe#77", "STRASSE"));
    EXPECT_FALSE(friend_matches("Bram#42", "STRASSE"));
    EXPECT_TRUE(friend_matches("\u00c9lodie#1234", "\u00e9lo"));
    EXPECT_TRUE(friend_matches("Bram#42", ""));
}

TEST(TacticalRules, PublishedDecksAnswers) {
    engine::ExactListResults decks;
    // The two lists differ only in their numbers. That is what lets a preview be traced back to
    // its list below, since both have the same archetype and opponent.
    const engine::ResultRows first{{"Aggro Mage", "Ramp Druid", 3, 2, 0, 0}};
    const engine::ResultRows second{{"Aggro Mage", "Ramp Druid", 1, 4, 0, 0}};
    decks.add("Aggro Mage", {"Aggro Mage \u00b7 #1", first});
    decks.add("Aggro Mage", {"Aggro Mage \u00b7 #2", second});
    // One input is changed step by step, so each check inherits the fields set before it. It holds
    // a pointer to decks, which must outlive the calls.
    OpenDecksInput input;
    input.global = true;
    input.archetype = "Aggro Mage";
    input.choice_text = "Whole archetype";
    input.choice_count = 3;
    input.exact_decks = &decks;
    // The choice "Whole archetype" is not a list name, so the request's label stays empty.
    EXPECT_EQ(std::get<CatalogRequest>(open_decks(input)), (CatalogRequest{"Aggro Mage", ""}));
    input.choice_index = 2;
    input.choice_text = "Aggro Mage \u00b7 #2";
    EXPECT_EQ(std::get<CatalogRequest>(open_decks(input)), (CatalogRequest{"Aggro Mage", "Aggro Mage \u00b7 #2"}));
    // A previewed list names the list whose rows it shows; an archetype
    // preview or rows of no list name none.
    input.previewing = true;
    // The choice still says #2 while the previewed rows belong to #1. The preview wins, so the
    // label follows what is on screen.
    input.preview_rows = first;
    EXPECT_EQ(std::get<CatalogRequest>(open_decks(input)).label, "Aggro Mage \u00b7 #1");
    input.preview_rows = engine::ResultRows{};
    EXPECT_EQ(std::get<CatalogRequest>(open_decks(input)).label, "");
    input.preview_rows.reset();
    EXPECT_EQ(std::get<CatalogRequest>(open_decks(input)).label, "");

    // Starts afresh, dropping the archetype, preview and deck pointer. From here only the number
    // of choices decides: a single one asks for the published decks directly, two open the popup.
    input = OpenDecksInput{};
    input.choice_count = 1;
    EXPECT_TRUE(std::holds_alternative<PublishedDecksRequested>(open_decks(input)));
    input.choice_count = 2;
    EXPECT_TRUE(std::holds_alternative<OpenDeckPopup>(open_decks(input)));
}

// The state that matches the reference picture. Five members at four per page make a second page,
// hence next_visible. Tests change their own copy.
TacticalCanvasState tactical_rules_sample_state() {
    TacticalCanvasState state;
    state.current_class = "DRUID";
    state.selected = "Attack Druid";
    state.members = {"Attack Druid", "Chef Druid", "Merithra Druid", "Ramp Druid", "Zoo Druid"};
    state.display_archetype = "Attack Druid";
    state.overall_rate = {"55.2%", "#f6d68a"};
    state.overall_count = "(4,872)";
    state.next_visible = true;
    return state;
}

TEST(TacticalCanvasFields, SampleStateAndChangedSelections) {
    const TacticalHeader global{"diamond_legend_1001_plus", "Diamond + Legend 1001+", "Last 3 days", 0, "Global"};
    TacticalCanvasState state = tactical_rules_sample_state();
    std::vector<TacticalField> fields = make_fields(state, global);
    ASSERT_EQ(fields.size(), 11u);
    // Without a header the last three fields are left out, so indices 8 to 10 exist only when one
    // is given.
    EXPECT_EQ(make_fields(state, std::nullopt).size(), 8u);
    EXPECT_EQ(fields[0].value, "Druid archetype");
    EXPECT_EQ(fields[8].value, "Diamond + Legend +");
    EXPECT_EQ(fields[10].value, "Find friend");
    // The text comes from the key here, not from the label "Bronze"; the next key has no such text
    // and keeps its label.
    EXPECT_EQ(tactical_rank_text("bronze_platinum", "Bronze"), "Bronze\u2013Platinum +");
    EXPECT_EQ(tactical_rank_text("top100", "Top 100"), "Top 100");

    // A region becomes active once the state departs from what the picture shows there. The sample
    // departs in none of them.
    auto regions = selection_regions(state, global);
    for (const SelectionRegion& region : regions) EXPECT_FALSE(region.active);
    // Picker title and slots as printed; the wheel always; the rank differs.
    const std::vector<FieldPaint> sample{FieldPaint::none,       FieldPaint::none,       FieldPaint::none,
                                         FieldPaint::none,       FieldPaint::none,       FieldPaint::from_clean,
                                         FieldPaint::from_clean, FieldPaint::from_clean, FieldPaint::from_clean,
                                         FieldPaint::none,       FieldPaint::none};
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(field_paint(fields[i], regions, true), sample[i]) << fields[i].reference;
    // Without the reference picture every field is written.
    for (const TacticalField& field : fields) EXPECT_NE(field_paint(field, regions, false), FieldPaint::none);
    CanvasOverlays overlays = canvas_overlays(state, global);
    // An overlay is drawn only where the picture would be wrong, so the selected class and slot
    // need no outline of their own here.
    EXPECT_FALSE(overlays.rail_outline || overlays.slot_outline || overlays.druid_text || overlays.global_text ||
                 overlays.source_frame || overlays.previous_label);
    EXPECT_EQ(overlays.next_label, NEXT_RECT);

    // Mage on the rail: the Druid entry and the first slot are erased.
    state.current_class = "MAGE";
    state.selected = "Tempo Mage";
    state.members = {"Tempo Mage", "Big Spell Mage"};
    regions = selection_regions(state, global);
    EXPECT_TRUE(regions[0].active);
    EXPECT_TRUE(regions[1].active);
    fields = make_fields(state, global);
    // The field lies in a region that is now active, so its background has to come from the
    // inactive look before the new text is written.
    EXPECT_EQ(field_paint(fields[1], regions, true), FieldPaint::from_inactive);
    // Fields 1 to 4 are the slots. With two members the third slot, field 3, shows a dash.
    EXPECT_EQ(fields[3].value, "\u2014");
    overlays = canvas_overlays(state, global);
    EXPECT_EQ(overlays.druid_text, DRUID_TEXT_RECT);
    ASSERT_TRUE(overlays.rail_outline);
    // MAGE is index 6 in the wheel's class order, and the rail uses the same order. The outline
    // sits 2 units inside the entry.
    EXPECT_EQ(overlays.rail_outline->rect, rail_rect(6).adjusted(2, 2, -2, -2));
    ASSERT_TRUE(overlays.slot_outline);
    EXPECT_EQ(overlays.slot_outline->rect, slot_rect(0).adjusted(2, 2, -2, -2));

    // "Attack Druid" on the second page: its slot is outlined.
    state = tactical_rules_sample_state();
    state.members = {"A", "B", "C", "D", "Attack Druid"};
    state.arch_page = 1;
    regions = selection_regions(state, global);
    // The selection is member 4, which is slot 0 of page 1, the same slot as in the sample. The
    // region must still become active, because the page and its members differ from the picture.
    EXPECT_TRUE(regions[1].active);
    overlays = canvas_overlays(state, global);
    ASSERT_TRUE(overlays.slot_outline);
    EXPECT_EQ(overlays.slot_outline->radius, 6);

    // Own records, then a friend.
    TacticalHeader own = global;
    own.source_index = 1;
    own.source_text = "Your statistics";
    overlays = canvas_overlays(tactical_rules_sample_state(), own);
    EXPECT_EQ(overlays.global_text, GLOBAL_TEXT_RECT);
    // Each source has its own frame: index 1 marks the user's own records and index 2 a friend.
    // Index 0 needs none, as the picture already shows Global.
    EXPECT_EQ(overlays.source_frame, (CanvasOutline{OWN_SOURCE_FRAME, 12}));
    TacticalHeader buddy = global;
    buddy.source_index = 2;
    buddy.source_text = "Bartholomew the Undaunted";
    EXPECT_EQ(canvas_overlays(tactical_rules_sample_state(), buddy).source_frame->rect, FRIEND_SOURCE_FRAME);
    fields = make_fields(tactical_rules_sample_state(), buddy);
    // With a friend chosen the field shows the name, where the Global source shows the prompt
    // "Find friend".
    EXPECT_EQ(fields[10].value, "Bartholomew the Undaunted");
    EXPECT_EQ(fields[10].rect.width, 87);
    EXPECT_TRUE(selection_regions(tactical_rules_sample_state(), buddy)[2].active);
}

TEST(DossierArtPanelGeometry, SlicesCardAndBar) {
    // Wide panels keep the corners at their drawn size; narrow ones scale
    // them by width / 326.
    auto frames = archetypes_panel_frames(400, 700);
    auto cells = nine_slice(frames[0].source, frames[0].target, frames[0].margins, frames[0].scale);
    // At width 400 the corner keeps its source size of 12 x 18; it is not enlarged by 400 / 326.
    EXPECT_EQ(cells[0].target, (DesignRect{0, 0, 12, 18}));
    EXPECT_EQ(cells[0].source, (DesignRect{1180, 201, 12, 18}));
    // Cells run row by row and leave out the middle, so 7 is the bottom right corner: 400 - 8 =
    // 392 and 700 - 16 = 684.
    EXPECT_EQ(cells[7].target, (DesignRect{392, 684, 8, 16}));
    frames = archetypes_panel_frames(163, 400);
    cells = nine_slice(frames[0].source, frames[0].target, frames[0].margins, frames[0].scale);
    // 163 / 326 = 0.5 halves the corner to 6 x 9.
    EXPECT_EQ(cells[0].target, (DesignRect{0, 0, 6, 9}));
    EXPECT_DOUBLE_EQ(frames[1].target.x, 7);
    // The row frame crops its top and bottom middles from the left.
    const DesignRect target = row_frame_target({0, 0, 300, 50});
    EXPECT_EQ(target, (DesignRect{1, 2, 298, 44}));
    EXPECT_DOUBLE_EQ(row_frame_scale(target), 44.0 / 53.0);
    cells = nine_slice(ROW_FRAME_SOURCE, target, ROW_FRAME_MARGINS, row_frame_scale(target), ROW_FRAME_LEFT_CROP);
    EXPECT_DOUBLE_EQ(cells[1].source.x, 1196 + 64);
    // The crop takes 64 from the left only; the right end still stops at the 6-unit margin of the
    // 299-wide source.
    EXPECT_DOUBLE_EQ(cells[1].source.right(), 1196 + 299 - 6);
    EXPECT_DOUBLE_EQ(cells[6].source.x, 1196 + 64);
    // The left edge cell is not cropped, so it still starts at the source's own x.
    EXPECT_DOUBLE_EQ(cells[3].source.x, 1196);

    const MatchupTransform card = matchup_transform(248, 365);
    // Width limits the card: 248 / 326 = 0.76074 is just below 365 / 479 = 0.762.
    EXPECT_NEAR(card.k, 0.76074, 1e-5);
    EXPECT_EQ(published_button_rect(248, 365), (PixelRect{21, 305, 221, 43}));
    // The 326-wide card is centred in 400, leaving (400 - 326) / 2 = 37 on each side.
    EXPECT_DOUBLE_EQ(matchup_transform(400, 479).dx, 37);
    EXPECT_DOUBLE_EQ(matchup_transform(400, 479).dy, 0);
    // The text does not shrink in step with the button: 13 at 43 / 56 would come to about 8 at
    // 0.5, but it stays at 10.
    EXPECT_EQ(published_text_px(0.5), 10);
    EXPECT_EQ(published_text_px(43.0 / 56.0), 13);

    MatchupCardValues values;
    values.display_archetype = "Aggro Mage";
    values.selected_opponent = "Ramp Druid";
    values.wins = 252;
    values.losses = 160;
    values.rate = {"61.2%", "#f6d68a"};
    auto texts = matchup_card_texts(values);
    EXPECT_EQ(texts[5].text, "412 games");
    EXPECT_EQ(texts[6].text, "252 W / 160 L");
    EXPECT_EQ(texts[4].px, 58);
    values.comparison_active = true;
    // An active comparison lowers the rate's size from 58 to 54.
    EXPECT_EQ(matchup_card_texts(values)[4].px, 54);
    const ResultsBar bar = results_bar(252, 160);
    // The green part is the win share of a bar 258 wide: 252 / 412 x 258 = 157.8.
    EXPECT_NEAR(bar.green_width, 157.8, 0.01);

    const auto empty = matchup_card_texts({std::nullopt, std::nullopt, 0, 0, {"\u2014", "#f6d68a"}, false});
    EXPECT_EQ(empty[2].text, "Choose archetype");
    EXPECT_EQ(empty[3].text, "No data");
    EXPECT_EQ(empty[4].text, "\u2014");
    EXPECT_EQ(empty[5].text, "0 games");
    EXPECT_EQ(empty[6].text, "0 W / 0 L");
    // With no games the win share would be 0 / 0, so the bar reports that state separately and
    // keeps a zero width.
    EXPECT_FALSE(results_bar(0, 0).any_games);
    EXPECT_EQ(results_bar(0, 0).green_width, 0);
    values.wins = 1200;
    values.losses = 34;
    // The total is the sum of wins and losses, 1200 + 34, with a thousands separator.
    EXPECT_EQ(matchup_card_texts(values)[5].text, "1,234 games");
}

}  // namespace
}  // namespace lorvane::catalog
