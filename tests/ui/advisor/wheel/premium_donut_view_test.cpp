// The glass opponent wheel with the shipped glass artwork and class icons:
// what it paints, what a point hits, the hover lift and its lifecycle.
#include "ui/advisor/wheel/premium_donut_view.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "ui/canvas/motion_lifecycle.h"
#include "ui/core/value_metatype.h"
#include "ui/support/application_state.h"
#include "ui/theme/style.h"

namespace lorvane::ui {
namespace {

// Checks the glass wheel from model to pixels: what it paints, which slice a point hits, how
// hovering lifts a slice, which signals follow, and when a finished paint is reused.
// opponent_wheel_model turns segments and an optional selection into the model, which the view
// lays out in a geometry that index_at and the painting are both tested against. Pointer tests use
// GlassStage, a shown and active window, while the others render into images without showing the
// wheel. Angles come in two forms, clockwise from twelve o'clock and Qt's counter-clockwise from
// three o'clock, and each has its own point helper.
constexpr double GLASS_TEST_RADIANS = std::numbers::pi / 180.0;

// Equal weights give equal slices, so 4 segments span 90 degrees each. The content depends only on
// the count: two calls with the same count give equal segments, which set_selection accepts, and
// another count gives a distribution it refuses. The classes repeat after six.
Value glass_test_segments(int count) {
    static const char* classes[] = {"MAGE", "WARRIOR", "DRUID", "ROGUE", "PRIEST", "HUNTER"};
    Value::Items rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back(Value::map({{"opponent", Value("Opponent " + std::to_string(i))},
                                   {"_deck_class", Value(classes[i % 6])},
                                   {"weight", Value(1.0)}}));
    }
    return Value::list(std::move(rows));
}

// The deck name is pasted into the JSON text unescaped, so it must not contain quotes or
// backslashes.
Value glass_test_selected(const char* deck) {
    return parse_json(std::string(R"({"deck": ")") + deck +
                      R"(", "_deck_class": "PALADIN", "winrate": 0.54,
        "matchups": [{"opponent": "Opponent 1", "winrate": 0.61}]})");
}

// The widget painted alone (no window background) into a transparent image.
QImage glass_test_render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// True only if every pixel is fully transparent, so even a faint trace of paint counts.
bool glass_test_blank(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) return false;
        }
    }
    return true;
}

// A point at a clockwise angle from twelve o'clock and a radius.
QPointF glass_test_point(const PremiumDonutView& wheel, double clockwise, double radius) {
    // Image y grows downwards, hence the minus on the cosine: 0 degrees gives the point straight
    // above the centre, 90 degrees the one to its right.
    const advisor::WheelGeometry g = wheel.wheel_geometry();
    return {g.outer.centre().x + radius * std::sin(clockwise * GLASS_TEST_RADIANS),
            g.outer.centre().y - radius * std::cos(clockwise * GLASS_TEST_RADIANS)};
}

// A point at a Qt angle (counter-clockwise from three o'clock).
QPointF glass_test_qt_point(const PremiumDonutView& wheel, double degrees, double radius) {
    // Here 0 degrees lies to the right of the centre and 90 degrees above it, the convention of
    // the model's arc angles.
    const advisor::WheelGeometry g = wheel.wheel_geometry();
    return {g.outer.centre().x + radius * std::cos(degrees * GLASS_TEST_RADIANS),
            g.outer.centre().y - radius * std::sin(degrees * GLASS_TEST_RADIANS)};
}

// Halfway across the ring: the widths are diameters, so the mean of the two radii is their sum
// divided by 4.
double glass_test_mid_radius(const PremiumDonutView& wheel) {
    const advisor::WheelGeometry g = wheel.wheel_geometry();
    return (g.outer.width + g.inner.width) / 4.0;
}

// A 260 x 260 wheel shown as its own active window.
struct GlassStage {
    PremiumDonutView wheel{package_asset("opponent_mix_glass.png")};

