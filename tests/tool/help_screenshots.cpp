// "help-controls": three explained controls with their markers in a row and,
// beside them, the grab of a presented help card with a long body and an
// example (460 wide). "patch-selector": a patch selector over a small catalog
// and observed codes, with a list on its model showing every title.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "base/json.h"
#include "tool/painted_texts.h"
#include "tool/screenshots.h"
#include "ui/widgets/help_controls.h"
#include "ui/widgets/patch_selector.h"

namespace {

// A help text of more than 650 characters, so the card takes its wide form.
QString help_shot_long_body() {
    return QStringLiteral(
        "The estimate blends three sources of evidence. Global results come from every published match at your "
        "rank, Fealt results from the players you follow, and Personal results from your own recorded games. "
        "Each source is weighted by how many games it holds and by the amplification you set in Evidence "
        "Alchemy, so a source with few games moves the estimate only a little. Recent matches count more than "
        "older ones: the opponent recency setting decides how quickly an old game fades. A matchup that no "
        "source has seen is left out of the blend instead of being guessed. The health bar beside each matchup "
        "shows how much evidence stands behind its figure; hover it to read the games of each source.");
}

std::unique_ptr<QWidget> make_help_controls_shot(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<QWidget>();
    host->setStyleSheet(QStringLiteral("background:#0d1724; color:#e4eaf2; font-size:13px;"));
    auto* outer = new QHBoxLayout(host.get());
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(28);

    auto* controls = new QWidget;
    auto* column = new QVBoxLayout(controls);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    column->addStretch(1);
    auto* refresh = new QPushButton(QStringLiteral("Refresh Global"));
    auto* search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search decks"));
    auto* range = new QComboBox;
    range->addItems({QStringLiteral("Last 7 days"), QStringLiteral("Last 30 days")});
    row->addWidget(refresh);
    row->addWidget(search);
    row->addWidget(range);
    lorvane::ui::explain(*refresh, QStringLiteral("Refresh Global"),
                         QStringLiteral("Loads the newest shared statistics for your rank."));
    lorvane::ui::explain(*search, QStringLiteral("Search"), QStringLiteral("Filters decks by name or card."),
                         QStringLiteral("Example: \"Reno\""));
    lorvane::ui::explain(*range, QStringLiteral("Time range"), QStringLiteral("Which of your games count."));
    for (QWidget* widget : std::initializer_list<QWidget*>{refresh, search, range}) lorvane::ui::add_help_marker(*widget);
    outer->addWidget(controls, 1);

    // The card is a window of its own; its grab is shown beside the controls.
    QWidget anchor;
    anchor.resize(40, 20);
    anchor.move(20, 20);
    anchor.show();
    lorvane::ui::HelpPopup card;
    card.present(QStringLiteral("Evidence blend"), help_shot_long_body(),
                 QStringLiteral("Example: 60% personal, 40% field."), anchor);
    auto* picture = new QLabel;
    picture->setPixmap(card.grab());
    lorvane::tool::note_shown_texts(card);
    card.hide();
    outer->addWidget(picture, 0, Qt::AlignTop);
    host->resize(1000, card.height() + 48);
    return host;
}

std::unique_ptr<QWidget> make_patch_selector_shot(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<QWidget>();
    host->setStyleSheet(QStringLiteral("background:#0d1724; color:#e4eaf2; font-size:13px;"));
    auto* column = new QVBoxLayout(host.get());
    column->setContentsMargins(24, 24, 24, 24);
    auto* selector = new lorvane::ui::PatchSelector(nullptr, QStringLiteral("All relevant history"));
    selector->reload(lorvane::parse_json(R"([
        {"code": "30.2", "name": "Spring", "effective_date": "2024-03-01",
         "new_cards": [{"id": "CARD_1", "name": "First Card"}, {"id": "CARD_2"}]},
        {"code": "30.2.1", "name": "Spring fix", "effective_date": "2024-03-10"},
        {"name": "Launch", "effective_date": "2023-11-01"}
    ])"),
                     {"30.2.1.5", "31.0.3"});
    selector->setText(QStringLiteral("30.2"));
    // The selector at the width a page gives it, with its list below.
    selector->setFixedWidth(372);
    column->addWidget(selector, 0, Qt::AlignLeft);
    // The list stands in for the open popup, in the look the application
    // style sheet gives a drop-down's list, with the current entry marked.
    auto* list = new QListView;
    list->setObjectName(QStringLiteral("patchShotList"));
    list->setStyleSheet(QStringLiteral(
        "QListView#patchShotList{background:#111a29;color:#e9edf5;border:1px solid #34425a;padding:4px;outline:0;}"
        "QListView#patchShotList::item:selected{background:#293345;color:#ffffff;}"));
    list->setModel(selector->model());
    list->setCurrentIndex(selector->model()->index(selector->currentIndex(), 0));
    list->setFixedSize(372, 170);
    list->setSpacing(2);
    column->addWidget(list, 0, Qt::AlignLeft);
    column->addStretch(1);
    host->resize(420, 260);
    return host;
}

}  // namespace

LORVANE_SCREENSHOT("help-controls", make_help_controls_shot);

LORVANE_SCREENSHOT("patch-selector", make_patch_selector_shot);
