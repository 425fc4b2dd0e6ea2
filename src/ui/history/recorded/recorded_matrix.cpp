/*
 * Draws and runs tables of recorded battles: a grid of decks against opponents, a list of results,
 * and a second, ledger-like look for the grid. Data enters through set_rows, which stores the
 * shared presentation, takes or builds the grid's model, refills the items and selects the same
 * deck and opponent again. Items carry a payload under STAT_ROLE for the selection signal, the
 * tooltip and StatsDelegate, while the grid's delegates also fetch the cell model by index. The
 * table holds the hover and reveal progress; its animations advance them and StatsDelegate reads
 * them while painting.
 */
#include "ui/history/recorded/recorded_matrix.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QHideEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "features/history/recorded_geometry.h"
#include "ui/canvas/motion_lifecycle.h"
#include "ui/core/slot_guard.h"
#include "ui/widgets/class_icons.h"
#include "ui/widgets/fitted_text.h"

namespace lorvane::ui {
namespace {

// `name` on two lines in `lines` (centred or flush left, as `horizontal`
// says), broken at the blank that leaves the narrower wider line, a pixel
// smaller when two lines of `font` would not fit; false (and nothing drawn)
// for a name without a blank.
bool recorded_two_lines(QPainter& painter, QFont font, const QString& name, const QRect& lines,
                        Qt::Alignment horizontal = Qt::AlignHCenter) {
    const qsizetype cut = balanced_blank(QFontMetrics(font), name);
    // The font is changed and the text drawn only after this test, so on false the caller can
    // still draw the name on one line.
    if (cut <= 0) return false;
    // Two lines with a spacing of 14 need 28, so in a space 26 high the font loses one pixel here.
    if (2 * QFontMetrics(font).lineSpacing() > lines.height()) font.setPixelSize(font.pixelSize() - 1);
    // A wider line still too wide takes up to two pixels less before it is
    // elided.
    for (int step = 0; step < 2 && font.pixelSize() > 8; ++step) {
        const QFontMetrics smaller(font);
        // left(cut) and mid(cut + 1) leave out the blank itself, so it counts towards neither
        // line's width.
        if (std::max(smaller.horizontalAdvance(name.left(cut)), smaller.horizontalAdvance(name.mid(cut + 1))) <=
            lines.width())
            break;
        font.setPixelSize(font.pixelSize() - 1);
    }
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int line = metrics.lineSpacing();
    // When the two lines are taller than the space the offset would be negative; max then pins the
    // first line to the top.
    const int top = lines.top() + std::max(0, (lines.height() - 2 * line) / 2);
    const auto draw = [&](int y, const QString& part) {
        painter.drawText(QRect(lines.left(), y, lines.width(), line), horizontal | Qt::AlignVCenter,
                         metrics.elidedText(part, Qt::ElideRight, lines.width()));
    };
    draw(top, name.left(cut));
    draw(top + line, name.mid(cut + 1));
    return true;
}

QString recorded_qt(const std::string& text) { return QString::fromStdString(text); }

QColor recorded_colour(const std::string& text) { return QColor(QString::fromStdString(text)); }

QFont recorded_pixel_font(const char* family, int pixels, bool bold = false) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont recorded_point_font(const char* family, double points, bool bold = false) {
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The label is first mapped to a class key and the key picks the theme, so headers and cells
// showing the same label get the same colour.
QColor recorded_accent(std::string_view label) {
    const Value& theme = cards::class_theme(cards::class_from_label(label));
    return recorded_colour(theme["accent"].as_string());
}

// Gives a default Value for a null item and for one whose STAT_ROLE data is missing or of another
// type, so callers check what the value holds instead of checking the item.
Value recorded_item_payload(const QTableWidgetItem* item) {
    if (item == nullptr) return Value();
    const QVariant data = item->data(STAT_ROLE);
    if (!data.canConvert<Value>()) return Value();
    return qvariant_cast<Value>(data);
}

// The same lookup for delegates, which are handed an index. An invalid index has no data and so
// also yields a default Value.
Value recorded_index_payload(const QModelIndex& index) {
    const QVariant data = index.data(STAT_ROLE);
    if (!data.canConvert<Value>()) return Value();
    return qvariant_cast<Value>(data);
}

// A row may exist without games; both that and a missing row count as no data. The delegates ask
// this before they use winrate().
bool recorded_has_games(const std::optional<history::RecordedRow>& row) { return row && row->games() > 0; }

// Draws the full track in the back colour and the filled part over it. The share is clamped to 0
// to 1, so a track 68 wide with a share of 0.5 is filled for 34, and a share of 0 leaves just the
// background.
void recorded_track(QPainter& painter, const QRectF& track, const QColor& back, const QColor& ink, double share) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(back);
    painter.drawRoundedRect(track, 1.5, 1.5);
    const double length = track.width() * std::clamp(share, 0.0, 1.0);
    if (length <= 0) return;
    painter.setBrush(ink);
    painter.drawRoundedRect(QRectF(track.x(), track.y(), length, track.height()), 1.5, 1.5);
}

// The total goes under Qt::UserRole, where ClassHeader::paintSection reads it for the games line.
// The table owns the item once it is set as a header.
QTableWidgetItem* recorded_header_item(const history::RecordedHeader& header) {
    auto* item = new QTableWidgetItem(recorded_qt(header.name));
    item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(header.total));
    item->setToolTip(recorded_qt(header.tooltip));
    return item;
}

// The payload travels with the item, so the selection signal and the tooltip need no lookup by row
// and column. The flags leave out editing and dragging.
QTableWidgetItem* recorded_cell_item(const std::string& text, const Value& payload) {
    auto* item = new QTableWidgetItem(recorded_qt(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(Qt::AlignCenter);
    item->setData(STAT_ROLE, QVariant::fromValue(payload));
    return item;
}

// Sizes the table to the model, sets its headers and fills one item per cell;
// `make_item` gives each cell its shown item.
template <typename MakeItem>
void fill_recorded_matrix(QTableWidget& table, const history::RecordedMatrixModel& model, MakeItem make_item) {
    // The counts come first, because a table has no place for items beyond its rows and columns.
    table.setRowCount(static_cast<int>(model.decks.size()));
    table.setColumnCount(static_cast<int>(model.opponents.size()));
    for (std::size_t c = 0; c < model.opponent_headers.size(); ++c)
        table.setHorizontalHeaderItem(static_cast<int>(c), recorded_header_item(model.opponent_headers[c]));
    for (std::size_t r = 0; r < model.deck_headers.size(); ++r)
        table.setVerticalHeaderItem(static_cast<int>(r), recorded_header_item(model.deck_headers[r]));
    // make_item must return a new item on each call, as setItem hands its ownership to the table.
    for (std::size_t r = 0; r < model.cells.size(); ++r) {
        for (std::size_t c = 0; c < model.cells[r].size(); ++c)
            table.setItem(static_cast<int>(r), static_cast<int>(c), make_item(model.cells[r][c]));
    }
}

}  // namespace

// Returns a null pixmap for a label that maps to no class; draw_class tests for that.
QPixmap class_icon(std::string_view label) {
    const std::string key = cards::class_from_label(label);
    if (key.empty()) return {};
    return class_icon_pixmap(key);
}

// Draws a disc with an accent rim and the class icon inside, or a question mark when there is no
// icon. The painter's state is saved and restored, so a caller keeps its own font, pen, brush and
// hints.
void draw_class(QPainter& painter, const QRectF& rect, std::string_view label) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor accent = recorded_accent(label);
    painter.setBrush(QColor(0x15, 0x31, 0x3a));
    painter.setPen(QPen(accent.darker(160), 1));
    painter.drawEllipse(rect);
    const QPixmap icon = class_icon(label);
    if (!icon.isNull()) {
        const QRectF inside = rect.adjusted(2, 2, -2, -2);
        // The icon keeps its proportions inside a margin of 2. In a disc of 22 the inside is 18 by
        // 18, so an icon of 64 by 32 becomes 18 by 9 and is then centred.
        const QSizeF fitted = QSizeF(icon.size()).scaled(inside.size(), Qt::KeepAspectRatio);
        const QRectF target(inside.center().x() - fitted.width() / 2, inside.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter.drawPixmap(target, icon, QRectF(icon.rect()));
    } else {
        painter.setFont(recorded_point_font("Bahnschrift", 9, true));
        painter.setPen(accent);
        painter.drawText(rect, Qt::AlignCenter, QStringLiteral("?"));
    }
    painter.restore();
}

// ---- ClassHeader

ClassHeader::ClassHeader(Qt::Orientation orientation, bool matrix, QWidget* parent)
    : QHeaderView(orientation, parent), matrix_(matrix) {
    setSectionsClickable(true);
    // Matrix headers are larger because they also hold an icon and a games line. These are
    // starting sizes: filling the grid and apply_matrix_heights set them again.
    if (orientation == Qt::Horizontal) {
        setMinimumSectionSize(matrix ? 88 : 60);
        setFixedHeight(matrix ? 62 : 44);
    } else {
        setMinimumSectionSize(48);
        setDefaultSectionSize(48);
        if (matrix) setFixedWidth(156);
    }
}

// Paints the whole section itself without calling the base class. In a matrix it shows the class
// icon, the name in the class accent and the number of games; otherwise just the name.
void ClassHeader::paintSection(QPainter* painter, const QRect& rect, int logical_index) const {
    if (painter == nullptr || !rect.isValid()) return;
    auto body = [&] {
        painter->save();
        painter->setClipRect(rect);
        painter->setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
        fill.setColorAt(0, QColor(0x1c, 0x29, 0x40));
        fill.setColorAt(1, QColor(0x11, 0x1b, 0x2c));
        painter->fillRect(rect, fill);

        // Without a model the name stays empty, and the total further down falls back to 0.
        const QString name = model() != nullptr
                                 ? model()->headerData(logical_index, orientation(), Qt::DisplayRole).toString()
                                 : QString();
        const std::string label = name.toStdString();
        QFont font = matrix_ ? recorded_pixel_font("Bahnschrift", 11, true) : recorded_point_font("Bahnschrift", 9, true);
        QColor pen(0xd8, 0xc5, 0x95);
        QRect text = rect.adjusted(12, 5, -12, -5);
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
        const bool columns = orientation() == Qt::Horizontal;
        if (matrix_) {
            if (columns) {
                draw_class(*painter, QRectF(rect.center().x() + 0.5 - 11, rect.top() + 5, 22, 22), label);
                // The icon covers 5 to 27 from the section's top, so the name starts below it at
                // 31.
                text.setTop(rect.top() + 31);
                align = Qt::AlignHCenter | Qt::AlignTop;
            } else {
                draw_class(*painter, QRectF(rect.left() + 7, rect.top() + (rect.height() - 24) / 2.0, 24, 24), label);
                // The icon covers 7 to 31 from the left, so the name starts to its right at 38.
                text.setLeft(rect.left() + 38);
            }
            pen = recorded_accent(label);
            // Keeps the name off the games line, which is 14 high.
            text.setBottom(text.bottom() - 14);
        }
        painter->setFont(font);
        painter->setPen(pen);
        // A name wider than its header takes two lines before it is elided:
        // a column's between the class icon and the games line, a row's
        // above its games line.
        const int first = columns ? rect.top() + 28 : rect.top() + 4;
        // bottom() is the last pixel inside the rectangle, so 1 is added to reach the edge below
        // it. In a row header 48 high the space runs from 4 to 30, and the games line begins right
        // there, 18 above the edge.
        const QRect lines(text.left(), first, text.width(), rect.bottom() + 1 - 18 - first);
        const QString shown = QFontMetrics(font).elidedText(name, Qt::ElideRight, std::max(0, text.width()));
        // Eliding doubles as the width test: a changed string means the name did not fit.
        const bool wide = shown != name;
        // The order of the conditions matters, because recorded_two_lines draws as it answers. It
        // may run only for a matrix name that is too wide, and when it returns false nothing was
        // drawn yet and the elided line takes its place.
        if (!(matrix_ && wide &&
              recorded_two_lines(*painter, font, name, lines, columns ? Qt::AlignHCenter : Qt::AlignLeft))) {
            painter->drawText(text, static_cast<int>(align), shown);
        }

        if (matrix_) {
            const qlonglong total =
                model() != nullptr ? model()->headerData(logical_index, orientation(), Qt::UserRole).toLongLong() : 0;
            painter->setFont(recorded_pixel_font("Bahnschrift", 9));
            painter->setPen(QColor(0xa9, 0xb8, 0xc8));
            const QRect line(text.left(), rect.bottom() + 1 - 18, text.width(), 14);
            painter->drawText(line, static_cast<int>((columns ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter),
                              QString::fromStdString(thousands(total) + " games"));
        }
        // Without antialiasing the one pixel separator stays on whole pixels instead of blurring
        // over two.
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(QColor(0x44, 0x3c, 0x30), 1));
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->restore();
    };
    run_guarded("recorded header paint", body);
}

// ---- StatsDelegate

StatsDelegate::StatsDelegate(StatsTable* table) : QStyledItemDelegate(table), table_(table) {}

// Picks the grid or the list look by the table's mode; LedgerDelegate brings its own matrix_cell.
// The clip keeps a cell's drawing out of its neighbours, and save and restore keep its settings
// from reaching the next cell.
void StatsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (painter == nullptr) return;
    auto body = [&] {
        painter->save();
        painter->setClipRect(option.rect);
        painter->setRenderHint(QPainter::Antialiasing);
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const double hover = table_ != nullptr ? table_->hover_strength(index) : 0.0;
        if (table_ != nullptr && table_->matrix())
            matrix_cell(*painter, option.rect, index, selected, hover);
        else
            record_cell(*painter, option.rect, index, selected, hover);
        painter->restore();
    };
    run_guarded("recorded cell paint", body);
}

// Builds the cell in layers: panel, tint, texts, win rate bar and, last, the border. The texts
// come from the cell model but the win rate from the item's payload, so a cell that lacks either,
// or has no games, gets a dash.
void StatsDelegate::matrix_cell(QPainter& painter, const QRect& rect, const QModelIndex& index, bool selected,
                                double hover) const {
    const QRectF box = QRectF(rect).adjusted(2, 2, -2, -2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x15, 0x31, 0x3a));
    painter.drawRoundedRect(box, 9, 9);
    const history::RecordedCellModel* cell = table_->cell_model(index);
    const std::optional<history::RecordedRow> row = history::recorded_payload_row(recorded_index_payload(index));
    if (cell != nullptr && recorded_has_games(row)) {
        QColor ink = recorded_colour(cell->ink);
        QColor tint = ink;
        // The tint's alpha runs from 19 at rest to 37 at full hover; a hover of 0.5 gives 28.
        tint.setAlpha(static_cast<int>(std::lround(19 + 18 * hover)));
        painter.setBrush(tint);
        painter.drawRoundedRect(box, 9, 9);
        painter.setFont(recorded_pixel_font("Bahnschrift", 15, true));
        painter.setPen(ink);
        painter.drawText(QRectF(box.x(), box.y() + 2, box.width(), 21), Qt::AlignCenter, recorded_qt(cell->rate));
        painter.setFont(recorded_pixel_font("Bahnschrift", 10));
        painter.setPen(QColor(0xa8, 0xb4, 0xc5));
        painter.drawText(QRectF(box.x(), box.y() + 23, box.width(), 13), Qt::AlignCenter, recorded_qt(cell->record));
        // In a cell 48 high the box is 44 high: the rate takes 2 to 23, the record 23 to 36 and
        // the bar 38 to 40, so the three do not overlap.
        const QRectF track(box.x() + 8, box.bottom() - 4 - 2, box.width() - 16, 2);
        // While the reveal runs, its factor makes the bar grow from nothing to its share; the
        // texts are not affected.
        recorded_track(painter, track, QColor(0x25, 0x2a, 0x35), ink, row->winrate() * table_->reveal());
    } else {
        painter.setFont(recorded_pixel_font("Bahnschrift", 14));
        painter.setPen(QColor(0x58, 0x67, 0x7c));
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("\u2014"));
    }
    // The border goes over everything else, so it must not be filled. A selected cell shows its
    // fixed border whatever the hover; otherwise the border's alpha rises from 28 to 128 with it.
    painter.setBrush(Qt::NoBrush);
    if (selected)
        painter.setPen(QPen(QColor(0xe5, 0xc4, 0x7b), 1.5));
    else
        painter.setPen(QPen(QColor(179, 153, 103, static_cast<int>(std::lround(28 + 100 * hover))), 1));
    painter.drawRoundedRect(box, 9, 9);
}