    explicit GlassStage(int segments = 4) {
        // The pointer starts away from the wheel: a move to where it already
        // is brings no event.
        QCursor::setPos(QPoint(790, 590));
        test::set_application_state(Qt::ApplicationActive);
        wheel.resize(260, 260);
        wheel.set_model(advisor::opponent_wheel_model(glass_test_segments(segments), glass_test_selected("Aggro")));
        wheel.show();
        // A constructor cannot use the fatal ASSERT form, so a window that is not exposed is only
        // recorded as a failure here.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&wheel));
        QApplication::setActiveWindow(&wheel);
        QCoreApplication::processEvents();
    }
    // Aims at the middle of the slice's arc and halfway across the ring, so rounding to a whole
    // pixel cannot slip onto a neighbour or off the ring. The wheel has to be shown for the move
    // to reach it.
    void hover_slice(int index) {
        const advisor::WheelArc& arc = wheel.model().arcs.at(static_cast<std::size_t>(index));
        QTest::mouseMove(&wheel, glass_test_qt_point(wheel, arc.middle, glass_test_mid_radius(wheel)).toPoint());
    }
    // True as soon as no animation is running, which also holds before one has started, so it is
    // meant to be called after the hover that starts one.
    bool settled() {
        return QTest::qWaitFor([this] { return wheel.running_animation_count() == 0; }, 3000);
    }
};

TEST(GlassWheel, EmptyOrTexturelessWheelsPaintNothing) {
    PremiumDonutView empty(package_asset("opponent_mix_glass.png"));
    empty.resize(260, 260);
    ASSERT_TRUE(empty.has_texture());
    EXPECT_TRUE(glass_test_blank(glass_test_render(empty)));
    // A grid of 52 by 52 points covers the whole widget, centre and ring alike; a wheel without a
    // model must answer none of them.
    for (int y = 0; y < 260; y += 5) {
        for (int x = 0; x < 260; x += 5) EXPECT_FALSE(empty.index_at(QPointF(x, y))) << x << "," << y;
    }

    // Without its texture a wheel paints nothing, not even its centre, and
    // still answers hits from its model.
    PremiumDonutView bare(std::filesystem::path("no-such-folder") / "missing_glass.png");
    bare.resize(260, 260);
    bare.set_model(advisor::opponent_wheel_model(glass_test_segments(1), glass_test_selected("Aggro")));
    // The path does not exist, and the constructor accepts it without throwing; has_texture is how
    // the loss shows.
    EXPECT_FALSE(bare.has_texture());
    EXPECT_TRUE(glass_test_blank(glass_test_render(bare)));
    EXPECT_EQ(bare.index_at(glass_test_point(bare, 45, glass_test_mid_radius(bare))), std::optional<int>(0));
}

TEST(GlassWheel, OneSegmentIsAClosedRingAroundAnEmptyHole) {
    PremiumDonutView wheel(package_asset("opponent_mix_glass.png"));
    wheel.resize(260, 260);
    // No selection is passed, so the centre has nothing to show and the ring stands alone.
    wheel.set_model(advisor::opponent_wheel_model(glass_test_segments(1)));
    const QImage image = glass_test_render(wheel);
    const double mid = glass_test_mid_radius(wheel);
    // Eight points 45 degrees apart, so a gap or seam in the closed ring at one of them would show
    // as a transparent pixel.
    for (int k = 0; k < 8; ++k) {
        const QPoint at = glass_test_point(wheel, 45.0 * k, mid).toPoint();
        EXPECT_GT(qAlpha(image.pixel(at)), 0) << "angle " << 45 * k;
    }
    const advisor::WheelGeometry g = wheel.wheel_geometry();
    const double R = g.outer.width / 2.0;
    const double r = g.inner.width / 2.0;
    for (double angle = 0.0; angle < 360.0; angle += 7.5) {
        // Starts half a pixel inside the inner edge, which keeps rounding at the boundary out of
        // the result, and steps outwards while still below the outer radius.
        for (double radius = r + 0.5; radius < R; radius += 4.0) {
            EXPECT_EQ(wheel.index_at(glass_test_point(wheel, angle, radius)), std::optional<int>(0))
                << angle << " at " << radius;
        }
        // The radii run from the exact centre through the hole to just past the rim. The last, R +
        // 4, lies where a lifted slice would reach, and must miss because nothing is lifted.
        for (double radius : {0.0, r * 0.5, r - 1.0, R + 1.0, R + 4.0}) {
            EXPECT_FALSE(wheel.index_at(glass_test_point(wheel, angle, radius))) << angle << " at " << radius;
        }
    }
}

