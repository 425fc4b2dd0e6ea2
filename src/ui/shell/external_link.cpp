/*
 * Passes an address to the given opener or, without one, to the desktop's URL handler; the
 * outside-data functions check it first and then take the same road.
 */
#include "ui/shell/external_link.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace lorvane::ui {

bool open_external_link(const QUrl& address, const LinkOpener& opener) {
    if (opener) return opener(address);
    return QDesktopServices::openUrl(address);
}

bool open_external_link(const QString& address, const LinkOpener& opener) {
    return open_external_link(QUrl(address), opener);
}

bool open_outside_link(const QUrl& address, const LinkOpener& opener) {
    if (!address.isValid() || address.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0 ||
        address.host().isEmpty())
        return false;
    return open_external_link(address, opener);
}

bool open_outside_link(const QString& address, const LinkOpener& opener) {
    return open_outside_link(QUrl(address), opener);
}

}  // namespace lorvane::ui
