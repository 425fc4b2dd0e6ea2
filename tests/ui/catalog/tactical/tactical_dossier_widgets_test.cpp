// The constellation wheel, the dossier art panels and the tactical dossier
// over the Global rows of a real-size publication and small hand-made rows:
// the selection, previews, Published decks, the friend chooser, tooltip
// silence and the composed canvas.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEnterEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QRegion>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/catalog/deck_affinities.h"
#include "engine/catalog/recorded_results.h"
#include "engine/support/real_meta.h"
#include "support/fixtures.h"
#include "features/catalog/tactical/tactical_geometry.h"
#include "ui/catalog/tactical/art_button.h"
#include "ui/catalog/tactical/astral_wheel.h"
#include "ui/catalog/tactical/dossier_art_panels.h"
#include "ui/catalog/tactical/friend_chooser.h"
#include "ui/catalog/tactical/tactical_dossier.h"
#include "ui/theme/style.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

// ---- inputs ----

struct TacticalRealInputs {
    engine::ResultRows rows;
    engine::ExactListResults decks;
    engine::AffinityAllocation affinities;
};

const TacticalRealInputs& tactical_real_inputs() {
    static const TacticalRealInputs inputs = [] {
        const Value all = test::real_meta_inputs();
        const Value& snapshot = all["global_snapshot"];
        const auto today = std::chrono::floor<std::chrono::days>(
            std::chrono::sys_seconds(std::chrono::seconds(test::REAL_META_NOW)));
        return TacticalRealInputs{engine::global_matchups(snapshot, "top1000", "3d"),
                                  engine::global_deck_matchups(snapshot, "top1000", "3d"),
                                  engine::published_affinities(snapshot, today)};
    }();
    return inputs;
}

engine::ArchetypeResultRow tactical_row(const std::string& deck, const std::string& opponent, std::int64_t wins,
                                        std::int64_t losses) {
    engine::ArchetypeResultRow row;
    row.deck = deck;
    row.opponent = opponent;
    row.wins = wins;
    row.losses = losses;
    return row;
}

// The sample state's names: four Druid archetypes of the reference picture
// against three Mage archetypes, and more Druid archetypes when asked.
engine::ResultRows tactical_sample_rows(const std::vector<std::string>& more_druids = {}) {
    engine::ResultRows rows;
    std::vector<std::string> druids(catalog::REF_ARCHETYPES.begin(), catalog::REF_ARCHETYPES.end());
    druids.insert(druids.end(), more_druids.begin(), more_druids.end());
    std::int64_t step = 0;
    for (const std::string& druid : druids) {
        for (const std::string_view mage : catalog::REF_OPPONENTS) {
            rows.push_back(tactical_row(druid, std::string(mage), 20 + step % 7, 15 + step % 5));
            ++step;
        }
        rows.push_back(tactical_row(druid, "Control Warrior", 9, 11));
    }
    rows.push_back(tactical_row("Tempo Mage", "Attack Druid", 12, 10));
    return rows;
}

// The Global rows of another rank of the same publication.
const engine::DossierSurfaceModel& tactical_other_rank_model() {
    static const engine::DossierSurfaceModel model = [] {
        const Value all = test::real_meta_inputs();
        const Value& snapshot = all["global_snapshot"];
        return engine::dossier_surface_model(engine::global_matchups(snapshot, "diamond_legend_1001_plus", "3d"), {},
                                             engine::global_deck_matchups(snapshot, "diamond_legend_1001_plus", "3d"));
    }();
    return model;
}

void tactical_show(TacticalDossier& dossier, int w = 1600, int h = 900) {
    dossier.resize(w, h);
    dossier.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dossier));
}

void tactical_real_model(TacticalDossier& dossier) {
    const TacticalRealInputs& real = tactical_real_inputs();
    dossier.set_global_affinities(true);
    dossier.set_published_affinities(real.affinities);
    dossier.set_model(engine::dossier_surface_model(real.rows, {}, real.decks));
}

void tactical_send_enter(QWidget* widget) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(widget, &enter);
}

void tactical_send_leave(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

void tactical_wheel_at(QWidget* widget, QPointF position, QPoint angle) {
    QWheelEvent event(position, widget->mapToGlobal(position), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

QPointF tactical_widget_point(const TacticalDossier& dossier, double x, double y) {
    const catalog::CanvasTransform t = dossier.canvas();
    return {t.art_rect.x + x * t.s, t.art_rect.y + y * t.s};
}

// Sum of the differences of two images over a rectangle.
std::int64_t tactical_difference(const QImage& a, const QImage& b, const QRect& r) {
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    std::int64_t sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum;
}

QImage tactical_asset(std::string_view name) {
    return QImage(QString::fromStdString((test::source_assets_dir() / std::string(name)).string()));
}

QRect tactical_rect(const catalog::DesignRect& r) {
    return QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height));
}

bool tactical_goldish(QColor c) { return c.red() > 150 && c.green() > 120 && c.blue() < 150 && c.red() > c.blue() + 60; }

// ---- the constellation wheel ----

QIcon tactical_test_icon(const QString&, bool disabled) {
    QPixmap pixmap(64, 64);
    pixmap.fill(disabled ? QColor(90, 90, 90) : QColor(255, 0, 255));
    return QIcon(pixmap);
}

TEST(AstralWheelWidget, EmptyWheelOnlyTheCentreAnswers) {
    AstralWheel wheel(tactical_test_icon);
    wheel.resize(300, 300);
    // Hover needs a shown window: pointer moves reach only exposed widgets.
    wheel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wheel));
    EXPECT_EQ(wheel.minimumHeight(), 200);
    EXPECT_TRUE(wheel.hasMouseTracking());
    EXPECT_EQ(wheel.accessibleName(),
              QStringLiteral("Astral deck affinities. Hover to preview; click to select. Monk reserved."));
    EXPECT_EQ(wheel.design_height(), 300);
    ASSERT_EQ(wheel.model().labels.size(), 12u);
    EXPECT_EQ(wheel.model().labels[11], "Monk \u00b7 reserved");
    QSignalSpy previews(&wheel, &AstralWheel::preview);
    QSignalSpy chosen(&wheel, &AstralWheel::chosen);
    QTest::mouseMove(&wheel, QPoint(150, 32));  // on sign 0, unassigned
    EXPECT_EQ(previews.count(), 0);
    QTest::mousePress(&wheel, Qt::LeftButton, {}, QPoint(150, 150));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 0);
    // Every sign is dimmed: the unassigned icon is asked for.
    const QImage image = wheel.grab().toImage();
    EXPECT_NE(image.pixelColor(150, 32), QColor(255, 0, 255));
}

TEST(AstralWheelWidget, HoverPressGlowAndLabels) {
    AstralWheel wheel(tactical_test_icon);
    wheel.resize(300, 300);
    // Hover needs a shown window: pointer moves reach only exposed widgets.
    wheel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wheel));
    wheel.set_targets({{"ROGUE", 5}, {"MAGE", 2}}, {}, 5);
    QSignalSpy previews(&wheel, &AstralWheel::preview);
    QSignalSpy cleared(&wheel, &AstralWheel::cleared);
    QSignalSpy chosen(&wheel, &AstralWheel::chosen);
    EXPECT_EQ(wheel.hover_label(), QStringLiteral("Hover to explore"));
    QTest::mouseMove(&wheel, QPoint(268, 150));  // sign 3, ROGUE
    QTest::mouseMove(&wheel, QPoint(272, 154));  // still there
    ASSERT_EQ(previews.count(), 1);
    EXPECT_EQ(previews.at(0).at(0).toInt(), 5);
    EXPECT_EQ(wheel.hover_label(), QStringLiteral("Rogue"));
    QTest::mouseMove(&wheel, QPoint(10, 290));
    QTest::mouseMove(&wheel, QPoint(12, 288));
    EXPECT_EQ(cleared.count(), 1);
    tactical_send_leave(&wheel);
    EXPECT_EQ(cleared.count(), 2);
    QTest::mousePress(&wheel, Qt::RightButton, {}, QPoint(268, 150));
    EXPECT_EQ(chosen.count(), 0);
    QTest::mousePress(&wheel, Qt::LeftButton, {}, QPoint(268, 150));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 5);

    // The selected sign keeps a weaker glow while another is hovered.
    AstralWheel bare([](const QString&, bool) { return QIcon(); });
    bare.resize(300, 300);
    // Hover needs a shown window: pointer moves reach only exposed widgets.
    bare.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bare));
    bare.set_targets({{"ROGUE", 5}, {"MAGE", 2}}, {}, 5);
    QTest::mouseMove(&bare, QPoint(150, 268));  // sign 6, MAGE
    QImage image(300, 300, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    bare.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_NEAR(image.pixelColor(268, 150).alpha(), 55, 4);   // selected
    EXPECT_NEAR(image.pixelColor(150, 268).alpha(), 110, 4);  // hovered
    EXPECT_EQ(bare.hover_label(), QStringLiteral("Mage"));

    // Labels come from the model.
    advisor::AstralWheelModel model = advisor::astral_wheel_model(Value::map({}), Value::list({}), 0);
    model.targets = Value::map({{"MAGE", 1}, {"MONK", 2}});
    bare.set_model(model);
    QTest::mouseMove(&bare, QPoint(10, 10));
    QTest::mouseMove(&bare, QPoint(150, 268));
    EXPECT_EQ(bare.hover_label(), QStringLiteral("Mage \u00b7 no deck"));
    QTest::mouseMove(&bare, QPoint(91, 48));  // sign 11 at -120 deg
    EXPECT_EQ(bare.hover_label(), QStringLiteral("Monk \u00b7 reserved"));
}

