// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_io.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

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
    // Replacing deletes the old file, which a program that holds it open without allowing
    // that forbids. Asked here, that ends the save before a byte is written, in the system's
    // plain words rather than ReplaceFileW's "Unable to remove the file to be replaced".
    if (!Handle(::CreateFileW(wide(target.path), DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr))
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

// The temporary file: closed and removed on every path that does not move it into place.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile()
    {
        _handle.close();
        if (!_path.isEmpty())
            ::DeleteFileW(wide(_path));
    }

    // Creates a fresh file beside the target; CREATE_NEW means it never touches another file.
    DWORD create(const QString &folder, const QString &name)
    {
        const QString stem = folder + QLatin1String("\\.") + name.left(MAX_TEMP_STEM) + u'.';
        for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
            const quint32 random = QRandomGenerator::system()->generate();
            const QString candidate = long_path_ready(
                stem + QString::number(random, 16).rightJustified(8, u'0')
                + QLatin1String(".tmp"));
            const HANDLE handle = ::CreateFileW(wide(candidate), GENERIC_WRITE, 0, nullptr,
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

    DWORD write_all(const char *bytes, qsizetype left)
    {
        while (left > 0) {
            DWORD written = 0;
            if (!::WriteFile(_handle.get(), bytes, DWORD(std::min<qint64>(left, MAX_IO_CHUNK)),
                             &written, nullptr))
                return ::GetLastError();
            if (written == 0)  // no progress and no reason given: never loop on it
                return ERROR_WRITE_FAULT;
            bytes += written;
            left -= qsizetype(written);
        }
        return ERROR_SUCCESS;
    }

    DWORD flush_and_close()
    {
        if (!::FlushFileBuffers(_handle.get()))
            return ::GetLastError();
        return _handle.close() ? ERROR_SUCCESS : ::GetLastError();
    }

    const QString &path() const { return _path; }

    // Called once the file has taken the target's place, so nothing is removed.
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

WriteResult write_file_atomically(const QString &path, QByteArrayView data)
{
    if (path.isEmpty())
        return failure(ERROR_PATH_NOT_FOUND);

    Target target;
    if (const WriteResult refused = resolve_target(path, target); !refused.ok)
        return refused;
    const qsizetype slash = target.path.lastIndexOf(u'\\');
    const QString folder = target.path.left(slash);
    const QString name = target.path.mid(slash + 1);

    TempFile temp;
    if (const DWORD error = temp.create(folder, name))
        return failure(error);
    if (const DWORD error = temp.write_all(data.data(), data.size()))
        return failure(error);
    if (const DWORD error = temp.flush_and_close())
        return failure(error);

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
