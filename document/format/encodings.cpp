// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/format/encodings.h"

#include "document/format/byte_scan.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace quillet {

namespace {

using namespace byte_scan;

constexpr char32_t REPLACEMENT = 0xFFFD;

// Windows-1252's bytes 0x80-0x9F, as the WHATWG Encoding Standard maps them: the five that
// Windows leaves undefined are the C1 controls of the same number, so every byte decodes and
// encodes back. From 0xA0 on it is Latin-1.
constexpr char16_t WINDOWS_1252_80_9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// ISO-8859-15 is Latin-1 (C1 controls included) but for these eight bytes.
struct ByteAndCodePoint {
    unsigned char byte;
    char16_t code_point;
};
constexpr ByteAndCodePoint ISO_8859_15_CHANGES[] = {
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
};

// Above every code point of both tables (U+2122 is the highest).
constexpr char32_t SINGLE_BYTE_CODE_POINTS = 0x2200;

int put_utf8(char *out, char32_t c)
{
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// A single-byte encoding both ways: bytes 0x80-0xFF to UTF-8, and code points back to bytes.
struct SingleByteTable {
    char utf8[128][3];
    unsigned char utf8_size[128];
    unsigned char byte_of[SINGLE_BYTE_CODE_POINTS]; // 0: no byte (U+0000 is ASCII's)

    explicit SingleByteTable(const std::array<char16_t, 128> &code_points)
    {
        std::memset(byte_of, 0, sizeof byte_of);
        for (int i = 0; i < 128; ++i) {
            utf8_size[i] = static_cast<unsigned char>(put_utf8(utf8[i], code_points[i]));
            byte_of[code_points[i]] = static_cast<unsigned char>(0x80 + i);
        }
    }
};

const SingleByteTable &single_byte_table(TextEncoding encoding)
{
    static const SingleByteTable windows_1252 = [] {
        std::array<char16_t, 128> code_points{};
        for (int i = 0; i < 128; ++i)
            code_points[i] = i < 32 ? WINDOWS_1252_80_9F[i] : char16_t(0x80 + i);
        return SingleByteTable(code_points);
    }();
    static const SingleByteTable iso_8859_15 = [] {
        std::array<char16_t, 128> code_points{};
        for (int i = 0; i < 128; ++i)
            code_points[i] = char16_t(0x80 + i);
        for (const ByteAndCodePoint &change : ISO_8859_15_CHANGES)
            code_points[change.byte - 0x80] = change.code_point;
        return SingleByteTable(code_points);
    }();
    return encoding == TextEncoding::iso8859_15 ? iso_8859_15 : windows_1252;
}

bool is_high_surrogate(char32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool is_low_surrogate(char32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// What is left of a buffer filled through a raw pointer; a piece's text may be held for long.
QByteArray take_used(QByteArray &buffer, qint64 used)
{
    buffer.resize(used);
    if (buffer.capacity() - used > used / 4 + 64)
        buffer.squeeze();
    return std::move(buffer);
}

// The length of the UTF-8 sequence that `lead` starts (valid input: never a continuation).
int sequence_length(unsigned char lead)
{
    return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

char32_t decode_sequence(const unsigned char *p, int length)
{
    switch (length) {
    case 2:
        return char32_t(p[0] & 0x1F) << 6 | char32_t(p[1] & 0x3F);
    case 3:
        return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F);
    default:
        return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12
               | char32_t(p[2] & 0x3F) << 6 | char32_t(p[3] & 0x3F);
    }
}

} // namespace

QString encoding_name(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::utf8:
        break;
    case TextEncoding::utf16le:
        return QStringLiteral("UTF-16 LE");
    case TextEncoding::utf16be:
        return QStringLiteral("UTF-16 BE");
    case TextEncoding::windows1252:
        return QStringLiteral("Windows-1252");
    case TextEncoding::iso8859_15:
        return QStringLiteral("ISO-8859-15");
    }
    return QStringLiteral("UTF-8");
}

bool is_single_byte(TextEncoding encoding)
{
    return encoding == TextEncoding::windows1252 || encoding == TextEncoding::iso8859_15;
}

TextEncoding encoding_marked(QByteArrayView start, int *mark_length)
{
    for (const TextEncoding encoding : {TextEncoding::utf16le, TextEncoding::utf16be}) {
        const QByteArrayView mark = byte_order_mark(encoding);
        if (start.startsWith(mark)) {
            *mark_length = int(mark.size());
            return encoding;
        }
    }
    *mark_length = 0;
    return TextEncoding::utf8;
}

QByteArrayView byte_order_mark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::utf16le:
        return QByteArrayView("\xFF\xFE", 2);
    case TextEncoding::utf16be:
        return QByteArrayView("\xFE\xFF", 2);
    default:
        return {};
    }
}