TEST(AstralWheelWidget, ElevenExtraSquaresWrap) {
    AstralWheel wheel(tactical_test_icon);
    wheel.resize(300, 385);
    // Hover needs a shown window: pointer moves reach only exposed widgets.
    wheel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wheel));
    std::vector<std::int64_t> extra;
    for (int i = 1; i <= 11; ++i) extra.push_back(i);
    wheel.set_targets({}, extra, 0);
    EXPECT_EQ(wheel.design_height(), 385);
    QSignalSpy previews(&wheel, &AstralWheel::preview);
    QTest::mouseMove(&wheel, QPoint(49, 366));  // square 10, under square 0
    ASSERT_EQ(previews.count(), 1);
    EXPECT_EQ(previews.at(0).at(0).toInt(), 11);
    QTest::mouseMove(&wheel, QPoint(49, 343));  // square 0
    ASSERT_EQ(previews.count(), 2);
    EXPECT_EQ(previews.at(1).at(0).toInt(), 1);
}

// ---- the dossier ----

TEST(TacticalDossierWidget, StartsOnDruidAgainstMageWithoutData) {
    TacticalDossier dossier;
    tactical_show(dossier);
    EXPECT_EQ(dossier.current_class, "DRUID");
    EXPECT_EQ(dossier.opponent_class, "MAGE");
    EXPECT_TRUE(dossier.members().empty());
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FALSE(dossier.slot_button(i)->isEnabled());
        EXPECT_EQ(dossier.slot_button(i)->accessibleName(), QStringLiteral("No matching archetypes"));
    }
    EXPECT_EQ(dossier.tactical().overall_rate.text, "\u2014");
    EXPECT_EQ(dossier.tactical().overall_count, "(0)");
    for (const auto& [key, figure] : dossier.tactical().classes) {
        EXPECT_EQ(figure.rate.text, "\u2014") << key;
        EXPECT_EQ(figure.count, "(0)") << key;
    }
    EXPECT_FALSE(dossier.display_archetype());
    EXPECT_TRUE(dossier.previous_button()->isHidden());
    EXPECT_TRUE(dossier.next_button()->isHidden());
    EXPECT_EQ(dossier.minimumSize(), QSize(768, 512));
    EXPECT_EQ(dossier.rail_button(6)->accessibleName(), QStringLiteral("Select Mage"));
    EXPECT_EQ(dossier.node_button(8)->accessibleName(), QStringLiteral("Versus Demon Hunter"));
    EXPECT_EQ(dossier.centre_button()->accessibleName(), QStringLiteral("All classes / overall record"));
    EXPECT_TRUE(dossier.search()->isVisible());
    EXPECT_TRUE(dossier.deck_choice()->isHidden());
}

// The canvas's pictures are read on a job thread before anything is painted,
// each the very picture that a paint reads from the shared cache.
TEST(TacticalDossierWidget, PicturesAreReadAheadOfTheFirstPaint) {
    TacticalDossier dossier(nullptr, test::source_assets_dir());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dossier.pictures_read(); }, 30000));
    const QPixmap cached = tactical_picture(TACTICAL_REFERENCE_PICTURE, test::source_assets_dir());
    ASSERT_FALSE(cached.isNull());
    EXPECT_EQ(dossier.reference_picture().toImage(), cached.toImage());
}

// The Published decks control and the opposing rows cut their frames out of
// the dossier's own readings: once those are read ahead, the control paints
// from that very picture and none is read again on the GUI thread.
TEST(TacticalDossierWidget, PublishedDecksPaintsFromThePictureReadAhead) {
    TacticalDossier dossier(nullptr, test::source_assets_dir());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dossier.pictures_read(); }, 30000));
    ASSERT_NE(dossier.published(), nullptr);
    EXPECT_EQ(dossier.published()->reference().cacheKey(), dossier.reference_picture().cacheKey());
    // The same picture as a plaque that reads its own.
    QWidget host;
    auto* own = new DossierPublishedButton(&host, test::source_assets_dir());
    ASSERT_FALSE(own->reference().isNull());
    EXPECT_EQ(dossier.published()->reference().toImage(), own->reference().toImage());
}

