// The application style sheet on a real widget tree, the palette, and the
// glass panel of the painted widgets.
#include <QApplication>
#include <QIcon>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QWidget>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ui/shell/desktop_startup.h"
#include "ui/theme/style.h"
#include "ui/theme/theme.h"

namespace lorvane::ui {
namespace {

// A Qt message handler is a plain function without a context argument, so the collected lines need
// storage it can reach by itself. The list outlives a test, hence the clear() before use.
std::vector<std::string>& parse_warnings() {
    static std::vector<std::string> warnings;
    return warnings;
}

// Messages that do not match are swallowed, not passed to the previous handler, so this should
// stay installed only briefly.
void collect_parse_warnings(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains(QStringLiteral("Could not parse"))) parse_warnings().push_back(message.toStdString());
}

// Every object name the style sheet gives a look to.
struct StyledTree {
    QWidget top;
    // Borrowed pointers: the widgets belong to their Qt parents and go with `top`. Adding a name
    // twice would replace the pointer here but leave both widgets in the tree.
    std::map<QString, QWidget*> named;

    template <class W>
    W* add(const char* name, QWidget* parent = nullptr) {
        auto* widget = new W(parent != nullptr ? parent : &top);
        widget->setObjectName(QString::fromLatin1(name));
        named[QString::fromLatin1(name)] = widget;
        return widget;
    }

