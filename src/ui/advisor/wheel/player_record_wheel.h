#pragma once

// PlayerRecordWheel: the recorded results of one player, archetype or exact
// list on the glass opponent wheel. Each slice is an opponent weighted by its
// recorded games; hovering one shows that matchup's record in the centre, and
// the centre panel stays visible when there is nothing to draw.

#include "features/advisor/models/player_record_model.h"
#include "ui/advisor/wheel/premium_donut_view.h"

namespace lorvane::ui {

inline constexpr const char* PLAYER_RECORD_WHEEL_NAME =
    "Opponents encountered with the selected archetype or exact list. Hover to see matchup results.";
inline constexpr int PLAYER_RECORD_WHEEL_MIN_HEIGHT = 240;

class PlayerRecordWheel : public PremiumDonutView {
    Q_OBJECT

public:
    explicit PlayerRecordWheel(QWidget* parent = nullptr);

    // The totals of the last model shown; the empty map at first.
    [[nodiscard]] const Value& record() const noexcept { return record_; }
    // Shows the model's segments; the selection is the model's own when it
    // applies its selection, else the current one stays.
    void set_model(const advisor::PlayerWheelModel& model);
    // The recorded opponents of one deck record; an empty record clears the
    // wheel.
    void set_opponents(const Value& deck);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Value record_ = Value::map({});
};

}  // namespace lorvane::ui
