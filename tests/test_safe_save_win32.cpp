// SPDX-License-Identifier: GPL-3.0-or-later
// What a save does on Windows with read-only files, files that another program holds open,
// and the attributes and creation time that the old file had.
#include "platform/file_io.h"

#include "support/file_helpers.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

using quillet::write_file_atomically;

namespace {

const wchar_t *wide(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

// Another program's handle on the file, with the sharing that program allows.
class HeldOpen {
public:
    HeldOpen(const QString &path, DWORD access, DWORD share)
        : _handle(::CreateFileW(wide(QDir::toNativeSeparators(path)), access, share, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    HeldOpen(const HeldOpen &) = delete;
    HeldOpen &operator=(const HeldOpen &) = delete;
    ~HeldOpen()
    {
        if (_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(_handle);
    }
    bool valid() const { return _handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE _handle;
};

DWORD attributes_of(const QString &path)
{
    return ::GetFileAttributesW(wide(QDir::toNativeSeparators(path)));
}

bool set_attributes(const QString &path, DWORD attributes)
{
    return ::SetFileAttributesW(wide(QDir::toNativeSeparators(path)), attributes);
}

// 1 March 2001, 12:00 UTC: far enough back that a new file could never have it.
constexpr quint64 OLD_FILE_TIME = 126276336000000000ULL;

bool set_creation_time(const QString &path, quint64 when)
{
    const HANDLE handle = ::CreateFileW(wide(QDir::toNativeSeparators(path)),
                                        FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FILETIME time {DWORD(when & 0xFFFFFFFFu), DWORD(when >> 32)};
    const bool done = ::SetFileTime(handle, &time, nullptr, nullptr);
    ::CloseHandle(handle);
    return done;
}

quint64 creation_time(const QString &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (!::GetFileAttributesExW(wide(QDir::toNativeSeparators(path)), GetFileExInfoStandard,
                                &data))
        return 0;
    return (quint64(data.ftCreationTime.dwHighDateTime) << 32)
           | data.ftCreationTime.dwLowDateTime;
}

} // namespace

class SafeSaveWin32Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refuses_read_only_file();
    void file_open_in_another_program_data();
    void file_open_in_another_program();
    void keeps_attributes_and_creation_time();
    void new_file_gets_plain_attributes();
};

void SafeSaveWin32Test::refuses_read_only_file()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("locked.txt");
    QVERIFY(write_file(path, "kept as it is"));
    QVERIFY(set_attributes(path, FILE_ATTRIBUTE_READONLY));

    const quillet::WriteResult result = write_file_atomically(path, "new words");

    QVERIFY(set_attributes(path, FILE_ATTRIBUTE_NORMAL));  // so the folder can be removed
    QVERIFY(!result.ok);
    QCOMPARE(result.error, windows_words(ERROR_ACCESS_DENIED));
    QCOMPARE(file_bytes(path), QByteArray("kept as it is"));
    QCOMPARE(entries(dir.path()), QStringList{"locked.txt"});
}

void SafeSaveWin32Test::file_open_in_another_program_data()
{
    QTest::addColumn<uint>("access");
    QTest::addColumn<uint>("share");
    QTest::addColumn<QString>("error");  // empty when the save goes through

    const QString in_use = windows_words(ERROR_SHARING_VIOLATION);
    // Programs that allow others to delete or rename the file under them, as editors that
    // save like this one do.
    QTest::newRow("reader sharing everything")
        << uint(GENERIC_READ) << uint(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
        << QString();
    // Most programs: the file may be read and written meanwhile but not replaced.
    QTest::newRow("reader sharing reads and writes")
        << uint(GENERIC_READ) << uint(FILE_SHARE_READ | FILE_SHARE_WRITE) << in_use;
    QTest::newRow("writer sharing reads")
        << uint(GENERIC_WRITE) << uint(FILE_SHARE_READ) << in_use;
    QTest::newRow("exclusive") << uint(GENERIC_READ | GENERIC_WRITE) << 0u << in_use;
}

void SafeSaveWin32Test::file_open_in_another_program()
{
    QFETCH(uint, access);
    QFETCH(uint, share);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("shared.txt");
    const QByteArray old_content = "the words before the save";
    QVERIFY(write_file(path, old_content));

    quillet::WriteResult result;
    {
        const HeldOpen other(path, access, share);
        QVERIFY(other.valid());
        result = write_file_atomically(path, "new words");
    }

    if (error.isEmpty()) {
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(file_bytes(path), QByteArray("new words"));
    } else {
        QVERIFY(!result.ok);
        QCOMPARE(result.error, error);
        QCOMPARE(file_bytes(path), old_content);
    }
    QCOMPARE(entries(dir.path()), QStringList{"shared.txt"});
}

void SafeSaveWin32Test::keeps_attributes_and_creation_time()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("kept.txt");
    QVERIFY(write_file(path, "old"));
    QVERIFY(set_attributes(path, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    QVERIFY(set_creation_time(path, OLD_FILE_TIME));

    const quillet::WriteResult result = write_file_atomically(path, "new");

    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(file_bytes(path), QByteArray("new"));
    if (running_under_wine())
        QSKIP("Wine's ReplaceFileW carries neither attributes nor creation time over");
    QVERIFY(attributes_of(path) & FILE_ATTRIBUTE_HIDDEN);
    QCOMPARE(creation_time(path), OLD_FILE_TIME);
    QCOMPARE(entries(dir.path()), QStringList{"kept.txt"});
}

void SafeSaveWin32Test::new_file_gets_plain_attributes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("fresh.txt");

    const quillet::WriteResult result = write_file_atomically(path, "new");

    QVERIFY2(result.ok, qPrintable(result.error));
    const DWORD attributes = attributes_of(path);
    QVERIFY(attributes != INVALID_FILE_ATTRIBUTES);
    QVERIFY(!(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY
                            | FILE_ATTRIBUTE_TEMPORARY)));
}

QTEST_GUILESS_MAIN(SafeSaveWin32Test)
#include "test_safe_save_win32.moc"
