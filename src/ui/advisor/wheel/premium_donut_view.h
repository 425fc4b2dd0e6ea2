#pragma once

// PremiumDonutView: the glass opponent wheel. A ring of weighted slices, one
// per segment row of an opponent wheel model, each cut out of one shared
// glass texture and tinted with its opponent's class colour, around a round
// centre panel that shows the selected deck against the field or against the
// hovered opponent. A hovered slice lifts outwards by 5 pixels. The wheel
// renders its model and reports pointer intents as signals; every text,
// colour and angle it shows comes from the model.

#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "features/advisor/geometry/wheel_geometry.h"
#include "features/advisor/models/opponent_wheel_model.h"
#include "ui/theme/kept_layer.h"

class QPainter;
class QVariantAnimation;

namespace lorvane::ui {

class MotionLifecycleController;

inline constexpr const char* WHEEL_SELECTION_OTHER_DISTRIBUTION =
    "Wheel selection belongs to a different distribution";
// How far a hovered slice stands out of the ring, in pixels.
inline constexpr double WHEEL_LIFT = 5.0;
inline constexpr int WHEEL_LIFT_MS = 125;
// Tinted textures kept before the cache starts afresh.
inline constexpr std::size_t WHEEL_TEXTURE_CACHE_LIMIT = 36;

// One slice's outline between the outer and inner circles, from `start` over
// `span` degrees (Qt's convention: counter-clockwise from three o'clock, y
// pointing down), with its end gaps and rounded corners.
[[nodiscard]] QPainterPath wheel_segment_path(const QRectF& outer, const QRectF& inner, double start, double span);

class PremiumDonutView : public QWidget {
    Q_OBJECT

public:
    // The texture is loaded once, now.
    explicit PremiumDonutView(const std::filesystem::path& texture_path, QWidget* parent = nullptr);
    ~PremiumDonutView() override;

    // A new model returns the wheel to rest: no hover, no lifts, no
    // animations, and no hover signal for any of it.
    void set_model(const advisor::OpponentWheelModel& model);
    // Another selection over the same segments; keeps the hover and lifts. A
    // model of other segments is a ValueError and changes nothing.
    void set_selection(const advisor::OpponentWheelModel& model);

    // The slice at a widget position; never the centre.
    [[nodiscard]] std::optional<int> index_at(const QPointF& position) const;
    [[nodiscard]] advisor::WheelGeometry wheel_geometry() const;
    // Paints the centre panel for the current hover into the inner square.
    void paint_center(QPainter& painter, const QRectF& inner);

    // The class's icon file at its own size, loaded once per file for the
    // process; null for a class without an icon. The size is the caller's
    // wish only.
    [[nodiscard]] static QPixmap class_icon(std::string_view class_key, int size);

    [[nodiscard]] const advisor::OpponentWheelModel& model() const noexcept { return model_; }
    [[nodiscard]] const Value& segments() const noexcept { return model_.segments; }
    [[nodiscard]] const Value& selected() const noexcept { return model_.selected; }
    [[nodiscard]] std::optional<int> hovered() const noexcept { return hovered_; }
    // The current lift of a slice, 0 when it has none.
    [[nodiscard]] double offset(int index) const;
    [[nodiscard]] std::size_t lifted_count() const;
    [[nodiscard]] std::size_t running_animation_count() const;
    [[nodiscard]] std::size_t texture_cache_size() const noexcept { return textures_.size(); }
    [[nodiscard]] bool has_texture() const noexcept { return !texture_.isNull(); }
    // Empties the tinted textures and outlines (the first paint afterwards
    // builds them again).
    void drop_paint_caches();
    // The tinted glass of a class at a texture size.
    [[nodiscard]] QPixmap tinted_surface(const std::string& class_key, int size, bool hovered);
    [[nodiscard]] MotionLifecycleController* motion() const noexcept { return motion_; }
    // The last paint at rest, kept for repaints over the same pixels.
    [[nodiscard]] const KeptLayer& kept() const noexcept { return kept_; }

Q_SIGNALS:
    void segmentHovered(bool entered, const QVariant& segment);
    void segmentSelected(const QVariant& segment);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    // The wheel itself: the slices, then the centre.
    void paint_wheel(QPainter& painter);
    // Paints through the kept layer while the wheel is at rest (no hover, no
    // lift): a repaint over the same pixels copies the last paint.
    void paint_kept(QPainter& painter, const KeptLayer::Paint& paint);
    // Drops the kept paint (what the model does not name may have changed).
    void repicture();

private:
    struct PathKey {
        advisor::WheelSquare outer;
        advisor::WheelSquare inner;
        std::vector<advisor::WheelArc> arcs;
        friend bool operator==(const PathKey&, const PathKey&) = default;
    };
    using TextureKey = std::tuple<std::string, int, bool>;

    void set_hovered(std::optional<int> index);
    void animate_offset(int index, double target);
    void stop_motion();
    void dispose_animations();
    [[nodiscard]] const std::vector<QPainterPath>& slice_paths(const advisor::WheelGeometry& geometry);
    [[nodiscard]] QPixmap center_mark(int size);
    [[nodiscard]] QPointF lift_shift(int index) const;
    [[nodiscard]] bool valid_index(std::optional<int> index) const;

    QPixmap texture_;
    advisor::OpponentWheelModel model_;
    std::vector<double> end_angles_;
    std::optional<int> hovered_;
    std::map<int, double> offsets_;
    std::map<int, QPointer<QVariantAnimation>> animations_;
    std::map<TextureKey, QPixmap> textures_;
    std::optional<PathKey> path_key_;
    std::vector<QPainterPath> paths_;
    std::map<int, QPixmap> marks_;
    MotionLifecycleController* motion_ = nullptr;
    KeptLayer kept_;
    // The models of the kept paints with their pictures' numbers, the newest last.
    std::vector<std::pair<advisor::OpponentWheelModel, std::uint64_t>> kept_models_;
    std::uint64_t picture_ = 0;
};

}  // namespace lorvane::ui
