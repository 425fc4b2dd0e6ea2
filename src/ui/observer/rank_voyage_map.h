#pragma once

// RankVoyageMap: the Spy Reports rank selector. Five clickable rank zones
// over one painted voyage strip, or (while the dynamic property
// "moonlightCompact" is true) five framed tiles with a rank emblem each.
// Each zone stands for one rank zone of the query; a click selects it.

#include <QAbstractButton>
#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "ui/core/value_metatype.h"
#include "ui/theme/deferred_picture.h"

namespace lorvane::ui {

inline constexpr const char* VOYAGE_MAP_NAME = "Observer voyage: select a rank stage";
inline constexpr const char* VOYAGE_COMPACT_PROPERTY = "moonlightCompact";
inline constexpr std::array<double, 6> VOYAGE_BOUNDS{0, 0.24, 0.42, 0.6, 0.79, 1};
inline constexpr std::array<const char*, 5> VOYAGE_CAPTIONS{
    "Bronze\u2013Platinum", "Diamond \u00b7 Legend 1001+", "Legend 301\u20131000", "Legend 101\u2013300", "Top 100"};
inline constexpr std::array<const char*, 5> VOYAGE_COMPACT_CAPTIONS{
    "Bronze\u2013\nPlatinum", "Diamond +\nLegend 1001+", "Legend\n301\u20131000", "Legend\n101\u2013300", "Top 100"};

class RankVoyageMap;

// One zone: a checkable button that paints nothing itself.
class VoyageZone : public QAbstractButton {
    Q_OBJECT

public:
    VoyageZone(RankVoyageMap* map, std::size_t index, Value key, const QString& caption);

    [[nodiscard]] std::size_t index() const noexcept { return index_; }
    [[nodiscard]] const Value& key() const noexcept { return key_; }
    // The caption, its accessible name and tooltip.
    void set_caption(const QString& caption);
    [[nodiscard]] bool hovered_look() const { return underMouse() || hasFocus(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    RankVoyageMap* map_;
    std::size_t index_;
    Value key_;
};

class RankVoyageMap : public QWidget {
    Q_OBJECT

public:
    explicit RankVoyageMap(QWidget* parent = nullptr);

    // Shows a rank selection without a signal: a zone's tuple (a list reads
    // as a tuple) or a single rank key of a zone; anything else selects none.
    void set_rank(const Value& key);
    void select_zone(std::size_t index);
    void preview_zone(std::size_t index);

    [[nodiscard]] std::optional<std::size_t> selected_zone() const noexcept { return selected_; }
    [[nodiscard]] VoyageZone* zone(std::size_t index) const { return zones_.at(index); }
    [[nodiscard]] bool compact() const;
    // The caption font's pixel size for the current look and width.
    [[nodiscard]] int caption_pixel_size() const;
    [[nodiscard]] bool has_art() const { return !art_.isNull(); }

Q_SIGNALS:
    void rankSelected(lorvane::Value key);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void arrange();
    void paint_full(QPainter& painter);
    void paint_compact(QPainter& painter);
    void cut_emblems();

    std::array<VoyageZone*, 5> zones_{};
    std::optional<std::size_t> selected_;
    DeferredPicture<QImage> art_;
    std::vector<QImage> emblems_;
    bool emblems_cut_ = false;
    bool compact_captions_ = false;
};

}  // namespace lorvane::ui
