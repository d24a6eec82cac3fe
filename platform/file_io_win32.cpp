// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_io.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

#include <windows.h>

// Wide-character Win32 calls rather than QFile and QSaveFile: QSaveFile renames with
// MoveFileEx, which gives the saved file the folder's default permissions and a new creation
// time, and neither class says why a write stopped short.

namespace quillet {
namespace {

// ReadFile and WriteFile count in DWORD; pieces of 1 GiB stay well inside that.
constexpr qint64 MAX_IO_CHUNK = qint64(1) << 30;
// A folder entry holds at most 255 characters: room for the dot, the random part and the suffix.
constexpr qsizetype MAX_TEMP_STEM = 255 - 16;
constexpr int TEMP_NAME_TRIES = 100;
// What a backup copy is read and written in.
constexpr DWORD COPY_CHUNK = DWORD(1) << 20;
// A save's new file is closed for a moment between its last write and taking the document's
// place; a leftover must be older than that by far (in FILETIME's 100 ns steps).
constexpr quint64 LEFTOVER_MIN_AGE = 60ULL * 10000000ULL;
// A longer path needs the \\?\ form, which lifts the MAX_PATH limit of the Win32 calls.
constexpr qsizetype LONG_PATH_FROM = MAX_PATH - 1;
constexpr auto LONG_PREFIX = "\\\\?\\";
constexpr auto LONG_UNC_PREFIX = "\\\\?\\UNC\\";
constexpr auto DEVICE_PREFIX = "\\\\.\\";

// The system's own words in the user's language, without the closing full stop, so that
// they read like the other platforms' after "Could not save notes.txt: ".
QString error_text(DWORD code)
{
    wchar_t *buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
            | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text = length > 0 ? QString::fromWCharArray(buffer, int(length)).trimmed() : QString();
    ::LocalFree(buffer);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text.isEmpty() ? QStringLiteral("System error %1").arg(code) : text;
}

QString last_error_text()
{
    return error_text(::GetLastError());
}

const wchar_t *wide(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

// Gives an absolute path in backslashes the \\?\ form once it is too long for the plain one.
QString long_path_ready(const QString &native)
{
    if (native.size() < LONG_PATH_FROM || native.startsWith(QLatin1String(LONG_PREFIX))
        || native.startsWith(QLatin1String(DEVICE_PREFIX)))
        return native;
    if (native.startsWith(QLatin1String("\\\\")))  // \\server\share\...
        return QLatin1String(LONG_UNC_PREFIX) + native.mid(2);
    return QLatin1String(LONG_PREFIX) + native;
}

// The path as the wide-character calls take it: absolute, in backslashes, long-path ready.
// Paths already in the \\?\ or \\.\ form are the caller's exact words and stay as they are.
QString native_path(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    if (native.startsWith(QLatin1String(LONG_PREFIX))
        || native.startsWith(QLatin1String(DEVICE_PREFIX)))
        return native;
    return long_path_ready(
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath())));
}

bool is_folder(const QString &native)
{
    const DWORD attributes = ::GetFileAttributesW(wide(native));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Why an open handle is not a regular disk file, or an empty text when it is one.
QString not_regular_reason(HANDLE handle, BY_HANDLE_FILE_INFORMATION &info)
{
    switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_PIPE:
        return QLatin1String(NAMED_PIPE_TEXT);
    case FILE_TYPE_CHAR:
        return QLatin1String(DEVICE_TEXT);
    default:
        return QLatin1String(NOT_REGULAR_TEXT);
    }
    if (!::GetFileInformationByHandle(handle, &info))
        return QLatin1String(NOT_REGULAR_TEXT);  // a volume or another thing without a size
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return QLatin1String(IS_A_DIRECTORY_TEXT);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        return QLatin1String(DEVICE_TEXT);
    return QString();
}

FileStamp stamp_from(const BY_HANDLE_FILE_INFORMATION &info)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    const quint64 ticks =
        (quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    // FILETIME counts 100 ns steps since 1601; the stamp only compares, so the epoch is kept.
    stamp.modified_ns = qint64(ticks) * 100;
    stamp.file_id = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.device = info.dwVolumeSerialNumber;
    return stamp;
}

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : _handle(handle) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { close(); }
    HANDLE get() const { return _handle; }
    bool valid() const { return _handle != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle)
    {
        close();
        _handle = handle;
    }
    bool close()
    {
        const bool closed = !valid() || ::CloseHandle(_handle);
        _handle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE _handle;
};

WriteResult failure(DWORD code)
{
    return {false, error_text(code), {}};
}

WriteResult failure(const char *text)
{
    return {false, QLatin1String(text), {}};
}

struct Target {
    QString path;  // the file that holds the content, after following symlinks and junctions
    bool exists = false;
    DWORD links = 0;  // its names (hard links)
    bool read_only = false;
    QString folder;  // the folder that holds it, and its name there
    QString name;
};

// Finds the file that a save replaces. Returns an empty result or the reason for refusing.
WriteResult resolve_target(const QString &path, Target &target)
{
    if (path.endsWith(u'/') || path.endsWith(u'\\'))  // "folder/": a folder, not a file
        return failure(IS_A_DIRECTORY_TEXT);
    target.path = native_path(path);
    // No access asked for: this handle only tells what the path leads to. Backup semantics
    // let it open a folder too, to refuse it in plain words.
    Handle handle(::CreateFileW(wide(target.path), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            return failure(error);
        target.exists = false;
        return {true, {}, {}};
    }
    BY_HANDLE_FILE_INFORMATION info {};
    const QString reason = not_regular_reason(handle.get(), info);
    if (!reason.isEmpty())
        return {false, reason, {}};
    target.exists = true;
    target.links = info.nNumberOfLinks;
    target.read_only = info.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
    // Replacing deletes the old file, which a program that holds it open without allowing
    // that forbids. Asked here, that ends the save before a byte is written, in the system's
    // plain words rather than ReplaceFileW's "Unable to remove the file to be replaced". A
    // file with several names is written in place instead, which deletes nothing.
    if (target.links <= 1
        && !Handle(::CreateFileW(wide(target.path), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr))
                .valid())
        return failure(::GetLastError());
    // The final path, in the \\?\ form, is where the content really lives.
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    const DWORD needed = ::GetFinalPathNameByHandleW(handle.get(), nullptr, 0, flags);
    if (needed > 0) {
        QString final_path(qsizetype(needed), Qt::Uninitialized);
        const DWORD length = ::GetFinalPathNameByHandleW(
            handle.get(), reinterpret_cast<wchar_t *>(final_path.data()), needed, flags);
        if (length > 0 && length < needed) {
            final_path.truncate(length);
            target.path = final_path;
        }
    }
    return {true, {}, {}};
}

DWORD write_all(HANDLE handle, const char *bytes, qint64 left)
{
    while (left > 0) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes, DWORD(std::min<qint64>(left, MAX_IO_CHUNK)), &written,
                         nullptr))
            return ::GetLastError();
        if (written == 0)  // no progress and no reason given: never loop on it
            return ERROR_WRITE_FAULT;
        bytes += written;
        left -= qint64(written);
    }
    return ERROR_SUCCESS;
}

