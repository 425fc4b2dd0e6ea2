#pragma once

// The banner of recorded totals: four figures and a win-share bar that grows
// when new rows arrive. Also brings in the recorded tables under their usual
// names (STAT_ROLE, class_icon, draw_class, ClassHeader, StatsDelegate,
// StatsTooltip, StatsTable).

#include <QFrame>
#include <QPixmap>

#include <filesystem>
#include <memory>
#include <optional>

#include "features/history/recorded_view_model.h"
#include "ui/history/recorded/recorded_matrix.h"

class QVariantAnimation;

namespace lorvane::ui {

class MotionLifecycleController;

class StatsHero : public QFrame {
    Q_OBJECT

public:
    // The art comes from the package assets, or from `assets_root` when given.
    explicit StatsHero(QWidget* parent = nullptr, std::optional<std::filesystem::path> assets_root = std::nullopt);
    ~StatsHero() override;

    void set_rows(engine::ResultRows rows, std::shared_ptr<const history::RecordedPresentation> presentation = nullptr);
    void set_motion(bool enabled);

    [[nodiscard]] const history::RecordedHeroModel& model() const noexcept { return model_; }
    [[nodiscard]] const engine::ResultRows& rows() const noexcept { return rows_; }
    [[nodiscard]] bool motion_enabled() const noexcept { return motion_enabled_; }
    [[nodiscard]] double progress() const noexcept { return progress_; }
    [[nodiscard]] const QPixmap& art() const noexcept { return art_; }
    [[nodiscard]] QVariantAnimation* bar_animation() const noexcept { return animation_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void settle();

    history::RecordedHeroModel model_;
    engine::ResultRows rows_;
    std::int64_t wins_ = 0;
    std::int64_t games_ = 0;
    std::int64_t decks_ = 0;
    bool motion_enabled_ = true;
    double progress_ = 1;
    QPixmap art_;
    QVariantAnimation* animation_ = nullptr;
    MotionLifecycleController* motion_ = nullptr;
};

}  // namespace lorvane::ui
