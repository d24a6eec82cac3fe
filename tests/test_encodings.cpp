// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/format/encodings.h"

#include "document/format/text_format.h"

#include <QStringDecoder>
#include <QTest>

using namespace quillet;

// Lets the encoding be a column type in the test tables: QTest::addColumn and QFETCH carry values
// through Qt's meta-type system. The macro specialises a Qt template, so it stands outside every
// namespace and names the type in full.
Q_DECLARE_METATYPE(quillet::TextEncoding)

namespace {

// What one run of the decoder gave: the text of all its pieces joined, what finish() added
// included, and the two counters as they stood after finish().
struct Decoded {
    QByteArray text;
    qint64 code_points = 0;
    qint64 replacements = 0;
};

// Feeds raw to a fresh decoder in pieces of the given lengths (the rest in one last piece).
Decoded decode_in_pieces(TextEncoding encoding, const QByteArray &raw,
                         const QList<qsizetype> &lengths)
{
    TextDecoder decoder(encoding);
    Decoded decoded;
    qsizetype at = 0;
    for (qsizetype length : lengths) {
        // mid() shortens a length that runs past the end and gives an empty array at the end, so a
        // length of 0 or of raw.size() feeds the decoder an empty piece as well.
        decoded.text += decoder.feed(raw.mid(at, length));
        at += length;
    }
    decoded.text += decoder.feed(raw.mid(at));
    // Has to come before the counters are read: half a code unit or a high surrogate at the very
    // end is known to be incomplete only here, and its U+FFFD adds to the text and to both counts.
    decoded.text += decoder.finish();
    decoded.code_points = decoder.code_points();
    decoded.replacements = decoder.replacements();
    return decoded;
}

// Encodes text with a fresh encoder and returns the bytes made up to the end or up to the first
// refused character, whose place and code point go to *unrepresentable.
QByteArray encode_in_pieces(TextEncoding encoding, const QByteArray &text,
                            const QList<qsizetype> &lengths, Unrepresentable *unrepresentable)
{
    TextEncoder encoder(encoding);
    QByteArray out;
    qsizetype at = 0;
    bool ok = true;
    for (qsizetype length : lengths) {
        // The && keeps the encoder from being called again once a piece was refused, so out ends
        // where the encoder stopped although the loop goes on.
        ok = ok && encoder.encode(text.mid(at, length), &out);
        at += length;
    }
    ok = ok && encoder.encode(text.mid(at), &out);
    *unrepresentable = encoder.unrepresentable();
    // A refused piece and a recorded offset go together: the offset stays negative as long as each
    // encode() succeeded.
    Q_ASSERT(ok == (unrepresentable->offset < 0));
    return out;
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name without that ending,
// which Qt Test then runs once per row.
class TestEncodings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every split into two pieces, and one byte at a time, gives what one piece gives: inside
    // a code unit, between the halves of a surrogate pair, inside a CR LF.
    void decodes_the_same_in_any_pieces_data()
    {
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("replacements");
        const QByteArray fffd("\xEF\xBF\xBD");
        // The length is given because the bytes hold zeros, where a plain literal would end. D83D
        // DE00 is the pair for U+1F600; CR LF becomes one newline and the lone CR another, so the
        // 14 bytes make 5 code points.
        QTest::newRow("UTF-16 LE: emoji, CR LF, lone CR")
            << TextEncoding::utf16le << QByteArray("a\0\x3D\xD8\x00\xDE\r\0\n\0\r\0b\0", 14)
            << QByteArray("a\xF0\x9F\x98\x80\n\nb") << qint64(0);
        QTest::newRow("UTF-16 BE: CJK, CR at the end")
            << TextEncoding::utf16be << QByteArray("\x4E\x2D\x00\r", 4)
            << QByteArray("\xE4\xB8\xAD\n") << qint64(0);
        // The last byte has no second half, so it counts as one replacement and reads as U+FFFD.
        QTest::newRow("UTF-16 LE: odd length") << TextEncoding::utf16le << QByteArray("a\0b", 3)
                                               << QByteArray("a") + fffd << qint64(1);
        // D800 is followed by a CR instead of a low surrogate: it is replaced by itself, and the
        // CR LF after it must still come out as one newline. D801 has nothing after it, which
        // makes the second replacement.
        QTest::newRow("UTF-16 LE: high surrogate before a CR LF, and at the end")
            << TextEncoding::utf16le << QByteArray("\x00\xD8\r\0\n\0\x01\xD8", 8)
            << fffd + "\n" + fffd << qint64(2);
        // Three replacements, not two: the high surrogate and the odd byte after it are incomplete
        // each on its own.
        QTest::newRow("UTF-16 BE: low surrogate alone, then high and an odd byte")
            << TextEncoding::utf16be << QByteArray("\xDC\x00\xD8\x00z", 5) << fffd + fffd + fffd
            << qint64(3);
        QTest::newRow("Windows-1252: upper half, CR LF, lone CR")
            << TextEncoding::windows1252 << QByteArray("\x80\xE9\r\n\x9F\rx\xFF")
            << QByteArray("\xE2\x82\xAC\xC3\xA9\n\xC5\xB8\nx\xC3\xBF") << qint64(0);
        QTest::newRow("ISO-8859-15: its own bytes and Latin-1's")
            << TextEncoding::iso8859_15 << QByteArray("\xA4\xA6\xBE\xA3\x80")
            << QByteArray("\xE2\x82\xAC\xC5\xA0\xC5\xB8\xC2\xA3\xC2\x80") << qint64(0);
    }

    void decodes_the_same_in_any_pieces()
    {
        QFETCH(TextEncoding, encoding);
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, text);
        QFETCH(qint64, replacements);
        const Decoded whole = decode_in_pieces(encoding, raw, {});
        QCOMPARE(whole.text, text);
        QCOMPARE(whole.replacements, replacements);
        // The decoder's own counter is held against a count over the finished UTF-8 text, so a CR
        // LF has to count once, as the newline it became.
        QCOMPARE(whole.code_points, count_code_points(text.constData(), text.size()));
        // Both ends are included, so the empty first piece and the empty last piece are tried too:
        // 14 raw bytes give 15 splits.
        for (qsizetype split = 0; split <= raw.size(); ++split) {
            const Decoded two = decode_in_pieces(encoding, raw, {split});
            QCOMPARE(two.text, text);
            QCOMPARE(two.code_points, whole.code_points);
            QCOMPARE(two.replacements, replacements);
        }
        const Decoded bytes = decode_in_pieces(encoding, raw, QList<qsizetype>(raw.size(), 1));
        QCOMPARE(bytes.text, text);
        QCOMPARE(bytes.code_points, whole.code_points);
    }

