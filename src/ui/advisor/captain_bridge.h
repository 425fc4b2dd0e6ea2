#pragma once

// CaptainBridge: the illustrated banner of Captain Mira above the
// recommendations. It shows the captain's name, one rotating line of advice,
// the Risk Acceptance and recency controls of the recipe view, and a slot
// for the Spy Reports button. The scene is laid out on a 1900 x 234
// reference strip scaled to the bridge's width. GUI thread only.

#include <QPixmap>
#include <QWidget>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/advisor/models/recipe_view_model.h"
#include "ui/theme/deferred_pixmap.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace lorvane::ui {

class MotionLifecycleController;

inline constexpr const char* BRIDGE_HARBOUR_ART = "advisor_silent_harbor_reference.png";
inline constexpr const char* BRIDGE_FALLBACK_ART = "advisor_mira_panorama.png";
inline constexpr int VOICE_INTERVAL_MS = 75000;

class CaptainBridge : public QWidget {
    Q_OBJECT

public:
    explicit CaptainBridge(QFrame* controls, QWidget* parent = nullptr,
                           const std::optional<std::filesystem::path>& assets_root = std::nullopt);

    // New lines replace the current ones and restart the advice from the
    // first; the same lines change nothing.
    void present_voice(std::vector<std::string> lines);
    void present_acceptance(const advisor::CaptainAcceptanceModel& model);
    void set_acceptance(int level);
    void present_available_mood(Value mood);
    // The voice timer's step: the next line, only while visible.
    void advance_voice();

    [[nodiscard]] const Value& mood() const noexcept { return mood_; }
    [[nodiscard]] const Value& available_mood() const noexcept { return available_mood_; }
    [[nodiscard]] QVBoxLayout* spy_layout() const noexcept { return spy_layout_; }
    [[nodiscard]] const std::vector<std::string>& voice_lines() const noexcept { return voice_lines_; }
    [[nodiscard]] std::size_t voice_index() const noexcept { return voice_index_; }
    // The harbour's decode on its own thread is in and not yet painted.
    [[nodiscard]] bool harbour_read_ahead() const { return harbour_ahead_.read_ahead_ready(); }

    QFrame* controls = nullptr;
    QFrame* chart = nullptr;
    QLabel* name = nullptr;
    QLabel* story = nullptr;
    QFrame* spy_chart = nullptr;
    QTimer* voice_timer = nullptr;
    MotionLifecycleController* voice_motion = nullptr;
    QHBoxLayout* bridge_layout = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void show_voice();
    // Fits the chart, its fonts and its controls to the bridge's width.
    void fit_to_width();
    // fit_to_width until the width holds (its own height change resizes
    // the bridge again).
    void fit_width_now();

    // The harbour is decoded on a thread of its own from construction on,
    // so that the bridge's first paint finds it; the first paint keeps the
    // pixmap and lets the decoded image go. The panorama stands in only
    // where the harbour cannot be read.
    DeferredPixmap harbour_ahead_;
    std::optional<QPixmap> harbour_;
    std::string fallback_path_;
    std::optional<QPixmap> fallback_;
    QVBoxLayout* chart_layout_ = nullptr;
    QVBoxLayout* spy_layout_ = nullptr;
    std::vector<std::string> voice_lines_;
    std::size_t voice_index_ = 0;
    Value mood_ = Value::map({});
    Value available_mood_;
    // True while the bridge fits itself: its own height change resizes it
    // once more from inside, at the same width.
    bool fitting_ = false;
    // A fit of the width the bridge ends this turn with is on its way.
    bool fit_pending_ = false;
};

}  // namespace lorvane::ui
