// Draws the Fealt player book's artwork with QPainter only (no outside images
// or fonts). Every modular atlas shows the whole logbook in the same 1586 x 992
// composition; only the three decorative zones (the hero scene at the top
// left, the desk props at the bottom left and the compass ring at the top
// right) take the class's accent, and the compass aperture stays dark.
// Deterministic: the same build of Qt writes the same files.
//
//   fealt_art <assets folder>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>
#include <utility>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int W = 1586;
constexpr int H = 992;

const QColor NIGHT(7, 17, 27);
const QColor LEATHER(58, 34, 22);
const QColor LEATHER_DARK(34, 19, 12);
const QColor PARCHMENT(226, 206, 164);
const QColor PARCHMENT_EDGE(186, 156, 108);
const QColor GOLD(214, 176, 96);
const QColor INK_PANEL(16, 29, 43);

struct Lcg {
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

QColor with_alpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// The book itself: desk, leather cover, two pages (the left a dark chart, the
// right a dark compass field over a parchment ledger) and the bookmark tab.
void paint_book(QPainter& p, bool list_tab_lit) {
    QLinearGradient desk(0, 0, 0, H);
    desk.setColorAt(0, QColor(20, 28, 38));
    desk.setColorAt(1, QColor(10, 14, 20));
    p.fillRect(QRect(0, 0, W, H), desk);

    QPainterPath cover;
    cover.addRoundedRect(QRectF(70, 30, 1400, 940), 26, 26);
    QLinearGradient leather(0, 30, 0, 970);
    leather.setColorAt(0, LEATHER);
    leather.setColorAt(1, LEATHER_DARK);
    p.fillPath(cover, leather);
    p.setPen(QPen(with_alpha(GOLD, 150), 3));
    p.drawRoundedRect(QRectF(84, 44, 1372, 912), 20, 20);

    // Left page: a dark chart panel with a fine gold frame.
    QPainterPath left;
    left.addRoundedRect(QRectF(110, 56, 690, 886), 14, 14);
    QLinearGradient chart(0, 56, 0, 942);
    chart.setColorAt(0, QColor(18, 33, 49));
    chart.setColorAt(1, QColor(11, 21, 32));
    p.fillPath(left, chart);
    p.setPen(QPen(with_alpha(GOLD, 110), 1.5));
    p.drawRoundedRect(QRectF(124, 70, 662, 858), 10, 10);
    // The details panel's rules. The deck tiles draw their own seats and the
    // book rings the selected deck's emblem, so no empty seat or ring shows.
    p.setPen(QPen(with_alpha(GOLD, 120), 1.2));
    p.drawLine(QPointF(157, 560), QPointF(714, 560));
    p.drawLine(QPointF(262, 655), QPointF(700, 655));

    // Right page: the dark compass field above the parchment ledger.
    QPainterPath right;
    right.addRoundedRect(QRectF(820, 56, 630, 886), 14, 14);
    p.fillPath(right, QColor(14, 26, 40));
    QPainterPath ledger;
    ledger.addRoundedRect(QRectF(832, 528, 606, 400), 10, 10);
    QLinearGradient paper(0, 528, 0, 928);
    paper.setColorAt(0, PARCHMENT);
    paper.setColorAt(1, mix(PARCHMENT, PARCHMENT_EDGE, 0.6));
    p.fillPath(ledger, paper);
    // The ledger's rules between the opponents' rows; each row paints its own
    // disc when it holds an opponent, so an empty row stays plain paper.
    p.setPen(QPen(with_alpha(QColor(90, 66, 40), 150), 1.2));
    for (int i = 1; i < 3; ++i) p.drawLine(QPointF(860, 537 + 106.0 * i - 4), QPointF(1430, 537 + 106.0 * i - 4));
    // The spine between the pages.
    QLinearGradient spine(790, 0, 830, 0);
    spine.setColorAt(0, QColor(0, 0, 0, 0));
    spine.setColorAt(0.5, QColor(0, 0, 0, 170));
    spine.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(790, 40, 40, 920), spine);

    // The deck-list bookmark at the right edge.
    QPainterPath tab;
    tab.addRoundedRect(QRectF(1462, 374, 118, 362), 12, 12);
    p.fillPath(tab, list_tab_lit ? QColor(86, 50, 34) : QColor(60, 36, 26));
    p.setPen(QPen(with_alpha(GOLD, list_tab_lit ? 220 : 140), 2));
    p.drawRoundedRect(QRectF(1470, 382, 102, 346), 9, 9);
    p.setPen(Qt::NoPen);
}

