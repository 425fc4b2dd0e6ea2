// The vault's painted widgets over the shipped artwork and over an assets
// folder without it, with the real motion lifecycle.
#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <vector>

#include "cards/real_card_data.h"
#include "support/fixtures.h"
#include "ui/core/value_metatype.h"
#include "ui/theme/theme.h"
#include "ui/widgets/vault/card_artwork.h"
#include "ui/widgets/vault/vault_button.h"
#include "ui/widgets/vault/vault_gallery.h"
#include "ui/widgets/vault/vault_painting.h"
#include "ui/widgets/vault/vault_surface.h"
#include "ui/widgets/vault/vault_tooltip.h"

namespace lorvane::ui {
namespace {

// An upper limit only: qWaitFor() returns as soon as its condition holds, so the full time is
// spent only when a test fails.
constexpr int VAULT_TEST_WAIT_MS = 10000;

QImage vault_transparent(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it is cleared before anything is drawn or compared.
    image.fill(Qt::transparent);
    return image;
}

QImage vault_render(QWidget& widget) {
    QImage image = vault_transparent(widget.size());
    // Leaving out DrawWindowBackground keeps the window's background colour from the image, so it
    // holds only what the widget and its children paint and can be compared with glass on a
    // transparent ground.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The reference image for the pixel comparisons. It uses the same paint_glass() as the widgets, so
// a match depends on the same rectangle, radius, opacity and antialiasing.
QImage vault_glass(QSize size, const QRectF& rect, bool highlighted, double radius, double opacity = 1) {
    QImage image = vault_transparent(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    paint_glass(painter, rect, highlighted, radius);
    return image;
}

TEST(VaultWidgets, ASurfaceWithoutItsFrameIsPlainGlass) {
    // An empty assets folder, so the frame texture cannot be found. It is declared before the
    // widget and so outlives it.
    const test::TempDir empty;
    VaultSurface bare(nullptr, empty.path());
    bare.resize(300, 200);
    EXPECT_TRUE(vault::texture("vault_frame", empty.path()).isNull());
    const QImage glass = vault_glass(bare.size(), QRectF(0, 0, 300, 200), false, 18);
    EXPECT_EQ(vault_render(bare), glass);

    VaultSurface framed;
    framed.resize(300, 200);
    // Without this the comparison below could not tell a missing frame from one that is not drawn.
    ASSERT_FALSE(vault::texture("vault_frame").isNull());
    EXPECT_NE(vault_render(framed), glass);
}

TEST(VaultWidgets, ADisabledButtonIsDrawnAtReducedOpacity) {
    const test::TempDir empty;
    VaultButton button(QString(), nullptr, empty.path());
    button.resize(160, 42);
    EXPECT_EQ(button.minimumHeight(), 42);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    // The face is the 160 by 42 button, inset by one pixel on each side.
    const QRectF face(1, 1, 158, 40);
    EXPECT_EQ(vault_render(button), vault_glass(button.size(), face, true, 11));
    button.setEnabled(false);
    const QImage disabled = vault_render(button);
    EXPECT_EQ(disabled, vault_glass(button.size(), face, true, 11, 0.38));
    // One layer of the face: its alpha is 0.38 of the enabled one.
    const QImage fill = vault_glass(button.size(), face, true, 11);
    const int enabled_alpha = qAlpha(fill.pixel(80, 21));
    // The pixel is the middle of the button. The tolerance is 12 percent of the expected alpha
    // plus 2 for rounding: an enabled alpha of 200 gives 76 expected, give or take about 11.
    EXPECT_NEAR(qAlpha(disabled.pixel(80, 21)), 0.38 * enabled_alpha, 0.38 * enabled_alpha * 0.12 + 2);
}

TEST(VaultWidgets, MotionOffSettlesAtOnceAndHiddenArtworkDoesNotAnimate) {
    VaultButton button(QStringLiteral("Craft"));
    button.resize(160, 42);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    button.set_motion_enabled(false);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(button.mapToGlobal(QPoint(10, 10))));
    QApplication::sendEvent(&button, &enter);
    // The event loop has not run since the event, so the full value can only have been set
    // directly and not by an animation.
    EXPECT_DOUBLE_EQ(button.hover_progress(), 1);
    EXPECT_EQ(button.hover_animation()->state(), QAbstractAnimation::Stopped);

    // With motion on the light eases in.
    VaultButton moving(QStringLiteral("Craft"));
    moving.resize(160, 42);
    moving.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&moving));
    // The event is delivered directly, so it can be reused although its global position was taken
    // from the first button.
    QApplication::sendEvent(&moving, &enter);
    EXPECT_EQ(moving.hover_animation()->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(QTest::qWaitFor([&] { return moving.hover_progress() == 1; }, VAULT_TEST_WAIT_MS));

    QPixmap card(120, 180);
    card.fill(QColor(90, 60, 30));
    CardArtwork still;
    still.resize(200, 260);
    still.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&still));
    // Motion has to be off before the pixmap is set, because setting it is what starts the reveal.
    still.set_motion_enabled(false);
    still.setPixmap(card);
    EXPECT_DOUBLE_EQ(still.reveal_progress(), 1);
    EXPECT_EQ(still.reveal_animation()->state(), QAbstractAnimation::Stopped);

