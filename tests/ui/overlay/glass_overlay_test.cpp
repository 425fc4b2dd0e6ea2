// The overlay window, its card popup, the related card pane and the details
// popup as real widgets offscreen: never active, the input mask, the popup's
// layouts and placement, wheel routing, art refreshes and the notebook.
#include "ui/overlay/glass_overlay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/json.h"
#include "support/fixtures.h"
#include "ui/overlay/overlay_card_popup.h"
#include "ui/overlay/related_card_pane.h"
#include "ui/overlay/tracker_details.h"
#include "features/overlay/tracked_card_sample.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;
using capture::OverlaySnapshot;
using capture::TrackedCard;
using overlay::tracked_test_card;

// A fixed date for the presentation builder, so that results do not change with the day the tests
// run. It lies after the core set's release date in the policy file.
constexpr std::string_view GO_TODAY = "2026-04-23";

Value go_metadata() {
  // Each entry serves a particular case. The two Mage secrets are the candidates for the hidden
  // secret in go_game(). The text of DK_1 has markup to be stripped, while the tags in the name of
  // DK_2 must survive. The two aliases share one art id, and the last two art ids hold characters
  // that are not kept in file names.
  return parse_json(R"({
    "SEC_A": {"name": "Counterspell", "type": "SPELL", "set": "CORE", "collectible": true, "mechanics": ["SECRET"],
              "cardClass": "MAGE", "cost": 3},
    "SEC_B": {"name": "Ice Block", "type": "SPELL", "set": "CORE", "collectible": true, "mechanics": ["SECRET"],
              "cardClass": "MAGE", "cost": 3},
    "DK_1": {"name": "Ghoul", "type": "MINION", "cost": 2, "cardClass": "MAGE",
             "text": "<b>Battlecry:</b> [x]Deal 2 damage."},
    "DK_2": {"name": "<i>Wraith</i>", "type": "MINION", "cost": 4, "cardClass": "MAGE"},
    "ALIAS_A": {"name": "Shade", "type": "MINION", "cost": 1, "art_id": "SHARED"},
    "ALIAS_B": {"name": "Shade Echo", "type": "MINION", "cost": 1, "art_id": "SHARED"},
    "ESCAPE": {"name": "Escape", "type": "MINION", "cost": 1, "art_id": "../x"},
    "BLANK": {"name": "Blank", "type": "MINION", "cost": 1, "art_id": "a b"}
  })");
}

// A game seen by player 1 in turn 5. The two DK_1 entries are separate entities, 10 and 11, with
// the same card id. Each call returns a new snapshot, so a test can change its own without
// touching another's.
std::shared_ptr<OverlaySnapshot> go_game() {
  auto s = std::make_shared<OverlaySnapshot>();
  s->key = "game-1";
  s->format = "FT_STANDARD";
  s->game_type = "GT_RANKED";
  s->local_player = 1;
  s->turn = 5;
  s->cards.push_back(tracked_test_card(10, 1, "DK_1", "DECK"));
  s->cards.push_back(tracked_test_card(11, 1, "DK_1", "DECK"));
  s->cards.push_back(tracked_test_card(12, 1, "ALIAS_A", "DECK"));
  s->cards.push_back(tracked_test_card(13, 1, "ALIAS_B", "DECK"));
  // The opponent's secret has entity id 40 and an empty card id, as its card is not known; only
  // its class is. It must stay the last card, because the notebook test reaches it through
  // cards.back().
  TrackedCard secret = tracked_test_card(40, 2, "", "SECRET");
  secret.secret = true;
  secret.card_class = "MAGE";
  s->cards.push_back(secret);
  return s;
}