TEST(GlassWheel, RingPointsFollowTheEndAnglesAndTheCentreIsNoHit) {
    PremiumDonutView wheel(package_asset("opponent_mix_glass.png"));
    wheel.resize(260, 260);
    wheel.set_model(advisor::opponent_wheel_model(glass_test_segments(4)));
    const double mid = glass_test_mid_radius(wheel);
    // Four equal slices run clockwise from twelve o'clock, so the expected slice is the angle
    // divided by 90, rounded down: 89.5 is still slice 0, 90 is slice 1 and 359.9 is slice 3.
    struct Case {
        double angle;
        int slice;
    };
    // The gaps between slices belong to the slices too: a boundary to the
    // one that follows it.
    for (const Case& c : {Case{1, 0}, Case{89.5, 0}, Case{90, 1}, Case{180, 2}, Case{270, 3}, Case{359.9, 3}}) {
        EXPECT_EQ(wheel.index_at(glass_test_point(wheel, c.angle, mid)), std::optional<int>(c.slice)) << c.angle;
    }
    // The middle of a 260 pixel wheel, followed by a point 40 pixels out that is still inside the
    // hole.
    EXPECT_FALSE(wheel.index_at(QPointF(130, 130)));
    EXPECT_FALSE(wheel.index_at(glass_test_point(wheel, 30, 40)));
}

TEST(GlassWheel, ALiftedSliceIsHitOutsideTheRingUntilItSinks) {
    GlassStage stage;
    PremiumDonutView& wheel = stage.wheel;
    const advisor::WheelGeometry g = wheel.wheel_geometry();
    const double middle = wheel.model().arcs.at(2).middle;
    // Three pixels beyond the resting rim in the direction of slice 2, a place that only this
    // slice covers, and only while it is lifted.
    const QPointF strip = glass_test_qt_point(wheel, middle, g.outer.width / 2.0 + 3.0);
    EXPECT_FALSE(wheel.index_at(strip));

    stage.hover_slice(2);
    EXPECT_EQ(wheel.hovered(), std::optional<int>(2));
    // The lift is animated, so the hover is reported at once but the offset has to be waited for.
    // Exact comparison works because the offset ends on WHEEL_LIFT itself.
    ASSERT_TRUE(QTest::qWaitFor([&wheel] { return wheel.offset(2) == WHEEL_LIFT; }, 3000));
    EXPECT_TRUE(stage.settled());
    EXPECT_EQ(wheel.index_at(strip), std::optional<int>(2));
    // The lifted slice paints in its strip.
    EXPECT_GT(qAlpha(glass_test_render(wheel).pixel(strip.toPoint())), 0);

    // The corner of the square widget lies outside the round wheel, so the hover ends though the
    // pointer is still over the widget.
    QTest::mouseMove(&wheel, QPoint(2, 2));
    EXPECT_EQ(wheel.hovered(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&wheel] { return wheel.offset(2) == 0.0; }, 3000));
    EXPECT_TRUE(stage.settled());
    // The same point misses again, so the hit area follows the current offset and not the fact
    // that the slice was once hovered.
    EXPECT_FALSE(wheel.index_at(strip));
    EXPECT_EQ(wheel.lifted_count(), 0U);
}

TEST(GlassWheel, HoverSignalsLeaveBeforeEnterAndPressesSelect) {
    GlassStage stage;
    PremiumDonutView& wheel = stage.wheel;
    // The spies are attached before the first hover, so they record each signal from the start.
    QSignalSpy hovered(&wheel, &PremiumDonutView::segmentHovered);
    QSignalSpy selected(&wheel, &PremiumDonutView::segmentSelected);
    stage.hover_slice(0);
    stage.hover_slice(1);
    // Moving from slice 0 straight to slice 1 gives enter 0, leave 0, enter 1. Each signal carries
    // a flag, true for entering, and then the segment itself.
    ASSERT_EQ(hovered.count(), 3);
    const Value a = wheel.segments().at(0);
    const Value b = wheel.segments().at(1);
    EXPECT_TRUE(hovered.at(0).at(0).toBool());
    EXPECT_EQ(hovered.at(0).at(1).value<Value>(), a);
    EXPECT_FALSE(hovered.at(1).at(0).toBool());
    EXPECT_EQ(hovered.at(1).at(1).value<Value>(), a);
    EXPECT_TRUE(hovered.at(2).at(0).toBool());
    EXPECT_EQ(hovered.at(2).at(1).value<Value>(), b);
    EXPECT_EQ(wheel.hovered(), std::optional<int>(1));

    const QPoint on_b =
        glass_test_qt_point(wheel, wheel.model().arcs.at(1).middle, glass_test_mid_radius(wheel)).toPoint();
    QTest::mouseClick(&wheel, Qt::LeftButton, Qt::NoModifier, on_b);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<Value>(), b);
    // Neither the right button on a slice nor the left button in the hole may select, so the count
    // stays at one.
    QTest::mouseClick(&wheel, Qt::RightButton, Qt::NoModifier, on_b);
    QTest::mouseClick(&wheel, Qt::LeftButton, Qt::NoModifier, QPoint(130, 130));
    EXPECT_EQ(selected.count(), 1);

    // Leaving the widget drops the hover.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&wheel, &leave);
    EXPECT_EQ(wheel.hovered(), std::nullopt);
    // The three signals from the moves and one more for dropping slice 1: the loss of the hover is
    // reported once.
    EXPECT_EQ(hovered.count(), 4);
}