TEST(TacticalDossierWidget, SelectionMovesAsEachControlSays) {
    TacticalDossier dossier;
    tactical_show(dossier);
    tactical_real_model(dossier);
    struct Step {
        const char* input;
        std::function<void()> act;
        std::function<void()> check;
    };
    std::vector<std::string> mages;
    const std::vector<Step> steps{
        {"class rail",
         [&] { QTest::mouseClick(dossier.rail_button(6), Qt::LeftButton); },
         [&] {
             EXPECT_EQ(dossier.current_class, "MAGE");
             ASSERT_FALSE(dossier.members().empty());
             mages = dossier.members();
             EXPECT_EQ(dossier.selected, dossier.members()[0]);
             EXPECT_EQ(dossier.deck_choice()->currentIndex(), 0);
             EXPECT_FALSE(dossier.opponent_class);
             EXPECT_EQ(dossier.arch_page(), 0);
             ASSERT_FALSE(dossier.opponents().empty());
             EXPECT_EQ(dossier.selected_opponent(), dossier.opponents()[0]);
         }},
        {"archetype slot",
         [&] { QTest::mouseClick(dossier.slot_button(1), Qt::LeftButton); },
         [&] {
             EXPECT_EQ(dossier.selected, mages[1]);
             EXPECT_EQ(dossier.opponent_page(), 0);
             EXPECT_EQ(dossier.selected_opponent(), dossier.opponents()[0]);
             EXPECT_TRUE(dossier.slot_button(1)->isChecked());
         }},
        {"wheel node",
         [&] { QTest::mouseClick(dossier.node_button(10), Qt::LeftButton); },
         [&] {
             EXPECT_EQ(dossier.opponent_class, "DRUID");
             EXPECT_EQ(dossier.selected, mages[1]);
             EXPECT_EQ(dossier.opponent_page(), 0);
             EXPECT_TRUE(dossier.node_button(10)->isChecked());
             EXPECT_FALSE(dossier.node_button(6)->isChecked());
             for (const std::string& name : dossier.opponents()) EXPECT_TRUE(name.ends_with("Druid")) << name;
         }},
        {"list entry",
         [&] {
             QListWidget* list = dossier.opponent_list();
             ASSERT_GT(list->count(), 2);
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
         },
         [&] {
             EXPECT_EQ(dossier.selected_opponent(), dossier.opponents()[2]);
             EXPECT_EQ(dossier.opponent_list()->currentRow(), 2);
         }},
        {"wheel on the right",
         [&] { tactical_wheel_at(&dossier, tactical_widget_point(dossier, 764, 700), QPoint(0, -120)); },
         [&] {
             EXPECT_EQ(dossier.opponent_page(), 1);
             EXPECT_EQ(dossier.selected_opponent(), dossier.opponents()[3]);
             EXPECT_EQ(dossier.selected, mages[1]);
         }},
        {"wheel centre",
         [&] { QTest::mouseClick(dossier.centre_button(), Qt::LeftButton); },
         [&] {
             EXPECT_FALSE(dossier.opponent_class);
             EXPECT_EQ(dossier.opponent_page(), 0);
             EXPECT_EQ(dossier.selected_opponent(), dossier.opponents()[0]);
         }},
        {"variant",
         [&] {
             ASSERT_GT(dossier.variant_list()->count(), 1);
             dossier.choose_variant(dossier.variant_list()->item(1));
         },
         [&] {
             EXPECT_EQ(dossier.deck_choice()->currentIndex(), 1);
             EXPECT_TRUE(dossier.comparison_active());
             EXPECT_EQ(dossier.selected, mages[1]);
         }},
        {"set_model",
         [&] { tactical_real_model(dossier); },
         [&] {
             EXPECT_EQ(dossier.selected, mages[1]);
             EXPECT_EQ(dossier.deck_choice()->currentIndex(), 1);
             EXPECT_EQ(dossier.current_class, "MAGE");
         }},
        {"search typed",
         [&] { dossier.search()->setText(QStringLiteral("rogue")); },
         [&] {
             EXPECT_EQ(dossier.current_class, "ROGUE");
             ASSERT_FALSE(dossier.members().empty());
             EXPECT_EQ(dossier.selected, dossier.members()[0]);
             EXPECT_EQ(dossier.deck_choice()->currentIndex(), 0);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.input);
        step.act();
        step.check();
    }
}

TEST(TacticalDossierWidget, ArchetypePagesTurnByButtonsAndWheel) {
    TacticalDossier dossier;
    tactical_show(dossier);
    dossier.set_model(engine::dossier_surface_model(tactical_sample_rows({"Zoo Druid", "Token Druid"}), {}, {}));
    ASSERT_EQ(dossier.members().size(), 6u);
    EXPECT_TRUE(dossier.previous_button()->isHidden());
    EXPECT_FALSE(dossier.next_button()->isHidden());
    // Upwards over the picker on the first page chooses its first archetype.
    dossier.archetype_list()->setCurrentRow(2);
    ASSERT_EQ(dossier.selected, dossier.members()[2]);
    tactical_wheel_at(&dossier, tactical_widget_point(dossier, 300, 400), QPoint(0, 120));
    EXPECT_EQ(dossier.arch_page(), 0);
    EXPECT_EQ(dossier.selected, dossier.members()[0]);
    // A horizontal step turns forward.
    tactical_wheel_at(&dossier, tactical_widget_point(dossier, 300, 400), QPoint(120, 0));
    EXPECT_EQ(dossier.arch_page(), 1);
    EXPECT_EQ(dossier.selected, dossier.members()[4]);
    EXPECT_FALSE(dossier.previous_button()->isHidden());
    EXPECT_TRUE(dossier.next_button()->isHidden());
    EXPECT_FALSE(dossier.slot_button(2)->isEnabled());
    QTest::mouseClick(dossier.previous_button(), Qt::LeftButton);
    EXPECT_EQ(dossier.arch_page(), 0);
    EXPECT_EQ(dossier.selected, dossier.members()[0]);
    QTest::mouseClick(dossier.next_button(), Qt::LeftButton);
    EXPECT_EQ(dossier.arch_page(), 1);
    // The class rail goes back to page 0.
    QTest::mouseClick(dossier.rail_button(10), Qt::LeftButton);
    EXPECT_EQ(dossier.arch_page(), 0);
}

TEST(TacticalDossierWidget, OpposingClassCardAndTheSelectedSlot) {
    TacticalDossier dossier;
    tactical_show(dossier);
    tactical_real_model(dossier);
    dossier.select_class("MAGE");
    QTest::mouseClick(dossier.node_button(10), Qt::LeftButton);  // Druid
    ASSERT_GE(dossier.opponents().size(), 4u);
    // The most-played opposing archetype comes first and fills the card.
    const std::string first = dossier.opponents()[0];
    EXPECT_EQ(dossier.selected_opponent(), first);
    for (const std::string& name : dossier.opponents())
        EXPECT_GE(dossier.lookup().at(first).games(), dossier.lookup().count(name) ? dossier.lookup().at(name).games() : 0);
    // Downwards over the wheel: the fourth archetype of the list.
    tactical_wheel_at(&dossier, tactical_widget_point(dossier, 764, 515), QPoint(0, -120));
    EXPECT_EQ(dossier.selected_opponent(), dossier.opponents()[3]);

    // A click on the selected slot refreshes nothing; the next refresh
    // starts at the first opposing archetype again.
    QListWidget* list = dossier.opponent_list();
    dossier.turn_opponent_page(-1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    ASSERT_EQ(dossier.selected_opponent(), dossier.opponents()[2]);
    QTest::mouseClick(dossier.slot_button(0), Qt::LeftButton);
    EXPECT_FALSE(dossier.selected_opponent());
    EXPECT_EQ(dossier.opponent_page(), 0);
    EXPECT_EQ(dossier.tactical().selected_opponent, dossier.opponents()[2]);  // not refreshed
    dossier.refresh_details();
    EXPECT_EQ(dossier.selected_opponent(), dossier.opponents()[0]);
}

TEST(TacticalDossierWidget, HoverPreviewsAndExactDeckArrows) {
    TacticalDossier dossier;
    tactical_show(dossier);
    tactical_real_model(dossier);
    dossier.select_class("MAGE");
    ASSERT_GE(dossier.members().size(), 2u);
    ASSERT_GT(dossier.variant_list()->count(), 1);
    dossier.choose_variant(dossier.variant_list()->item(1));
    const int chosen = dossier.deck_choice()->currentIndex();
    ASSERT_EQ(chosen, 1);
    const std::string selected = *dossier.selected;
    tactical_send_enter(dossier.slot_button(1));
    EXPECT_TRUE(dossier.previewing());
    EXPECT_EQ(dossier.display_archetype(), dossier.members()[1]);
    EXPECT_EQ(dossier.selected, selected);
    tactical_send_leave(dossier.slot_button(1));
    EXPECT_FALSE(dossier.previewing());
    EXPECT_EQ(dossier.display_archetype(), selected);
    EXPECT_EQ(dossier.deck_choice()->currentIndex(), chosen);

    // Every rate of the exact deck is compared with the whole archetype.
    ASSERT_TRUE(dossier.comparison_active());
    const engine::DossierDetailsModel& details = dossier.details();
    int arrows = 0;
    for (const auto& [key, figure] : dossier.tactical().classes) {
        const auto own = std::find_if(details.class_stats.begin(), details.class_stats.end(),
                                      [&](const auto& entry) { return entry.first == key; });
        ASSERT_NE(own, details.class_stats.end());
        const auto base = details.baseline_classes.find(key);
        const bool both = own->second.first + own->second.second > 0 && base != details.baseline_classes.end() &&
                          base->second.first + base->second.second > 0;
        const bool arrow = figure.rate.text.ends_with("\u2191") || figure.rate.text.ends_with("\u2193");
        if (!both) {
            EXPECT_FALSE(arrow) << key;
        }
        if (both && engine::rate_text(own->second.first, own->second.second) !=
                        engine::rate_text(base->second.first, base->second.second)) {
            EXPECT_TRUE(arrow) << key << " " << figure.rate.text;
        }
        arrows += arrow ? 1 : 0;
    }
    EXPECT_GT(arrows, 0);
}

TEST(TacticalDossierWidget, PublishedDecksAnswersByEvidence) {
    TacticalDossier dossier;
    tactical_show(dossier);
    tactical_real_model(dossier);
    dossier.select_class("MAGE");
    QSignalSpy catalog(&dossier, &TacticalDossier::catalogDeckRequested);
    QSignalSpy published(&dossier, &TacticalDossier::publishedDecksRequested);
    const QString archetype = QString::fromStdString(*dossier.selected);
    QTest::mouseClick(dossier.published(), Qt::LeftButton);
    ASSERT_EQ(catalog.count(), 1);
    EXPECT_EQ(catalog.at(0).at(0).toString(), archetype);
    EXPECT_EQ(catalog.at(0).at(1).toString(), QString());
    ASSERT_GT(dossier.variant_list()->count(), 2);
    dossier.choose_variant(dossier.variant_list()->item(2));
    QTest::mouseClick(dossier.published(), Qt::LeftButton);
    ASSERT_EQ(catalog.count(), 2);
    EXPECT_EQ(catalog.at(1).at(1).toString(), archetype + QStringLiteral(" \u00b7 #2"));

    // The player's evidence: one entry asks the host, more open the list.
    dossier.set_global_affinities(false);
    dossier.set_personal_affinities(engine::AffinityAllocation{});
    dossier.set_model(engine::dossier_surface_model(tactical_real_inputs().rows, {}, {}));
    ASSERT_EQ(dossier.deck_choice()->count(), 1);
    QTest::mouseClick(dossier.published(), Qt::LeftButton);
    EXPECT_EQ(published.count(), 1);
    tactical_real_model(dossier);
    dossier.set_global_affinities(false);
    ASSERT_GT(dossier.deck_choice()->count(), 1);
    QTest::mouseClick(dossier.published(), Qt::LeftButton);
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(catalog.count(), 2);
    QWidget* popup = dossier.deck_choice()->framed_popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    // No tooltip inside the popup either.
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), popup->mapToGlobal(QPoint(4, 4)));
    EXPECT_TRUE(QCoreApplication::sendEvent(dossier.deck_choice()->popup_list()->viewport(), &help));
    dossier.deck_choice()->hidePopup();
}

QComboBox* tactical_picker(const std::vector<std::pair<QString, QString>>& entries) {
    auto* box = new QComboBox();
    for (const auto& [text, key] : entries) box->addItem(text, key);
    return box;
}

