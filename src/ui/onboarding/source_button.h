#pragma once

// One history source of the welcome dialog: a checkable card-fan button with
// its title, record count and detail line. With several sources it draws a
// frame and a selection marker.

#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QString>

namespace lorvane::ui {

class SourceButton : public QPushButton {
    Q_OBJECT

public:
    SourceButton(const QString& title, const QColor& accent, QWidget* parent = nullptr);

    [[nodiscard]] const QString& title() const noexcept { return title_; }
    [[nodiscard]] const QColor& accent() const noexcept { return accent_; }
    [[nodiscard]] const QString& count() const noexcept { return count_; }
    [[nodiscard]] const QString& detail() const noexcept { return detail_; }
    [[nodiscard]] bool multiple() const noexcept { return multiple_; }

    void set_count(const QString& count);
    void set_detail(const QString& detail);
    void set_multiple(bool multiple);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString title_;
    QColor accent_;
    QString count_;
    QString detail_;
    bool multiple_ = false;
    // Made once; every paint sets them.
    QFont caption_font_;
    QFont count_font_;
    QFont mark_font_;
    // The focus came from the keyboard (Tab, Backtab or a shortcut).
    bool keyboard_focus_ = false;
};

}  // namespace lorvane::ui
