#pragma once

// One evidence source of the recipe controls: its name and help, the
// "Enabled" switch, the influence crystal that fills with the level, the
// level caption and the level slider with its ticks. The slider does not
// track: its value changes on release, keys or page steps, while a drag
// only previews the dragged level.

#include <QColor>
#include <QFrame>
#include <QWidget>

#include <vector>

#include "features/advisor/models/recipe_view_model.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace lorvane::ui {

// The recipe controls' plain label: word-wrapped, light or muted.
[[nodiscard]] QLabel* recipe_text(const QString& content, bool muted = false, QWidget* parent = nullptr);

// The hexagonal crystals of one source, all at the source's level.
class InfluenceCrystal : public QWidget {
    Q_OBJECT

public:
    explicit InfluenceCrystal(std::vector<QColor> colors, QWidget* parent = nullptr);

    void set_state(int level, bool active);
    [[nodiscard]] int level() const noexcept { return level_; }
    [[nodiscard]] bool active() const noexcept { return active_; }
    [[nodiscard]] const std::vector<QColor>& colors() const noexcept { return colors_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QColor> colors_;
    int level_ = 3;
    bool active_ = true;
};

class SourceControlView : public QFrame {
    Q_OBJECT

public:
    explicit SourceControlView(advisor::SourceControlModel model, QWidget* parent = nullptr);

    void present_state(const advisor::SourceStateModel& state);
    [[nodiscard]] advisor::SourceKey key() const noexcept { return model_.definition.key; }
    [[nodiscard]] const advisor::SourceControlModel& model() const noexcept { return model_; }
    [[nodiscard]] const advisor::SourceStateModel& state() const noexcept { return state_; }
    [[nodiscard]] const QString& name() const noexcept { return name_; }

    QCheckBox* enabled = nullptr;
    InfluenceCrystal* crystal = nullptr;
    QLabel* value = nullptr;
    QSlider* slider = nullptr;

Q_SIGNALS:
    void changed();
    void previewChanged();
    void previewRequested(int level);

private:
    void commit_state();
    void preview(int level);

    advisor::SourceControlModel model_;
    QString name_;
    advisor::SourceStateModel state_;
};

}  // namespace lorvane::ui