// Writes every piece of `source` to the open file, counting them in `written`; stops with
// ERROR_DISK_FULL once `stop_at` bytes are written, when that is not negative (see
// stop_next_in_place_write_after). Returns ERROR_CANCELLED when the source stopped.
DWORD write_from(HANDLE handle, WriteSource &source, qint64 &written, qint64 stop_at = -1)
{
    written = 0;
    QByteArrayView piece;
    while (source.next(piece)) {
        if (stop_at >= 0 && written + piece.size() > stop_at) {
            const DWORD error = write_all(handle, piece.data(), stop_at - written);
            return error ? error : ERROR_DISK_FULL;
        }
        if (const DWORD error = write_all(handle, piece.data(), piece.size()))
            return error;
        written += piece.size();
    }
    return source.stopped() ? ERROR_CANCELLED : ERROR_SUCCESS;
}

WriteResult stopped_result()
{
    return {false, {}, {}, true};
}

QString random_part()
{
    const quint32 random = QRandomGenerator::system()->generate();
    return QString::number(random, 16).rightJustified(RANDOM_PART_DIGITS, u'0');
}

// The part of the document's name that Quillet's own names beside it carry.
QString name_stem(const QString &name)
{
    return name.left(MAX_TEMP_STEM);
}

QString leftover_prefix(const QString &folder, const QString &name)
{
    return folder + QLatin1String("\\.") + name_stem(name) + u'.';
}

