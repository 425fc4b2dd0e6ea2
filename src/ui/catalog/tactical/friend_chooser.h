#pragma once

// FriendChooser: the modal "Find a friend" dialog of the tactical dossier.
// It lists the source picker's friends (each remembering its picker index),
// filters them by the typed text with full case folding, and accepts on OK
// or a double click.

#include <QDialog>
#include <QString>

#include <utility>
#include <vector>

class QLineEdit;
class QListWidget;
class QDialogButtonBox;

namespace lorvane::ui {

class FriendChooser : public QDialog {
    Q_OBJECT

public:
    // (display name, source picker index) in order.
    FriendChooser(const std::vector<std::pair<QString, int>>& friends, QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* search() const noexcept { return search_; }
    [[nodiscard]] QListWidget* list() const noexcept { return list_; }
    [[nodiscard]] QDialogButtonBox* buttons() const noexcept { return buttons_; }
    // The picker index of the current, shown entry; -1 without one.
    [[nodiscard]] int chosen_index() const;

private:
    void filter(const QString& typed);

    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace lorvane::ui
