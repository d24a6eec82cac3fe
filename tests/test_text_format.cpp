// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/format/text_format.h"

#include "document/format/file_writer.h"
#include "support/utf8_reference.h"

#include <QRandomGenerator>
#include <QTest>

using namespace quillet;

namespace {

// Made with an explicit size, so it does not rely on a terminating zero after the bytes.
const QByteArray FFFD = QByteArray(REPLACEMENT_UTF8, REPLACEMENT_UTF8_SIZE);

// Takes ints because a list of char would reject 0x80 and above as narrowing where char is signed.
// Appending one char at a time also keeps a 0x00, at which a string literal would end.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Hands `text` to a writer cut at the given offsets, each piece a buffer of its own.
class PiecesToWrite final : public WriteSource
{
public:
    // The cuts must be ascending offsets within the text; n cuts give n + 1 pieces. A cut at 0 or
    // at the end makes an empty first or last piece, and an empty text still gives one empty
    // piece, so readers meet empty pieces too.
    PiecesToWrite(const QByteArray &text, const QList<qsizetype> &cuts)
    {
        qsizetype from = 0;
        for (qsizetype cut : cuts) {
            m_pieces << text.mid(from, cut - from);
            from = cut;
        }
        m_pieces << text.mid(from);
    }
    // The view points into m_pieces, so it holds as long as this object does. At the end false is
    // returned and `piece` is left as it was.
    bool next(QByteArrayView &piece) override
    {
        if (m_next == m_pieces.size())
            return false;
        piece = m_pieces[m_next++];
        return true;
    }
    bool stopped() const override { return false; }
    // Going back needs just the index, since reading leaves the pieces in place.
    void rewind() override { m_next = 0; }

private:
    QList<QByteArray> m_pieces;
    qsizetype m_next = 0;
};

// All that `writer` hands over, joined.
QByteArray written_by(WriteSource &writer)
{
    QByteArray out;
    QByteArrayView piece;
    // Starts wherever the source stands, so a second pass needs a rewind() first. Each piece is
    // copied before the next call, and its view need not outlive that call.
    while (writer.next(piece))
        out += piece;
    return out;
}

QByteArray repeated(const QByteArray &piece, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Encodes one code point the long way, independent of the code under test.
QByteArray encode(char32_t cp)
{
    // Does no checking: a surrogate or a value above 0x10FFFF would come out as bytes that are not
    // valid UTF-8, so callers must keep those away.
    QByteArray out;
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // For U+20AC: 0x20AC >> 12 is 2, giving E2; the middle six bits are 2, giving 82; the low
        // six are 0x2C, giving AC.
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
    return out;
}

// Random valid UTF-8 of code_points code points, mixing all sequence lengths.
QByteArray random_utf8(QRandomGenerator &rng, int code_points)
{
    QByteArray out;
    for (int i = 0; i < code_points; ++i) {
        char32_t cp = 0;
        // The length is drawn first, so each gets about a quarter of the code points. A draw over
        // the whole Unicode range would give four-byte sequences about 94 times in 100.
        switch (rng.bounded(4)) {
        case 0:
            do {
                cp = rng.bounded(0x80);
            } while (cp == '\r');  // CR would be rewritten
            break;
        // bounded() leaves out its upper limit, so this gives 0x80 to 0x7FF, just the two-byte
        // range.
        case 1: cp = 0x80 + rng.bounded(0x800 - 0x80); break;
        case 2:
            // Draws again on a surrogate: encode() would turn 0xD800 into ED A0 80, which the
            // decoder replaces, and the text would no longer come back unchanged.
            do {
                cp = 0x800 + rng.bounded(0x10000 - 0x800);
            } while (cp >= 0xD800 && cp <= 0xDFFF);
            break;
        default: cp = 0x10000 + rng.bounded(0x110000 - 0x10000); break;
        }
        out += encode(cp);
    }
    return out;
}

// A split of 0 or raw.size() makes one of the two pieces empty. The counts are read after
// finish(), because a sequence cut off by the end of the input can be settled only there.
QByteArray feed_in_two(const QByteArray &raw, qsizetype split, qint64 *code_points,
                       qint64 *replacements)
{
    Utf8Reader reader;
    QByteArray out = reader.feed(raw.left(split));
    out += reader.feed(raw.mid(split));
    out += reader.finish();
    *code_points = reader.code_points();
    *replacements = reader.replacements();
    return out;
}

// U+FFFD the decoder made: those in its output that the input did not hold already.
qint64 made_replacements(const QByteArray &raw, const QByteArray &expected)
{
    // The subtraction works because U+FFFD in the input is kept: its first byte EF can never
    // continue another sequence, so it is not swallowed by a broken one before it. "a" and U+FFFD
    // give 1 - 1 = 0, while E2 82 41 gives 1 - 0 = 1.
    return expected.count(FFFD) - raw.count(FFFD);
}

} // namespace

// Checks decoding, counting and line ends in three ways: rows with results written by hand, byte
// combinations tried in full, and random input from fixed seeds. The last two are judged by the
// reference decoder or by encode(), so a mistake in the tested code is not repeated in the
// expected result.
class TestTextFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decode_data();
    void decode();
    // Shares the rows of decode(), so a row added there must also hold when its input is cut at
    // any place.
    void decode_in_pieces_data() { decode_data(); }
    void decode_in_pieces();
    void every_lead_and_second_byte_matches_reference();
    void random_bytes_in_random_pieces_match_reference();
    void well_formed_data();
    void well_formed();
    void reference_decoder_and_well_formed_table_agree();
    void valid_piece_shares_buffer();
    void special_characters_round_trip();
    void line_ends_data();
    void line_ends();
    void native_line_end_is_the_platforms();
    void count_code_points_matches_reference();
};