// ------------------------------------------------------------------ decoding

TextDecoder::TextDecoder(TextEncoding encoding)
    : m_encoding(encoding)
{
}

TextDecoder TextDecoder::continued_as(TextEncoding encoding) const
{
    Q_ASSERT(m_encoding == TextEncoding::utf8);
    const Utf8Reader &utf8 = m_utf8;
    TextDecoder decoder(encoding);
    decoder.m_code_points = utf8.code_points();
    decoder.m_replacements = utf8.replacements();
    decoder.m_after_cr = utf8.after_cr();
    const QByteArrayView held = utf8.held_back();
    if (encoding == TextEncoding::utf8) {
        decoder.m_utf8 = utf8;
    } else if (!held.isEmpty()) {
        // The held bytes come before the next piece: decode them now, with its state.
        const QByteArray text = decoder.feed(QByteArray(held.data(), held.size()));
        // Only a single-byte encoding takes bytes this way; it writes them at once.
        Q_ASSERT(text.isEmpty() || is_single_byte(encoding));
        decoder.m_prefix = text;
    }
    return decoder;
}

QByteArray TextDecoder::feed(const QByteArray &raw)
{
    QByteArray text;
    switch (m_encoding) {
    case TextEncoding::utf8:
        text = m_utf8.feed(raw);
        break;
    case TextEncoding::utf16le:
    case TextEncoding::utf16be:
        text = feed_utf16(raw);
        break;
    case TextEncoding::windows1252:
    case TextEncoding::iso8859_15:
        text = feed_single_byte(raw);
        break;
    }
    if (!m_prefix.isEmpty())
        text.prepend(std::exchange(m_prefix, QByteArray()));
    return text;
}

QByteArray TextDecoder::feed_single_byte(const QByteArray &raw)
{
    const auto *p = reinterpret_cast<const uchar8 *>(raw.constData());
    const uchar8 *const e = p + raw.size();
    if (m_after_cr && p < e) {
        m_after_cr = false;
        if (*p == '\n')
            ++p;
    }
    const qint64 skipped = p - reinterpret_cast<const uchar8 *>(raw.constData());
    m_code_points += raw.size() - skipped; // one character per byte, but the LFs skipped
    if (p == e)
        return {};
    const uchar8 *run_end = ascii_run_end<true>(p, e);
    if (run_end == e && skipped == 0)
        return raw; // plain ASCII: the text is the file's bytes

    const SingleByteTable &table = single_byte_table(m_encoding);
    // Three bytes at most for each byte (the euro sign); the rest is given back.
    QByteArray out(3 * (e - p), Qt::Uninitialized);
    char *o = out.data();
    for (;;) {
        std::memcpy(o, p, size_t(run_end - p));
        o += run_end - p;
        p = run_end;
        if (p == e)
            break;
        if (*p == '\r') {
            *o++ = '\n';
            ++p;
            if (p == e) {
                m_after_cr = true;
                break;
            }
            if (*p == '\n') {
                ++p;
                --m_code_points;
            }
        } else {
            // A run of bytes from the upper half, as in text that is mostly accented.
            do {
                const int i = *p++ - 0x80;
                const int size = table.utf8_size[i];
                std::memcpy(o, table.utf8[i], 3);
                o += size;
            } while (p < e && *p >= 0x80);
        }
        run_end = ascii_run_end<true>(p, e);
    }
    return take_used(out, o - out.data());
}

