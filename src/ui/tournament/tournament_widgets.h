#pragma once

// The Tournament Lab's small widget factories, shared by the page and its
// tabs: plain labels with a style role, push buttons, class icons and the
// read-only grid tables. GUI thread only.

#include <QIcon>
#include <QString>

#include <functional>
#include <string_view>

class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

namespace lorvane::ui::lab {

// The object name of the primary button.
inline constexpr const char* PRIMARY_ROLE = "tourneyPrimary";
inline constexpr const char* EYEBROW_ROLE = "tourneyEyebrow";
inline constexpr const char* MUTED_ROLE = "tourneyMuted";
inline constexpr const char* DECK_ROLE = "tourneyDeck";
inline constexpr int GRID_ROW_HEIGHT = 30;

// The page's style sheet (object name "tournamentLab"): colours of the
// page, its roles, panels, buttons, lists, tables, inputs and tabs.
[[nodiscard]] QString style_sheet();

// A plain-text, word-wrapped label whose object name is the role (when given).
[[nodiscard]] QLabel* text(const QString& value, const QString& role = {}, QWidget* parent = nullptr);
// A push button with a pointing-hand cursor whose click runs the callback
// (guarded); object name PRIMARY_ROLE when primary.
[[nodiscard]] QPushButton* action(const QString& title, std::function<void()> callback, bool primary = false,
                                  QWidget* parent = nullptr);
// The class's icon file of the package assets, an empty icon for a class
// without one.
[[nodiscard]] QIcon icon(std::string_view class_key);
// Not editable, single selection, every column stretched, fixed rows of
// GRID_ROW_HEIGHT pixels, no alternating colours, no grid lines.
[[nodiscard]] QTableWidget* grid_table(QWidget* parent = nullptr);

}  // namespace lorvane::ui::lab
