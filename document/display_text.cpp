// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/display_text.h"

#include "document/document_constants.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLocale>

namespace quillet {

namespace {

// A fixed-pitch family for when font matching alone finds none for the editor's family:
// Windows' font matching honours the monospace hint, but a font database without fontconfig
// (Qt's offscreen platform on Windows) ignores it. The system's fixed font first, then the
// first installed fixed-pitch family; empty when matching needs no help.
QString fixed_pitch_fallback(const QFont &wanted)
{
    if (QFontInfo(wanted).fixedPitch())
        return QString();
    const QString system = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    if (QFontDatabase::isFixedPitch(system))
        return system;
    for (const QString &family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family))
            return family;
    }
    return QString();
}

} // namespace

QString status_text(int line, qint64 column, qint64 chars, bool wrap, const QString &encoding)
{
    QString text = QStringLiteral("Ln %1, Col %2    Chars %3    %4")
                       .arg(line)
                       .arg(column)
                       .arg(chars)
                       .arg(wrap ? QStringLiteral("WRAP") : QStringLiteral("NOWRAP"));
    if (!encoding.isEmpty())
        text += QStringLiteral("    ") + encoding;
    return text;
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
    // Fonts are not installed while the editor runs, so the answer is found once.
    static const QString fallback = fixed_pitch_fallback(font);
    if (!fallback.isEmpty())
        font.setFamilies({QLatin1String(EDITOR_FONT_FAMILY), fallback});
    return font;
}

} // namespace quillet
