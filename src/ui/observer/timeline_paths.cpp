/*
 * Turns samples into a smooth path and an archetype key into a repeatable series colour. The
 * colour starts from the class accent, darkened, and is then shifted by a percentage drawn from a
 * hash of the key's text, so equal keys get equal colours.
 */
#include "ui/observer/timeline_paths.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cctype>

#include "cards/classes/class_colors.h"

namespace lorvane::ui {

QPainterPath curved_path(std::span<const QPointF> points) {
    QPainterPath path;
    if (points.empty()) return path;
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) {
        const QPointF& a = points[i - 1];
        const QPointF& b = points[i];
        // From (0, 10) to (9, 40), d is 3 and the controls are (3, 10) and (6, 40).
        const double d = (b.x() - a.x()) / 3.0;
        path.cubicTo(QPointF(a.x() + d, a.y()), QPointF(b.x() - d, b.y()), b);
    }
    return path;
}

std::string series_key_text(const observer::ArchetypeKey& key) {
    // This text is hashed for the colour, so changing even its spacing recolours the series.
    std::string text = "('";
    text.append(key.cls).append("', ").append(std::to_string(key.id)).append(", '").append(key.tag).append("')");
    return text;
}

int series_lightening_factor(const observer::ArchetypeKey& key) {
    const std::string text = series_key_text(key);
    const QByteArray digest = QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                       QCryptographicHash::Sha1);
    // The casts keep bytes above 127 from turning negative. Digest bytes 01 02 give 258, 258 mod
    // 13 is 11, and the factor is 105.
    const int n = (static_cast<unsigned char>(digest[0]) << 8) | static_cast<unsigned char>(digest[1]);
    return 94 + n % 13;
}

QColor observer_class_accent(std::string_view card_class) {
    return QColor(QString::fromStdString(cards::class_theme(card_class)["accent"].as_string()));
}

QString series_color(const std::optional<observer::ArchetypeKey>& key) {
    if (!key) return QString::fromLatin1(SERIES_COLOR_WITHOUT_KEY);
    QColor color = observer_class_accent(key->cls);
    float h = 0;
    float s = 0;
    float v = 0;
    float a = 0;
    color.getHsvF(&h, &s, &v, &a);
    color.setHsvF(h, s * 0.72f, v * 0.43f, a);
    // QColor::lighter takes a percentage, so factors below 100 darken.
    return color.lighter(series_lightening_factor(*key)).name();
}

std::string observer_class_slug(std::string_view card_class) {
    if (card_class == "DEATHKNIGHT") return "death-knight";
    if (card_class == "DEMONHUNTER") return "demon-hunter";
    std::string slug(card_class);
    for (char& c : slug) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return slug;
}

}  // namespace lorvane::ui