// Creates the missing folders first, since saving an image does not. A failed ASSERT here ends
// this helper but not the calling test, which runs on with the failure recorded.
void go_write_png(const fs::path& path, QColor colour = QColor(200, 40, 40)) {
  fs::create_directories(path.parent_path());
  QImage image(64, 88, QImage::Format_ARGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

overlay::RelatedPool go_pool(int count, std::string title = "Related cards") {
  overlay::RelatedPool pool{std::move(title), {}, "Documented relationships", true, {}, {}};
  for (int i = 0; i < count; ++i) pool.cards.emplace_back(i % 2 == 0 ? "DK_1" : "DK_2", 1);
  // The index suffix makes the ids unique: a count of 3 gives DK_1_0, DK_2_1 and DK_1_2. None of
  // these is a key in go_metadata(), so the rows are cards without metadata.
  for (int i = 0; i < count; ++i) pool.cards[static_cast<std::size_t>(i)].first += "_" + std::to_string(i);
  return pool;
}

// The tests whose names begin with Screens use fixed coordinates on several monitors and skip
// themselves when fewer than four are set up.
bool go_screens() { return QGuiApplication::screens().size() >= 4; }

// Gives null for a point that lies on no screen, so a caller must pick a point inside the expected
// layout.
QScreen* go_screen_at(QPoint point) { return QGuiApplication::screenAt(point); }

// Supplies a live overlay with a fixed game, date and policy, and temporary folders of its own for
// each test. SetUp() writes the policy file before live() hands its path to the presentation
// builder. A test then shows and paints the overlay before it reads frame(), because the hit lists
// come from painting.
class GlassOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stream is a temporary, so it is closed and the file complete at the end of this
    // statement, before the test body runs.
    std::ofstream(policy_) << R"({"standard_sets": ["core"], "set_release_dates": {"core": "2025-03-25"}})";
  }

  // Builds the overlay as a top-level window, without parent and not as a preview, but leaves it
  // hidden. The caller owns it. Anything made for it with new, such as a TrackerDetails, is
  // deleted by the tests before this pointer runs out.
  std::unique_ptr<GlassOverlay> live(std::optional<fs::path> assets = std::nullopt) {
    auto overlay = std::make_unique<GlassOverlay>(go_metadata(), root_.path(), false, nullptr, assets);
    // Replaces the builder before the first paint, so that the frame is never made from the real
    // date or another policy.
    overlay->display().presentation_builder = capture::TrackerPresentationBuilder(std::string(GO_TODAY), policy_);
    overlay->display().zoom = 1.0;
    overlay->display().snapshot = go_game();
    // The widget's size bears on the frame's scale, which is why click positions go through
    // go_pixel() instead of being fixed pixels.
    overlay->setGeometry(0, 0, 1672, 941);
    return overlay;
  }

  // Shown, exposed and painted once, so that the frame's hit lists are filled.
  static void go_show(GlassOverlay& overlay) {
    overlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    // repaint() paints at once, but does nothing on a hidden widget, so it must follow show(). The
    // final check stops the helper if no panel was laid out.
    overlay.repaint();
    ASSERT_FALSE(overlay.frame().rects.empty());
  }

  // Converts a point in the frame's own units to widget pixels. At a scale of 0.5 the point (101,
  // 40) becomes (50, 20), as fractions are cut off. Without a scale it uses 1.
  static QPoint go_pixel(const GlassOverlay& overlay, double x, double y) {
    const double s = overlay.scale().value_or(1.0);
    return QPoint(static_cast<int>(x * s), static_cast<int>(y * s));
  }

  // The overlay's data folder; card pictures are looked up below its card_art folder.
  test::TempDir root_;
  test::TempDir scratch_;
  // Initialised from scratch_, so it must stay declared after it: members are built in the order
  // of their declaration.
  fs::path policy_ = scratch_.path() / "generation_policy.json";
};

