#include "ui/fealt/player_book.h"

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/fixtures.h"

namespace lorvane::ui {
namespace {

// An assets folder with solid-colour atlases (and, unless told, the neutral
// book) plus a static book for the fallback.
class BookTestAssets {
public:
    explicit BookTestAssets(bool with_neutral = true) {
        const QString modular = dir_.filePath(QStringLiteral("fealt_book/modular"));
        QDir().mkpath(modular);
        if (with_neutral) write(modular + QStringLiteral("/neutral.png"), QColor(128, 128, 128));
        write(modular + QStringLiteral("/mage.png"), QColor(0, 0, 255));
        write(modular + QStringLiteral("/warrior.png"), QColor(255, 0, 0));
        write(modular + QStringLiteral("/pandaren.png"), QColor(0, 255, 0));
        write(dir_.filePath(QStringLiteral("fealt_book/book-atlas.png")), QColor(200, 100, 0));
        write(dir_.filePath(QStringLiteral("fealt_book/book-atlas-list.png")), QColor(0, 100, 200));
    }
    [[nodiscard]] std::filesystem::path path() const { return dir_.path().toStdString(); }

private:
    static void write(const QString& file, const QColor& colour) {
        QImage image(317, 198, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(file));
    }
    QTemporaryDir dir_;
};

Value book_test_profile(const char* player, bool own, const char* decks) {
    return Value::map({{"player", parse_json(player)},
                       {"decks", parse_json(decks)},
                       {"available", Value(true)},
                       {"is_self", Value(own)},
                       {"data_source", Value("publication")},
                       {"games", Value(0)},
                       {"wins", Value(0)},
                       {"losses", Value(0)}});
}

// Two qualified decks (the Mage ranks first) and one that does not qualify.
const char* const BOOK_TEST_DECKS = R"([
  {"name": "Zoo Warlock", "class_name": "WARLOCK", "games": 40, "winrate": 0.6, "wins": 24, "losses": 16,
   "matchups": [{"name": "Big Priest", "class_name": "PRIEST", "wins": 6, "losses": 1, "games": 7, "winrate": 0.857},
                {"name": "Aggro Hunter", "wins": 4, "losses": 1, "games": 5, "winrate": 0.8},
                {"name": "Control Warrior", "class_name": "WARRIOR", "wins": 3, "losses": 1, "games": 4, "winrate": 0.75}]},
  {"name": "Big Mage", "class_name": "MAGE", "games": 30, "winrate": 0.7, "wins": 21, "losses": 9, "matchups": []},
  {"name": "Tiny Rogue", "class_name": "ROGUE", "games": 5, "winrate": 0.8, "wins": 4, "losses": 1, "matchups": []}
])";

QString book_plain(const QString& tooltip) { return QTextDocumentFragment::fromHtml(tooltip).toPlainText(); }

TEST(FealtPlayerBook, GeometryAtEverySize) {
    const BookTestAssets assets;
    FealtPlayerProfile book(nullptr, assets.path());
    book.show();
    book.render(book_test_profile(R"({"id": "7", "status": "none"})", false, BOOK_TEST_DECKS), "Captain",
                "Diamond 5");
    EXPECT_EQ(book.objectName(), "fealtPlayerProfile");
    EXPECT_EQ(book.accessibleName(), "Living Logbook player profile");
    EXPECT_EQ(book.sizeHint(), QSize(1100, 688));
    struct Case {
        QSize size;
        QRect name;
        QRect tabs;
        QRect row2;
    };
    for (const Case& c : std::vector<Case>{
             {{1100, 688}, {116, 102, 338, 42}, {105, 264, 390, 98}, {584, 519, 423, 66}},
             {{1586, 992}, {167, 147, 488, 60}, {152, 380, 562, 142}, {842, 749, 610, 95}},
             {{800, 900}, {84, 274, 246, 30}, {77, 391, 283, 72}, {425, 578, 308, 48}},
         }) {
        book.resize(c.size);
        EXPECT_EQ(book.player_name_label()->geometry(), c.name) << c.size.width();
        EXPECT_EQ(book.tabs()->geometry(), c.tabs) << c.size.width();
        EXPECT_EQ(book.matchup_row(2)->geometry(), c.row2) << c.size.width();
    }
    // Letterboxed at 800 x 900: small labels stop at 8 px.
    EXPECT_EQ(book.metric_label(0)->font_px(), 8);
    EXPECT_EQ(book.metric_label(0)->font().pixelSize(), 8);
    EXPECT_EQ(book.rank_label()->font_px(), 24);
    EXPECT_TRUE(book.rank_label()->font().bold());
    // Any size keeps every control at least 1 x 1 and fonts at 8 px.
    book.resize(3, 2);
    EXPECT_GE(book.matchup_row(0)->width(), 1);
    EXPECT_GE(book.context_label()->height(), 1);
    EXPECT_EQ(book.title_label()->font().pixelSize(), 8);
}