void TestTextFormat::decode_data()
{
    // The count is that of the decoded text, not of the raw bytes: "a\r\nb\r\n" has six bytes but
    // counts 4.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<qint64>("code_points");

    const QByteArray a = "a";
    QTest::newRow("empty") << QByteArray() << QByteArray() << qint64(0);
    QTest::newRow("ascii") << QByteArray("hello") << QByteArray("hello") << qint64(5);
    QTest::newRow("bom kept") << QByteArray("\xEF\xBB\xBFhi") << QByteArray("\xEF\xBB\xBFhi")
                              << qint64(3);
    QTest::newRow("nul kept") << QByteArray("a\0b\0", 4) << QByteArray("a\0b\0", 4) << qint64(4);
    QTest::newRow("cr only") << QByteArray("a\rb\rc") << QByteArray("a\nb\nc") << qint64(5);
    QTest::newRow("cr lf") << QByteArray("a\r\nb\r\n") << QByteArray("a\nb\n") << qint64(4);
    // Seven line ends and five letters make 12. "\r\r\n" is a lone CR and then a CR LF, so two
    // ends; "\n\r" is two as well, because just CR followed by LF forms a pair.
    QTest::newRow("mixed ends") << QByteArray("a\r\nb\rc\nd\r\r\ne\n\r")
                                << QByteArray("a\nb\nc\nd\n\ne\n\n") << qint64(12);
    QTest::newRow("cr at end") << QByteArray("x\r") << QByteArray("x\n") << qint64(2);
    QTest::newRow("lone cr") << QByteArray("\r") << QByteArray("\n") << qint64(1);
    QTest::newRow("U+FFFD in the file is no repair") << QByteArray("a\xEF\xBF\xBD")
                                                     << QByteArray("a\xEF\xBF\xBD") << qint64(2);
    QTest::newRow("valid multibyte")
        << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")
        << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") << qint64(3);
    // In order: U+0080, U+0800, U+D7FF, U+E000, U+10000, U+10FFFF and U+FFFF. These lie at the
    // limits where sequence lengths change and the surrogates begin and end.
    QTest::newRow("range edges valid")
        << QByteArray("\xC2\x80\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80"
                      "\xF4\x8F\xBF\xBF\xEF\xBF\xBF")
        << QByteArray("\xC2\x80\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80"
                      "\xF4\x8F\xBF\xBF\xEF\xBF\xBF")
        << qint64(7);
    // E2 82 is a good start of a three-byte sequence, so both bytes together become one U+FFFD.
    // The 0x41 that breaks it is not consumed and stays "A".
    QTest::newRow("truncated then ascii") << bytes({0xE2, 0x82, 0x41}) << FFFD + "A" << qint64(2);
    QTest::newRow("truncated at end") << bytes({0xF0, 0x9F, 0x98}) << FFFD << qint64(1);
    QTest::newRow("two-byte truncated at end") << bytes({0x61, 0xC3}) << "a" + FFFD << qint64(2);
    // Each broken start gives one U+FFFD however long it is: F1 80 80, E1 80 and C2 make three.
    // The stray continuation bytes 80, 80 and BF give one each, so six replacements and four
    // letters make 10.
    QTest::newRow("maximal subparts")
        << bytes({0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64})
        << "a" + FFFD + FFFD + FFFD + "b" + FFFD + "c" + FFFD + FFFD + "d" << qint64(10);
    QTest::newRow("overlong two-byte") << bytes({0xC0, 0x80}) << FFFD + FFFD << qint64(2);
    QTest::newRow("overlong C1") << bytes({0xC1, 0xBF}) << FFFD + FFFD << qint64(2);
    // After E0 the second byte must be A0 to BF. With 80 there, E0 fails alone and the two 80
    // bytes are left as strays, hence three replacements and not one.
    QTest::newRow("overlong three-byte") << bytes({0xE0, 0x80, 0x80}) << repeated(FFFD, 3)
                                         << qint64(3);
    QTest::newRow("overlong four-byte") << bytes({0xF0, 0x80, 0x80, 0x80}) << repeated(FFFD, 4)
                                        << qint64(4);
    // ED allows 80 to 9F as its second byte, which shuts out U+D800 to U+DFFF. A0 therefore does
    // not belong to it, and each byte is replaced by itself.
    QTest::newRow("surrogate") << bytes({0xED, 0xA0, 0x80}) << repeated(FFFD, 3) << qint64(3);
    QTest::newRow("above U+10FFFF") << bytes({0xF4, 0x90, 0x80, 0x80}) << repeated(FFFD, 4)
                                    << qint64(4);
    QTest::newRow("lone continuations") << bytes({0x80, 0x41, 0xBF, 0x9F}) << FFFD + "A" + FFFD
                                        + FFFD << qint64(4);
    QTest::newRow("F5 to FF") << bytes({0xF5, 0xF8, 0xFC, 0xFE, 0xFF}) << repeated(FFFD, 5)
                              << qint64(5);
    QTest::newRow("truncated before cr lf") << bytes({0xE2, 0x82, 0x0D, 0x0A, 0x62})
                                            << FFFD + "\nb" << qint64(3);
    // The bad byte parts CR from LF, so they count as two line ends with a replacement between
    // them.
    QTest::newRow("malformed between cr and lf") << bytes({0x0D, 0xFF, 0x0A})
                                                 << "\n" + FFFD + "\n" << qint64(3);
    // Long enough for the word-at-a-time paths to meet each kind of stop.
    const QByteArray run = repeated("abcdefgh", 5);
    // Five runs of 40 bytes give 200 code points. The CR LF, the accented letter, FF, the CR and
    // the cut-off E2 82 add one each, which makes 205.
    QTest::newRow("long runs with stops")
        << run + "\r\n" + run + "\xC3\xA9" + run + "\xFF" + run + "\r" + run + "\xE2\x82"
        << run + "\n" + run + "\xC3\xA9" + run + FFFD + run + "\n" + run + FFFD
        << qint64(5 * 40 + 5);
}

