// The panel painter on offscreen images: group headings, card rows and whole
// frames with and without the project's artwork.
#include "ui/overlay/panel_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "base/json.h"
#include "support/fixtures.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;
using overlay::Box;

const QColor PP_BACKGROUND(0, 0, 0);

QImage pp_canvas(int width = 400, int height = 200) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(PP_BACKGROUND);
  return image;
}

// Coordinates are truncated to a pixel, so 292.5 reads column 292. The match is exact: even a
// faint antialiased edge counts as painted.
bool pp_is_background(const QImage& image, double x, double y) {
  return image.pixelColor(static_cast<int>(x), static_cast<int>(y)) == PP_BACKGROUND;
}

// An empty folder under the system's temporary directory that lives as long as the object. The
// random number in its name keeps parallel test runs apart.
struct PpAssets {
  PpAssets() {
    std::random_device seed;
    path = fs::temp_directory_path() / ("lorvane-panel-painter-" + std::to_string(seed()));
    fs::create_directories(path);
  }
  ~PpAssets() {
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  // A copy would share the path, and the first of the two to go would delete the folder under the
  // other.
  PpAssets(const PpAssets&) = delete;
  PpAssets& operator=(const PpAssets&) = delete;
  fs::path path;
};

// Builds one heading by hand. The deck heading differs from the others: it has no plate, its label
// starts at 100, not 45, and its chevron shows only while collapsed. So an expanded "deck" has
// neither plate nor chevron, and an expanded "hand" has both.
overlay::GroupLayout pp_group(std::string key, bool collapsed) {
  overlay::GroupLayout group;
  group.key = std::move(key);
  group.title = "In deck";
  group.collapsed = collapsed;
  // Reads group.key because the parameter has already been moved from.
  const bool deck = group.key == "deck";
  group.header = Box{10, 10, 300, 36};
  group.plate = !deck;
  group.mark_box = Box{14, 18, 23, 23};
  group.label = "In deck \u00b7 3";
  group.label_box = Box{deck ? 100.0 : 45.0, 10, 200, 36};
  group.chevron = !deck || collapsed;
  group.chevron_down = collapsed;
  group.chevron_box = Box{283, 18, 19, 22};
  return group;
}

QImage pp_paint_group(const overlay::GroupLayout& group) {
  // Declared before the art, so the folder outlives the object that was given its path.
  PpAssets assets;
  LodgeArt art(assets.path);
  overlay::CardPanelLayout panel;
  panel.content = Box{0, 0, 400, 200};
  panel.groups = {group};
  QImage image = pp_canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  paint_group_rows(painter, panel, art, {}, {}, nullptr);
  painter.end();
  return image;
}

TEST(PanelPainter, GroupHeadingsPlateAndChevron) {
  // Chevron centre (292.5, 29): the down stroke's tip lies below it, the up one's above.
  const double cx = 292.5;
  const double cy = 29;
  const QImage expanded_deck = pp_paint_group(pp_group("deck", false));
  // The point (40, 12) lies inside the header but right of the mark box, above it and left of the
  // label, so only a plate can colour it.
  EXPECT_TRUE(pp_is_background(expanded_deck, 40, 12)) << "no plate";
  EXPECT_TRUE(pp_is_background(expanded_deck, cx, cy + 4));
  EXPECT_TRUE(pp_is_background(expanded_deck, cx, cy - 4));

  const QImage collapsed_deck = pp_paint_group(pp_group("deck", true));
  EXPECT_TRUE(pp_is_background(collapsed_deck, 40, 12));
  EXPECT_FALSE(pp_is_background(collapsed_deck, cx, cy + 4));
  EXPECT_TRUE(pp_is_background(collapsed_deck, cx, cy - 6));

  const QImage expanded_hand = pp_paint_group(pp_group("hand", false));
  EXPECT_FALSE(pp_is_background(expanded_hand, 40, 12)) << "plate";
  EXPECT_FALSE(pp_is_background(expanded_hand, cx, cy - 4));
  // The centre of the mark box: 14 + 23 / 2 = 25.5 and 18 + 23 / 2 = 29.5.
  EXPECT_FALSE(pp_is_background(expanded_hand, 25.5, 29.5)) << "mark";
}

overlay::CardRowLayout pp_row(std::int64_t copies, bool legendary, bool known = true) {
  overlay::CardRowLayout row;
  row.box = Box{10, 10, 308, 38};
  row.card_id = known ? "LEG_1" : std::string(capture::UNKNOWN_CARD_ID);
  row.copies = copies;
  row.known = known;
  row.legendary = legendary;
  row.name = known ? "Zed" : "Unknown card";
  row.cost = known ? "7" : "?";
  row.name_box = Box{56, 10, 229, 38};
  row.badge = Box{293, 11, 24, 36};
  return row;
}

TEST(PanelPainter, CopiesBadgeShowsTheStarOrTheCount) {
  PpAssets assets;
  LodgeArt art(assets.path);
  int art_calls = 0;
  // Counts the requests and returns a null pixmap, so the rows also have to paint without a
  // picture.
  const ArtSource source = [&art_calls](std::string_view) {
    ++art_calls;
    return QPixmap();
  };
  const auto paint = [&](const overlay::CardRowLayout& row) {
    QImage image = pp_canvas();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint_card_row(painter, row, art, source, {}, nullptr);
    painter.end();
    return image;
  };
  const QColor star(0xea, 0xd3, 0xa1);
  const QImage legendary = paint(pp_row(1, true));
  // The middle of the badge box: 293 + 24 / 2 = 305 and 11 + 36 / 2 = 29.
  EXPECT_EQ(legendary.pixelColor(305, 29), star);
  const QImage two = paint(pp_row(2, false));
  bool any_star = false;
  bool any_light = false;
  // Scans exactly the badge box, as the place of the digit's pixels depends on the font. The
  // star's blue is 161, below the limit of 180, so a star could not pass for the light count.
  for (int y = 11; y < 47; ++y) {
    for (int x = 293; x < 317; ++x) {
      const QColor c = two.pixelColor(x, y);
      any_star = any_star || c == star;
      any_light = any_light || (c.red() > 200 && c.green() > 200 && c.blue() > 180);
    }
  }
  EXPECT_FALSE(any_star);
  EXPECT_TRUE(any_light) << "the count";
  // One request for each of the two known rows painted so far.
  EXPECT_EQ(art_calls, 2);
  // An unknown card asks for no art.
  (void)paint(pp_row(1, false, false));
  EXPECT_EQ(art_calls, 2);
}

// Eight cards in the local player's deck, four of each id in turn, and one card in play for player
// 2. Entity ids run from 10 to 17 and then jump to 90, so none repeats.
std::shared_ptr<capture::OverlaySnapshot> pp_snapshot() {
  auto s = std::make_shared<capture::OverlaySnapshot>();
  s->key = "painted";
  s->format = "FT_STANDARD";
  s->local_player = 1;
  s->active_player = 2;
  for (int i = 0; i < 8; ++i) {
    capture::TrackedCard c;
    c.entity_id = 10 + i;
    c.player = 1;
    c.card_id = i % 2 == 0 ? "LEG_1" : "C1";
    c.zone = "DECK";
    c.original = true;
    s->cards.push_back(c);
  }
  capture::TrackedCard seen;
  seen.entity_id = 90;
  seen.player = 2;
  seen.card_id = "C1";
  seen.zone = "PLAY";
  seen.public_ = true;
  s->cards.push_back(seen);
  return s;
}

TEST(PanelPainter, WholeFramesPaintOnlyInsideThePanelsWithAndWithoutArtwork) {
  PpAssets empty;
  for (const fs::path& folder : {lorvane::test::source_assets_dir(), empty.path}) {
    overlay::OverlayDisplay display;
    display.metadata = parse_json(R"({"LEG_1": {"name": "Zed", "cost": 7, "rarity": "LEGENDARY"},
                                       "C1": {"name": "Imp", "cost": 1}})");
    display.snapshot = pp_snapshot();
    display.sections.hand = true;
    display.session = {{"WON", 2}, {"LOST", 1}};
    display.zoom = 1.0;
    LodgeArt art(folder);
    const overlay::OverlayFrame frame = overlay::layout_overlay(display, 836, 470.5, 1'700'000'000.0);
    // The layout is 470.5 high, so the image takes 471 rows to hold the last half row.
    QImage image(836, 471, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The empty art source is part of the case: the frame has to paint without card pictures in
    // both folders.
    ASSERT_NO_THROW(paint_lodge_overlay(painter, display, frame, art, {}));
    EXPECT_TRUE(painter.worldTransform().isIdentity());
    painter.end();
    // Inside every panel something is drawn; outside the input mask (give or
    // take an antialiased pixel) nothing is.
    for (const auto& [kind, box] : frame.rects) {
      // Panel boxes are in layout units and need the frame's scale to become pixels; the mask
      // rectangles below are used as pixels already.
      const QPointF centre((box.x + box.width / 2) * frame.scale, (box.y + box.height / 2) * frame.scale);
      EXPECT_NE(image.pixelColor(centre.toPoint()).alpha(), 0) << kind << " in " << folder;
    }
    QRegion mask;
    // Each rectangle grows by one pixel on all sides: x 10 with width 20 then covers columns 9 to
    // 30.
    for (const auto& r : frame.mask_rects) mask += QRect(r.x - 1, r.y - 1, r.width + 2, r.height + 2);
    int outside = 0;
    // Reading every third pixel both ways checks about a ninth of the image. Strays are counted,
    // so a bad frame gives one failure and not thousands.
    for (int y = 0; y < image.height(); y += 3) {
      for (int x = 0; x < image.width(); x += 3) {
        if (!mask.contains(QPoint(x, y)) && image.pixelColor(x, y).alpha() != 0) ++outside;
      }
    }
    EXPECT_EQ(outside, 0) << folder;
  }
}

TEST(PanelPainter, AFailingArtSourceReachesTheCallerWithThePainterRestored) {
  PpAssets empty;
  overlay::OverlayDisplay display;
  display.metadata = parse_json(R"({"LEG_1": {"name": "Zed", "cost": 7}})");
  // The deck holds LEG_1 cards, whose rows make the painter call the art source and so meet the
  // exception.
  display.snapshot = pp_snapshot();
  LodgeArt art(empty.path);
  const overlay::OverlayFrame frame = overlay::layout_overlay(display, 1672, 941, 0);
  QImage image(1672, 941, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  const ArtSource failing = [](std::string_view) -> QPixmap { throw std::runtime_error("art failed"); };
  EXPECT_THROW(paint_lodge_overlay(painter, display, frame, art, failing), std::runtime_error);
  EXPECT_TRUE(painter.isActive());
  EXPECT_TRUE(painter.worldTransform().isIdentity());
  // The test never turns antialiasing on and a new painter has it off, so a hint still set here
  // would have leaked out of the interrupted call.
  EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
}

}  // namespace
}  // namespace lorvane::ui
