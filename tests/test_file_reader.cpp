// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/file_reader.h"

#include "document/text_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillet;

namespace {

bool write_file(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray joined(const ReadResult &result)
{
    QByteArray out;
    for (const QByteArray &chunk : result.chunks)
        out += chunk;
    return out;
}

void verify_refused(const ReadResult &result, const QString &error_start)
{
    QVERIFY(!result.ok);
    QVERIFY2(result.error.startsWith(error_start), qPrintable(result.error));
    QVERIFY(result.chunks.empty());
    QCOMPARE(result.bytes, qint64(0));
}

} // namespace

class TestFileReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reads_regular_file_data();
    void reads_regular_file();
    void reads_file_larger_than_a_chunk();
    void reads_past_stated_size();
    void refuses_data();
    void refuses();
    void refuses_fifo_without_blocking();
    void refuses_device();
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

void TestFileReader::reads_past_stated_size()
{
    // Files in /proc state a size of 0 but have content, like a file that grew after fstat.
    const QString path = QStringLiteral("/proc/self/status");
    if (!QFileInfo::exists(path))
        QSKIP("no /proc here");
    QCOMPARE(QFileInfo(path).size(), qint64(0));
    const ReadResult result = read_text_file(path);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(joined(result).startsWith("Name:"));
    QVERIFY(result.bytes > 100);
}

void TestFileReader::refuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error_start");

    QTest::newRow("directory") << QStringLiteral("a folder") << QStringLiteral("Is a directory");
    QTest::newRow("missing file") << QStringLiteral("no such.txt")
                                  << QStringLiteral("No such file or directory");
    QTest::newRow("missing folder") << QStringLiteral("gone/notes.txt")
                                    << QStringLiteral("No such file or directory");
}

void TestFileReader::refuses()
{
    QFETCH(QString, name);
    QFETCH(QString, error_start);

    QVERIFY(dir_.isValid());
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("a folder")));
    verify_refused(read_text_file(dir_.filePath(name)), error_start);
}

void TestFileReader::refuses_fifo_without_blocking()
{
    QVERIFY(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("pipe"));
    const QByteArray native = QFile::encodeName(path);
    QCOMPARE(::mkfifo(native.constData(), 0600), 0);

    auto pending = std::async(std::launch::async, read_text_file, path);
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Stuck waiting for a writer: become one, so the reader can finish and fail.
        const int writer = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        pending.wait();
        QFAIL("reading a named pipe blocked");
    }
    verify_refused(pending.get(), QStringLiteral("Not a regular file (a named pipe)"));
}

void TestFileReader::refuses_device()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/zero")))
        QSKIP("no /dev/zero here");
    verify_refused(read_text_file(QStringLiteral("/dev/zero")),
                   QStringLiteral("Not a regular file (a device)"));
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
