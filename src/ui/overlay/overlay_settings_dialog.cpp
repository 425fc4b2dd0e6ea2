/*
 * Builds the settings dialog around a private preview overlay and writes the choices back when the
 * player saves. The constructor copies the live overlay's look into the preview, and the section
 * boxes and sliders take their starting values from that copy. Their handlers change the preview's
 * display and repaint it, while the enable, sound and lock boxes are simply read on saving.
 * commit() then moves the preview's look and the box states to the controller and its live
 * overlay. Cancel has nothing to undo, since the edits so far live in the dialog.
 */
#include "ui/overlay/overlay_settings_dialog.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <memory>

#include "cards/decks/deck_tools.h"
#include "features/overlay/overlay_placement.h"
#include "features/overlay/sample_match.h"
#include "ui/core/slot_guard.h"
#include "ui/overlay/glass_overlay.h"
#include "ui/overlay/overlay_controller.h"

namespace lorvane::ui {

namespace {

QString settings_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr const char* OVERLAY_SETTINGS_STYLE =
    "QDialog { background: #101c29; color: #e4edf3; }\n"
    "QLabel, QCheckBox { color: #d9e6ed; font-family: \"Segoe UI\"; font-size: 13px; }\n"
    "QPushButton { background: #233a48; color: #ebf7fa; border: 1px solid #5f8e94; border-radius: 8px; "
    "padding: 10px 20px; }\n"
    "QSlider::groove:horizontal { height: 5px; background: #385264; }\n"
    "QSlider::handle:horizontal { background: #91d9cf; width: 16px; margin: -6px 0; border-radius: 8px; }\n"
    "QLabel#overlaySettingsTitle { color: #f0e3c8; font-family: Georgia; font-size: 25px; font-weight: 600; }\n"
    "QLabel#overlaySettingsNote { color: #9fb4c1; font-size: 12px; }\n";

QCheckBox* settings_box(std::string_view text, bool checked, QWidget* parent) {
  auto* box = new QCheckBox(settings_text(text), parent);
  box->setAccessibleName(settings_text(text));
  // The state is set before the caller can connect to the box, so the initial value doesn't reach
  // a toggled handler.
  box->setChecked(checked);
  return box;
}

QSlider* settings_slider(std::string_view name, int minimum, int maximum, int value, QWidget* parent) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setAccessibleName(settings_text(name));
  // The range must come before the value, because a slider clamps to its current range. A new
  // slider goes from 0 to 99, so a size of 120 set first would be stored as 99.
  slider->setRange(minimum, maximum);
  slider->setValue(value);
  return slider;
}

QPushButton* settings_button(std::string_view text, QWidget* parent) {
  auto* button = new QPushButton(settings_text(text), parent);
  button->setAccessibleName(settings_text(text));
  // Buttons inside a QDialog are auto-default unless told otherwise, and Enter could then press
  // one of them, such as the reset button.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

OverlaySettingsDialog::OverlaySettingsDialog(OverlayController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
  // Keeps the dialog a window of its own even when its parent is embedded in a graphics scene.
  setWindowFlag(Qt::BypassGraphicsProxyWidget);
  setModal(false);
  setObjectName(QStringLiteral("overlaySettings"));
  setWindowTitle(settings_text(OVERLAY_SETTINGS_TITLE));
  setAccessibleName(settings_text(OVERLAY_SETTINGS_TITLE));
  setStyleSheet(QString::fromLatin1(OVERLAY_SETTINGS_STYLE));

  QWidget* host = controller_.owner().overlay_host();
  // The dialog opens on the screen that shows the overlay's host, else on the primary screen. With
  // no screen at all, a 1600 by 900 area stands in, so the size calculation still has numbers to
  // work with.
  QScreen* screen = host != nullptr ? host->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1600, 900);
  const overlay::DialogSizes sizes = overlay::overlay_dialog_sizes(area.width(), area.height());
  setMinimumSize(sizes.minimum.width, sizes.minimum.height);
  resize(sizes.initial.width, sizes.initial.height);
  // Centred after the resize, because width() and height() must already be the final ones. A
  // dialog of 1120 by 850 in a 1600 by 900 area at the origin lands at (240, 25).
  move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);