    // Motion is left on here; the reveal is skipped because this widget was never shown.
    CardArtwork hidden;
    hidden.setPixmap(card);
    EXPECT_DOUBLE_EQ(hidden.reveal_progress(), 1);
    EXPECT_EQ(hidden.reveal_animation()->state(), QAbstractAnimation::Stopped);

    CardArtwork revealing;
    revealing.resize(200, 260);
    revealing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&revealing));
    revealing.setPixmap(card);
    EXPECT_EQ(revealing.reveal_animation()->state(), QAbstractAnimation::Running);
    EXPECT_LT(revealing.reveal_progress(), 1);
    // Hiding mid-reveal ends it fully shown.
    revealing.hide();
    EXPECT_DOUBLE_EQ(revealing.reveal_progress(), 1);
    EXPECT_EQ(revealing.reveal_animation()->state(), QAbstractAnimation::Stopped);
}

TEST(VaultWidgets, AFilterPanelReportsEachHide) {
    VaultFilterPanel panel;
    QSignalSpy dismissed(&panel, &VaultFilterPanel::dismissed);
    panel.resize(200, 120);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.hide();
    EXPECT_EQ(dismissed.count(), 1);
    // Hiding a panel that is already hidden sends no hide event, so the count stays at 1.
    panel.hide();
    EXPECT_EQ(dismissed.count(), 1);
    panel.show();
    panel.hide();
    EXPECT_EQ(dismissed.count(), 2);
}

// Records the regions the viewport paints.
class VaultPaintRecorder : public QObject {
public:
    QRegion painted;
    int paints = 0;

protected:
    // Returns false so that the viewport still gets each event; the recorder only watches. Painted
    // regions are added up over all paint events and are in viewport coordinates.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

// A shown gallery with 12 real cards, and helpers that send it events by row. The events go to the
// viewport, since that is where an item view receives mouse and help events and what item
// rectangles are relative to.
struct VaultGalleryStage {
    VaultGallery gallery;

    VaultGalleryStage() {
        const Value& rows = cards::test_support::real_cards();
        for (int i = 0; i < 12; ++i) {
            // Takes rows 200, 237 and so on up to 607, so the card data must have at least 608
            // rows.
            const Value& row = rows.at(static_cast<std::size_t>(200 + 37 * i));
            auto* item = new QListWidgetItem(QString::fromStdString(row["name"].as_string()));
            // Twelve tiles of 44 pixels need 528 in a gallery 320 high, which gives the tool tip
            // test something to scroll.
            item->setSizeHint(QSize(260, 44));
            item->setData(VAULT_CARD_ROLE, QVariant::fromValue(row));
            // The owned count runs 0, 1, 2 and starts over, so row 4 has 1 owned, which the tool
            // tip test expects.
            item->setData(VAULT_OWNERSHIP_ROLE, QVariant::fromValue(Value::map({{"owned", i % 3}, {"dust", 40}})));
            gallery.addItem(item);
        }
        gallery.resize(300, 320);
        gallery.show();
        // An ASSERT cannot be used in a constructor because it returns a value-less result, so a
        // failure here is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    }
    [[nodiscard]] QPoint centre(int row) { return gallery.visualItemRect(gallery.item(row)).center(); }
    void move_to(int row) {
        const QPoint at = centre(row);
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(gallery.viewport()->mapToGlobal(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(gallery.viewport(), &move);
    }
    void tool_tip(int row) {
        const QPoint at = centre(row);
        QHelpEvent help(QEvent::ToolTip, at, gallery.viewport()->mapToGlobal(at));
        EXPECT_TRUE(QApplication::sendEvent(gallery.viewport(), &help));
    }
    // A row without an entry counts as not lit, so callers need not care whether a faded row is
    // removed or kept at 0.
    [[nodiscard]] double hover(int row) const {
        const auto found = gallery.hover_values().find(row);
        return found == gallery.hover_values().end() ? 0 : found->second;
    }
};

TEST(VaultWidgets, GalleryTilesEaseAndRepaintOnlyThemselves) {
    VaultGalleryStage stage;
    stage.move_to(3);
    EXPECT_EQ(stage.gallery.hovered_row(), 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return stage.hover(3) == 1 && stage.gallery.running_animations() == 0; }, VAULT_TEST_WAIT_MS));
    // Delivers repaints still pending from the first hover, so that the recorder installed next
    // does not count them.
    QCoreApplication::processEvents();

    VaultPaintRecorder recorder;
    stage.gallery.viewport()->installEventFilter(&recorder);
    stage.move_to(5);
    EXPECT_EQ(stage.gallery.hovered_row(), 5);
    // Row 3 fades out while row 5 lights up, each with its own animation.
    EXPECT_EQ(stage.gallery.running_animations(), 2U);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return stage.hover(3) == 0 && stage.hover(5) == 1 && stage.gallery.running_animations() == 0; },
        VAULT_TEST_WAIT_MS));
    QCoreApplication::processEvents();
    stage.gallery.viewport()->removeEventFilter(&recorder);
    // With no paints at all the recorded region would be empty and the check on the tiles would
    // pass without proving anything.
    EXPECT_GT(recorder.paints, 0);
    const QRegion tiles = QRegion(stage.gallery.visualItemRect(stage.gallery.item(3)))
                              .united(stage.gallery.visualItemRect(stage.gallery.item(5)));
    EXPECT_TRUE(recorder.painted.subtracted(tiles).isEmpty());
}