// A path as a message names it, without the \\?\ form.
QString shown_path(const QString &path)
{
    if (path.startsWith(QLatin1String(LONG_UNC_PREFIX)))
        return QLatin1String("\\\\") + path.mid(int(qstrlen(LONG_UNC_PREFIX)));
    if (path.startsWith(QLatin1String(LONG_PREFIX)))
        return path.mid(int(qstrlen(LONG_PREFIX)));
    return path;
}

// A file of Quillet's own beside a document (the new content, or a backup copy of the old).
// While it is written it is open sharing nothing, so that no other save's cleanup can take
// it; it is closed and removed on every path that does not keep it.
class OwnFile {
public:
    OwnFile() = default;
    OwnFile(const OwnFile &) = delete;
    OwnFile &operator=(const OwnFile &) = delete;
    ~OwnFile()
    {
        _handle.close();
        if (!_path.isEmpty())
            ::DeleteFileW(wide(_path));
    }

    // Creates a fresh file named `prefix` + random part + TEMP_SUFFIX; CREATE_NEW means it
    // never touches another file.
    DWORD create(const QString &prefix)
    {
        for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
            const QString candidate =
                long_path_ready(prefix + random_part() + QLatin1String(TEMP_SUFFIX));
            const HANDLE handle =
                ::CreateFileW(wide(candidate), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE) {
                _handle.reset(handle);
                _path = candidate;
                return ERROR_SUCCESS;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                return error;
        }
        return ERROR_FILE_EXISTS;
    }

    DWORD flush_and_close()
    {
        if (!::FlushFileBuffers(_handle.get()))
            return ::GetLastError();
        return _handle.close() ? ERROR_SUCCESS : ::GetLastError();
    }

