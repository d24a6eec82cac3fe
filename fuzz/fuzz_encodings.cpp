// SPDX-License-Identifier: GPL-3.0-or-later
// The file encodings both ways. The first input byte picks the encoding (and, above that, what
// the single-byte encoder is fed and how the writer gets its text), the second how pieces are
// cut; the rest is the file. Decoding any bytes in pieces gives what decoding them whole does;
// the single-byte encodings decode every byte as the published tables say and encode the text
// back into the same bytes; valid UTF-16 goes through both ways as Qt's own converter says;
// an encoder stops exactly at the first character it has no byte for; the writer gives the
// mark, then the text, and the same again after a rewind.
#include "fuzz_support.h"

#include "document/format/encodings.h"
#include "document/format/text_format.h"
#include "platform/file_io.h"
#include "support/utf8_reference.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <iterator>
#include <optional>
#include <vector>

using namespace quillet;

namespace {

constexpr TextEncoding ENCODINGS[] = {TextEncoding::utf8, TextEncoding::utf16le,
                                      TextEncoding::utf16be, TextEncoding::windows1252,
                                      TextEncoding::iso8859_15};
constexpr int ENCODING_COUNT = int(std::size(ENCODINGS));

const QByteArrayView FFFD(REPLACEMENT_UTF8);

// Windows-1252's bytes 0x80-0x9F by the WHATWG index; the five that Windows leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stay the C1 control of their own number.
constexpr char32_t WINDOWS_1252_ROW_8[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192,  // euro, -, single low quote, f hook
    0x201E, 0x2026, 0x2020, 0x2021,  // double low quote, ellipsis, dagger, double dagger
    0x02C6, 0x2030, 0x0160, 0x2039,  // circumflex, per mille, S caron, single left angle
    0x0152, 0x008D, 0x017D, 0x008F,  // OE, -, Z caron, -
    0x0090, 0x2018, 0x2019, 0x201C,  // -, left and right single quotes, left double quote
    0x201D, 0x2022, 0x2013, 0x2014,  // right double quote, bullet, en dash, em dash
    0x02DC, 0x2122, 0x0161, 0x203A,  // small tilde, trade mark, s caron, single right angle
    0x0153, 0x009D, 0x017E, 0x0178,  // oe, -, z caron, Y diaeresis
};

// The eight bytes where ISO-8859-15 is not Latin-1.
struct ChangedByte {
    uchar byte;
    char32_t code_point;
};
constexpr ChangedByte ISO_8859_15_CHANGED[] = {
    {0xA4, 0x20AC}, // euro sign, in place of the currency sign
    {0xA6, 0x0160}, // S caron, in place of the broken bar
    {0xA8, 0x0161}, // s caron, in place of the diaeresis
    {0xB4, 0x017D}, // Z caron, in place of the acute accent
    {0xB8, 0x017E}, // z caron, in place of the cedilla
    {0xBC, 0x0152}, // OE, in place of one quarter
    {0xBD, 0x0153}, // oe, in place of one half
    {0xBE, 0x0178}, // Y diaeresis, in place of three quarters
};

// The code point of a byte from 0x80 that Latin-1 does not give for `encoding`.
std::optional<char32_t> own_table(TextEncoding encoding, uchar byte)
{
    if (byte < 0x80)
        return std::nullopt;
    if (encoding == TextEncoding::windows1252)
        return byte < 0xA0 ? std::optional<char32_t>(WINDOWS_1252_ROW_8[byte - 0x80])
                           : std::nullopt;
    for (const ChangedByte &changed : ISO_8859_15_CHANGED) {
        if (changed.byte == byte)
            return changed.code_point;
    }
    return std::nullopt;
}

// The byte that a single-byte `encoding` writes `c` as, by the tables above and Latin-1.
std::optional<uchar> own_byte(TextEncoding encoding, char32_t c)
{
    static const auto bytes_of = [](TextEncoding of) {
        QHash<char32_t, uchar> bytes;
        for (int byte = 0; byte < 0x100; ++byte)
            bytes.insert(own_table(of, uchar(byte)).value_or(char32_t(byte)), uchar(byte));
        return bytes;
    };
    static const QHash<char32_t, uchar> windows_1252 = bytes_of(TextEncoding::windows1252);
    static const QHash<char32_t, uchar> iso_8859_15 = bytes_of(TextEncoding::iso8859_15);
    const QHash<char32_t, uchar> &bytes =
        encoding == TextEncoding::windows1252 ? windows_1252 : iso_8859_15;
    const auto found = bytes.constFind(c);
    return found == bytes.constEnd() ? std::nullopt : std::optional<uchar>(*found);
}

int utf8_length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Qt's own UTF-8 decoding, a U+FEFF at the start kept: it is a character of the text.
QString qt_from_utf8(QByteArrayView text)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(text);
}