  // The controller must already have an overlay when the dialog is constructed, as the reference
  // is used from here on for the lock state, the card data and the look.
  GlassOverlay& live = *controller_.overlay();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 22, 24, 20);
  layout->setSpacing(13);

  auto* title = new QLabel(settings_text(OVERLAY_SETTINGS_HEADING), this);
  title->setObjectName(QStringLiteral("overlaySettingsTitle"));
  layout->addWidget(title);
  auto* subtitle = new QLabel(settings_text(OVERLAY_SETTINGS_SUBTITLE), this);
  subtitle->setWordWrap(true);
  layout->addWidget(subtitle);

  enable_ = settings_box(OVERLAY_ENABLE_TEXT, controller_.enabled(), this);
  sound_ = settings_box(OVERLAY_SOUND_TEXT, controller_.notify_turn(), this);
  lock_ = settings_box(OVERLAY_LOCK_TEXT, live.display().locked, this);
  layout->addWidget(enable_);
  layout->addWidget(sound_);
  layout->addWidget(lock_);

  // The preview: the sample match over the live overlay's card data, with
  // copies of its look; lock, preferences and session are its own.
  preview_ = new GlassOverlay(live.display().metadata, live.root(), true, this, live.assets());
  preview_->setMinimumHeight(OVERLAY_PREVIEW_MIN_HEIGHT);
  overlay::OverlayDisplay& shown = preview_->display();
  const Value metadata = shown.metadata;
  // Kept in a local so that the pointer passed to sample_match stays valid for the whole call.
  const cards::RepresentativePtr reference =
      controller_.owner().overlay_deck_resolver().resolve(overlay::SAMPLE_DECK_NAME);
  // The snapshot has to be filled before warm_art below, which dereferences it.
  shown.snapshot = overlay::sample_match(metadata, reference.get(), controller_.wall_now());
  shown.opponent_read = overlay::sample_opponent(metadata);
  const overlay::OverlayDisplay& source = live.display();
  // These copies come before the section boxes and sliders are created, since both read their
  // initial state from the preview's display.
  shown.opacity = source.opacity;
  shown.zoom = source.zoom;
  shown.positions = source.positions;
  shown.sections = source.sections;
  shown.collapsed = source.collapsed;
  connect(preview_, &GlassOverlay::art_requested, this,
          guarded("overlay preview art", [this](const QString& card_id) {
            controller_.request_art_ids({card_id.toStdString()});
          }));
  controller_.warm_art(*shown.snapshot, &shown.opponent_read);
  // The stretch factor gives the preview the spare height when the dialog grows; the other rows
  // are added without one.
  layout->addWidget(preview_, 1);

  auto* section_row = new QHBoxLayout();
  section_row->setSpacing(18);
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    // The boxes, the kinds and the label texts are matched by index alone, so the three arrays
    // must keep the same order and length. A reordered label would switch a different section from
    // the one it names.
    const std::string_view kind = overlay::SECTION_KINDS[i];
    sections_[i] = settings_box(OVERLAY_SECTION_TEXTS[i], shown.sections.shown(kind), this);
    section_row->addWidget(sections_[i]);
    // The handler captures the kind by value, because the loop's variable is gone by the time the
    // box is toggled.
    connect(sections_[i], &QCheckBox::toggled, this, guarded("overlay preview section", [this, kind](bool checked) {
              preview_->display().sections.set(kind, checked);
              preview_->update();
            }));
  }
  section_row->addStretch(1);
  layout->addLayout(section_row);

  // The sliders start at the look they show, truncated, and reach the
  // preview only when they move.
  const auto slider_row = [this, layout](std::string_view text, QSlider* slider) {
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(settings_text(text), this);
    label->setBuddy(slider);
    label->setMinimumWidth(110);
    row->addWidget(label);
    row->addWidget(slider, 1);
    layout->addLayout(row);
  };
  // An opacity of 0.555 puts the slider at 55, and 0.2 is clamped to 35, yet the preview keeps the
  // exact value. The handlers are connected after these starting values are set, so opening the
  // dialog doesn't round the look.
  opacity_ = settings_slider(OVERLAY_OPACITY_TEXT, OVERLAY_OPACITY_MIN, OVERLAY_OPACITY_MAX,
                             static_cast<int>(shown.opacity * 100), this);
  size_ = settings_slider(OVERLAY_SIZE_TEXT, OVERLAY_SIZE_MIN, OVERLAY_SIZE_MAX, static_cast<int>(shown.zoom * 100),
                          this);
  slider_row(OVERLAY_OPACITY_TEXT, opacity_);
  slider_row(OVERLAY_SIZE_TEXT, size_);
  connect(opacity_, &QSlider::valueChanged, this, guarded("overlay preview opacity", [this](int value) {
            preview_->display().opacity = value / 100.0;
            preview_->update();
          }));
  connect(size_, &QSlider::valueChanged, this, guarded("overlay preview size", [this](int value) {
            preview_->display().zoom = value / 100.0;
            preview_->update();
          }));

  auto* note = new QLabel(settings_text(OVERLAY_SETTINGS_NOTE), this);
  note->setObjectName(QStringLiteral("overlaySettingsNote"));
  note->setWordWrap(true);
  layout->addWidget(note);

  auto* buttons = new QHBoxLayout();
  reset_ = settings_button(OVERLAY_RESET_TEXT, this);
  cancel_ = settings_button(OVERLAY_CANCEL_TEXT, this);
  save_ = settings_button(OVERLAY_SAVE_TEXT, this);
  buttons->addWidget(reset_);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  layout->addLayout(buttons);
  connect(reset_, &QPushButton::clicked, this, guarded("overlay settings reset", [this] { reset_layout(); }));
  connect(cancel_, &QPushButton::clicked, this, guarded("overlay settings cancel", [this] { reject(); }));
  connect(save_, &QPushButton::clicked, this, guarded("overlay settings save", [this] { commit(); }));
}

