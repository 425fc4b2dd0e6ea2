/*
 * Builds the help cards and the ways of calling them up. HelpPopup lays out and places one card;
 * HelpButton and ContextHelp each own one and feed it their own copy of the texts. A HelpButton
 * starts a delay when the pointer enters and shows its card when that runs out, while ContextHelp
 * filters its widget's events and answers the tool-tip event with a card. A widget needs its
 * ContextHelp, from explain or style_existing_tooltips, before add_help_marker can place a button,
 * because the button's texts are read from it.
 */
#include "ui/widgets/help_controls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QEnterEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>

#include <vector>

#include "features/shell/popup_geometry.h"
#include "ui/core/slot_guard.h"
#include "ui/help/help_book.h"

namespace lorvane::ui {
namespace {

// The property holds a QPointer, so a destroyed marker reads back as null and not as a dangling
// pointer.
constexpr const char* kHelpMarkerProperty = "_lorvaneHelpMarker";

QLabel* make_help_label(QWidget* parent, const char* style) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

// The height the wrapped text needs at this width, with the label's size hint as the lower limit.
int help_label_height(QLabel* label, int content_width) {
    return std::max(label->sizeHint().height(), label->heightForWidth(content_width));
}

// The layout that directly holds the widget, depth first in item order.
QLayout* holding_layout(QLayout* layout, const QWidget* widget) {
    // Only nested layouts are searched, not layouts inside child widgets, so a widget held by
    // another widget's layout gives null.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) return layout;
        if (QLayout* nested = item->layout()) {
            if (QLayout* found = holding_layout(nested, widget)) return found;
        }
    }
    return nullptr;
}

}  // namespace