TEST(TacticalDossierWidget, HeaderSourcesAndTheFriendChooser) {
    TacticalDossier dossier;
    tactical_show(dossier);
    QComboBox* source = tactical_picker({{QStringLiteral("Global statistics"), QStringLiteral("global")}});
    QComboBox* rank = tactical_picker({{QStringLiteral("Diamond + Legend 1001+"), QStringLiteral("diamond_legend_1001_plus")},
                                       {QStringLiteral("Bronze to Platinum"), QStringLiteral("bronze_platinum")}});
    QComboBox* window = tactical_picker({{QStringLiteral("Last 3 days"), QStringLiteral("3d")}});
    auto* refresh = new QPushButton(QStringLiteral("Refresh"));
    auto* notice = new QLabel();
    int host_changes = 0;
    QObject::connect(source, &QComboBox::currentIndexChanged, source, [&](int) { ++host_changes; });
    dossier.attach_header(source, rank, window, refresh, notice);
    EXPECT_EQ(source->parent(), &dossier);
    EXPECT_TRUE(source->isHidden());
    EXPECT_TRUE(notice->isHidden());
    EXPECT_FALSE(rank->isHidden());
    QSignalSpy refreshed(refresh, &QPushButton::clicked);
    QTest::mouseClick(dossier.refresh_button(), Qt::LeftButton);
    EXPECT_EQ(refreshed.count(), 1);
    ASSERT_EQ(dossier.fields().size(), 11u);
    EXPECT_EQ(dossier.fields()[8].value, "Diamond + Legend +");
    rank->setCurrentIndex(1);
    EXPECT_EQ(dossier.fields()[8].value, "Bronze\u2013Platinum +");

    // One entry: "Your statistics" and the chooser change nothing.
    QTest::mouseClick(dossier.own_button(), Qt::LeftButton);
    EXPECT_EQ(source->currentIndex(), 0);
    QString placeholder;
    dossier.dialog_runner = [&](QDialog& dialog) {
        auto& chooser = dynamic_cast<FriendChooser&>(dialog);
        placeholder = chooser.search()->placeholderText();
        EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Find a friend"));
        EXPECT_EQ(chooser.size(), QSize(400, 440));
        return static_cast<int>(QDialog::Accepted);
    };
    QTest::mouseClick(dossier.friend_button(), Qt::LeftButton);
    EXPECT_EQ(placeholder, QStringLiteral("No shared friends available yet"));
    EXPECT_EQ(source->currentIndex(), 0);
    EXPECT_EQ(host_changes, 0);

    source->addItem(QStringLiteral("Your statistics"), QStringLiteral("own"));
    source->addItem(QStringLiteral("Bram#42"), QStringLiteral("f1"));
    source->addItem(QStringLiteral("Stra\u00dfe#77"), QStringLiteral("f2"));
    source->addItem(QStringLiteral("\u00c9lodie#1234"), QStringLiteral("f3"));
    QTest::mouseClick(dossier.own_button(), Qt::LeftButton);
    EXPECT_EQ(source->currentIndex(), 1);
    EXPECT_EQ(host_changes, 1);
    EXPECT_EQ(dossier.header_state()->source_index, 1);
    QTest::mouseClick(dossier.global_button(), Qt::LeftButton);
    EXPECT_EQ(source->currentIndex(), 0);

    // Typing filters with full case folding; OK without a current entry
    // changes nothing.
    dossier.dialog_runner = [&](QDialog& dialog) {
        auto& chooser = dynamic_cast<FriendChooser&>(dialog);
        EXPECT_EQ(chooser.search()->placeholderText(), QStringLiteral("Name or BattleTag\u2026"));
        EXPECT_EQ(chooser.list()->count(), 3);
        chooser.search()->setText(QStringLiteral("STRASSE"));
        EXPECT_TRUE(chooser.list()->item(0)->isHidden());
        EXPECT_FALSE(chooser.list()->item(1)->isHidden());
        EXPECT_TRUE(chooser.list()->item(2)->isHidden());
        chooser.search()->setText(QStringLiteral("\u00e9lo"));
        EXPECT_FALSE(chooser.list()->item(2)->isHidden());
        EXPECT_TRUE(chooser.list()->item(1)->isHidden());
        chooser.search()->clear();
        EXPECT_FALSE(chooser.list()->item(0)->isHidden());
        return static_cast<int>(QDialog::Accepted);
    };
    QTest::mouseClick(dossier.friend_button(), Qt::LeftButton);
    EXPECT_EQ(source->currentIndex(), 0);
    dossier.dialog_runner = [&](QDialog& dialog) {
        auto& chooser = dynamic_cast<FriendChooser&>(dialog);
        chooser.search()->setText(QStringLiteral("strasse"));
        chooser.list()->setCurrentRow(1);
        QTest::mouseClick(chooser.buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return chooser.result();
    };
    QTest::mouseClick(dossier.friend_button(), Qt::LeftButton);
    EXPECT_EQ(source->currentIndex(), 3);
    EXPECT_EQ(dossier.fields()[10].value, "Stra\u00dfe#77");
}

class TacticalEventCounter : public QWidget {
public:
    int paints = 0;
    int tooltips = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) ++tooltips;
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(TacticalDossierWidget, NoTooltipAndVariantListKeptWhileEqual) {
    TacticalDossier dossier;
    tactical_show(dossier);
    tactical_real_model(dossier);
    dossier.select_class("MAGE");
    dossier.set_global_affinities(false);
    dossier.set_personal_affinities(std::nullopt);
    dossier.refresh_details();
    QListWidget* variants = dossier.variant_list();
    ASSERT_GT(variants->count(), 1);
    EXPECT_FALSE(variants->isHidden());
    for (QWidget* target : std::initializer_list<QWidget*>{dossier.slot_button(0), variants->viewport(), &dossier}) {
        QHelpEvent help(QEvent::ToolTip, QPoint(3, 3), target->mapToGlobal(QPoint(3, 3)));
        EXPECT_TRUE(QCoreApplication::sendEvent(target, &help));
    }
    for (int row = 0; row < variants->count(); ++row) EXPECT_TRUE(variants->item(row)->toolTip().isEmpty());
    EXPECT_TRUE(dossier.rail_button(0)->toolTip().isEmpty());
    TacticalEventCounter outside;
    QPaintEvent paint(QRect(0, 0, 4, 4));
    QCoreApplication::sendEvent(&outside, &paint);
    EXPECT_EQ(outside.paints, 1);
    QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    QCoreApplication::sendEvent(&outside, &help);
    EXPECT_EQ(outside.tooltips, 1);

    // Hovering an entry previews it; leaving the list's viewport ends it.
    dossier.preview_variant(variants->item(1));
    EXPECT_TRUE(dossier.previewing());
    EXPECT_TRUE(dossier.comparison_active());
    tactical_send_leave(variants->viewport());
    EXPECT_FALSE(dossier.previewing());

    std::vector<QListWidgetItem*> before;
    for (int row = 0; row < variants->count(); ++row) before.push_back(variants->item(row));
    const TacticalRealInputs& real = tactical_real_inputs();
    dossier.set_model(engine::dossier_surface_model(real.rows, {}, real.decks));
    ASSERT_EQ(variants->count(), static_cast<int>(before.size()));
    for (int row = 0; row < variants->count(); ++row) EXPECT_EQ(variants->item(row), before[static_cast<std::size_t>(row)]);
    // Another archetype, another signature: rebuilt.
    dossier.archetype_list()->setCurrentRow(1);
    EXPECT_NE(variants->item(0), before[0]);
}

// ---- the canvas ----

void tactical_sample_state(TacticalDossier& dossier, const std::vector<std::string>& more = {}) {
    dossier.set_source_selection("DRUID", std::string("Attack Druid"));
    dossier.set_model(engine::dossier_surface_model(tactical_sample_rows(more), {}, {}));
}

TEST(TacticalDossierCanvas, SampleStateAndChangedSelections) {
    TacticalDossier dossier;
    tactical_show(dossier, 1536, 1024);
    QComboBox* source = tactical_picker({{QStringLiteral("Global statistics"), QStringLiteral("global")},
                                         {QStringLiteral("Your statistics"), QStringLiteral("own")},
                                         {QStringLiteral("Bartholomew the Undaunted"), QStringLiteral("f")}});
    dossier.attach_header(source, tactical_picker({{QStringLiteral("Diamond + Legend 1001+"),
                                                    QStringLiteral("diamond_legend_1001_plus")}}),
                          tactical_picker({{QStringLiteral("Last 3 days"), QStringLiteral("3d")}}),
                          new QPushButton(), new QLabel());
    tactical_sample_state(dossier);
    ASSERT_TRUE(dossier.reference_loaded());
    ASSERT_EQ(dossier.selected, "Attack Druid");
    const QImage art = tactical_asset(TACTICAL_REFERENCE_PICTURE);
    const QImage inactive = tactical_asset(TACTICAL_INACTIVE_PICTURE);
    ASSERT_EQ(art.size(), QSize(1536, 1024));
    QImage image = dossier.compose().copy();
    // As printed: the picker title, the four slots, the rail entry, the tab.
    // (The class icon beside the title touches its left edge.)
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(tactical_difference(image, art, tactical_rect(dossier.fields()[i].rect).adjusted(2, 0, 0, 0)), 0) << i;
    EXPECT_EQ(tactical_difference(image, art, QRect(100, 867, 75, 33)), 0);
    EXPECT_EQ(tactical_difference(image, art, QRect(558, 43, 67, 27)), 0);
    // Written: the rank (it differs from the printed text).
    EXPECT_GT(tactical_difference(image, art, tactical_rect(dossier.fields()[8].rect)), 0);
    // The artwork's caption stays at exactly 3:2.
    EXPECT_EQ(tactical_difference(image, art, tactical_rect(catalog::CAPTION_RECT)), 0);

    // Mage: the Druid entry is erased and written again, the Mage entry
    // outlined, the first slot repainted.
    QTest::mouseClick(dossier.rail_button(6), Qt::LeftButton);
    image = dossier.compose().copy();
    EXPECT_GT(tactical_difference(image, art, QRect(17, 850, 166, 76)), 0);
    EXPECT_GT(tactical_difference(image, inactive, QRect(100, 867, 75, 33)), 0);  // "Druid" again
    const catalog::DesignRect mage = catalog::rail_rect(6);
    EXPECT_TRUE(tactical_goldish(image.pixelColor(static_cast<int>(mage.x + 2), static_cast<int>(mage.y + 36))));
    EXPECT_GT(tactical_difference(image, art, tactical_rect(dossier.fields()[1].rect)), 0);

    // Your statistics: "Global" written again and the gold frame.
    source->setCurrentIndex(1);
    image = dossier.compose().copy();
    EXPECT_GT(tactical_difference(image, inactive, QRect(558, 43, 67, 27)), 0);
    EXPECT_TRUE(tactical_goldish(image.pixelColor(640, 59)));
    // A friend's name is elided into the friend field.
    source->setCurrentIndex(2);
    image = dossier.compose().copy();
    EXPECT_TRUE(tactical_goldish(image.pixelColor(741, 59)));
    EXPECT_EQ(dossier.fields()[10].value, "Bartholomew the Undaunted");
    // Elided: nothing is written right of the field's 87 pixels.
    EXPECT_LT(tactical_difference(image, art, QRect(863, 50, 1, 15)), 200);
}

// The composition is painted again only when something it shows changed,
// and what it keeps is what a dossier composing the same state at once paints.
TEST(TacticalDossierCanvas, TheCompositionIsPaintedAgainOnlyWhenWhatItShowsChanges) {
    const auto header = [](TacticalDossier& dossier) {
        QComboBox* source = tactical_picker({{QStringLiteral("Global statistics"), QStringLiteral("global")},
                                             {QStringLiteral("Your statistics"), QStringLiteral("own")}});
        QComboBox* rank = tactical_picker(
            {{QStringLiteral("Diamond + Legend 1001+"), QStringLiteral("diamond_legend_1001_plus")},
             {QStringLiteral("Bronze to Platinum"), QStringLiteral("bronze_platinum")}});
        dossier.attach_header(source, rank, tactical_picker({{QStringLiteral("Last 3 days"), QStringLiteral("3d")}}),
                              new QPushButton(), new QLabel());
        return std::pair{source, rank};
    };
    TacticalDossier dossier;
    tactical_show(dossier, 1536, 1024);
    const auto [source, rank] = header(dossier);
    tactical_real_model(dossier);
    const QImage first = dossier.compose().copy();
    const std::size_t painted = dossier.compositions();
    // Unchanged: the same picture, not painted again, also by a paint.
    EXPECT_EQ(dossier.compose(), first);
    dossier.repaint();
    EXPECT_EQ(dossier.compositions(), painted);

    // Each change paints it once more, and it shows the change.
    const std::vector<std::pair<std::string, std::function<void()>>> changes{
        {"class", [&] { QTest::mouseClick(dossier.rail_button(6), Qt::LeftButton); }},
        {"opponent", [&] { QTest::mouseClick(dossier.node_button(2), Qt::LeftButton); }},
        {"rank", [&] { rank->setCurrentIndex(1); }},
        {"source", [&] { source->setCurrentIndex(1); }},
        {"archetype", [&] { dossier.choose_archetype(1); }},
        {"widened", [&] { dossier.resize(1700, 900); }},
    };
    QImage before = first;
    std::size_t count = painted;
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        const QImage now = dossier.compose().copy();
        EXPECT_EQ(dossier.compositions(), count + 1);
        EXPECT_NE(now, before);
        EXPECT_EQ(dossier.compose(), now);
        EXPECT_EQ(dossier.compositions(), count + 1);
        before = now;
        count = dossier.compositions();
    }

    // A dossier brought to the same state in one go composes the same picture.
    TacticalDossier direct;
    tactical_show(direct, 1700, 900);
    const auto [direct_source, direct_rank] = header(direct);
    tactical_real_model(direct);
    QTest::mouseClick(direct.rail_button(6), Qt::LeftButton);
    QTest::mouseClick(direct.node_button(2), Qt::LeftButton);
    direct_rank->setCurrentIndex(1);
    direct_source->setCurrentIndex(1);
    direct.choose_archetype(1);
    ASSERT_EQ(direct.canvas_state(), dossier.canvas_state());
    const std::size_t direct_painted = direct.compositions();
    EXPECT_EQ(direct.compose(), before);
    EXPECT_EQ(direct.compositions(), direct_painted + 1);
}

