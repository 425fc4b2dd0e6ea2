/*
 * Drives a tracking overlay window from two inputs, incoming game snapshots and a repeating timer,
 * and keeps its settings in an INI file. A snapshot goes through the session, whose outcome is
 * copied into the overlay's display state before tick() decides whether and where the window
 * shows; art requests and the turn beep follow from the same outcome. That display state is also
 * the live copy of the look and layout settings: the constructor fills it from the file and save()
 * reads it back, while the enabled and turn-notice flags stay in the controller. Windows are held
 * through QPointer, so code that touches them tests the pointer first.
 */
#include "ui/overlay/overlay_controller.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <system_error>
#include <variant>

#include "capture/live/overlay_snapshot.h"
#include "cards/decks/deck_tools.h"
#include "cards/metadata/card_collection.h"
#include "features/overlay/overlay_placement.h"
#include "platform/game_window.h"
#include "ui/canvas/window_geometry.h"
#include "ui/collection/card_data_signals.h"
#include "runtime/named_thread.h"
#include "ui/core/qt_event_loop.h"
#include "ui/core/slot_guard.h"
#include "ui/overlay/glass_overlay.h"
#include "ui/overlay/overlay_card_popup.h"
#include "ui/overlay/overlay_settings_dialog.h"
#include "ui/overlay/tracker_details.h"

namespace lorvane::ui {

namespace {

// A string_view need not end in a null character, so the length is passed along with the pointer.
QString controller_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The INI file's stored texts, as Qt reads them.
class IniOverlaySettings final : public overlay::SettingsReader {
 public:
  explicit IniOverlaySettings(QSettings& settings) : settings_(settings) {}

  [[nodiscard]] std::optional<std::string> text(std::string_view key) const override {
    const QString name = controller_text(key);
    // An absent key gives nullopt, which the reader can tell apart from a key stored with an empty
    // text.
    if (!settings_.contains(name)) return std::nullopt;
    // A value Qt reads as a list has no text: it counts as unreadable.
    return settings_.value(name).toString().toStdString();
  }

  [[nodiscard]] std::optional<std::vector<std::string>> list(std::string_view key) const override {
    const QString name = controller_text(key);
    if (!settings_.contains(name)) return std::nullopt;
    std::vector<std::string> items;
    // toStringList() turns a value stored as one plain text into a one-item list, so such an entry
    // is not lost.
    for (const QString& item : settings_.value(name).toStringList()) items.push_back(item.toStdString());
    return items;
  }