HelpPopup::HelpPopup(QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget) {
    // Showing the card must not take the focus from the window in use: a focused HelpButton
    // dismisses its card as soon as it loses focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The style sheet selects by this name, so the two must stay equal. QLabel is itself a QFrame,
    // and a plain QFrame rule would draw the border round each text as well.
    setObjectName(QStringLiteral("contextHelpPopup"));
    setStyleSheet(QStringLiteral(
        "QFrame#contextHelpPopup{background:#142033;border:1px solid #8a7650;border-radius:12px;}"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(9);
    title_ = make_help_label(this, "color:#efd59c;font-size:14px;font-weight:600;background:transparent;");
    body_ = make_help_label(this, "color:#d9e3ef;font-size:12px;background:transparent;");
    example_ = make_help_label(this, "color:#91c7c9;font-size:12px;background:transparent;");
    layout->addWidget(title_);
    layout->addWidget(body_);
    layout->addWidget(example_);
    setFixedWidth(340);
}

// Sizes the card from its texts before placing it, since the position depends on the final size.
// It can be called again while the card is up; the labels, size and position are simply replaced.
void HelpPopup::present(const QString& title, const QString& body, const QString& example, QWidget& anchor) {
    title_->setText(title);
    body_->setText(body);
    example_->setText(example);
    example_->setVisible(!example.isEmpty());

    QScreen* screen = anchor.screen() ? anchor.screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1600, 900);
    const shell::Rect area{available.x(), available.y(), available.width(), available.height()};

    // The length is counted in code points, so a character stored as a UTF-16 surrogate pair
    // counts once.
    const int width = shell::help_card_width(static_cast<std::size_t>(body.toUcs4().size()), area.width);
    setFixedWidth(width);
    // The 34 pixels are the 16 pixel margin and the 1 pixel border on both sides: a card 340 wide
    // leaves 306 for the text. Change it together with the margins or the border.
    std::vector<int> heights{help_label_height(title_, width - 34), help_label_height(body_, width - 34)};
    if (!example.isEmpty()) heights.push_back(help_label_height(example_, width - 34));
    const int height = shell::help_card_height(heights);
    setFixedHeight(height);

    const QPoint top_left = anchor.mapToGlobal(anchor.rect().topLeft());
    const QPoint bottom_left = anchor.mapToGlobal(anchor.rect().bottomLeft());
    // QRect's bottom row is the last one inside, hence the 1 added: a marker with its top at 100
    // has its bottom at 118 and is 19 high.
    const shell::Rect anchor_rect{bottom_left.x(), top_left.y(), anchor.width(), bottom_left.y() - top_left.y() + 1};
    const shell::Point position = shell::help_card_position(anchor_rect, {width, height}, area);
    move(position.x, position.y);
    show();
}

// The card and the timer are children of the button and go with it. A click, also one made from
// the keyboard, opens the book without waiting for the delay.
HelpButton::HelpButton(QString title, QString body, QString example, QWidget* parent)
    : QToolButton(parent), title_(std::move(title)), body_(std::move(body)), example_(std::move(example)) {
    setText(QStringLiteral("?"));
    setFixedSize(19, 19);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Help: ") + title_);
    setAccessibleDescription(body_ + QStringLiteral(" ") + example_);
    setStyleSheet(QStringLiteral(
        "QToolButton{background:#1a2b40;color:#d8c394;border:1px solid #53647a;border-radius:9px;font-size:12px;"
        "font-weight:600;padding:0;} QToolButton:hover,QToolButton:focus{background:#2a3d53;border-color:#d5bc83;"
        "color:#fff0cc;}"));
    popup_ = new HelpPopup(this);
    delay_ = new QTimer(this);
    delay_->setSingleShot(true);
    delay_->setInterval(220);
    connect(delay_, &QTimer::timeout, this, guarded("HelpButton.delay", [this] { show_help(); }));
    connect(this, &QToolButton::clicked, this, guarded("HelpButton.clicked", [this] { open_book(); }));
}

// A card already on screen keeps the old texts until it is next presented.
void HelpButton::set_texts(QString title, QString body, QString example) {
    title_ = std::move(title);
    body_ = std::move(body);
    example_ = std::move(example);
    setAccessibleName(QStringLiteral("Help: ") + title_);
    setAccessibleDescription(body_ + QStringLiteral(" ") + example_);
}

void HelpButton::show_help() {
    // A hidden button has no useful place on screen to anchor a card to.
    if (isVisible()) popup_->present(title_, body_, example_, *this);
}

void HelpButton::open_book() {
    // Dismissed first, so that neither an open card nor one still waiting for its delay appears
    // over the book.
    dismiss();
    last_book_ = open_help_book(this, title_, body_, example_);
}

void HelpButton::dismiss() {
    // Hiding alone is not enough: a delay still running would bring the card up after the pointer
    // has left.
    delay_->stop();
    popup_->hide();
}

void HelpButton::enterEvent(QEnterEvent* event) {
    delay_->start();
    QToolButton::enterEvent(event);
}

void HelpButton::leaveEvent(QEvent* event) {
    dismiss();
    QToolButton::leaveEvent(event);
}

void HelpButton::hideEvent(QHideEvent* event) {
    // The card is a window of its own, and Qt does not hide child windows along with their parent.
    dismiss();
    QToolButton::hideEvent(event);
}

void HelpButton::focusOutEvent(QFocusEvent* event) {
    // The card goes even if the pointer is still on the button; entering again restarts the delay.
    dismiss();
    QToolButton::focusOutEvent(event);
}

void HelpButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        // Accepted, so that the key does not travel on to a parent, such as a dialog that closes
        // on Escape.
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

// The widget is the parent, which keeps widget_ valid for this object's lifetime and lets
// context_help find it among the widget's direct children.
ContextHelp::ContextHelp(QWidget& widget, QString title, QString body, QString example)
    : QObject(&widget),
      widget_(&widget),
      title_(std::move(title)),
      body_(std::move(body)),
      example_(std::move(example)),
      popup_(new HelpPopup(&widget)) {
    widget.installEventFilter(this);
}

void ContextHelp::set_texts(QString title, QString body, QString example) {
    title_ = std::move(title);
    body_ = std::move(body);
    example_ = std::move(example);
}

bool ContextHelp::eventFilter(QObject* watched, QEvent* event) {
    if (watched != widget_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::ToolTip: {
            // Without a body of its own the card takes the tool tip as it is at this moment, so
            // later changes to the tool tip show up.
            const QString body = body_.isEmpty() ? widget_->toolTip() : body_;
            if (body.isEmpty()) break;
            // Set only once present has returned. If it fails inside the guard, the event goes on
            // and Qt shows the ordinary tool tip instead.
            bool shown = false;
            auto present_card = [&] {
                popup_->present(title_, body, example_, *widget_);
                shown = true;
            };
            run_guarded("ContextHelp.tooltip", present_card);
            if (!shown) break;
            event->accept();
            // Stopping the event here keeps the plain tool tip from appearing as well.
            return true;
        }
        // These only hide the card; the event still reaches the widget.
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::MouseButtonPress:
            popup_->hide();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

ContextHelp* context_help(const QWidget& widget) {
    // Limited to direct children, or a container would be given the help of a widget inside it.
    return widget.findChild<ContextHelp*>(QString(), Qt::FindDirectChildrenOnly);
}

HelpButton* help_marker(const QWidget& widget) {
    const QVariant stored = widget.property(kHelpMarkerProperty);
    if (!stored.canConvert<QPointer<HelpButton>>()) return nullptr;
    return stored.value<QPointer<HelpButton>>().data();
}

// Can be called repeatedly: an existing ContextHelp is updated in place, so a widget does not
// collect several event filters. A marker already beside the widget keeps its own texts.
void explain(QWidget& widget, const QString& title, const QString& body, const QString& example) {
    widget.setToolTip(body);
    widget.setAccessibleDescription(body + QStringLiteral(" ") + example);
    if (ContextHelp* help = context_help(widget)) {
        help->set_texts(title, body, example);
        return;
    }
    new ContextHelp(widget, title, body, example);
}

HelpButton* add_help_marker(QWidget& widget) {
    // A second call for the same widget returns null, not the marker it already has; help_marker
    // gives that one.
    if (widget.property("suppressHelpMarker").toBool() || help_marker(widget)) return nullptr;
    ContextHelp* help = context_help(widget);
    QWidget* parent = widget.parentWidget();
    if (!help || !parent || !parent->layout()) return nullptr;
    QLayout* layout = holding_layout(parent->layout(), &widget);
    auto* row = qobject_cast<QHBoxLayout*>(layout);
    auto* grid = qobject_cast<QGridLayout*>(layout);
    // A vertical box is a QBoxLayout too, but not a QHBoxLayout.
    if (!row && !grid) return nullptr;

    auto* marker = new HelpButton(help->title(), help->body().isEmpty() ? widget.toolTip() : help->body(),
                                  help->example(), parent);
    if (row) {
        row->insertWidget(row->indexOf(&widget) + 1, marker, 0, Qt::AlignVCenter);
    } else {
        int row_index = 0, column = 0, row_span = 1, column_span = 1;
        // The position must be read before removeWidget, after which the grid no longer knows the
        // widget.
        grid->getItemPosition(grid->indexOf(&widget), &row_index, &column, &row_span, &column_span);
        grid->removeWidget(&widget);
        // The widget and its marker share the old cell through a wrapper with the same spans, so
        // the other cells stay put. Both become children of the wrapper, so the widget's
        // parentWidget changes here.
        auto* wrapper = new QWidget(parent);
        auto* wrap = new QHBoxLayout(wrapper);
        wrap->setContentsMargins(0, 0, 0, 0);
        wrap->setSpacing(5);
        wrap->addWidget(&widget, 1);
        wrap->addWidget(marker, 0, Qt::AlignVCenter);
        grid->addWidget(wrapper, row_index, column, row_span, column_span);
    }
    widget.setProperty(kHelpMarkerProperty, QVariant::fromValue(QPointer<HelpButton>(marker)));
    return marker;
}

void style_existing_tooltips(QWidget& root) {
    // The list is taken before any help is made, so the cards and labels created in the loop are
    // not visited. The root itself is not in it.
    const QList<QWidget*> widgets = root.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // Item views are left out because their tool tips belong to the items, and a HelpButton
        // already has its own card.
        if (widget->toolTip().isEmpty() || qobject_cast<QAbstractItemView*>(widget) ||
            qobject_cast<HelpButton*>(widget) || context_help(*widget))
            continue;
        QString title = widget->accessibleName();
        if (title.isEmpty()) {
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                title = label->text();
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                title = button->text();
            }
            // Button and label texts write a literal ampersand doubled: "Save && close" becomes
            // "Save & close".
            title.replace(QStringLiteral("&&"), QStringLiteral("&"));
        }
        if (title.isEmpty()) title = QStringLiteral("Details");
        // Given no body, so the event filter reads the widget's current tool tip each time.
        new ContextHelp(*widget, title);
    }
}

}  // namespace lorvane::ui
