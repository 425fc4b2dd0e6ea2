// The record table's fill and the rank badges of the journal's cards.
#include <QPainter>
#include <QPainterPath>
#include <QTableWidget>

#include <list>
#include <map>
#include <utility>

#include "base/text.h"
#include "ui/history/history_factories.h"
#include "ui/history/journal/expedition_journal.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {

namespace {

constexpr std::size_t RANK_BADGE_CACHE_LIMIT = 56;
constexpr int RANK_BADGE_SIZE = 64;

QString table_qs(const std::string& value) { return QString::fromStdString(value); }

QPixmap rank_art_file(const std::string& name) {
    return shared_pixmap_cache().from_file(package_asset("hearthstone_ranks/" + name).string());
}

QPixmap rank_fit(const QPixmap& pixmap) {
    if (pixmap.isNull()) return {};
    return pixmap.scaled(RANK_BADGE_SIZE, RANK_BADGE_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool rank_ladder_league(const std::string& league) {
    for (const char* name : {"Bronze", "Silver", "Gold", "Platinum", "Diamond"}) {
        if (league == name) return true;
    }
    return false;
}

QPixmap compose_rank_badge(const std::string& league, const Value& level) {
    if (league == "Legend") return rank_fit(rank_art_file("legend.png"));
    if (!rank_ladder_league(league)) return {};
    const std::string stem = ascii_lower(league);
    const QPixmap frame = rank_art_file(stem + "_frame.png");
    const std::optional<std::int64_t> number = level.is_bool() ? std::nullopt : read_int(level);
    if (!number || *number < 1 || *number > 10) return rank_fit(frame);
    std::string portrait_name = stem + (*number < 10 ? "_0" : "_") + std::to_string(*number) + ".png";
    const QPixmap portrait = rank_art_file(portrait_name);
    if (frame.isNull() || portrait.isNull()) return {};
    QPixmap canvas(512, 512);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath hexagon;
        hexagon.addPolygon(QPolygonF({QPointF(256, 75), QPointF(410, 163), QPointF(410, 348), QPointF(256, 437),
                                      QPointF(102, 348), QPointF(102, 163), QPointF(256, 75)}));
        painter.setClipPath(hexagon);
        painter.drawPixmap(QRectF(90, 70, 332, 362), portrait, QRectF(portrait.rect()));
        painter.setClipping(false);
        painter.drawPixmap(QRectF(0, 0, 512, 512), frame, QRectF(frame.rect()));
    }
    return rank_fit(canvas);
}

// Least recently used first.
struct RankBadgeCache {
    using Key = std::pair<std::string, std::string>;
    std::list<std::pair<Key, QPixmap>> entries;
    std::map<Key, std::list<std::pair<Key, QPixmap>>::iterator> index;
};

RankBadgeCache& rank_badge_cache() {
    static RankBadgeCache cache;
    return cache;
}

QColor table_colour(const std::string& name, int alpha = 255) {
    QColor colour(table_qs(name));
    if (colour.isValid()) colour.setAlpha(alpha);
    return colour;
}

}  // namespace

QPixmap rank_badge(const std::string& league, const Value& level) {
    RankBadgeCache& cache = rank_badge_cache();
    const RankBadgeCache::Key key{league, level.is_null() ? std::string() : text_form(level)};
    if (const auto found = cache.index.find(key); found != cache.index.end()) {
        cache.entries.splice(cache.entries.end(), cache.entries, found->second);
        return found->second->second;
    }
    QPixmap badge = compose_rank_badge(league, level);
    cache.entries.emplace_back(key, badge);
    cache.index.emplace(key, std::prev(cache.entries.end()));
    if (cache.entries.size() > RANK_BADGE_CACHE_LIMIT) {
        cache.index.erase(cache.entries.front().first);
        cache.entries.pop_front();
    }
    return badge;
}

std::size_t rank_badge_cache_size() { return rank_badge_cache().entries.size(); }

void render_history_table(QTableWidget& table, const history::HistoryPageModel& model) {
    table.setRowCount(static_cast<int>(model.rows.size()));
    const QFont base = table.font();
    const QColor plain = table.palette().color(QPalette::Text);
    for (std::size_t r = 0; r < model.rows.size(); ++r) {
        const history::HistoryTableRowModel& row = model.rows[r];
        const int at = static_cast<int>(r);
        std::array<QTableWidgetItem*, 6> items{};
        for (int column = 0; column < 5; ++column) {
            auto* item = new QTableWidgetItem(table_qs(row.cells[static_cast<std::size_t>(column)]));
            item->setFont(base);
            const Qt::Alignment horizontal = (column == 3 || column == 4) ? Qt::AlignHCenter : Qt::AlignLeft;
            item->setTextAlignment(Qt::AlignVCenter | horizontal);
            items[static_cast<std::size_t>(column)] = item;
        }
        items[0]->setToolTip(plain_tooltip(table_qs(row.time_tooltip)));
        items[0]->setForeground(QColor(0x8e, 0x9b, 0xb0));
        const std::array<std::pair<const std::string*, const std::string*>, 2> sides{
            {{&row.classes.first, &row.class_colors.first}, {&row.classes.second, &row.class_colors.second}}};
        for (std::size_t side = 0; side < 2; ++side) {
            QTableWidgetItem* item = items[side + 1];
            const QPixmap icon = class_icon_pixmap(*sides[side].first);
            if (!icon.isNull()) item->setIcon(QIcon(icon));
            const QColor colour = table_colour(*sides[side].second, 235);
            if (colour.isValid()) item->setForeground(colour);
            QFont font = base;
            font.setWeight(QFont::DemiBold);
            item->setFont(font);
        }
        const QColor result = table_colour(row.result_color);
        if (result.isValid()) {
            items[3]->setForeground(result);
            items[3]->setBackground(table_colour(row.result_color, 25));
        }
        QFont bold = base;
        bold.setWeight(QFont::Bold);
        items[3]->setFont(bold);
        const QColor rank = table_colour(row.rank_color);
        if (rank.isValid()) items[4]->setForeground(rank);
        QFont demi = base;
        demi.setWeight(QFont::DemiBold);
        items[4]->setFont(demi);
        items[2]->setToolTip(plain_tooltip(table_qs(row.opponent_tooltip)));

        auto* stamp = new QTableWidgetItem(table_qs(row.stamp_text));
        stamp->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        stamp->setData(Qt::UserRole, table_qs(row.identity));
        stamp->setCheckState(row.excluded ? Qt::Checked : Qt::Unchecked);
        stamp->setToolTip(plain_tooltip(table_qs(row.stamp_tooltip)));
        items[5] = stamp;

        if (row.deleted) {
            for (QTableWidgetItem* item : items) {
                const QVariant brush = item->data(Qt::ForegroundRole);
                QColor colour = brush.isValid() ? brush.value<QBrush>().color() : plain;
                colour.setAlpha(115);
                item->setForeground(colour);
            }
        }
        for (int column = 0; column < 6; ++column) table.setItem(at, column, items[static_cast<std::size_t>(column)]);
    }
}

}  // namespace lorvane::ui
