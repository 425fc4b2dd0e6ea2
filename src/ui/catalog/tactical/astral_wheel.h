#pragma once

// AstralWheel: twelve constellation signs on which the tactical dossier lays
// out an archetype's exact lists. A list with an affinity sits on its class's
// sign, the others are small squares under the wheel and the centre stands
// for the whole archetype. Hovering a target previews its item, a left press
// chooses it; the wheel only maps positions to the host's item indexes.

#include <QIcon>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "features/advisor/models/opponent_wheel_model.h"
#include "features/catalog/tactical/astral_wheel_geometry.h"

namespace lorvane::ui {

class AstralWheel : public QWidget {
    Q_OBJECT

public:
    using IconProvider = std::function<QIcon(const QString& class_key, bool disabled)>;

    explicit AstralWheel(IconProvider icons, QWidget* parent = nullptr);

    // Builds the wheel's model over the twelve signs and shows it.
    void set_targets(const std::map<std::string, std::int64_t>& targets, const std::vector<std::int64_t>& extra,
                     std::int64_t selected);
    void set_model(const advisor::AstralWheelModel& model);

    [[nodiscard]] const advisor::AstralWheelModel& model() const noexcept { return model_; }
    [[nodiscard]] const catalog::AstralHit& hovered() const noexcept { return hovered_; }
    [[nodiscard]] double design_height() const noexcept;
    // The label the wheel shows under "ARCHETYPE".
    [[nodiscard]] QString hover_label() const;
    [[nodiscard]] catalog::AstralTransform transform() const noexcept;

Q_SIGNALS:
    void preview(int item);
    void cleared();
    void chosen(int item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    [[nodiscard]] catalog::AstralHit hit_at(QPointF position) const;
    [[nodiscard]] std::array<bool, 12> assigned() const;
    void paint_canvas(QPainter& painter);

    IconProvider icons_;
    advisor::AstralWheelModel model_;
    std::map<std::string, std::int64_t> targets_;
    std::vector<std::int64_t> extra_;
    std::int64_t selected_ = 0;
    catalog::AstralHit hovered_;
};

}  // namespace lorvane::ui
