// "overlay-panels": one 1672 x 941 overlay frame of a real game, the
// snapshot at the start of turn 6 of the friendly sideboard log with the
// 240397 card list, painted with the project's artwork; and
// "overlay-panels-fallback", the same with an empty assets folder (glass
// frames, the anchor glyph and the vector gems).
#include <QPaintEvent>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "base/error.h"
#include "features/overlay/panel_layout.h"
#include "support/fixtures.h"
#include "tool/log_lines.h"
#include "tool/overlay_commands.h"
#include "tool/screenshots.h"
#include "ui/core/slot_guard.h"
#include "ui/overlay/lodge_art.h"
#include "ui/overlay/panel_painter.h"

namespace {

namespace fs = std::filesystem;
namespace overlay = lorvane::overlay;

constexpr const char* PANELS_LOG = "power-logs/176014_friendly_sideboard.power.log";
constexpr const char* PANELS_CARDS = "cards/build-240397/cards.collectible.json";
constexpr std::string_view PANELS_TURN_LINE = "TAG_CHANGE Entity=GameEntity tag=TURN value=6";
// The painted moment: 65 s into the turn.
constexpr double PANELS_TURN_SECONDS = 65.0;

// The snapshot right after the line that sets the game's turn to 6.
std::shared_ptr<const lorvane::capture::OverlaySnapshot> panels_snapshot(const fs::path& log) {
  std::int64_t wanted = 0;
  std::int64_t number = 0;
  for (const auto& line : lorvane::tool::read_log_lines(log)) {
    ++number;
    if (line.find(PANELS_TURN_LINE) != std::string::npos) {
      wanted = number;
      break;
    }
  }
  if (wanted == 0) throw lorvane::Error("No turn 6 in " + log.string());
  std::shared_ptr<const lorvane::capture::OverlaySnapshot> found;
  lorvane::tool::replay_overlay_snapshots(log, "", [&](std::int64_t game, std::int64_t line, const auto& snapshot) {
    if (game == 0 && line <= wanted) found = snapshot;
  });
  if (!found) throw lorvane::Error("No snapshot before turn 6 in " + log.string());
  return found;
}

class OverlayPanelsSheet : public QWidget {
 public:
  OverlayPanelsSheet(const fs::path& assets) : art_(assets) {
    setObjectName(QStringLiteral("overlayPanels"));
    setAccessibleName(QStringLiteral("Overlay panels of a real game"));
    // The reference canvas, whatever size the picture is asked at.
    setFixedSize(1672, 941);
    display_.metadata = lorvane::tool::overlay_card_map(lorvane::test::shared_fixture(PANELS_CARDS));
    display_.snapshot = panels_snapshot(lorvane::test::shared_fixture(PANELS_LOG));
    display_.zoom = 1.0;
    display_.sections.hand = true;
    display_.session = {{"WON", 2}, {"LOST", 1}};
    now_ = display_.snapshot->turn_started + PANELS_TURN_SECONDS;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    auto paint = [this] {
      const overlay::OverlayFrame frame = overlay::layout_overlay(display_, width(), height(), now_);
      QPainter painter(this);
      painter.fillRect(rect(), QColor(52, 70, 64));
      lorvane::ui::paint_lodge_overlay(painter, display_, frame, art_, {});
    };
    lorvane::ui::run_guarded("overlay-panels paint", paint);
  }

 private:
  overlay::OverlayDisplay display_;
  lorvane::ui::LodgeArt art_;
  double now_ = 0;
};

std::unique_ptr<QWidget> make_panels(lorvane::tool::ScreenshotContext& context) {
  context.own_window = true;
  return std::make_unique<OverlayPanelsSheet>(context.assets_root);
}

std::unique_ptr<QWidget> make_panels_fallback(lorvane::tool::ScreenshotContext& context) {
  context.own_window = true;
  const fs::path empty = context.profile_root / "overlay-panels-empty";
  std::error_code ignored;
  fs::create_directories(empty, ignored);
  return std::make_unique<OverlayPanelsSheet>(empty);
}

}  // namespace

LORVANE_SCREENSHOT("overlay-panels", make_panels);
LORVANE_SCREENSHOT("overlay-panels-fallback", make_panels_fallback);