QString folded(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QByteArray qt_utf16(const QString &text, TextEncoding encoding)
{
    QStringEncoder encoder(encoding == TextEncoding::utf16le ? QStringConverter::Utf16LE
                                                             : QStringConverter::Utf16BE);
    const QByteArray bytes = encoder(text);
    FUZZ_CHECK(!encoder.hasError() && bytes.size() == 2 * text.size()); // no mark of Qt's
    return bytes;
}

// A buffer of the piece's own size, so that the sanitizer catches a read past it; empty
// pieces are null views, as a caller may well hand over.
class ExactPiece {
public:
    explicit ExactPiece(QByteArrayView from)
        : m_bytes(new char[size_t(from.size())])
        , m_size(from.size())
    {
        if (m_size > 0)
            std::memcpy(m_bytes.get(), from.data(), size_t(m_size));
    }
    QByteArrayView view() const
    {
        return m_size == 0 ? QByteArrayView() : QByteArrayView(m_bytes.get(), m_size);
    }

private:
    std::unique_ptr<char[]> m_bytes;
    qsizetype m_size;
};

// Text cut where the input says; 0 gives an empty piece, then one byte.
std::vector<ExactPiece> cut(QByteArrayView text, InputSplits splits)
{
    std::vector<ExactPiece> pieces;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype length = qMin(splits.next(), text.size() - at);
        if (length == 0) {
            pieces.emplace_back(QByteArrayView());
            length = 1;
        }
        pieces.emplace_back(text.sliced(at, length));
        at += length;
    }
    return pieces;
}

// Text handed to a writer in the pieces the input says.
class PiecesToWrite final : public WriteSource {
public:
    PiecesToWrite(QByteArrayView text, const InputSplits &splits)
        : m_pieces(cut(text, splits))
    {
    }
    bool next(QByteArrayView &piece) override
    {
        if (m_next == m_pieces.size())
            return false;
        piece = m_pieces[m_next++].view();
        return true;
    }
    bool stopped() const override { return false; }
    void rewind() override { m_next = 0; }

private:
    std::vector<ExactPiece> m_pieces;
    size_t m_next = 0;
};

// Encodes text in the pieces the input says, up to the first piece that fails.
QByteArray encode_in_pieces(TextEncoder &encoder, QByteArrayView text,
                            const InputSplits &splits, bool *ok)
{
    QByteArray out;
    *ok = true;
    for (const ExactPiece &piece : cut(text, splits)) {
        *ok = encoder.encode(piece.view(), &out);
        if (!*ok)
            break;
    }
    return out;
}

// Everything a writer gives, and whether it stopped.
QByteArray written(WriteSource &source, bool *stopped)
{
    QByteArray bytes;
    QByteArrayView piece;
    while (source.next(piece))
        bytes.append(piece);
    *stopped = source.stopped();
    return bytes;
}

// Any bytes: all ways of feeding them agree, and every piece is the editor's text on its own.
Fed check_decoding(const QByteArray &raw, TextEncoding encoding, int short_limit)
{
    Fed whole;
    whole.text = decode_text(raw, encoding, &whole.code_points, &whole.replacements);
    FUZZ_CHECK(is_internal_text(whole.text));
    FUZZ_CHECK(whole.code_points == count_well_formed(whole.text));
    check_same(feed_in_pieces(TextDecoder(encoding), raw, [&raw] { return raw.size(); }), whole);
    InputSplits splits(raw, short_limit);
    check_same(feed_in_pieces(TextDecoder(encoding), raw, [&splits] { return splits.next(); }),
               whole);
    check_same(feed_in_pieces(TextDecoder(encoding), raw, [] { return qsizetype(1); }), whole);
    return whole;
}

// Windows-1252 and ISO-8859-15: each byte is one character, as the tables say, and the text
// encodes back into the bytes, their line ends folded.
void check_single_byte_round_trip(const QByteArray &raw, TextEncoding encoding,
                                  const Fed &decoded, const InputSplits &splits)
{
    const QByteArray bytes = with_line_ends(raw, LineEnd::lf);
    const QList<uint> code_points = qt_from_utf8(decoded.text).toUcs4();
    FUZZ_CHECK(code_points.size() == bytes.size());
    FUZZ_CHECK(decoded.replacements == 0);
    const QString latin1 = QStringDecoder(QStringConverter::Latin1)(bytes);
    FUZZ_CHECK(latin1.size() == bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar byte = uchar(bytes[i]);
        if (const std::optional<char32_t> own = own_table(encoding, byte))
            FUZZ_CHECK(code_points[i] == *own);
        else
            FUZZ_CHECK(code_points[i] == latin1[i].unicode());
    }

    TextEncoder whole(encoding);
    QByteArray encoded;
    FUZZ_CHECK(whole.encode(decoded.text, &encoded));
    FUZZ_CHECK(whole.unrepresentable().offset == -1);
    FUZZ_CHECK(encoded == bytes);
    TextEncoder in_pieces(encoding);
    bool ok = false;
    FUZZ_CHECK(encode_in_pieces(in_pieces, decoded.text, splits, &ok) == bytes && ok);
}