    // The order matters. Names are set before the sheet, so its name selectors match on the first
    // pass, and ensurePolished at the end resolves fonts and palettes even for widgets that were
    // never shown.
    StyledTree() {
        top.resize(800, 600);
        for (const char* name : {"brandMark", "brandTitle", "brandSubtitle", "title", "pageTitle", "eyebrow", "muted",
                                 "metric", "statusText", "livePill", "accountPill", "collectionMetricValue",
                                 "collectionStatus"}) {
            add<QLabel>(name)->setText(QStringLiteral("Label"));
        }
        for (const char* name : {"sidebar", "sidebarBrand", "sidebarFooter", "topbar", "topbarActionRail", "statusBar",
                                 "card", "toolbar", "artPanel", "featureBanner", "collectionInspector",
                                 "collectionDashboard", "collectionMetric"}) {
            add<QFrame>(name)->setGeometry(0, 0, 10, 10);
        }
        add<QFrame>("panel")->setGeometry(300, 200, 200, 120);
        auto* hero = add<QFrame>("advisorHero");
        // Carries the same object name as the plain eyebrow but sits inside the hero, so a rule
        // for the nested case can give it another colour. It needs a map key of its own, or it
        // would displace the first one.
        auto* hero_eyebrow = new QLabel(QStringLiteral("Hero"), hero);
        hero_eyebrow->setObjectName(QStringLiteral("eyebrow"));
        named[QStringLiteral("heroEyebrow")] = hero_eyebrow;
        add<QWidget>("appContent");
        add<QWidget>("page");
        add<QStackedWidget>("stack");
        add<QLabel>("plain")->setText(QStringLiteral("Plain"));
        add<QPushButton>("plainButton");
        add<QPushButton>("primary");
        auto* nav = add<QPushButton>("navButton");
        // Letters with straight stems leave pixels fully covered by the text colour. The search
        // for the brightest pixel depends on them, as smoothed edges alone would be dimmer.
        nav->setText(QStringLiteral("IIIIlllHHH"));
        nav->resize(220, 44);
        nav->setCheckable(true);
        nav->setChecked(true);
        add<QPushButton>("levelButton");
        add<QLineEdit>("input");
        add<QComboBox>("combo");
        add<QCheckBox>("check");
        add<QListWidget>("cardGallery");
        add<QTableWidget>("table");
        // Widgets without a set position share the top left corner. Stacking the panel above
        // everything else keeps the pixel sampled at (400, 260), its centre, free of other
        // widgets.
        for (auto& [name, widget] : named) widget->lower();
        named.at(QStringLiteral("panel"))->raise();
        top.setStyleSheet(application_style_sheet());
        for (auto& [name, widget] : named) widget->ensurePolished();
    }
    // An unknown name throws std::out_of_range instead of yielding a null widget.
    [[nodiscard]] QWidget& at(const char* name) const { return *named.at(QString::fromLatin1(name)); }
};

TEST(ApplicationStyle, GivesEveryNamedLookItsFontAndColours) {
    parse_warnings().clear();
    // Installed before the tree exists, because the sheet is parsed while the widgets are built
    // and polished. It is taken out again before the checks, so later messages reach the usual
    // handler.
    const QtMessageHandler previous = qInstallMessageHandler(collect_parse_warnings);
    StyledTree tree;
    tree.top.show();
    const QImage grab = tree.top.grab().toImage();
    qInstallMessageHandler(previous);
    // front() is evaluated only when the check fails, and then the list has an element.
    EXPECT_TRUE(parse_warnings().empty()) << parse_warnings().front();

    const QFont plain = tree.at("plain").font();
    EXPECT_EQ(plain.families(), (QStringList{QStringLiteral("Segoe UI Variable"), QStringLiteral("Segoe UI")}));
    EXPECT_EQ(plain.pixelSize(), 13);
    EXPECT_EQ(tree.at("plain").palette().color(QPalette::WindowText), QColor(0xed, 0xf2, 0xfb));

    const QFont mark = tree.at("brandMark").font();
    EXPECT_EQ(mark.families(), QStringList{QStringLiteral("Bahnschrift")});
    EXPECT_EQ(mark.pixelSize(), 11);
    EXPECT_EQ(mark.weight(), QFont::Bold);
    EXPECT_EQ(mark.letterSpacingType(), QFont::AbsoluteSpacing);
    // Qt keeps letter spacing as a fixed-point number with steps of 1/64, so 2.4 cannot come back
    // exactly.
    EXPECT_NEAR(mark.letterSpacing(), 2.4, 0.02);

    // Labels carry their text colour in WindowText, push buttons in ButtonText, which is why the
    // role can be chosen.
    const auto text_of = [&](const char* name, QPalette::ColorRole role = QPalette::WindowText) {
        return tree.at(name).palette().color(role).name().toStdString();
    };
    EXPECT_EQ(text_of("brandMark"), "#d5bc83");
    EXPECT_EQ(text_of("eyebrow"), "#d5bc83");
    EXPECT_EQ(text_of("heroEyebrow"), "#e6ca91");
    EXPECT_EQ(text_of("statusText"), "#aab6c9");
    EXPECT_EQ(tree.at("statusText").font().pixelSize(), 11);
    EXPECT_EQ(text_of("muted"), "#94a1b7");
    EXPECT_EQ(text_of("primary", QPalette::ButtonText), "#f0ddb4");
    EXPECT_EQ(tree.at("primary").font().weight(), QFont::DemiBold);
    // A checked state's colour shows only in the painting: the brightest
    // pixel of the caption.
    QWidget& nav = tree.at("navButton");
    const QImage caption = nav.grab().toImage();
    QColor brightest(Qt::black);
    for (int y = 0; y < caption.height(); ++y) {
        for (int x = 0; x < caption.width(); ++x) {
            const QColor pixel = caption.pixelColor(x, y);
            if (pixel.lightness() > brightest.lightness()) brightest = pixel;
        }
    }
    EXPECT_NEAR(brightest.red(), 0xff, 3);
    EXPECT_NEAR(brightest.green(), 0xf8, 3);
    EXPECT_NEAR(brightest.blue(), 0xe8, 3);

    // rgba(20,30,45,205) over the navy of the top level.
    const QColor centre = grab.pixelColor(400, 260);
    // The alpha of 205 is a share of 0.804. Over a navy of (8, 13, 21), red is 20 × 0.804 + 8 ×
    // 0.196 ≈ 17.6, green about 26.7 and blue about 40.3; the tolerance covers rounding.
    EXPECT_NEAR(centre.red(), 18, 2);
    EXPECT_NEAR(centre.green(), 27, 2);
    EXPECT_NEAR(centre.blue(), 40, 2);
}

// Puts back what the desktop start-up installs application-wide: the
// palette and the window icon (later tests read both through their widgets).
class PaletteRestore {
public:
    PaletteRestore() : saved_(QApplication::palette()), icon_(QApplication::windowIcon()) {}
    // Running in the destructor, the restore also happens when a failed ASSERT leaves the test
    // early.
    ~PaletteRestore() {
        QApplication::setPalette(saved_);
        QApplication::setWindowIcon(icon_);
    }
    // A copy would put the saved values back a second time, at the end of its own scope.
    PaletteRestore(const PaletteRestore&) = delete;
    PaletteRestore& operator=(const PaletteRestore&) = delete;

private:
    QPalette saved_;
    QIcon icon_;
};

// A widget without parent or sheet takes the application's palette, so it shows what was
// installed. The three groups are checked one by one because a palette can differ between them,
// and the grab shows that the colour is really painted.
void expect_navy_palette() {
    QWidget plain;
    plain.resize(40, 30);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(plain.palette().color(group, QPalette::Window), QColor(0x08, 0x0d, 0x15)) << group;
        EXPECT_EQ(plain.palette().color(group, QPalette::WindowText), QColor(0xed, 0xf2, 0xfb)) << group;
    }
    EXPECT_EQ(plain.grab().toImage().pixelColor(20, 15), QColor(0x08, 0x0d, 0x15));
}