// Paints one cell of the list according to its column: 0 and 1 are class names with an icon, 5 is
// the win rate with a bar, 6 is wrapped text, and the others are centred. Stripe and hover tint
// depend on the row alone, so the separately painted cells join into one band.
void StatsDelegate::record_cell(QPainter& painter, const QRect& rect, const QModelIndex& index, bool selected,
                                double hover) const {
    painter.fillRect(rect, index.row() % 2 == 0 ? QColor(0x13, 0x2f, 0x39) : QColor(0x10, 0x28, 0x32));
    if (selected)
        painter.fillRect(rect, QColor(177, 139, 72, 35));
    else if (hover > 0)
        painter.fillRect(rect, QColor(177, 139, 72, static_cast<int>(std::lround(17 * hover))));
    QFont font = recorded_point_font("Bahnschrift", 10);
    painter.setFont(font);
    painter.setPen(QColor(0xdb, 0xe2, 0xe9));
    const QRect content = rect.adjusted(12, 7, -12, -7);
    const QString text = index.data(Qt::DisplayRole).toString();
    const int column = index.column();
    const std::optional<history::RecordedRow> row = history::recorded_payload_row(recorded_index_payload(index));
    if (column == 0 || column == 1) {
        const std::string name = text.toStdString();
        draw_class(painter, QRectF(rect.left() + 10, rect.top() + (rect.height() - 34) / 2.0, 34, 34), name);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(recorded_accent(name));
        // The icon covers 10 to 44, so the name starts at 54. In a column 200 wide content.right()
        // is 187, which leaves 187 - 54 + 1 = 134 for the name; max gives 0 where the column is
        // too narrow.
        const QRect area(rect.left() + 54, content.top(), std::max(0, content.right() - rect.left() - 54 + 1),
                         content.height());
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width()));
    } else if (column == 5 && recorded_has_games(row)) {
        // Column 5 without games does not come here; it shows its plain text below, without a bar.
        const QColor ink = recorded_colour(history::recorded_ink(row->winrate()));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(ink);
        // The text moves up by 5 to make room for the bar, which starts 11 above the cell's lower
        // edge.
        painter.drawText(content.translated(0, -5), Qt::AlignCenter, text);
        const QRectF track(content.left() + 3, rect.bottom() + 1 - 11, content.width() - 6, 3);
        recorded_track(painter, track, QColor(0x29, 0x31, 0x40), ink, row->winrate() * table_->reveal());
    } else {
        // This grey remains for column 6 and for column 5 without games.
        QColor colour(0xa9, 0xb4, 0xc7);
        if (column == 2) colour = QColor(0x87, 0xdf, 0xbc);
        if (column == 3) colour = QColor(0xeb, 0x9b, 0x94);
        if (column == 4) colour = QColor(0xd5, 0xc2, 0x92);
        painter.setPen(colour);
        if (column == 6) {
            painter.setFont(recorded_point_font("Bahnschrift", 8));
            painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
        } else {
            painter.drawText(content, Qt::AlignCenter, text);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(0x1c, 0x29, 0x39), 1));
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
}

