#pragma once

// OverlaySettingsDialog: the overlay's settings, non-modal, one at a time.
// The player switches the overlay and its turn sound, locks the panels,
// picks the shown sections, sets the glass opacity and the panel size and
// arranges the panels on a preview of a sample match. Nothing reaches the
// live overlay or the settings file before "Save overlay".

#include <QDialog>

#include <array>
#include <string_view>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace lorvane::ui {

class GlassOverlay;
class OverlayController;

inline constexpr std::string_view OVERLAY_SETTINGS_TITLE = "Lorvane \u00b7 Game overlay";
inline constexpr std::string_view OVERLAY_SETTINGS_HEADING = "Captain\u2019s Lodge";
inline constexpr std::string_view OVERLAY_SETTINGS_SUBTITLE =
    "Standard & Wild \u00b7 Deck tracking, draw chances, observed cards, hand age, secrets and turn time.";
inline constexpr std::string_view OVERLAY_ENABLE_TEXT = "Enable game overlay";
inline constexpr std::string_view OVERLAY_SOUND_TEXT = "Play a sound when your turn starts";
inline constexpr std::string_view OVERLAY_LOCK_TEXT = "Lock panel positions";
inline constexpr std::array<std::string_view, 6> OVERLAY_SECTION_TEXTS{"Your deck", "Opponent", "Timer",
                                                                      "Secrets",   "Session",  "Hand age rail"};
inline constexpr std::string_view OVERLAY_OPACITY_TEXT = "Glass opacity";
inline constexpr std::string_view OVERLAY_SIZE_TEXT = "Panel size";
inline constexpr std::string_view OVERLAY_SETTINGS_NOTE =
    "Hover cards to inspect them. Click section headings to expand or collapse; scroll for more cards. Drag a "
    "panel title to move it. The rest of the board stays clickable.\nOnly revealed opponent cards are shown; active "
    "secret identities stay unknown. Live tracking needs capture enabled and game logs available.";
inline constexpr std::string_view OVERLAY_RESET_TEXT = "Reset layout";
inline constexpr std::string_view OVERLAY_CANCEL_TEXT = "Cancel";
inline constexpr std::string_view OVERLAY_SAVE_TEXT = "Save overlay";

inline constexpr int OVERLAY_OPACITY_MIN = 35;
inline constexpr int OVERLAY_OPACITY_MAX = 100;
inline constexpr int OVERLAY_SIZE_MIN = 50;
inline constexpr int OVERLAY_SIZE_MAX = 130;
inline constexpr int OVERLAY_PREVIEW_MIN_HEIGHT = 330;
inline constexpr int OVERLAY_DIALOG_MIN_WIDTH = 720;
inline constexpr int OVERLAY_DIALOG_MIN_HEIGHT = 590;
inline constexpr int OVERLAY_DIALOG_WIDTH = 1120;
inline constexpr int OVERLAY_DIALOG_HEIGHT = 850;

class OverlaySettingsDialog : public QDialog {
  Q_OBJECT

 public:
  OverlaySettingsDialog(OverlayController& controller, QWidget* parent);

  // The preview's positions back to the defaults.
  void reset_layout();
  // Applies the choices to the live overlay, saves them and ends the dialog.
  void commit();

  [[nodiscard]] GlassOverlay& preview() const noexcept { return *preview_; }
  [[nodiscard]] QCheckBox* enable_box() const noexcept { return enable_; }
  [[nodiscard]] QCheckBox* sound_box() const noexcept { return sound_; }
  [[nodiscard]] QCheckBox* lock_box() const noexcept { return lock_; }
  [[nodiscard]] const std::array<QCheckBox*, 6>& section_boxes() const noexcept { return sections_; }
  [[nodiscard]] QSlider* opacity_slider() const noexcept { return opacity_; }
  [[nodiscard]] QSlider* size_slider() const noexcept { return size_; }
  [[nodiscard]] QPushButton* reset_button() const noexcept { return reset_; }
  [[nodiscard]] QPushButton* cancel_button() const noexcept { return cancel_; }
  [[nodiscard]] QPushButton* save_button() const noexcept { return save_; }

 private:
  OverlayController& controller_;
  GlassOverlay* preview_ = nullptr;
  QCheckBox* enable_ = nullptr;
  QCheckBox* sound_ = nullptr;
  QCheckBox* lock_ = nullptr;
  std::array<QCheckBox*, 6> sections_{};
  QSlider* opacity_ = nullptr;
  QSlider* size_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace lorvane::ui