// A hidden dossier composes each new state on its job thread at the size
// it has while hidden, and that composition is the one a dossier composing
// in its paint gives; shown, at its own size or widened, its first paint
// composes in part at most and shows what a dossier composing there shows.
TEST(TacticalDossierCanvas, AHiddenDossierComposesAheadWhatAPaintComposes) {
    for (const QSize size : {QSize(1536, 1024), QSize(1700, 900)}) {
        SCOPED_TRACE(size.width());
        TacticalDossier ahead;
        TacticalDossier hidden;
        TacticalDossier direct;
        hidden.set_composes_ahead(false);
        direct.set_composes_ahead(false);
        std::vector<QComboBox*> ranks;
        for (TacticalDossier* dossier : {&ahead, &hidden, &direct}) {
            QComboBox* rank = tactical_picker(
                {{QStringLiteral("Diamond + Legend 1001+"), QStringLiteral("diamond_legend_1001_plus")},
                 {QStringLiteral("Bronze to Platinum"), QStringLiteral("bronze_platinum")}});
            dossier->attach_header(tactical_picker({{QStringLiteral("Global statistics"), QStringLiteral("global")}}),
                                   rank, tactical_picker({{QStringLiteral("Last 3 days"), QStringLiteral("3d")}}),
                                   new QPushButton(), new QLabel());
            ranks.push_back(rank);
        }
        direct.resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ahead.pictures_read() && !ahead.composing_ahead(); }, 20000));
        const std::vector<std::pair<std::string, std::function<void(TacticalDossier&, QComboBox*)>>> changes{
            {"model", [](TacticalDossier& d, QComboBox*) { tactical_real_model(d); }},
            {"class", [](TacticalDossier& d, QComboBox*) { d.select_class("HUNTER"); }},
            {"opponent", [](TacticalDossier& d, QComboBox*) { d.select_opponent(std::string("PRIEST")); }},
            {"rank", [](TacticalDossier&, QComboBox* rank) { rank->setCurrentIndex(1); }},
            {"archetype", [](TacticalDossier& d, QComboBox*) { d.choose_archetype(1); }},
        };
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(name);
            const std::size_t before = ahead.compositions_ahead();
            change(ahead, ranks[0]);
            change(hidden, ranks[1]);
            change(direct, ranks[2]);
            ASSERT_EQ(ahead.canvas_state(), hidden.canvas_state());
            ASSERT_TRUE(QTest::qWaitFor([&] { return ahead.compositions_ahead() > before && !ahead.composing_ahead(); },
                                        20000));
            const std::size_t composed = ahead.compositions();
            EXPECT_EQ(ahead.compose(), hidden.compose());
            EXPECT_EQ(ahead.compositions(), composed);
        }
        EXPECT_EQ(hidden.compositions_ahead(), 0u);
        EXPECT_EQ(direct.compositions_ahead(), 0u);
        // Shown, it paints from the composition it holds.
        const std::size_t whole = ahead.compositions() - ahead.partial_compositions();
        tactical_show(ahead, size.width(), size.height());
        tactical_show(direct, size.width(), size.height());
        // The dossier's own paint (its children differ in focus and hover).
        const auto own_paint = [](TacticalDossier& d) {
            QImage image(d.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            d.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            return image;
        };
        EXPECT_EQ(own_paint(ahead), own_paint(direct));
        EXPECT_EQ(ahead.compose(), direct.compose());
        EXPECT_EQ(ahead.compositions() - ahead.partial_compositions(), whole);
        // A shown dossier composes in its paint, in part, copying the icons
        // that the job thread drew over the same pixels.
        const std::size_t composed_ahead = ahead.compositions_ahead();
        const std::size_t copied = ahead.icons_copied();
        for (TacticalDossier* dossier : {&ahead, &direct}) {
            dossier->select_class("MAGE");
            (void)dossier->grab();
        }
        EXPECT_EQ(ahead.compositions_ahead(), composed_ahead);
        EXPECT_EQ(ahead.compose(), direct.compose());
        EXPECT_EQ(own_paint(ahead), own_paint(direct));
        EXPECT_GT(ahead.icons_copied(), copied);
    }
}

// A change of the header alone paints the composition and the kept picture
// again only where they differ; after each change, header or not, both are
// what a dossier painting everything again shows, at design size, at a
// fractional scale and widened, and the window shows what a whole paint
// shows.
TEST(TacticalDossierCanvas, AHeaderChangePaintsOnlyItsRowsAndShowsWhatAWholePaintShows) {
    for (const QSize size : {QSize(1536, 1024), QSize(1332, 770), QSize(1700, 900)}) {
        SCOPED_TRACE(size.width());
        TacticalDossier parts;
        TacticalDossier whole;
        whole.set_composes_parts(false);
        std::vector<std::array<QComboBox*, 3>> pickers;
        for (TacticalDossier* dossier : {&parts, &whole}) {
            tactical_show(*dossier, size.width(), size.height());
            QComboBox* source = tactical_picker({{QStringLiteral("Global statistics"), QStringLiteral("global")},
                                                 {QStringLiteral("Your statistics"), QStringLiteral("own")}});
            QComboBox* rank = tactical_picker(
                {{QStringLiteral("Diamond + Legend 1001+"), QStringLiteral("diamond_legend_1001_plus")},
                 {QStringLiteral("Bronze to Platinum"), QStringLiteral("bronze_platinum")},
                 {QStringLiteral("Top 1000"), QStringLiteral("top1000")}});
            QComboBox* period = tactical_picker({{QStringLiteral("Last 3 days"), QStringLiteral("3d")},
                                                 {QStringLiteral("Last 7 days"), QStringLiteral("7d")}});
            dossier->attach_header(source, rank, period, new QPushButton(), new QLabel());
            pickers.push_back({source, rank, period});
            tactical_real_model(*dossier);
            (void)dossier->grab();
        }
        const auto own_paint = [](TacticalDossier& d) {
            QImage image(d.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            d.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            return image;
        };
        const auto shown = [](TacticalDossier& d) {
            return d.screen()->grabWindow(d.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        };
        const std::vector<std::pair<std::string, std::function<void(TacticalDossier&, const std::array<QComboBox*, 3>&)>>>
            changes{
                {"rank", [](TacticalDossier&, const auto& p) { p[1]->setCurrentIndex(1); }},
                {"period", [](TacticalDossier&, const auto& p) { p[2]->setCurrentIndex(1); }},
                {"rank again", [](TacticalDossier&, const auto& p) { p[1]->setCurrentIndex(2); }},
                {"rank and its rows",
                 [](TacticalDossier& d, const auto& p) {
                     p[1]->setCurrentIndex(0);
                     d.set_model(tactical_other_rank_model());
                 }},
                {"class", [](TacticalDossier& d, const auto&) { QTest::mouseClick(d.rail_button(6), Qt::LeftButton); }},
                {"source", [](TacticalDossier&, const auto& p) { p[0]->setCurrentIndex(1); }},
                {"period back", [](TacticalDossier&, const auto& p) { p[2]->setCurrentIndex(0); }},
                {"source back", [](TacticalDossier&, const auto& p) { p[0]->setCurrentIndex(0); }},
                {"rank back", [](TacticalDossier&, const auto& p) { p[1]->setCurrentIndex(0); }},
            };
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(name);
            change(parts, pickers[0]);
            change(whole, pickers[1]);
            ASSERT_EQ(parts.canvas_state(), whole.canvas_state());
            ASSERT_EQ(parts.header_state(), whole.header_state());
            // The window as its own repaint leaves it.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    QCoreApplication::processEvents();
                    return shown(parts) == parts.grab().toImage().convertToFormat(QImage::Format_RGB32);
                },
                5000));
            EXPECT_EQ(parts.compose(), whole.compose());
            // The dossier's own paint (its children differ in focus and hover).
            EXPECT_EQ(own_paint(parts), own_paint(whole));
        }
        EXPECT_GT(parts.partial_compositions(), 0u);
        EXPECT_GT(parts.partial_pictures(), 0u);
        EXPECT_EQ(whole.partial_compositions(), 0u);
        EXPECT_EQ(whole.partial_pictures(), 0u);
    }
}