void TestTextFormat::decode()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, expected);
    QFETCH(qint64, code_points);

    // No real count is -1, so a call that failed to write its result would show up in the
    // comparisons.
    qint64 counted = -1;
    qint64 replacements = -1;
    const QByteArray out = decode_text_file(raw, &counted, &replacements);
    QCOMPARE(out, expected);
    QCOMPARE(counted, code_points);
    QCOMPARE(replacements, made_replacements(raw, expected));
    QCOMPARE(count_code_points(out.constData(), out.size()), code_points);
    // count_well_formed() gives -1 for malformed text, so this also proves that the repaired
    // output is valid UTF-8.
    QCOMPARE(count_well_formed(out), code_points);
    // Repairing is idempotent: the output is already the internal form.
    QCOMPARE(decode_text_file(out), out);
}

void TestTextFormat::decode_in_pieces()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, expected);
    QFETCH(qint64, code_points);

    // Both ends are included, so each row is also fed with an empty first and an empty second
    // piece. In between, the cut falls inside sequences and between CR and LF, where the reader
    // must carry its state over.
    for (qsizetype split = 0; split <= raw.size(); ++split) {
        qint64 counted = -1;
        qint64 replacements = -1;
        const QByteArray out = feed_in_two(raw, split, &counted, &replacements);
        QVERIFY2(out == expected, qPrintable(QStringLiteral("split at %1").arg(split)));
        QCOMPARE(counted, code_points);
        QCOMPARE(replacements, made_replacements(raw, expected));
    }

    // Byte by byte; each piece of output must be complete text on its own, since the
    // editor hands pieces to the widget separately.
    Utf8Reader reader;
    QByteArray joined;
    for (char c : raw) {
        const QByteArray piece = reader.feed(QByteArray(1, c));
        // Decoding changes broken sequences and CR, so a piece that comes back as it was holds
        // neither. A piece may well be empty while the reader waits for the rest of a sequence.
        QCOMPARE(decode_text_file(piece), piece);
        joined += piece;
    }
    joined += reader.finish();
    QCOMPARE(joined, expected);
    QCOMPARE(reader.code_points(), code_points);
    QCOMPARE(reader.replacements(), made_replacements(raw, expected));
}

