// The overlay's popups over a real game: the snapshot at the start of turn 6
// of the friendly sideboard log with the 240397 card list.
//   "overlay-card-popup"        the framed reference layout of a Discover
//                               card with its pool and offer odds
//   "overlay-card-popup-glass"  the same with an empty assets folder
//   "overlay-details-secrets"   the secret notebook with one opponent secret
//   "overlay-details-insights"  the match insights
//   "overlay-related-pane"      a compact pane of seven cards scrolled to its end
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "base/error.h"
#include "features/overlay/related_cards.h"
#include "support/fixtures.h"
#include "tool/log_lines.h"
#include "tool/overlay_commands.h"
#include "support/card_picture.h"
#include "tool/painted_texts.h"
#include "tool/screenshots.h"
#include "ui/core/slot_guard.h"
#include "ui/overlay/glass_overlay.h"
#include "ui/overlay/overlay_card_popup.h"
#include "ui/overlay/related_card_pane.h"
#include "ui/overlay/tracker_details.h"

namespace {

namespace fs = std::filesystem;
namespace overlay = lorvane::overlay;
using lorvane::capture::OverlaySnapshot;

constexpr const char* OWS_LOG = "power-logs/176014_friendly_sideboard.power.log";
constexpr const char* OWS_CARDS = "cards/build-240397/cards.collectible.json";
constexpr std::string_view OWS_TURN_LINE = "TAG_CHANGE Entity=GameEntity tag=TURN value=6";
const QColor OWS_BACKDROP(38, 52, 50);

// The game is a Wild one; the pictures read it as Standard so that the
// Standard-only insights, secret pool and pools show.
std::shared_ptr<const OverlaySnapshot> ows_snapshot() {
  const fs::path log = lorvane::test::shared_fixture(OWS_LOG);
  // Lines are counted from 1, which leaves 0 free to mean that the turn line was not found. The
  // count must agree with the line numbers that the replay reports, as the two are compared below.
  std::int64_t wanted = 0;
  std::int64_t number = 0;
  for (const auto& line : lorvane::tool::read_log_lines(log)) {
    ++number;
    // A substring search that stops at the first hit, so text around the tag change on the line
    // does not matter.
    if (line.find(OWS_TURN_LINE) != std::string::npos) {
      wanted = number;
      break;
    }
  }
  if (wanted == 0) throw lorvane::Error("No turn 6 in " + log.string());
  std::shared_ptr<const OverlaySnapshot> found;
  lorvane::tool::replay_overlay_snapshots(log, "", [&](std::int64_t game, std::int64_t line, const auto& snapshot) {
    if (game == 0 && line <= wanted) found = snapshot;
  });
  if (!found) throw lorvane::Error("No snapshot before turn 6 in " + log.string());
  // The replayed snapshot is shared and const, so the format is changed in a copy.
  auto standard = std::make_shared<OverlaySnapshot>(*found);
  standard->format = "FT_STANDARD";
  return standard;
}

const lorvane::Value& ows_metadata() {
  // Loaded on the first call and kept until the program ends. The pictures share one parse of the
  // card list, and references to it stay valid for widgets that hold on to them.
  static const lorvane::Value metadata = lorvane::tool::overlay_card_map(lorvane::test::shared_fixture(OWS_CARDS));
  return metadata;
}

// A Discover card of the game whose pool carries offer odds: the local
// player's cards first, then the card list.
std::pair<std::string, overlay::RelatedPool> ows_discover(const OverlaySnapshot& snapshot) {
  const overlay::CardRelations relations(ows_metadata());
  // Two full passes: the first takes only pools with offer probabilities, the second also accepts
  // pools without them. A card from the list with odds therefore wins over a local player's card
  // without, and the error is thrown only when both passes find nothing.
  for (const bool odds : {true, false}) {
    auto usable = [odds](const overlay::RelatedPool& pool) {
      // At least seven cards are required because the related pane shows seven; a pool of six is
      // refused even if it has odds.
      return pool.title == overlay::TITLE_DISCOVER || pool.title == overlay::TITLE_IN_DECK
                 ? pool.cards.size() >= 7 && (!odds || !pool.offer_probabilities.empty())
                 : false;
    };
    for (const auto& card : snapshot.cards) {
      // Besides the opponent's cards this skips cards whose id is not known, for which no pool can
      // be looked up.
      if (card.player != snapshot.local_player || card.card_id.empty()) continue;
      auto pool = relations.pool(card.card_id, &snapshot, true);
      if (usable(pool)) return {card.card_id, std::move(pool)};
    }
    for (const auto& [id, record] : ows_metadata().as_map().entries()) {
      auto pool = relations.pool(id, &snapshot, true);
      if (usable(pool)) return {id, std::move(pool)};
    }
  }
  throw lorvane::Error("No Discover card with offer odds for this game");
}

// The cards' pictures of the tests' own drawing (the fixtures hold no card
// art), on the transparent margin the pane trims.
QPixmap ows_card_picture(std::string_view card_id) {
  // An id that the list lacks, or a record without a string id, falls back to a face made from the
  // id alone, so pools may contain cards outside the list.
  const lorvane::Value* card = ows_metadata().find(card_id);
  const std::string png = lorvane::test::card_picture_png(card != nullptr && (*card)["id"].is_string()
                                                              ? lorvane::test::card_face(*card)
                                                              : lorvane::test::real_card_face(card_id));
  QPixmap picture;
  // The byte count is passed explicitly since PNG data contains zero bytes. If decoding fails, the
  // pixmap stays null.
  picture.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<uint>(png.size()), "PNG");
  return picture;
}