// Resets positions only: sections, opacity, size and the check boxes keep what the player chose.
// The live overlay changes only if the dialog is then saved.
void OverlaySettingsDialog::reset_layout() {
  preview_->display().positions = overlay::DEFAULT_POSITIONS;
  preview_->update();
}

void OverlaySettingsDialog::commit() {
  controller_.set_enabled(enable_->isChecked());
  controller_.set_notify_turn(sound_->isChecked());
  // The overlay is fetched again after the two setters instead of being remembered from the
  // constructor. If there is none, the look isn't copied, but saving and closing still go ahead.
  if (GlassOverlay* live = controller_.overlay()) {
    overlay::OverlayDisplay& target = live->display();
    const overlay::OverlayDisplay& shown = preview_->display();
    target.positions = shown.positions;
    target.sections = shown.sections;
    target.collapsed = shown.collapsed;
    target.locked = lock_->isChecked();
    // Opacity and zoom come from the preview, not from the sliders, so a value whose slider was
    // never moved is written back unrounded.
    target.opacity = shown.opacity;
    target.zoom = shown.zoom;
    live->update();
    // Tests the controller's state after the change above, so art is warmed for an overlay that
    // was just enabled and not for one just switched off.
    if (controller_.enabled()) controller_.warm_art(*target.snapshot);
  }
  // Saving and the tick follow every assignment above, so both run with the new choices in place;
  // accept() closes the dialog last.
  controller_.save();
  controller_.tick();
  accept();
}

}  // namespace lorvane::ui
