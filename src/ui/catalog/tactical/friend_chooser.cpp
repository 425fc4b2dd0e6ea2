/*
 * Shows a modal list of names with a search line above it and hands back the integer stored with
 * the chosen name, not its row. Typing only hides rows, so the list keeps its order and each item
 * keeps its integer. The caller runs the dialog and, once it was accepted, asks chosen_index()
 * while the object still exists.
 */
#include "ui/catalog/tactical/friend_chooser.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "features/catalog/tactical/tactical_rules.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

constexpr const char* FRIEND_CHOOSER_STYLE =
    "QDialog{background:#0b1d2a;color:#e3d3ad;}"
    "QLabel{color:#e3d3ad;}"
    "QLineEdit,QListWidget{background:#132b39;color:#e5d5af;border:1px solid #806b40;padding:10px;}"
    "QListWidget::item{padding:10px;}"
    "QListWidget::item:selected{background:#394337;}"
    "QPushButton{background:#203443;color:#e8d4a1;padding:8px;}";

}  // namespace

FriendChooser::FriendChooser(const std::vector<std::pair<QString, int>>& friends, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Find a friend"));
    setModal(true);
    resize(400, 440);
    setStyleSheet(QString::fromLatin1(FRIEND_CHOOSER_STYLE));
    auto* layout = new QVBoxLayout(this);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(friends.empty() ? QStringLiteral("No shared friends available yet")
                                                : QStringLiteral("Name or BattleTag\u2026"));
    search_->setAccessibleName(QStringLiteral("Search friends"));
    layout->addWidget(search_);
    list_ = new QListWidget(this);
    list_->setAccessibleName(QStringLiteral("Shared friends"));
    for (const auto& [name, index] : friends) {
        auto* item = new QListWidgetItem(name, list_);
        // The index has to travel with the item, because a row number would mean something else to
        // the caller: the dossier's friends start at picker index 2, so row 0 here carries 2.
        item->setData(Qt::UserRole, index);
    }
    layout->addWidget(list_, 1);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, guarded("FriendChooser.ok", [this] { accept(); }));
    connect(buttons_, &QDialogButtonBox::rejected, this, guarded("FriendChooser.cancel", [this] { reject(); }));
    connect(search_, &QLineEdit::textChanged, this,
            guarded("FriendChooser.search", [this](const QString& typed) { filter(typed); }));
    connect(list_, &QListWidget::itemDoubleClicked, this,
            guarded("FriendChooser.doubleClick", [this](QListWidgetItem*) { accept(); }));
}

void FriendChooser::filter(const QString& typed) {
    const std::string needle = typed.toStdString();
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        // Every row is tested again for each change of the text, so deleting a letter brings rows
        // back.
        item->setHidden(!catalog::friend_matches(item->text().toStdString(), needle));
    }
}

int FriendChooser::chosen_index() const {
    const QListWidgetItem* item = list_->currentItem();
    // A row that the filter hides can still be the current one. Without this test, OK would return
    // a friend the user no longer sees; the dossier ignores the -1 and keeps its source.
    if (item == nullptr || item->isHidden()) return -1;
    return item->data(Qt::UserRole).toInt();
}

}  // namespace lorvane::ui