    // Windows-1252 decodes every byte and encodes every one back; from 0xA0 it is Latin-1.
    void windows_1252_keeps_every_byte()
    {
        QByteArray all;
        // CR and LF are left out because decoding turns a CR into a newline, which could not be
        // encoded back to the same byte. The other 254 bytes have to survive the round trip.
        for (int byte = 0; byte < 256; ++byte) {
            if (byte != '\r' && byte != '\n')
                all += char(byte);
        }
        const QByteArray text = decode_text(all, TextEncoding::windows1252);
        Unrepresentable none;
        QCOMPARE(encode_in_pieces(TextEncoding::windows1252, text, {}, &none), all);
        QCOMPARE(none.offset, -1);

        const QString decoded = QString::fromUtf8(text);
        QStringDecoder latin1(QStringDecoder::Latin1);
        // The 96 bytes from 0xA0 to 0xFF, decoded by Qt as Latin-1, must equal the tail of our own
        // result.
        const QString upper = latin1(all.mid(all.indexOf('\xA0')));
        QVERIFY(decoded.endsWith(upper));
        // Some of the 0x80-0x9F row, and the bytes Windows leaves undefined.
        const struct {
            uchar byte;
            char16_t code_point;
        } row[] = {{0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D},
                   {0x91, 0x2018}, {0x94, 0x201D}, {0x99, 0x2122}, {0x9F, 0x0178}};
        for (const auto &entry : row) {
            QCOMPARE(QString::fromUtf8(decode_text(QByteArray(1, char(entry.byte)),
                                                   TextEncoding::windows1252)),
                     QString(QChar(entry.code_point)));
        }
    }

    // Pieces that end inside a character; the first character without a byte stops the
    // single-byte encodings, wherever its bytes lie.
    void encodes_the_same_in_any_pieces_data()
    {
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("unrepresentable_at"); // -1: none
        QTest::addColumn<uint>("code_point");
        // One character of each UTF-8 length: a at offset 0, é at 1, the euro sign at 3 and
        // U+1F600 at 6, then a newline at 10. The stop offsets in the rows count these bytes, not
        // characters.
        const QByteArray mixed("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n");
        QTest::newRow("UTF-16 LE") << TextEncoding::utf16le << mixed
                                   << QByteArray("a\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE\n\0", 12)
                                   << qint64(-1) << 0u;
        QTest::newRow("UTF-16 BE") << TextEncoding::utf16be << mixed
                                   << QByteArray("\0a\0\xE9\x20\xAC\xD8\x3D\xDE\x00\0\n", 12)
                                   << qint64(-1) << 0u;
        QTest::newRow("Windows-1252 stops at the emoji")
            << TextEncoding::windows1252 << mixed << QByteArray("a\xE9\x80") << qint64(6)
            << 0x1F600u;
        // Byte 0xA4 is the euro sign in this encoding, which leaves U+00A4 without one. The euro
        // sign takes offsets 0 to 2, so the stop is at 3.
        QTest::newRow("ISO-8859-15 has no byte for U+00A4")
            << TextEncoding::iso8859_15 << QByteArray("\xE2\x82\xAC\xC2\xA4") << QByteArray("\xA4")
            << qint64(3) << 0xA4u;
        QTest::newRow("Windows-1252 has no byte for U+0080")
            << TextEncoding::windows1252 << QByteArray("x\xC2\x80") << QByteArray("x")
            << qint64(1) << 0x80u;
    }