void TestTextFormat::every_lead_and_second_byte_matches_reference()
{
    // Long enough around the sequence for the word-at-a-time paths to reach it.
    const QList<QByteArray> tails = {"\x80\x80", "\xBF\xBF", "\x80" "A", "A\x80", "\r\n"};
    // Begins at 0x80 to take in stray continuation bytes and bytes that can never lead, such as C0
    // and FF, beside the real leads.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int second = 0; second <= 0xFF; ++second) {
            for (const QByteArray &tail : tails) {
                const QByteArray raw = "ab" + bytes({lead, second}) + tail + "cdefghijk";
                const QByteArray expected = reference_decode(raw);
                // Compared by hand instead of with QCOMPARE, so that a failure prints the input in
                // hex and the case can be repeated.
                if (decode_text_file(raw) != expected) {
                    QFAIL(qPrintable(QStringLiteral("wrong repair of %1")
                                         .arg(QString::fromLatin1(raw.toHex(' ')))));
                }
            }
        }
    }
}

void TestTextFormat::random_bytes_in_random_pieces_match_reference()
{
    // Mostly the bytes that matter: leads, continuations, line ends, plain letters.
    const QByteArray alphabet = bytes({0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF,
                                       0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF,
                                       0x0D, 0x0A, 0x41, 0x00});
    // The fixed seed gives the same inputs in each run, so a failure can be reproduced.
    QRandomGenerator rng(7321);
    for (int round = 0; round < 3000; ++round) {
        QByteArray raw;
        const int length = int(rng.bounded(80));
        for (int i = 0; i < length; ++i)
            raw += alphabet[rng.bounded(int(alphabet.size()))];
        qint64 expected_replacements = -1;
        const QByteArray expected = reference_decode(raw, &expected_replacements);

        Utf8Reader reader;
        QByteArray out;
        qsizetype at = 0;
        while (at < raw.size()) {
            // Gives 1 to 12 bytes and never more than are left: bounded(n) ends at n - 1, and
            // adding 1 makes the piece at least one byte. The loop therefore moves on each time
            // and stops exactly at the end.
            const qsizetype piece = 1 + rng.bounded(int(qMin<qsizetype>(raw.size() - at, 12)));
            out += reader.feed(raw.mid(at, piece));
            at += piece;
        }
        out += reader.finish();
        // The same input is checked in pieces and whole, so an error in carrying state between
        // pieces and one in the decoding itself both end here.
        if (out != expected || decode_text_file(raw) != expected) {
            QFAIL(qPrintable(QStringLiteral("wrong repair of %1")
                                 .arg(QString::fromLatin1(raw.toHex(' ')))));
        }
        QCOMPARE(reader.code_points(), count_well_formed(expected));
        QCOMPARE(reader.replacements(), expected_replacements);
    }
}

