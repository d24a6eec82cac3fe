// SPDX-License-Identifier: GPL-3.0-or-later
// Reading on Windows: read-only files, files that another program holds open, named pipes
// and devices.
#include "document/format/file_reader.h"

#include "support/file_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>

#include <windows.h>

using namespace quillet;

namespace {

// Views the string's own UTF-16 data as wchar_t, which has 16 bits on Windows. The pointer is good
// while the QString lives unchanged; a temporary made inside a call's arguments lasts until that
// call has returned.
const wchar_t *wide(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

// Owns one Win32 handle and closes it on leaving the scope, also when a failed check returns
// early. Copying is off because two owners would close the same handle twice.
class Handle {
public:
    explicit Handle(HANDLE handle) : _handle(handle) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle()
    {
        if (valid())
            ::CloseHandle(_handle);
    }
    // CreateFileW and CreateNamedPipeW report failure with INVALID_HANDLE_VALUE rather than null.
    bool valid() const { return _handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return _handle; }

private:
    HANDLE _handle;
};

// Refused within this time, or the read blocked.
constexpr auto REFUSAL_DEADLINE = std::chrono::seconds(10);

} // namespace

class TestFileReaderWin32 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reads_read_only_file();
    void file_open_in_another_program_data();
    void file_open_in_another_program();
    void refuses_named_pipe_without_blocking();
    void refuses_device();

private:
    QTemporaryDir dir_;
};

void TestFileReaderWin32::reads_read_only_file()
{
    QVERIFY(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("read-only.txt"));
    QVERIFY(write_file(path, "look\r\nbut do not touch"));
    const QString native = QDir::toNativeSeparators(path);
    // Windows refuses GENERIC_WRITE on a read-only file, so a reader that asked for more than
    // reading would fail here.
    QVERIFY(::SetFileAttributesW(wide(native), FILE_ATTRIBUTE_READONLY));

    const ReadResult result = read_text_file(path);

    // Reset before the result is checked, since a failed check returns at once and would leave the
    // file read-only in the temporary directory.
    QVERIFY(::SetFileAttributesW(wide(native), FILE_ATTRIBUTE_NORMAL));
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(joined(result), QByteArray("look\nbut do not touch"));
}

void TestFileReaderWin32::file_open_in_another_program_data()
{
    // Two opens of one file fit together when the share mode of each allows the access of the
    // other. Against the writers in the table, the reader therefore has to share writing itself,
    // or its open would fail even though they share reads.
    QTest::addColumn<uint>("access");
    QTest::addColumn<uint>("share");
    QTest::addColumn<QString>("error");  // empty when the file can be read

    // A log being written, a viewer, another editor: the read takes what is on disk.
    QTest::newRow("writer sharing reads") << uint(GENERIC_WRITE) << uint(FILE_SHARE_READ)
                                          << QString();
    QTest::newRow("writer sharing reads and writes")
        << uint(GENERIC_READ | GENERIC_WRITE) << uint(FILE_SHARE_READ | FILE_SHARE_WRITE)
        << QString();
    QTest::newRow("reader sharing reads") << uint(GENERIC_READ) << uint(FILE_SHARE_READ)
                                          << QString();
    // A program that shares nothing keeps everyone else out.
    QTest::newRow("exclusive") << uint(GENERIC_READ | GENERIC_WRITE) << 0u
                               << windows_words(ERROR_SHARING_VIOLATION);
}

void TestFileReaderWin32::file_open_in_another_program()
{
    QFETCH(uint, access);
    QFETCH(uint, share);
    QFETCH(QString, error);

    QVERIFY(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("held.txt"));
    QVERIFY(write_file(path, "held open\r\nelsewhere"));
    // This process plays the other program, as share modes are checked for each open handle, not
    // for each process. The handle stays open during the read and closes on return, so the next
    // row can write the file again.
    const Handle other(::CreateFileW(wide(QDir::toNativeSeparators(path)), access, share,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    QVERIFY(other.valid());

    const ReadResult result = read_text_file(path);

    if (error.isEmpty()) {
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(joined(result), QByteArray("held open\nelsewhere"));
    } else {
        verify_refused(result, error);
    }
}

void TestFileReaderWin32::refuses_named_pipe_without_blocking()
{
    // The process id keeps test runs at the same time from meeting on one pipe name.
    const QString name = QStringLiteral("\\\\.\\pipe\\quillet-test-%1")
                             .arg(QCoreApplication::applicationPid());
    // A server that never writes: a reader that waited for data would wait for ever.
    const Handle server(::CreateNamedPipeW(wide(name), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                           nullptr));
    QVERIFY(server.valid());

    // launch::async puts the read on a thread of its own, so this one can give up waiting.
    auto pending = std::async(std::launch::async, read_text_file, name);
    if (pending.wait_for(REFUSAL_DEADLINE) != std::future_status::ready) {
        // Stuck reading: hang up, so the reader can finish and fail.
        ::DisconnectNamedPipe(server.get());
        // A future from std::async waits for its thread when destroyed, and pending goes before
        // server does. Without the disconnect first, a stuck read would hang the test instead of
        // failing it.
        pending.wait();
        QFAIL("reading a named pipe blocked");
    }
    verify_refused(pending.get(), QStringLiteral("Not a regular file (a named pipe)"));
}

void TestFileReaderWin32::refuses_device()
{
    // Reading NUL gives end of file at once, so a reader that ignored the kind of file would
    // report an empty text as a success.
    auto pending = std::async(std::launch::async, read_text_file, QStringLiteral("\\\\.\\NUL"));
    QVERIFY2(pending.wait_for(REFUSAL_DEADLINE) == std::future_status::ready,
             "reading a device blocked");
    verify_refused(pending.get(), QStringLiteral("Not a regular file (a device)"));
}

QTEST_GUILESS_MAIN(TestFileReaderWin32)
#include "test_file_reader_win32.moc"
