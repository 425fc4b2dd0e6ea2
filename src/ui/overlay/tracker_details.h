#pragma once

// TrackerDetails: the inspector opened from the overlay's action zones, a
// framed popup window beside it with the secret notebook (check boxes of the
// Standard secrets each hidden opponent secret can still be) or the match
// insights (each counter with its Auto / Always / Never choice). It edits
// the overlay's manual exclusions and counter preferences and asks it to
// repaint; every 500 ms while shown it follows the overlay's snapshot,
// rewriting in place when it can and rebuilding otherwise.

#include <QFrame>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "capture/live/overlay_snapshot.h"
#include "features/overlay/details_model.h"

class QLabel;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace lorvane::ui {

class GlassOverlay;

inline constexpr std::string_view DETAILS_TITLE = "Lorvane \u00b7 Insights";
inline constexpr int DETAILS_REFRESH_MS = 500;
inline constexpr int DETAILS_WIDTH = 470;
inline constexpr int DETAILS_HEIGHT = 540;
inline constexpr int DETAILS_SCREEN_INSET = 8;

class TrackerDetails : public QFrame {
  Q_OBJECT

 public:
  explicit TrackerDetails(GlassOverlay& owner);

  // Fills the popup for "secrets" (any other kind: insights), places it
  // beside the anchor (screen pixels), shows it and starts the refresh.
  void present(std::string_view kind, QRect anchor);
  // A candidate check box was toggled.
  void exclude(std::int64_t entity_id, const std::string& name, bool checked);
  // An Auto / Always / Never choice changed.
  void set_preference(const std::string& key, const QString& item);
  // The periodic refresh.
  void refresh();

  [[nodiscard]] QTimer* refresh_timer() const noexcept { return refresh_; }
  [[nodiscard]] QWidget* body() const noexcept { return body_; }
  [[nodiscard]] QScrollArea* scroll_area() const noexcept { return scroll_; }
  [[nodiscard]] const std::string& kind() const noexcept { return kind_; }
  [[nodiscard]] QLabel* title_label() const noexcept { return title_; }
  // How many times a body was built.
  [[nodiscard]] int builds() const noexcept { return builds_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct InsightLabel {
    QPointer<QLabel> label;
    std::string side;
    std::string title;
  };

  void build_secrets(QVBoxLayout& body);
  void build_insights(QVBoxLayout& body);

  GlassOverlay& owner_;
  QLabel* title_ = nullptr;
  QLabel* note_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QTimer* refresh_ = nullptr;
  QPointer<QWidget> body_;
  std::string game_;
  std::string kind_;
  QRect anchor_;
  std::shared_ptr<const capture::OverlaySnapshot> source_;
  std::map<std::pair<std::int64_t, std::string>, InsightLabel> labels_;
  int builds_ = 0;
};

}  // namespace lorvane::ui