// Paints a flat cell from the cell model alone, with the rate above and the caption below. The
// model's colour pair gives the background first and the ink second. The hover strength is left
// unnamed, as it has no effect here.
void LedgerDelegate::matrix_cell(QPainter& painter, const QRect& rect, const QModelIndex& index, bool selected,
                                 double) const {
    const QRectF box = QRectF(rect).adjusted(3, 3, -3, -3);
    const history::RecordedCellModel* cell = table_->cell_model(index);
    // A missing cell is shown through a blank model made without names or a row. The local object
    // has to outlive the drawing below, because shown may refer to it.
    const history::RecordedCellModel empty =
        cell == nullptr ? history::recorded_cell_model("", "", std::nullopt) : history::RecordedCellModel{};
    const history::RecordedCellModel& shown = cell != nullptr ? *cell : empty;
    painter.fillRect(box, recorded_colour(shown.colors.first));
    const QColor ink = recorded_colour(shown.colors.second);
    painter.setPen(ink);
    painter.setFont(recorded_pixel_font("Georgia", 20));
    painter.drawText(box.adjusted(2, 3, -2, -23), Qt::AlignCenter, recorded_qt(shown.rate));
    painter.setFont(recorded_pixel_font("Segoe UI", 11));
    painter.drawText(QRectF(box.x(), box.bottom() - 23, box.width(), 19), Qt::AlignCenter, recorded_qt(shown.caption));
    if (selected) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0xe3, 0xc5, 0x8c), 2));
        // The pen is 2 wide and centred on the outline, so an inset of 1 keeps it inside the box.
        painter.drawRect(box.adjusted(1, 1, -1, -1));
    }
}

