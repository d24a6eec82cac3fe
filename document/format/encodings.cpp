// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/format/encodings.h"

#include "document/format/byte_scan.h"

#include <QtEndian>

#include <array>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace quillet {

namespace {

using namespace byte_scan;

constexpr char32_t REPLACEMENT = 0xFFFD;

// The high bytes of four UTF-16 code units, each in the low byte of a 16-bit lane: the bits
// that are set in a unit from U+0800 on.
constexpr std::uint64_t UNITS_FROM_U0800 = 0x00F800F800F800F8ULL;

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
    // Every byte's UTF-8, ASCII's too, so that a mix of the two halves needs no test per byte:
    // its bytes from the lowest up, and its length in the top byte.
    std::uint32_t utf8[256];
    unsigned char byte_of[SINGLE_BYTE_CODE_POINTS]; // 0: no byte (U+0000 is ASCII's)

    explicit SingleByteTable(const std::array<char16_t, 128> &code_points)
    {
        std::memset(byte_of, 0, sizeof byte_of);
        for (int i = 0; i < 256; ++i) {
            const char32_t c = i < 0x80 ? char32_t(i) : code_points[i - 0x80];
            char bytes[4] = {};
            const int size = put_utf8(bytes, c);
            utf8[i] = std::uint32_t(size) << 24;
            for (int b = 0; b < size; ++b)
                utf8[i] |= std::uint32_t(uchar8(bytes[b])) << (8 * b);
            if (i >= 0x80)
                byte_of[c] = static_cast<unsigned char>(i);
        }
    }