void TestTextFormat::well_formed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("code_points");  // -1: not well-formed

    QTest::newRow("empty") << QByteArray() << qint64(0);
    QTest::newRow("ascii and nul") << QByteArray("a\0\x7F", 3) << qint64(3);
    // Three-byte sequences appear twice because E0 needs a second byte of at least A0, while E1
    // takes 80.
    QTest::newRow("lowest of each length") << bytes({0xC2, 0x80, 0xE0, 0xA0, 0x80, 0xE1, 0x80,
                                                     0x80, 0xF0, 0x90, 0x80, 0x80})
                                           << qint64(4);
    QTest::newRow("highest of each length") << bytes({0xDF, 0xBF, 0xED, 0x9F, 0xBF, 0xEF, 0xBF,
                                                      0xBF, 0xF4, 0x8F, 0xBF, 0xBF})
                                            << qint64(4);
    QTest::newRow("after the surrogates") << bytes({0xEE, 0x80, 0x80}) << qint64(1);
    QTest::newRow("continuation alone") << bytes({0x80}) << qint64(-1);
    QTest::newRow("C1 overlong") << bytes({0xC1, 0xBF}) << qint64(-1);
    // E0 9F BF would spell U+07FF, which fits in two bytes. The F0 row is the same one step up: F0
    // 8F BF BF would spell U+FFFF, which fits in three.
    QTest::newRow("E0 overlong") << bytes({0xE0, 0x9F, 0xBF}) << qint64(-1);
    QTest::newRow("surrogate") << bytes({0xED, 0xA0, 0x80}) << qint64(-1);
    QTest::newRow("F0 overlong") << bytes({0xF0, 0x8F, 0xBF, 0xBF}) << qint64(-1);
    // Would spell 0x110000, one past the last code point.
    QTest::newRow("above U+10FFFF") << bytes({0xF4, 0x90, 0x80, 0x80}) << qint64(-1);
    QTest::newRow("F5") << bytes({0xF5, 0x80, 0x80, 0x80}) << qint64(-1);
    QTest::newRow("truncated at end") << bytes({0x61, 0xF0, 0x9F, 0x98}) << qint64(-1);
    QTest::newRow("third byte not continuation") << bytes({0xE2, 0x82, 0x41}) << qint64(-1);
}

void TestTextFormat::well_formed()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, code_points);
    QCOMPARE(count_well_formed(text), code_points);
}

