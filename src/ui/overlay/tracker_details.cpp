/*
 * Builds and runs a popup that edits state owned by the overlay. present takes the overlay's
 * current snapshot, builds one of two bodies, places the window and starts the timer; each tick,
 * refresh compares that snapshot with the overlay's latest and leaves, rewrites, rebuilds or hides
 * the popup. Edits go straight into the overlay's display, so the popup keeps no copy of them and
 * a rebuild reads them back. source_, game_, kind_ and anchor_ describe what is on show, and
 * present must have set them before the handlers or refresh use them.
 */
#include "ui/overlay/tracker_details.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "features/overlay/panel_geometry.h"
#include "ui/core/slot_guard.h"
#include "ui/overlay/glass_overlay.h"
#include "ui/theme/style.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {

namespace {

QString details_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The # selectors match the object names set in the code below, so a name changed in one place
// must change in the other. Widgets whose name has no rule here, such as the secret notes, take
// the plain QLabel look.
constexpr const char* DETAILS_STYLE = R"qss(
#trackerDetails { background: #0b1c2d; border: 1px solid #b59759; border-radius: 9px; }
QLabel, QCheckBox { color: #cbdce5; font-size: 13px; font-family: "Segoe UI"; background: transparent; }
QCheckBox { padding: 8px; background: #102638; border: 1px solid #294456; border-radius: 5px; }
QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid #9b8559; border-radius: 3px; background: #091b2a; }
QCheckBox::indicator:checked { background: #d5b875; }
QPushButton, QComboBox { color: #eee1c0; background: #162d40; border: 1px solid #79643f; border-radius: 5px;
  padding: 6px 10px; }
QComboBox::drop-down { border: 0; width: 22px; }
QScrollArea, #trackerDetailsBody { border: none; background: transparent; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { width: 8px; background: #0a1b2b; margin: 0; }
QScrollBar::handle:vertical { background: #82724d; min-height: 28px; border-radius: 4px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
#trackerDetailsTitle { font-size: 21px; font-family: "Georgia"; color: #ecd6a2; }
#trackerDetailsHeading { font-size: 16px; font-family: "Georgia"; color: #e8cc93; }
#trackerDetailsInsightDetail { font-size: 11px; color: #92acbb; }
)qss";

QLabel* details_label(const QString& text, QWidget* parent, const char* name = nullptr, bool wrap = false) {
  auto* label = new QLabel(parent);
  // Set before the text, so that a card name or note containing markup is shown literally instead
  // of being detected as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setWordWrap(wrap);
  if (name != nullptr) label->setObjectName(QLatin1String(name));
  return label;
}

}  // namespace

// Has no parent widget, so the overlay does not delete it through Qt's ownership; it holds only a
// reference, and the overlay must outlive it. As a Qt::Popup it also closes on a click outside,
// without passing through any handler here.
TrackerDetails::TrackerDetails(GlassOverlay& owner)
    : QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget), owner_(owner) {
  setObjectName(QStringLiteral("trackerDetails"));
  setWindowTitle(details_text(DETAILS_TITLE));
  setAccessibleName(details_text(DETAILS_TITLE));
  setAttribute(Qt::WA_StyledBackground);
  // The drop-downs' arrow is a shipped picture; without it they show none.
  QString style = QString::fromLatin1(DETAILS_STYLE);
  const std::filesystem::path arrow = package_asset("overlay_dropdown_arrow.svg", owner_.assets());
  if (std::filesystem::exists(arrow)) {
    // generic_string gives forward slashes; a backslash in a style sheet would be read as an
    // escape.
    style += QStringLiteral("QComboBox::down-arrow { image: url(\"%1\"); width: 10px; height: 6px; }\n")
                 .arg(QString::fromStdString(arrow.generic_string()));
  }
  // A ticked candidate shows the theme's tick on its gold box, so that ticked
  // and unticked differ by more than their fill.
  const std::filesystem::path tick = package_asset("theme/check_tick.svg", owner_.assets());
  if (std::filesystem::exists(tick)) {
    style += QStringLiteral("QCheckBox::indicator:checked { image: url(\"%1\"); }\n")
                 .arg(QString::fromStdString(tick.generic_string()));
  }
  setStyleSheet(style);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(12);
  auto* head = new QHBoxLayout;
  title_ = details_label(QString(), this, "trackerDetailsTitle");
  head->addWidget(title_, 1);
  auto* close = new QPushButton(QStringLiteral("\u00d7"), this);
  close->setObjectName(QStringLiteral("trackerDetailsClose"));
  close->setAccessibleName(QStringLiteral("Close"));
  close->setFixedWidth(32);
  connect(close, &QPushButton::clicked, this, guarded("details close", [this] { hide(); }));
  head->addWidget(close);
  layout->addLayout(head);
  note_ = details_label(QString(), this, "trackerDetailsNote", true);
  layout->addWidget(note_);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(scroll_, 1);
  // Only set up here: present starts it and hideEvent stops it, so a hidden popup does no periodic
  // work.
  refresh_ = new QTimer(this);
  refresh_->setInterval(DETAILS_REFRESH_MS);
  connect(refresh_, &QTimer::timeout, this, guarded("details refresh", [this] { refresh(); }));
}

// Serves the first opening as well as later rebuilds from refresh and the reset button, so each
// step must also work while the popup is already visible.
void TrackerDetails::present(std::string_view kind, QRect anchor) {
  const overlay::OverlayDisplay& display = owner_.display();
  // An empty snapshot stands in for a missing one, so source_ can be dereferenced here and in the
  // build methods.
  source_ = display.snapshot ? display.snapshot : capture::OverlaySnapshot::empty();
  game_ = source_->key;
  // Rebuilds pass kind_ itself, so kind may be a view into the string being assigned. The new
  // value is made from one of the two constants, never from that view.
  kind_ = kind == overlay::DETAILS_SECRETS ? std::string(overlay::DETAILS_SECRETS)
                                           : std::string(overlay::DETAILS_INSIGHTS);
  anchor_ = anchor;
  // These entries belong to the body about to be replaced. Only build_insights fills the map
  // again, so it stays empty for secrets.
  labels_.clear();
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("trackerDetailsBody"));
  auto* body_layout = new QVBoxLayout(body);
  // The right margin keeps the controls' borders clear of the scroll bar.
  body_layout->setContentsMargins(0, 0, 10, 0);
  body_layout->setSpacing(10);
  if (kind_ == overlay::DETAILS_SECRETS) {
    build_secrets(*body_layout);
  } else {
    build_insights(*body_layout);
  }
  body_layout->addStretch(1);
  // The old body is taken out first because setWidget would delete it at once. The reset button
  // lives in that body and calls present from its own click handler, so deletion has to wait for
  // the event loop.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  scroll_->setWidget(body);
  body_ = body;
  ++builds_;

  QScreen* screen = owner_.screen();
  if (screen == nullptr) screen = QGuiApplication::screenAt(anchor.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // The inset comes off all four sides: 1920 by 1080 becomes 1904 by 1064, which leaves the popup
  // its full 470 by 540. An available area of 1024 by 500 leaves 1008 by 484, and the height
  // shrinks to 484.
  const QRect bounds = (screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1920, 1080))
                           .adjusted(DETAILS_SCREEN_INSET, DETAILS_SCREEN_INSET, -DETAILS_SCREEN_INSET,
                                     -DETAILS_SCREEN_INSET);
  const overlay::PixelSize size{std::min(DETAILS_WIDTH, bounds.width()), std::min(DETAILS_HEIGHT, bounds.height())};
  const overlay::PixelRect placed =
      overlay::popup_geometry({anchor.x(), anchor.y(), anchor.width(), anchor.height()}, size,
                              {bounds.x(), bounds.y(), bounds.width(), bounds.height()});
  setFixedSize(placed.width, placed.height);
  move(placed.x, placed.y);
  show();
  refresh_->start();
}

// Adds one block per notebook entry, with a check box for each candidate, and a reset button that
// is there even when no entries exist. The layout already sits on the body widget, so its
// parentWidget can own the controls.
void TrackerDetails::build_secrets(QVBoxLayout& body) {
  title_->setText(details_text(overlay::TITLE_NOTEBOOK));
  note_->setText(details_text(overlay::NOTE_NOTEBOOK));
  overlay::OverlayDisplay& display = owner_.display();
  QWidget* parent = body.parentWidget();
  const auto entries =
      overlay::notebook_entries(*source_, display.metadata, display.presentation_builder.pool(), display.secret_manual);
  for (const overlay::NotebookEntry& entry : entries) {
    body.addWidget(details_label(details_text(entry.heading), parent, "trackerDetailsHeading"));
    body.addWidget(details_label(details_text(entry.note), parent, "trackerDetailsSecretNote", true));
    for (const overlay::NotebookCheck& check : entry.checks) {
      auto* box = new QCheckBox(details_text(check.name), parent);
      box->setAccessibleName(details_text(check.name));
      // Set before the toggled signal is connected; otherwise building the body would call exclude
      // for boxes that start out ticked.
      box->setChecked(check.checked);
      QPixmap icon = owner_.art(check.card_id);
      // The class icon steps in when the overlay has no art for the card; if that is empty as
      // well, the box shows its name alone.
      if (icon.isNull()) icon = class_icon_pixmap(check.card_class, owner_.assets());
      if (!icon.isNull()) {
        box->setIcon(QIcon(icon));
        box->setIconSize(QSize(32, 38));
      }
      // Copied for the handler, since entries is gone once this method returns while the box lives
      // on.
      const std::int64_t entity = entry.entity_id;
      const std::string name = check.name;
      connect(box, &QCheckBox::toggled, this,
              guarded("details exclude", [this, entity, name](bool checked) { exclude(entity, name, checked); }));
      body.addWidget(box);
    }
  }
  if (entries.empty()) body.addWidget(details_label(details_text(overlay::NO_SECRETS_TEXT), parent));
  auto* reset = new QPushButton(details_text(overlay::RESET_EXCLUSIONS_TEXT), parent);
  reset->setObjectName(QStringLiteral("trackerDetailsReset"));
  reset->setAccessibleName(details_text(overlay::RESET_EXCLUSIONS_TEXT));
  connect(reset, &QPushButton::clicked, this, guarded("details reset", [this] {
            owner_.display().secret_manual.clear();
            owner_.update();
            // Building again makes the boxes show the cleared exclusions. It also destroys this
            // button later, once its handler is done.
            present(kind_, anchor_);
          }));
  body.addWidget(reset);
}

// Each line gives a label with its choice box and a detail text below. The label is also
// remembered in labels_, which lets refresh change a value without building the body again.
void TrackerDetails::build_insights(QVBoxLayout& body) {
  title_->setText(details_text(overlay::TITLE_INSIGHTS));
  note_->setText(details_text(overlay::NOTE_INSIGHTS));
  const overlay::OverlayDisplay& display = owner_.display();
  QWidget* parent = body.parentWidget();
  const auto lines = overlay::insight_lines(*source_, display.metadata, display.counter_preferences);
  for (const overlay::InsightLine& line : lines) {
    auto* row = new QHBoxLayout;
    QLabel* label = details_label(details_text(line.label), parent, "trackerDetailsInsight");
    row->addWidget(label, 1);
    auto* choice = new QComboBox(parent);
    choice->setAccessibleName(details_text(line.label));
    for (const std::string_view item : {overlay::CHOICE_AUTO, overlay::CHOICE_ALWAYS, overlay::CHOICE_NEVER}) {
      choice->addItem(details_text(item));
    }
    // Chosen before the signal is connected. Adding the first item already selects it and changes
    // the current text, so an earlier connection would store preferences nobody picked.
    choice->setCurrentText(details_text(line.current));
    const std::string key = line.preference_key;
    connect(choice, &QComboBox::currentTextChanged, this,
            guarded("details preference", [this, key](const QString& item) { set_preference(key, item); }));
    row->addWidget(choice);
    body.addLayout(row);
    body.addWidget(details_label(details_text(line.detail), parent, "trackerDetailsInsightDetail", true));
    // Side and title are kept because a rewrite composes the whole label text again and has only
    // the new value at hand.
    labels_[{line.player, line.key}] = InsightLabel{label, line.side, line.title};
  }
  if (lines.empty()) body.addWidget(details_label(details_text(overlay::NO_INSIGHTS_TEXT), parent));
}

void TrackerDetails::exclude(std::int64_t entity_id, const std::string& name, bool checked) {
  overlay::OverlayDisplay& display = owner_.display();
  // Read afresh instead of using source_, which can lag behind the overlay until the next tick. If
  // the secret can no longer be edited in this game, the popup hides and the exclusions stay as
  // they are.
  const auto snapshot = display.snapshot ? display.snapshot : capture::OverlaySnapshot::empty();
  if (!overlay::exclude_allowed(*snapshot, game_, entity_id)) {
    hide();
    return;
  }
  overlay::apply_exclusion(display.secret_manual, entity_id, name, checked);
  owner_.update();
}

void TrackerDetails::set_preference(const std::string& key, const QString& item) {
  owner_.display().counter_preferences[key] = overlay::preference_value(item.toStdString());
  owner_.update();
  // Beyond the repaint that an exclusion needs, a changed preference is also announced as a layout
  // change on the overlay's own signal.
  Q_EMIT owner_.layout_changed();
}

void TrackerDetails::refresh() {
  if (!isVisible()) return;
  const overlay::OverlayDisplay& display = owner_.display();
  const auto current = display.snapshot ? display.snapshot : capture::OverlaySnapshot::empty();
  overlay::InsightKeys keys;
  // The keys on show go into the decision alongside both snapshots, the game and the kind. For the
  // secrets body the set is empty.
  for (const auto& [key, label] : labels_) keys.insert(key);
  switch (overlay::refresh_action(source_, current, game_, kind_, keys, display.metadata)) {
    case overlay::RefreshAction::nothing:
      // Leaves source_ untouched, so the next tick compares against the same snapshot again.
      // Rewrite and keep move it forward, and a rebuild does so through present.
      return;
    case overlay::RefreshAction::hide:
      hide();
      return;
    case overlay::RefreshAction::rewrite:
      for (const capture::TrackerInsight& insight : capture::build_tracker_insights(*current, display.metadata)) {
        const auto found = labels_.find({insight.player, insight.key});
        // Insights without a label on show are skipped. The QPointer turns null if its label was
        // destroyed, so a stale entry is never written to.
        if (found == labels_.end() || !found->second.label) continue;
        found->second.label->setText(
            details_text(overlay::insight_label(found->second.side, found->second.title, insight.value)));
      }
      source_ = current;
      return;
    case overlay::RefreshAction::keep:
      source_ = current;
      return;
    case overlay::RefreshAction::rebuild: {
      // Read before present swaps the body, then put back so a rebuild does not throw the reader
      // to the top. setValue limits it to the new range if the body has become shorter.
      const int position = scroll_->verticalScrollBar()->value();
      present(kind_, anchor_);
      scroll_->verticalScrollBar()->setValue(position);
      return;
    }
  }
}

// Escape is consumed here and hides the popup; every other key goes to the base class.
void TrackerDetails::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    auto escape = [this] { hide(); };
    run_guarded("details escape", escape);
    event->accept();
    return;
  }
  QFrame::keyPressEvent(event);
}

// The one place that stops the timer, because the close button, Escape, refresh, a refused
// exclusion and a click outside all end in a hide event.
void TrackerDetails::hideEvent(QHideEvent* event) {
  auto stop = [this] { refresh_->stop(); };
  run_guarded("details hide", stop);
  QFrame::hideEvent(event);
}

}  // namespace lorvane::ui