 private:
  // Borrowed, so the QSettings must outlive this reader; the constructor keeps both inside one
  // block.
  QSettings& settings_;
};

// Seconds since the system clock's epoch as a double, which keeps the fraction: 1500 ms gives 1.5.
double controller_system_wall() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Unlike the wall time, this does not jump when the system clock is set. Only differences between
// two readings mean anything.
double controller_system_monotonic() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// True while the player works in the overlay's details popup: it is shown
// and is the active window, the active popup or an ancestor of it (the open
// list of one of its drop-downs).
bool details_in_use(const GlassOverlay& overlay) {
  TrackerDetails* details = overlay.details();
  if (details == nullptr || !details->isVisible()) return false;
  if (QApplication::activeWindow() == details) return true;
  for (QWidget* widget = QApplication::activePopupWidget(); widget != nullptr; widget = widget->parentWidget()) {
    if (widget == details) return true;
  }
  return false;
}

}  // namespace

// Copies the settings that belong to the display, with scale going to zoom. The enabled and
// notify_turn flags are left out, so a caller must hand those to the controller itself.
void apply_overlay_settings(GlassOverlay& overlay, const overlay::OverlaySettings& settings) {
  overlay::OverlayDisplay& display = overlay.display();
  display.opacity = settings.opacity;
  display.zoom = settings.scale;
  display.locked = settings.locked;
  display.counter_preferences = settings.counter_preferences;
  display.collapsed = settings.collapsed;
  display.sections = settings.sections;
  display.positions = settings.positions;
  overlay.update();
}

OverlayController::OverlayController(QObject* parent, OverlayOwner& owner, OverlayControllerOptions options)
    : QObject(parent), owner_(owner), options_(std::move(options)) {
  setObjectName(QStringLiteral("trackingOverlay"));
  settings_path_ = owner_.overlay_root() / overlay::OVERLAY_SETTINGS_FILE;
  overlay::OverlaySettings settings;
  {
    // The block closes this QSettings as soon as the values are read; save() later opens one of
    // its own on the same path.
    QSettings file(QString::fromStdString(settings_path_.string()), QSettings::IniFormat);
    settings = overlay::read_overlay_settings(IniOverlaySettings(file));
  }
  enabled_ = settings.enabled;
  notify_turn_ = settings.notify_turn;

  overlay_ = new GlassOverlay(owner_.overlay_deck_resolver().metadata(), owner_.overlay_root(), false, nullptr,
                              owner_.overlay_assets());
  connect(overlay_, &GlassOverlay::art_requested, this,
          guarded("overlay art request", [this](const QString& card_id) { request_art_ids({card_id.toStdString()}); }));
  connect(overlay_, &GlassOverlay::layout_changed, this, guarded("overlay layout save", [this] { save(); }));

  art_cache_ = owner_.overlay_art_cache();
  // Both the carrier and the cache are needed. The queued connection runs art_ready() from this
  // object's event loop, so a signal emitted on another thread, or during a request, does not cut
  // into running controller code.
  if (CardDataSignals* carrier = owner_.overlay_art_signals(); carrier != nullptr && art_cache_ != nullptr) {
    art_connection_ = connect(
        carrier, &CardDataSignals::art_ready, this,
        guarded("overlay art ready", [this](const QString& card_id, const QString& path) { art_ready(card_id, path); }),
        Qt::QueuedConnection);
  }

  apply_overlay_settings(*overlay_, settings);

  provider_ = std::make_unique<platform::HearthstoneWindow>(
      options_.foreground ? options_.foreground : platform::default_foreground_source(),
      options_.monotonic_clock ? platform::MonotonicClock(options_.monotonic_clock) : platform::steady_seconds());

  // With a parent given, the timer becomes the controller's sibling rather than its child, which
  // is why the destructor has to look at its parent.
  timer_ = new QTimer(parent != nullptr ? parent : this);
  timer_->setObjectName(QStringLiteral("trackingOverlayPlacement"));
  timer_->setInterval(OVERLAY_PLACEMENT_MS);
  connect(timer_, &QTimer::timeout, this, guarded("overlay placement", [this] { tick(); }));
  timer_->start();
}

// Each QPointer is null if Qt has already deleted its object, so nothing is deleted twice. A timer
// owned by another parent would outlive the controller, so it is deleted here, while one parented
// to this object is left to QObject's destructor.
OverlayController::~OverlayController() {
  if (timer_ && timer_->parent() != this) delete timer_.data();
  if (dialog_) delete dialog_.data();
  if (overlay_) delete overlay_.data();
}

GlassOverlay* OverlayController::overlay() const noexcept { return overlay_.data(); }

OverlaySettingsDialog* OverlayController::dialog() const noexcept { return dialog_.data(); }

double OverlayController::wall_now() const {
  return options_.wall_clock ? options_.wall_clock() : controller_system_wall();
}

// The two flags come from the controller and the rest from the overlay's display. Once the overlay
// is gone, those other fields keep the defaults of OverlaySettings.
overlay::OverlaySettings OverlayController::current_settings() const {
  overlay::OverlaySettings settings;
  settings.enabled = enabled_;
  settings.notify_turn = notify_turn_;
  if (overlay_) {
    const overlay::OverlayDisplay& display = overlay_->display();
    settings.opacity = display.opacity;
    settings.scale = display.zoom;
    settings.locked = display.locked;
    settings.collapsed = display.collapsed;
    settings.counter_preferences = display.counter_preferences;
    settings.sections = display.sections;
    settings.positions = display.positions;
  }
  return settings;
}

void OverlayController::accept(std::shared_ptr<const capture::OverlaySnapshot> snapshot) {
  if (closed_ || !overlay_) return;
  cards::DeckResolver& resolver = owner_.overlay_deck_resolver();
  // The optional fields of the outcome mean "no change" when empty, so the display keeps its
  // earlier opponent read, hover and session counts.
  const overlay::AcceptOutcome outcome = [&] {
    const StallNote note("overlay session accept");
    return session_.accept(std::move(snapshot), resolver.registry(), resolver.metadata(), wall_now());
  }();
  overlay::OverlayDisplay& display = overlay_->display();
  // Set before any art is asked for, because request_art_ids() takes the metadata from the
  // display.
  display.snapshot = outcome.snapshot;
  display.metadata = outcome.metadata;
  if (outcome.reset_hover) overlay_->reset_live_hover(*outcome.reset_hover);
  if (outcome.opponent_read) display.opponent_read = *outcome.opponent_read;
  if (outcome.session_result) ++display.session[*outcome.session_result];
  overlay_->update();

  {
    const StallNote note("overlay place");
    tick();
  }
  // tick() shows, hides and moves a window, which can run other handlers, so the state is tested
  // again before it is used.
  if (closed_ || !overlay_) return;
  if (enabled_ && outcome.snapshot->supported()) {
    const StallNote note("overlay warm art");
    warm_art(*outcome.snapshot);
  }
  // Visibility is what tick() has just decided, so a turn that starts while the overlay is hidden
  // makes no sound.
  if (enabled_ && notify_turn_ && overlay_->isVisible() && outcome.turn_beep) {
    QApplication::beep();
    ++beeps_;
  }
}

void OverlayController::prepare_identifier() {
  if (closed_ || !overlay_) return;
  cards::DeckResolver& resolver = owner_.overlay_deck_resolver();
  const Value registry = resolver.registry();
  const Value metadata = resolver.metadata();
  if (session_.identifier_for(registry, metadata)) return;
  // A worker is already busy with this very pair, so a second one would only repeat its work.
  if (preparing_ && preparing_->first.same(registry) && preparing_->second.same(metadata)) return;
  if (!loop_) loop_ = std::make_shared<QtEventLoop>(this);
  preparing_.emplace(registry, metadata);
  // The loop drops the delivery once this controller is gone.
  std::weak_ptr<QtEventLoop> weak_loop = loop_;
  // preparing_ is filled before the start, so a failed start has to clear it; otherwise the test
  // above would turn away later calls for the same pair.
  try {
    runtime::start_named_thread("Lorvane overlay", [weak_loop, this, registry, metadata] {
      // A null registry is replaced by an empty map only for the build. The result is still
      // offered under the original pair, the one identifier_for() is asked about.
      auto identifier =
          std::make_shared<const overlay::OpponentIdentifier>(registry.is_null() ? Value::map({}) : registry, metadata);
      const std::shared_ptr<QtEventLoop> loop = weak_loop.lock();
      if (!loop) return;
      // The worker leaves session_ and preparing_ alone; both are touched only in this posted
      // task.
      loop->post([this, registry, metadata, identifier = std::move(identifier)]() mutable {
        // Only the task's own pair is cleared. If pair B replaced pair A while A was being built,
        // A's delivery finds B noted and leaves it, so B is not started twice.
        if (preparing_ && preparing_->first.same(registry) && preparing_->second.same(metadata)) preparing_.reset();
        if (closed_) return;
        session_.offer_identifier(registry, metadata, std::move(identifier));
      });
    });
  } catch (const std::system_error&) {
    // No worker: the next capture step builds it.
    preparing_.reset();
  }
}

void OverlayController::tick() {
  if (closed_ || !overlay_) return;
  GlassOverlay& overlay = *overlay_;
  // The timer can fire before the first accept(), so the session has to hold a snapshot from the
  // start.
  const capture::OverlaySnapshot& snapshot = *session_.snapshot();
  if (!enabled_ || !snapshot.supported() || snapshot.local_player == 0 || snapshot.completed) {
    overlay.hide();
    return;
  }
  const std::optional<platform::GameWindowGeometry> found = provider_->foreground();
  if (!found) {
    // Working in the details popup takes the foreground away from the game. The overlay then stays
    // where it was instead of vanishing under the player's hands.
    if (!details_in_use(overlay)) overlay.hide();
    return;
  }
  std::vector<overlay::ScreenInfo> screens;
  std::size_t primary = 0;
  const QList<QScreen*> qt_screens = QGuiApplication::screens();
  for (QScreen* screen : qt_screens) {
    // The size before the push is the index this screen is about to get; the index stays 0 if no
    // screen matches.
    if (screen == QGuiApplication::primaryScreen()) primary = screens.size();
    const QPoint origin = screen->geometry().topLeft();
    screens.push_back({screen->name().toStdString(), {origin.x(), origin.y()}, screen->devicePixelRatio()});
  }
  const overlay::GameArea area{found->client, found->monitor_corner, found->monitor_name};
  const std::optional<overlay::PixelRect> rect = overlay::overlay_geometry(area, screens, primary);
  if (!rect) {
    overlay.hide();
    return;
  }
  // Placed before it is shown, so the window does not first appear at its old position.
  overlay.setGeometry(rect->x, rect->y, rect->width, rect->height);
  if (overlay.isHidden()) overlay.show();
  // Above the game's window even when it is full-screen.
  provider_->keep_above(static_cast<platform::WindowHandle>(overlay.winId()), *found);
  overlay.update();
}

void OverlayController::save() {
  QSettings file(QString::fromStdString(settings_path_.string()), QSettings::IniFormat);
  for (const overlay::SettingsEntry& entry : overlay::settings_entries(current_settings())) {
    const QString key = QString::fromStdString(entry.key);
    // An entry holds either one text or a list of texts; lists are written as a QStringList, the
    // form the reader's list() asks for.
    if (const auto* text = std::get_if<std::string>(&entry.value)) {
      file.setValue(key, QString::fromStdString(*text));
    } else {
      QStringList items;
      for (const std::string& item : std::get<std::vector<std::string>>(entry.value)) {
        items.push_back(QString::fromStdString(item));
      }
      file.setValue(key, items);
    }
  }
  file.sync();
}

void OverlayController::warm_art(const capture::OverlaySnapshot& snapshot, const overlay::OpponentRead* read) {
  if (art_cache_ == nullptr || !overlay_) return;
  const overlay::OverlayDisplay& display = overlay_->display();
  request_art_ids(overlay::warm_art_ids(snapshot, display.metadata, read != nullptr ? *read : display.opponent_read));
}

void OverlayController::request_art_ids(const std::vector<std::string>& ids) {
  if (closed_ || art_cache_ == nullptr || !overlay_) return;
  const double now = options_.monotonic_clock ? options_.monotonic_clock() : controller_system_monotonic();
  // The ledger picks which of the ids are to be asked for at this moment, so callers may pass the
  // same ids again with each snapshot.
  for (const std::string& art_id : art_ledger_.due(ids, overlay_->display().metadata, now)) {
    const std::optional<std::filesystem::path> path = art_cache_->request_art(art_id);
    // A path returned at once goes straight to the overlay; art announced by the signal comes in
    // through art_ready().
    if (path && overlay_) {
      overlay_->art_ready(QString::fromStdString(art_id), QString::fromStdString(path->string()));
    }
  }
}

void OverlayController::art_ready(const QString& card_id, const QString& path) {
  if (closed_ || !overlay_) return;
  overlay_->art_ready(card_id, path);
  if (dialog_) {
    // Overlays inside the settings dialog are separate windows or widgets with their own state, so
    // each is told about the art too.
    for (GlassOverlay* preview : dialog_->findChildren<GlassOverlay*>()) preview->art_ready(card_id, path);
  }
}

void OverlayController::open_settings() {
  if (closed_ || !overlay_) return;
  if (dialog_) {
    dialog_->raise();
    dialog_->activateWindow();
    return;
  }
  QWidget* host = owner_.overlay_host();
  auto* dialog = new OverlaySettingsDialog(*this, host != nullptr ? native_dialog_parent(host) : nullptr);
  dialog_ = dialog;
  connect(dialog, &QDialog::finished, this,
          guarded("overlay settings ended", [this, dialog](int) { dialog_finished(dialog); }));
  // show() returns at once, so the end of the dialog is handled through its finished signal.
  dialog->show();
}

void OverlayController::dialog_finished(OverlaySettingsDialog* dialog) {
  // The pointer is cleared only if it still names this dialog. Deletion is deferred because this
  // runs inside the dialog's own finished signal.
  if (dialog_ == dialog) dialog_ = nullptr;
  dialog->deleteLater();
}

void OverlayController::close() {
  if (closed_) return;
  // Set before the windows are closed, so handlers they trigger that test it return early. An art
  // signal already queued can still arrive after the disconnect below, and art_ready() drops it by
  // this flag.
  closed_ = true;
  if (timer_) timer_->stop();
  if (dialog_) dialog_->reject();
  if (overlay_) {
    overlay_->close();
    overlay_->popup().close();
  }
  // Nothing is lost when the connection is already gone.
  QObject::disconnect(art_connection_);
  // Deferred, since close() may be running inside one of the overlay's own handlers.
  if (overlay_) overlay_->deleteLater();
}

}  // namespace lorvane::ui
