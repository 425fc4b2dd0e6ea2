#pragma once

// CardArtwork: a label that shows a card image with a short reveal (a soft
// glow behind it, the image growing from 95 % and fading in) whenever it is
// given a new pixmap while visible.

#include <QLabel>
#include <QPixmap>

class QVariantAnimation;

namespace lorvane::ui {

class MotionLifecycleController;

class CardArtwork : public QLabel {
    Q_OBJECT

public:
    explicit CardArtwork(const QString& text = QString(), QWidget* parent = nullptr);
    // The motion controller goes first: the base destructor's hide must not
    // reach this widget's motion.
    ~CardArtwork() override;

    // Takes the pixmap and reveals it (at once with motion off or while hidden).
    void setPixmap(const QPixmap& pixmap);

    [[nodiscard]] bool motion_enabled() const noexcept { return motion_enabled_; }
    void set_motion_enabled(bool enabled);
    [[nodiscard]] double reveal_progress() const noexcept { return progress_; }
    [[nodiscard]] QVariantAnimation* reveal_animation() const noexcept { return reveal_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool motion_enabled_ = true;
    double progress_ = 1;
    QVariantAnimation* reveal_ = nullptr;
    MotionLifecycleController* motion_ = nullptr;
};

}  // namespace lorvane::ui
