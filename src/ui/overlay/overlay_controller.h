#pragma once

// OverlayController: the one owner of the live tracking overlay of a
// signed-in session. It keeps the overlay window and its settings file
// tracking_overlay.ini, takes every live-game snapshot, keeps the session
// record of finished games, asks the card-art cache for the art about to be
// shown, beeps when the player's turn starts (when asked to) and every
// 300 ms lays the overlay over the game's drawing area or hides it. It opens
// the overlay settings dialog. close() ends it for good: afterwards every
// entry point does nothing.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/overlay/overlay_session.h"
#include "features/overlay/overlay_settings.h"

class QWidget;

namespace lorvane::capture {
struct OverlaySnapshot;
}

namespace lorvane::cards {
class DeckResolver;
class HearthstoneJsonCache;
}  // namespace lorvane::cards

namespace lorvane::platform {
class ForegroundWindowSource;
class HearthstoneWindow;
}  // namespace lorvane::platform

namespace lorvane::ui {

class QtEventLoop;

class CardDataSignals;
class GlassOverlay;
class OverlaySettingsDialog;

inline constexpr int OVERLAY_PLACEMENT_MS = 300;

// What the overlay needs of the main window.
class OverlayOwner {
 public:
  virtual ~OverlayOwner() = default;
  [[nodiscard]] virtual std::filesystem::path overlay_root() const = 0;
  [[nodiscard]] virtual cards::DeckResolver& overlay_deck_resolver() const = 0;
  // The deck art cache and its signal carrier, or nothing.
  [[nodiscard]] virtual cards::HearthstoneJsonCache* overlay_art_cache() const = 0;
  [[nodiscard]] virtual CardDataSignals* overlay_art_signals() const = 0;
  // The widget whose screen the dialog opens on and whose window parents it.
  [[nodiscard]] virtual QWidget* overlay_host() const = 0;
  // The package assets folder; nothing for the shipped one.
  [[nodiscard]] virtual std::optional<std::filesystem::path> overlay_assets() const { return std::nullopt; }
};

struct OverlayControllerOptions {
  // The locator's window queries; null: the platform's.
  std::shared_ptr<platform::ForegroundWindowSource> foreground;
  // Epoch seconds and monotonic seconds; empty: the system clocks.
  std::function<double()> wall_clock;
  std::function<double()> monotonic_clock;
};

class OverlayController : public QObject {
  Q_OBJECT

 public:
  // A child of `parent` (the main window), as is its placement timer.
  OverlayController(QObject* parent, OverlayOwner& owner, OverlayControllerOptions options = {});
  ~OverlayController() override;
  OverlayController(const OverlayController&) = delete;
  OverlayController& operator=(const OverlayController&) = delete;

  // One live-game snapshot; OverlaySnapshot::empty() hides the overlay.
  void accept(std::shared_ptr<const capture::OverlaySnapshot> snapshot);
  // Shows and places, or hides, the overlay.
  void tick();
  // Writes every key of the settings file and flushes it.
  void save();
  // Opens the settings dialog, or brings the open one to the front.
  void open_settings();
  void close();

  // Asks for the art of the snapshot's cards and of the read's inferred
  // cards (the overlay's read when none is given).
  void warm_art(const capture::OverlaySnapshot& snapshot, const overlay::OpponentRead* read = nullptr);
  // The deck resolver's registry or metadata was replaced: the opponent
  // identifier for the new pair is built on a worker and offered to the
  // session, so that the next capture step need not build it. A step that
  // comes first builds it itself, as before.
  void prepare_identifier();
  void request_art_ids(const std::vector<std::string>& ids);

  [[nodiscard]] bool closed() const noexcept { return closed_; }
  [[nodiscard]] bool enabled() const noexcept { return enabled_; }
  [[nodiscard]] bool notify_turn() const noexcept { return notify_turn_; }
  void set_enabled(bool enabled) noexcept { enabled_ = enabled; }
  void set_notify_turn(bool notify) noexcept { notify_turn_ = notify; }
  // The live overlay; null once it was deleted after close().
  [[nodiscard]] GlassOverlay* overlay() const noexcept;
  [[nodiscard]] OverlaySettingsDialog* dialog() const noexcept;
  [[nodiscard]] QTimer* timer() const noexcept { return timer_.data(); }
  [[nodiscard]] OverlayOwner& owner() const noexcept { return owner_; }
  [[nodiscard]] const std::filesystem::path& settings_path() const noexcept { return settings_path_; }
  [[nodiscard]] const overlay::OverlaySession& session() const noexcept { return session_; }
  // The live settings as they would be saved now.
  [[nodiscard]] overlay::OverlaySettings current_settings() const;
  [[nodiscard]] double wall_now() const;
  // How many turn beeps sounded.
  [[nodiscard]] int beeps() const noexcept { return beeps_; }

 private:
  void art_ready(const QString& card_id, const QString& path);
  void dialog_finished(OverlaySettingsDialog* dialog);

  OverlayOwner& owner_;
  OverlayControllerOptions options_;
  std::filesystem::path settings_path_;
  bool enabled_ = false;
  bool notify_turn_ = false;
  QPointer<GlassOverlay> overlay_;
  cards::HearthstoneJsonCache* art_cache_ = nullptr;
  QMetaObject::Connection art_connection_;
  std::unique_ptr<platform::HearthstoneWindow> provider_;
  overlay::OverlaySession session_;
  // The pair an identifier is being built for on a worker.
  std::optional<std::pair<Value, Value>> preparing_;
  // Delivers the worker's identifier; its tasks end with this object.
  std::shared_ptr<QtEventLoop> loop_;
  overlay::ArtRequestLedger art_ledger_;
  QPointer<OverlaySettingsDialog> dialog_;
  QPointer<QTimer> timer_;
  bool closed_ = false;
  int beeps_ = 0;
};

// The live overlay's display state takes the settings, and gives them back.
void apply_overlay_settings(GlassOverlay& overlay, const overlay::OverlaySettings& settings);

}  // namespace lorvane::ui