TEST(FealtPlayerBook, TilesSelectionAndTexts) {
    const BookTestAssets assets;
    FealtPlayerProfile book(nullptr, assets.path());
    book.show();
    const Value profile = book_test_profile(R"({"id": "7", "status": "none"})", false, BOOK_TEST_DECKS);
    book.render(profile, "Captain", "Diamond 5");
    DeckTabs* tabs = book.tabs();
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->currentRow(), 0);
    EXPECT_EQ(book.deck_name(), QString("Big Mage"));
    EXPECT_EQ(book.art_signature(), (std::array<std::string, 3>{"MAGE", "WARLOCK", "NEUTRAL"}));
    EXPECT_EQ(tabs->tile(1)->accessibleName(), "Select Zoo Warlock");
    EXPECT_EQ(book_plain(tabs->tile(1)->toolTip()), "Zoo Warlock \u00b7 Select to explore matchups");
    EXPECT_TRUE(tabs->tile(0)->isChecked());
    EXPECT_TRUE(tabs->tile(2)->isHidden());

    QTest::mouseClick(tabs->tile(1), Qt::LeftButton);
    EXPECT_EQ(tabs->currentRow(), 1);
    EXPECT_EQ(book.deck_name(), QString("Zoo Warlock"));
    EXPECT_EQ(book.title_label()->full_text(), "ZOO WARLOCK");
    EXPECT_EQ(book.matchup_row(0)->accessibleName(), "Big Priest: 86%, 7 games");
    EXPECT_TRUE(tabs->tile(1)->isChecked());
    EXPECT_FALSE(tabs->tile(0)->isChecked());

    // An unqualified deck chosen from outside stays selected across renders,
    // with no tile checked, until a tile is clicked.
    book.select_deck(QString("Tiny Rogue"));
    EXPECT_EQ(tabs->currentRow(), -1);
    book.render(profile, "Captain", "Diamond 5");
    EXPECT_EQ(book.deck_name(), QString("Tiny Rogue"));
    EXPECT_EQ(tabs->currentRow(), -1);
    EXPECT_FALSE(tabs->tile(0)->isChecked() || tabs->tile(1)->isChecked());
    QTest::mouseClick(tabs->tile(0), Qt::LeftButton);
    book.render(profile, "Captain", "Diamond 5");
    EXPECT_EQ(book.deck_name(), QString("Big Mage"));

    // Fixed texts.
    const auto labels = book.findChildren<BookLabel*>();
    const auto has_label = [&](const QString& text, const QString& tooltip) {
        return std::any_of(labels.begin(), labels.end(), [&](BookLabel* label) {
            return label->full_text() == text && (tooltip.isNull() || label->toolTip() == tooltip);
        });
    };
    EXPECT_TRUE(has_label("TOP 3 QUALIFIED DECKS", "At least 20 games and a win rate strictly above 50%."));
    EXPECT_TRUE(has_label("WIN RATE", QString()));
    EXPECT_EQ(book.context_label()->toolTip(),
              "Ranked by min(games, 50) \u00d7 (win rate \u2212 50%). These rows are informational.");
    EXPECT_EQ(book.deck_list_button()->accessibleName(), "All player decks");
    EXPECT_EQ(book.back_action()->text(), "\u2039 Players");
    // Labels never read markup.
    EXPECT_EQ(book.title_label()->textFormat(), Qt::PlainText);
}