// ---- StatsTooltip

StatsTooltip::StatsTooltip(QWidget* parent) : VaultTooltip(parent) {
    setAccessibleName(QStringLiteral("Matchup details"));
}

// Fills the labels, then places and shows the tooltip. The texts and adjustSize have to come
// before the placing, because tooltip_position works with the final width and height.
void StatsTooltip::present_row(const std::optional<history::RecordedRow>& row, const QPoint& global_position,
                               std::string_view deck, std::string_view opponent) {
    const history::RecordedTooltipModel text = history::recorded_tooltip_model(row, deck, opponent);
    title_label()->setText(recorded_qt(text.title));
    meta_label()->setText(recorded_qt(text.meta));
    rules_label()->setText(recorded_qt(text.rules));
    owned_label()->setText(recorded_qt(text.owned));
    adjustSize();
    // screenAt gives null for a point that is on no screen, and the primary screen then serves. If
    // there is none either, the tooltip simply goes 20 right of the position and 14 below it.
    QScreen* screen = QGuiApplication::screenAt(global_position);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    QPoint place = global_position + QPoint(20, 14);
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        const geometry::Point corner =
            history::tooltip_position({global_position.x(), global_position.y()}, {width(), height()},
                                      {area.x(), area.y(), area.width(), area.height()});
        place = QPoint(corner.x, corner.y);
    }
    move(place);
    show();
}