// Shows a top-level window's picture on a backdrop the size of the window.
class OwsSheet : public QWidget {
 public:
  // The size is taken once, here, so the shown widget must already have its final size. A widget
  // of 300 x 400 with a pad of 16 gives a sheet of 332 x 432.
  OwsSheet(QWidget* shown, int pad) : shown_(shown), pad_(pad) {
    setObjectName(QStringLiteral("overlayWindowSheet"));
    setAccessibleName(shown->accessibleName());
    setFixedSize(shown->width() + 2 * pad, shown->height() + 2 * pad);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    auto paint = [this] {
      QPainter painter(this);
      painter.fillRect(rect(), OWS_BACKDROP);
      // The QPointer turns null when the widget is destroyed; the sheet then paints only its
      // backdrop.
      if (shown_) {
        // grab() renders the widget into a pixmap even while it is hidden, which is why the makers
        // below can hide their popups before the sheet is painted.
        painter.drawPixmap(pad_, pad_, shown_->grab());
        lorvane::tool::note_shown_texts(*shown_);
      }
    };
    lorvane::ui::run_guarded("overlay window sheet paint", paint);
  }

 private:
  QPointer<QWidget> shown_;
  int pad_ = 0;
};

// The sheet also owns what it shows.
template <class Shown>
class OwsOwningSheet : public OwsSheet {
 public:
  // The raw pointer is passed separately because the base class is built first and needs the
  // widget's size. It must point to the owned object, or to something that lives as long.
  OwsOwningSheet(std::unique_ptr<Shown> owned, QWidget* shown, int pad)
      : OwsSheet(shown, pad), owned_(std::move(owned)) {}
  // Hides the window while it is still whole; owned_ is destroyed only after this body has run.
  ~OwsOwningSheet() override {
    if (auto* window = window_of()) window->hide();
  }

 private:
  QWidget* window_of() { return owned_ ? static_cast<QWidget*>(owned_.get()) : nullptr; }
  std::unique_ptr<Shown> owned_;
};

// Presenting comes first because it gives the popup its contents and size, which the sheet copies
// when it is built. The picture function is used twice: called once for the main card, and handed
// over as a function for the cards of the pool.
std::unique_ptr<QWidget> ows_card_popup(const fs::path& assets) {
  const auto snapshot = ows_snapshot();
  auto [card_id, pool] = ows_discover(*snapshot);
  auto popup = std::make_unique<lorvane::ui::OverlayCardPopup>(assets);
  popup->present_reference(ows_metadata(), card_id, ows_card_picture(card_id), std::move(pool), ows_card_picture,
                           QRect(60, 200, 290, 40),
                           QRect(0, 0, 1910, 1070), 1.0);
  // Takes the popup's own window off the screen again; only the sheet's picture of it is wanted.
  popup->hide();
  QWidget* shown = popup.get();
  return std::make_unique<OwsOwningSheet<lorvane::ui::OverlayCardPopup>>(std::move(popup), shown, 16);
}

std::unique_ptr<QWidget> make_card_popup(lorvane::tool::ScreenshotContext& context) {
  context.own_window = true;
  return ows_card_popup(context.assets_root);
}

std::unique_ptr<QWidget> make_card_popup_glass(lorvane::tool::ScreenshotContext& context) {
  context.own_window = true;
  // Nothing is put into this folder here, so the popup finds no artwork. A failure to create it
  // can be ignored, since a missing folder has no artwork either.
  const fs::path empty = context.profile_root / "overlay-popup-empty";
  std::error_code ignored;
  fs::create_directories(empty, ignored);
  return ows_card_popup(empty);
}

// The live overlay over the game with the details popup opened for `kind`.
class OwsDetailsSheet : public OwsSheet {
 public:
  // The sheet owns the overlay but only watches the details popup, so its pointer has to be
  // checked before use.
  OwsDetailsSheet(std::unique_ptr<lorvane::ui::GlassOverlay> overlay, lorvane::ui::TrackerDetails* details)
      : OwsSheet(details, 16), overlay_(std::move(overlay)), details_(details) {}
  // This body runs before overlay_ is destroyed, so the details are hidden while the overlay they
  // were built on still exists.
  ~OwsDetailsSheet() override {
    if (details_) details_->hide();
  }

