// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/file_io.h"

#include <QByteArray>
#include <QString>

#include <climits>
#include <vector>

namespace quillet {

struct ReadResult {
    bool ok = false;
    QString error;                   // plain words when !ok, e.g. "Is a directory"
    std::vector<QByteArray> chunks;  // repaired text (valid UTF-8, LF), in order
    qint64 bytes = 0;                // total size of the chunks
    qint64 code_points = 0;
    qint64 replacements = 0;         // U+FFFD put in place of malformed input
    FileStamp stamp;                 // the file that was read, as it was read
};

// The widget counts positions in int, and the end of the text must be a position too.
inline constexpr qint64 MAX_DOCUMENT_BYTES = qint64(INT_MAX) - 1;
// Raw bytes read (and repaired) in one piece.
inline constexpr qint64 READ_CHUNK_BYTES = qint64(4) * 1024 * 1024;

// Reads the whole file at once and repairs it into the editor's internal form; refuses what
// is not a regular file, what is too large for the widget and what would not fit in memory.
ReadResult read_text_file(const QString &path);

} // namespace quillet
