// The captain register's scene over a catalog of real controls: placement at
// the page fractions, the ten-row table, the column headings, the selected
// player's name fitting, and the identity cell's disc and crest.
#include "ui/fealt/roster_scene.h"

#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/fixtures.h"

namespace lorvane::ui {
namespace {

// The directory's controls as real widgets on the scene; players on the
// first `players` rows.
class SceneTestCatalog : public RosterCatalog {
public:
    // The scene becomes the parent of the top-level widgets made here, so Qt deletes them with the
    // scene and the catalog holds plain pointers. With players set to 0 the table still has ten
    // rows, but table_player answers nothing for each of them.
    explicit SceneTestCatalog(QWidget* scene, int players = 10) : players_(players) {
        roster_title = new QLabel(QStringLiteral("Captain register"), scene);
        roster_subtitle = new QLabel(QStringLiteral("60 captains"), scene);
        discover = new QPushButton(QStringLiteral("Discover"), scene);
        circle = new QPushButton(QStringLiteral("My circle"), scene);
        search = new QLineEdit(scene);
        refresh_button = new QPushButton(QStringLiteral("↻"), scene);
        classes = new QComboBox(scene);
        ranks = new QComboBox(scene);
        auto* grid = new QTableWidget(10, 4, scene);
        grid->verticalHeader()->hide();
        grid->horizontalHeader()->hide();
        for (int row = 0; row < 10; ++row) grid->setItem(row, 0, new QTableWidgetItem(QStringLiteral("Captain")));
        table = grid;
        // The headings are pushed in column order, since HeadingsFollowTheColumns pairs
        // list_headings[i] with header section i.
        for (const char* text : {"CAPTAIN", "RANK", "CLASSES", "FEALT"}) {
            list_headings.push_back(new QLabel(QString::fromLatin1(text), scene));
        }
        count = new QLabel(scene);
        previous = new QPushButton(QStringLiteral("‹"), scene);
        next = new QPushButton(QStringLiteral("›"), scene);
        empty = new QLabel(scene);
        dossier_caption = new QLabel(scene);
        player_name = new QLabel(QStringLiteral("Ädel#77"), scene);
        player_name->setWordWrap(true);
        auto* rank = new QLabel(scene);
        rank->setWordWrap(true);
        player_rank = rank;
        favored_caption = new QLabel(scene);
        recent_caption = new QLabel(scene);
        // Labels and rates are children of their card, not of the scene, so their geometry is
        // measured from the card's own top left corner.
        for (std::size_t i = 0; i < 3; ++i) {
            class_badges[i] = new QLabel(scene);
            class_names[i] = new QLabel(scene);
            archetype_cards[i] = new QWidget(scene);
            archetype_labels[i] = {new QLabel(archetype_cards[i]), new QLabel(archetype_cards[i])};
            archetype_rates[i] = new QLabel(archetype_cards[i]);
        }
        view_profile = new QPushButton(scene);
        fealt_button = new QPushButton(scene);
        preview = new QLabel(scene);
    }

