// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/file_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

// Gives tests files to work on and ways to disturb them: whole-file reads and writes, folder
// listings, awkward names, locks, links and the changes another program might make during a read.
// Helpers that act on a file report failure through their result, while verify_refused() fails the
// test itself. Platform differences stay inside each function, so callers need no conditions of
// their own.
constexpr qsizetype CLASSIC_PATH_LIMIT = 260;
constexpr qint64 AN_HOUR_S = 3600;

} // namespace

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

// The marker keeps a file that cannot be opened apart from an empty one in a comparison.
QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Expects bare "\n" line ends: on Windows a "\r\n" already there would become "\r\r\n".
QByteArray as_saved(QByteArray text)
{
#ifdef Q_OS_WIN
    text.replace("\n", "\r\n");
#endif
    return text;
}

QStringList entries(const QString &root)
{
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, so sorting is what lets a test compare the list.
    names.sort();
    return names;
}

// Repeats every 26 bytes (byte 25 is 'z', byte 26 'a' again), so a lost or shifted piece shows
// unless it is a multiple of 26 long.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

QString non_ascii_name()
{
    return QStringLiteral("Grüße – Привет – 日本語 ✓.txt");
}

QString long_path(const QString &root, const QString &name)
{
    QString folder = root;
    const QString step = QStringLiteral("a folder with a rather long name of fifty letters");
    // Each step adds 50 characters, and the loop ends once the whole path has at least 281. A root
    // of 30 and a name of 10 start at 41 and stop at 291, after five steps. Only the folders are
    // created.
    while (folder.size() + 1 + name.size() <= CLASSIC_PATH_LIMIT + 20)
        folder += u'/' + step;
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

#ifdef Q_OS_WIN
QString windows_words(unsigned code)
{
    wchar_t buffer[512] = {};
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, 0, buffer, 512, nullptr);
    // The system's text ends in a line break after its full stop, so trimming has to come first
    // for the full stop to be found.
    QString text = QString::fromWCharArray(buffer, int(length)).trimmed();
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}
#endif

QString system_words(const char *posix, unsigned windows)
{
#ifdef Q_OS_WIN
    Q_UNUSED(posix);
    return windows_words(windows);
#else
    Q_UNUSED(windows);
    return QString::fromUtf8(posix);
#endif
}

bool make_old(const QString &path)
{
    QFile file(path);
    // ReadWrite leaves the contents alone, where WriteOnly by itself would truncate them.
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-AN_HOUR_S),
                               QFileDevice::FileModificationTime);
}

bool add_second_name(const QString &path, const QString &second)
{
#ifdef Q_OS_WIN
    const QString native_path = QDir::toNativeSeparators(path);
    const QString native_second = QDir::toNativeSeparators(second);
    // The new name comes first here, but second in link() below.
    return ::CreateHardLinkW(reinterpret_cast<const wchar_t *>(native_second.utf16()),
                             reinterpret_cast<const wchar_t *>(native_path.utf16()), nullptr);
#else
    return ::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData())
           == 0;
#endif
}

HeldLikeASave::HeldLikeASave(const QString &path)
{
#ifdef Q_OS_WIN
    // A share mode of 0 makes other opens fail while this handle is open.
    const HANDLE handle = ::CreateFileW(
        reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    _handle = qintptr(handle);
    _held = handle != INVALID_HANDLE_VALUE;
#else
    // A lock of its own open file, so it holds against this process's other opens too.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    _handle = fd;
    _held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
}

// Goes by the handle and not by `_held`: the file can be open though the lock was refused. Closing
// it also lets go of the lock.
HeldLikeASave::~HeldLikeASave()
{
#ifdef Q_OS_WIN
    if (HANDLE(_handle) != INVALID_HANDLE_VALUE)
        ::CloseHandle(HANDLE(_handle));
#else
    if (_handle >= 0)
        ::close(int(_handle));
#endif
}

bool running_under_wine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and Windows' own does not.
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

bool change_file(const QString &path, FileChange change)
{
    switch (change) {
    case FileChange::truncate:
        return QFile::resize(path, QFileInfo(path).size() / 2);
    case FileChange::rewrite: {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return false;
        // Upper case keeps the length, so the size gives nothing away. The seek is needed because
        // reading left the position at the end.
        const QByteArray other = file.readAll().toUpper();
        return file.seek(0) && file.write(other) == other.size();
    }
    case FileChange::append: {
        QFile file(path);
        return file.open(QIODevice::Append) && file.write("one more line\n") > 0;
    }
    case FileChange::touch: {
        // Counted from the file's own time, not the clock, so the time moves even for a file
        // written a moment ago.
        const QDateTime later =
            QFileInfo(path).fileTime(QFileDevice::FileModificationTime).addSecs(10);
        QFile file(path);
        return file.open(QIODevice::Append)
               && file.setFileTime(later, QFileDevice::FileModificationTime);
    }
    case FileChange::replace: {
        // Moved aside rather than deleted: Windows keeps the name of a deleted file that is
        // still open until it is closed, but lets an open file be renamed.
        const QString fresh = path + QStringLiteral(".new");
        const QString old = path + QStringLiteral(".old");
        // The new file is complete before the old one moves, so the path is missing only between
        // the two renames. A leftover ".old" makes this return false, as it would on a second
        // replace of the same path.
        return write_file(fresh, REPLACEMENT_BYTES) && !QFile::exists(old)
               && QFile::rename(path, old) && QFile::rename(fresh, path);
    }
    case FileChange::truncate_and_replace:
        // The truncation reaches the old file, which a reader may still hold open under its ".old"
        // name.
        return change_file(path, FileChange::truncate) && change_file(path, FileChange::replace);
    }
    return false;
}

ScopedReadPieceHook::ScopedReadPieceHook(quillet::ReadPieceHook hook)
{
    quillet::set_read_piece_hook(std::move(hook));
}

ScopedReadPieceHook::~ScopedReadPieceHook()
{
    // Clears the hook and does not bring back an earlier one, so two of these should not overlap.
    quillet::set_read_piece_hook({});
}

QByteArray joined(const quillet::ReadResult &result)
{
    QByteArray out;
    for (const QByteArray &chunk : result.chunks)
        out += chunk;
    return out;
}

void verify_refused(const quillet::ReadResult &result, const QString &error_start)
{
    // A failed check returns from this function only; the calling test runs on unless it looks for
    // the failure.
    QVERIFY(!result.ok);
    QVERIFY2(result.error.startsWith(error_start), qPrintable(result.error));
    QVERIFY(result.chunks.empty());
    QCOMPARE(result.bytes, qint64(0));
}