// The class-themed decorations, each kept inside its zone.
void paint_zones(QPainter& p, const QColor& accent, std::uint32_t seed) {
    Lcg lcg{seed};
    // Hero scene: an accent sky over mountains and a standard.
    p.save();
    QPainterPath hero;
    hero.addPolygon(QPolygonF({QPointF(100, 55), QPointF(780, 55), QPointF(875, 150), QPointF(875, 475),
                               QPointF(780, 495), QPointF(720, 465), QPointF(720, 375), QPointF(100, 375)}));
    hero.closeSubpath();
    p.setClipPath(hero);
    QLinearGradient sky(0, 55, 0, 495);
    sky.setColorAt(0, mix(NIGHT, accent, 0.38));
    sky.setColorAt(0.7, mix(NIGHT, accent, 0.14));
    sky.setColorAt(1, NIGHT);
    p.fillRect(QRect(100, 55, 775, 440), sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 70; ++i) {
        const double x = 100 + lcg.next() * 775;
        const double y = 55 + lcg.next() * 260;
        const double r = 0.8 + lcg.next() * 1.8;
        p.setBrush(with_alpha(mix(accent, QColor(255, 255, 255), 0.6), 120 + static_cast<int>(lcg.next() * 120)));
        p.drawEllipse(QPointF(x, y), r, r);
    }
    QPainterPath ridge;
    ridge.moveTo(100, 495);
    double x = 100;
    while (x < 880) {
        ridge.lineTo(x, 330 + lcg.next() * 90);
        x += 40 + lcg.next() * 50;
    }
    ridge.lineTo(880, 495);
    ridge.closeSubpath();
    p.fillPath(ridge, mix(NIGHT, accent, 0.12));
    // A medallion behind the name (the book cuts the Pandaren emblem from it).
    QRadialGradient medal(QPointF(455, 190), 88);
    medal.setColorAt(0, mix(accent, QColor(255, 250, 230), 0.35));
    medal.setColorAt(0.8, mix(accent, NIGHT, 0.35));
    medal.setColorAt(1, mix(accent, NIGHT, 0.7));
    p.setBrush(medal);
    p.drawEllipse(QPointF(455, 190), 88, 88);
    p.setBrush(mix(accent, NIGHT, 0.75));
    QPainterPath mark;
    for (int i = 0; i < 10; ++i) {
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const double radius = (i % 2 == 0) ? 58 : 24;
        const QPointF q(455 + radius * std::cos(angle), 190 + radius * std::sin(angle));
        if (i == 0) {
            mark.moveTo(q);
        } else {
            mark.lineTo(q);
        }
    }
    mark.closeSubpath();
    p.drawPath(mark);
    // The standard on the ridge at the right of the name.
    p.setBrush(mix(accent, QColor(255, 255, 255), 0.15));
    QPainterPath banner;
    banner.moveTo(770, 150);
    banner.lineTo(840, 150);
    banner.lineTo(840, 270);
    banner.lineTo(805, 245);
    banner.lineTo(770, 270);
    banner.closeSubpath();
    p.drawPath(banner);
    p.setPen(QPen(mix(accent, QColor(0, 0, 0), 0.5), 5));
    p.drawLine(QPointF(766, 140), QPointF(766, 420));
    p.restore();

    // Desk props: candle glow, inkpot and a quill, all inside the left
    // page's frame (its edge lies near x 170 and its floor near y 900).
    p.save();
    p.setClipRect(QRect(0, 685, 780, 280));
    QRadialGradient glow(QPointF(250, 790), 120);
    glow.setColorAt(0, with_alpha(accent, 170));
    glow.setColorAt(1, with_alpha(accent, 0));
    p.fillRect(QRect(0, 685, 780, 280), glow);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 216, 190));
    p.drawRoundedRect(QRectF(232, 790, 36, 100), 6, 6);
    p.setBrush(mix(accent, QColor(255, 240, 200), 0.5));
    QPainterPath flame;
    flame.moveTo(250, 752);
    flame.cubicTo(265, 772, 264, 786, 250, 790);
    flame.cubicTo(236, 786, 235, 772, 250, 752);
    p.drawPath(flame);
    p.setBrush(mix(accent, QColor(0, 0, 0), 0.55));
    p.drawEllipse(QRectF(200, 870, 100, 30));
    p.setBrush(mix(accent, QColor(0, 0, 0), 0.35));
    p.drawRoundedRect(QRectF(580, 830, 100, 60), 14, 14);
    p.setPen(QPen(mix(accent, QColor(255, 255, 255), 0.3), 4));
    p.drawLine(QPointF(615, 832), QPointF(710, 705));
    p.setPen(Qt::NoPen);
    p.restore();

    // Compass: a ring of accent around the aperture and its compass rose
    // points; the aperture itself is left to the book's shade.
    p.save();
    QPainterPath field;
    field.addRect(QRectF(860, 70, 545, 465));
    QPainterPath aperture;
    aperture.addEllipse(QRectF(1010, 215, 250, 210));
    p.setClipPath(field.subtracted(aperture));
    QRadialGradient halo(QPointF(1135, 320), 260);
    halo.setColorAt(0.45, with_alpha(accent, 150));
    halo.setColorAt(1, with_alpha(accent, 0));
    p.fillRect(QRect(860, 70, 545, 465), halo);
    p.setPen(QPen(mix(accent, QColor(255, 240, 200), 0.4), 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1000, 205, 270, 230));
    p.setPen(QPen(mix(accent, QColor(0, 0, 0), 0.3), 2));
    p.drawEllipse(QRectF(975, 180, 320, 280));
    p.setPen(Qt::NoPen);
    p.setBrush(mix(accent, QColor(255, 255, 255), 0.25));
    for (int i = 0; i < 8; ++i) {
        const double angle = i * M_PI / 4;
        const double outer = (i % 2 == 0) ? 200 : 165;
        const QPointF tip(1135 + outer * std::cos(angle), 320 + outer * 0.85 * std::sin(angle));
        const QPointF left(1135 + 140 * std::cos(angle - 0.12), 320 + 140 * 0.85 * std::sin(angle - 0.12));
        const QPointF right(1135 + 140 * std::cos(angle + 0.12), 320 + 140 * 0.85 * std::sin(angle + 0.12));
        p.drawPolygon(QPolygonF({tip, left, right}));
    }
    p.restore();
}

