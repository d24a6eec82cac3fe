// SPDX-License-Identifier: GPL-3.0-or-later
// Reading what only POSIX systems have: files in /proc, named pipes, device files.
#include "document/format/file_reader.h"

#include "support/file_helpers.h"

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

class TestFileReaderPosix : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reads_past_stated_size();
    void reads_less_than_stated_size();
    void refuses_fifo_without_blocking();
    void refuses_device();

private:
    QTemporaryDir dir_;
};

void TestFileReaderPosix::reads_past_stated_size()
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

void TestFileReaderPosix::reads_less_than_stated_size()
{
    // Files in /sys state a whole page and hand over a few bytes; they do not change while
    // read, so the short count is their content rather than a file cut while it was read.
    const QString path = QStringLiteral("/sys/devices/system/cpu/online");
    if (!QFileInfo::exists(path))
        QSKIP("no /sys here");
    const ReadResult result = read_text_file(path);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.bytes > 0);
    QVERIFY(result.bytes < QFileInfo(path).size());
    QVERIFY(joined(result).endsWith('\n'));
}

void TestFileReaderPosix::refuses_fifo_without_blocking()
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

void TestFileReaderPosix::refuses_device()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/zero")))
        QSKIP("no /dev/zero here");
    verify_refused(read_text_file(QStringLiteral("/dev/zero")),
                   QStringLiteral("Not a regular file (a device)"));
}

QTEST_GUILESS_MAIN(TestFileReaderPosix)
#include "test_file_reader_posix.moc"