// Each class icon of a composition is copied from the last time it was drawn
// at the same place over the same pixels, and every composition is the one a
// dossier drawing each icon paints.
TEST(TacticalDossierCanvas, ACompositionThatCopiesItsIconsIsTheOneThatDrawsThem) {
    TacticalDossier remembering;
    TacticalDossier drawing;
    drawing.set_remembers_icons(false);
    std::vector<QComboBox*> ranks;
    for (TacticalDossier* dossier : {&remembering, &drawing}) {
        tactical_show(*dossier, 1536, 1024);
        QComboBox* rank = tactical_picker(
            {{QStringLiteral("Diamond + Legend 1001+"), QStringLiteral("diamond_legend_1001_plus")},
             {QStringLiteral("Bronze to Platinum"), QStringLiteral("bronze_platinum")}});
        dossier->attach_header(tactical_picker({{QStringLiteral("Global statistics"), QStringLiteral("global")}}),
                               rank, tactical_picker({{QStringLiteral("Last 3 days"), QStringLiteral("3d")}}),
                               new QPushButton(), new QLabel());
        ranks.push_back(rank);
        tactical_real_model(*dossier);
    }
    const std::vector<std::pair<std::string, std::function<void(TacticalDossier&, QComboBox*)>>> changes{
        {"first", [](TacticalDossier&, QComboBox*) {}},
        {"class", [](TacticalDossier& d, QComboBox*) { QTest::mouseClick(d.rail_button(6), Qt::LeftButton); }},
        {"opponent", [](TacticalDossier& d, QComboBox*) { QTest::mouseClick(d.node_button(2), Qt::LeftButton); }},
        {"rank", [](TacticalDossier&, QComboBox* rank) { rank->setCurrentIndex(1); }},
        {"another class", [](TacticalDossier& d, QComboBox*) { QTest::mouseClick(d.rail_button(2), Qt::LeftButton); }},
        {"all classes", [](TacticalDossier& d, QComboBox*) { QTest::mouseClick(d.centre_button(), Qt::LeftButton); }},
        {"archetype", [](TacticalDossier& d, QComboBox*) { d.choose_archetype(1); }},
        {"class back", [](TacticalDossier& d, QComboBox*) { QTest::mouseClick(d.rail_button(6), Qt::LeftButton); }},
        {"rank back", [](TacticalDossier&, QComboBox* rank) { rank->setCurrentIndex(0); }},
        {"widened", [](TacticalDossier& d, QComboBox*) { d.resize(1700, 900); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change(remembering, ranks[0]);
        change(drawing, ranks[1]);
        ASSERT_EQ(remembering.canvas_state(), drawing.canvas_state());
        EXPECT_EQ(remembering.compose(), drawing.compose());
    }
    EXPECT_GT(remembering.icons_copied(), 0u);
    EXPECT_EQ(drawing.icons_copied(), 0u);
}

// A painted ground under the dossier, as the window's backdrop lies under it.
class TacticalTestGround : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QRadialGradient glow(QPointF(width() * 0.3, height() * 0.4), width() * 0.7);
        glow.setColorAt(0, QColor(90, 40, 160));
        glow.setColorAt(1, QColor(10, 200, 60));
        p.fillRect(rect(), glow);
    }
};

// At whole-pixel scale the kept picture is the direct paint; at a fractional
// scale the smooth scaling samples its source at positions rounded from the
// picture's own origin, so a few pixels may differ by one level.
void tactical_expect_alike(const QImage& kept, const QImage& direct, double scale) {
    ASSERT_EQ(kept.size(), direct.size());
    if (scale == 1.0) {
        EXPECT_EQ(kept, direct);
        return;
    }
    const QImage a = kept.convertToFormat(QImage::Format_ARGB32);
    const QImage b = direct.convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    std::size_t differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            most = std::max(most, d);
            differing += d > 0 ? 1 : 0;
        }
    }
    EXPECT_LE(most, 1);
    EXPECT_LT(differing, static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.height()) / 100);
}

// The dossier covers its whole rectangle, so what lies beneath it is not
// painted under it, and it shows the picture it keeps at the target's own
// pixels: in a scaled canvas the window looks as when the ground is painted
// beneath it first and the dossier paints directly. The kept picture
// is drawn again only when the composition or the scale changed.
TEST(TacticalDossierCanvas, TheKeptPictureInAScaledCanvasLooksLikeADirectPaintOverItsGround) {
    for (const double scale : {1.0, 0.8, 1.25, 1.37}) {
        SCOPED_TRACE(scale);
        auto* ground = new TacticalTestGround();
        ground->resize(1000, 700);
        auto* dossier = new TacticalDossier(ground);
        dossier->setGeometry(37, 23, 900, 600);
        tactical_real_model(*dossier);
        ASSERT_TRUE(dossier->testAttribute(Qt::WA_OpaquePaintEvent));
        QGraphicsScene scene;
        QGraphicsProxyWidget* proxy = scene.addWidget(ground);
        proxy->setPos(0, 0);
        QGraphicsView view(&scene);
        view.setFrameShape(QFrame::NoFrame);
        view.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setTransform(QTransform::fromScale(scale, scale));
        view.resize(static_cast<int>(1000 * scale), static_cast<int>(700 * scale));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QImage kept = view.viewport()->grab().toImage();
        const std::size_t drawn = dossier->pictures_drawn();
        EXPECT_GE(drawn, 1u);
        EXPECT_EQ(view.viewport()->grab().toImage(), kept);
        EXPECT_EQ(dossier->pictures_drawn(), drawn);

        dossier->set_keeps_picture(false);
        const QImage direct = view.viewport()->grab().toImage();
        dossier->setAttribute(Qt::WA_OpaquePaintEvent, false);
        const QImage painted_beneath = view.viewport()->grab().toImage();
        ASSERT_EQ(kept.size(), direct.size());
        tactical_expect_alike(kept, direct, scale);
        // Over the dossier the two are the same. The ground's gradient around
        // it is filled from where its painted part begins, so a few of its
        // pixels may round one level apart; at a fractional scale the
        // dossier's edge pixels, which it covers only in part, show the
        // view's background through that part instead of the ground.
        const QRect over =
            QRectF(dossier->geometry().x() * scale, dossier->geometry().y() * scale,
                   dossier->width() * scale, dossier->height() * scale).toAlignedRect().adjusted(2, 2, -2, -2);
        EXPECT_EQ(direct.copy(over), painted_beneath.copy(over));
        if (scale == 1.0) tactical_expect_alike(direct, painted_beneath, 0.0);
        EXPECT_EQ(dossier->pictures_drawn(), drawn);

        // A new selection draws it once more where it changed, as a direct
        // paint shows it.
        dossier->setAttribute(Qt::WA_OpaquePaintEvent, true);
        dossier->set_keeps_picture(true);
        const std::size_t parts = dossier->partial_pictures();
        QTest::mouseClick(dossier->rail_button(3), Qt::LeftButton);
        const QImage selected = view.viewport()->grab().toImage();
        EXPECT_EQ(dossier->pictures_drawn(), drawn);
        EXPECT_EQ(dossier->partial_pictures(), parts + 1);
        EXPECT_NE(selected, kept);
        dossier->set_keeps_picture(false);
        tactical_expect_alike(selected, view.viewport()->grab().toImage(), scale);
    }
}