TEST(VaultWidgets, GalleryToolTipsAndWhatHidesThem) {
    VaultGalleryStage stage;
    VaultTooltip* tooltip = stage.gallery.card_tooltip();
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(tooltip->parent(), &stage.gallery);
    EXPECT_EQ(tooltip->width(), 310);
    // The card must not catch the mouse, or it would take the hover away from the tile beneath it.
    EXPECT_TRUE(tooltip->testAttribute(Qt::WA_TransparentForMouseEvents));

    stage.tool_tip(4);
    ASSERT_TRUE(tooltip->isVisible());
    const Value card = qvariant_cast<Value>(stage.gallery.item(4)->data(VAULT_CARD_ROLE));
    EXPECT_EQ(tooltip->title_label()->text().toStdString(), card["name"].as_string());
    // Row 4 owns 4 % 3 = 1 copy, and the stage gives each card a dust value of 40.
    EXPECT_EQ(tooltip->owned_label()->text(), QString::fromUtf8("1 owned   \u00b7   40 base dust value"));
    EXPECT_EQ(tooltip->title_label()->textFormat(), Qt::PlainText);

    stage.gallery.verticalScrollBar()->setValue(stage.gallery.verticalScrollBar()->maximum());
    EXPECT_FALSE(tooltip->isVisible());

    // Back to the top, so that the row used next is in view and its centre is a point inside the
    // viewport.
    stage.gallery.verticalScrollBar()->setValue(0);
    stage.tool_tip(1);
    ASSERT_TRUE(tooltip->isVisible());
    const QPoint at = stage.centre(1);
    // One wheel notch downwards, given as an angle of -120 without a pixel distance.
    QWheelEvent wheel(QPointF(at), QPointF(stage.gallery.viewport()->mapToGlobal(at)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(stage.gallery.viewport(), &wheel);
    EXPECT_FALSE(tooltip->isVisible());

    stage.gallery.verticalScrollBar()->setValue(0);
    stage.tool_tip(2);
    ASSERT_TRUE(tooltip->isVisible());
    QTest::mousePress(stage.gallery.viewport(), Qt::LeftButton, Qt::NoModifier, stage.centre(2));
    EXPECT_FALSE(tooltip->isVisible());
    // Completes the click so that no press is left pending in the gallery for the steps that
    // follow.
    QTest::mouseRelease(stage.gallery.viewport(), Qt::LeftButton, Qt::NoModifier, stage.centre(2));

    // Over empty space the tooltip goes away.
    stage.tool_tip(0);
    ASSERT_TRUE(tooltip->isVisible());
    const QPoint below(10, stage.gallery.viewport()->height() - 2);
    // The tiles fill the whole viewport, so the list is emptied to leave no tile under the point.
    stage.gallery.clear();
    QHelpEvent nothing(QEvent::ToolTip, below, stage.gallery.viewport()->mapToGlobal(below));
    EXPECT_TRUE(QApplication::sendEvent(stage.gallery.viewport(), &nothing));
    EXPECT_FALSE(tooltip->isVisible());
}

TEST(VaultWidgets, HidingTheGalleryMidTransitionLeavesNoMotion) {
    VaultGalleryStage stage;
    stage.move_to(2);
    // No row was lit before, so only row 2 is moving.
    ASSERT_EQ(stage.gallery.running_animations(), 1U);
    stage.gallery.hide();
    EXPECT_EQ(stage.gallery.running_animations(), 0U);
    EXPECT_TRUE(stage.gallery.hover_values().empty());
    EXPECT_EQ(stage.gallery.hovered_row(), -1);
    // Objects given to deleteLater() are not removed by ordinary event processing at this level,
    // so their deletion is delivered explicitly. The loop then looks only at animations that
    // really remain.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QVariantAnimation* animation : stage.gallery.findChildren<QVariantAnimation*>())
        EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);

    // With motion off a row takes its value at once.
    stage.gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage.gallery));
    stage.gallery.set_motion_enabled(false);
    stage.move_to(6);
    // Checked without running the event loop, so the value cannot come from an animation step.
    EXPECT_DOUBLE_EQ(stage.hover(6), 1);
    EXPECT_EQ(stage.gallery.running_animations(), 0U);
}

}  // namespace
}  // namespace lorvane::ui
