// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/display_text.h"

#include "app/quillet_app.h"
#include "document/document_constants.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QLocale>

namespace quillet {

QString status_text(int line, qint64 column, qint64 chars, bool wrap)
{
    return QStringLiteral("Ln %1, Col %2    Chars %3    %4")
        .arg(line)
        .arg(column)
        .arg(chars)
        .arg(wrap ? QStringLiteral("WRAP") : QStringLiteral("NOWRAP"));
}

QString document_name(const QString &path)
{
    return path.isEmpty() ? QLatin1String(UNTITLED_NAME) + QLatin1String(DEFAULT_EXT)
                          : QFileInfo(path).fileName();
}

QString window_title(const QString &path, bool modified)
{
    return document_name(path) + (modified ? QLatin1String(MODIFIED_MARK) : QLatin1String())
           + QLatin1String(TITLE_SEPARATOR) + QLatin1String(APP_NAME);
}

QString timestamp_text(const QDateTime &when)
{
    return QLocale::c().toString(when, QStringLiteral("hh:mm AP MM/dd/yyyy"));
}

QFont editor_font(int points)
{
    QFont font(QLatin1String(EDITOR_FONT_FAMILY), points);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

} // namespace quillet