QImage book_image(const QColor& accent, std::uint32_t seed, bool themed, bool list_tab_lit) {
    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    paint_book(p, list_tab_lit);
    if (themed) paint_zones(p, accent, seed);
    p.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

// The captain register: an unrolled scroll over the whole page, with the
// player list on the left sheet and the dossier on the right.
QImage scroll_image() {
    constexpr int SW = 1600;
    constexpr int SH = 900;
    QImage image(SW, SH, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient desk(0, 0, 0, SH);
    desk.setColorAt(0, QColor(22, 18, 30));
    desk.setColorAt(1, QColor(10, 9, 16));
    p.fillRect(QRect(0, 0, SW, SH), desk);
    const auto sheet = [&](QRectF r) {
        QPainterPath path;
        path.addRoundedRect(r, 18, 18);
        QLinearGradient g(0, r.top(), 0, r.bottom());
        g.setColorAt(0, QColor(44, 30, 48));
        g.setColorAt(1, QColor(26, 18, 30));
        p.fillPath(path, g);
        p.setPen(QPen(QColor(156, 122, 89, 200), 3));
        p.drawPath(path);
        p.setPen(QPen(QColor(156, 122, 89, 110), 1.2));
        p.drawRoundedRect(r.adjusted(12, 12, -12, -12), 12, 12);
    };
    sheet(QRectF(0.04 * SW, 0.012 * SH, 0.52 * SW, 0.95 * SH));
    sheet(QRectF(0.575 * SW, 0.04 * SH, 0.41 * SW, 0.9 * SH));
    // Rollers at the top and bottom of each sheet.
    p.setPen(Qt::NoPen);
    for (const double x : {0.03, 0.565}) {
        const double width = x < 0.1 ? 0.54 : 0.43;
        // The top rollers stay clear above the mode plates, which start at
        // 2.4% of the height: they rise partly out of the picture.
        for (const auto& [y, thickness] : {std::pair{-6.0 / SH, 18.0}, std::pair{0.955, 30.0}}) {
            QLinearGradient roll(0, y * SH, 0, y * SH + thickness);
            roll.setColorAt(0, QColor(120, 86, 50));
            roll.setColorAt(0.5, QColor(196, 150, 92));
            roll.setColorAt(1, QColor(90, 62, 36));
            p.setBrush(roll);
            p.drawRoundedRect(QRectF(x * SW, y * SH, width * SW, thickness), thickness / 2, thickness / 2);
        }
    }
    // The table's well and the heading line; the well starts below the
    // filter strip, which ends at 20.8% of the height.
    p.setBrush(QColor(20, 14, 24, 200));
    p.drawRoundedRect(QRectF(0.055 * SW, 0.213 * SH, 0.492 * SW, 0.682 * SH), 10, 10);
    p.setPen(QPen(QColor(180, 138, 66, 140), 1.5));
    p.drawLine(QPointF(0.063 * SW, 0.247 * SH), QPointF(0.539 * SW, 0.247 * SH));
    // The dossier's crest beside the selected player's name: a compass star
    // in a gold ring. The class badges and the deck cards bring their own
    // seats, so a player with fewer classes or decks shows no empty ones.
    {
        const QRectF ring(0.595 * SW, 0.135 * SH, 0.058 * SW, 0.085 * SH);
        const QPointF centre = ring.center();
        const double rx = ring.width() / 2;
        const double ry = ring.height() / 2;
        p.setBrush(QColor(16, 11, 20, 150));
        p.drawEllipse(ring);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(180, 138, 66, 90), 1));
        p.drawEllipse(QRectF(centre.x() - rx * 0.78, centre.y() - ry * 0.78, rx * 1.56, ry * 1.56));
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 8; ++i) {
            const double angle = -M_PI / 2 + i * M_PI / 4;
            const double reach = (i % 2 == 0) ? 0.72 : 0.42;
            const QPointF tip(centre.x() + rx * reach * std::cos(angle), centre.y() + ry * reach * std::sin(angle));
            const QPointF left(centre.x() + rx * 0.14 * std::cos(angle - M_PI / 2),
                               centre.y() + ry * 0.14 * std::sin(angle - M_PI / 2));
            const QPointF right(centre.x() + rx * 0.14 * std::cos(angle + M_PI / 2),
                                centre.y() + ry * 0.14 * std::sin(angle + M_PI / 2));
            p.setBrush(i % 2 == 0 ? QColor(214, 176, 96, 210) : QColor(156, 122, 89, 170));
            p.drawPolygon(QPolygonF({tip, left, centre, right}));
        }
        p.setBrush(QColor(236, 210, 150));
        p.drawEllipse(centre, 3.0, 3.0);
    }
    p.setPen(Qt::NoPen);
    // Seats of the controls: the mode plates, the search well with its
    // refresh knob, the filter strip, the paging strip and the action plates.
    const auto seat = [&](double x, double y, double w, double h, int alpha) {
        const QRectF r(x * SW, y * SH, w * SW, h * SH);
        p.setPen(QPen(QColor(156, 122, 89, 120), 1.2));
        p.setBrush(QColor(16, 11, 20, alpha));
        p.drawRoundedRect(r.adjusted(-4, -3, 4, 3), 8, 8);
    };
    // The two mode plates are one pair: the same size and top, each centred
    // on its button.
    seat(0.3465 - 0.0375, 0.026, 0.075, 0.058, 150);
    seat(0.4715 - 0.0375, 0.026, 0.075, 0.058, 150);
    seat(0.317, 0.125, 0.19, 0.049, 190);
    seat(0.519, 0.133, 0.017, 0.032, 150);
    seat(0.29, 0.183, 0.225, 0.025, 120);
    seat(0.11, 0.905, 0.385, 0.032, 110);
    seat(0.589, 0.78, 0.22, 0.09, 150);
    seat(0.825, 0.785, 0.146, 0.085, 150);
    // A thin rule under the selected player's name and rank.
    p.setPen(QPen(QColor(180, 138, 66, 120), 1.2));
    p.drawLine(QPointF(0.66 * SW, 0.252 * SH), QPointF(0.925 * SW, 0.252 * SH));
    p.end();
    return image;
}