    // Row 0 has a class whose icon differs from the crest, and the later rows have one that falls
    // back to it, so the choice of row selects which disc a paint test sees.
    [[nodiscard]] std::optional<Value> table_player(int row) const override {
        if (row < 0 || row >= players_) return std::nullopt;
        return Value::map({{"battle_tag", Value("Captain#1")},
                           {"archetypes", Value::list({Value::map({{"class_name", Value(row == 0 ? "MAGE" : "DRAGON")}})})}});
    }

private:
    int players_;
};

// The member order matters: the catalog needs a constructed scene to parent its widgets, and it is
// destroyed first, before the scene deletes those widgets.
struct SceneStage {
    FealtRosterScene scene{::lorvane::test::source_assets_dir()};
    SceneTestCatalog catalog{&scene};
    SceneStage() { scene.set_catalog(&catalog); }
    // A hidden scene hears of its resize only when shown: lay out at once.
    void size(int w, int h) {
        scene.resize(w, h);
        scene.layout_controls();
    }
};

TEST(FealtRosterScene, TableIsTenWholeRowsAtEverySize) {
    struct Case {
        QSize size;
        int row;
    };
    // The expected heights agree with a sixteenth of the scene height rounded down: 900 / 16 =
    // 56.25 gives 56 and 1111 / 16 = 69.4 gives 69. A height of 2 would give 0, so the last case
    // holds the row to a minimum of 1.
    for (const Case& c : {Case{{1024, 576}, 36}, Case{{1600, 900}, 56}, Case{{1937, 1111}, 69}, Case{{3, 2}, 1}}) {
        SceneStage stage;
        stage.size(c.size.width(), c.size.height());
        SCOPED_TRACE(c.row);
        EXPECT_EQ(roster_row_height(c.size.height()), c.row);
        EXPECT_EQ(stage.catalog.table->height(), 10 * c.row);
        EXPECT_EQ(stage.catalog.table->verticalHeader()->defaultSectionSize(), c.row);
        // One scroll step equals one row, so stepping from the top never leaves a row cut at the
        // table's edge.
        EXPECT_EQ(stage.catalog.table->verticalScrollBar()->singleStep(), c.row);
        // In the 3 by 2 scene a page fraction can round down to nothing, yet the controls must
        // keep at least one pixel each way.
        EXPECT_GE(stage.catalog.search->width(), 1);
        EXPECT_GE(stage.catalog.search->height(), 1);
    }
    SceneStage stage;
    stage.size(1600, 900);
    EXPECT_EQ(stage.catalog.search->geometry(), QRect(507, 112, 304, 44));
    // The height of 560 is ten rows of 56, as in the 900 high case above.
    EXPECT_EQ(stage.catalog.table->geometry(), QRect(101, 228, 762, 560));
    EXPECT_FALSE(stage.scene.art().isNull());
    // Inside an archetype card: icon, text and rate at page fractions.
    EXPECT_EQ(stage.catalog.archetype_labels[1].second->geometry(),
              QRect(88, 0, 232, stage.catalog.archetype_cards[1]->height()));
    // The text label ends at 88 + 232 = 320, so a rate starting at 331 leaves 11 pixels between
    // them.
    EXPECT_EQ(stage.catalog.archetype_rates[1]->x(), 331);
}

TEST(FealtRosterScene, HeadingsFollowTheColumns) {
    SceneStage stage;
    stage.size(1536, 864);
    QTableView* table = stage.catalog.table;
    QHeaderView* header = table->horizontalHeader();
    EXPECT_EQ(header->sectionSize(1), 140);
    EXPECT_EQ(header->sectionSize(2), 124);
    EXPECT_EQ(header->sectionSize(3), 76);
    // The lambda reads the live geometry on each call, so the same rule can be checked again after
    // columns have moved.
    auto check = [&] {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const QRect heading = stage.catalog.list_headings[static_cast<std::size_t>(i)]->geometry();
            // Section positions count from the header's viewport, hence the added table x. The
            // heading starts 4 pixels into its section and is 4 narrower, so both end at the same
            // right edge.
            EXPECT_EQ(heading.x(), table->x() + header->sectionViewportPosition(i) + 4);
            EXPECT_EQ(heading.width(), header->sectionSize(i) - 4);
            EXPECT_EQ(heading.y(), 188);
            EXPECT_EQ(heading.height(), 22);
        }
    };
    check();
    // No layout call follows these resizes, so the headings must move in response to the header
    // itself. Resizing section 0 also shifts the three sections after it.
    header->resizeSection(1, 200);
    header->resizeSection(0, 150);
    check();
}

TEST(FealtRosterScene, PlayerNameShrinksToFit) {
    SceneStage stage;
    stage.size(1600, 900);
    EXPECT_EQ(stage.scene.player_name_px(), 36);
    EXPECT_TRUE(stage.catalog.player_name->styleSheet().contains(QStringLiteral("font-size:36px")));
    // Twelve repeats make 312 characters, too long for the box at larger sizes, so the fit ends at
    // its lower limit of 16.
    stage.catalog.player_name->setText(QString(QStringLiteral("Ever So Long Captain Name ")).repeated(12));
    stage.scene.fit_player_name();
    EXPECT_EQ(stage.scene.player_name_px(), 16);
    EXPECT_TRUE(stage.catalog.player_name->styleSheet().contains(QStringLiteral("font-size:16px")));
    // A short name must return to 36, which fails if fitting only ever shrinks from the current
    // size.
    stage.catalog.player_name->setText(QStringLiteral("Bo"));
    stage.scene.fit_player_name();
    EXPECT_EQ(stage.scene.player_name_px(), 36);
}

TEST(FealtRosterScene, PlayerRankKeepsItsSizeOrShrinksUntilItFitsItsBox) {
    SceneStage stage;
    auto* rank = qobject_cast<QLabel*>(stage.catalog.player_rank);
    ASSERT_NE(rank, nullptr);
    const struct {
        const char* text;
        int width;
        int height;
        bool full_size;
    } cases[] = {
        {"Latest rank · Bronze 10", 1600, 900, true},
        {"Latest rank · Bronze 10", 1560, 943, true},
        {"Last detected rank · Legend #1,234 · EU", 1290, 760, false},
        {"Last detected rank · Legend #1,234 · EU", 1560, 943, false},
        {"Last detected rank · Diamond 10 · Americas", 1600, 900, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " at " << c.width << "x" << c.height);
        // The text is set before the layout because the size read below must come from fitting
        // this text in this box.
        rank->setText(QString::fromUtf8(c.text));
        stage.size(c.width, c.height);
        const int px = stage.scene.player_rank_px();
        if (c.full_size) {
            EXPECT_EQ(px, ROSTER_RANK_MAX_PX);
        }
        EXPECT_GE(px, ROSTER_RANK_MIN_PX);
        EXPECT_TRUE(rank->styleSheet().contains(QStringLiteral("font-size:%1px").arg(px)));
        // The text, as the label wraps it at the chosen size, is not cut.
        QFont face(QStringLiteral("Georgia"));
        // The test measures the text itself, in a rectangle of the label's width and practically
        // unlimited height. The height check catches too many lines, and the width check catches a
        // single word too wide to wrap.
        face.setPixelSize(px);
        const QRect bound = QFontMetrics(face).boundingRect(QRect(0, 0, rank->width(), 100000), Qt::TextWordWrap,
                                                            rank->text());
        EXPECT_LE(bound.height(), rank->height()) << px << " px";
        EXPECT_LE(bound.width(), rank->width()) << px << " px";
    }
}

TEST(FealtRosterScene, NothingIsPlacedBeforeTheCatalog) {
    FealtRosterScene scene(::lorvane::test::source_assets_dir());
    SceneTestCatalog catalog(&scene);
    // set_catalog is never called here, so both calls below must cope without a catalog and leave
    // the widget where it was.
    const QRect before = catalog.search->geometry();
    scene.resize(1600, 900);
    scene.layout_controls();
    scene.fit_player_name();
    EXPECT_EQ(catalog.search->geometry(), before);
    // A missing scroll paints only the fill.
    FealtRosterScene bare(std::filesystem::path("/nonexistent-assets"));
    bare.resize(40, 30);
    EXPECT_TRUE(bare.art().isNull());
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    bare.render(&image);
    EXPECT_EQ(image.pixelColor(20, 15), QColor(0x0b, 0x14, 0x23));
}

// The rows of the disc's centre column that the cell drew over the fill.
int identity_drawn_rows(CaptainIdentity& delegate, QTableView* table, int row, int height) {
    QImage image(300, height, QImage::Format_ARGB32_Premultiplied);
    const QColor fill(255, 0, 255);
    image.fill(fill);
    {
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(table);
        option.rect = QRect(0, 0, 300, height);
        option.widget = table;
        // A selection background would differ from the fill and be counted as part of the disc.
        option.state &= ~QStyle::State_Selected;
        delegate.paint(&painter, option, table->model()->index(row, 0));
    }
    // The disc starts 10 pixels from the left, so for a height of 56 its centre column is 10 + 42
    // / 2 = 31.
    const int column = 10 + CaptainIdentity::disc_diameter(height) / 2;
    int drawn = 0;
    for (int y = 0; y < height; ++y) drawn += image.pixelColor(column, y) != fill ? 1 : 0;
    return drawn;
}

TEST(CaptainIdentity, DiscFollowsTheRowAndFallsBackToTheCrest) {
    SceneStage stage;
    CaptainIdentity delegate(&stage.catalog, ::lorvane::test::source_assets_dir());
    // The table is the delegate's parent, yet the delegate lives on the stack. Being declared
    // after the stage, it is destroyed first and detaches itself before the table deletes its
    // children.
    EXPECT_EQ(delegate.parent(), stage.catalog.table);
    EXPECT_EQ(CaptainIdentity::disc_diameter(56), 42);
    // The diameter is no fixed share of the row: 42 of 56 is 0.75, while 28 of 36 is about 0.78. A
    // row of 5 gives 0, not a negative size.
    EXPECT_EQ(CaptainIdentity::disc_diameter(36), 28);
    EXPECT_EQ(CaptainIdentity::disc_diameter(5), 0);
    // The tolerance of 2 allows for the disc's edge rows, which may or may not differ from the
    // fill.
    EXPECT_NEAR(identity_drawn_rows(delegate, stage.catalog.table, 0, 56), 42, 2);
    EXPECT_NEAR(identity_drawn_rows(delegate, stage.catalog.table, 1, 36), 28, 2);
    ASSERT_FALSE(delegate.crest().isNull());
    // Equal cache keys mean the very same shared image, not merely one that looks alike.
    EXPECT_EQ(delegate.icon_for("DRAGON").cacheKey(), delegate.crest().cacheKey());
    EXPECT_EQ(delegate.icon_for("").cacheKey(), delegate.crest().cacheKey());
    EXPECT_FALSE(delegate.icon_for("MAGE").isNull());
    EXPECT_NE(delegate.icon_for("death knight").cacheKey(), delegate.crest().cacheKey());

    // A row without a player paints only the empty cell.
    SceneTestCatalog empty(&stage.scene, 0);
    CaptainIdentity none(&empty, ::lorvane::test::source_assets_dir());
    EXPECT_EQ(identity_drawn_rows(none, empty.table, 0, 56), 0);
    // Without icon files the disc stays empty but is drawn.
    CaptainIdentity bare(&stage.catalog, std::filesystem::path("/nonexistent-assets"));
    // The crest comes from the same missing folder, so there is no fallback image either.
    EXPECT_TRUE(bare.icon_for("MAGE").isNull());
    EXPECT_NEAR(identity_drawn_rows(bare, stage.catalog.table, 0, 56), 42, 2);
}

}  // namespace
}  // namespace lorvane::ui