TEST(FealtPlayerBook, UnrevealedPlayer) {
    const BookTestAssets assets;
    FealtPlayerProfile book(nullptr, assets.path());
    book.show();
    book.render(book_test_profile(R"({"id": "8"})", false,
                                  R"([{"name": "Tiny Rogue", "class_name": "ROGUE", "games": 5, "winrate": 0.8}])"),
                "Nobody", "");
    DeckTabs* tabs = book.tabs();
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_EQ(tabs->currentRow(), -1);
    DeckTile* tile = tabs->tile(0);
    EXPECT_TRUE(tile->placeholder());
    EXPECT_FALSE(tile->isHidden());
    EXPECT_FALSE(tile->isEnabled());
    EXPECT_EQ(tile->accessibleName(), "Unrevealed \u00b7 no qualifying decks");
    EXPECT_EQ(tile->toolTip(), "Your identity appears when a deck qualifies: 20+ games and win rate above 50%.");
    EXPECT_TRUE(tabs->tile(1)->isHidden());
    EXPECT_TRUE(tabs->tile(2)->isHidden());
    EXPECT_EQ(book.art_signature(), (std::array<std::string, 3>{"NEUTRAL", "NEUTRAL", "NEUTRAL"}));
    EXPECT_FALSE(book.deck_name().has_value());
}

