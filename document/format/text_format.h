// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace quillet {

enum class LineEnd { lf, crlf };

// What a saved text file ends its lines with.
#ifdef Q_OS_WIN
inline constexpr LineEnd NATIVE_LINE_END = LineEnd::crlf;
#else
inline constexpr LineEnd NATIVE_LINE_END = LineEnd::lf;
#endif

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
inline constexpr char REPLACEMENT_UTF8[] = "\xEF\xBF\xBD";
inline constexpr qint64 REPLACEMENT_UTF8_SIZE = 3;

// Counts Unicode code points in valid UTF-8 (every byte that is not 10xxxxxx starts one).
qint64 count_code_points(const char *data, qint64 size);

// Turns raw file bytes, fed in pieces of any size, into the editor's internal form: valid
// UTF-8 with LF line ends. CR LF, lone CR and lone LF each become one LF; a BOM and NUL bytes
// are kept; each malformed sequence becomes one U+FFFD (maximal-subpart practice). Pieces may
// split a sequence or a CR LF anywhere: the output is the same as for one piece.
class Utf8Reader {
public:
    // Repaired output for everything complete so far. A piece that needs no repair comes
    // back sharing its buffer.
    QByteArray feed(const QByteArray &chunk);
    // Flushes what is held back: a truncated sequence at the end of input becomes U+FFFD.
    QByteArray finish();
    // Code points in all output produced so far.
    qint64 code_points() const { return code_points_; }
    // U+FFFD characters put in place of malformed input so far (one per maximal subpart).
    qint64 replacements() const { return replacements_; }
    // The start of a sequence that the last piece's end cut off, held back for the next one.
    QByteArrayView held_back() const { return QByteArrayView(pending_, pending_size_); }
    // The last piece ended in a CR, already written as LF: a first LF is skipped.
    bool after_cr() const { return skip_lf_; }

private:
    friend QByteArray decode_text_file(QByteArrayView raw, qint64 *code_points,
                                       qint64 *replacements);
    // owner, when given, holds [data, data + size) and may be returned as it stands.
    QByteArray feed_bytes(const char *data, qint64 size, const QByteArray *owner);

    char pending_[4] = {};     // a so-far-valid prefix of a sequence cut off by a piece's end
    int pending_size_ = 0;
    bool skip_lf_ = false;     // the last piece ended in CR (already written as LF)
    qint64 code_points_ = 0;
    qint64 replacements_ = 0;
};

// One-shot convenience over Utf8Reader.
QByteArray decode_text_file(QByteArrayView raw, qint64 *code_points = nullptr,
                            qint64 *replacements = nullptr);

// True when the text can be written to a file as it stands: every line end in it is
// `line_end` already.
bool has_line_ends(QByteArrayView text, LineEnd line_end);
// The text with every line end (CR LF, lone CR, lone LF) as `line_end`.
QByteArray with_line_ends(QByteArrayView text, LineEnd line_end);
// The same, appended to `out`.
void append_with_line_ends(QByteArrayView text, LineEnd line_end, QByteArray &out);

} // namespace quillet
