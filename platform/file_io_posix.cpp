// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_io.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Plain POSIX calls rather than QFile and QSaveFile: QFile opens a named pipe and waits for a
// writer, QSaveFile gives the new file to the saving user instead of keeping the old owner
// and group, and when a write stops short neither has a reason to report.

namespace quillet {
namespace {

// strerror_r comes in two flavours (GNU returns the text, XSI fills the buffer).
[[maybe_unused]] QString error_text_from(int, const char *buffer)
{
    return QString::fromLocal8Bit(buffer);
}
[[maybe_unused]] QString error_text_from(const char *text, const char *)
{
    return QString::fromLocal8Bit(text);
}

QString error_text(int error)
{
    char buffer[256] = {};
    return error_text_from(strerror_r(error, buffer, sizeof buffer), buffer);
}

QString not_regular_text(mode_t mode)
{
    if (S_ISDIR(mode))
        return QLatin1String(IS_A_DIRECTORY_TEXT);
    if (S_ISFIFO(mode))
        return QLatin1String(NAMED_PIPE_TEXT);
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QLatin1String(DEVICE_TEXT);
    return QLatin1String(NOT_REGULAR_TEXT);
}

// The kernel gives up on a chain of symlinks after the same number of hops.
constexpr int MAX_LINK_HOPS = 40;
// Linux moves at most about 2 GiB per read() or write(); asking for more only invites short
// counts.
constexpr qsizetype MAX_IO_CHUNK = qsizetype(1) << 30;
// Leaves room for the dot, the random part and the suffix within one name.
constexpr qsizetype MAX_TEMP_STEM = NAME_MAX - 16;
constexpr int TEMP_NAME_TRIES = 100;

WriteResult failure(int error_code)
{
    return {false, error_text(error_code), {}};
}

struct Target {
    QByteArray path;  // the file that holds the content, after following symlinks
    bool exists = false;
    struct stat st {};
};

// Follows symlinks to the file itself, so that the link stays a link; a dangling link's
// target is where the new file goes. Returns 0 or an errno value.
int resolve_target(QByteArray path, Target &target)
{
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            if (errno != ENOENT)
                return errno;
            target.path = path;
            target.exists = false;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            target.path = path;
            target.exists = true;
            target.st = st;
            return 0;
        }
        if (hops == MAX_LINK_HOPS)
            return ELOOP;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            return errno;
        if (length == link.size())
            return ENAMETOOLONG;
        link.truncate(length);
        // A relative link is relative to the folder that holds the link.
        path = link.startsWith('/') ? link : path.left(path.lastIndexOf('/') + 1) + link;
    }
}

int write_all(int fd, const char *bytes, qsizetype left)
{
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(std::min(left, MAX_IO_CHUNK)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)  // no progress and no reason given: never loop on it
            return EIO;
        bytes += written;
        left -= written;
    }
    return 0;
}

int sync_fd(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// The temporary file: closed and removed on every path that does not rename it into place.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile()
    {
        if (_fd >= 0)
            ::close(_fd);
        if (!_path.isEmpty())
            ::unlink(_path.constData());
    }

    // Creates a fresh file beside the target; O_EXCL means it never touches another file.
    int create(const QByteArray &folder_prefix, const QByteArray &name, mode_t mode)
    {
        const QByteArray stem = folder_prefix + '.' + name.left(MAX_TEMP_STEM) + '.';
        for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
            const quint32 random = QRandomGenerator::system()->generate();
            const QByteArray candidate =
                stem + QByteArray::number(random, 16).rightJustified(8, '0') + ".tmp";
            const int fd = ::open(candidate.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0) {
                _fd = fd;
                _path = candidate;
                return 0;
            }
            if (errno != EEXIST && errno != EINTR)
                return errno;
        }
        return EEXIST;
    }

    int fd() const { return _fd; }
    const QByteArray &path() const { return _path; }

    int close()
    {
        const int result = ::close(_fd);
        _fd = -1;
        // After EINTR the descriptor is gone on Linux and the data was already synced.
        return result != 0 && errno != EINTR ? errno : 0;
    }

    // Called once the file has been renamed into place, so nothing is removed.
    void release() { _path.clear(); }

private:
    int _fd = -1;
    QByteArray _path;
};

