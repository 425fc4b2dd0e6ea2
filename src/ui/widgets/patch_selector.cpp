/*
 * Keeps each patch code as item data behind a readable title. Reading, selecting and reloading all
 * go through that data, and a change of the current index is passed on as textChanged with the
 * code.
 */
#include "ui/widgets/patch_selector.h"

#include <QSignalBlocker>

#include "features/shell/patch_catalog.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

PatchSelector::PatchSelector(QWidget* parent, std::optional<QString> all_label)
    : QComboBox(parent), all_label_(std::move(all_label)) {
    setMinimumWidth(200);
    // Added before the connection below, so construction emits no textChanged.
    if (all_label_) addItem(*all_label_, QString());
    connect(this, &QComboBox::currentIndexChanged, this,
            guarded("PatchSelector.currentIndexChanged", [this](int) { Q_EMIT textChanged(text()); }));
}

QString PatchSelector::text() const {
    if (currentIndex() < 0) return {};
    return currentData().toString();
}

void PatchSelector::setText(const QString& code) {
    if (!code.isEmpty() && findData(code) < 0) {
        addItem(QString::fromStdString(shell::recorded_patch_text(code.toStdString())), code);
    }
    const int index = findData(code);
    // An empty code matches the all item if there is one, else the first item is taken; an empty
    // list gives -1.
    setCurrentIndex(index >= 0 ? index : (count() > 0 ? 0 : -1));
}

void PatchSelector::reload(const Value& catalog, const std::vector<std::string>& observed) {
    // Read before clear, which loses the selection. If the code is no longer listed, the first
    // item is selected silently, so callers should read text() afterwards.
    const QString remembered = text();
    const QSignalBlocker blocker(this);
    clear();
    std::optional<std::string> label;
    if (all_label_) label = all_label_->toStdString();
    for (const shell::PatchItem& item : shell::patch_items(catalog, observed, label)) {
        addItem(QString::fromStdString(item.text), QString::fromStdString(item.code));
        setItemData(count() - 1, QString::fromStdString(item.tool_tip), Qt::ToolTipRole);
    }
    const int index = findData(remembered);
    setCurrentIndex(index >= 0 ? index : (count() > 0 ? 0 : -1));
}

}  // namespace lorvane::ui