TEST_F(GlassOverlayTest, LiveOverlayAndPopupsNeverBecomeActive) {
  // Taken before the overlay exists. The later checks compare with this state, which may be null,
  // so they hold whether or not another window was active.
  QWidget* active = QApplication::activeWindow();
  QWidget* focus = QApplication::focusWidget();
  auto overlay = live();
  const Qt::WindowFlags wanted = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                 Qt::WindowDoesNotAcceptFocus | Qt::BypassGraphicsProxyWidget;
  // Masked before comparing, because Qt may set further window flags of its own; what matters is
  // that none of these is absent.
  EXPECT_EQ(overlay->windowFlags() & wanted, wanted);
  EXPECT_TRUE(overlay->isWindow());
  EXPECT_TRUE(overlay->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(overlay->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(overlay->hasMouseTracking());
  EXPECT_EQ(overlay->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(overlay->windowTitle(), QStringLiteral("Lorvane \u00b7 Game overlay"));
  overlay->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.get()));
  overlay->repaint();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), active);

  const auto& rows = overlay->frame().hit_rows;
  ASSERT_FALSE(rows.empty());
  // A copy, because hit_rows belongs to the current frame and later paints can rebuild it. The
  // same row is hovered again near the end of the test.
  const overlay::Box row = rows.front().box;
  // Hovering the middle of the row keeps clear of its edges, where rounding could hit a neighbour.
  overlay->show_hover(row.x + row.width / 2, row.y + row.height / 2);
  OverlayCardPopup& popup = overlay->popup();
  ASSERT_TRUE(popup.isVisible());
  const Qt::WindowFlags popup_flags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                      Qt::WindowDoesNotAcceptFocus | Qt::BypassGraphicsProxyWidget;
  EXPECT_EQ(popup.windowFlags() & popup_flags, popup_flags);
  EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(popup.focusPolicy(), Qt::NoFocus);
  QApplication::processEvents();

  const overlay::Box own = *overlay->frame().rect(overlay::KIND_OWN);
  // A press on the own panel starts a drag and hides the card popup at once, before the mouse has
  // moved. The release at the same point ends it.
  QTest::mousePress(overlay.get(), Qt::LeftButton, {}, go_pixel(*overlay, own.x + 150, own.y + 50));
  EXPECT_TRUE(overlay->dragging());
  EXPECT_FALSE(popup.isVisible());
  QTest::mouseRelease(overlay.get(), Qt::LeftButton, {}, go_pixel(*overlay, own.x + 150, own.y + 50));
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), active);
  EXPECT_EQ(QApplication::focusWidget(), focus);

  // The details popup: a frameless popup window of its own.
  const overlay::ActionHit action = overlay->frame().action_hits.front();
  QTest::mouseClick(overlay.get(), Qt::LeftButton, {},
                    go_pixel(*overlay, action.box.x + action.box.width / 2, action.box.y + action.box.height / 2));
  ASSERT_NE(overlay->details(), nullptr);
  TrackerDetails& details = *overlay->details();
  EXPECT_EQ(details.windowFlags() & (Qt::Popup | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget),
            Qt::Popup | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget);
  EXPECT_EQ(details.objectName(), QStringLiteral("trackerDetails"));
  EXPECT_EQ(details.windowTitle(), QStringLiteral("Lorvane \u00b7 Insights"));
  EXPECT_TRUE(details.isVisible());
  // The refresh timer follows visibility: it runs while the popup is open and stops on hide(), so
  // a hidden popup does no periodic work.
  EXPECT_TRUE(details.refresh_timer()->isActive());
  details.hide();
  EXPECT_FALSE(details.refresh_timer()->isActive());

  // The live overlay polls while shown; a new game forgets the hover and
  // hides the popup; hiding the overlay hides both popups and stops polling.
  EXPECT_TRUE(overlay->hover_timer()->isActive());
  EXPECT_EQ(overlay->hover_timer()->interval(), 60);
  overlay->show_hover(row.x + row.width / 2, row.y + row.height / 2);
  ASSERT_TRUE(popup.isVisible());
  ASSERT_TRUE(overlay->hovered());
  // Clears three things together: the hovered row, the popup and the related ids. If one were
  // left, the next game could show a card of the last one.
  overlay->reset_live_hover(true);
  EXPECT_FALSE(overlay->hovered());
  EXPECT_FALSE(popup.isVisible());
  EXPECT_TRUE(overlay->related_ids().empty());
  // Both popups are opened again so that hiding the overlay has something to close.
  overlay->show_hover(row.x + row.width / 2, row.y + row.height / 2);
  details.present("insights", QRect(100, 100, 20, 20));
  overlay->hide();
  EXPECT_FALSE(popup.isVisible());
  EXPECT_FALSE(details.isVisible());
  EXPECT_FALSE(overlay->hovered());
  EXPECT_FALSE(overlay->hover_timer()->isActive());
}

TEST_F(GlassOverlayTest, MaskFollowsThePanelsAndIsSetOnlyOnChange) {
  auto overlay = live();
  overlay->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.get()));
  overlay->repaint();
  QRegion expected;
  // The expected mask is the union of the painted panels' rectangles, so the gaps between them let
  // the mouse through to the game.
  for (const auto& r : overlay->frame().mask_rects) expected += QRect(r.x, r.y, r.width, r.height);
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_EQ(overlay->mask(), expected);
  // The count so far is kept as a base, since showing the window may already have set the mask
  // more than once. Only the differences after this point are exact.
  const int set = overlay->mask_updates();
  EXPECT_GE(set, 1);
  overlay->repaint();
  // Neither a repaint nor a hover moves a panel, so the region is unchanged and the mask must not
  // be set again.
  overlay->show_hover(10, 10);
  overlay->repaint();
  EXPECT_EQ(overlay->mask_updates(), set);
  // Positions are fractions of the range a panel can move in, not pixels. Moving the first panel
  // changes the region and costs exactly one update.
  overlay->display().positions[0].corner.x = 0.3;
  overlay->repaint();
  EXPECT_EQ(overlay->mask_updates(), set + 1);
  EXPECT_NE(overlay->mask(), expected);
  // Nothing shown: nothing of the window takes the mouse.
  for (const auto kind : overlay::SECTION_KINDS) overlay->display().sections.set(kind, false);
  overlay->repaint();
  EXPECT_EQ(overlay->mask_updates(), set + 2);
  // An empty region would remove the mask in Qt and make the whole window take the mouse. The
  // check therefore allows a region that is not empty, as long as it lies outside the window.
  EXPECT_TRUE((overlay->mask() & QRegion(overlay->rect())).isEmpty());

  // The preview is never masked.
  QWidget host;
  GlassOverlay preview(go_metadata(), root_.path(), true, &host);
  // As a child widget inside another window the preview neither masks itself nor polls for the
  // mouse.
  preview.setGeometry(0, 0, 800, 450);
  host.show();
  preview.repaint();
  EXPECT_EQ(preview.mask_updates(), 0);
  EXPECT_TRUE(preview.mask().isEmpty());
  EXPECT_FALSE(preview.isWindow());
  EXPECT_FALSE(preview.hover_timer()->isActive());
}