TEST(GlassWheel, NewModelsRestButSelectionsKeepTheLift) {
    GlassStage stage;
    PremiumDonutView& wheel = stage.wheel;
    stage.hover_slice(1);
    // Waits for the full lift, so the later comparisons with WHEEL_LIFT do not depend on how far
    // the animation has come.
    ASSERT_TRUE(QTest::qWaitFor([&wheel] { return wheel.offset(1) == WHEEL_LIFT; }, 3000));
    ASSERT_TRUE(stage.settled());

    // Another selection over the same segments keeps the lift.
    const advisor::OpponentWheelModel other =
        advisor::opponent_wheel_model(glass_test_segments(4), glass_test_selected("Control"));
    // These segments were built by a separate call and are equal only in content, which is enough
    // for the wheel to take the selection.
    wheel.set_selection(other);
    EXPECT_EQ(wheel.hovered(), std::optional<int>(1));
    EXPECT_EQ(wheel.offset(1), WHEEL_LIFT);
    EXPECT_EQ(wheel.model().center.selected_name, "Control");

    // Foreign segments are refused and change nothing.
    const advisor::OpponentWheelModel foreign =
        advisor::opponent_wheel_model(glass_test_segments(5), glass_test_selected("Tempo"));
    // Five segments against the wheel's four. The failure line is reached only if nothing is
    // thrown, and an exception of another type would fail the test by escaping.
    try {
        wheel.set_selection(foreign);
        ADD_FAILURE() << "a foreign selection was taken";
    } catch (const ValueError& error) {
        EXPECT_STREQ(error.what(), WHEEL_SELECTION_OTHER_DISTRIBUTION);
        // The first check ties the error to the constant, this one fixes the constant's wording.
        EXPECT_STREQ(error.what(), "Wheel selection belongs to a different distribution");
    }
    // The refusal must come before any change: the model is still the one set last, and the lifted
    // slice has not moved.
    EXPECT_EQ(wheel.model(), other);
    EXPECT_EQ(wheel.offset(1), WHEEL_LIFT);

    // A new model drops the lift at once and says nothing of it.
    stage.hover_slice(2);
    // At this moment slice 1 may be sinking and slice 2 rising. Adding lifted slices and running
    // animations gives a number above zero however far either has come.
    ASSERT_GT(wheel.lifted_count() + wheel.running_animation_count(), 0U);
    // Attached only after the hover, so it counts nothing but what set_model itself sends.
    QSignalSpy hovered(&wheel, &PremiumDonutView::segmentHovered);
    wheel.set_model(foreign);
    EXPECT_EQ(hovered.count(), 0);
    EXPECT_EQ(wheel.hovered(), std::nullopt);
    EXPECT_EQ(wheel.lifted_count(), 0U);
    EXPECT_EQ(wheel.running_animation_count(), 0U);
    // Twice the length of a lift: an animation that survived the new model would have moved a
    // slice by then.
    QTest::qWait(WHEEL_LIFT_MS * 2);
    EXPECT_EQ(wheel.lifted_count(), 0U);
}

