#pragma once

// AdvisorHero: the illustrated hero frame of the Advisor, which dialogs reuse
// as a banner and lay their own widgets on. It paints one shipped image
// scaled to cover the frame and a decorative twinkle; the twinkle's 80 ms
// timer runs only while the frame is visible and the application is active.

#include <QFrame>
#include <QPixmap>
#include <QSize>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class QTimer;

namespace lorvane::ui {

inline constexpr const char* ADVISOR_HERO_NAME = "advisorHero";
inline constexpr int TWINKLE_INTERVAL_MS = 80;

class AdvisorHero : public QFrame {
    Q_OBJECT

public:
    // The art is the asset of that name (below `assets_root`, else the
    // package assets folder), loaded once; a missing or unreadable file gives
    // a frame without art.
    AdvisorHero(QWidget* parent, std::string_view asset, int minimum_height,
                const std::optional<std::filesystem::path>& assets_root = std::nullopt);
    ~AdvisorHero() override;
    AdvisorHero(const AdvisorHero&) = delete;
    AdvisorHero& operator=(const AdvisorHero&) = delete;

    [[nodiscard]] const std::string& asset() const noexcept { return asset_; }
    // Null when the asset did not load.
    [[nodiscard]] const QPixmap& art() const noexcept { return art_; }
    [[nodiscard]] const QTimer& twinkle_timer() const noexcept { return *twinkle_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Runs the twinkle exactly while visible and the application is active.
    void update_motion();
    void paint();

    std::string asset_;
    QPixmap art_;
    // The art scaled to cover the frame, made again when the size changes.
    QPixmap cover_;
    QSize cover_size_;
    QTimer* twinkle_;
    int phase_ = 0;
};

}  // namespace lorvane::ui
