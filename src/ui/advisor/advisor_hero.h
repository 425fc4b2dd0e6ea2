#pragma once

// AdvisorHero: the painted banner of the Advisor, which dialogs reuse and lay
// their own widgets on: navy glass, the optional artwork behind a dark veil,
// a halo in a class's accent colour and three sparkles that light in turn.
// The sparkles' 80 ms timer runs only while the hero can be seen and the
// application is active.

#include <QColor>
#include <QFrame>
#include <QPixmap>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class QTimer;

namespace lorvane::ui {

class MotionLifecycleController;

inline constexpr const char* ADVISOR_HERO_NAME = "advisorHero";
inline constexpr int TWINKLE_INTERVAL_MS = 80;
// The phase added at every tick: one cycle is about 56 ticks.
inline constexpr double TWINKLE_STEP = 0.018;
inline constexpr const char* HERO_START_ACCENT = "#d5bc83";

class AdvisorHero : public QFrame {
    Q_OBJECT

public:
    // The art is the asset of that name (below `assets_root`, else the
    // package assets folder), decoded once through the shared image cache; no
    // name, a missing or an unreadable file gives a hero without art.
    AdvisorHero(QWidget* parent, std::string_view asset, int minimum_height,
                const std::optional<std::filesystem::path>& assets_root = std::nullopt);
    ~AdvisorHero() override;
    AdvisorHero(const AdvisorHero&) = delete;
    AdvisorHero& operator=(const AdvisorHero&) = delete;

    // The light takes the class's accent colour (the neutral one for an
    // unknown class).
    void set_class(std::string_view class_key);
    // Moves the sparkles to a phase in 0..1 (kept modulo 1).
    void set_phase(double phase);

    [[nodiscard]] const std::string& asset() const noexcept { return asset_; }
    // Null when the asset did not load.
    [[nodiscard]] const QPixmap& art() const noexcept { return art_; }
    [[nodiscard]] const QColor& accent() const noexcept { return accent_; }
    [[nodiscard]] double phase() const noexcept { return phase_; }
    [[nodiscard]] const QTimer& twinkle_timer() const noexcept { return *twinkle_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paint();

    std::string asset_;
    QPixmap art_;
    QPixmap cover_;  // art_ cut and scaled to cover_size_
    QSizeF cover_size_;
    QColor accent_;
    double phase_ = 0.0;
    QTimer* twinkle_;
    MotionLifecycleController* motion_;
};

}  // namespace lorvane::ui