// The Fealt network's chart: a night sea with a constellation of linked
// captains, lit more densely towards the centre.
QImage network_atlas_image() {
    constexpr int NW = 1280;
    constexpr int NH = 720;
    QImage image(NW, NH, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient sea(NW * 0.5, NH * 0.45, NW * 0.7);
    sea.setColorAt(0, QColor(28, 52, 82));
    sea.setColorAt(1, QColor(8, 18, 32));
    p.fillRect(QRect(0, 0, NW, NH), sea);
    // The chart's grid of latitudes and longitudes.
    p.setPen(QPen(QColor(120, 150, 180, 40), 1));
    for (int x = 0; x <= NW; x += 80) p.drawLine(x, 0, x, NH);
    for (int y = 0; y <= NH; y += 80) p.drawLine(0, y, NW, y);
    std::uint32_t state = 4099;
    const auto next = [&state](int range) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
    };
    std::vector<QPointF> nodes;
    for (int i = 0; i < 48; ++i) {
        const double spread = 0.15 + 0.35 * (next(1000) / 1000.0);
        const double angle = next(6283) / 1000.0;
        nodes.emplace_back(NW * (0.5 + spread * std::cos(angle)), NH * (0.45 + spread * 0.9 * std::sin(angle)));
    }
    p.setPen(QPen(QColor(214, 178, 110, 90), 1.2));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (std::size_t j = i + 1; j < nodes.size(); ++j) {
            const QPointF d = nodes[i] - nodes[j];
            if (d.x() * d.x() + d.y() * d.y() < 150.0 * 150.0) p.drawLine(nodes[i], nodes[j]);
        }
    }
    for (const QPointF& node : nodes) {
        QRadialGradient glow(node, 14);
        glow.setColorAt(0, QColor(255, 232, 180, 220));
        glow.setColorAt(1, QColor(255, 232, 180, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(node, 14, 14);
        p.setBrush(QColor(250, 226, 170));
        p.drawEllipse(node, 2.6, 2.6);
    }
    // A compass rose in the lower right.
    p.translate(NW * 0.86, NH * 0.8);
    p.setPen(QPen(QColor(214, 178, 110, 150), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), 62, 62);
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.rotate(45.0 * i);
        QPainterPath ray;
        const double length = i % 2 == 0 ? 74 : 44;
        ray.moveTo(0, -length);
        ray.lineTo(7, 0);
        ray.lineTo(-7, 0);
        ray.closeSubpath();
        p.fillPath(ray, QColor(214, 178, 110, i % 2 == 0 ? 190 : 120));
        p.restore();
    }
    p.end();
    return image;
}

