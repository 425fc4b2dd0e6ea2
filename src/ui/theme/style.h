/*
 * Holds the look as compile-time text and declares the functions that turn it into a usable sheet.
 * Rules of the form QLabel#muted apply to widgets whose object name matches, so renaming a widget
 * silently drops its look. Where two rules are equally specific the later one wins, so order
 * matters: the spin boxes and date editor first take the shared padding, then a right padding of
 * 26px that clears their 22px step buttons. Image rules work only once the search prefix is
 * registered, so take the sheet from application_style_sheet() rather than from the raw text.
 */
#pragma once

// The application's shipped look: files of the assets folder by name and the
// style sheet every window carries.

#include <filesystem>
#include <optional>
#include <string_view>

// A forward declaration is enough because QString appears here only as the return type of a
// declared function. Code that calls application_style_sheet() must include <QString> itself,
// since the type has to be complete there.
class QString;

namespace lorvane::ui {

// The application's style sheet: the navy and gold look of every standard
// widget, and the named looks that widgets take by object name ("muted",
// "eyebrow", "primary", "panel", ...). Windows set it on themselves; the
// application object carries the palette only.
inline constexpr std::string_view QSS = R"qss(
QWidget { background: #080d15; color: #edf2fb; font-family: "Segoe UI Variable", "Segoe UI"; font-size: 13px; }
QWidget#appContent, QWidget#page, QStackedWidget, QLabel { background: transparent; }
QLabel#brandMark { color: #d5bc83; font-family: "Bahnschrift"; font-size: 11px; font-weight: 700; letter-spacing: 2.4px; }
QLabel#brandTitle { color: #fffaf0; font-family: "Bahnschrift"; font-size: 27px; font-weight: 700; letter-spacing: 0.5px; }
QLabel#brandSubtitle { color: #94a1b7; font-size: 10px; letter-spacing: 1.1px; }
QLabel#title { color: #fbfcff; font-family: "Bahnschrift"; font-size: 25px; font-weight: 700; }
QLabel#pageTitle { color: #fffaf2; font-family: "Bahnschrift"; font-size: 27px; font-weight: 700; letter-spacing: 0.25px; }
QLabel#eyebrow { color: #d5bc83; font-family: "Bahnschrift"; font-size: 10px; font-weight: 700; letter-spacing: 1.8px; }
QFrame#advisorHero QLabel#eyebrow { color: #e6ca91; }
QLabel#muted { color: #94a1b7; }
QLabel#metric { color: #fff4d9; font-family: "Bahnschrift"; font-size: 27px; font-weight: 700; }
QLabel#statusText { color: #aab6c9; font-size: 11px; }
QLabel#livePill { color: #9ce5c8; background: rgba(30,45,67,180); border: 1px solid #315f55; border-radius: 10px; padding: 7px 10px; font-family: "Bahnschrift"; font-size: 10px; font-weight: 700; letter-spacing: 1px; }
QLabel#accountPill { color: #e5ebf4; background: rgba(22,33,49,205); border: 1px solid #33435e; border-radius: 11px; padding: 8px 12px; font-weight: 500; }
QLabel#collectionMetricValue { font-family: "Bahnschrift"; font-size: 25px; font-weight: 600; }
QLabel#collectionStatus { color: #84d7ba; background: rgba(28,41,61,190); border: 1px solid #315e55; border-radius: 9px; padding: 7px 10px; font-family: "Bahnschrift"; font-size: 9px; font-weight: 700; letter-spacing: 1px; }
QFrame#sidebar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #060a11, stop:0.45 #090f18, stop:1 #080d15); border: 0; border-right: 1px solid #27344a; border-radius: 0; }
QFrame#sidebarBrand { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgba(34,51,76,205), stop:0.5 rgba(22,33,49,205), stop:1 rgba(16,24,36,205)); border: 1px solid #746e56; border-radius: 22px; }
QFrame#sidebarFooter { background: rgba(17,26,39,205); border: 1px solid #26354b; border-radius: 14px; }
QFrame#topbar { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgba(14,21,31,205), stop:0.55 rgba(20,29,44,205), stop:1 rgba(23,34,50,205)); border: 0; border-bottom: 1px solid #6b6653; border-radius: 0; }
QFrame#topbarActionRail { background: rgba(20,30,45,205); border: 1px solid #34445f; border-radius: 16px; }
QFrame#statusBar { background: rgba(11,17,26,205); border: 0; border-top: 1px solid #25334a; border-radius: 0; }
QFrame#card { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(26,39,58,205), stop:1 rgba(17,25,37,205)); border: 1px solid #31415b; border-radius: 18px; }
QFrame#toolbar { background: rgba(20,30,45,205); border: 1px solid #31415b; border-radius: 18px; }
QFrame#panel { background: rgba(20,30,45,205); border: 1px solid #31415b; border-radius: 20px; }
QFrame#artPanel { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgba(27,40,59,205), stop:0.52 rgba(17,26,39,205), stop:1 rgba(25,37,55,205)); border: 1px solid #31415b; border-radius: 20px; }
QFrame#advisorHero { background: transparent; border: 0; border-radius: 0; }
QFrame#featureBanner { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgba(36,53,79,205), stop:0.52 rgba(24,36,54,205), stop:1 rgba(27,40,59,205)); border: 1px solid #746e56; border-radius: 20px; }
QFrame#collectionInspector { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(28,41,61,205), stop:1 rgba(16,23,35,205)); border: 1px solid #31415b; border-radius: 18px; }
QFrame#collectionDashboard { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgba(26,38,57,205), stop:0.55 rgba(26,39,58,205), stop:1 rgba(25,37,55,205)); border: 1px solid #746e56; border-radius: 20px; }
QFrame#collectionMetric { background: rgba(14,21,32,175); border: 1px solid rgba(87,102,132,135); border-radius: 14px; }
QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #182337, stop:1 #111a29); color: #e3e9f3; border: 1px solid #31415b; border-radius: 11px; padding: 9px 14px; min-height: 20px; font-weight: 500; }
QPushButton:hover { background: #202c42; border-color: #8a856c; color: #ffffff; }
QPushButton:pressed { background: #0e1623; padding-top: 10px; padding-bottom: 8px; }
QPushButton:focus { border-color: #d5bc83; }
QPushButton:disabled { color: #5f687b; background: #10151f; border-color: #1d2634; }
QPushButton#primary { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgba(213,188,131,38), stop:1 rgba(213,188,131,14)); color: #f0ddb4; border: 1px solid #bca779; font-weight: 600; }
QPushButton#primary:hover { background: rgba(213,188,131,60); border-color: #f0ddb4; }
QPushButton#primary:disabled { color: #718080; border-color: #445554; background: rgba(213,188,131,8); }
QPushButton#navButton { background: transparent; color: #97a4ba; border: 1px solid transparent; border-left: 3px solid transparent; border-radius: 11px; padding: 11px 14px 11px 15px; text-align: left; font-weight: 500; }
QPushButton#navButton:hover { background: rgba(28,42,63,205); border-color: #293851; color: #e7edf6; }
QPushButton#navButton:checked { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #252d40, stop:0.55 #20283a, stop:1 #121b2a); color: #fff8e8; border-color: #756f58; border-left-color: #d5bc83; font-weight: 600; }
QPushButton#levelButton { min-width: 28px; max-width: 36px; padding: 6px 4px; }
QPushButton#levelButton:checked { background: #293345; color: #f0ddb4; border-color: #bca779; }
QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit { background: rgba(14,21,31,205); color: #edf1f8; border: 1px solid #31415b; border-radius: 10px; padding: 8px 10px; min-height: 21px; selection-background-color: #52634e; }
QLineEdit:hover, QComboBox:hover, QSpinBox:hover, QDoubleSpinBox:hover, QDateEdit:hover { border-color: #455570; }
QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus, QDateEdit:focus { border-color: #bca779; background: #0d1421; }
QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, QDateEdit:disabled { color: #5f687b; border-color: #1d2634; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; border: 0; width: 24px; }
QComboBox::down-arrow { image: url(lorvanetheme:arrow_down.svg); width: 10px; height: 6px; }
QComboBox::down-arrow:on { image: url(lorvanetheme:arrow_up.svg); }
QComboBox::down-arrow:disabled { image: url(lorvanetheme:arrow_down_disabled.svg); }
QComboBox QAbstractItemView { background: #111a29; color: #e9edf5; border: 1px solid #34425a; selection-background-color: #293345; outline: 0; padding: 4px; }
QSpinBox, QDoubleSpinBox, QDateEdit { padding-right: 26px; }
QSpinBox::up-button, QDoubleSpinBox::up-button, QDateEdit::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 22px; background: transparent; border: 0; border-left: 1px solid #24324a; border-top-right-radius: 10px; }
QSpinBox::down-button, QDoubleSpinBox::down-button, QDateEdit::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 22px; background: transparent; border: 0; border-left: 1px solid #24324a; border-bottom-right-radius: 10px; }
QSpinBox::up-button:hover, QSpinBox::down-button:hover, QDoubleSpinBox::up-button:hover, QDoubleSpinBox::down-button:hover, QDateEdit::up-button:hover, QDateEdit::down-button:hover { background: #202c42; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow, QDateEdit::up-arrow { image: url(lorvanetheme:arrow_up.svg); width: 9px; height: 5px; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow, QDateEdit::down-arrow { image: url(lorvanetheme:arrow_down.svg); width: 9px; height: 5px; }
QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off, QDoubleSpinBox::up-arrow:disabled, QDoubleSpinBox::up-arrow:off, QDateEdit::up-arrow:disabled, QDateEdit::up-arrow:off { image: url(lorvanetheme:arrow_up_disabled.svg); }
QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off, QDoubleSpinBox::down-arrow:disabled, QDoubleSpinBox::down-arrow:off, QDateEdit::down-arrow:disabled, QDateEdit::down-arrow:off { image: url(lorvanetheme:arrow_down_disabled.svg); }
QCheckBox { spacing: 8px; background: transparent; color: #cdd5e2; }
QCheckBox::indicator { width: 16px; height: 16px; background: #0d1420; border: 1px solid #536079; border-radius: 4px; }
QCheckBox::indicator:hover { border-color: #bca779; }
QCheckBox::indicator:checked { background: #bca779; border: 1px solid #e2cfa3; image: url(lorvanetheme:check_tick.svg); }
QCheckBox::indicator:indeterminate { background: #bca779; border: 1px solid #e2cfa3; image: url(lorvanetheme:check_partial.svg); }
QCheckBox:disabled, QRadioButton:disabled { color: #5f687b; }
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: #2a3446; }
QRadioButton { spacing: 8px; background: transparent; color: #cdd5e2; }
QRadioButton::indicator { width: 16px; height: 16px; background: #0d1420; border: 1px solid #536079; border-radius: 8px; }
QRadioButton::indicator:hover { border-color: #bca779; }
QRadioButton::indicator:checked { border: 1px solid #e2cfa3; image: url(lorvanetheme:radio_dot.svg); }
QAbstractItemView { selection-background-color: #252d40; selection-color: #ffffff; }
QAbstractItemView::indicator { width: 16px; height: 16px; background: #0d1420; border: 1px solid #536079; border-radius: 4px; }
QAbstractItemView::indicator:checked { background: #bca779; border: 1px solid #e2cfa3; image: url(lorvanetheme:check_tick.svg); }
QAbstractItemView::indicator:indeterminate { background: #bca779; border: 1px solid #e2cfa3; image: url(lorvanetheme:check_partial.svg); }
QTabWidget::pane { border: 0; background: transparent; }
QTabBar::tab { background: #111a29; color: #919bb0; padding: 11px 18px; border-bottom: 2px solid transparent; }
QTabBar::tab:selected { color: #f5f7fb; border-bottom-color: #d7b66f; background: #1c383e; }
QListWidget, QTableWidget, QTextBrowser, QPlainTextEdit { background: rgba(16,23,35,205); alternate-background-color: rgba(23,35,52,205); color: #dfe5ef; border: 1px solid #31415b; border-radius: 14px; gridline-color: #1d283a; outline: 0; }
QListWidget::item { padding: 10px; border-radius: 8px; margin: 1px 3px; }
QListWidget::item:hover { background: #20283a; }
QListWidget::item:selected { background: #252d40; color: #ffffff; }
QTableWidget::item { padding: 8px 7px; }
QTableWidget::item:hover { background: #20283a; color: #ffffff; }
QTableWidget::item:selected { background: #252d40; color: #ffffff; }
QHeaderView::section { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1c2940, stop:1 #111b2c); color: #b3bfd2; padding: 10px 8px; border: 0; border-right: 1px solid #28434a; border-bottom: 1px solid #31415b; font-family: "Bahnschrift"; font-size: 10px; font-weight: 700; }
QListWidget#cardGallery::item { background: rgba(23,34,50,205); border: 1px solid #31415b; border-radius: 14px; padding: 7px; margin: 4px; }
QListWidget#cardGallery::item:hover { background: #20283a; border-color: #61708c; }
QListWidget#cardGallery::item:selected { background: #293345; border-color: #d5bc83; }
QTableCornerButton::section { background: #121a27; border: 0; }
QSplitter::handle { background: transparent; }
QSplitter::handle:horizontal { width: 1px; }
QSplitter::handle:vertical { height: 1px; }
QSplitter::handle:hover { background: #58657c; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: #303b50; min-height: 28px; border-radius: 5px; }
QScrollBar::handle:vertical:hover { background: #48566e; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: #303b50; min-width: 28px; border-radius: 5px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }
QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }
QToolTip { background: #111a29; color: #eef2f8; border: 1px solid #746e56; padding: 7px; }
)qss";

// The path of a shipped file: runtime::asset_path below `root`, else below
// the package assets folder. A name that would leave the folder is a
// ValueError.
[[nodiscard]] std::filesystem::path package_asset(std::string_view name,
                                                  const std::optional<std::filesystem::path>& root = std::nullopt);

// The search-path prefix through which the style sheet names its images (the
// arrows, ticks and dots of the standard controls): "lorvanetheme:NAME" is
// the file NAME of the folder theme/ of the assets folder.
inline constexpr std::string_view THEME_ART_PREFIX = "lorvanetheme";

// The theme's drop-down arrow, for a drop-down inside a page sheet that takes
// the arrows of its own painted drop-downs away.
inline constexpr std::string_view THEME_COMBO_ARROW =
    "QComboBox::down-arrow { image: url(lorvanetheme:arrow_down.svg); width: 10px; height: 6px; }"
    "QComboBox::down-arrow:on { image: url(lorvanetheme:arrow_up.svg); }";

// Points THEME_ART_PREFIX at theme/ below `root`, else below the package
// assets folder. application_style_sheet does it with the package folder.
void register_theme_art(const std::optional<std::filesystem::path>& root = std::nullopt);

// QSS as a QString, with the theme's images registered.
[[nodiscard]] QString application_style_sheet();

}  // namespace lorvane::ui
