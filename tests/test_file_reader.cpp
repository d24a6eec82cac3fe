// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/format/file_reader.h"

#include "document/format/text_format.h"
#include "support/file_helpers.h"

#include <QDir>
#include <QStringList>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quillet;

namespace {

// When a change comes: after the first piece of the first read only, after the first piece
// of every read (the read again included), or after every piece.
enum class ChangeTime { first_read, every_read, every_piece };

// The file of a torn-read case: three pieces, the last one short.
QByteArray torn_read_fixture()
{
    // READ_CHUNK_BYTES is 4194304, as the piece sizes in the encoding rows show, so this is
    // 8389608 bytes: two full pieces and one of 1000. A change made after the first piece
    // therefore finds most of its later pieces still unread.
    return pattern(2 * READ_CHUNK_BYTES + 1000);
}

} // namespace

// Lets ChangeTime be a table column and a QFETCH type, both of which go through Qt's meta-type
// system. The macro has to stand outside any namespace and after the enum.
Q_DECLARE_METATYPE(ChangeTime)

class TestFileReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus _data: that slot fills a table, then
    // the test runs once for each row and picks up its columns with QFETCH.
    void reads_regular_file_data();
    void reads_regular_file();
    void reads_file_larger_than_a_chunk();
    // The rows of the whole-file read, so both ways of reading are held to one table and a row
    // added there tests both. The slot has to exist under this name for Qt Test to pair it with
    // streams_the_same_text.
    void streams_the_same_text_data() { reads_regular_file_data(); }
    void streams_the_same_text();
    void stream_stops_the_read();
    void stream_chooses_the_encoding_data();
    void stream_chooses_the_encoding();
    void reads_under_any_name_data();
    void reads_under_any_name();
    void refuses_data();
    void refuses();
    void refuses_oversized_file_before_reading();
    void file_changing_while_read_data();
    void file_changing_while_read();

private:
    // Shared by the tests that use it and deleted with the test object. Several of them write
    // notes.txt here, so each writes its own content before it reads.
    QTemporaryDir dir_;
};

void TestFileReader::reads_regular_file_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("plain lines") << QByteArray("one\ntwo\n") << QByteArray("one\ntwo\n");
    // The byte order mark stays in the text and only the line ends are rewritten. CR LF and a lone
    // CR both become one LF, so 18 raw bytes come out as 17.
    QTest::newRow("crlf and bom") << QByteArray("\xEF\xBB\xBFone\r\ntwo\rthree\r")
                                  << QByteArray("\xEF\xBB\xBFone\ntwo\nthree\n");
    // E9 opens a three-byte UTF-8 sequence, but a line feed cannot continue one. The E9 alone
    // becomes U+FFFD (EF BF BD) and the line feed survives.
    QTest::newRow("latin-1 bytes") << QByteArray("caf\xE9\n")
                                   << QByteArray("caf\xEF\xBF\xBD\n");
    // The length is passed because a QByteArray built from a literal without one ends at the first
    // NUL. A letter, a NUL and the emoji's four bytes make 6 bytes but 3 code points.
    QTest::newRow("nul and emoji") << QByteArray("a\0\xF0\x9F\x98\x80", 6)
                                   << QByteArray("a\0\xF0\x9F\x98\x80", 6);
}

void TestFileReader::reads_regular_file()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, expected);

    QVERIFY(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("notes.txt"));
    QVERIFY(write_file(path, raw));
    const ReadResult result = read_text_file(path);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.error.isEmpty());
    QCOMPARE(joined(result), expected);
    // The count is of the converted text, not of the file on disk; the two differ as soon as a CR
    // LF shrinks or a bad byte is replaced.
    QCOMPARE(result.bytes, qint64(expected.size()));
    QCOMPARE(result.code_points, count_code_points(expected.constData(), expected.size()));
}