TEST(ApplicationPalette, PaintsAPlainWindowNavyWithPaleText) {
    // The guard needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the palette changes.
    const PaletteRestore restore;
    configure_application_palette(*qApp);
    expect_navy_palette();
}

TEST(ApplicationPalette, IsInstalledByTheDesktopStartUp) {
    const PaletteRestore restore;
    // The start-up also sets the application's icon: later tests expect none.
    const QIcon icon = QApplication::windowIcon();
    // Starting from white rules out that a navy palette left by something earlier satisfies the
    // check.
    QApplication::setPalette(QPalette(Qt::white));
    configure_desktop_application(*qApp, std::nullopt);
    expect_navy_palette();
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    QApplication::setWindowIcon(icon);
}

TEST(ThemeRegistry, HoldsTheNavyGoldLook) {
    EXPECT_EQ(THEME.key, "navy-gold");
    EXPECT_EQ(THEME.stylesheet, QSS);
    EXPECT_EQ(THEME.gold, "#d5bc83");
    EXPECT_EQ(THEME.palette_roles.front().first, QPalette::Window);
    // Comparing addresses shows that the lookup ignores case and returns the registry's own entry,
    // not a copy.
    EXPECT_EQ(&THEME.class_theme("mage"), &THEME.classes()["MAGE"]);
    EXPECT_EQ(&THEME.class_theme("NEUTRAL"), &THEME.neutral());
}

TEST(PaintGlass, HighlightChangesTwoAlphasAndLeavesTheHairlinePen) {
    const GlassColours plain = glass_colours(false);
    const GlassColours lit = glass_colours(true);
    // Three stops with a fill and a sheen each, plus border and hairline, make eight pairs.
    // Exactly two may differ, and the alpha checks name them: the first fill stop (205 to 230) and
    // the border (48 to 120). The other six are thereby equal.
    std::vector<std::pair<QRgb, QRgb>> pairs;
    for (std::size_t i = 0; i < 3; ++i) {
        pairs.emplace_back(plain.fill[i].second, lit.fill[i].second);
        pairs.emplace_back(plain.sheen[i].second, lit.sheen[i].second);
    }
    pairs.emplace_back(plain.border, lit.border);
    pairs.emplace_back(plain.hairline, lit.hairline);
    int differing = 0;
    for (const auto& [a, b] : pairs) differing += a != b ? 1 : 0;
    EXPECT_EQ(differing, 2);
    EXPECT_EQ(qAlpha(plain.fill[0].second), 205);
    EXPECT_EQ(qAlpha(lit.fill[0].second), 230);
    EXPECT_EQ(qAlpha(plain.border), 48);
    EXPECT_EQ(qAlpha(lit.border), 120);

    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint_glass(painter, QRectF(0, 0, 200, 100));
    // paint_glass does not restore the painter. Code that draws after it starts with no brush and
    // the hairline pen, and this pins that down.
    EXPECT_EQ(painter.brush().style(), Qt::NoBrush);
    EXPECT_EQ(painter.pen().color(), QColor(226, 237, 231, 18));
    EXPECT_EQ(painter.pen().widthF(), 1.0);
    painter.end();
    // The corner pixel lies outside the rounded outline and stays transparent, while the middle
    // carries the fill.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(image.pixel(100, 50)), 200);
}

// A table cell's own background (a value tint) shows under the style sheet's
// item rules, and the selected cell takes the theme's selection instead.
TEST(ApplicationStyle, TableCellsKeepTheirOwnBackgrounds) {
    QWidget top;
    top.setStyleSheet(application_style_sheet());
    auto* table = new QTableWidget(2, 1, &top);
    for (int row = 0; row < 2; ++row) {
        auto* item = new QTableWidgetItem(QStringLiteral("53.8%"));
        item->setBackground(QColor(0x1e, 0x49, 0x3f));
        table->setItem(row, 0, item);
    }
    table->resize(300, 200);
    top.resize(300, 200);
    top.show();
    // Making the cell current also selects it, so row 1 shows the selection and row 0 stays as the
    // unselected comparison.
    table->setCurrentCell(1, 0);
    QCoreApplication::processEvents();
    const QImage grab = table->viewport()->grab().toImage();
    // visualItemRect answers in viewport coordinates, which is why the viewport is grabbed and not
    // the whole table. The sample lies 3 pixels inside the left edge to hit background rather than
    // text.
    const auto left_of = [&](int row) {
        const QRect cell = table->visualItemRect(table->item(row, 0));
        return QColor(grab.pixel(cell.left() + 3, cell.center().y()));
    };
    EXPECT_EQ(left_of(0), QColor(0x1e, 0x49, 0x3f));
    EXPECT_EQ(left_of(1), QColor(0x25, 0x2d, 0x40));
}

}  // namespace
}  // namespace lorvane::ui