void TestTextFormat::reference_decoder_and_well_formed_table_agree()
{
    // Two statements of the rules written apart: text without CR comes out of the reference
    // decoder unchanged exactly when the table calls it well-formed.
    const QList<int> thirds = {0x41, 0x80, 0xBF, 0xC0};
    // After a shorter sequence these bytes stand for themselves. C3 A9 41 41 is three code points,
    // so the table must also start afresh correctly after a complete character.
    const QList<int> fourths = {0x41, 0x80, 0xBF};
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int second = 0; second <= 0xFF; ++second) {
            if (second == '\r')
                continue;
            for (int third : thirds) {
                for (int fourth : fourths) {
                    const QByteArray raw = bytes({lead, second, third, fourth});
                    qint64 replacements = -1;
                    const bool unchanged = reference_decode(raw, &replacements) == raw;
                    // Three answers must agree: the text is unchanged, it counts as well-formed,
                    // and no replacement was made. Comparing both others with `unchanged` covers
                    // all three pairs.
                    if (unchanged != (count_well_formed(raw) >= 0)
                        || unchanged != (replacements == 0)) {
                        QFAIL(qPrintable(QStringLiteral("the rules disagree on %1")
                                             .arg(QString::fromLatin1(raw.toHex(' ')))));
                    }
                }
            }
        }
    }
}

void TestTextFormat::valid_piece_shares_buffer()
{
    const QByteArray piece = repeated("line \xC3\xA9\xE2\x82\xAC\n", 1000);
    Utf8Reader reader;
    const QByteArray out = reader.feed(piece);
    QCOMPARE(out, piece);
    // Equal pointers show that valid input is passed on without a copy. constData() is needed
    // here, since data() on a shared QByteArray that is not const would detach it and change the
    // address.
    QVERIFY(out.constData() == piece.constData());

    // After a CR at the end of one piece, the LF opening the next is dropped, not shared.
    Utf8Reader after_cr;
    // The CR becomes LF at once, without waiting for what follows. The reader must then remember
    // it, or the LF opening the next piece would come out as a second line end.
    QCOMPARE(after_cr.feed("x\r"), QByteArray("x\n"));
    QCOMPARE(after_cr.feed("\ny"), QByteArray("y"));
    QCOMPARE(after_cr.finish(), QByteArray());
    // "x", one line end and "y": the dropped LF must not be counted.
    QCOMPARE(after_cr.code_points(), qint64(3));
}

void TestTextFormat::special_characters_round_trip()
{
    // U+2028 and U+2029 separate lines in Unicode but are not line ends here, so they must stay.
    // The zero byte is appended apart because a literal would end at it.
    const QByteArray text = QByteArray("nbsp \xC2\xA0 ls \xE2\x80\xA8 ps \xE2\x80\xA9 bom "
                                       "\xEF\xBB\xBF nul ")
        + QByteArray(1, '\0') + QByteArray(" fffd \xEF\xBF\xBD emoji \xF0\x9F\x98\x80\n");
    qint64 counted = -1;
    QCOMPARE(decode_text_file(text, &counted), text);
    // toUcs4() gives one element for each code point, whereas the size of the QString would count
    // the emoji as two.
    QCOMPARE(counted, qint64(QString::fromUtf8(text).toUcs4().size()));
}

void TestTextFormat::line_ends_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("with_lf");  // the expected result in LF; CR LF is derived

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("no line end") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("lf") << QByteArray("a\nb\n") << QByteArray("a\nb\n");
    QTest::newRow("cr lf") << QByteArray("a\r\nb") << QByteArray("a\nb");
    QTest::newRow("lone cr") << QByteArray("a\rb\r") << QByteArray("a\nb\n");
    // Read as CR, CR LF, LF, LF, CR: five line ends from six bytes.
    QTest::newRow("mixed") << QByteArray("\r\r\n\n\n\r") << QByteArray("\n\n\n\n\n");
    QTest::newRow("cr lf at both ends") << QByteArray("\r\nx\r\n") << QByteArray("\nx\n");
    QTest::newRow("utf-8 kept") << QByteArray("\xE2\x80\xA8\r\n\xC2\xA0")
                                << QByteArray("\xE2\x80\xA8\n\xC2\xA0");
}