void TestFileReader::streams_the_same_text()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, expected);

    QVERIFY(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("notes.txt"));
    QVERIFY(write_file(path, raw));
    // A piece of one byte: every sequence and every CR LF is split.
    QStringList begun;
    QByteArray text;
    qint64 code_points = 0;
    qint64 last_read = 0;
    ReadStream stream;
    stream.piece_bytes = 1;
    // Notes each start as attempt and file size, so "plain lines" gives "0:8". A second start, or
    // a size taken from the converted text, would show up in the comparison below.
    stream.begin = [&](int attempt, qint64 size) {
        begun << QStringLiteral("%1:%2").arg(attempt).arg(size);
        return true;
    };
    // The code points belong to this piece alone and are summed, while bytes_read is a running
    // total, so just the latest value is kept.
    stream.piece = [&](QByteArray piece, qint64 piece_code_points, qint64 bytes_read) {
        text += piece;
        code_points += piece_code_points;
        last_read = bytes_read;
        return true;
    };
    const ReadResult result = stream_text_file(path, stream);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(begun, QStringList{QStringLiteral("0:%1").arg(raw.size())});
    QCOMPARE(text, expected);
    // Text handed to the callbacks is not collected in the result as well, yet bytes and
    // code_points still cover the whole of it.
    QVERIFY(result.chunks.empty());
    QCOMPARE(result.bytes, qint64(expected.size()));
    QCOMPARE(code_points, count_code_points(expected.constData(), expected.size()));
    QCOMPARE(result.code_points, code_points);
    // The running total counts file bytes rather than decoded ones: for "crlf and bom" it ends at
    // 18 although the text has 17.
    if (!expected.isEmpty())
        QCOMPARE(last_read, qint64(raw.size()));
}

void TestFileReader::stream_stops_the_read()
{
    QVERIFY(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("notes.txt"));
    QVERIFY(write_file(path, pattern(1000)));
    int pieces = 0;
    ReadStream stream;
    stream.piece_bytes = 100;
    stream.begin = [](int, qint64) { return true; };
    // True for the first two pieces and false for the third. At 100 bytes a piece much of the file
    // is still to come, so a count of 3 shows that no piece follows a refusal.
    stream.piece = [&](QByteArray, qint64, qint64) { return ++pieces < 3; };
    const ReadResult result = stream_text_file(path, stream);
    QVERIFY(!result.ok);
    // A stop asked for by the caller is a third outcome beside success and failure: ok is false
    // but error stays empty, so code that reports errors has to look at stopped as well.
    QVERIFY(result.stopped);
    QCOMPARE(result.error, QString());
    QCOMPARE(pieces, 3);

    // Stopped before a byte is read.
    stream.begin = [](int, qint64) { return false; };
    // The piece callback set above is still in place and counts into this variable, so it goes
    // back to zero to show that a begin returning false keeps that callback from running.
    pieces = 0;
    const ReadResult at_once = stream_text_file(path, stream);
    QVERIFY(at_once.stopped);
    QCOMPARE(pieces, 0);
}

