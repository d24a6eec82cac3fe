// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/format/file_reader.h"

#include "document/format/text_format.h"
#include "support/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quillet;

class TestFileReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reads_regular_file_data();
    void reads_regular_file();
    void reads_file_larger_than_a_chunk();
    void reads_under_any_name_data();
    void reads_under_any_name();
    void refuses_data();
    void refuses();
    void refuses_oversized_file_before_reading();

private:
    QTemporaryDir dir_;
};

void TestFileReader::reads_regular_file_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("plain lines") << QByteArray("one\ntwo\n") << QByteArray("one\ntwo\n");
    QTest::newRow("crlf and bom") << QByteArray("\xEF\xBB\xBFone\r\ntwo\rthree\r")
                                  << QByteArray("\xEF\xBB\xBFone\ntwo\nthree\n");
    QTest::newRow("latin-1 bytes") << QByteArray("caf\xE9\n")
                                   << QByteArray("caf\xEF\xBF\xBD\n");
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
    QCOMPARE(result.bytes, qint64(expected.size()));
    QCOMPARE(result.code_points, count_code_points(expected.constData(), expected.size()));
}

void TestFileReader::reads_file_larger_than_a_chunk()
{
    // Over two pieces: a CR LF straddles the first boundary and a three-byte sequence the
    // second; an invalid byte and a lone CR sit in between.
    QByteArray raw;
    const QByteArray line = "the quick brown fox jumps over the lazy dog\n";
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
        QVERIFY(chunk.size() <= READ_CHUNK_BYTES + 3);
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
    QTest::newRow("missing folder")
        << QStringLiteral("gone/notes.txt")
        << system_words("No such file or directory", WINDOWS_PATH_NOT_FOUND);
}

void TestFileReader::refuses()
{
    QFETCH(QString, name);
    QFETCH(QString, error_start);

    QVERIFY(dir_.isValid());
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("a folder")));
    verify_refused(read_text_file(dir_.filePath(name)), error_start);
}

void TestFileReader::refuses_oversized_file_before_reading()
{
    // A sparse file: huge in size, no space on disk, and refused from its size alone.
    QVERIFY(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("huge.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(MAX_DOCUMENT_BYTES + 1));
    file.close();
    const ReadResult result = read_text_file(path);
    verify_refused(result, QStringLiteral("The file is too large to open ("));
    QVERIFY2(result.error.contains(QStringLiteral("2048 MB")), qPrintable(result.error));
    QVERIFY(QFile::remove(path));
}

QTEST_GUILESS_MAIN(TestFileReader)
#include "test_file_reader.moc"