void TestTextFormat::line_ends()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, with_lf);

    // The expected text has no CR, so putting one before each LF cannot double any: "a\nb\n"
    // becomes "a\r\nb\r\n".
    QByteArray with_crlf = with_lf;
    with_crlf.replace("\n", "\r\n");
    const QList<std::pair<LineEnd, QByteArray>> kinds = {{LineEnd::lf, with_lf},
                                                         {LineEnd::crlf, with_crlf}};
    for (const auto &[line_end, expected] : kinds) {
        const QByteArray out = with_line_ends(text, line_end);
        QCOMPARE(out, expected);
        // The check must say yes exactly when converting would change nothing. Text without a line
        // end passes for both kinds, and mixed ends pass for neither.
        QCOMPARE(has_line_ends(text, line_end), out == text);
        QVERIFY(has_line_ends(out, line_end));
        // A save's writer gives the same however the text comes in pieces: cut once at every
        // place (a CR LF split between two), and in pieces of one byte.
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            PiecesToWrite pieces(text, {cut});
            LineEndWriter writer(pieces, line_end);
            QCOMPARE(written_by(writer), expected);
            // The second pass must give the whole text again, so rewinding the writer has to take
            // its source back too and drop what it remembers of the last piece.
            writer.rewind();
            QCOMPARE(written_by(writer), expected);
        }
        QList<qsizetype> every_byte;
        // Cuts run from 1 to size - 1, so "abc" is cut at 1 and 2 into three pieces. An empty text
        // gets no cut and stays one empty piece.
        for (qsizetype cut = 1; cut < text.size(); ++cut)
            every_byte << cut;
        PiecesToWrite bytes(text, every_byte);
        LineEndWriter writer(bytes, line_end);
        QCOMPARE(written_by(writer), expected);
    }
}

void TestTextFormat::native_line_end_is_the_platforms()
{
#ifdef Q_OS_WIN
    QCOMPARE(NATIVE_LINE_END, LineEnd::crlf);
#else
    QCOMPARE(NATIVE_LINE_END, LineEnd::lf);
#endif
}

void TestTextFormat::count_code_points_matches_reference()
{
    QRandomGenerator rng(20240611);
    // Lengths around the word size and the 255-word lane limit, and random ones.
    QList<int> lengths = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 600, 700, 1400};
    for (int i = 0; i < 40; ++i)
        lengths.append(rng.bounded(3000));
    for (int length : lengths) {
        // The length is in code points. The bytes are more, about 2.5 for each on average, so
        // text.size() is what the counter is given and `length` what it must return.
        const QByteArray text = random_utf8(rng, length);
        for (int offset = 0; offset < 8; ++offset) {
            // Shift the text in its buffer to try each alignment.
            const QByteArray buffer = QByteArray(offset, 'x') + text;
            // Starts past the padding, so the "x" bytes must not be counted. Offsets 0 to 7 put
            // the text at each position within an eight-byte word.
            const char *data = buffer.constData() + offset;
            QCOMPARE(count_code_points(data, text.size()), qint64(length));
        }
        qint64 counted = -1;
        QCOMPARE(decode_text_file(text, &counted), text);
        QCOMPARE(counted, qint64(length));
    }
    // Every prefix of one text: ends cut inside a sequence count only the lead bytes.
    const QByteArray text = random_utf8(rng, 300);
    qint64 leads = 0;
    for (qsizetype n = 0; n <= text.size(); ++n) {
        // Compared before byte n is looked at, so `leads` covers exactly the n bytes of the
        // prefix.
        QCOMPARE(count_code_points(text.constData(), n), leads);
        // Continuation bytes have 10 as their top two bits. In E2 82 AC the first masks to C0 and
        // counts, the others to 80 and do not, so a prefix ending after E2 already counts that
        // character. The size test guards the last round, where n is past the final byte.
        if (n < text.size() && (uchar(text[n]) & 0xC0) != 0x80)
            ++leads;
    }
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestTextFormat)
#include "test_text_format.moc"