// The question comes once, at the first malformed sequence of a file without a mark, before
// any text of the piece that shows it; the read carries on after plain ASCII and starts again
// after anything else.
void TestFileReader::stream_chooses_the_encoding_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<qint64>("piece_bytes");
    QTest::addColumn<int>("answer"); // a TextEncoding; -1 stops the read
    QTest::addColumn<QByteArray>("text");
    // "begin <attempt>", "?" for the question, and each piece's text (its size, when long)
    QTest::addColumn<QStringList>("handed");
    QTest::addColumn<int>("asked");
    const auto windows_1252 = int(TextEncoding::windows1252);
    // The pieces are "ab\r\n" and "cd\xE9!". The first is plain ASCII, which reads the same in
    // both encodings, so its text stands and the answer applies from the second piece on, where E9
    // becomes C3 A9.
    QTest::newRow("after ASCII, carries on")
        << QByteArray("ab\r\ncd\xE9!") << qint64(4) << windows_1252
        << QByteArray("ab\ncd\xC3\xA9!") << QStringList{"begin 0", "ab\n", "?", "cd\xC3\xA9!"} << 1;
    // The first piece, C3 A9 and an x, was already handed out as two characters. In windows-1252
    // it is three, so that text is void: begin comes again and the pieces are redone. The attempt
    // stays 0 because the file itself is not read a second time.
    QTest::newRow("after UTF-8 in an earlier piece, decoded again from the bytes read")
        << QByteArray("\xC3\xA9xx\xE9!") << qint64(3) << windows_1252
        << QByteArray("\xC3\x83\xC2\xA9xx\xC3\xA9!")
        << QStringList{"begin 0", "\xC3\xA9x", "?", "begin 0", "\xC3\x83\xC2\xA9x", "x\xC3\xA9!"}
        << 1;
    // C3 could be the first half of a two-byte sequence, so nothing is known to be wrong when it
    // arrives. The end of the file settles it, and the question comes then, after the three
    // letters were handed out.
    QTest::newRow("cut off at the very end")
        << QByteArray("caf\xC3") << qint64(1) << windows_1252 << QByteArray("caf\xC3\x83")
        << QStringList{"begin 0", "c", "a", "f", "?", "\xC3\x83"} << 1;
    // Two bad bytes but one question: with UTF-8 kept, FE and FF each become U+FFFD and the FF
    // does not ask again.
    QTest::newRow("UTF-8 kept, asked once")
        << QByteArray("\xFE!\xFF") << qint64(8) << int(TextEncoding::utf8)
        << QByteArray("\xEF\xBF\xBD!\xEF\xBF\xBD")
        << QStringList{"begin 0", "?", "\xEF\xBF\xBD!\xEF\xBF\xBD"} << 1;
    // The literal is split because the "a" would otherwise be read as part of the hex escape
    // before it. The first piece holds the mark and half a unit, so it yields no text. The last
    // unit, DBFF, is a high surrogate without its partner and becomes U+FFFD at the end of the
    // file. The mark is left out of the text.
    QTest::newRow("UTF-16 by its mark, never asked")
        << QByteArray("\xFF\xFE" "a\0\xFF\xDB", 6) << qint64(3) << windows_1252
        << QByteArray("a\xEF\xBF\xBD") << QStringList{"begin 0", "a", "\xEF\xBF\xBD"} << 0;
    // Past what is kept of the file's start, it is read again.
    const QByteArray long_ascii(33 * 1024 * 1024, 'a');
    // The 34603011 bytes make eight pieces of 4194304 and one of 1048579, whose final E9 is held
    // back, leaving 1048578. Reading the file again makes this attempt 1. Its first piece is two
    // bytes longer, as C3 and A9 become two bytes each, and its last is 1048578 plus two for the
    // E9.
    QTest::newRow("after UTF-8 far back, read again")
        << QByteArray("\xC3\xA9") + long_ascii + "\xE9" << qint64(READ_CHUNK_BYTES) << windows_1252
        << QByteArray("\xC3\x83\xC2\xA9") + long_ascii + "\xC3\xA9"
        << QStringList{"begin 0"} + QStringList(8, QStringLiteral("4194304 bytes"))
               + QStringList{"1048578 bytes", "?", "begin 1", "4194306 bytes"}
               + QStringList(7, QStringLiteral("4194304 bytes")) + QStringList{"1048580 bytes"}
        << 1;
    // The text column is empty because the test returns before it compares text. The "ok" was
    // handed out before the question, so a stop does not take back earlier pieces.
    QTest::newRow("stopped") << QByteArray("ok\xE9") << qint64(2) << -1 << QByteArray()
                             << QStringList{"begin 0", "ok", "?"} << 1;
}