// ---- StatsTable

StatsTable::StatsTable(bool matrix, QWidget* parent) : QTableWidget(parent), matrix_(matrix) {
    // The style sheet's selectors match this name, here and in LedgerMatrix, so changing it would
    // switch both sheets off.
    setObjectName(QStringLiteral("gameStatsTable"));
    setAccessibleName(matrix ? QStringLiteral("Matchup map") : QStringLiteral("Recorded matchup results"));
    setHorizontalHeader(new ClassHeader(Qt::Horizontal, matrix, this));
    setVerticalHeader(new ClassHeader(Qt::Vertical, matrix, this));
    // A view does not own its delegate; this one is deleted as a child of the table given to its
    // constructor.
    setItemDelegate(new StatsDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(matrix ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    // Moves over cells arrive at the viewport, so it needs tracking too for the hover to work
    // without a pressed button.
    viewport()->setMouseTracking(true);
    setStyleSheet(QStringLiteral(
        "QTableWidget#gameStatsTable{background:#0c252f;border:none;gridline-color:transparent;}"
        "QTableWidget#gameStatsTable::item{padding:0px;border:none;}"
        "QTableWidget#gameStatsTable QHeaderView{background:#111b2c;border:none;}"
        "QTableWidget#gameStatsTable QTableCornerButton::section{background:#111b2c;border:none;}"));
    if (matrix) {
        horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        horizontalHeader()->setDefaultSectionSize(88);
    } else {
        verticalHeader()->hide();
    }

    tooltip_ = new StatsTooltip(this);
    // The label lies over the viewport as a child of the table. It lets mouse events through, so
    // the table below still receives them.
    empty_ = new QLabel(QStringLiteral("No recorded battles\nChoose another player or adjust your filters."), this);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    empty_->setStyleSheet(QStringLiteral("background:transparent;color:#a9b8cc;font-family:'Bahnschrift';font-size:15px;"));
    empty_->hide();

    // Both animations run from 0 to 1 and copy their value into a member that is read during
    // painting. The reveal repaints the whole viewport because the bars of all cells grow
    // together; the hover repaints just its own region.
    reveal_animation_ = new QVariantAnimation(this);
    reveal_animation_->setDuration(300);
    reveal_animation_->setEasingCurve(QEasingCurve::OutCubic);
    reveal_animation_->setStartValue(0.0);
    reveal_animation_->setEndValue(1.0);
    connect(reveal_animation_, &QVariantAnimation::valueChanged, this,
            guarded("recorded reveal", [this](const QVariant& value) {
                reveal_ = value.toDouble();
                viewport()->update();
            }));
    hover_animation_ = new QVariantAnimation(this);
    hover_animation_->setDuration(160);
    hover_animation_->setEasingCurve(QEasingCurve::Linear);
    hover_animation_->setStartValue(0.0);
    hover_animation_->setEndValue(1.0);
    connect(hover_animation_, &QVariantAnimation::valueChanged, this,
            guarded("recorded hover", [this](const QVariant& value) {
                hover_amount_ = value.toDouble();
                viewport()->update(hover_region());
            }));

    // Created after the tooltip and both animations, because motion_stop, which it receives as a
    // callback, uses all three.
    motion_ = new MotionLifecycleController(this, [this] { return motion_enabled_; }, true, [this] { motion_stop(); });
    motion_->watch_animation(reveal_animation_);
    motion_->watch_animation(hover_animation_);

    connect(this, &QTableWidget::currentItemChanged, this,
            guarded("recorded current cell", [this](QTableWidgetItem* current, QTableWidgetItem*) {
                current_changed(current);
            }));
    // Scrolling puts another cell under the mouse, and an open tooltip would go on describing the
    // old one.
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, guarded("recorded scroll", [this](int) { tooltip_->hide(); }));
}

// The controller's callbacks reach into this object, so it is deleted while the table's members
// still exist. QObject's clean-up of children would come only after they are gone.
StatsTable::~StatsTable() {
    delete motion_;
    motion_ = nullptr;
}

// Sends a default Value when nothing is current any more. A refill in set_rows changes the current
// item too, so listeners also hear from it then.
void StatsTable::current_changed(QTableWidgetItem* current) { Q_EMIT cellSelected(recorded_item_payload(current)); }

void StatsTable::set_matrix_model(const history::RecordedMatrixModel& model,
                                  std::shared_ptr<const history::RecordedPresentation> presentation) {
    // The rows are taken out before presentation is moved from. Doing both in one argument list
    // would depend on the order in which the arguments are evaluated.
    engine::ResultRows rows = presentation != nullptr ? presentation->rows : engine::ResultRows{};
    set_rows(std::move(rows), std::move(presentation), model);
}

// Passes no model, so a table in matrix mode would build one through default_matrix.
void StatsTable::set_detail_model(std::shared_ptr<const history::RecordedPresentation> presentation) {
    engine::ResultRows rows = presentation != nullptr ? presentation->rows : engine::ResultRows{};
    set_rows(std::move(rows), std::move(presentation));
}

history::RecordedMatrixModel StatsTable::default_matrix(const history::RecordedPresentation& presentation) const {
    return history::recorded_matrix_model(presentation);
}

// Replaces all data at once. The selected pair is noted and motion stopped while the old items
// still exist; then the table is refilled and the pair looked up again. The rows are used only
// when no presentation comes with them, and a model only in matrix mode.
void StatsTable::set_rows(engine::ResultRows rows, std::shared_ptr<const history::RecordedPresentation> presentation,
                          std::optional<history::RecordedMatrixModel> model) {
    if (presentation == nullptr) presentation = history::recorded_presentation(std::move(rows));
    presentation_ = std::move(presentation);
    if (matrix_)
        matrix_model_ = model ? std::move(*model) : default_matrix(*presentation_);
    else
        matrix_model_.reset();

    std::optional<history::RecordedPair> remembered;
    // The pair is kept as text because item pointers and row numbers do not survive the refill.
    const Value payload = recorded_item_payload(currentItem());
    if (payload.is_map() && payload["deck"].is_string() && payload["opponent"].is_string())
        remembered = history::RecordedPair{payload["deck"].as_string(), payload["opponent"].as_string()};

    // hover_region needs the old cells to find the area to repaint, so this comes before clear().
    // It also sets reveal_ to 1, which shows full bars if no animation follows.
    motion_stop();

    // Holds back repaints until the table is complete, so no half-filled state appears.
    setUpdatesEnabled(false);
    setCurrentItem(nullptr);
    clear();
    // clear() removes the items and headers but keeps the table's dimensions, so these are reset
    // separately.
    setRowCount(0);
    setColumnCount(0);
    if (matrix_)
        matrix_rows(*matrix_model_);
    else
        detail_rows(*presentation_);
    if (remembered) {
        bool found = false;
        // Both loops end at the first match. In the list the cells of a row share one payload, so
        // the first column of the matching row becomes current. A pair that the new data lacks
        // leaves nothing selected.
        for (int r = 0; r < rowCount() && !found; ++r) {
            for (int c = 0; c < columnCount() && !found; ++c) {
                const Value cell = recorded_item_payload(item(r, c));
                if (cell.is_map() && cell["deck"].is_string() && cell["opponent"].is_string() &&
                    cell["deck"].as_string() == remembered->first &&
                    cell["opponent"].as_string() == remembered->second) {
                    setCurrentItem(item(r, c));
                    found = true;
                }
            }
        }
    }
    // Asked after the refill, because LedgerMatrix answers from the row and column counts.
    empty_->setVisible(shows_empty());
    place_empty_label();
    setUpdatesEnabled(true);

    // The bars grow only when the table can be seen, has rows and may move. In the other cases
    // reveal_ keeps the 1 from motion_stop and they appear at full length.
    if (motion_enabled_ && isVisible() && !presentation_->rows.empty()) {
        reveal_ = 0;
        reveal_animation_->stop();
        reveal_animation_->start();
    }
}

bool StatsTable::shows_empty() const { return presentation_ == nullptr || presentation_->rows.empty(); }

// Fills the grid and then sets the sizes again, because set_rows has just cut the table down to no
// rows and columns.
void StatsTable::matrix_rows(const history::RecordedMatrixModel& model) {
    fill_recorded_matrix(*this, model, [](const history::RecordedCellModel& cell) {
        return recorded_cell_item(cell.dense_text, history::recorded_cell_payload(cell.deck, cell.opponent, cell.row));
    });
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultSectionSize(88);
    for (int c = 0; c < columnCount(); ++c) setColumnWidth(c, 88);
    verticalHeader()->setFixedWidth(156);
    // Has to follow the fill, as it sets the height of each existing row.
    apply_matrix_heights();
}

// Each detail becomes one row whose cells share a payload, so a click or tooltip on any of them
// names the same deck and opponent.
void StatsTable::detail_rows(const history::RecordedPresentation& presentation) {
    setColumnCount(static_cast<int>(history::DETAIL_HEADERS.size()));
    QStringList headers;
    // The size is passed along because a string_view need not end in a null character.
    for (std::string_view header : history::DETAIL_HEADERS) headers << QString::fromUtf8(header.data(), static_cast<qsizetype>(header.size()));
    setHorizontalHeaderLabels(headers);
    setRowCount(static_cast<int>(presentation.details.size()));
    for (std::size_t r = 0; r < presentation.details.size(); ++r) {
        const history::RecordedDetail& detail = presentation.details[r];
        const Value payload = history::recorded_cell_payload(detail.row.deck, detail.row.opponent, detail.row);
        for (std::size_t c = 0; c < detail.values.size(); ++c)
            setItem(static_cast<int>(r), static_cast<int>(c), recorded_cell_item(detail.values[c], payload));
    }
    QHeaderView* header = horizontalHeader();
    header->setFixedHeight(44);
    // The zeros are unused, since columns 0 and 1 stretch over what the fixed 460 leave: a
    // viewport 860 wide gives them 200 each. The loop expects seven columns, so a change to
    // DETAIL_HEADERS has to be matched here.
    const int widths[7] = {0, 0, 70, 70, 70, 110, 140};
    for (int c = 0; c < 7; ++c) {
        if (c < 2) {
            header->setSectionResizeMode(c, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(c, QHeaderView::Fixed);
            header->resizeSection(c, widths[c]);
        }
    }
    verticalHeader()->hide();
}

// Gives null in list mode, for an invalid index and for a cell outside the model. The pointer
// leads into matrix_model_, so it must not be kept past the next set_rows.
const history::RecordedCellModel* StatsTable::cell_model(const QModelIndex& index) const {
    if (!matrix_model_ || !index.isValid()) return nullptr;
    const auto r = static_cast<std::size_t>(index.row());
    const auto c = static_cast<std::size_t>(index.column());
    if (r >= matrix_model_->cells.size() || c >= matrix_model_->cells[r].size()) return nullptr;
    return &matrix_model_->cells[r][c];
}

// Switching motion off jumps to the resting state, and the whole viewport is repainted because
// bars may have been part way. The flag is set before sync(), since the controller reads it
// through its callback.
void StatsTable::set_motion(bool enabled) {
    motion_enabled_ = enabled;
    if (!enabled) {
        motion_stop();
        viewport()->update();
    }
    motion_->sync();
}

// Tells how far the hover has faded in for a cell, from 0 to 1. In the grid just the hovered cell
// has a share; in the list its whole row does.
double StatsTable::hover_strength(const QModelIndex& index) const {
    if (!hovered_.isValid() || !index.isValid()) return 0;
    if (matrix_) return index == QModelIndex(hovered_) ? hover_amount_ : 0.0;
    return index.row() == hovered_.row() ? hover_amount_ : 0.0;
}

// Has to cover the same cells as hover_strength: one cell in the grid, a band across the viewport
// in the list. It is empty without a hover.
QRect StatsTable::hover_region() const {
    if (!hovered_.isValid()) return {};
    const QRect cell = visualRect(hovered_);
    if (matrix_) return cell;
    return QRect(0, cell.top(), viewport()->width(), cell.height());
}

// Returns to the resting state: no hover, full bars, no tooltip. The animations stop first, so no
// later tick overwrites these values, and the hover's area is read before hovered_ is cleared.
// Just that area is repainted here, so set_motion repaints the rest itself.
void StatsTable::motion_stop() {
    reveal_animation_->stop();
    hover_animation_->stop();
    const QRect old = hover_region();
    hovered_ = QPersistentModelIndex();
    hover_amount_ = 0;
    reveal_ = 1;
    tooltip_->hide();
    if (!old.isEmpty()) viewport()->update(old);
}

// Moves the hover to another cell, or to none for an invalid index. The same cell returns at once,
// so small moves neither restart the fade nor hide the tooltip. The old region has to be marked
// for repainting before hovered_ changes.
void StatsTable::set_hovered(const QModelIndex& index) {
    if (index == QModelIndex(hovered_)) return;
    const QRect old = hover_region();
    if (!old.isEmpty()) viewport()->update(old);
    tooltip_->hide();
    hover_animation_->stop();
    // A persistent index turns invalid when its cell is removed, so a refill cannot leave it
    // pointing at a cell that is gone.
    hovered_ = QPersistentModelIndex(index);
    hover_amount_ = 0;
    if (!index.isValid()) return;
    if (motion_enabled_) {
        hover_animation_->start();
    } else {
        // No animation tick will follow, so the full strength is set and the repaint asked for
        // here.
        hover_amount_ = 1;
        viewport()->update(hover_region());
    }
}

void StatsTable::mouseMoveEvent(QMouseEvent* event) {
    // Over empty space indexAt gives an invalid index, which set_hovered takes as no hover.
    auto body = [&] { set_hovered(indexAt(event->position().toPoint())); };
    run_guarded("recorded table move", body);
    QTableWidget::mouseMoveEvent(event);
}

// Clears the hover and the tooltip but, unlike motion_stop, lets a running reveal finish.
void StatsTable::leaveEvent(QEvent* event) {
    auto body = [this] {
        const QRect old = hover_region();
        if (!old.isEmpty()) viewport()->update(old);
        hover_animation_->stop();
        hovered_ = QPersistentModelIndex();
        hover_amount_ = 0;
        tooltip_->hide();
        viewport()->update();
    };
    run_guarded("recorded table leave", body);
    QTableWidget::leaveEvent(event);
}

// Ends both animations, so none runs for a hidden table; set_rows likewise starts no reveal until
// the table is visible.
void StatsTable::hideEvent(QHideEvent* event) {
    auto body = [this] { motion_stop(); };
    run_guarded("recorded table hide", body);
    QTableWidget::hideEvent(event);
}

// Handles tooltip requests itself and passes the rest on. Returning true ends the event, so the
// base class does not show the item's own tip text.
bool StatsTable::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto body = [&] {
            auto* help = static_cast<QHelpEvent*>(event);
            const QTableWidgetItem* shown = itemAt(help->pos());
            if (shown == nullptr) {
                tooltip_->hide();
                return;
            }
            const Value payload = recorded_item_payload(shown);
            // A payload without a text for the deck or the opponent gives an empty name.
            const std::string deck = payload["deck"].is_string() ? payload["deck"].as_string() : std::string();
            const std::string opponent =
                payload["opponent"].is_string() ? payload["opponent"].as_string() : std::string();
            tooltip_->present_row(history::recorded_payload_row(payload), help->globalPos(), deck, opponent);
        };
        run_guarded("recorded table tool tip", body);
        event->accept();
        return true;
    }
    // The press only hides the tooltip; it still goes on to the base class, which needs it for
    // selecting.
    if (event->type() == QEvent::MouseButtonPress) {
        auto body = [this] { tooltip_->hide(); };
        run_guarded("recorded table press", body);
    }
    return QTableWidget::viewportEvent(event);
}

