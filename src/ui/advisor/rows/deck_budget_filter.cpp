/*
 * Fills a combo box from a fixed table of three filter modes and reports the chosen mode as a
 * string. Each item stores its mode as item data, so mode() and the changed signal read the
 * current item and no separate state is kept. set_collection_available can be called repeatedly
 * afterwards to grey out the modes that lack data.
 */
#include "ui/advisor/rows/deck_budget_filter.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include <array>

#include "engine/advisor/deck_preferences.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

// The selector must match DECK_BUDGET_FILTER_NAME, which the constructor sets as the object name,
// or the rules do not apply.
constexpr const char* BUDGET_FILTER_STYLE =
    "QComboBox#deckBudgetFilter{background:#10202e;color:#ead5a9;border:1px solid #706143;border-radius:8px;"
    "padding:4px 8px;font-size:11px;}";

struct BudgetItem {
    std::string_view mode;
    const char* text;
    const char* tooltip;
};
constexpr std::array<BudgetItem, 3> BUDGET_ITEMS{{
    {engine::BUDGET_ALL, "All decks", "Show every recommended deck"},
    {engine::BUDGET_OWNED, "Ready to play", "Use only cards already owned"},
    {engine::BUDGET_DUST, "Within my dust", "Owned cards plus your current dust; no disenchanting assumed"},
}};

// Passes the size explicitly because a string_view need not end in a null character.
QString budget_text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

DeckBudgetFilter::DeckBudgetFilter(const QString& initial_mode, QWidget* parent) : QComboBox(parent) {
    setObjectName(QString::fromLatin1(DECK_BUDGET_FILTER_NAME));
    setAccessibleName(QStringLiteral("Deck collection filter"));
    setFixedHeight(30);
    setMinimumWidth(116);
    setMaximumWidth(145);
    setStyleSheet(QString::fromLatin1(BUDGET_FILTER_STYLE));
    int initial = 0;
    for (std::size_t i = 0; i < BUDGET_ITEMS.size(); ++i) {
        const BudgetItem& item = BUDGET_ITEMS[i];
        addItem(QString::fromLatin1(item.text), budget_text(item.mode));
        setItemData(static_cast<int>(i), QString::fromUtf8(item.tooltip), Qt::ToolTipRole);
        if (budget_text(item.mode) == initial_mode) initial = static_cast<int>(i);
    }
    // Selected before the connection below is made, so building the filter emits no changed
    // signal.
    setCurrentIndex(initial);
    connect(this, &QComboBox::currentIndexChanged, this,
            guarded("deck budget filter", [this](int) { Q_EMIT changed(mode()); }));
}

QString DeckBudgetFilter::mode() const { return currentData().toString(); }

void DeckBudgetFilter::set_collection_available(bool known, bool has_dust) {
    auto* items = qobject_cast<QStandardItemModel*>(model());
    // In the order of BUDGET_ITEMS. With known false and has_dust true this gives true, false,
    // false, since a dust balance counts for nothing without a known collection.
    const std::array<bool, 3> enabled{true, known, known && has_dust};
    for (std::size_t i = 0; i < BUDGET_ITEMS.size(); ++i) {
        const int row = static_cast<int>(i);
        if (items != nullptr) {
            if (QStandardItem* item = items->item(row)) item->setEnabled(enabled[i]);
        }
        const char* tip = enabled[i]       ? BUDGET_ITEMS[i].tooltip
                          : !known         ? "Sync your collection in Cards first"
                                           : "Sync your dust balance in Cards first";
        setItemData(row, QString::fromUtf8(tip), Qt::ToolTipRole);
    }
    setToolTip(!known      ? QStringLiteral("Sync your collection in Cards to enable collection filters")
               : !has_dust ? QStringLiteral("Sync your dust balance in Cards to enable Within my dust")
                           : QStringLiteral("Filter decks by your collection"));
}

}  // namespace lorvane::ui