void TestFileReader::stream_chooses_the_encoding()
{
    QFETCH(QByteArray, raw);
    QFETCH(qint64, piece_bytes);
    QFETCH(int, answer);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, handed);
    QFETCH(int, asked);
    QVERIFY(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("legacy.txt"));
    QVERIFY(write_file(path, raw));
    QStringList seen;
    QByteArray got;
    ReadStream stream;
    stream.piece_bytes = piece_bytes;
    // A new begin voids the text so far, so got is emptied. The list in seen is kept, as it
    // records the order of calls across restarts.
    stream.begin = [&](int attempt, qint64) {
        seen << QStringLiteral("begin %1").arg(attempt);
        got.clear();
        return true;
    };
    stream.piece = [&](QByteArray piece, qint64, qint64) {
        // Long pieces are noted by size to keep the table readable; their content is still checked
        // through got.
        seen << (piece.size() > 64 ? QStringLiteral("%1 bytes").arg(piece.size())
                                   : QString::fromUtf8(piece));
        got += piece;
        return true;
    };
    stream.choose_encoding = [&](TextEncoding &encoding) {
        seen << QStringLiteral("?");
        if (answer < 0)
            return false;
        encoding = TextEncoding(answer);
        return true;
    };
    const ReadResult result = stream_text_file(path, stream);
    QVERIFY2(seen == handed, qPrintable(seen.join(QLatin1Char('|'))));
    QCOMPARE(int(seen.count(QStringLiteral("?"))), asked);
    // Expected to be set once the question was put, even if the answer stopped the read, so this
    // check stands before the early return.
    QCOMPARE(result.encoding_chosen, asked > 0);
    if (answer < 0) {
        QVERIFY(result.stopped);
        QVERIFY(!result.ok);
        return;
    }
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(got, text);
    QCOMPARE(result.code_points, count_code_points(text.constData(), text.size()));
    // The one row that asks nothing carries a UTF-16LE mark. Another such row in a different
    // encoding would need its own expected value here.
    const TextEncoding expected = asked > 0 ? TextEncoding(answer) : TextEncoding::utf16le;
    QCOMPARE(result.encoding, expected);
}

void TestFileReader::reads_file_larger_than_a_chunk()
{
    // Over two pieces: a CR LF straddles the first boundary and a three-byte sequence the
    // second; an invalid byte and a lone CR sit in between.
    QByteArray raw;
    const QByteArray line = "the quick brown fox jumps over the lazy dog\n";
    // Filled past both boundaries first, so that the writes by index below stay inside the array.
    while (raw.size() < 2 * READ_CHUNK_BYTES + 1000)
        raw += line;
    raw[READ_CHUNK_BYTES - 1] = '\r';
    raw[READ_CHUNK_BYTES] = '\n';
    raw[READ_CHUNK_BYTES + 100] = '\r';
    raw[READ_CHUNK_BYTES + 200] = char(0xFF);
    raw[2 * READ_CHUNK_BYTES - 1] = char(0xE2);
    raw[2 * READ_CHUNK_BYTES] = char(0x82);
    raw[2 * READ_CHUNK_BYTES + 1] = char(0xAC);

    QVERIFY(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("big.txt"));
    QVERIFY(write_file(path, raw));
    const ReadResult result = read_text_file(path);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.chunks.size() >= 3);

    const QByteArray text = joined(result);
    QCOMPARE(result.bytes, qint64(text.size()));
    // The CR LF is one line end, the CR another, the FF one replacement, the sequence whole.
    QCOMPARE(text.count('\n'), raw.count('\n') + 1);
    QCOMPARE(text.count("\xEF\xBF\xBD"), qsizetype(1));
    QCOMPARE(result.replacements, qint64(1));
    QCOMPARE(text.count("\xE2\x82\xAC"), qsizetype(1));
    QVERIFY(!text.contains('\r'));
    QCOMPARE(text, decode_text_file(raw));
    QCOMPARE(result.code_points, count_code_points(text.constData(), text.size()));
    for (const QByteArray &chunk : result.chunks) {
        // Each chunk goes to the widget alone, so each must be complete text by itself.
        QVERIFY(!chunk.isEmpty());
        // The spare three bytes leave room for the start of an unfinished sequence carried over
        // from the piece before, since a UTF-8 sequence has at most four bytes.
        QVERIFY(chunk.size() <= READ_CHUNK_BYTES + 3);
        // Complete text decodes to itself. Half a sequence would turn into U+FFFD and a leftover
        // CR into LF, and either would make the two sides differ.
        QCOMPARE(decode_text_file(chunk), chunk);
    }
}

