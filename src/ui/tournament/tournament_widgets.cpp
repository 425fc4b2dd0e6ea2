/*
 * Supplies the shared look of the lab's pages and the widgets that fit it. The style sheet picks
 * widgets by object name, and the label and button helpers set those names, so a renamed role must
 * change in both places or the widget falls back to the general rule for its type. Each widget is
 * made with the caller's parent, which then owns it; with a null parent the caller must place or
 * delete it. Everything here belongs on the GUI thread, and the icon cache has no lock.
 */
#include "ui/tournament/tournament_widgets.h"

#include <QAbstractItemView>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "ui/core/slot_guard.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui::lab {

QString style_sheet() {
    // Nearly every rule starts at the ancestor id tournamentLab, so widgets outside it keep their
    // own look; the panel rule alone needs just its own name. A role rule carries two ids and so
    // outranks the general one: a tourneyMuted label is 11px and grey-blue although the QLabel
    // rule also matches. The dot in .QWidget limits that match to plain QWidget objects, leaving
    // subclasses alone.
    return QStringLiteral(
        "#tournamentLab { background: #0a1521; color: #e0e7ed; }"
        // The containers (the splitter, the tab widgets and their pages, plain
        // widgets holding a layout) show the page's colour, not the
        // application's window colour that its style sheet gives every widget.
        "#tournamentLab QSplitter, #tournamentLab QTabWidget, #tournamentLab QStackedWidget,"
        " #tournamentLab QStackedWidget > QWidget, #tournamentLab .QWidget { background: transparent; }"
        "#tournamentLab QLabel, #tournamentLab QCheckBox { background: transparent; color: #e0e7ed; }"
        "#tournamentLab #tourneyTitle { font-size: 25px; font-weight: 600; color: #f2dfb2; }"
        "#tournamentLab #tourneyEyebrow { font-size: 11px; font-weight: 600; color: #d9bc7e; }"
        "#tournamentLab #tourneyMuted { color: #92abbc; font-size: 11px; }"
        "#tournamentLab #tourneyDeck { color: #f2e7d0; font-weight: 600; font-size: 12px; }"
        "QFrame#tourneyPanel { background: #0e202e; border: 1px solid #2d4556; border-radius: 10px; }"
        "#tournamentLab QPushButton { background: #152c3c; border: 1px solid #3a5565; border-radius: 6px;"
        " padding: 7px 10px; color: #e4eaf0; }"
        "#tournamentLab QPushButton:hover { border-color: #c8ac70; background: #213e4e; }"
        "#tournamentLab QPushButton:disabled { color: #657786; border-color: #283b49; }"
        "#tournamentLab QPushButton#tourneyPrimary { background: #cdb17a; color: #111f2a;"
        " border: 1px solid #ead299; font-weight: 600; }"
        "#tournamentLab QListWidget, #tournamentLab QTableWidget { background: #0c1b28;"
        " border: 1px solid #2c4556; border-radius: 7px; color: #dce6ed; }"
        "#tournamentLab QListWidget::item { padding: 8px 4px; border-bottom: 1px solid #1b3040; }"
        "#tournamentLab QListWidget::item:selected { background: #284553; color: #f5dfad; }"
        "#tournamentLab QHeaderView { background: #0c1b28; }"
        "#tournamentLab QHeaderView::section, #tournamentLab QTableCornerButton::section { background: #152c3b;"
        " color: #aac1cf; padding: 8px; border: none; }"
        "#tournamentLab QLineEdit, #tournamentLab QComboBox, #tournamentLab QSpinBox { background: #0c1d2b;"
        " color: #dce6ed; border: 1px solid #375061; border-radius: 6px; padding: 6px; }"
        "#tournamentLab QTabWidget::pane { border: none; }"
        "#tournamentLab QTabBar::tab { background: #0f2231; color: #9fb6c6; padding: 8px 14px; margin-right: 5px;"
        " border-bottom: 2px solid #233e50; }"
        "#tournamentLab QTabBar::tab:selected { color: #f0d69c; border-bottom: 2px solid #cdb17a; }");
}

QLabel* text(const QString& value, const QString& role, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    // Markup in a value, such as a deck name holding <b>, is shown literally instead of being
    // detected as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // With an empty role the label stays unnamed and gets only the general QLabel rule.
    if (!role.isEmpty()) label->setObjectName(role);
    return label;
}

QPushButton* action(const QString& title, std::function<void()> callback, bool primary, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setCursor(Qt::PointingHandCursor);
    if (primary) button->setObjectName(QString::fromLatin1(PRIMARY_ROLE));
    // An empty callback leaves the button unconnected, since calling an empty std::function would
    // throw; the caller can still connect the button itself.
    if (callback) {
        // The button is also the context object, so the connection and the stored callback end
        // with it. Whatever the callback captures by reference or pointer must live as long as the
        // button.
        QObject::connect(button, &QPushButton::clicked, button,
                         guarded("tournament lab action", [callback = std::move(callback)] { callback(); }));
    }
    return button;
}

QIcon icon(std::string_view class_key) {
    const std::optional<std::filesystem::path> path = class_icon_path(class_key);
    std::error_code error;
    // The error code overload returns false instead of throwing when the file can't be examined.
    // This exit comes before the cache, so a missing file yields a null icon now and is looked for
    // again on the next call.
    if (!path || !std::filesystem::is_regular_file(*path, error)) return {};
    // One icon per file (the GUI thread's only): the pool's items of every
    // context share it. Never destroyed, so none outlives the application's
    // painting objects in a destructor at exit.
    static auto* const made = new QHash<QString, QIcon>();
    // The key is the file, not the class key, so two class keys that lead to one file share an
    // entry. An entry is never refreshed: a picture replaced on disk keeps its old icon until the
    // program ends.
    const QString file = QString::fromStdString(path->string());
    const auto found = made->constFind(file);
    if (found != made->constEnd()) return *found;
    return *made->insert(file, QIcon(file));
}

QTableWidget* grid_table(QWidget* parent) {
    auto* table = new QTableWidget(parent);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Stretch and Fixed apply to the whole header, so columns and rows that callers add later
    // follow them too: columns share the width, and the user can't drag either size.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(GRID_ROW_HEIGHT);
    table->setAlternatingRowColors(false);
    table->setShowGrid(false);
    return table;
}

}  // namespace lorvane::ui::lab
