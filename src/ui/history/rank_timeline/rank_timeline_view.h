#pragma once

// The rank timeline chart: one point per recorded match on the Legend scale
// or the Bronze to Diamond ladder, joined by a smooth curve, with the current
// rank, the match and win counters, a labelled scale and a hover bubble.
// Every change of input rebuilds the timeline at once. GUI thread only.

#include <QWidget>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/history/rank_chart_geometry.h"
#include "features/history/rank_timeline.h"

namespace lorvane::ui {

class RankTimelineView : public QWidget {
    Q_OBJECT

public:
    explicit RankTimelineView(QWidget* parent = nullptr);

    void set_records(std::span<const Value> records, const std::optional<std::string>& region = std::nullopt);
    void set_league(const std::string& league);
    // ValueError "Unknown history time window" for a key outside the history
    // windows; the chart stays as it was.
    void set_window(const std::string& window);

    [[nodiscard]] const std::string& league() const noexcept { return league_; }
    [[nodiscard]] const std::string& window() const noexcept { return window_; }
    [[nodiscard]] const std::optional<std::string>& region() const noexcept { return region_; }
    [[nodiscard]] const std::vector<Value>& records() const noexcept { return records_; }
    [[nodiscard]] const history::RankTimeline& timeline() const noexcept { return timeline_; }
    // The points of the last paint (empty before it and after a rebuild).
    [[nodiscard]] const std::vector<history::ChartPoint>& screen_points() const noexcept { return screen_points_; }
    [[nodiscard]] const std::optional<std::size_t>& hovered() const noexcept { return hovered_; }
    // The bubble's texts of the hovered point.
    [[nodiscard]] std::optional<history::BubbleTexts> hover_texts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();

    std::string league_ = "Legend";
    std::string window_ = "season";
    std::optional<std::string> region_;
    std::vector<Value> records_;
    // Whether records were given yet.
    bool built_ = false;
    history::RankTimeline timeline_;
    std::vector<history::ChartPoint> screen_points_;
    std::optional<std::size_t> hovered_;
};

}  // namespace lorvane::ui