void TestFileReader::reads_under_any_name_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("non-ASCII name") << QStringLiteral("non-ASCII name");
    QTest::newRow("path over 260 characters") << QStringLiteral("path over 260 characters");
    QTest::newRow("native separators") << QStringLiteral("native separators");
}

void TestFileReader::reads_under_any_name()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Serves the "non-ASCII name" row; the other two kinds replace it below.
    QString path = dir.filePath(non_ascii_name());
    if (kind == QLatin1String("path over 260 characters"))
        path = long_path(dir.path(), QStringLiteral("notes.txt"));
    else if (kind == QLatin1String("native separators"))
        path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(write_file(path, "first\r\nsecond"));

    const ReadResult result = read_text_file(path);

    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(joined(result), QByteArray("first\nsecond"));
}

void TestFileReader::refuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error_start");

    QTest::newRow("directory") << QStringLiteral("a folder") << QStringLiteral("Is a directory");
    QTest::newRow("missing file")
        << QStringLiteral("no such.txt")
        << system_words("No such file or directory", WINDOWS_FILE_NOT_FOUND);
    // POSIX reports a missing file and a missing folder with the same error, while Windows has a
    // code for each, so the two rows differ in the second argument.
    QTest::newRow("missing folder")
        << QStringLiteral("gone/notes.txt")
        << system_words("No such file or directory", WINDOWS_PATH_NOT_FOUND);
}

void TestFileReader::refuses()
{
    QFETCH(QString, name);
    QFETCH(QString, error_start);

    QVERIFY(dir_.isValid());
    // Needed by the "directory" row. mkpath also succeeds when the folder exists, so repeating it
    // for each row does no harm.
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("a folder")));
    const ReadResult result = read_text_file(dir_.filePath(name));
    verify_refused(result, error_start);
    QVERIFY(!result.kept_changing);
}