FileStamp stamp_from(const struct stat &st)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.size = st.st_size;
    stamp.modified_ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.file_id = quint64(st.st_ino);
    stamp.device = quint64(st.st_dev);
    return stamp;
}

// Makes the rename itself durable; the save has already succeeded, so errors are ignored.
void sync_folder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    sync_fd(fd);
    ::close(fd);
}

} // namespace

FileStamp file_stamp(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return stamp_from(st);
}

bool may_write_file(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (path.isEmpty() || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    // The effective user's rights, ACLs and read-only mounts included.
    if (::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) == 0)
        return true;
    return errno != EACCES && errno != EPERM && errno != EROFS;
}

InputFile::~InputFile()
{
    if (_handle >= 0)
        ::close(int(_handle));
}

bool InputFile::open(const QString &path)
{
    const QByteArray native_path = QFile::encodeName(path);
    int fd;
    do {
        // Non-blocking so that opening a FIFO with no writer returns at once.
        fd = ::open(native_path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        _error = error_text(errno);
        return false;
    }
    _handle = fd;

    struct stat info;
    if (::fstat(fd, &info) != 0) {
        _error = error_text(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        _error = not_regular_text(info.st_mode);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    _size = info.st_size;
    _stamp = stamp_from(info);
    return true;
}

qint64 InputFile::read(char *buffer, qint64 want)
{
    for (;;) {
        const ssize_t got =
            ::read(int(_handle), buffer, size_t(std::min<qint64>(want, MAX_IO_CHUNK)));
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            _error = error_text(errno);
            return -1;
        }
    }
}

qint64 available_memory()
{
    std::FILE *file = std::fopen("/proc/meminfo", "re");
    if (!file)
        return -1;
    qint64 result = -1;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) {
            result = qint64(kib) * 1024;
            break;
        }
    }
    std::fclose(file);
    return result;
}

void ignore_file_size_signal()
{
    // Under a shell's file-size limit the kernel ends the process on a write that crosses it.
    ::signal(SIGXFSZ, SIG_IGN);
}

WriteResult write_file_atomically(const QString &path, QByteArrayView data)
{
    if (path.isEmpty())
        return failure(ENOENT);

    Target target;
    if (const int error = resolve_target(QFile::encodeName(path), target))
        return failure(error);
    if (target.exists && S_ISDIR(target.st.st_mode))
        return failure(EISDIR);
    if (target.exists && !S_ISREG(target.st.st_mode))
        return {false, QLatin1String(NOT_REGULAR_TEXT), {}};

    const qsizetype slash = target.path.lastIndexOf('/');
    const QByteArray name = target.path.mid(slash + 1);
    if (name.isEmpty())  // "folder/": names a directory, not a file
        return failure(EISDIR);
    const QByteArray folder_prefix = target.path.left(slash + 1);
    const QByteArray folder = slash < 0 ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : target.path.left(slash);

    // A new file gets 0666 less the umask from open() itself; a replacement starts private
    // and takes the old file's mode below.
    TempFile temp;
    const mode_t create_mode = target.exists ? 0600 : 0666;
    if (const int error = temp.create(folder_prefix, name, create_mode))
        return failure(error);

    if (const int error = write_all(temp.fd(), data.data(), data.size()))
        return failure(error);
    if (target.exists) {
        // Owner before mode: a change of owner clears the set-id bits.
        if (::fchown(temp.fd(), target.st.st_uid, target.st.st_gid) != 0 && errno != EPERM)
            return failure(errno);
        // EPERM/ENOTSUP: a file system without Unix modes; it gives every file the same.
        if (::fchmod(temp.fd(), target.st.st_mode & 07777) != 0 && errno != EPERM
            && errno != ENOTSUP)
            return failure(errno);
    }
    if (const int error = sync_fd(temp.fd()))
        return failure(error);
    // Nothing writes to it after this, so this is what the saved file is.
    struct stat written {};
    if (::fstat(temp.fd(), &written) != 0)
        return failure(errno);
    if (const int error = temp.close())
        return failure(error);
    if (::rename(temp.path().constData(), target.path.constData()) != 0)
        return failure(errno);
    temp.release();

    sync_folder(folder);
    return {true, {}, stamp_from(written)};
}

} // namespace quillet