TEST(GlassWheel, TintedTexturesRestartAfterThirtySix) {
    PremiumDonutView wheel(package_asset("opponent_mix_glass.png"));
    // The sizes run from 40 to 75 and are all different, so the 36 calls make 36 separate entries,
    // which exactly fills the cache.
    for (int i = 0; i < 36; ++i) (void)wheel.tinted_surface(i % 2 ? "MAGE" : "", 40 + i, false);
    EXPECT_EQ(wheel.texture_cache_size(), 36U);
    // A cached texture is handed out again without growing the cache.
    const QPixmap again = wheel.tinted_surface("MAGE", 41, false);
    // MAGE at size 41 was made in the second pass of the loop, so this request finds it and adds
    // nothing.
    EXPECT_EQ(wheel.texture_cache_size(), 36U);
    EXPECT_EQ(again.size(), QSize(41, 41));
    (void)wheel.tinted_surface("DRUID", 90, true);
    // The 37th texture does not push out a single old one: the cache is emptied and then holds
    // just the new entry.
    EXPECT_EQ(wheel.texture_cache_size(), 1U);

    // Hovered and resting glass differ; an unknown class takes the neutral tint.
    const QImage rest = wheel.tinted_surface("DRUID", 90, false).toImage();
    const QImage lit = wheel.tinted_surface("DRUID", 90, true).toImage();
    EXPECT_NE(rest, lit);
    // The pictures are compared, not the cache entries, so this proves the same tint and not that
    // one pixmap is shared.
    EXPECT_EQ(wheel.tinted_surface("NOT A CLASS", 90, false).toImage(), wheel.tinted_surface("", 90, false).toImage());
}

TEST(GlassWheel, HiddenOrInactiveWheelsComeBackAtRest) {
    // Both ways of interrupting a hover run through the same checks, each with a fresh stage. The
    // test does not wait for the lift to finish, so the interruption may come in the middle of the
    // animation.
    for (const bool deactivate : {false, true}) {
        GlassStage stage;
        PremiumDonutView& wheel = stage.wheel;
        stage.hover_slice(3);
        ASSERT_EQ(wheel.hovered(), std::optional<int>(3));
        if (deactivate) {
            test::set_application_state(Qt::ApplicationInactive);
        } else {
            wheel.hide();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(wheel.lifted_count(), 0U) << deactivate;
        EXPECT_EQ(wheel.hovered(), std::nullopt);
        EXPECT_EQ(wheel.running_animation_count(), 0U);
        // Coming back must not revive the old hover or lift. Setting the state to active again
        // also keeps the next tests from starting inactive.
        if (deactivate) {
            test::set_application_state(Qt::ApplicationActive);
        } else {
            wheel.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&wheel));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(wheel.lifted_count(), 0U);
        EXPECT_EQ(wheel.hovered(), std::nullopt);
        EXPECT_EQ(wheel.running_animation_count(), 0U);
    }
}

TEST(GlassWheel, ClassIconsComeFromTheIconTable) {
    const QPixmap mage = PremiumDonutView::class_icon("mage", 24);
    ASSERT_FALSE(mage.isNull());
    // An equal cache key means the same pixmap was handed out, so neither the letter case nor the
    // larger size leads to another icon.
    EXPECT_EQ(PremiumDonutView::class_icon("MAGE", 96).cacheKey(), mage.cacheKey());
    EXPECT_TRUE(PremiumDonutView::class_icon("", 24).isNull());
    // A class the table does not hold gives a null pixmap, the same as an empty name, and no
    // substitute picture.
    EXPECT_TRUE(PremiumDonutView::class_icon("MONK", 24).isNull());
}

