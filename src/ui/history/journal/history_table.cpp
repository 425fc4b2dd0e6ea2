// The record table's fill and the rank badges of the journal's cards.
#include <QPainter>
#include <QPainterPath>
#include <QTableWidget>

#include <array>
#include <list>
#include <memory>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "ui/history/history_factories.h"
#include "ui/history/journal/expedition_journal.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {

namespace {

// rank_badge drops the least recently used badge as soon as an insertion takes the cache past this
// count.
constexpr std::size_t RANK_BADGE_CACHE_LIMIT = 56;
constexpr int RANK_BADGE_SIZE = 64;

QString table_qs(const std::string& value) { return QString::fromStdString(value); }

QPixmap rank_art_file(const std::string& name) {
    return shared_pixmap_cache().from_file(package_asset("hearthstone_ranks/" + name).string());
}

// Fits the picture into a 64 by 64 box and keeps its shape, so a 512 by 256 picture becomes 64 by
// 32. A null pixmap stays null, which lets callers pass on a missing picture unchecked.
QPixmap rank_fit(const QPixmap& pixmap) {
    if (pixmap.isNull()) return {};
    return pixmap.scaled(RANK_BADGE_SIZE, RANK_BADGE_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The match is exact, capitals included. Legend is not in the list because compose_rank_badge
// answers it before asking here.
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
    // A boolean is turned away before read_int sees it, so true can't pass as level 1.
    const std::optional<std::int64_t> number = level.is_bool() ? std::nullopt : read_int(level);
    // Without a usable level the bare frame is the badge: null, 0 and 11 all end here.
    if (!number || *number < 1 || *number > 10) return rank_fit(frame);
    // Levels below 10 are padded to two digits: Gold 7 reads gold_07.png and Gold 10 reads
    // gold_10.png.
    std::string portrait_name = stem + (*number < 10 ? "_0" : "_") + std::to_string(*number) + ".png";
    const QPixmap portrait = rank_art_file(portrait_name);
    // With either picture missing the badge is null rather than a portrait without its frame or
    // the reverse.
    if (frame.isNull() || portrait.isNull()) return {};
    QPixmap canvas(512, 512);
    // A new pixmap starts with undefined content, so it must be cleared before anything is drawn
    // with transparency.
    canvas.fill(Qt::transparent);
    {
        // The painter lives in its own block so that painting has ended before rank_fit reads the
        // canvas.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath hexagon;
        hexagon.addPolygon(QPolygonF({QPointF(256, 75), QPointF(410, 163), QPointF(410, 348), QPointF(256, 437),
                                      QPointF(102, 348), QPointF(102, 163), QPointF(256, 75)}));
        painter.setClipPath(hexagon);
        // The portrait spans x 90 to 422 while the hexagon spans 102 to 410, so the clip cuts its
        // sides and corners.
        painter.drawPixmap(QRectF(90, 70, 332, 362), portrait, QRectF(portrait.rect()));
        // The frame covers the whole canvas, so the clip must be off before it is drawn over the
        // portrait.
        painter.setClipping(false);
        painter.drawPixmap(QRectF(0, 0, 512, 512), frame, QRectF(frame.rect()));
    }
    return rank_fit(canvas);
}

// Least recently used first.
struct RankBadgeCache {
    using Key = std::pair<std::string, std::string>;
    // Each entry carries its key, so that evicting the front entry can also find and erase its
    // place in the index.
    std::list<std::pair<Key, QPixmap>> entries;
    // List iterators stay valid when other entries are added, moved or erased, which is what
    // allows the index to store them.
    std::map<Key, std::list<std::pair<Key, QPixmap>>::iterator> index;
};

RankBadgeCache& rank_badge_cache() {
    static RankBadgeCache cache;
    return cache;
}

// A name that QColor can't read gives an invalid colour, which HistoryTableCell::data takes as no
// colour set.
QColor table_colour(const std::string& name, int alpha = 255) {
    QColor colour(table_qs(name));
    if (colour.isValid()) colour.setAlpha(alpha);
    return colour;
}

constexpr std::size_t HISTORY_TABLE_ICON_LIMIT = 64;

// The record table's class icons, made once per class: the files are package
// assets, read once as the history atlas's art is. Emptied when it grows past
// its limit (class names of odd records).
const QIcon& history_table_icon(const std::string& card_class) {
    static std::map<std::string, QIcon, std::less<>> icons;
    if (const auto found = icons.find(card_class); found != icons.end()) return found->second;
    // Clearing ends the references handed out earlier, so a caller must copy the icon before
    // calling again, as icon_of does.
    if (icons.size() >= HISTORY_TABLE_ICON_LIMIT) icons.clear();
    const QPixmap pixmap = class_icon_pixmap(card_class);
    // A class without a picture is stored as a null icon, so its lookup is not repeated while the
    // entry stays.
    return icons.emplace(card_class, pixmap.isNull() ? QIcon() : QIcon(pixmap)).first->second;
}

// A part of HistoryTableLooks::text.
struct HistoryLookText {
    // Offset and length count UTF-8 bytes, not characters. An offset, unlike a pointer, stays
    // right if the text moves in memory.
    std::size_t at = 0;
    std::size_t size = 0;
};

// How the six cells of one row look.
struct HistoryRowLook {
    // One colour for each of columns 0 to 4; an invalid one leaves the choice to the view. The
    // stamp in column 5 has its own field.
    std::array<QColor, 5> foreground;
    QColor result_background;
    QColor stamp_foreground;                // set for a deleted row only
    std::array<int, 2> icons{-1, -1};       // own class, opponent class: at in HistoryTableLooks::icons
    HistoryLookText time_tooltip;           // turned into text when first asked for
    HistoryLookText opponent_tooltip;
    HistoryLookText identity;               // the stamp's user data
    QString stamp_tooltip;
};

// The looks of every row of one fill in one block that the fill's cells
// share: a page is filled with one allocation per cell and a few per fill.
struct HistoryTableLooks {
    std::vector<HistoryRowLook> rows;
    std::vector<QIcon> icons;
    std::string text;  // the rows' tool tips and identities, one after another
    QFont demi;
    QFont bold;

    [[nodiscard]] QString text_of(HistoryLookText part) const {
        return QString::fromUtf8(text.data() + part.at, static_cast<qsizetype>(part.size));
    }
};

// A text cell that answers its colours, font, alignment, icon and tool tip
// from its row's look instead of storing each as item data. Data set on the
// cell later still wins.
class HistoryTableCell final : public QTableWidgetItem {
public:
    // The row is an index into looks->rows and the column must be 0 to 5. Both are fixed at the
    // fill and don't follow the cell if it is moved. Sharing the looks keeps them alive until the
    // last cell is gone.
    HistoryTableCell(const QString& text, int column, std::size_t row, std::shared_ptr<const HistoryTableLooks> looks)
        : QTableWidgetItem(text), column_(column), row_(row), looks_(std::move(looks)) {}

    [[nodiscard]] QVariant data(int role) const override {
        // Stored data is asked first, so the cell's text, the stamp's check state and values set
        // later come from the item itself.
        QVariant stored = QTableWidgetItem::data(role);
        if (stored.isValid()) return stored;
        const HistoryTableLooks& looks = *looks_;
        const HistoryRowLook& look = looks.rows[row_];
        // The stamp column must leave here, because foreground has only five entries and column 5
        // would index past its end.
        if (column_ == 5) {
            if (role == Qt::UserRole) return looks.text_of(look.identity);
            if (role == Qt::ToolTipRole) return look.stamp_tooltip;
            if (role == Qt::ForegroundRole && look.stamp_foreground.isValid()) return QBrush(look.stamp_foreground);
            return stored;
        }
        const auto at = static_cast<std::size_t>(column_);
        switch (role) {
        case Qt::ForegroundRole:
            if (look.foreground[at].isValid()) return QBrush(look.foreground[at]);
            break;
        case Qt::BackgroundRole:
            if (column_ == 3 && look.result_background.isValid()) return QBrush(look.result_background);
            break;
        case Qt::FontRole:
            if (column_ == 3) return looks.bold;
            if (column_ == 1 || column_ == 2 || column_ == 4) return looks.demi;
            break;
        case Qt::TextAlignmentRole:
            return static_cast<int>(Qt::AlignVCenter | ((column_ == 3 || column_ == 4) ? Qt::AlignHCenter : Qt::AlignLeft));
        case Qt::ToolTipRole:
            if (column_ == 0) return plain_tooltip(looks.text_of(look.time_tooltip));
            if (column_ == 2) return plain_tooltip(looks.text_of(look.opponent_tooltip));
            break;
        case Qt::DecorationRole:
            if (column_ == 1 || column_ == 2) {
                // Columns 1 and 2 map to icon slots 0 and 1; a slot of -1 means the class has no
                // icon.
                const int icon = look.icons[at - 1];
                if (icon >= 0) return looks.icons[static_cast<std::size_t>(icon)];
            }
            break;
        default:
            break;
        }
        // An invalid variant tells the view to use its own default for the role.
        return stored;
    }

private:
    int column_;
    std::size_t row_;
    std::shared_ptr<const HistoryTableLooks> looks_;
};

}  // namespace

QPixmap rank_badge(const std::string& league, const Value& level) {
    RankBadgeCache& cache = rank_badge_cache();
    const RankBadgeCache::Key key{league, level.is_null() ? std::string() : text_form(level)};
    if (const auto found = cache.index.find(key); found != cache.index.end()) {
        // Moves the entry to the most recently used end without copying it, and the iterator in
        // the index stays valid.
        cache.entries.splice(cache.entries.end(), cache.entries, found->second);
        return found->second->second;
    }
    // A null badge is cached too, so a missing picture is not tried again until its entry is
    // evicted.
    QPixmap badge = compose_rank_badge(league, level);
    cache.entries.emplace_back(key, badge);
    cache.index.emplace(key, std::prev(cache.entries.end()));
    // The new entry sits at the back, so the one dropped is an older one. The index goes first,
    // since its key is read from the front entry.
    if (cache.entries.size() > RANK_BADGE_CACHE_LIMIT) {
        cache.index.erase(cache.entries.front().first);
        cache.entries.pop_front();
    }
    return badge;
}

std::size_t rank_badge_cache_size() { return rank_badge_cache().entries.size(); }

// Works in two passes: the first gathers every row's look into one block, the second creates the
// cells that read from it. Only the row count is set here, so the table must already have its six
// columns.
void render_history_table(QTableWidget& table, const history::HistoryPageModel& model) {
    table.setRowCount(static_cast<int>(model.rows.size()));
    auto looks = std::make_shared<HistoryTableLooks>();
    // The fonts are copied from the table now, so a later change of its font reaches these cells
    // only with the next fill.
    looks->demi = table.font();
    looks->demi.setWeight(QFont::DemiBold);
    looks->bold = table.font();
    looks->bold.setWeight(QFont::Bold);
    const QColor plain = table.palette().color(QPalette::Text);
    // A page repeats a handful of classes and colours: each icon and colour
    // is looked up once per fill.
    std::vector<std::pair<std::string_view, int>> icon_names;
    // Classes A, B, A give 0, 1, 0. A class without an icon is remembered as -1 and adds nothing
    // to looks->icons. The names are views into the model, which outlives the fill.
    const auto icon_of = [&icon_names, &looks](const std::string& card_class) {
        for (const auto& [name, at] : icon_names) {
            if (name == card_class) return at;
        }
        const QIcon& icon = history_table_icon(card_class);
        int at = -1;
        if (!icon.isNull()) {
            at = static_cast<int>(looks->icons.size());
            looks->icons.push_back(icon);
        }
        icon_names.emplace_back(card_class, at);
        return at;
    };
    struct NamedColour {
        std::string_view name;
        int alpha;
        QColor colour;
    };
    std::vector<NamedColour> colours;
    // The alpha is part of the match because the result colour is asked for at 255 for text and at
    // 25 for the background. The colour is returned by value, since a later push_back may move the
    // list.
    const auto colour_of = [&colours](const std::string& name, int alpha = 255) -> QColor {
        for (const NamedColour& known : colours) {
            if (known.alpha == alpha && known.name == name) return known.colour;
        }
        colours.push_back({name, alpha, table_colour(name, alpha)});
        return colours.back().colour;
    };
    // The stamp's text and tool tip are the same on every row: each is made
    // once and shared.
    struct SharedText {
        const std::string* source = nullptr;
        QString text;
    };
    SharedText stamp_text;
    SharedText stamp_tip;
    // The text is made again only when the value differs from the previous row's: A, A, B, A makes
    // it three times. Plain text and tool tip need separate SharedText objects, as the flag is not
    // part of the comparison.
    const auto text_of = [](SharedText& shared, const std::string& value, bool tooltip) -> const QString& {
        if (shared.source == nullptr || *shared.source != value) {
            shared.source = &value;
            shared.text = tooltip ? plain_tooltip(table_qs(value)) : table_qs(value);
        }
        return shared.text;
    };
    const auto faded = [](QColor colour) {
        colour.setAlpha(115);
        return colour;
    };
    std::size_t text_size = 0;
    for (const history::HistoryTableRowModel& row : model.rows) {
        text_size += row.time_tooltip.size() + row.opponent_tooltip.size() + row.identity.size();
    }
    // Reserving the summed sizes lets keep_text append without the text growing again.
    looks->text.reserve(text_size);
    const auto keep_text = [&looks](const std::string& value) {
        // The offset is taken before the append: with 30 bytes held, an 8-byte value becomes 30
        // and 8, and the next starts at 38.
        const HistoryLookText part{looks->text.size(), value.size()};
        looks->text += value;
        return part;
    };
    looks->rows.resize(model.rows.size());
    for (std::size_t r = 0; r < model.rows.size(); ++r) {
        const history::HistoryTableRowModel& row = model.rows[r];
        HistoryRowLook& look = looks->rows[r];
        look.foreground[0] = QColor(0x8e, 0x9b, 0xb0);
        look.foreground[1] = colour_of(row.class_colors.first, 235);
        look.foreground[2] = colour_of(row.class_colors.second, 235);
        look.foreground[3] = colour_of(row.result_color);
        look.foreground[4] = colour_of(row.rank_color);
        look.result_background = colour_of(row.result_color, 25);
        look.icons = {icon_of(row.classes.first), icon_of(row.classes.second)};
        look.time_tooltip = keep_text(row.time_tooltip);
        look.opponent_tooltip = keep_text(row.opponent_tooltip);
        look.identity = keep_text(row.identity);
        look.stamp_tooltip = text_of(stamp_tip, row.stamp_tooltip, true);
        // This must follow the colours set above, as it replaces their alpha, 235 or 255, with
        // 115. A cell without a valid colour fades the table's text colour instead. The result
        // background keeps its tint.
        if (row.deleted) {
            for (QColor& colour : look.foreground) colour = faded(colour.isValid() ? colour : plain);
            look.stamp_foreground = faded(plain);
        }
    }
    // The move leaves looks empty, so icon_of and keep_text, which reach through it, must not be
    // called from here on.
    const std::shared_ptr<const HistoryTableLooks> shared = std::move(looks);
    for (std::size_t r = 0; r < model.rows.size(); ++r) {
        const history::HistoryTableRowModel& row = model.rows[r];
        const int at = static_cast<int>(r);
        for (int column = 0; column < 5; ++column) {
            // The table takes ownership of each cell and deletes the one it replaces.
            table.setItem(at, column,
                          new HistoryTableCell(table_qs(row.cells[static_cast<std::size_t>(column)]), column, r, shared));
        }

        // The stamp keeps only its check state as item data.
        auto* stamp = new HistoryTableCell(text_of(stamp_text, row.stamp_text, false), 5, r, shared);
        // Leaving out the editable flag keeps the stamp's text fixed while its box can still be
        // ticked. Flags and check state are set before the table holds the cell, so these two
        // calls notify nobody.
        stamp->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        stamp->setCheckState(row.excluded ? Qt::Checked : Qt::Unchecked);
        table.setItem(at, 5, stamp);
    }
}

}  // namespace lorvane::ui
