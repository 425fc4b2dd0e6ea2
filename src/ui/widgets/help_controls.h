#pragma once

// Contextual help: a dark card with a gold title, the explanation and an
// optional example, shown just below an explained control and kept inside
// the screen. The card is a top-level tool-tip window of its own, never part
// of the scaled design canvas.

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolButton>

class QLabel;
class QTimer;

namespace lorvane::ui {

class HelpPopup : public QFrame {
    Q_OBJECT

public:
    explicit HelpPopup(QWidget* parent = nullptr);

    // Fills, sizes and places the card at the anchor and shows it.
    void present(const QString& title, const QString& body, const QString& example, QWidget& anchor);

private:
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
    QLabel* example_ = nullptr;
};

// The round "?" marker beside an explained control: its card after a short
// hover, the help book on a click.
class HelpButton : public QToolButton {
    Q_OBJECT

public:
    HelpButton(QString title, QString body, QString example = {}, QWidget* parent = nullptr);

    void show_help();
    void open_book();
    // Replaces the three texts (and the accessible name and description).
    void set_texts(QString title, QString body, QString example = {});
    [[nodiscard]] const QString& body() const noexcept { return body_; }
    [[nodiscard]] const QString& example() const noexcept { return example_; }
    [[nodiscard]] QWidget* last_book() const { return last_book_; }
    [[nodiscard]] const QString& title() const noexcept { return title_; }
    [[nodiscard]] HelpPopup* popup() const noexcept { return popup_; }
    // The hover delay before the card shows.
    [[nodiscard]] QTimer* hover_delay() const noexcept { return delay_; }
    // Stops the hover delay and hides the card.
    void dismiss();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString title_;
    QString body_;
    QString example_;
    HelpPopup* popup_ = nullptr;
    QTimer* delay_ = nullptr;
    QPointer<QWidget> last_book_;
};

// Shows the help card in place of a widget's ordinary tool tip.
class ContextHelp : public QObject {
    Q_OBJECT

public:
    ContextHelp(QWidget& widget, QString title, QString body = {}, QString example = {});

    void set_texts(QString title, QString body, QString example);
    [[nodiscard]] const QString& title() const noexcept { return title_; }
    [[nodiscard]] const QString& body() const noexcept { return body_; }
    [[nodiscard]] const QString& example() const noexcept { return example_; }
    [[nodiscard]] HelpPopup* popup() const noexcept { return popup_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget_;
    QString title_;
    QString body_;
    QString example_;
    HelpPopup* popup_ = nullptr;
};

// The widget's context help, or null.
[[nodiscard]] ContextHelp* context_help(const QWidget& widget);
// The marker placed beside the widget, or null.
[[nodiscard]] HelpButton* help_marker(const QWidget& widget);

// Gives the widget its tool tip, accessible description and context help.
void explain(QWidget& widget, const QString& title, const QString& body, const QString& example = {});
// Places a marker beside an explained widget in a horizontal box or a grid.
HelpButton* add_help_marker(QWidget& widget);
// Gives context help to every descendant that still has a plain tool tip.
void style_existing_tooltips(QWidget& root);

}  // namespace lorvane::ui