bool save(const QImage& image, const QString& path) {
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fealt_art <assets folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/fealt_book");
    QDir().mkpath(folder + QStringLiteral("/modular"));
    struct Theme {
        const char* key;
        const char* accent;
    };
    // The classes' accents, with a muted gold for the neutral book and jade
    // for the Pandaren.
    const std::vector<Theme> themes = {
        {"neutral", "#A9A49B"},  {"deathknight", "#83A9BC"}, {"demonhunter", "#6FCF4B"}, {"druid", "#D89A62"},
        {"hunter", "#72D06C"},   {"mage", "#A9BDF2"},        {"paladin", "#F1C75D"},     {"priest", "#E4EAF2"},
        {"rogue", "#A9ADB8"},    {"shaman", "#5F7FE3"},      {"warlock", "#B18AC0"},     {"warrior", "#E06454"},
        {"pandaren", "#4FC08D"},
    };
    bool ok = true;
    std::uint32_t seed = 1009;
    for (const Theme& theme : themes) {
        const QImage image = book_image(QColor(QString::fromLatin1(theme.accent)), seed, true, false);
        ok = save(image, folder + QStringLiteral("/modular/") + QString::fromLatin1(theme.key) +
                             QStringLiteral(".png")) && ok;
        seed += 7919;
    }
    ok = save(book_image(QColor(QStringLiteral("#A9A49B")), 1009, true, false),
              folder + QStringLiteral("/book-atlas.png")) && ok;
    ok = save(book_image(QColor(QStringLiteral("#A9A49B")), 1009, true, true),
              folder + QStringLiteral("/book-atlas-list.png")) && ok;
    ok = save(scroll_image(), folder + QStringLiteral("/captains-logbook-scroll-atlas.png")) && ok;
    ok = save(network_atlas_image(), QString::fromLocal8Bit(argv[1]) + QStringLiteral("/fealt_network_atlas.png")) && ok;
    return ok ? 0 : 1;
}
