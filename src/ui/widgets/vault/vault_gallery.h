#pragma once

// VaultGallery: the vault's card list whose tiles lift under the pointer.
// Each row eases its hover value on its own short animation and repaints only
// its own tile; the card tooltip follows the list's tool-tip events. Items
// carry their card record under VAULT_CARD_ROLE and their ownership under
// VAULT_OWNERSHIP_ROLE (Value through ui/core/value_metatype.h); the page's
// item delegate reads hover_values().

#include <QListWidget>
#include <QPointer>

#include <map>

class QVariantAnimation;

namespace lorvane::ui {

class MotionLifecycleController;
class VaultTooltip;

inline constexpr int VAULT_CARD_ROLE = Qt::UserRole + 1;
inline constexpr int VAULT_OWNERSHIP_ROLE = Qt::UserRole + 2;

class VaultGallery : public QListWidget {
    Q_OBJECT

public:
    explicit VaultGallery(QWidget* parent = nullptr);
    // The motion controller goes first: the base destructor's hide must not
    // reach this widget's motion.
    ~VaultGallery() override;

    [[nodiscard]] bool motion_enabled() const noexcept { return motion_enabled_; }
    void set_motion_enabled(bool enabled);
    [[nodiscard]] const std::map<int, double>& hover_values() const noexcept { return hover_values_; }
    [[nodiscard]] int hovered_row() const noexcept { return hovered_row_; }
    [[nodiscard]] VaultTooltip* card_tooltip() const noexcept { return card_tooltip_; }
    // Rows with a transition under way.
    [[nodiscard]] std::size_t running_animations() const;

    // Stops every transition, forgets every hover value and hides the tooltip.
    void motion_stop();
    // Stops all motion, then empties the list.
    void clear();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void transition(int row, double target);
    void update_row(int row, double value);
    void discard(int row, QVariantAnimation* animation);
    void left_gallery();
    bool viewport_tool_tip(QHelpEvent* event);

    bool motion_enabled_ = true;
    std::map<int, double> hover_values_;
    std::map<int, QPointer<QVariantAnimation>> animations_;
    int hovered_row_ = -1;
    VaultTooltip* card_tooltip_ = nullptr;
    MotionLifecycleController* motion_ = nullptr;
};

}  // namespace lorvane::ui
