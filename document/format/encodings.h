// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/format/text_format.h"
#include "platform/file_io.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quillet {

// What a document's file is written in. UTF-8 is every new document's and the default for
// every file; a UTF-8 file's mark is a U+FEFF character of its text, so it needs no encoding of
// its own. UTF-16 files carry their mark, which is the encoding's and not the text's.
enum class TextEncoding { utf8, utf16le, utf16be, windows1252, iso8859_15 };

// "UTF-16 LE", "Windows-1252", ...
QString encoding_name(TextEncoding encoding);
// Windows-1252 and ISO-8859-15: one byte per character, and not every character has one.
bool is_single_byte(TextEncoding encoding);
// The encoding whose mark the file's first bytes are, and the mark's length; UTF-8 with no
// length for anything else, UTF-8's own mark included.
TextEncoding encoding_marked(QByteArrayView start, int *mark_length);
// The mark a file in `encoding` starts with: empty for UTF-8 and the single-byte ones.
QByteArrayView byte_order_mark(TextEncoding encoding);

// Turns a file's bytes in any of the encodings into the editor's internal form, piece by
// piece, as Utf8Reader does for UTF-8 (which it uses): line ends folded into LF, pieces split
// anywhere (inside a UTF-16 code unit, between the halves of a surrogate pair, inside a CR LF)
// giving the same text as one piece. Windows-1252 decodes every byte (bytes that it leaves
// undefined become the C1 control of the same number); in UTF-16, an odd last byte and each
// unpaired surrogate become one U+FFFD. The mark is not the decoder's: it is never fed one.
class TextDecoder {
public:
    explicit TextDecoder(TextEncoding encoding = TextEncoding::utf8);
    // A UTF-8 decoder's successor that carries on in `encoding`: the bytes this one held back
    // at its last piece's end are decoded as `encoding`, and a CR that ended that piece still
    // takes a following LF.
    TextDecoder continued_as(TextEncoding encoding) const;

    QByteArray feed(const QByteArray &raw);
    // Flushes what is held back: an incomplete character at the end becomes U+FFFD.
    QByteArray finish();
    TextEncoding encoding() const { return m_encoding; }
    qint64 code_points() const;
    qint64 replacements() const;

private:
    QByteArray feed_single_byte(const QByteArray &raw);
    QByteArray feed_utf16(const QByteArray &raw);

    TextEncoding m_encoding;
    Utf8Reader m_utf8;
    bool m_after_cr = false;   // the last character was a CR, already written as LF
    int m_odd_byte = -1;       // UTF-16: the first byte of a code unit cut off by a piece's end
    char16_t m_high = 0;       // UTF-16: a high surrogate waiting for its low half
    qint64 m_code_points = 0;
    qint64 m_replacements = 0;
    QByteArray m_prefix;       // text that goes before the next piece's (see continued_as())
};

// One-shot convenience over TextDecoder.
QByteArray decode_text(QByteArrayView raw, TextEncoding encoding, qint64 *code_points = nullptr,
                       qint64 *replacements = nullptr);

// Where a text first holds a character that a single-byte encoding has no byte for.
struct Unrepresentable {
    qint64 offset = -1;    // of its first byte in the text; -1: there is none
    char32_t code_point = 0;
};

// Turns the editor's internal text (valid UTF-8) into `encoding`, piece by piece; a piece may
// end inside a character. In a single-byte encoding, a character without a byte stops it:
// encode() is then false and unrepresentable() says which and where.
class TextEncoder {
public:
    explicit TextEncoder(TextEncoding encoding);
    // Appends the encoding of `text` to `out`; with `out` null, only looks for a character the
    // encoding cannot write.
    bool encode(QByteArrayView text, QByteArray *out);
    const Unrepresentable &unrepresentable() const { return m_unrepresentable; }
    void reset();

private:
    TextEncoding m_encoding;
    unsigned char m_pending[4] = {};  // a character cut off by the last piece's end
    int m_pending_size = 0;
    qint64 m_offset = 0;              // text bytes taken so far
    Unrepresentable m_unrepresentable;
};

// The first character of a text, handed over in pieces, that `encoding` cannot write.
Unrepresentable find_unrepresentable(WriteSource &text, TextEncoding encoding);

// What a save writes for `text` in `encoding`: the mark first, where the encoding has one,
// then the text encoded. The text must hold only what the encoding can write (see
// find_unrepresentable); a character it cannot is an error of the caller, and the save stops.
class EncodingWriter final : public WriteSource
{
public:
    EncodingWriter(WriteSource &text, TextEncoding encoding)
        : m_text(text)
        , m_encoder(encoding)
        , m_encoding(encoding)
    {
    }

    bool next(QByteArrayView &piece) override;
    bool stopped() const override { return m_failed || m_text.stopped(); }
    void rewind() override;
    // It met a character the encoding cannot write, and stopped.
    bool failed() const { return m_failed; }

private:
    WriteSource &m_text;
    TextEncoder m_encoder;
    TextEncoding m_encoding;
    QByteArray m_buffer;
    bool m_marked = false;
    bool m_failed = false;
};

} // namespace quillet
