// SPDX-License-Identifier: GPL-3.0-or-later
// What a save does on Windows with read-only files, files that another program holds open,
// the attributes and creation time that the old file had, and files with several names.
#include "platform/file_io.h"

#include "support/file_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

using quillet::write_file_atomically;

namespace {

// Relies on wchar_t being 16 bits wide on Windows, the same as QString's units, and on utf16()
// ending the text with a null. The pointer belongs to the string passed in, so it must not be
// stored: the callers here pass a temporary that lives just until the Win32 call around it
// returns.
const wchar_t *wide(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

// Another program's handle on the file, with the sharing that program allows.
class HeldOpen {
public:
    // OPEN_EXISTING means the file has to be there already. A refused open leaves
    // INVALID_HANDLE_VALUE in the member, so a test asks valid() before it relies on the file
    // being held.
    HeldOpen(const QString &path, DWORD access, DWORD share)
        : _handle(::CreateFileW(wide(QDir::toNativeSeparators(path)), access, share, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    // A copy would close the same handle a second time.
    HeldOpen(const HeldOpen &) = delete;
    HeldOpen &operator=(const HeldOpen &) = delete;
    // Closing the handle ends the sharing limits, so the length of the enclosing scope decides how
    // long the file counts as in use.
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

// Sets the whole group of attributes instead of adding to it, so passing FILE_ATTRIBUTE_NORMAL
// clears read-only and hidden again.
bool set_attributes(const QString &path, DWORD attributes)
{
    return ::SetFileAttributesW(wide(QDir::toNativeSeparators(path)), attributes);
}

// 1 March 2001, 12:00 UTC: far enough back that a new file could never have it.
constexpr quint64 OLD_FILE_TIME = 126276336000000000ULL;

// Asks for the right to change attributes and nothing more, so the content stays as it was.
// Returns false if either the open or the change fails.
bool set_creation_time(const QString &path, quint64 when)
{
    const HANDLE handle = ::CreateFileW(wide(QDir::toNativeSeparators(path)),
                                        FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // FILETIME holds the low half first: a value of 0x0000000200000001 becomes {1, 2}.
    FILETIME time {DWORD(when & 0xFFFFFFFFu), DWORD(when >> 32)};
    // The two null pointers stand for last access and last write, which keep their values. The
    // outcome is stored first so that the handle is closed on failure too.
    const bool done = ::SetFileTime(handle, &time, nullptr, nullptr);
    ::CloseHandle(handle);
    return done;
}

// Tells whether two looks at a path saw the same file. Names that are hard links to one file share
// its index, while a file put in its place has another. Zero links means the query failed, since a
// file that can be opened by name has at least one.
struct Identity {
    quint64 index = 0;
    DWORD links = 0;
};

// Opens with no access rights at all, which is enough to query the file's information and works on
// a read-only file too. Any failure gives the zeroed Identity.
Identity identity_of(const QString &path)
{
    const HANDLE handle = ::CreateFileW(wide(QDir::toNativeSeparators(path)), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info {};
    // The query runs only on a good handle, and the handle is closed before the result is looked
    // at, so neither way out leaks it.
    const bool known = handle != INVALID_HANDLE_VALUE
                       && ::GetFileInformationByHandle(handle, &info);
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    if (!known)
        return {};
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 5 give 4294967301.
    return {(quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow, info.nNumberOfLinks};
}

// CreateHardLinkW wants the new name first and the existing file second, the reverse of this
// helper's parameters.
bool add_name(const QString &existing, const QString &name)
{
    return ::CreateHardLinkW(wide(QDir::toNativeSeparators(name)),
                             wide(QDir::toNativeSeparators(existing)), nullptr);
}

// Another program's lock on one byte of the file, which makes reading or writing that byte
// through any other handle fail. The program only reads, so the save may open it for writing.
class LockedByte {
public:
    // Shares reading, writing and deleting, so that when a save fails it is the lock that stopped
    // it and not the way the file was opened.
    LockedByte(const QString &path, quint64 offset)
        : _handle(::CreateFileW(wide(QDir::toNativeSeparators(path)), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        // LockFileEx takes the start of the range from this structure, split in two halves, and
        // the length from its own arguments, here one byte. The range may lie past the end of the
        // file: one test locks byte 20,000 of a file of 3000.
        OVERLAPPED where {};
        where.Offset = DWORD(offset & 0xFFFFFFFFu);
        where.OffsetHigh = DWORD(offset >> 32);
        // Failing at once instead of waiting keeps a test from hanging when the lock cannot be
        // had; locked() then reports false.
        _locked = _handle != INVALID_HANDLE_VALUE
                  && ::LockFileEx(_handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                  1, 0, &where);
    }
    // A copy would close the handle early and so drop the lock while the other object still claims
    // it.
    LockedByte(const LockedByte &) = delete;
    LockedByte &operator=(const LockedByte &) = delete;
    ~LockedByte()
    {
        if (_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(_handle);  // which also lifts the lock
    }
    bool locked() const { return _locked; }

private:
    HANDLE _handle;
    bool _locked = false;
};

// Gives 0 on failure, which differs from OLD_FILE_TIME, so a failed query shows up as a failed
// comparison.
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

// Each test works in a temporary folder of its own, so the tests share no files and can run in any
// order. A slot whose name ends in _data supplies the rows for the slot named without that ending,
// which runs once per row.
class SafeSaveWin32Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refuses_read_only_file();
    void file_open_in_another_program_data();
    void file_open_in_another_program();
    void keeps_attributes_and_creation_time();
    void new_file_gets_plain_attributes();
    void keeps_hard_links_data();
    void keeps_hard_links();
    void in_place_failure_keeps_old_content_data();
    void in_place_failure_keeps_old_content();
};

void SafeSaveWin32Test::refuses_read_only_file()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("locked.txt");
    QVERIFY(write_file(path, "kept as it is"));
    QVERIFY(set_attributes(path, FILE_ATTRIBUTE_READONLY));

    // The result is only stored here and checked after the attribute has been cleared. QVERIFY
    // leaves the function when it fails, and a file still read-only would then keep the temporary
    // folder from being removed.
    const quillet::WriteResult result = write_file_atomically(path, "new words");

    QVERIFY(set_attributes(path, FILE_ATTRIBUTE_NORMAL));  // so the folder can be removed
    QVERIFY(!result.ok);
    QCOMPARE(result.error, windows_words(ERROR_ACCESS_DENIED));
    QCOMPARE(file_bytes(path), QByteArray("kept as it is"));
    // A working file left behind by the refused save would show up as a second entry.
    QCOMPARE(entries(dir.path()), QStringList{"locked.txt"});
}

void SafeSaveWin32Test::file_open_in_another_program_data()
{
    // The flags travel as uint, the type QFETCH asks for below; the two have to agree, hence the
    // casts in the rows.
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
    // Reading is all this program allows others, so the save can neither write into the file nor
    // replace it.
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

    // Declared outside the block so that it outlives the other program's handle. That handle must
    // be closed before the content is read back: in the exclusive row it would block the test's
    // own reading as well.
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
    // Holds for both outcomes: neither a save that went through nor a refused one may leave
    // another file in the folder.
    QCOMPARE(entries(dir.path()), QStringList{"shared.txt"});
}

void SafeSaveWin32Test::keeps_attributes_and_creation_time()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("kept.txt");
    QVERIFY(write_file(path, "old"));
    // Hidden is the attribute to watch: a file newly created in the old one's place would not have
    // it unless the save carried it over.
    QVERIFY(set_attributes(path, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    QVERIFY(set_creation_time(path, OLD_FILE_TIME));

    const quillet::WriteResult result = write_file_atomically(path, "new");

    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(file_bytes(path), QByteArray("new"));
    // The skip comes after the checks on result and content, so those still run under Wine.
    if (running_under_wine())
        QSKIP("Wine's ReplaceFileW carries neither attributes nor creation time over");
    // Tests the one bit instead of comparing the whole value, so other flags that the system sets
    // make no difference.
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
    // The failure value has all bits set. Without this check a missing file would be reported as
    // one with unwanted flags.
    QVERIFY(attributes != INVALID_FILE_ATTRIBUTES);
    QVERIFY(!(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY
                            | FILE_ATTRIBUTE_TEMPORARY)));
}

void SafeSaveWin32Test::keeps_hard_links_data()
{
    // Counts all names of the file including the first, so 1 means no extra hard link.
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("read_only");
    QTest::addColumn<bool>("held_by_reader");  // open in a program sharing reads and writes
    // "replaced" (a new file took its place), "in place", or the error.
    QTest::addColumn<QString>("expected");

    QTest::newRow("one name: replaced") << 1 << false << false << "replaced";
    QTest::newRow("hard link: in place") << 2 << false << false << "in place";
    QTest::newRow("three names: in place") << 3 << false << false << "in place";
    // Replacing would delete the file, which that program forbids; writing into it does not.
    QTest::newRow("hard link, open in a reader: in place") << 2 << false << true << "in place";
    // $NAME and $DENIED are filled in by the test, since the wording of the system's message is
    // known only at run time. The text then begins "notes.txt has 2 names (hard links)".
    QTest::newRow("read-only with a second name: refused")
        << 2 << true << false
        << "$NAME has 2 names (hard links), so $NAME cannot be replaced safely: $NAME itself "
           "cannot be written ($DENIED)";
}

void SafeSaveWin32Test::keeps_hard_links()
{
    QFETCH(int, links);
    QFETCH(bool, read_only);
    QFETCH(bool, held_by_reader);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("notes.txt");
    const QByteArray old = "the words on disk before the save";
    QVERIFY(write_file(path, old));
    QStringList names{path};
    // Starts at 1 because the path itself is the first name. With links at 3 it adds "name 2.txt"
    // and "name 3.txt".
    for (int i = 1; i < links; ++i) {
        names << dir.filePath(QStringLiteral("name %1.txt").arg(i + 1));
        QVERIFY(add_name(path, names.last()));
    }
    // Set after the links are made. The attribute belongs to the file and not to one name, so it
    // holds for the other names too.
    if (read_only)
        QVERIFY(set_attributes(path, FILE_ATTRIBUTE_READONLY));
    const Identity before = identity_of(path);
    // Proves that the extra names really are links to this file, and that the query worked, before
    // the save is judged by them.
    QCOMPARE(before.links, DWORD(links));
    const QStringList entries_before = entries(dir.path());

    // Longer than the old content, 44 bytes against 33, so writing in place has to extend the file
    // as well as overwrite it.
    const QByteArray data = "the new words, longer than the old ones were";
    quillet::WriteResult result;
    if (held_by_reader) {
        // Sharing leaves out deletion, so the file may be written but not replaced while this
        // handle is open.
        const HeldOpen reader(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        QVERIFY(reader.valid());
        result = write_file_atomically(path, data);
    } else {
        result = write_file_atomically(path, data);
    }

    // Taken before any check can leave the function, as is the clearing of the read-only attribute
    // that follows.
    const Identity after = identity_of(path);
    if (read_only)
        QVERIFY(set_attributes(path, FILE_ATTRIBUTE_NORMAL));  // so the folder can be removed
    QCOMPARE(entries(dir.path()), entries_before);
    QCOMPARE(after.links, before.links);
    // Anything other than the two outcome words is the template of an expected error.
    if (expected != "replaced" && expected != "in place") {
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QString(expected)
                                   .replace("$NAME", "notes.txt")
                                   .replace("$DENIED", windows_words(ERROR_ACCESS_DENIED)));
        for (const QString &name : names)
            QCOMPARE(file_bytes(name), old);
        return;
    }
    QVERIFY2(result.ok, qPrintable(result.error));
    // Reading through each name shows that none was cut off: replacing the file under one name
    // would leave the others with the old words.
    for (const QString &name : names)
        QCOMPARE(file_bytes(name), data);
    // The same index means the bytes went into the existing file; a different one means that a new
    // file took over the name.
    if (expected == "in place")
        QCOMPARE(after.index, before.index);
    else
        QVERIFY(after.index != before.index);
}

void SafeSaveWin32Test::in_place_failure_keeps_old_content_data()
{
    QTest::addColumn<qsizetype>("old_size");
    QTest::addColumn<qsizetype>("new_size");
    QTest::addColumn<QString>("cause");  // "disk full after" or "locked byte" (at `at`)
    QTest::addColumn<qint64>("at");
    QTest::addColumn<QString>("error");

    const QString put_back = "$WHY; the old content was put back";
    // The write is to fail after the file has outgrown its old 3000 bytes, so putting the content
    // back must also cut the file to its former length.
    QTest::newRow("disk full part-way: put back")
        << qsizetype(3000) << qsizetype(100'000) << "disk full after" << qint64(20'000)
        << put_back;
    QTest::newRow("disk full at once: put back")
        << qsizetype(3000) << qsizetype(100'000) << "disk full after" << qint64(0) << put_back;
    // With new content shorter than the old, the old tail has to come back too and not just the
    // part that was written over.
    QTest::newRow("disk full past the old end, shorter new content: put back")
        << qsizetype(3000) << qsizetype(2000) << "disk full after" << qint64(1000) << put_back;
    // Another program's lock on a byte past the old end: the backup copy is read whole, the
    // new content is stopped there.
    QTest::newRow("locked part-way: put back")
        << qsizetype(3000) << qsizetype(100'000) << "locked byte" << qint64(20'000) << put_back;
    // A lock within the old content: no backup copy, so the file is not touched.
    QTest::newRow("old content locked: untouched")
        << qsizetype(3000) << qsizetype(100) << "locked byte" << qint64(1000)
        << "$NAME has 2 names (hard links), so $NAME cannot be replaced safely: no backup copy "
           "could be made in $FOLDER ($WHY)";
}

void SafeSaveWin32Test::in_place_failure_keeps_old_content()
{
    QFETCH(qsizetype, old_size);
    QFETCH(qsizetype, new_size);
    QFETCH(QString, cause);
    QFETCH(qint64, at);
    QFETCH(QString, error);

    // Skips just the rows that depend on a lock; the disk-full rows run under Wine too.
    if (cause == "locked byte" && running_under_wine())
        QSKIP("Wine does not stop reads and writes at another handle's byte-range lock");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("notes.txt");
    const QString second = dir.filePath("second name.txt");
    QByteArray old = pattern(old_size);
    old.replace('a', 'O');  // unlike the new content at every place it repeats
    QVERIFY(write_file(path, old));
    // The second name is what makes the save write into the file instead of replacing it.
    QVERIFY(add_name(path, second));
    const Identity before = identity_of(path);
    const QStringList entries_before = entries(dir.path());

    quillet::WriteResult result;
    if (cause == "locked byte") {
        // The lock lasts only for this block, because it would also stop the test from reading the
        // file back through another handle.
        const LockedByte lock(path, quint64(at));
        QVERIFY(lock.locked());
        result = write_file_atomically(path, pattern(new_size));
    } else {
        // Called right before the save, once the test's own files are in place.
        quillet::stop_next_in_place_write_after(at);
        result = write_file_atomically(path, pattern(new_size));
    }

    const DWORD why = cause == "locked byte" ? ERROR_LOCK_VIOLATION : ERROR_DISK_FULL;
    QVERIFY(!result.ok);
    // The folder is expected in its resolved form, since the temporary path may reach it through a
    // link or a short name.
    QCOMPARE(result.error, QString(error)
                               .replace("$NAME", "notes.txt")
                               .replace("$FOLDER", QDir::toNativeSeparators(
                                                       QFileInfo(dir.path()).canonicalFilePath()))
                               .replace("$WHY", windows_words(why)));
    QCOMPARE(file_bytes(path), old);
    QCOMPARE(file_bytes(second), old);
    // The old bytes must be back in the same file. A backup copy moved over the name would have
    // another index and would break the link with the second name.
    QCOMPARE(identity_of(path).index, before.index);
    // Also shows that no backup copy stays behind after a failed save.
    QCOMPARE(entries(dir.path()), entries_before);
}

// Runs with a core application object and no GUI. The moc output is included below because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SafeSaveWin32Test)
#include "test_safe_save_win32.moc"
