// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/format/encodings.h"
#include "platform/file_io.h"

#include <QByteArray>
#include <QString>

#include <climits>
#include <functional>
#include <vector>

namespace quillet {

// The widget counts positions in int, and the end of the text must be a position too.
inline constexpr qint64 MAX_DOCUMENT_BYTES = qint64(INT_MAX) - 1;
// Raw bytes read (and repaired) in one piece.
inline constexpr qint64 READ_CHUNK_BYTES = qint64(4) * 1024 * 1024;

struct ReadResult {
    bool ok = false;
    QString error;                   // plain words when !ok, e.g. "Is a directory"
    // The file went on changing while it was read, even when read again: `error` then
    // finishes a sentence that starts with the file's name.
    bool kept_changing = false;
    std::vector<QByteArray> chunks;  // decoded text (valid UTF-8, LF), in order
    qint64 bytes = 0;                // total size of the chunks
    qint64 code_points = 0;
    qint64 replacements = 0;         // U+FFFD put in place of malformed input
    // What the file was read as: UTF-16 by its mark, a single-byte encoding as the stream
    // chose (see ReadStream::choose_encoding), UTF-8 otherwise.
    TextEncoding encoding = TextEncoding::utf8;
    bool encoding_chosen = false;    // the stream was asked
    FileStamp stamp;                 // the file that was read, as it was when reading began
    // The file grew while it was read: the text is what it held when reading began.
    bool grew = false;
    // The stream stopped the read (see ReadStream): nothing is wrong, and `error` is empty.
    bool stopped = false;
};

// Where a read's text goes as it is repaired, instead of into ReadResult::chunks: each piece
// is handed over as soon as it is ready, on the thread that reads.
struct ReadStream {
    // A read of the file from its start, the first (attempt 0) or one more after the file
    // changed (what the pieces gave before is then void); `size` is what the file states,
    // 0 when it states nothing. False stops the read.
    std::function<bool(int attempt, qint64 size)> begin;
    // A piece of the text, its code points, and the file's bytes read so far in this attempt.
    // False stops the read.
    std::function<bool(QByteArray text, qint64 code_points, qint64 bytes_read)> piece;
    // Raw bytes read in one piece: the smaller, the sooner each piece is handed over.
    qint64 piece_bytes = READ_CHUNK_BYTES;
    // Asked once, when a file without a mark turns out not to be valid UTF-8, before any text
    // of the piece where it shows: sets the encoding to read it as (UTF-8 keeps U+FFFD in place
    // of each malformed sequence). False stops the read. Where the text handed over so far is
    // all ASCII, the read carries on; otherwise it starts again (begin() with the next attempt).
    // Without it, the file is read as UTF-8.
    std::function<bool(TextEncoding &encoding)> choose_encoding;
};

// Reads the whole file at once and decodes it into the editor's internal form: UTF-16 by its
// mark, anything else as UTF-8 with its malformed sequences repaired. Refuses what
// is not a regular file, what is too large for the widget and what would not fit in memory.
// A file that changes while it is read is read once more from its path; when it changes
// again, it is refused rather than loaded in part. One that only grows (a log being written)
// is read up to the size it had when reading began, and `grew` says so.
ReadResult read_text_file(const QString &path);
// The same, with the text handed to `stream` piece by piece.
ReadResult stream_text_file(const QString &path, const ReadStream &stream);

// For tests: called after each piece is read, with the attempt (0, then 1 for the read
// again) and the bytes read so far in it, so that a test can change the file between pieces.
// An empty function removes it.
using ReadPieceHook = std::function<void(int attempt, qint64 bytes_read)>;
void set_read_piece_hook(ReadPieceHook hook);

} // namespace quillet
