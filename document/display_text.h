// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QDateTime;
class QFont;

namespace quillet {

// "Ln 2, Col 3    Chars 5    WRAP": `column` counts from 1. An encoding named (one other
// than plain UTF-8) follows: "Ln 1, Col 1    Chars 0    NOWRAP    Windows-1252".
QString status_text(int line, qint64 column, qint64 chars, bool wrap,
                    const QString &encoding = QString());

// "notes.txt", the file name without its folder; "Untitled.txt" for an empty path.
QString document_name(const QString &path);

// "notes.txt* - Quillet"; an empty path is the untitled document.
QString window_title(const QString &path, bool modified);

// "03:07 PM 03/05/2026": 12-hour clock with AM/PM in the C locale, whatever the user's locale.
QString timestamp_text(const QDateTime &when);

// The editor's font at `points`, falling back to a fixed-pitch family where the first choice
// is not installed.
QFont editor_font(int points);

} // namespace quillet