// matrix_heights packs two heights into one QSize: width() is the column header's height and
// height() the row height. The minimum goes first, since rows cannot become smaller than it: a row
// height of 40 lowers it to 40, while 60 leaves it at 48.
void StatsTable::apply_matrix_heights() {
    if (!matrix_) return;
    const QSize heights = matrix_heights();
    horizontalHeader()->setFixedHeight(heights.width());
    verticalHeader()->setMinimumSectionSize(std::min(48, heights.height()));
    verticalHeader()->setDefaultSectionSize(heights.height());
    for (int r = 0; r < rowCount(); ++r) setRowHeight(r, heights.height());
}

// The viewport's geometry is given in the table's coordinates, which are also the label's, so it
// can be used directly.
void StatsTable::place_empty_label() { empty_->setGeometry(viewport()->geometry().adjusted(20, 10, -20, -10)); }

// The base class runs first, so that the viewport has its new size when the label is placed.
void StatsTable::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    auto body = [this] {
        apply_matrix_heights();
        place_empty_label();
    };
    run_guarded("recorded table resize", body);
}

// ---- LedgerMatrix

LedgerMatrix::LedgerMatrix(QWidget* parent) : StatsTable(true, parent) {
    // Takes over from the StatsDelegate that the base constructor set.
    setItemDelegate(new LedgerDelegate(this));
    setStyleSheet(QStringLiteral(
        "QTableWidget#gameStatsTable{background:#102333;border:none;gridline-color:transparent;}"
        "QTableWidget#gameStatsTable::item{border:none;padding:0px;}"
        "QTableWidget#gameStatsTable QHeaderView{background:#142838;}"
        "QTableWidget#gameStatsTable QTableCornerButton::section{background:#142838;border:none;}"));
    // The ledger starts without motion; no fade or reveal runs until set_motion(true) is called.
    set_motion(false);
    // There are no rows yet, so this sets just the header height and the row height for later
    // rows.
    apply_matrix_heights();
}