void TestFileReader::refuses_oversized_file_before_reading()
{
    // A sparse file: huge in size, no space on disk, and refused from its size alone.
    QVERIFY(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("huge.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One byte past the limit is the smallest size that has to be refused.
    QVERIFY(file.resize(MAX_DOCUMENT_BYTES + 1));
    file.close();
    const ReadResult result = read_text_file(path);
    verify_refused(result, QStringLiteral("The file is too large to open ("));
    QVERIFY2(result.error.contains(QStringLiteral("2048 MB")), qPrintable(result.error));
    QVERIFY(QFile::remove(path));
}

void TestFileReader::file_changing_while_read_data()
{
    QTest::addColumn<bool>("changes");
    QTest::addColumn<FileChange>("change");
    QTest::addColumn<ChangeTime>("time");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QByteArray>("expected");  // the text read, when it opens
    QTest::addColumn<int>("reads");            // 1, or 2 when it was read again

    const QByteArray original = torn_read_fixture();
    const QByteArray none;

    using Time = ChangeTime;
    // With changes false the hook alters nothing, so the kind of change and its time just fill
    // their columns.
    QTest::newRow("left alone")
        << false << FileChange::truncate << Time::first_read << true << original << 1;
    // What the read again finds is what opens.
    QTest::newRow("truncated once") << true << FileChange::truncate << Time::first_read << true
                                    << original.left(original.size() / 2) << 2;
    QTest::newRow("rewritten in place once")
        << true << FileChange::rewrite << Time::first_read << true << original.toUpper() << 2;
    // Size and bytes are the same as before, yet two reads are expected: a moved time alone is
    // enough to discard the first one.
    QTest::newRow("time moved once, same size")
        << true << FileChange::touch << Time::first_read << true << original << 2;
    // The opened file itself was cut, so the first read cannot stand. The second finds the
    // replacement under the same path, unlike "replaced while read" below, where the opened file
    // stays whole.
    QTest::newRow("truncated, then replaced")
        << true << FileChange::truncate_and_replace << Time::first_read << true
        << QByteArray(REPLACEMENT_BYTES) << 2;
    // Still moving when read again: refused.
    QTest::newRow("truncated on every read")
        << true << FileChange::truncate << Time::every_read << false << none << 2;
    QTest::newRow("rewritten on every read")
        << true << FileChange::rewrite << Time::every_read << false << none << 2;
    QTest::newRow("time moved on every read")
        << true << FileChange::touch << Time::every_read << false << none << 2;
    // The file that was opened is read whole, as it was when reading began.
    QTest::newRow("grown after every piece")
        << true << FileChange::append << Time::every_piece << true << original << 1;
    QTest::newRow("replaced while read")
        << true << FileChange::replace << Time::first_read << true << original << 1;
}

void TestFileReader::file_changing_while_read()
{
    QFETCH(bool, changes);
    QFETCH(FileChange, change);
    QFETCH(ChangeTime, time);
    QFETCH(bool, opens);
    QFETCH(QByteArray, expected);
    QFETCH(int, reads);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    const QByteArray original = torn_read_fixture();
    QVERIFY(write_file(path, original));

    int last_attempt = -1;
    qint64 most_read = 0;
    // Collected here and checked after the read, because a failed QVERIFY inside the lambda would
    // leave the lambda and not the test. After one failed change, the && skips later ones.
    bool changed = true;
    // The hook is called as pieces are read, which puts the change at a fixed point of the read
    // instead of leaving it to timing.
    ScopedReadPieceHook hook([&](int attempt, qint64 bytes_read) {
        // last_attempt starts at -1, so the first piece of attempt 0 already counts as the start
        // of a new attempt.
        const bool first_piece = attempt != last_attempt;
        last_attempt = attempt;
        most_read = qMax(most_read, bytes_read);
        // With first_read the change comes in attempt 0 and the read again is left in peace;
        // every_read also strikes at the first piece of attempt 1.
        const bool now = time == ChangeTime::every_piece
                         || (first_piece && (attempt == 0 || time == ChangeTime::every_read));
        if (changes && now)
            changed = changed && change_file(path, change);
    });
    const ReadResult result = read_text_file(path);

    QVERIFY(changed);
    // Attempts count from 0, so a last attempt of 1 means two reads.
    QCOMPARE(last_attempt + 1, reads);
    // Bytes added after the start are never read, however fast they come.
    QVERIFY(most_read <= original.size());
    if (!opens) {
        verify_refused(result, QStringLiteral("changed while it was being read; try again "
                                              "when it is finished"));
        QVERIFY(result.kept_changing);
        return;
    }
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(!result.kept_changing);
    // Growth is reported without failing the read; the other changes must not be mistaken for it.
    QCOMPARE(result.grew, changes && change == FileChange::append);
    QVERIFY(joined(result) == expected);
    QCOMPARE(result.bytes, qint64(expected.size()));
    // The stamp is what was read, so a later look at the file sees any growth as a change.
    QCOMPARE(result.stamp.size, qint64(expected.size()));
}

// Runs the tests without a GUI application. The moc output is included after the class because it
// needs the full definition.
QTEST_GUILESS_MAIN(TestFileReader)
#include "test_file_reader.moc"