// On a small wheel the centre's names, figure and caption move up and
// tighten instead of running past the rim: nothing of the centre is drawn
// outside its disc, and the caption still stands below the figure.
TEST(GlassWheel, TheCentreTextStaysInsideTheDiscOfASmallWheel) {
    // SCOPED_TRACE adds the side length to a failure, since the same checks run for each of the
    // four sizes.
    for (const int side : {240, 260, 300, 340}) {
        SCOPED_TRACE(side);
        PremiumDonutView wheel(package_asset("opponent_mix_glass.png"));
        wheel.resize(side, side);
        wheel.set_model(advisor::opponent_wheel_model(glass_test_segments(4),
                                                      glass_test_selected("Zilliax Control Death Knight")));
        const advisor::WheelGeometry g = wheel.wheel_geometry();
        const QRectF inner(g.inner.x, g.inner.y, g.inner.width, g.inner.height);
        QImage image(wheel.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read. Only the centre is
            // painted, so pixels outside the disc cannot come from the ring.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            wheel.paint_center(painter, inner);
        }
        const QPointF centre = inner.center();
        // Half the inner width less an inset of 2.5, plus one pixel for softened edges: an inner
        // width of 150 would allow 73.5 pixels from the centre.
        const double radius = inner.width() / 2.0 - 2.5 + 1.0;
        int outside = 0;
        int caption_rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            bool caption_row = false;
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) == 0) continue;
                // Half a pixel is added so that the distance is measured from the middle of the
                // pixel and not from its corner.
                if (std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) > radius) ++outside;
                // The caption's grey-blue text, low in the disc.
                const QColor pixel = QColor::fromRgba(image.pixel(x, y));
                // Only rows more than a quarter of the disc's height below the centre count. Blue
                // must exceed red by over 20 and the lightness must pass 70, which leaves out
                // neutral and dark pixels.
                if (y > centre.y() + 0.25 * inner.height() && pixel.blue() > pixel.red() + 20 && pixel.lightness() > 70) {
                    caption_row = true;
                }
            }
            if (caption_row) ++caption_rows;
        }
        EXPECT_EQ(outside, 0);
        // Rows are counted rather than pixels: at least three rows must carry caption colour, so a
        // stray pixel or line does not pass for text.
        EXPECT_GT(caption_rows, 2);
    }
}


// A panel with its own painted ground and a wheel over it, away from its
// corner, as the pages place the wheel.
class GlassGroundPanel : public QWidget {
public:
    explicit GlassGroundPanel(QColor ground) : ground_(ground) {
        // The panel is 330 x 310 and the wheel sits at (23, 17) inside it, so the wheel's
        // coordinates differ from the panel's and a mix-up of the two would show in the pictures.
        resize(330, 310);
        wheel.setParent(this);
        wheel.setGeometry(23, 17, 280, 276);
        wheel.set_model(advisor::opponent_wheel_model(glass_test_segments(5), glass_test_selected("Aggro")));
    }
    void set_ground(QColor ground) {
        ground_ = ground;
        update();
    }
    // A member that is also a child widget: it is destroyed before the QWidget base and takes
    // itself off the parent's child list, so it is not deleted twice.
    PremiumDonutView wheel{package_asset("opponent_mix_glass.png")};

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The ground runs diagonally from the colour to a darker shade, so the pixels under the
        // wheel vary from place to place and a copy put down in the wrong spot would not match.
        QLinearGradient fill(QPointF(0, 0), QPointF(width(), height()));
        fill.setColorAt(0, ground_);
        fill.setColorAt(1, ground_.darker(170));
        painter.fillRect(rect(), fill);
    }

private:
    QColor ground_;
};

// Renders the panel into an opaque image with 20 spare units each way, which leaves room for the
// shift. At ratio 1.25 the 350 x 330 units become 437.5 x 412.5 and are rounded up to 438 x 413
// pixels.
QImage glass_ground_render(QWidget& panel, qreal ratio = 1.0, QPoint shift = {7, 5}) {
    QImage image(qCeil((panel.width() + 20) * ratio), qCeil((panel.height() + 20) * ratio),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before rendering, so that the shift and the panel's size count in logical units at any
    // ratio.
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(3, 9, 14));
    panel.render(&image, shift, QRegion(), QWidget::DrawChildren);
    return image;
}