TEST_F(GlassOverlayTest, PlainCardAndInfoPopups) {
  OverlayCardPopup popup;
  const Value metadata = go_metadata();
  QPixmap art(256, 388);
  art.fill(Qt::darkGreen);
  // With a picture the name and the card's text are left out, as the picture shows them; the
  // detail line stays.
  popup.present(metadata, "DK_1", art, QStringLiteral("In deck \u00b7 2 copies"), QRect(100, 100, 50, 20));
  EXPECT_TRUE(popup.art_label()->isVisible());
  EXPECT_FALSE(popup.name_label()->isVisible());
  EXPECT_FALSE(popup.pane()->isVisible());
  EXPECT_TRUE(popup.card_only());
  EXPECT_EQ(popup.detail_label()->text(), QStringLiteral("In deck \u00b7 2 copies"));

  // Without a picture the name appears, and the card's text joins the detail on a second line with
  // its tags and the [x] mark removed. The anchor may be a point as well as a rectangle.
  popup.present(metadata, "DK_1", QPixmap(), QStringLiteral("In deck"), QPoint(100, 100));
  EXPECT_FALSE(popup.art_label()->isVisible());
  EXPECT_TRUE(popup.name_label()->isVisible());
  EXPECT_EQ(popup.name_label()->text(), QStringLiteral("Ghoul"));
  EXPECT_EQ(popup.detail_label()->text(), QStringLiteral("In deck\nBattlecry: Deal 2 damage."));
  // Names stay plain text; a card the metadata does not name reads
  // "Unknown card", never its id.
  popup.present(metadata, "DK_2", QPixmap(), QString(), QPoint(100, 100));
  EXPECT_EQ(popup.name_label()->textFormat(), Qt::PlainText);
  EXPECT_EQ(popup.name_label()->text(), QStringLiteral("<i>Wraith</i>"));
  EXPECT_FALSE(popup.detail_label()->isVisible());
  popup.present(metadata, "NO_SUCH", QPixmap(), QString(), QPoint(100, 100));
  EXPECT_EQ(popup.name_label()->text(), QStringLiteral("Unknown card"));

  // Facts that are not cards use the same popup through a small map with a name under the key that
  // is passed as the id. This entry does not count as a card alone, so it gets the wider text
  // margins.
  const Value info = Value::map({{"info", Value::map({{"name", "Fatigue"}})}});
  popup.present(info, "info", QPixmap(), QStringLiteral("Next fatigue draw deals 3 damage."), QRect(100, 100, 40, 20));
  EXPECT_FALSE(popup.card_only());
  EXPECT_EQ(popup.outer_layout()->contentsMargins(), QMargins(12, 10, 12, 12));
  EXPECT_EQ(popup.name_label()->text(), QStringLiteral("Fatigue"));

  // A titled pool without rows: the plain layout with the pane's note only.
  overlay::RelatedPool note_only{"Discover pool", {}, "This card needs a dedicated pool rule.", false, {}, {}};
  // Title and rows decide the form together. A title without rows gives the plain layout plus the
  // pane's note, a row without a title gives no pane, and go_pool() with both gives the reference
  // layout.
  popup.present(metadata, "DK_1", art, QString(), QRect(100, 100, 50, 20), 1.0, note_only);
  EXPECT_FALSE(popup.reference_layout());
  EXPECT_TRUE(popup.pane()->isVisible());
  EXPECT_TRUE(popup.pane()->cards().empty());
  EXPECT_EQ(popup.pane()->accessibleDescription(), QStringLiteral("This card needs a dedicated pool rule."));
  overlay::RelatedPool untitled{"", {{"DK_2", 1}}, "note", true, {}, {}};
  popup.present(metadata, "DK_1", art, QString(), QRect(100, 100, 50, 20), 1.0, untitled);
  EXPECT_FALSE(popup.pane()->isVisible());
  EXPECT_FALSE(popup.reference_layout());
  popup.hide();
}