// Valid UTF-16 drawn from the input: a byte below 0x80 is that character (CR and LF among
// them); one above starts a wider code point, all of Unicode reached, surrogates moved off
// their range onto the top of the BMP (its noncharacters and U+FEFF there).
QString valid_text(QByteArrayView input)
{
    QString text;
    for (qsizetype i = 0; i < input.size();) {
        const uchar lead = uchar(input[i++]);
        const auto more = [&] { return i < input.size() ? char32_t(uchar(input[i++])) : 0; };
        char32_t c = lead;
        if (lead >= 0xE0) {
            c = 0xD000 + ((char32_t(lead & 0x1F) << 8) | more());
        } else if (lead >= 0xC0) {
            const char32_t middle = more();
            c = ((char32_t(lead & 0x1F) << 16) | (middle << 8) | more()) % 0x110000;
        } else if (lead >= 0x80) {
            c = (char32_t(lead & 0x3F) << 8) | more();
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            c ^= 0x2000;
        if (QChar::requiresSurrogates(c)) {
            text += QChar(QChar::highSurrogate(c));
            text += QChar(QChar::lowSurrogate(c));
        } else {
            text += QChar(char16_t(c));
        }
    }
    return text;
}

void check_utf16_round_trip(QByteArrayView input, TextEncoding encoding, int short_limit,
                            const InputSplits &splits)
{
    const QString text = valid_text(input);
    const QString lf_text = folded(text);
    const QByteArray raw = qt_utf16(text, encoding);
    const Fed decoded = check_decoding(raw, encoding, short_limit);
    FUZZ_CHECK(decoded.text == lf_text.toUtf8());
    FUZZ_CHECK(decoded.replacements == 0);

    const QByteArray expected = qt_utf16(lf_text, encoding);
    TextEncoder whole(encoding);
    QByteArray encoded;
    FUZZ_CHECK(whole.encode(decoded.text, &encoded));
    FUZZ_CHECK(encoded == expected);
    TextEncoder in_pieces(encoding);
    bool ok = false;
    FUZZ_CHECK(encode_in_pieces(in_pieces, decoded.text, splits, &ok) == expected && ok);
}

// Any bytes as UTF-16: one replacement for an odd last byte and one for each surrogate code
// unit without its other half; every other U+FFFD in the text was one in the input.
void check_utf16_replacements(const QByteArray &raw, TextEncoding encoding, const Fed &decoded)
{
    const bool little_endian = encoding == TextEncoding::utf16le;
    const qsizetype units = raw.size() / 2;
    const auto unit = [&](qsizetype i) {
        const char16_t first = uchar(raw[2 * i]);
        const char16_t second = uchar(raw[2 * i + 1]);
        return char16_t(little_endian ? first | second << 8 : first << 8 | second);
    };
    qint64 replacements = raw.size() % 2;
    qint64 replacement_units = 0;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (QChar::isHighSurrogate(u) && i + 1 < units && QChar::isLowSurrogate(unit(i + 1)))
            ++i;
        else if (QChar::isSurrogate(u))
            ++replacements;
        else if (u == 0xFFFD)
            ++replacement_units;
    }
    FUZZ_CHECK(decoded.replacements == replacements);
    FUZZ_CHECK(decoded.text.count(FFFD) == replacements + replacement_units);
}

// Where the first character without a byte in `encoding` is, by a scan of its own, and the
// bytes of what comes before it.
struct Stop {
    Unrepresentable at;
    QByteArray before;
};

Stop own_scan(const QByteArray &text, TextEncoding encoding)
{
    Stop stop;
    qint64 offset = 0;
    for (const uint c : qt_from_utf8(text).toUcs4()) {
        const std::optional<uchar> byte = own_byte(encoding, c);
        if (!byte) {
            stop.at = {offset, c};
            break;
        }
        stop.before.append(char(*byte));
        offset += utf8_length(c);
    }
    return stop;
}

// A single-byte encoder fed any valid text stops at its first character without a byte, having
// written the bytes of all before it.
void check_stop(const QByteArray &text, TextEncoding encoding, const Stop &stop,
                const InputSplits &splits)
{
    TextEncoder in_pieces(encoding);
    bool ok = false;
    const QByteArray encoded = encode_in_pieces(in_pieces, text, splits, &ok);
    FUZZ_CHECK(ok == (stop.at.offset < 0));
    FUZZ_CHECK(in_pieces.unrepresentable().offset == stop.at.offset);
    FUZZ_CHECK(in_pieces.unrepresentable().code_point == stop.at.code_point);
    FUZZ_CHECK(encoded == stop.before);

    PiecesToWrite pieces(text, splits);
    const Unrepresentable found = find_unrepresentable(pieces, encoding);
    FUZZ_CHECK(found.offset == stop.at.offset && found.code_point == stop.at.code_point);
}

