#pragma once

// VaultButton: a gold-lit push button on a small framed glass panel whose
// light eases in under the pointer.

#include <QPushButton>

#include <filesystem>
#include <optional>

class QVariantAnimation;

namespace lorvane::ui {

class MotionLifecycleController;

class VaultButton : public QPushButton {
    Q_OBJECT

public:
    explicit VaultButton(const QString& text = QString(), QWidget* parent = nullptr,
                         std::optional<std::filesystem::path> assets_root = std::nullopt);
    // The motion controller goes first: the base destructor's hide must not
    // reach this widget's motion.
    ~VaultButton() override;

    [[nodiscard]] bool motion_enabled() const noexcept { return motion_enabled_; }
    void set_motion_enabled(bool enabled);
    [[nodiscard]] double hover_progress() const noexcept { return hover_; }
    [[nodiscard]] QVariantAnimation* hover_animation() const noexcept { return animation_; }

    // Room for the label between the frame's corner ornaments: its width
    // plus, on each side, the 16-pixel corner and 14 pixels of air.
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void move_hover(double target);

    bool motion_enabled_ = true;
    double hover_ = 0;
    QVariantAnimation* animation_ = nullptr;
    MotionLifecycleController* motion_ = nullptr;
    std::optional<std::filesystem::path> assets_root_;
};

}  // namespace lorvane::ui
