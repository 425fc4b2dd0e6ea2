#pragma once

// The small chart of one matchup: its actual daily results as dots joined
// only across consecutive days, or aggregate windows as bars.

#include <QWidget>

#include <string>
#include <vector>

#include "features/history/recorded_view_model.h"

namespace lorvane::ui {

class LedgerTimeline : public QWidget {
    Q_OBJECT

public:
    explicit LedgerTimeline(QWidget* parent = nullptr);

    void set_model(history::RecordedTimelineModel model);
    void set_points(std::vector<history::RecordedTimelinePoint> points, const std::string& mode = "daily");

    [[nodiscard]] const history::RecordedTimelineModel& model() const noexcept { return model_; }
    [[nodiscard]] const std::vector<history::RecordedTimelinePoint>& points() const noexcept { return model_.points; }
    [[nodiscard]] const std::string& mode() const noexcept { return model_.mode; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    history::RecordedTimelineModel model_;
};

}  // namespace lorvane::ui
