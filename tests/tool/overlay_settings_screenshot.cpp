// "overlay-settings": the overlay settings dialog at 1120 x 850 over the
// 240397 card list, its preview showing the sample match with the "Zoo
// Warlock" reference deck of a resolver over the real registry.
#include <QDialog>
#include <QWidget>

#include <memory>
#include <optional>

#include "cards/decks/deck_tools.h"
#include "features/overlay/sample_registry.h"
#include "platform/game_window.h"
#include "tool/overlay_commands.h"
#include "tool/screenshots.h"
#include "ui/overlay/overlay_controller.h"
#include "ui/overlay/overlay_settings_dialog.h"

namespace {

namespace fs = std::filesystem;
namespace lui = lorvane::ui;

// No game window anywhere.
class SettingsShotNoGame final : public lorvane::platform::ForegroundWindowSource {
 public:
  std::optional<lorvane::platform::WindowHandle> foreground_window() override { return std::nullopt; }
  bool minimised(lorvane::platform::WindowHandle) override { return false; }
  std::optional<lorvane::platform::ProcessId> owning_process(lorvane::platform::WindowHandle) override {
    return std::nullopt;
  }
  std::optional<std::string> image_path(lorvane::platform::ProcessId) override { return std::nullopt; }
  std::optional<lorvane::platform::ClientArea> client_area(lorvane::platform::WindowHandle) override {
    return std::nullopt;
  }
  std::optional<lorvane::platform::MonitorInfo> nearest_monitor(lorvane::platform::WindowHandle) override {
    return std::nullopt;
  }
};

// The window's part: profile root, resolver and the dialog's host.
class SettingsShotHost final : public QWidget, public lui::OverlayOwner {
 public:
  SettingsShotHost(fs::path root, fs::path assets)
      : root_(std::move(root)), assets_(std::move(assets)), resolver_(root_, lorvane::overlay::zoo_registry()) {
    resolver_.set_metadata(lorvane::overlay::real_card_map());
  }
  [[nodiscard]] fs::path overlay_root() const override { return root_; }
  [[nodiscard]] lorvane::cards::DeckResolver& overlay_deck_resolver() const override { return resolver_; }
  [[nodiscard]] lorvane::cards::HearthstoneJsonCache* overlay_art_cache() const override { return nullptr; }
  [[nodiscard]] lui::CardDataSignals* overlay_art_signals() const override { return nullptr; }
  [[nodiscard]] QWidget* overlay_host() const override { return const_cast<SettingsShotHost*>(this); }
  [[nodiscard]] std::optional<fs::path> overlay_assets() const override { return assets_; }

 private:
  fs::path root_;
  fs::path assets_;
  mutable lorvane::cards::DeckResolver resolver_;
};

std::unique_ptr<QWidget> make_overlay_settings(lorvane::tool::ScreenshotContext& context) {
  auto* host = new SettingsShotHost(context.profile_root, context.assets_root);
  lui::OverlayControllerOptions options;
  options.foreground = std::make_shared<SettingsShotNoGame>();
  auto* controller = new lui::OverlayController(host, *host, options);
  // The dialog as the controller opens it, owned by the picture; the host
  // and its controller go with it.
  auto dialog = std::make_unique<lui::OverlaySettingsDialog>(*controller, nullptr);
  host->setParent(dialog.get());
  // The host only stands for the window: it draws nothing of the dialog.
  host->hide();
  dialog->setFixedSize(lui::OVERLAY_DIALOG_WIDTH, lui::OVERLAY_DIALOG_HEIGHT);
  return dialog;
}

}  // namespace

LORVANE_SCREENSHOT("overlay-settings", make_overlay_settings);