QByteArray TextDecoder::feed_utf16(const QByteArray &raw)
{
    const auto *p = reinterpret_cast<const uchar8 *>(raw.constData());
    const uchar8 *const e = p + raw.size();
    const bool little_endian = m_encoding == TextEncoding::utf16le;
    // Up to three bytes for each code unit, and a U+FFFD for a surrogate held from before.
    QByteArray out(3 * ((e - p) / 2 + 2), Qt::Uninitialized);
    char *o = out.data();
    const auto take_unit = [&](char32_t u) {
        if (m_high) {
            const char32_t high = std::exchange(m_high, char16_t(0));
            ++m_code_points;
            if (is_low_surrogate(u)) {
                o += put_utf8(o, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
                return;
            }
            o += put_utf8(o, REPLACEMENT);
            ++m_replacements;
        }
        if (m_after_cr) {
            m_after_cr = false;
            if (u == '\n')
                return;
        }
        if (is_high_surrogate(u)) {
            m_high = char16_t(u);
            return;
        }
        ++m_code_points;
        if (is_low_surrogate(u)) {
            o += put_utf8(o, REPLACEMENT);
            ++m_replacements;
        } else if (u == '\r') {
            *o++ = '\n';
            m_after_cr = true;
        } else {
            o += put_utf8(o, u);
        }
    };
    const auto unit_of = [little_endian](uchar8 first, uchar8 second) {
        return little_endian ? char32_t(first) | char32_t(second) << 8
                             : char32_t(first) << 8 | char32_t(second);
    };
    if (m_odd_byte >= 0 && p < e) {
        take_unit(unit_of(uchar8(m_odd_byte), *p++));
        m_odd_byte = -1;
    }
    for (; e - p >= 2; p += 2)
        take_unit(unit_of(p[0], p[1]));
    if (p < e)
        m_odd_byte = *p;
    return take_used(out, o - out.data());
}

QByteArray TextDecoder::finish()
{
    if (m_encoding == TextEncoding::utf8)
        return std::exchange(m_prefix, QByteArray()) + m_utf8.finish();
    QByteArray text = std::exchange(m_prefix, QByteArray());
    char replacement[4];
    const int size = put_utf8(replacement, REPLACEMENT);
    // A high surrogate came before the odd byte that follows it.
    for (const bool held : {m_high != 0, m_odd_byte >= 0}) {
        if (!held)
            continue;
        text.append(replacement, size);
        ++m_code_points;
        ++m_replacements;
    }
    m_high = 0;
    m_odd_byte = -1;
    m_after_cr = false;
    return text;
}

qint64 TextDecoder::code_points() const
{
    return m_encoding == TextEncoding::utf8 ? m_utf8.code_points() : m_code_points;
}

qint64 TextDecoder::replacements() const
{
    return m_encoding == TextEncoding::utf8 ? m_utf8.replacements() : m_replacements;
}

QByteArray decode_text(QByteArrayView raw, TextEncoding encoding, qint64 *code_points,
                       qint64 *replacements)
{
    TextDecoder decoder(encoding);
    QByteArray text = decoder.feed(QByteArray(raw.data(), raw.size()));
    text += decoder.finish();
    if (code_points)
        *code_points = decoder.code_points();
    if (replacements)
        *replacements = decoder.replacements();
    return text;
}

// ------------------------------------------------------------------ encoding

TextEncoder::TextEncoder(TextEncoding encoding)
    : m_encoding(encoding)
{
}

void TextEncoder::reset()
{
    m_pending_size = 0;
    m_offset = 0;
    m_unrepresentable = {};
}

bool TextEncoder::encode(QByteArrayView text, QByteArray *out)
{
    const auto *p = reinterpret_cast<const uchar8 *>(text.data());
    const uchar8 *const e = p + text.size();
    const qint64 piece_start = m_offset;
    m_offset += text.size();
    if (m_encoding == TextEncoding::utf8) { // the internal form is UTF-8 already
        if (out)
            out->append(text);
        return true;
    }
    const bool single_byte = is_single_byte(m_encoding);
    const bool little_endian = m_encoding == TextEncoding::utf16le;
    const SingleByteTable *table = single_byte ? &single_byte_table(m_encoding) : nullptr;

    char *o = nullptr;
    if (out) {
        // Single-byte: never longer than the text; UTF-16: two bytes for every byte of ASCII,
        // at most, and four for a character of four.
        const qint64 most = single_byte ? text.size() + m_pending_size
                                        : 2 * (text.size() + m_pending_size);
        const qint64 used = out->size();
        out->resize(used + most);
        o = out->data() + used;
    }
    const auto put_unit = [&](char32_t u) {
        o[little_endian ? 0 : 1] = char(u & 0xFF);
        o[little_endian ? 1 : 0] = char(u >> 8);
        o += 2;
    };
    // False when the encoding has no byte for c, whose UTF-8 began at `at` in the text.
    const auto put = [&](char32_t c, qint64 at) {
        if (table) {
            const unsigned char byte = c < SINGLE_BYTE_CODE_POINTS ? table->byte_of[c] : 0;
            if (byte == 0) {
                m_unrepresentable = {at, c};
                return false;
            }
            if (o)
                *o++ = char(byte);
        } else if (o) {
            if (c < 0x10000) {
                put_unit(c);
            } else {
                put_unit(0xD800 + ((c - 0x10000) >> 10));
                put_unit(0xDC00 + ((c - 0x10000) & 0x3FF));
            }
        }
        return true;
    };
    bool ok = true;
    if (m_pending_size > 0 && p < e) { // an empty piece's data may be null
        const int length = sequence_length(m_pending[0]);
        const int more = int(qMin<qint64>(length - m_pending_size, e - p));
        std::memcpy(m_pending + m_pending_size, p, size_t(more));
        p += more;
        m_pending_size += more;
        if (m_pending_size == length) {
            ok = put(decode_sequence(m_pending, length), piece_start - (length - more));
            m_pending_size = 0;
        }
    }
    while (ok && p < e) {
        const uchar8 *run_end = ascii_run_end<false>(p, e);
        if (o) {
            if (table) {
                std::memcpy(o, p, size_t(run_end - p));
                o += run_end - p;
            } else {
                for (const uchar8 *q = p; q < run_end; ++q)
                    put_unit(*q);
            }
        }
        p = run_end;
        while (ok && p < e && *p >= 0x80) {
            const int length = sequence_length(*p);
            if (e - p < length) {
                std::memcpy(m_pending, p, size_t(e - p));
                m_pending_size = int(e - p);
                p = e;
                break;
            }
            ok = put(decode_sequence(p, length),
                     piece_start + (p - reinterpret_cast<const uchar8 *>(text.data())));
            p += length;
        }
    }
    if (out)
        out->resize(o - out->data());
    return ok;
}

Unrepresentable find_unrepresentable(WriteSource &text, TextEncoding encoding)
{
    if (!is_single_byte(encoding))
        return {};
    TextEncoder encoder(encoding);
    QByteArrayView piece;
    while (text.next(piece)) {
        if (!encoder.encode(piece, nullptr))
            return encoder.unrepresentable();
    }
    return {};
}

bool EncodingWriter::next(QByteArrayView &piece)
{
    if (!m_marked) {
        m_marked = true;
        const QByteArrayView mark = byte_order_mark(m_encoding);
        if (!mark.isEmpty()) {
            piece = mark;
            return true;
        }
    }
    QByteArrayView text;
    do {
        if (!m_text.next(text))
            return false;
        m_buffer.resize(0); // keeps its room for the next piece
        if (!m_encoder.encode(text, &m_buffer)) {
            m_failed = true;
            return false;
        }
    } while (m_buffer.isEmpty());
    piece = m_buffer;
    return true;
}

void EncodingWriter::rewind()
{
    m_text.rewind();
    m_encoder.reset();
    m_marked = false;
    m_failed = false;
}

} // namespace quillet