// Over a plain grey book every seat, ring and disc is the book's own
// painting: an unrevealed player shows the placeholder's seat alone, with
// bare page where the hidden tiles, the emblem and the empty opponents'
// rows would be; a player with decks gets a seat per tile, the emblem's ring
// and a disc per defeated opponent.
TEST(FealtPlayerBook, EmptySlotsShowTheBarePage) {
    const BookTestAssets assets;
    FealtPlayerProfile book(nullptr, assets.path());
    book.show();
    book.resize(1586, 992);
    const QColor page(128, 128, 128);
    const auto painted_in = [&book, &page](const QRect& area) {
        QImage image(1586, 992, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        book.render(&image);
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) count += image.pixelColor(x, y) != page ? 1 : 0;
        }
        return count;
    };
    const QRect emblem_ring(148, 585, 83, 83);
    const auto tile_area = [&book](int i) { return book.tabs()->tile(i)->geometry().translated(book.tabs()->pos()); };
    const auto row_area = [](int i) { return QRect(842, 537 + 106 * i, 610, 95); };

    book.render(book_test_profile(R"({"id": "8"})", false,
                                  R"([{"name": "Tiny Rogue", "class_name": "ROGUE", "games": 5, "winrate": 0.8}])"),
                "Nobody", "");
    ASSERT_TRUE(book.tabs()->tile(0)->placeholder());
    EXPECT_GT(painted_in(tile_area(0)), 1000);
    EXPECT_EQ(painted_in(tile_area(1)), 0);
    EXPECT_EQ(painted_in(tile_area(2)), 0);
    EXPECT_EQ(painted_in(emblem_ring), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(painted_in(row_area(i)), 0) << "row " << i;

    book.render(book_test_profile(R"({"id": "7"})", false, BOOK_TEST_DECKS), "Captain", "R");
    ASSERT_EQ(book.tabs()->count(), 2);
    EXPECT_GT(painted_in(tile_area(0)), 1000);
    EXPECT_GT(painted_in(tile_area(1)), 1000);
    EXPECT_EQ(painted_in(tile_area(2)), 0);
    EXPECT_GT(painted_in(emblem_ring), 100);
    // The selected Mage deck has no defeated opponents; the Warlock has three.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(painted_in(row_area(i)), 0) << "row " << i;
    book.select_deck(QStringLiteral("Zoo Warlock"));
    for (int i = 0; i < 3; ++i) EXPECT_GT(painted_in(QRect(868, 546 + 106 * i, 76, 76)), 1000) << "row " << i;

    // The shipped book's art holds no seat of its own there either: the
    // opponents' rows are parchment and the hidden tiles' shelf is one tone.
    FealtPlayerProfile shipped(nullptr, ::lorvane::test::source_assets_dir());
    shipped.show();
    shipped.resize(1586, 992);
    shipped.render(book_test_profile(R"({"id": "8"})", false,
                                     R"([{"name": "Tiny Rogue", "class_name": "ROGUE", "games": 5, "winrate": 0.8}])"),
                   "Nobody", "");
    QImage image(1586, 992, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    shipped.render(&image);
    for (int i = 0; i < 3; ++i) {
        int darkest = 255;
        for (int y = 550 + 106 * i; y < 618 + 106 * i; ++y) {
            for (int x = 872; x < 940; ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
        }
        EXPECT_GT(darkest, 120) << "row " << i;
    }
    for (int i = 1; i < 3; ++i) {
        const QRect tile = shipped.tabs()->tile(i)->geometry().translated(shipped.tabs()->pos());
        int low = 255;
        int high = 0;
        for (int y = tile.top(); y <= tile.bottom(); ++y) {
            for (int x = tile.left(); x <= tile.right(); ++x) {
                low = std::min(low, qGray(image.pixel(x, y)));
                high = std::max(high, qGray(image.pixel(x, y)));
            }
        }
        EXPECT_LT(high - low, 8) << "tile " << i;
    }
}

TEST(FealtPlayerBook, Intents) {
    const BookTestAssets assets;
    FealtPlayerProfile book(nullptr, assets.path());
    book.show();
    QSignalSpy fealt(&book, &FealtPlayerProfile::fealtRequested);
    QSignalSpy back(&book, &FealtPlayerProfile::backRequested);
    QSignalSpy list(&book, &FealtPlayerProfile::deckListRequested);
    struct Case {
        const char* player;
        bool expected;
    };
    for (const Case& c : std::vector<Case>{{R"({"id": 41, "status": "accepted"})", false},
                                           {R"({"id": "42", "status": "pending"})", true},
                                           {R"({"id": "43"})", true}}) {
        book.render(book_test_profile(c.player, false, BOOK_TEST_DECKS), "P", "R");
        ASSERT_FALSE(book.fealt_action()->isHidden());
        QTest::mouseClick(book.fealt_action(), Qt::LeftButton);
    }
    ASSERT_EQ(fealt.count(), 3);
    EXPECT_EQ(fealt.at(0).at(0).toString(), "41");
    EXPECT_FALSE(fealt.at(0).at(1).toBool());
    EXPECT_EQ(fealt.at(1).at(0).toString(), "42");
    EXPECT_TRUE(fealt.at(1).at(1).toBool());
    EXPECT_TRUE(fealt.at(2).at(1).toBool());

    book.render(book_test_profile(R"({"id": "1001"})", true, BOOK_TEST_DECKS), "Me", "R");
    EXPECT_TRUE(book.fealt_action()->isHidden());

    QTest::mouseClick(book.back_action(), Qt::LeftButton);
    QTest::mouseClick(book.deck_list_button(), Qt::LeftButton);
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(list.count(), 1);
}

TEST(FealtPlayerBook, FittingAndPainting) {
    const BookTestAssets assets;
    FealtPlayerProfile book(nullptr, assets.path());
    book.show();
    book.resize(1586, 992);
    book.render(book_test_profile(R"({"id": "7"})", false, BOOK_TEST_DECKS), "Captain", "R");
    // A very long rate shrinks, but not below 8 px.
    book.rate_label()->set_full_text(QString(200, QLatin1Char('9')));
    book.resize(1585, 992);
    EXPECT_EQ(book.rate_label()->font_px(), 8);
    book.rate_label()->set_full_text("5%");
    book.resize(1586, 992);
    EXPECT_EQ(book.rate_label()->font_px(), 78);

    // The period caption of a published book reads whole at the design size
    // and at a smaller book: it steps down before it would be elided.
    for (const QSize size : {QSize(1586, 992), QSize(1100, 688)}) {
        book.resize(size);
        const auto labels = book.findChildren<BookLabel*>();
        const auto period = std::find_if(labels.begin(), labels.end(), [](BookLabel* label) {
            return label->full_text() == QString::fromUtf8("PUBLISHED \u00b7 ALL AVAILABLE RESULTS");
        });
        ASSERT_NE(period, labels.end());
        EXPECT_EQ((*period)->text(), (*period)->full_text()) << size.width();
        EXPECT_LE(QFontMetrics((*period)->font()).horizontalAdvance((*period)->full_text()), (*period)->width());
    }
    book.resize(1586, 992);

    // A name with a tag shrinks both parts together, not below 10.
    PlayerName* name = book.player_name_label();
    book.render(book.data(), "Short", "R");
    EXPECT_EQ(name->painted_size(), 44);
    book.render(book.data(), QString(60, QLatin1Char('W')) + "#12345", "R");
    EXPECT_EQ(name->painted_size(), 10);
    book.render(book.data(), "Captain Longname of the Seas#12345", "R");
    EXPECT_GT(name->painted_size(), 10);
    EXPECT_LT(name->painted_size(), 44);

    // The themed book: the Mage hero zone and neutral elsewhere.
    QImage image(1586, 992, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    book.render(&image);
    EXPECT_EQ(image.pixelColor(1350, 480), QColor(128, 128, 128));
    EXPECT_EQ(image.pixelColor(820, 300).blue(), 255);
}

TEST(FealtPlayerBook, StaticBookAndPandarenEmblem) {
    const BookTestAssets bare(false);
    FealtPlayerProfile book(nullptr, bare.path());
    book.show();
    book.resize(1586, 992);
    book.render(book_test_profile(R"({"id": "9"})", false,
                                  R"([{"name": "Drunken Monk", "class_name": "Monk", "games": 30, "winrate": 0.7}])"),
                "Panda", "R");
    EXPECT_FALSE(book.themed());
    EXPECT_EQ(book.art_signature(), (std::array<std::string, 3>{"PANDAREN", "NEUTRAL", "NEUTRAL"}));
    QImage image(1586, 992, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    book.render(&image);
    EXPECT_EQ(image.pixelColor(700, 900), QColor(200, 100, 0));   // static book
    EXPECT_EQ(image.pixelColor(1470, 720), QColor(0, 100, 200));  // its deck-list strip
    EXPECT_EQ(image.pixelColor(189, 626), QColor(0, 255, 0));     // emblem from the Pandaren atlas
}

// The kept background follows every change it shows: a repaint of the same
// state is the same picture, another selection or size paints anew.
TEST(FealtPlayerBook, KeptBackgroundFollowsSelectionAndSize) {
    const BookTestAssets assets;
    FealtPlayerProfile book(nullptr, assets.path());
    book.resize(1586, 992);
    book.render(book_test_profile(R"({"id": "7", "status": "none"})", false, R"([
  {"name": "Big Mage", "class_name": "MAGE", "games": 30, "winrate": 0.7, "wins": 21, "losses": 9, "matchups": []},
  {"name": "Mist Monk", "class_name": "MONK", "games": 25, "winrate": 0.6, "wins": 15, "losses": 10, "matchups": []}
])"),
                "Captain", "Diamond 5");
    const auto paint = [&book](QSize size) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        book.render(&image);
        return image;
    };
    // The emblem beside the title, away from the live texts.
    const QRect emblem(140, 580, 100, 95);
    const QImage first = paint(QSize(1586, 992));
    EXPECT_NE(first.pixelColor(189, 626), QColor(0, 255, 0));
    EXPECT_EQ(paint(QSize(1586, 992)).copy(emblem), first.copy(emblem));
    book.select_deck(QStringLiteral("Mist Monk"));
    const QImage monk = paint(QSize(1586, 992));
    EXPECT_EQ(monk.pixelColor(189, 626), QColor(0, 255, 0));  // the Pandaren emblem
    book.select_deck(QStringLiteral("Big Mage"));
    EXPECT_EQ(paint(QSize(1586, 992)).copy(emblem), first.copy(emblem));
    book.resize(793, 496);
    const QImage half = paint(QSize(793, 496));
    EXPECT_EQ(half.pixelColor(410, 150).blue(), 255);  // the Mage hero zone at half scale
}

// A deck tile or label painted whole onto an image keeps its pixels with the
// pixels under it (from the second of two equal paints) and copies them back
// while neither changes: the picture is the one a direct paint makes (an
// unpremultiplied target always paints directly; every picture here is
// opaque, so it holds the same values).
TEST(FealtPlayerBook, TilesAndLabelsCopyKeptPixelsOnlyOverUnchangedGround) {
    const BookTestAssets assets;
    FealtPlayerProfile book(nullptr, assets.path());
    book.resize(1586, 992);
    book.render(book_test_profile(R"({"id": "7", "status": "none"})", false, BOOK_TEST_DECKS), "Captain",
                "Diamond 5");
    const auto kept = [&book] {
        std::int64_t sum = 0;
        for (int i = 0; i < 3; ++i) sum += book.tabs()->tile(i)->kept_paints();
        return sum;
    };
    // Without the widget's own background fill: the ground stays under it.
    const auto on_image = [](QWidget& widget, const QColor& ground) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(ground);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const auto on_direct = [](QWidget& widget, const QColor& ground) {
        QImage image(widget.size(), QImage::Format_ARGB32);
        image.fill(ground);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    // The first paint after the texts change draws the large rate text a few
    // levels off the later paints: nothing of it is kept.
    const QImage first = on_image(book, Qt::black);
    const QImage second = on_image(book, Qt::black);
    EXPECT_EQ(kept(), 0);
    const QImage third = on_image(book, Qt::black);
    const QImage fourth = on_image(book, Qt::black);
    EXPECT_EQ(kept(), 4);  // the two qualified decks' tiles, twice
    EXPECT_GE(book.rate_label()->kept_paints(), 1);
    EXPECT_EQ(fourth, third);
    EXPECT_EQ(third, second);
    EXPECT_EQ(on_direct(book, Qt::black), fourth);

    // Another selection changes the tiles and the book under them.
    book.select_deck(QStringLiteral("Zoo Warlock"));
    (void)on_direct(book, Qt::black);
    const QImage warlock = on_image(book, Qt::black);
    EXPECT_EQ(kept(), 4);
    EXPECT_NE(warlock, fourth);
    EXPECT_EQ(on_direct(book, Qt::black), warlock);
    EXPECT_EQ(on_image(book, Qt::black), warlock);
    EXPECT_EQ(on_image(book, Qt::black), warlock);
    EXPECT_EQ(kept(), 6);

    // The tabs alone over other ground: same tiles, other pixels under them.
    DeckTabs& tabs = *book.tabs();
    const QImage red = on_image(tabs, Qt::red);
    EXPECT_EQ(on_image(tabs, Qt::red), red);
    EXPECT_EQ(on_image(tabs, Qt::red), red);
    EXPECT_EQ(kept(), 8);
    const QImage blue = on_image(tabs, Qt::blue);
    EXPECT_EQ(kept(), 8);
    EXPECT_EQ(blue, on_direct(tabs, Qt::blue));
    EXPECT_NE(blue, red);
}

}  // namespace
}  // namespace lorvane::ui