 private:
  std::unique_ptr<lorvane::ui::GlassOverlay> overlay_;
  QPointer<lorvane::ui::TrackerDetails> details_;
};

// The kind decides both which details are presented and whether the snapshot may gain a secret.
// The insights picture uses the game's cards unchanged.
std::unique_ptr<QWidget> ows_details(lorvane::tool::ScreenshotContext& context, std::string_view kind) {
  context.own_window = true;
  // A copy that can be changed, as ows_snapshot returns a const one and a card may be added below.
  auto snapshot = std::make_shared<OverlaySnapshot>(*ows_snapshot());
  if (kind == overlay::DETAILS_SECRETS) {
    // A card in the secret zone with no flag counts as a secret; only one marked false does not.
    // Without value_or(true), an unflagged secret would be missed and a second one added.
    const bool has_secret = std::any_of(snapshot->cards.begin(), snapshot->cards.end(), [&](const auto& card) {
      return card.zone == "SECRET" && card.player != snapshot->local_player && card.secret.value_or(true);
    });
    if (!has_secret) {
      // The log has no opponent secret at this turn: one hidden Mage secret is added.
      lorvane::capture::TrackedCard secret;
      secret.entity_id = 9001;
      // Players are numbered 1 and 2, so this picks the other side: local player 1 gives 2, and
      // local player 2 gives 1. The card id is left unset, which keeps the secret unidentified;
      // its class is what is known.
      secret.player = snapshot->local_player == 1 ? 2 : 1;
      secret.zone = "SECRET";
      secret.secret = true;
      secret.card_class = "MAGE";
      snapshot->cards.push_back(secret);
    }
  }
  auto live = std::make_unique<lorvane::ui::GlassOverlay>(ows_metadata(), context.profile_root, false, nullptr,
                                                          context.assets_root);
  // The snapshot and the size are set before the details are made and presented, because they work
  // on this overlay. Setting them later would leave the popup built from an overlay without a
  // game.
  live->display().snapshot = snapshot;
  live->setGeometry(0, 0, 1280, 720);
  auto* details = new lorvane::ui::TrackerDetails(*live);
  // Must come before the sheet is made, as the sheet fixes its own size from the details' width
  // and height.
  details->present(kind, QRect(40, 80, 30, 24));
  details->hide();
  return std::make_unique<OwsDetailsSheet>(std::move(live), details);
}

std::unique_ptr<QWidget> make_details_secrets(lorvane::tool::ScreenshotContext& context) {
  return ows_details(context, overlay::DETAILS_SECRETS);
}

std::unique_ptr<QWidget> make_details_insights(lorvane::tool::ScreenshotContext& context) {
  return ows_details(context, overlay::DETAILS_INSIGHTS);
}

class OwsPaneHost : public QWidget {
 public:
  OwsPaneHost() {
    setObjectName(QStringLiteral("relatedPaneHost"));
    setAccessibleName(QStringLiteral("Related cards pane"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    auto paint = [this] {
      QPainter painter(this);
      painter.fillRect(rect(), QColor(8, 20, 38));
    };
    lorvane::ui::run_guarded("related pane host paint", paint);
  }
};

std::unique_ptr<QWidget> make_related_pane(lorvane::tool::ScreenshotContext& context) {
  context.own_window = true;
  const auto snapshot = ows_snapshot();
  auto [card_id, pool] = ows_discover(*snapshot);
  // Keeps the first seven cards of a longer pool, so the pane's size does not depend on how large
  // the found pool is.
  pool.cards.resize(std::min<std::size_t>(7, pool.cards.size()));
  while (pool.cards.size() < 7) pool.cards.emplace_back(pool.cards.front());
  auto host = std::make_unique<OwsPaneHost>();
  auto* pane = new lorvane::ui::RelatedCardPane(host.get());
  // The order matters: the pane needs its cards before max_offset() can tell how far they scroll,
  // and its size before the host is fitted around it.
  pane->configure(std::move(pool), ows_metadata(), ows_card_picture, 2000, 2000, 1.0);
  pane->scroll(pane->max_offset());
  pane->move(16, 16);
  // The pane sits at 16, 16, so adding 32 leaves the same margin of 16 on the right and at the
  // bottom.
  host->setFixedSize(pane->width() + 32, pane->height() + 32);
  return host;
}

}  // namespace

LORVANE_SCREENSHOT("overlay-card-popup", make_card_popup);
LORVANE_SCREENSHOT("overlay-card-popup-glass", make_card_popup_glass);
LORVANE_SCREENSHOT("overlay-details-secrets", make_details_secrets);
LORVANE_SCREENSHOT("overlay-details-insights", make_details_insights);
LORVANE_SCREENSHOT("overlay-related-pane", make_related_pane);