// A wheel at rest painted again over the same pixels copies what its last
// paint left there, which is what a direct paint leaves; another ground,
// model, place or scale paints again, and a hovered wheel always paints.
TEST(GlassWheel, ARepaintAtRestCopiesWhatTheDirectPaintLeft) {
    const QColor night(22, 41, 58);
    GlassGroundPanel kept(night);
    // The first render paints and keeps its result; the second, over the same ground, must be a
    // copy with identical pixels. The two counters tell these cases apart where the pictures
    // cannot.
    const QImage first = glass_ground_render(kept);
    EXPECT_EQ(kept.wheel.kept().renders(), 1);
    EXPECT_EQ(glass_ground_render(kept), first);
    EXPECT_EQ(kept.wheel.kept().copies(), 1);
    {
        GlassGroundPanel fresh(night);
        EXPECT_EQ(glass_ground_render(fresh), first);
    }

    struct Change {
        const char* name;
        std::function<void(GlassGroundPanel&)> apply;
    };
    // The changes build on each other, so their order matters: the new selection over 3 segments
    // is accepted only because the step before it put in a model with 3 segments.
    const std::vector<Change> changes = {
        {"another ground", [](GlassGroundPanel& panel) { panel.set_ground(QColor(61, 33, 28)); }},
        {"another model",
         [](GlassGroundPanel& panel) {
             panel.wheel.set_model(advisor::opponent_wheel_model(glass_test_segments(3), glass_test_selected("Tempo")));
         }},
        {"another selection",
         [](GlassGroundPanel& panel) {
             panel.wheel.set_selection(advisor::opponent_wheel_model(glass_test_segments(3), glass_test_selected("Midrange")));
         }},
        {"no selection",
         [](GlassGroundPanel& panel) { panel.wheel.set_model(advisor::opponent_wheel_model(glass_test_segments(3))); }},
    };
    // Receives the same changes as the tested panel, but its caches are dropped before each render
    // in the loop, so its picture comes from a direct paint.
    GlassGroundPanel reference(night);
    int renders = kept.wheel.kept().renders();
    for (const Change& change : changes) {
        change.apply(kept);
        change.apply(reference);
        reference.wheel.drop_paint_caches();
        // The first render after a change has to paint anew and match the reference; the second
        // one below must be a copy.
        const QImage again = glass_ground_render(kept);
        EXPECT_EQ(kept.wheel.kept().renders(), ++renders) << change.name;
        EXPECT_EQ(again, glass_ground_render(reference)) << change.name;
        EXPECT_EQ(glass_ground_render(kept), again) << change.name;
    }
    // One copy from the start and one for each of the four changes, 5 in all.
    EXPECT_EQ(kept.wheel.kept().copies(), 1 + static_cast<int>(changes.size()));

    // A selection made again over the same ground shows its kept paint.
    const auto selected = advisor::opponent_wheel_model(glass_test_segments(3), glass_test_selected("Midrange"));
    kept.wheel.set_model(selected);
    reference.wheel.set_model(selected);
    reference.wheel.drop_paint_caches();
    EXPECT_EQ(glass_ground_render(kept), glass_ground_render(reference));
    // The paint made for this selection is still there although the wheel was shown without a
    // selection in between, so more than the latest paint is kept. The render count stays at 5.
    EXPECT_EQ(kept.wheel.kept().renders(), renders);
    const int copies = kept.wheel.kept().copies();
    EXPECT_EQ(copies, 2 + static_cast<int>(changes.size()));

    // Another place on the device paints again.
    EXPECT_EQ(glass_ground_render(kept, 1.0, {12, 3}), glass_ground_render(reference, 1.0, {12, 3}));
    EXPECT_EQ(kept.wheel.kept().renders(), ++renders);
    // A whole pixel ratio is kept; a fractional one is painted each time.
    EXPECT_EQ(glass_ground_render(kept, 2.0), glass_ground_render(reference, 2.0));
    EXPECT_EQ(glass_ground_render(kept, 2.0), glass_ground_render(reference, 2.0));
    // Two renders at ratio 2 add one paint and one copy, which brings both counters to 7.
    EXPECT_EQ(kept.wheel.kept().renders(), ++renders);
    EXPECT_EQ(kept.wheel.kept().copies(), copies + 1);
    EXPECT_EQ(glass_ground_render(kept, 1.25), glass_ground_render(reference, 1.25));
    EXPECT_EQ(glass_ground_render(kept, 1.25), glass_ground_render(reference, 1.25));
    // At ratio 1.25 neither counter moves: the wheel is painted directly, and nothing is stored or
    // taken from the store.
    EXPECT_EQ(kept.wheel.kept().renders(), renders);
    EXPECT_EQ(kept.wheel.kept().copies(), copies + 1);
}

TEST(GlassWheel, AHoveredWheelPaintsEveryTime) {
    GlassStage stage(4);
    stage.hover_slice(1);
    // The lift must be over before rendering, otherwise the two pictures could catch different
    // stages of the animation.
    ASSERT_TRUE(stage.settled());
    ASSERT_EQ(stage.wheel.hovered(), std::optional<int>(1));
    const QImage hovered = glass_test_render(stage.wheel);
    EXPECT_EQ(glass_test_render(stage.wheel), hovered);
    EXPECT_EQ(stage.wheel.kept().copies(), 0);
    // While a slice is hovered the wheel also keeps no paint, so nothing from this state can be
    // copied later.
    EXPECT_FALSE(stage.wheel.kept().holds());
}

}  // namespace
}  // namespace lorvane::ui