// Called by set_rows when it is given no model, so the ledger then builds its grid with axes.
history::RecordedMatrixModel LedgerMatrix::default_matrix(const history::RecordedPresentation& presentation) const {
    return history::recorded_matrix_model(presentation, axes, true);
}

// Fills the grid like the base class, but with wider columns, a wider row header and a tip text on
// each item. The text stored in an item is not what appears, since LedgerDelegate paints from the
// cell model.
void LedgerMatrix::matrix_rows(const history::RecordedMatrixModel& model) {
    fill_recorded_matrix(*this, model, [](const history::RecordedCellModel& cell) {
        QTableWidgetItem* shown =
            recorded_cell_item(cell.ledger_text, history::recorded_cell_payload(cell.deck, cell.opponent, cell.row));
        shown->setToolTip(recorded_qt(cell.tooltip));
        return shown;
    });
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultSectionSize(112);
    for (int c = 0; c < columnCount(); ++c) setColumnWidth(c, 112);
    verticalHeader()->setFixedWidth(175);
    apply_matrix_heights();
}

// Judged by the grid instead of the rows: a presentation without battles still shows its cells as
// long as the model has decks and opponents.
bool LedgerMatrix::shows_empty() const { return rowCount() == 0 || columnCount() == 0; }

}  // namespace lorvane::ui