    // Writes four bytes at o, the UTF-8 of `byte` first, and moves o past that UTF-8.
    void put(char *&o, uchar8 byte) const
    {
        const std::uint32_t bytes = utf8[byte]; // not read again after o is written
        qToLittleEndian(bytes, o);
        o += bytes >> 24;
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

inline char32_t decode_sequence(const unsigned char *p, int length)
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

// A lane of C3 bytes: the lead byte of U+00C0 to U+00FF in UTF-8.
constexpr std::uint64_t C3_LANES = LANE_ONES * 0xC3;

// The high bit set in each lane of w that is zero, and in no other.
constexpr std::uint64_t zero_lanes(std::uint64_t w)
{
    constexpr std::uint64_t low_seven = LANE_ONES * 0x7F;
    return ~(((w & low_seven) + low_seven) | w) & LANE_HIGH;
}

// What an encoder writes into: a single-byte encoding, or only a look for a character it has
// no byte for; UTF-16 in either order, or nothing (UTF-16 asked only to follow the text).
enum class EncodeInto { single_byte, single_byte_check, utf16le, utf16be, nothing };

template <EncodeInto into>
void put_unit(char *&o, char32_t u)
{
    constexpr bool little_endian = into == EncodeInto::utf16le;
    o[little_endian ? 0 : 1] = char(u & 0xFF);
    o[little_endian ? 1 : 0] = char(u >> 8);
    o += 2;
}

// Eight bytes of ASCII, read as a little-endian word, as UTF-16: each byte in a unit of its own.
template <EncodeInto into>
void put_widened(char *o, std::uint64_t w)
{
    const auto spread = [](std::uint64_t half) {
        half = (half | half << 16) & 0x0000FFFF0000FFFFULL;
        return (half | half << 8) & LANE_LOW;
    };
    constexpr int low_byte_at = into == EncodeInto::utf16le ? 0 : 8;
    qToLittleEndian(spread(w & 0xFFFFFFFFULL) << low_byte_at, o);
    qToLittleEndian(spread(w >> 32) << low_byte_at, o + 8);
}

// Encodes the whole characters of [p, e) into o, a word at a time through ASCII, and leaves p
// where it stopped: at e, at a character that e cuts off, or at one the single-byte table has
// no byte for. False for that last, with `missing` the character. The output must have room
// for a byte for each byte of the text in a single-byte encoding, two in UTF-16: no write
// goes past that.
template <EncodeInto into>
bool encode_whole(const uchar8 *&from, const uchar8 *e, char *&out, const SingleByteTable *table,
                  char32_t &missing)
{
    constexpr bool single_byte =
        into == EncodeInto::single_byte || into == EncodeInto::single_byte_check;
    constexpr bool utf16 = into == EncodeInto::utf16le || into == EncodeInto::utf16be;
    constexpr bool writes = into == EncodeInto::single_byte || utf16;
    // Copies, which the bytes written cannot alias.
    const uchar8 *p = from;
    char *o = out;
    const auto stop = [&](bool ok) {
        from = p;
        out = o;
        return ok;
    };
    for (;;) {
        // Words of ASCII and of Western letters: every lead byte is C3, with its one
        // continuation byte after it, in this word or, for a lead that ends it, the next.
        // Each letter is U+00C0 + its continuation's low six bits, which every encoding here
        // writes as the continuation with its second bit set: these words take no test per
        // character, and the next word's place does not wait on what this one holds.
        std::uint64_t lead_before = 0; // lane 0's high bit: the last word ended in a lead
        for (; e - p >= 8; p += 8) {
            const std::uint64_t w = qFromLittleEndian<quint64>(p);
            const std::uint64_t high = w & LANE_HIGH;
            const std::uint64_t leads = high & (w << 1);
            const std::uint64_t continuations = high & ~leads;
            if (leads != zero_lanes(w ^ C3_LANES)
                || continuations != ((leads << 8) | lead_before)) {
                if (lead_before)
                    break;
                // Its ASCII before the first other byte, as the whole word written and the
                // output moved on by those bytes alone.
                const int ascii = int(qCountTrailingZeroBits(high) / 8);
                if constexpr (into == EncodeInto::single_byte) {
                    qToLittleEndian(w, o);
                    o += ascii;
                } else if constexpr (utf16) {
                    put_widened<into>(o, w);
                    o += 2 * ascii;
                }
                p += ascii;
                break;
            }
            lead_before = leads >> 56;
            if constexpr (writes) {
                if (!high) {
                    if constexpr (into == EncodeInto::single_byte) {
                        qToLittleEndian(w, o);
                        o += 8;
                    } else {
                        put_widened<into>(o, w);
                        o += 16;
                    }
                    continue;
                }
            }
            const std::uint64_t bytes = w | continuations >> 1;
            for (int lane = 0; lane < 64; lane += 8) {
                const int kept = int(~leads >> (lane + 7) & 1);
                if constexpr (into == EncodeInto::single_byte) {
                    *o = char(bytes >> lane);
                    o += kept;
                } else if constexpr (utf16) {
                    char *const at = o;
                    put_unit<into>(o, uchar8(bytes >> lane));
                    o = at + 2 * kept;
                }
            }
        }
        // The lead that ended the last word starts the character to come.
        if (lead_before)
            --p;
        for (; p < e && *p < 0x80; ++p) {
            if constexpr (into == EncodeInto::single_byte)
                *o++ = char(*p);
            else if constexpr (utf16)
                put_unit<into>(o, *p);
        }
        while (p < e && *p >= 0x80) {
            const int length = sequence_length(*p);
            if (e - p < length)
                return stop(true);
            const char32_t c = decode_sequence(p, length);
            if constexpr (single_byte) {
                const unsigned char byte = c < SINGLE_BYTE_CODE_POINTS ? table->byte_of[c] : 0;
                if (byte == 0) {
                    missing = c;
                    return stop(false);
                }
                if constexpr (into == EncodeInto::single_byte)
                    *o++ = char(byte);
            } else if constexpr (utf16) {
                if (c < 0x10000) {
                    put_unit<into>(o, c);
                } else {
                    put_unit<into>(o, 0xD800 + ((c - 0x10000) >> 10));
                    put_unit<into>(o, 0xDC00 + ((c - 0x10000) & 0x3FF));
                }
            }
            p += length;
        }
        if (p == e)
            return stop(true);
    }
}

// encode_whole() for `encoding`, writing into o unless it is null.
bool encode_complete(TextEncoding encoding, const SingleByteTable *table, const uchar8 *&p,
                     const uchar8 *e, char *&o, char32_t &missing)
{
    if (table) {
        return o ? encode_whole<EncodeInto::single_byte>(p, e, o, table, missing)
                 : encode_whole<EncodeInto::single_byte_check>(p, e, o, table, missing);
    }
    if (!o)
        return encode_whole<EncodeInto::nothing>(p, e, o, table, missing);
    return encoding == TextEncoding::utf16le
               ? encode_whole<EncodeInto::utf16le>(p, e, o, table, missing)
               : encode_whole<EncodeInto::utf16be>(p, e, o, table, missing);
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
        // The held bytes come before the next piece: decoded now, their text goes first.
        decoder.m_prefix = decoder.feed(QByteArray(held.data(), held.size()));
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
    const uchar8 *const run_end = ascii_run_end<true>(p, e);
    if (run_end == e && skipped == 0)
        return raw; // plain ASCII: the text is the file's bytes

    const SingleByteTable &table = single_byte_table(m_encoding);
    // Three bytes at most for each byte (the euro sign), and one more for the last of the four
    // that SingleByteTable::put() writes; the rest is given back.
    QByteArray out(3 * (e - p) + 1, Qt::Uninitialized);
    char *o = out.data();
    std::memcpy(o, p, size_t(run_end - p));
    o += run_end - p;
    p = run_end;
    for (;;) {
        // A word at a time. Western text has an accented letter every few words: a word with
        // one, and no CR, goes through the table byte by byte with no test per byte. Of a word
        // of ASCII, or its ASCII before a CR, the whole word is written, then the output moves
        // on by its ASCII bytes alone: there is room, as no byte takes less than one.
        while (e - p >= 8) {
            const std::uint64_t w = qFromLittleEndian<quint64>(p);
            const std::uint64_t upper = w & LANE_HIGH;
            const std::uint64_t cr = has_byte(w, CR_LANES);
            if (upper && !cr) {
                for (int lane = 0; lane < 64; lane += 8)
                    table.put(o, uchar8(w >> lane));
                p += 8;
                continue;
            }
            const std::uint64_t stop = upper | cr;
            qToLittleEndian(w, o);
            const int ascii = stop ? int(qCountTrailingZeroBits(stop) / 8) : 8;
            o += ascii;
            p += ascii;
            if (stop)
                break;
        }
        while (p < e && *p < 0x80 && *p != '\r')
            *o++ = char(*p++);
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
                table.put(o, *p++);
            } while (p < e && *p >= 0x80);
        }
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
    // The state in locals, which the bytes written cannot alias; stored back at the end.
    char32_t held_high = m_high;
    bool after_cr = m_after_cr;
    qint64 code_points = m_code_points;
    qint64 replacements = m_replacements;
    const auto take_unit = [&](char32_t u) {
        if (held_high) {
            const char32_t high = std::exchange(held_high, 0);
            ++code_points;
            if (is_low_surrogate(u)) {
                o += put_utf8(o, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
                return;
            }
            o += put_utf8(o, REPLACEMENT);
            ++replacements;
        }
        if (after_cr) {
            after_cr = false;
            if (u == '\n')
                return;
        }
        if (is_high_surrogate(u)) {
            held_high = u;
            return;
        }
        ++code_points;
        if (is_low_surrogate(u)) {
            o += put_utf8(o, REPLACEMENT);
            ++replacements;
        } else if (u == '\r') {
            *o++ = '\n';
            after_cr = true;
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
    // Four code units at a time while nothing is held: read as a little-endian word, their
    // high bytes are its odd bytes in UTF-16 LE and its even ones in BE. Four below U+0800,
    // none a CR, become one or two bytes each with no test per unit; four of ASCII are their
    // low bytes.
    const int low_bytes_at = little_endian ? 0 : 8;
    const int high_bytes_at = 8 - low_bytes_at;
    while (e - p >= 2) {
        for (; e - p >= 8 && !held_high && !after_cr; p += 8) {
            const std::uint64_t w = qFromLittleEndian<quint64>(p);
            const std::uint64_t low_bytes = (w >> low_bytes_at) & LANE_LOW;
            const std::uint64_t high_bytes = (w >> high_bytes_at) & LANE_LOW;
            if ((high_bytes & UNITS_FROM_U0800) != 0 || has_byte(low_bytes, CR_LANES))
                break;
            code_points += 4;
            if (high_bytes == 0 && (low_bytes & LANE_HIGH) == 0) {
                std::uint64_t bytes = (low_bytes | low_bytes >> 8) & 0x0000FFFF0000FFFFULL;
                bytes = (bytes | bytes >> 16) & 0xFFFFFFFFULL;
                qToLittleEndian(quint32(bytes), o);
                o += 4;
                continue;
            }
            for (int lane = 0; lane < 64; lane += 16) {
                const auto u = std::uint32_t((low_bytes >> lane) & 0xFF)
                               | std::uint32_t((high_bytes >> lane) & 0xFF) << 8;
                const std::uint32_t two = (0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8;
                const std::uint32_t one = u < 0x80;
                const std::uint32_t pick = 0u - one;
                qToLittleEndian(quint16((u & pick) | (two & ~pick)), o);
                o += 2 - one;
            }
        }
        // The rest of a word that was not, one unit at a time.
        const uchar8 *const word_end = p + std::min<qint64>(8, (e - p) & ~qint64(1));
        for (; p < word_end; p += 2)
            take_unit(unit_of(p[0], p[1]));
    }
    if (p < e)
        m_odd_byte = *p;
    m_high = char16_t(held_high);
    m_after_cr = after_cr;
    m_code_points = code_points;
    m_replacements = replacements;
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
    const auto *const begin = reinterpret_cast<const uchar8 *>(text.data());
    const uchar8 *p = begin;
    const uchar8 *const e = p + text.size();
    const qint64 piece_start = m_offset;
    m_offset += text.size();
    if (m_encoding == TextEncoding::utf8) { // the internal form is UTF-8 already
        if (out)
            out->append(text);
        return true;
    }
    const bool single_byte = is_single_byte(m_encoding);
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
    char32_t missing = 0;
    bool ok = true;
    if (m_pending_size > 0 && p < e) { // an empty piece's data may be null
        const int length = sequence_length(m_pending[0]);
        const int more = int(qMin<qint64>(length - m_pending_size, e - p));
        std::memcpy(m_pending + m_pending_size, p, size_t(more));
        p += more;
        m_pending_size += more;
        if (m_pending_size == length) {
            const uchar8 *held = m_pending;
            ok = encode_complete(m_encoding, table, held, m_pending + length, o, missing);
            if (!ok)
                m_unrepresentable = {piece_start - (length - more), missing};
            m_pending_size = 0;
        }
    }
    if (ok) {
        ok = encode_complete(m_encoding, table, p, e, o, missing);
        if (!ok) {
            m_unrepresentable = {piece_start + (p - begin), missing};
        } else if (p < e) {
            std::memcpy(m_pending, p, size_t(e - p));
            m_pending_size = int(e - p);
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