// A ground that keeps the region of every paint it was asked for.
class TacticalRecordingGround : public TacticalTestGround {
public:
    std::vector<QRegion> painted;

protected:
    void paintEvent(QPaintEvent* event) override {
        painted.push_back(event->region());
        TacticalTestGround::paintEvent(event);
    }
};

// The window's style sheets give the dossier a transparent background, and
// their polish clears its opaque paint; it stays opaque through the first
// polish and every later style change, so a repaint of the dossier in the
// canvas paints nothing of the ground beneath it (only the view's margin
// around the updated area).
TEST(TacticalDossierCanvas, AStyledDossierStaysOpaqueSoTheGroundBeneathItIsNotPainted) {
    auto* ground = new TacticalRecordingGround();
    ground->setStyleSheet(QStringLiteral("QWidget{background:transparent;}"));
    ground->resize(1000, 700);
    auto* dossier = new TacticalDossier(ground);
    dossier->setGeometry(37, 23, 900, 600);
    tactical_real_model(*dossier);
    QGraphicsScene scene;
    scene.addWidget(ground)->setPos(0, 0);
    QGraphicsView view(&scene);
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    (void)view.viewport()->grab();
    const QRect beneath = dossier->geometry().adjusted(4, 4, -4, -4);
    for (const bool restyled : {false, true}) {
        SCOPED_TRACE(restyled);
        if (restyled) {
            ground->setStyleSheet(QStringLiteral("QWidget{background:transparent;color:#dfd2b1;}"));
            (void)view.viewport()->grab();
        }
        EXPECT_TRUE(dossier->testAttribute(Qt::WA_OpaquePaintEvent));
        ground->painted.clear();
        QTest::mouseClick(dossier->rail_button(restyled ? 4 : 3), Qt::LeftButton);
        (void)view.viewport()->grab();
        for (const QRegion& region : ground->painted) EXPECT_FALSE(region.intersects(beneath));
    }
}

// A part of the widget painted while its kept picture is outdated is painted
// directly; the picture is drawn again when the whole widget is painted.
TEST(TacticalDossierCanvas, APartPaintedWhileThePictureIsOutdatedIsPaintedDirectly) {
    TacticalDossier dossier;
    // Every change outdates the whole picture.
    dossier.set_composes_parts(false);
    tactical_show(dossier);
    tactical_real_model(dossier);
    (void)dossier.grab();
    const std::size_t drawn = dossier.pictures_drawn();
    QTest::mouseClick(dossier.rail_button(5), Qt::LeftButton);
    const QRegion part(0, 0, 260, 180);
    const auto render_part = [&] {
        QImage image(260, 180, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        dossier.render(&image, QPoint(), part, QWidget::DrawWindowBackground);
        return image;
    };
    const QImage kept = render_part();
    EXPECT_EQ(dossier.pictures_drawn(), drawn);
    dossier.set_keeps_picture(false);
    EXPECT_EQ(render_part(), kept);
    dossier.set_keeps_picture(true);
    const QImage whole = dossier.grab().toImage();
    EXPECT_EQ(dossier.pictures_drawn(), drawn + 1);
    EXPECT_EQ(render_part(), kept);
    EXPECT_EQ(dossier.pictures_drawn(), drawn + 1);
    dossier.set_keeps_picture(false);
    EXPECT_EQ(dossier.grab().toImage(), whole);
}

TEST(TacticalDossierCanvas, LaterPagesWidenedHeaderAndMissingReference) {
    {
        TacticalDossier dossier;
        tactical_show(dossier, 1600, 900);
        tactical_sample_state(dossier, {"Aggro Druid", "Alpha Druid", "Anchor Druid", "Apex Druid", "Arcane Druid",
                                        "Armor Druid", "Ash Druid", "Astral Druid"});
        ASSERT_EQ(dossier.members()[8], "Attack Druid");
        EXPECT_EQ(dossier.arch_page(), 2);
        const auto regions = catalog::selection_regions(dossier.canvas_state(), std::nullopt);
        EXPECT_TRUE(regions[1].active);
        const QImage image = dossier.compose().copy();
        EXPECT_TRUE(tactical_goldish(image.pixelColor(209, 319)));  // slot 0 outline
        // Widened: the artwork's caption is erased and written live.
        const QImage clean = tactical_asset(TACTICAL_CLEAN_PICTURE);
        EXPECT_EQ(tactical_difference(image, clean, tactical_rect(catalog::CAPTION_RECT)), 0);
        const QImage shown = dossier.grab().toImage();
        const catalog::CanvasTransform t = dossier.canvas();
        const QRect caption(static_cast<int>((947 + 300) * t.s), static_cast<int>(t.art_rect.y + 127 * t.s),
                            static_cast<int>((173 + t.extension) * t.s), static_cast<int>(52 * t.s));
        int bright = 0;
        for (int y = caption.top(); y <= caption.bottom(); ++y)
            for (int x = caption.left(); x <= caption.right(); ++x) bright += shown.pixelColor(x, y).blue() > 150 ? 1 : 0;
        EXPECT_GT(bright, 20);
        // A class without games.
        const auto rogue = std::find_if(dossier.tactical().classes.begin(), dossier.tactical().classes.end(),
                                        [](const auto& entry) { return entry.first == "ROGUE"; });
        ASSERT_NE(rogue, dossier.tactical().classes.end());
        EXPECT_EQ(rogue->second.rate.text, "\u2014");
        EXPECT_EQ(rogue->second.count, "(0)");
    }
    // Without the reference picture every field is written over the clean
    // picture, and the controls still work.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path root(folder.path().toStdString());
    const std::filesystem::path assets = test::source_assets_dir();
    for (std::string_view name : {TACTICAL_CLEAN_PICTURE, TACTICAL_INACTIVE_PICTURE, TACTICAL_WHEEL_PICTURE})
        std::filesystem::copy_file(assets / std::string(name), root / std::string(name));
    TacticalDossier dossier(nullptr, root);
    tactical_show(dossier, 1536, 1024);
    tactical_sample_state(dossier);
    EXPECT_FALSE(dossier.reference_loaded());
    const QImage clean = tactical_asset(TACTICAL_CLEAN_PICTURE);
    const QImage image = dossier.compose().copy();
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_GT(tactical_difference(image, clean, tactical_rect(dossier.fields()[i].rect)), 0) << i;
    QTest::mouseClick(dossier.slot_button(1), Qt::LeftButton);
    EXPECT_EQ(dossier.selected, "Chef Druid");
    // No atlas and no class icons there: nothing drawn for them, no failure.
    EXPECT_TRUE(dossier.affinity_icon_for(QStringLiteral("MAGE")).isNull());
    QImage painted(dossier.size(), QImage::Format_ARGB32);
    dossier.render(&painted);
}

// The right column's sky is cut from open art: no frame edge of the picture
// is stretched into the margin right of the archetypes panel.
TEST(TacticalDossierCanvas, ColumnSkyBesideThePanelsHoldsNoFrameEdge) {
    TacticalDossier dossier;
    tactical_show(dossier, 1536, 1024);
    tactical_sample_state(dossier);
    const QImage shown = dossier.grab().toImage();
    const catalog::CanvasTransform t = dossier.canvas();
    const catalog::RightColumn column = catalog::right_column(t);
    ASSERT_FALSE(column.expanded);
    const int left = column.archetypes_px.x + column.archetypes_px.width + 1;
    const int right = static_cast<int>(t.art_rect.x + 1515 * t.s);
    ASSERT_GT(right - left, 4);
    int lit = 0;
    for (int y = static_cast<int>(t.art_rect.y + 205 * t.s); y < static_cast<int>(t.art_rect.y + 953 * t.s); ++y) {
        for (int x = left; x <= right; ++x) {
            const QColor c = shown.pixelColor(x, y);
            lit += std::max({c.red(), c.green(), c.blue()}) >= 40 ? 1 : 0;
        }
    }
    EXPECT_EQ(lit, 0);
}

TEST(DossierArtPanelWidget, MatchupCardRecordAndControlPlace) {
    TacticalDossier dossier;
    tactical_show(dossier);
    engine::ResultRows rows{tactical_row("Aggro Mage", "Ramp Druid", 252, 160),
                            tactical_row("Aggro Mage", "Tempo Rogue", 3, 4)};
    dossier.set_source_selection("MAGE", std::string("Aggro Mage"));
    dossier.set_model(engine::dossier_surface_model(rows, {}, {}));
    dossier.select_opponent(std::string("DRUID"));
    ASSERT_EQ(dossier.selected_opponent(), "Ramp Druid");
    DossierArtPanel* card = dossier.matchup_card();
    card->resize(248, 365);
    QCoreApplication::processEvents();
    EXPECT_EQ(dossier.published()->geometry(), QRect(21, 305, 221, 43));
    EXPECT_EQ(dossier.published()->text(), QStringLiteral("Published decks"));
    const catalog::MatchupTransform t = card->matchup_transform();
    auto at = [&](double x, double y) { return QPoint(static_cast<int>(t.dx + x * t.k), static_cast<int>(t.dy + y * t.k)); };
    QImage image(card->size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    card->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    EXPECT_EQ(image.pixelColor(at(36 + 150, 342)), QColor(0x6f, 0xbc, 0x88));
    EXPECT_EQ(image.pixelColor(at(36 + 166, 342)), QColor(0xbb, 0x63, 0x5a));
    // Without an opposing archetype: only the dark fill.
    dossier.set_model(engine::dossier_surface_model({}, {}, {}));
    card->resize(248, 365);
    image.fill(Qt::black);
    card->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QColor dark = image.pixelColor(at(36 + 150, 342));
    EXPECT_NE(dark, QColor(0x6f, 0xbc, 0x88));
    EXPECT_LT(dark.green(), 60);

    // The opposing-archetype rows: the chosen one framed from the clean
    // picture's gold plaque, the others from the inactive one, and never the
    // standard selection highlight.
    dossier.set_model(engine::dossier_surface_model(
        {tactical_row("Aggro Mage", "Ramp Druid", 5, 4), tactical_row("Aggro Mage", "Tempo Druid", 3, 4)}, {}, {}));
    QListWidget* rows_list = dossier.opponent_list();
    ASSERT_EQ(rows_list->count(), 2);
    ASSERT_EQ(rows_list->currentRow(), 0);
    const QImage rows_image = rows_list->viewport()->grab().toImage();
    auto gold_near_top = [&](int row) {
        const QRect r = rows_list->visualItemRect(rows_list->item(row));
        bool gold = false;
        for (int y = r.top() + 1; y <= r.top() + 6; ++y) gold = gold || tactical_goldish(rows_image.pixelColor(r.center().x(), y));
        return gold;
    };
    EXPECT_TRUE(gold_near_top(0));
    EXPECT_FALSE(gold_near_top(1));
    const QRect first = rows_list->visualItemRect(rows_list->item(0));
    EXPECT_NE(rows_image.pixelColor(first.center()), rows_list->palette().color(QPalette::Highlight));

    // A null picture draws nothing.
    QImage blank(20, 20, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    QPainter painter(&blank);
    frame(painter, QPixmap(), QRectF(0, 0, 10, 10), QRectF(0, 0, 20, 20), {2, 2, 2, 2});
    painter.end();
    EXPECT_EQ(blank.pixelColor(1, 1).alpha(), 0);
}

// The matchup card with its Published decks plaque on a host of the given
// ground, under the application's sheet, as the page shows it.
struct MatchupCardPicture {
    QImage image;
    catalog::MatchupTransform transform;
    catalog::PixelRect place;
};

MatchupCardPicture matchup_card_over(const QString& ground) {
    QWidget host;
    host.setObjectName(QStringLiteral("frameHost"));
    host.setAttribute(Qt::WA_StyledBackground);
    host.setStyleSheet(application_style_sheet() + QStringLiteral("QWidget#frameHost{background:%1;}").arg(ground));
    host.resize(248, 365);
    auto* card = new DossierArtPanel(tactical_picture(TACTICAL_CLEAN_PICTURE), DossierArtPanel::Kind::matchup,
                                     nullptr, &host);
    card->setGeometry(0, 0, 248, 365);
    auto* button = new DossierPublishedButton(card);
    const catalog::PixelRect place = catalog::published_button_rect(248, 365);
    button->setGeometry(place.x, place.y, place.width, place.height);
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    return {host.grab().toImage(), card->matchup_transform(), place};
}

TEST(DossierArtPanelWidget, FrameCentresShowWhatLiesBeneath) {
    // The application's sheet gives every widget the window's dark ground;
    // the card's band and the Published decks plaque leave their centres
    // open over their host, as the frame painter draws no centre cell.
    const auto [image, t, place] = matchup_card_over(QStringLiteral("#c01080"));
    const QColor beneath(0xc0, 0x10, 0x80);
    // Inside the band, left of its title.
    EXPECT_EQ(image.pixelColor(static_cast<int>(t.dx + 64 * t.k), static_cast<int>(t.dy + 46 * t.k)), beneath);
    // Inside the plaque, left of its caption.
    EXPECT_EQ(image.pixelColor(place.x + static_cast<int>(62 * t.k), place.y + place.height / 2), beneath);
}

TEST(DossierArtPanelWidget, BandAndPlaqueInsidesMatchTheirOpenCentres) {
    // Over the art's own ground, the inside of the band and of the Published
    // decks plaque reads as one surface: the part framed from the picture's
    // edge cells has the colour of the open centre beside it, so no darker
    // box shows behind the title or the caption.
    const auto [image, t, place] = matchup_card_over(QStringLiteral("#091b29"));
    auto close = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    };
    const int band_y = static_cast<int>(t.dy + 46 * t.k);
    const QColor band_edge = image.pixelColor(static_cast<int>(t.dx + 52 * t.k), band_y);
    const QColor band_centre = image.pixelColor(static_cast<int>(t.dx + 66 * t.k), band_y);
    EXPECT_TRUE(close(band_edge, band_centre)) << band_edge.name().toStdString() << " "
                                               << band_centre.name().toStdString();
    const double k = place.height / 56.0;
    const int plaque_y = place.y + place.height / 2;
    const QColor plaque_edge = image.pixelColor(place.x + static_cast<int>(40 * k), plaque_y);
    const QColor plaque_centre = image.pixelColor(place.x + static_cast<int>(64 * k), plaque_y);
    EXPECT_TRUE(close(plaque_edge, plaque_centre)) << plaque_edge.name().toStdString() << " "
                                                   << plaque_centre.name().toStdString();
}

TEST(DossierArtPanelWidget, PublishedPlaqueInsideIsOneSurfaceOverAnyGround) {
    // Wherever the card lies on the page, the inside of the Published decks
    // plaque, from the edge cells framed out of the picture to the open
    // centre, shows the one surface beneath it.
    for (const QString& ground : {QStringLiteral("#c01080"), QStringLiteral("#07121f"), QStringLiteral("#2a6040")}) {
        QWidget host;
        host.setObjectName(QStringLiteral("frameHost"));
        host.setAttribute(Qt::WA_StyledBackground);
        host.setStyleSheet(application_style_sheet() + QStringLiteral("QWidget#frameHost{background:%1;}").arg(ground));
        host.resize(248, 365);
        auto* button = new DossierPublishedButton(&host);
        const catalog::PixelRect place = catalog::published_button_rect(248, 365);
        button->setGeometry(place.x, place.y, place.width, place.height);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        const QImage image = host.grab().toImage();
        const double k = place.height / 56.0;
        const QColor beneath(ground);
        // Left and right edge cells, clear of the rim's glow, and the centre
        // left of the caption, at mid-height and nearer the top and bottom.
        for (const double x : {10.0, 30.0, 50.0, 62.0, 224.0, 240.0}) {
            for (const double y : {0.35, 0.5, 0.65}) {
                const QPoint at(place.x + static_cast<int>(x * k), place.y + static_cast<int>(place.height * y));
                EXPECT_EQ(image.pixelColor(at), beneath)
                    << ground.toStdString() << " " << x << " " << y << " "
                    << image.pixelColor(at).name().toStdString();
            }
        }
    }
}

TEST(DossierArtPanelWidget, ArtButtonLook) {
    QWidget host;
    ArtButton button(QStringLiteral("Next archetypes"), &host, catalog::NEXT_RECT);
    EXPECT_TRUE(button.isCheckable());
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Next archetypes"));
    EXPECT_EQ(button.design_rect, catalog::NEXT_RECT);
    button.resize(88, 34);
    QSignalSpy entered(&button, &ArtButton::entered);
    QSignalSpy left(&button, &ArtButton::left);
    tactical_send_enter(&button);
    tactical_send_leave(&button);
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(left.count(), 1);
    QImage image(88, 34, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(2, 17).alpha(), 0);
}

}  // namespace
}  // namespace lorvane::ui