    // Gives the closed file a name of its own that no cleanup removes, `prefix` + random
    // part + `suffix`, never over an existing file, and opens it again for reading.
    DWORD rename_kept(const QString &prefix, const char *suffix)
    {
        for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
            const QString candidate =
                long_path_ready(prefix + random_part() + QLatin1String(suffix));
            if (!::MoveFileExW(wide(_path), wide(candidate), MOVEFILE_WRITE_THROUGH)) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                    continue;
                return error;
            }
            _path = candidate;
            _handle.reset(::CreateFileW(wide(_path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            return _handle.valid() ? ERROR_SUCCESS : ::GetLastError();
        }
        return ERROR_FILE_EXISTS;
    }

    HANDLE handle() const { return _handle.get(); }
    const QString &path() const { return _path; }

    // Called once the file has taken the target's place, or must stay, so nothing is
    // removed.
    void release() { _path.clear(); }

private:
    Handle _handle;
    QString _path;
};

// What the file at `path` is now, after following symlinks; false when there is none.
bool file_information(const QString &path, BY_HANDLE_FILE_INFORMATION &info)
{
    if (path.isEmpty())
        return false;
    // No access asked for: looking at the file must not stop another program's work.
    Handle handle(::CreateFileW(wide(native_path(path)), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    return handle.valid() && ::GetFileInformationByHandle(handle.get(), &info);
}

quint64 ticks(const FILETIME &time)
{
    return (quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A leftover of this document's saves is named exactly "." + the stem + "." + 8 lowercase
// hexadecimal digits + TEMP_SUFFIX, the name OwnFile::create gives; nothing else is one.
bool is_leftover_name(const QString &name, const QString &stem)
{
    const qsizetype digits_at = 1 + stem.size() + 1;
    const QLatin1String suffix(TEMP_SUFFIX);
    if (name.size() != digits_at + RANDOM_PART_DIGITS + suffix.size() || name[0] != u'.'
        || QStringView(name).mid(1, stem.size()) != stem || name[digits_at - 1] != u'.'
        || !name.endsWith(suffix))
        return false;
    for (qsizetype i = digits_at; i < digits_at + RANDOM_PART_DIGITS; ++i) {
        const QChar c = name[i];
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// Removes from `folder` what earlier saves of the file `name` left when they were cut off
// (killed, or the machine stopped): their new content, or a backup copy not yet complete.
// The rule: a save keeps its own file open sharing nothing while it writes it, and closes it
// only for the moment before it takes the document's place (or is renamed, for a backup), so
// a leftover is a file that can be opened exclusively and was last written more than
// LEFTOVER_MIN_AGE ago. Only a plain file whose name matches is_leftover_name exactly is
// removed; anything else stays. A complete backup copy carries another name
// (BACKUP_SUFFIX) and is never removed here, as after a crash in the middle of writing the
// document it holds the only good copy.
void remove_leftovers(const QString &folder, const QString &name)
{
    const QString stem = name_stem(name);
    WIN32_FIND_DATAW found {};
    const HANDLE search = ::FindFirstFileExW(
        wide(long_path_ready(leftover_prefix(folder, name) + u'*')), FindExInfoBasic, &found,
        FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const QString entry = QString::fromWCharArray(found.cFileName);
        if (!is_leftover_name(entry, stem)
            || (found.dwFileAttributes
                & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        // Sharing nothing: it opens only when no other handle is open on it.
        const Handle file(::CreateFileW(wide(long_path_ready(folder + u'\\' + entry)),
                                        DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION info {};
        if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info)
            || (info.dwFileAttributes
                & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        FILETIME now {};
        ::GetSystemTimeAsFileTime(&now);
        if (ticks(now) < ticks(info.ftLastWriteTime) + LEFTOVER_MIN_AGE)
            continue;
        FILE_DISPOSITION_INFO dispose {};
        dispose.DeleteFile = TRUE;
        ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

// Copies everything from `from`'s position on to `to`'s, with the count in `copied`.
DWORD copy_all(HANDLE from, HANDLE to, qint64 &copied)
{
    QByteArray buffer(qsizetype(COPY_CHUNK), Qt::Uninitialized);
    copied = 0;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(from, buffer.data(), COPY_CHUNK, &got, nullptr))
            return ::GetLastError();
        if (got == 0)
            return ERROR_SUCCESS;
        if (const DWORD error = write_all(to, buffer.constData(), qint64(got)))
            return error;
        copied += qint64(got);
    }
}

DWORD rewind(HANDLE handle)
{
    LARGE_INTEGER start {};
    return ::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) ? ERROR_SUCCESS
                                                                  : ::GetLastError();
}

// See stop_next_in_place_write_after; negative when no test asked for it.
qint64 g_in_place_write_stop = -1;

// Writes the source's bytes over the start of the open file and ends it there, on disk.
DWORD overwrite(HANDLE handle, WriteSource &source)
{
    if (const DWORD error = rewind(handle))
        return error;
    qint64 written = 0;
    if (const DWORD error =
            write_from(handle, source, written, std::exchange(g_in_place_write_stop, -1)))
        return error;
    // The last moment at which stopping leaves the file as it was, once put back.
    if (source.stopped())
        return ERROR_CANCELLED;
    if (!::SetEndOfFile(handle) || !::FlushFileBuffers(handle))
        return ::GetLastError();
    return ERROR_SUCCESS;
}

// Writes the backup copy back into the document, cuts it to the old length and gives it its
// old times, so that it is the file it was to whoever compares them.
DWORD put_back(HANDLE backup, HANDLE document, qint64 size,
               const BY_HANDLE_FILE_INFORMATION &old)
{
    qint64 copied = 0;
    if (const DWORD error = rewind(backup))
        return error;
    if (const DWORD error = rewind(document))
        return error;
    if (const DWORD error = copy_all(backup, document, copied))
        return error;
    if (copied != size)
        return ERROR_READ_FAULT;
    if (!::SetEndOfFile(document))
        return ::GetLastError();
    // The content is back either way.
    ::SetFileTime(document, &old.ftCreationTime, &old.ftLastAccessTime, &old.ftLastWriteTime);
    if (!::FlushFileBuffers(document))
        return ::GetLastError();
    return ERROR_SUCCESS;
}

// Where a backup copy goes when the document's folder cannot take it: a folder in the
// user's cache folder. The folder's path is in `folder` either way, for the message.
DWORD cache_backup_folder(QString &folder)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    folder = native_path(cache + u'/' + QLatin1String(BACKUP_CACHE_FOLDER));
    if (cache.isEmpty())
        return ERROR_PATH_NOT_FOUND;
    return QDir().mkpath(QDir::fromNativeSeparators(shown_path(folder))) ? ERROR_SUCCESS
                                                                         : ERROR_ACCESS_DENIED;
}

// Writes the source's bytes into the existing file, for a file with several names, which a new
// file would split: a complete backup copy of the old content is on disk, under its kept name,
// before the first byte of the document changes, and any failure after that writes it back;
// it goes once the new content is on disk. Attributes and the security descriptor stay, as
// the file does.
WriteResult write_in_place(const Target &target, WriteSource &source)
{
    const QString why_not_replaced = QString::fromLatin1(HARD_LINKS_TEXT)
                                         .arg(target.name, QString::number(target.links));
    const auto refused = [&](const QString &why_not_in_place) {
        return WriteResult{false, not_replaceable_text(why_not_replaced, target.name,
                                                       why_not_in_place),
                           {}};
    };
    // Windows refuses to write a read-only file; asked here, Wine refuses it too when it
    // runs as root, whom the file system lets write anything.
    if (target.read_only)
        return refused(QString::fromLatin1(FILE_NOT_WRITABLE_TEXT)
                           .arg(target.name, error_text(ERROR_ACCESS_DENIED)));
    // Others may go on reading it meanwhile, as they may read a file being replaced.
    const Handle document(::CreateFileW(wide(target.path), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!document.valid())
        return refused(
            QString::fromLatin1(FILE_NOT_WRITABLE_TEXT).arg(target.name, last_error_text()));

    // Beside the document where its folder may be written, else in the cache folder.
    OwnFile backup;
    QString place = target.folder;
    DWORD error = backup.create(leftover_prefix(place, target.name));
    QString places = shown_path(place);
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) {
        error = cache_backup_folder(place);
        if (!error) {
            remove_leftovers(place, target.name);
            error = backup.create(leftover_prefix(place, target.name));
        }
        places += QLatin1String(" or ") + shown_path(place);
    }
    qint64 old_size = 0;
    // The times a failure puts back with the content.
    BY_HANDLE_FILE_INFORMATION old {};
    ::GetFileInformationByHandle(document.get(), &old);
    if (!error)
        error = copy_all(document.get(), backup.handle(), old_size);
    if (!error)
        error = backup.flush_and_close();
    if (!error)
        error = backup.rename_kept(place + u'\\' + name_stem(target.name) + u'.',
                                   BACKUP_SUFFIX);
    if (error)
        return refused(QString::fromLatin1(NO_BACKUP_TEXT).arg(places, error_text(error)));

    if (source.stopped())
        return stopped_result(); // nothing written yet; the copy goes with `backup`
    if (const DWORD failed = overwrite(document.get(), source)) {
        const DWORD restore_error = put_back(backup.handle(), document.get(), old_size, old);
        if (restore_error)
            backup.release();  // the only good copy now
        if (failed == ERROR_CANCELLED && !restore_error)
            return stopped_result();
        return {false,
                in_place_failure_text(error_text(failed),
                                      restore_error ? error_text(restore_error) : QString(),
                                      shown_path(backup.path())),
                {}};
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (!::GetFileInformationByHandle(document.get(), &info))
        return failure(::GetLastError());
    return {true, {}, stamp_from(info)};
}

} // namespace

FileStamp file_stamp(const QString &path)
{
    BY_HANDLE_FILE_INFORMATION info {};
    return file_information(path, info) ? stamp_from(info) : FileStamp();
}

bool may_write_file(const QString &path)
{
    BY_HANDLE_FILE_INFORMATION info {};
    return !file_information(path, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
           || !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

InputFile::~InputFile()
{
    if (_handle != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(_handle));
}

bool InputFile::open(const QString &path)
{
    const QString native = native_path(path);
    // Sharing everything: another program may go on writing, renaming or deleting the file
    // (a log being written, say), and the read takes what is there.
    const HANDLE handle =
        ::CreateFileW(wide(native), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A folder cannot be opened as a file: the system calls that "Access is denied".
        _error = error == ERROR_ACCESS_DENIED && is_folder(native)
                     ? QLatin1String(IS_A_DIRECTORY_TEXT)
                     : error_text(error);
        return false;
    }
    _handle = reinterpret_cast<std::intptr_t>(handle);
    BY_HANDLE_FILE_INFORMATION info {};
    _error = not_regular_reason(handle, info);
    if (!_error.isEmpty())
        return false;
    _stamp = stamp_from(info);
    _size = _stamp.size;
    return true;
}

FileStamp InputFile::current_stamp()
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(_handle), &info)) {
        _error = last_error_text();
        return {};
    }
    return stamp_from(info);
}

qint64 InputFile::read(char *buffer, qint64 want)
{
    DWORD got = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(_handle), buffer,
                    DWORD(std::min(want, MAX_IO_CHUNK)), &got, nullptr)) {
        _error = last_error_text();
        return -1;
    }
    return qint64(got);
}

qint64 available_memory()
{
    MEMORYSTATUSEX status {};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status))
        return -1;
    return qint64(status.ullAvailPhys);
}

void ignore_file_size_signal()
{
    // Windows has no such signal: a write past a quota simply fails with an error.
}

void stop_next_in_place_write_after(qint64 bytes)
{
    g_in_place_write_stop = bytes;
}

WriteResult write_file_atomically(const QString &path, WriteSource &source)
{
    if (path.isEmpty())
        return failure(ERROR_PATH_NOT_FOUND);

    Target target;
    if (const WriteResult refused = resolve_target(path, target); !refused.ok)
        return refused;
    const qsizetype slash = target.path.lastIndexOf(u'\\');
    target.folder = target.path.left(slash);
    target.name = target.path.mid(slash + 1);

    // First, so that a disk filled by them has the room back for this save.
    remove_leftovers(target.folder, target.name);
    // A new file would split the names; everything else ReplaceFileW carries over.
    if (target.links > 1)
        return write_in_place(target, source);

    OwnFile temp;
    if (const DWORD error = temp.create(leftover_prefix(target.folder, target.name)))
        return failure(error);
    qint64 written = 0;
    if (const DWORD error = write_from(temp.handle(), source, written))
        return error == ERROR_CANCELLED ? stopped_result() : failure(error);
    if (const DWORD error = temp.flush_and_close())
        return failure(error);
    // The last moment at which stopping leaves the old file untouched.
    if (source.stopped())
        return stopped_result();

    if (target.exists) {
        // Keeps the old file's attributes, security descriptor and creation time. Where they
        // cannot be carried over (a file of another owner, say), the new one has the folder's
        // defaults, and the text is saved all the same.
        if (!::ReplaceFileW(wide(target.path), wide(temp.path()), nullptr,
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return failure(::GetLastError());
    } else if (!::MoveFileExW(wide(temp.path()), wide(target.path),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return failure(::GetLastError());
    }
    temp.release();
    return {true, {}, file_stamp(target.path)};
}

} // namespace quillet