TEST_F(GlassOverlayTest, ReferenceLayoutWithAndWithoutTheFramePicture) {
  const Value metadata = go_metadata();
  for (const bool with_frame : {true, false}) {
    SCOPED_TRACE(with_frame);
    // The second pass points at a folder that holds only the policy file, so the frame picture is
    // missing and the popup has to paint the frame itself.
    OverlayCardPopup popup(with_frame ? test::source_assets_dir() : scratch_.path());
    ASSERT_EQ(popup.has_frame_picture(), with_frame);
    popup.present(metadata, "DK_1", QPixmap(), QStringLiteral("In hand"), QRect(100, 100, 50, 20), 1.0, go_pool(7));
    ASSERT_TRUE(popup.reference_layout());
    EXPECT_TRUE(popup.name_label()->isVisible());
    EXPECT_FALSE(popup.detail_label()->isVisible());
    EXPECT_TRUE(popup.pane()->reference());
    // Grabbing forces a paint, and the drawn texts are read after it.
    const QImage image = popup.grab().toImage();
    ASSERT_FALSE(popup.drawn_texts().isEmpty());
    // The pool's title is drawn in capitals with the number of rows: "Related cards" with 7 rows.
    EXPECT_EQ(popup.drawn_texts().contains(QStringLiteral("RELATED CARDS \u00b7 7")), true);
    // The name is drawn as text only when the picture is missing.
    EXPECT_EQ(popup.drawn_texts().contains(QStringLiteral("Lorvane")), !with_frame);
    if (!with_frame) {
      const double s = popup.preview_scale();
      const int cx = image.width() / 2;
      // A pixel of the plain plate, 70 units down on the centre line, is the colour to compare
      // with. Positions are in unscaled units and multiplied by the preview scale.
      const QColor plate = image.pixelColor(cx, static_cast<int>(70 * s));
      int differing = 0;
      int total = 0;
      for (int dx = -14; dx <= 14; dx += 7) {
        for (int dy = -14; dy <= 14; dy += 7) {
          // Keeps the grid points within 15 units of the centre, which lies 25 units down. Of the
          // 25 points 13 remain: (14, 0) gives 196 and stays, (14, 7) gives 245 and falls out.
          if (dx * dx + dy * dy > 15 * 15) continue;
          ++total;
          if (image.pixelColor(cx + static_cast<int>(dx * s), static_cast<int>((25 + dy) * s)) != plate) ++differing;
        }
      }
      // Each sampled point must differ from the plate, so a filled disc passes where a thin ring
      // or a lone letter would not.
      EXPECT_EQ(differing, total);
    }
    popup.hide();
  }
}

