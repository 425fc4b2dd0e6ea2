#pragma once

// FealtPage: the Fealt Circle page in its plain form. It lays out the
// directory's register table and its catalog (the deck list, the summary and
// the player inspector, each a scroll area); none of them lists a player yet,
// so no player profile is ever open and there is no season to watch.

#include <QWidget>

class QScrollArea;
class QTableWidget;

namespace lorvane::ui {

class FealtPage : public QWidget {
    Q_OBJECT

public:
    explicit FealtPage(QWidget* parent = nullptr);

    // The register table of the directory's players (empty).
    [[nodiscard]] QTableWidget* table() const noexcept { return table_; }
    // The catalog's deck list, follow summary and player inspector.
    [[nodiscard]] QScrollArea* deck_list() const noexcept { return deck_list_; }
    [[nodiscard]] QScrollArea* summary_scroll() const noexcept { return summary_scroll_; }
    [[nodiscard]] QScrollArea* inspector_scroll() const noexcept { return inspector_scroll_; }
    // Closes the open player profile: none opens yet.
    void close_profile() {}
    // Whether an Orsendi publication has been committed since the page was
    // built: none is fetched yet.
    [[nodiscard]] bool orsendi_loaded() const noexcept { return false; }

private:
    QTableWidget* table_ = nullptr;
    QScrollArea* deck_list_ = nullptr;
    QScrollArea* summary_scroll_ = nullptr;
    QScrollArea* inspector_scroll_ = nullptr;
};

}  // namespace lorvane::ui
