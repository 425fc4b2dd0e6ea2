/*
 * Sets a text on the clipboard passed in, with QGuiApplication's standing in for a null pointer.
 */
#include "ui/widgets/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace lorvane::ui {

bool copy_text(const QString& text, QClipboard* clipboard) {
    QClipboard* target = clipboard ? clipboard : QGuiApplication::clipboard();
    target->setText(text);
    return true;
}

}  // namespace lorvane::ui