TEST_F(GlassOverlayTest, WheelRouting) {
  const Value metadata = go_metadata();
  RelatedCardPane pane;
  pane.configure(go_pool(7), metadata, {}, 2000, 2000, 1.0);
  // An angle delta of -120 is one notch of a common wheel, turned towards the user, which scrolls
  // down.
  QWheelEvent notch(QPointF(10, 100), QPointF(10, 100), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&pane, &notch);
  // One notch moves the list by 90 at scale 1. Four notches would make 360, but the offset stops
  // at the maximum of 284.
  EXPECT_DOUBLE_EQ(pane.offset(), 90);
  for (int i = 0; i < 3; ++i) QApplication::sendEvent(&pane, &notch);
  EXPECT_DOUBLE_EQ(pane.offset(), pane.max_offset());  // 284, never beyond

  OverlayCardPopup popup;
  popup.present(metadata, "DK_1", QPixmap(), QString(), QRect(100, 100, 50, 20), 1.0, go_pool(12));
  ASSERT_TRUE(popup.pane()->isVisible());
  ASSERT_GT(popup.pane()->max_offset(), 0);
  // The step shrinks with the popup but not below 30: a scale of 0.78 gives 70.2, and any scale
  // under a third gives 30.
  const double step = std::max(30.0, 90 * popup.preview_scale());
  QWheelEvent over_popup(QPointF(5, 5), QPointF(105, 105), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
  // The event goes to the popup itself, at a point near its corner, and must still scroll the pane
  // inside it.
  QApplication::sendEvent(&popup, &over_popup);
  EXPECT_TRUE(over_popup.isAccepted());
  // The smaller value is expected because a short list can end before a full step.
  EXPECT_DOUBLE_EQ(popup.pane()->offset(), std::min(step, popup.pane()->max_offset()));
  popup.present(metadata, "DK_1", QPixmap(), QString(), QRect(100, 100, 50, 20));
  ASSERT_FALSE(popup.pane()->isVisible());
  // A new event is built because an event keeps its accepted flag after delivery. With the pane
  // hidden there is nothing to scroll, so the popup must leave it unaccepted.
  QWheelEvent ignored(QPointF(5, 5), QPointF(105, 105), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
  QApplication::sendEvent(&popup, &ignored);
  EXPECT_FALSE(ignored.isAccepted());
  popup.hide();

  auto overlay = live();
  go_show(*overlay);
  // Copies, so that the comparison after the wheel event is with the layout from before it.
  const auto positions = overlay->display().positions;
  const auto collapsed = overlay->display().collapsed;
  QWheelEvent over_panel(QPointF(50, 200), QPointF(50, 200), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
  QApplication::sendEvent(overlay.get(), &over_panel);
  // The live overlay has no use for the wheel: it leaves the event unaccepted and neither moves
  // nor collapses a panel.
  EXPECT_FALSE(over_panel.isAccepted());
  EXPECT_EQ(overlay->display().positions, positions);
  EXPECT_EQ(overlay->display().collapsed, collapsed);
}

TEST_F(GlassOverlayTest, ArtArrivalRefreshesAliasesAndTheOpenReferencePopup) {
  auto overlay = live();
  // The first lookups happen before any file exists, so both aliases have already been missed once
  // when the picture arrives.
  EXPECT_TRUE(overlay->art("ALIAS_A").isNull());
  EXPECT_TRUE(overlay->art("ALIAS_B").isNull());
  EXPECT_TRUE(overlay->art(capture::UNKNOWN_CARD_ID).isNull());
  overlay->show();
  overlay->repaint();
  overlay->popup().present(overlay->display().metadata, "ALIAS_A", overlay->art("ALIAS_A"), QString(),
                           QRect(100, 100, 50, 20), 1.0, go_pool(3));
  ASSERT_TRUE(overlay->popup().reference_layout());
  EXPECT_FALSE(overlay->popup().art_label()->isVisible());

  const fs::path folder = root_.path() / "card_art" / "enUS" / "256x";
  go_write_png(folder / "SHARED.png");
  // The arrival is announced by art id, not by card id. One file must therefore serve both
  // aliases, and the earlier misses must not stick.
  overlay->art_ready(QStringLiteral("SHARED"), QString::fromStdString((folder / "SHARED.png").string()));
  EXPECT_FALSE(overlay->art("ALIAS_A").isNull());
  EXPECT_FALSE(overlay->art("ALIAS_B").isNull());
  // The popup was opened for ALIAS_A without a picture and is not presented again; the arrival
  // itself must fill it in.
  EXPECT_TRUE(overlay->popup().art_label()->isVisible());
  EXPECT_FALSE(overlay->popup().art_label()->pixmap().isNull());

  // Art ids never leave the art folder: the cache's sanitised file names.
  go_write_png(root_.path() / "card_art" / "enUS" / "x.png");
  EXPECT_TRUE(overlay->art("ESCAPE").isNull());
  // The slash becomes an underscore, so the art id "../x" maps to ".._x.png" inside the folder.
  go_write_png(folder / ".._x.png");
  // The path is empty here, yet the lookup afterwards finds the file, so the picture is located by
  // its art id.
  overlay->art_ready(QStringLiteral("../x"), QString());
  EXPECT_FALSE(overlay->art("ESCAPE").isNull());
  go_write_png(folder / "a_b.png");
  // This card was not looked up before, so the file is found without an announcement. The space in
  // its art id also becomes an underscore.
  EXPECT_FALSE(overlay->art("BLANK").isNull());
  // A damaged file is a card without art.
  { std::ofstream(folder / "DK_2.png") << "not a picture"; }
  EXPECT_TRUE(overlay->art("DK_2").isNull());

  QSignalSpy requested(overlay.get(), &GlassOverlay::art_requested);
  overlay->need_art(QStringLiteral("DK_1"));
  // A repeated request for the same art is not emitted again: three calls give two signals. DK_2
  // still counts as needed, although a damaged file is there.
  overlay->need_art(QStringLiteral("DK_1"));
  overlay->need_art(QStringLiteral("DK_2"));
  ASSERT_EQ(requested.count(), 2);
  EXPECT_EQ(requested.at(0).at(0).toString(), QStringLiteral("DK_1"));
  overlay->popup().hide();
}

TEST_F(GlassOverlayTest, HeaderPressTogglesAndDragStoresClampedCorners) {
  auto overlay = live();
  go_show(*overlay);
  QSignalSpy changed(overlay.get(), &GlassOverlay::layout_changed);
  // Copied, because the click collapses the section and a later paint replaces the hit list.
  const overlay::HitHeader header = overlay->frame().hit_headers.front();
  QTest::mouseClick(overlay.get(), Qt::LeftButton, {}, go_pixel(*overlay, header.box.x + 100, header.box.y + 5));
  EXPECT_TRUE(overlay->display().collapsed.contains(header.key));
  EXPECT_EQ(changed.count(), 1);
  // Only the left button toggles; the right one leaves the count of layout changes at 1.
  QTest::mouseClick(overlay.get(), Qt::RightButton, {}, go_pixel(*overlay, header.box.x + 100, header.box.y + 5));
  EXPECT_EQ(changed.count(), 1);
  // Collapsing changes the panel's layout, so a new frame is needed before its rectangle is read.
  overlay->repaint();
  const overlay::Box own = *overlay->frame().rect(overlay::KIND_OWN);
  QTest::mousePress(overlay.get(), Qt::LeftButton, {}, go_pixel(*overlay, own.x + 150, own.y + 20));
  ASSERT_TRUE(overlay->dragging());
  // Built by hand to carry the held left button and a position far outside the window: 50 left of
  // it and well below its 941 pixels.
  QMouseEvent move(QEvent::MouseMove, QPointF(-50, 2000), QPointF(-50, 2000), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(overlay.get(), &move);
  // The corner is clamped to the range 0 to 1, so the panel ends at the left and bottom limits and
  // stays reachable.
  EXPECT_EQ(overlay->display().positions[0].corner.x, 0.0);
  EXPECT_EQ(overlay->display().positions[0].corner.y, 1.0);
  QTest::mouseRelease(overlay.get(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_FALSE(overlay->dragging());
  // Press, move and release together add one layout change to that of the header click.
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(GlassOverlayTest, NotebookResetRechecksEveryBox) {
  auto overlay = live();
  go_show(*overlay);
  // Keyed by the secret's entity id, the set holds the names the player has ruled out. With both
  // candidates in it both boxes start unchecked.
  overlay->display().secret_manual[40] = {"Counterspell", "Ice Block"};
  auto* details = new TrackerDetails(*overlay);
  details->present("secrets", QRect(100, 100, 30, 20));
  auto boxes = details->body()->findChildren<QCheckBox*>();
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_TRUE(std::none_of(boxes.begin(), boxes.end(), [](QCheckBox* b) { return b->isChecked(); }));
  EXPECT_EQ(boxes[0]->text(), QStringLiteral("Counterspell"));
  // Checking a box takes its name out of the set again, so only the other one remains ruled out.
  boxes[0]->setChecked(true);
  EXPECT_EQ(overlay->display().secret_manual[40], (std::set<std::string>{"Ice Block"}));
  auto* reset = details->body()->findChild<QPushButton*>(QStringLiteral("trackerDetailsReset"));
  ASSERT_NE(reset, nullptr);
  reset->click();
  // Lets work queued by the click finish before the boxes are searched again.
  QApplication::processEvents();
  EXPECT_TRUE(overlay->display().secret_manual.empty());
  // The list is fetched anew because the reset may have rebuilt the body, which would leave the
  // earlier pointers dangling.
  boxes = details->body()->findChildren<QCheckBox*>();
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_TRUE(std::all_of(boxes.begin(), boxes.end(), [](QCheckBox* b) { return b->isChecked(); }));

  // A toggle after the secret left play changes nothing and hides the notebook.
  auto revealed = std::make_shared<OverlaySnapshot>(*overlay->display().snapshot);
  revealed->cards.back().zone = "GRAVEYARD";
  overlay->display().snapshot = revealed;
  // With the secret in play this would rule out Counterspell. Entity 40 is now in the graveyard,
  // so the set must stay empty.
  boxes[0]->setChecked(false);
  EXPECT_TRUE(overlay->display().secret_manual.empty());
  EXPECT_FALSE(details->isVisible());

  // Insights: "Never" for an opponent insight is stored under its side key.
  auto with_counter = std::make_shared<OverlaySnapshot>(*go_game());
  // The tag belongs to player 2. The local player is 1, so this is an opponent insight, and its
  // key starts with "opponent:".
  with_counter->counter_tags.push_back({2, "CTHUN_ABILITY1_USED", 1});
  overlay->display().snapshot = with_counter;
  details->present("insights", QRect(100, 100, 30, 20));
  QSignalSpy changed(overlay.get(), &GlassOverlay::layout_changed);
  details->set_preference("opponent:cthun", QStringLiteral("Never"));
  // The label "Never" is stored in lower case, and the change is announced once so that it can be
  // saved with the layout.
  EXPECT_EQ(overlay->display().counter_preferences["opponent:cthun"], "never");
  EXPECT_EQ(changed.count(), 1);
  details->hide();
  // Deleted while the overlay it refers to is still alive, since that pointer runs out at the end
  // of the test.
  delete details;
}

TEST_F(GlassOverlayTest, ScreensCardPopupOpensLeftNearTheRightEdge) {
  if (!go_screens()) GTEST_SKIP() << "needs the four offscreen screens";
  OverlayCardPopup popup;
  // Close to the right edge of the first screen: the popup would not fit to its right, so it has
  // to open on the left without covering the anchor.
  const QRect anchor(1880, 400, 30, 30);
  popup.present(go_metadata(), "DK_1", QPixmap(), QStringLiteral("In deck"), anchor, 1.0);
  // The usable area leaves a margin of 5 pixels on each side of the screen.
  const QRect area = go_screen_at(anchor.center())->availableGeometry().adjusted(5, 5, -5, -5);
  EXPECT_LT(popup.geometry().right(), anchor.left());
  EXPECT_TRUE(area.contains(popup.geometry())) << popup.geometry().x() << "," << popup.geometry().width();
  popup.present(go_metadata(), "DK_1", QPixmap(), QStringLiteral("In deck"), anchor, 1.0, go_pool(7));
  EXPECT_TRUE(area.contains(popup.geometry()));
  EXPECT_DOUBLE_EQ(popup.preview_scale(), 0.78);
  // On the 1280 x 720 screen the reference scale follows the area.
  popup.present(go_metadata(), "DK_1", QPixmap(), QString(), QRect(2000, 100, 30, 30), 1.0, go_pool(7));
  // The height of 720 less two margins of 5 leaves 710, divided by the layout's full height of
  // 1284. That is about 0.55, below the 0.78 used on the larger screen.
  EXPECT_DOUBLE_EQ(popup.preview_scale(), 710.0 / 1284);
  popup.hide();
}

TEST_F(GlassOverlayTest, ScreensTrackerDetailsPlacementAndEscape) {
  if (!go_screens()) GTEST_SKIP() << "needs the four offscreen screens";
  auto overlay = live();
  QScreen* small = go_screen_at(QPoint(4300, 100));
  ASSERT_NE(small, nullptr);
  overlay->setScreen(small);
  // Puts the overlay itself on the small screen, with room for less than the full details popup.
  overlay->setGeometry(4224, 0, 400, 500);
  overlay->show();
  overlay->repaint();
  auto* details = new TrackerDetails(*overlay);
  details->present("insights", QRect(4300, 100, 20, 20));
  // Less than the full 470 x 540 by the limits of the space: 400 and 500 each lose 16, which gives
  // 384 and 484.
  EXPECT_EQ(details->size(), QSize(384, 484));
  details->hide();

  auto wide = live();
  wide->setScreen(go_screen_at(QPoint(100, 100)));
  wide->show();
  auto* near_edge = new TrackerDetails(*wide);
  // At x 1850 a popup 470 wide would run to about 2320 if it opened to the right, so it must end
  // left of the anchor.
  const QRect anchor(1850, 100, 30, 24);
  near_edge->present("secrets", anchor);
  EXPECT_EQ(near_edge->size(), QSize(470, 540));
  EXPECT_LT(near_edge->geometry().right(), anchor.left());
  ASSERT_TRUE(near_edge->refresh_timer()->isActive());
  // Escape has to go the same way as hide(), so the refresh timer stops too.
  QTest::keyClick(near_edge, Qt::Key_Escape);
  EXPECT_FALSE(near_edge->isVisible());
  EXPECT_FALSE(near_edge->refresh_timer()->isActive());
  // Both popups were made with new and are deleted before their overlays, which are destroyed when
  // the test returns.
  delete details;
  delete near_edge;
}

}  // namespace
}  // namespace lorvane::ui