// The writer: the mark, then the text encoded; a rewind gives it all again. A single-byte
// text with a character it cannot write stops it, having given at most what comes before.
void check_writer(const QByteArray &text, TextEncoding encoding, const QByteArray &expected,
                  bool must_stop, bool in_pieces, const InputSplits &splits)
{
    BlockToWrite block(text);
    PiecesToWrite pieces(text, splits);
    WriteSource &source = in_pieces ? static_cast<WriteSource &>(pieces) : block;
    EncodingWriter writer(source, encoding);
    const QByteArray full = byte_order_mark(encoding).toByteArray() + expected;
    bool stopped = false;
    const QByteArray first = written(writer, &stopped);
    FUZZ_CHECK(stopped == must_stop);
    FUZZ_CHECK(must_stop ? full.startsWith(first) : first == full);
    writer.rewind();
    FUZZ_CHECK(written(writer, &stopped) == first && stopped == must_stop);
}

// What the file reader does at the first malformed UTF-8 in a file that was plain ASCII so far:
// the UTF-8 decoder as it was at the end of the piece before carries on as the encoding chosen
// (the start of a sequence it held back and a CR that ended that piece included), and the text
// is what reading the file in that encoding from the start gives.
void check_continued(const QByteArray &raw, TextEncoding encoding, uchar control,
                     const Fed &whole)
{
    qsizetype ends = raw.size() + 1;
    if (is_single_byte(encoding)) {
        // Up to three bytes past the first that is not ASCII: only those can be held back.
        qsizetype first_upper = 0;
        while (first_upper < raw.size() && uchar(raw[first_upper]) < 0x80)
            ++first_upper;
        ends = qMin(ends, first_upper + 4);
    }
    const qsizetype cut = control % ends;
    TextDecoder utf8(TextEncoding::utf8);
    Fed fed;
    fed.text = utf8.feed(raw.first(cut));
    if (is_single_byte(encoding) && fed.text.size() != utf8.code_points())
        return; // not plain ASCII: the reader reads the file again instead
    TextDecoder continued = utf8.continued_as(encoding);
    FUZZ_CHECK(continued.encoding() == encoding);
    fed.text += continued.feed(raw.sliced(cut));
    fed.text += continued.finish();
    fed.code_points = continued.code_points();
    fed.replacements = continued.replacements();
    check_same(fed, whole);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const uchar choice = data[0];
    const uchar cuts = data[1];
    const TextEncoding encoding = ENCODINGS[choice % ENCODING_COUNT];
    const bool from_other_single_byte = (choice / ENCODING_COUNT) % 2 != 0;
    const bool writer_in_pieces = (choice / (2 * ENCODING_COUNT)) % 2 != 0;
    // Pieces of 0 to 1 bytes up to 0 to 8, besides the long ones.
    const int short_limit = 2 + cuts % 8;
    const QByteArray raw = input_bytes(data + 2, size - 2);
    const InputSplits splits(raw, short_limit);

    const Fed decoded = check_decoding(raw, encoding, short_limit);

    switch (encoding) {
    case TextEncoding::utf8:
        check_continued(raw, encoding, cuts, decoded);
        check_writer(decoded.text, encoding, decoded.text, false, writer_in_pieces, splits);
        break;
    case TextEncoding::utf16le:
    case TextEncoding::utf16be:
        check_utf16_replacements(raw, encoding, decoded);
        check_utf16_round_trip(raw, encoding, short_limit, splits);
        check_writer(decoded.text, encoding, qt_utf16(qt_from_utf8(decoded.text), encoding),
                     false, writer_in_pieces, splits);
        break;
    case TextEncoding::windows1252:
    case TextEncoding::iso8859_15: {
        check_single_byte_round_trip(raw, encoding, decoded, splits);
        check_continued(raw, encoding, cuts, decoded);
        // Text that is not all the encoding's: the input read as UTF-8, or as the other
        // single-byte encoding, which has characters this one lacks and the other way round.
        const TextEncoding other = encoding == TextEncoding::windows1252
                                       ? TextEncoding::iso8859_15
                                       : TextEncoding::windows1252;
        const QByteArray text =
            from_other_single_byte ? decode_text(raw, other) : decode_text_file(raw);
        const Stop stop = own_scan(text, encoding);
        check_stop(text, encoding, stop, splits);
        check_writer(text, encoding, stop.before, stop.at.offset >= 0, writer_in_pieces,
                     splits);
        break;
    }
    }
    return 0;
}