namespace lorvane::ui {
namespace {

QImage tactical_asset(const char* name) {
    return QImage(QString::fromStdString(std::string(LORVANE_SOURCE_ASSETS_DIR) + "/" + name));
}

TEST(TacticalArtwork, CaptionRuleStopsAtTheWheelAndTheSearchFaceFitsThePicker) {
    for (const char* name : {"global_tactical_reference.png", "global_tactical_clean.png", "global_tactical_inactive.png",
                             "global_tactical_wheel.png"}) {
        SCOPED_TRACE(name);
        const QImage art = tactical_asset(name);
        ASSERT_EQ(art.size(), QSize(1536, 1024));
        // The gold rule under the caption runs beside the wheel, never across
        // it, where the top nodes sit on it.
        const int y = 190;
        const int left = static_cast<int>(catalog::WHEEL_RECT.x) + 5;
        const int right = static_cast<int>(catalog::WHEEL_RECT.right()) - 5;
        const auto on_a_node = [&](int x) {
            for (const catalog::TacticalNode& node : catalog::NODES) {
                if (std::abs(node.centre.x - x) < 48 && std::abs(node.centre.y - y) < 48) return true;
            }
            return false;
        };
        int checked = 0;
        for (int x = left; x < right; ++x) {
            if (on_a_node(x)) continue;
            ++checked;
            const QColor c = art.pixelColor(x, y);
            ASSERT_LT(c.red(), 70) << x;
        }
        EXPECT_GT(checked, 500);
        EXPECT_GT(art.pixelColor(200, y).red(), 90);
        // The search field's face ends inside the picker's inner gold line
        // (x 421): the columns between them show the picker's ground.
        const QColor ground = art.pixelColor(419, 300);
        for (int x = 417; x <= 419; ++x) {
            for (int row = 250; row < 274; ++row) {
                const QColor c = art.pixelColor(x, row);
                EXPECT_LE(std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                              std::abs(c.blue() - ground.blue()),
                          24)
                    << x << "," << row;
            }
        }
    }
}

}  // namespace
}  // namespace lorvane::ui