    void encodes_the_same_in_any_pieces()
    {
        QFETCH(TextEncoding, encoding);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, unrepresentable_at);
        QFETCH(uint, code_point);
        // A split at 8 cuts the emoji of the mixed text in two, yet the offset must still be 6: it
        // counts from the start of the whole text, not of the piece.
        for (qsizetype split = 0; split <= text.size(); ++split) {
            Unrepresentable unrepresentable;
            const QByteArray out = encode_in_pieces(encoding, text, {split}, &unrepresentable);
            QCOMPARE(unrepresentable.offset, unrepresentable_at);
            if (unrepresentable_at >= 0)
                QCOMPARE(uint(unrepresentable.code_point), code_point);
            // With a stop, everything before the character.
            QCOMPARE(out, bytes);
        }
    }

    // Turning a UTF-8 decoder into another one mid-file: what it held back is read in the new
    // encoding, and a CR that ended its last piece still takes the LF that follows.
    void carries_on_in_another_encoding_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<QByteArray>("text");
        // The held C3 and the A9 that follows would be é in UTF-8. Read as Windows-1252 they are
        // two characters, U+00C3 and U+00A9.
        QTest::newRow("a sequence cut off") << QByteArray("ab\xC3") << QByteArray("\xA9")
                                            << QByteArray("ab\xC3\x83\xC2\xA9");
        QTest::newRow("a CR at the end") << QByteArray("a\r") << QByteArray("\n\xE9")
                                         << QByteArray("a\n\xC3\xA9");
        QTest::newRow("the held bytes alone, then the end")
            << QByteArray("x\xE2\x82") << QByteArray()
            << QByteArray("x\xC3\xA2\xE2\x80\x9A");
    }

    void carries_on_in_another_encoding()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, rest);
        QFETCH(QByteArray, text);
        TextDecoder utf8;
        QByteArray decoded = utf8.feed(first);
        // The first decoder is not finished before this: finish() would treat the held bytes as a
        // sequence cut off for good, while here they pass on to the new decoder.
        TextDecoder latin = utf8.continued_as(TextEncoding::windows1252);
        decoded += latin.feed(rest);
        decoded += latin.finish();
        QCOMPARE(decoded, text);
        // The count runs on across the change, so it covers the text from both decoders.
        QCOMPARE(latin.code_points(), count_code_points(text.constData(), text.size()));
        QCOMPARE(latin.replacements(), 0);
    }

    // The mark and the encoded text; written again from the start after rewind().
    void writer_puts_the_mark_first()
    {
        BlockToWrite text(QByteArrayView("\xC3\xA9"));
        EncodingWriter writer(text, TextEncoding::utf16be);
        // The second round must give the same four bytes, the mark included, which shows that
        // rewind() goes back to before the mark.
        for (int round = 0; round < 2; ++round) {
            QByteArray written;
            QByteArrayView piece;
            while (writer.next(piece))
                written += piece.toByteArray();
            QCOMPARE(written, QByteArray("\xFE\xFF\0\xE9", 4));
            QVERIFY(!writer.stopped());
            writer.rewind();
        }
        int mark_length = -1;
        // The literal is in two parts because a hex escape takes in all hex digits that follow,
        // and the letter a is one.
        QCOMPARE(encoding_marked(QByteArrayView("\xFF\xFE" "a"), &mark_length),
                 TextEncoding::utf16le);
        QCOMPARE(mark_length, 2);
        // For a UTF-8 mark the answer is utf8 with a length of 0, not 3. The length has to be
        // written here too, or the 2 from the call before would remain.
        QCOMPARE(encoding_marked(QByteArrayView("\xEF\xBB\xBF" "a"), &mark_length),
                 TextEncoding::utf8);
        QCOMPARE(mark_length, 0);
    }
};

QTEST_GUILESS_MAIN(TestEncodings)
#include "test_encodings.moc"
