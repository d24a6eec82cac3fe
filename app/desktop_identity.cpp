// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop_identity.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>

namespace quillet {

// Hands the build's two names to Qt, then merges the resource folder's files into one icon, the
// default for windows without their own.
void apply_desktop_identity()
{
    QCoreApplication::setApplicationName(QLatin1String(APP_WM_CLASS));
    QGuiApplication::setDesktopFileName(QLatin1String(APP_ID));

    QIcon icon;
    const QDir folder{QLatin1String(APP_ICON_FOLDER)};
    // A new size needs no change here; a missing folder lists nothing and leaves the icon null.
    for (const QString &name : folder.entryList(QDir::Files))
        icon.addFile(folder.filePath(name));
    QGuiApplication::setWindowIcon(icon);
}

} // namespace quillet
