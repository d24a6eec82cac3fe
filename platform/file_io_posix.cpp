// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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
// Leaves room for the dots, the random part and the longer suffix within one name.
constexpr qsizetype MAX_TEMP_STEM = NAME_MAX - 16;
constexpr int TEMP_NAME_TRIES = 100;
// What a backup copy is read and written in.
constexpr qsizetype COPY_CHUNK = qsizetype(1) << 20;
// An attribute list or value may change between asking its size and reading it.
constexpr int ATTRIBUTE_READ_TRIES = 5;

WriteResult failure(int error_code)
{
    return {false, error_text(error_code), {}};
}

struct Target {
    QByteArray path;  // the file that holds the content, after following symlinks
    bool exists = false;
    struct stat st {};
    QByteArray folder;  // the folder that holds it, and its name there
    QByteArray name;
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

// Writes every piece of `source` to fd, counting them in `written`. Returns 0, an errno
// value, or ECANCELED when the source stopped.
int write_from(int fd, WriteSource &source, qint64 &written)
{
    written = 0;
    QByteArrayView piece;
    while (source.next(piece)) {
        if (const int error = write_all(fd, piece.data(), piece.size()))
            return error;
        written += piece.size();
    }
    return source.stopped() ? ECANCELED : 0;
}

WriteResult stopped_result()
{
    return {false, {}, {}, true};
}

int sync_fd(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

QByteArray random_part()
{
    const quint32 random = QRandomGenerator::system()->generate();
    return QByteArray::number(random, 16).rightJustified(RANDOM_PART_DIGITS, '0');
}

// The part of the document's name that Quillet's own names beside it carry.
QByteArray name_stem(const QByteArray &name)
{
    return name.left(MAX_TEMP_STEM);
}

QByteArray leftover_prefix(const QByteArray &folder, const QByteArray &name)
{
    return folder + "/." + name_stem(name) + '.';
}

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the lock that marks a file as held by a running save (see remove_leftovers), and
// checks that its name still leads to it: false when another save's cleanup took it between
// its creation and now. Where the file system has no such locks, cleanups cannot take them
// either and leave every file alone.
bool lock_own_file(int fd, const QByteArray &path)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return false;
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0
           && same_file(opened, named);
}

// A file of Quillet's own beside a document (the new content, or a backup copy of the old):
// locked while it exists, and closed and removed on every path that does not keep it.
class OwnFile {
public:
    OwnFile() = default;
    OwnFile(const OwnFile &) = delete;
    OwnFile &operator=(const OwnFile &) = delete;
    ~OwnFile()
    {
        // Removed before it is closed, so that its lock holds until its name is gone.
        if (!_path.isEmpty())
            ::unlink(_path.constData());
        if (_fd >= 0)
            ::close(_fd);
    }

    // Creates a fresh file named `prefix` + random part + TEMP_SUFFIX; O_EXCL means it never
    // touches another file.
    int create(const QByteArray &prefix, mode_t mode)
    {
        for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
            const QByteArray candidate = prefix + random_part() + TEMP_SUFFIX;
            const int fd = ::open(candidate.constData(),
                                  O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0) {
                if (errno != EEXIST && errno != EINTR)
                    return errno;
                continue;
            }
            if (lock_own_file(fd, candidate)) {
                _fd = fd;
                _path = candidate;
                return 0;
            }
            ::close(fd);  // the cleanup that took it removes it
        }
        return EEXIST;
    }

    // Gives the file a name of its own that no cleanup removes: `prefix` + random part +
    // `suffix`, never over an existing file.
    int rename_kept(const QByteArray &prefix, const char *suffix)
    {
        for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
            const QByteArray candidate = prefix + random_part() + suffix;
            if (::renameat2(AT_FDCWD, _path.constData(), AT_FDCWD, candidate.constData(),
                            RENAME_NOREPLACE)
                == 0) {
                _path = candidate;
                return 0;
            }
            if (errno == EEXIST)
                continue;
            // A file system that cannot refuse to replace: a name that is free now will do.
            if (errno != EINVAL && errno != ENOSYS)
                return errno;
            struct stat st {};
            if (::lstat(candidate.constData(), &st) == 0)
                continue;
            if (::rename(_path.constData(), candidate.constData()) != 0)
                return errno;
            _path = candidate;
            return 0;
        }
        return EEXIST;
    }

    int fd() const { return _fd; }
    const QByteArray &path() const { return _path; }

    // Called once the file has taken the document's place, or must stay, so nothing is
    // removed. It stays open (and locked) until this object goes.
    void release() { _path.clear(); }

private:
    int _fd = -1;
    QByteArray _path;
};

// A descriptor that is closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    int get() const { return _fd; }

private:
    int _fd;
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

// Makes a rename in the folder durable. Returns 0 or an errno value.
int sync_folder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = sync_fd(fd);
    ::close(fd);
    return error;
}

// A leftover of this document's saves is named exactly "." + the stem + "." + 8 lowercase
// hexadecimal digits + TEMP_SUFFIX, the name OwnFile::create gives; nothing else is one.
bool is_leftover_name(const char *entry, const QByteArray &stem)
{
    const QByteArray name = QByteArray::fromRawData(entry, qsizetype(std::strlen(entry)));
    const qsizetype digits_at = 1 + stem.size() + 1;
    const qsizetype suffix_size = qsizetype(std::strlen(TEMP_SUFFIX));
    if (name.size() != digits_at + RANDOM_PART_DIGITS + suffix_size || name[0] != '.'
        || name.mid(1, stem.size()) != stem || name[digits_at - 1] != '.'
        || !name.endsWith(TEMP_SUFFIX))
        return false;
    for (qsizetype i = digits_at; i < digits_at + RANDOM_PART_DIGITS; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Removes from `folder` what earlier saves of the file `name` left when they were cut off
// (killed, or the machine stopped): their new content, or a backup copy not yet complete.
// The rule: a save holds an exclusive flock on its own file from just after creating it
// until its name is gone (taken the document's place, or removed), so a file whose lock can
// be taken belongs to no running save. Only a regular file whose name matches
// is_leftover_name exactly and that can be opened and locked is removed; anything else stays,
// whoever made it. A backup copy carries such a name only until it is complete, while the
// document has not been touched yet; then it is renamed (BACKUP_SUFFIX) and never removed
// here, as after a crash in the middle of writing the document it holds the only good copy.
void remove_leftovers(const QByteArray &folder, const QByteArray &name)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const int dir_fd = ::dirfd(dir);
    const QByteArray stem = name_stem(name);
    while (const dirent *entry = ::readdir(dir)) {
        struct stat named {};
        if (!is_leftover_name(entry->d_name, stem)
            || ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(named.st_mode))
            continue;
        const Descriptor file(::openat(dir_fd, entry->d_name,
                                       O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat opened {};
        // The name must still lead to the file that was locked, once the lock is held.
        if (file.get() >= 0 && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0
            && ::fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode)
            && ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0
            && same_file(opened, named))
            ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Reads an extended attribute list or value with `read(buffer, size)`, one of the *xattr
// calls. False with errno set when it fails; a file system without attributes has none.
template <typename Read>
bool read_attribute(Read read, QByteArray &out)
{
    for (int attempt = 0; attempt < ATTRIBUTE_READ_TRIES; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) {
            out.clear();
            return errno == ENOTSUP;
        }
        out.resize(qsizetype(size));
        const ssize_t got = read(out.data(), size_t(out.size()));
        if (got >= 0) {
            out.truncate(qsizetype(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

QList<QByteArray> attribute_names(const QByteArray &list)
{
    QList<QByteArray> names = list.split('\0');
    names.removeAll(QByteArray());
    return names;
}

// What a file may get from its folder rather than from the file it replaces (a default ACL),
// and must then lose again.
bool inherited_attribute(const QByteArray &name)
{
    return name.startsWith("system.posix_acl") || name.startsWith("user.")
           || name.startsWith("trusted.");
}

// Gives the new file the old one's extended attributes, POSIX ACLs among them
// (system.posix_acl_access), and drops those it has and the old one had not. False where one
// cannot be set (a security.* label the saver may not give, say). The old file is read by its
// path, which asks nothing of its permissions for the list.
bool attributes_copied(const QByteArray &from, int to)
{
    const char *old_file = from.constData();
    QByteArray old_list, new_list;
    if (!read_attribute([&](char *b, size_t n) { return ::llistxattr(old_file, b, n); },
                        old_list)
        || !read_attribute([&](char *b, size_t n) { return ::flistxattr(to, b, n); }, new_list))
        return false;
    const QList<QByteArray> old_names = attribute_names(old_list);
    const QList<QByteArray> new_names = attribute_names(new_list);
    for (const QByteArray &name : old_names) {
        const char *key = name.constData();
        QByteArray value, current;
        if (!read_attribute([&](char *b, size_t n) { return ::lgetxattr(old_file, key, b, n); },
                            value))
            return false;
        if (new_names.contains(name)
            && read_attribute([&](char *b, size_t n) { return ::fgetxattr(to, key, b, n); },
                              current)
            && current == value)
            continue;
        if (::fsetxattr(to, key, value.constData(), size_t(value.size()), 0) != 0)
            return false;
    }
    for (const QByteArray &name : new_names) {
        if (!old_names.contains(name) && inherited_attribute(name)
            && ::fremovexattr(to, name.constData()) != 0)
            return false;
    }
    return true;
}

// Gives the new file the old one's owner and group; false where the saver may not.
bool owner_restored(int fd, const struct stat &old)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid)
        return true;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    // A network file system may take the call and keep an owner of its own.
    return ::fstat(fd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid;
}

// Why a new file cannot take the old one's place without changing what the file is.
enum class Obstacle { none, folder, links, owner, attributes };

// A folder as a message names it: in full, even when the save was given a relative path.
QString shown_folder(const QByteArray &folder)
{
    return QFileInfo(QFile::decodeName(folder)).absoluteFilePath();
}

QString obstacle_text(Obstacle obstacle, const Target &target)
{
    const QString name = QFile::decodeName(target.name);
    switch (obstacle) {
    case Obstacle::folder:
        return QString::fromLatin1(FOLDER_NOT_WRITABLE_TEXT).arg(shown_folder(target.folder));
    case Obstacle::links:
        return QString::fromLatin1(HARD_LINKS_TEXT)
            .arg(name, QString::number(quint64(target.st.st_nlink)));
    case Obstacle::owner:
        return QString::fromLatin1(OWNER_NOT_KEPT_TEXT).arg(name);
    case Obstacle::attributes:
    case Obstacle::none:
        break;
    }
    return QString::fromLatin1(ATTRIBUTES_NOT_KEPT_TEXT).arg(name);
}

// Writes the source's bytes to a new file beside the target that then takes its place.
// Returns nothing, with `obstacle` set, when that new file could not be what the old one is.
std::optional<WriteResult> replace_by_rename(const Target &target, WriteSource &source,
                                             Obstacle &obstacle)
{
    // A new file gets 0666 less the umask from open() itself; a replacement starts private
    // and takes the old file's mode below.
    OwnFile temp;
    const mode_t create_mode = target.exists ? 0600 : 0666;
    if (const int error = temp.create(leftover_prefix(target.folder, target.name), create_mode)) {
        if (target.exists && (error == EACCES || error == EPERM)) {
            obstacle = Obstacle::folder;
            return std::nullopt;
        }
        return failure(error);
    }
    // Writing changes neither owner nor group: asked before the bytes, so that a save that
    // cannot keep them does not write them twice.
    if (target.exists && !owner_restored(temp.fd(), target.st)) {
        obstacle = Obstacle::owner;
        return std::nullopt;
    }
    qint64 bytes_written = 0;
    if (const int error = write_from(temp.fd(), source, bytes_written))
        return error == ECANCELED ? stopped_result() : failure(error);
    if (target.exists) {
        // After the bytes, since a write drops a file capability, and before the mode, since
        // a file without write permission takes no user.* attribute from its owner.
        if (!attributes_copied(target.path, temp.fd())) {
            obstacle = Obstacle::attributes;
            return std::nullopt;
        }
        // After the owner too: a change of owner clears the set-id bits. EPERM/ENOTSUP: a
        // file system without Unix modes; it gives every file the same.
        if (::fchmod(temp.fd(), target.st.st_mode & 07777) != 0 && errno != EPERM
            && errno != ENOTSUP)
            return failure(errno);
    }
    if (const int error = sync_fd(temp.fd()))
        return failure(error);
    // The last moment at which stopping leaves the old file untouched.
    if (source.stopped())
        return stopped_result();
    // Nothing writes to it after this, so this is what the saved file is.
    struct stat written {};
    if (::fstat(temp.fd(), &written) != 0)
        return failure(errno);
    // Still open and locked, so no other save's cleanup can take it before it is in place;
    // fsync has reported any write error that closing could.
    if (::rename(temp.path().constData(), target.path.constData()) != 0)
        return failure(errno);
    temp.release();
    // The save has already succeeded; only the rename's durability is at stake.
    sync_folder(target.folder);
    return WriteResult{true, {}, stamp_from(written)};
}

// Copies everything from `from`'s position on to `to`'s. Returns 0 or an errno value, with
// the count in `copied`.
int copy_all(int from, int to, qint64 &copied)
{
    QByteArray buffer(COPY_CHUNK, Qt::Uninitialized);
    copied = 0;
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), size_t(buffer.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        if (const int error = write_all(to, buffer.constData(), got))
            return error;
        copied += got;
    }
}

// Writes the backup copy back into the document, cuts it to the old length and gives it its
// old times, so that it is the file it was to whoever compares them.
int put_back(int backup, int document, const struct stat &old)
{
    qint64 copied = 0;
    if (::lseek(backup, 0, SEEK_SET) != 0 || ::lseek(document, 0, SEEK_SET) != 0)
        return errno;
    if (const int error = copy_all(backup, document, copied))
        return error;
    if (copied != old.st_size)
        return EIO;
    if (::ftruncate(document, old.st_size) != 0)
        return errno;
    const struct timespec times[2] = {old.st_atim, old.st_mtim};
    ::futimens(document, times); // the content is back either way
    return sync_fd(document);
}

// The document opened for one side of the in-place write; -1 with errno set.
int open_document(const Target &target, int access)
{
    // Non-blocking, in case a FIFO has taken the file's place since it was looked at.
    const int fd = ::open(target.path.constData(),
                          access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !same_file(st, target.st))) {
        ::close(fd);
        errno = EAGAIN;  // it was replaced meanwhile: try again
        return -1;
    }
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Where a backup copy goes when the document's folder cannot take it: a private folder in
// the user's cache folder. Returns 0 or an errno value, with the folder's path in `folder`
// either way, for the message.
int cache_backup_folder(QByteArray &folder)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    folder = QFile::encodeName(cache + u'/' + QLatin1String(BACKUP_CACHE_FOLDER));
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return ENOENT;
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// Writes the source's bytes into the existing file, for a file that a new one cannot replace
// without becoming something else (see Obstacle). A complete backup copy of the old content
// is on disk, under its kept name, before the first byte of the document changes, and any
// failure after that writes it back; it goes once the new content is on disk.
WriteResult write_in_place(const Target &target, WriteSource &source, Obstacle obstacle)
{
    const QString name = QFile::decodeName(target.name);
    const auto refused = [&](const QString &why_not_in_place) {
        return WriteResult{false,
                           not_replaceable_text(obstacle_text(obstacle, target), name,
                                                why_not_in_place),
                           {}};
    };
    const Descriptor document(open_document(target, O_WRONLY));
    if (document.get() < 0)
        return refused(QString::fromLatin1(FILE_NOT_WRITABLE_TEXT).arg(name, error_text(errno)));
    const Descriptor old_content(open_document(target, O_RDONLY));
    if (old_content.get() < 0)
        return refused(QString::fromLatin1(FILE_NOT_READABLE_TEXT).arg(name, error_text(errno)));

    // Beside the document where its folder may be written, else in the cache folder.
    OwnFile backup;
    QByteArray place = target.folder;
    QString places;
    int error = EACCES;
    if (obstacle != Obstacle::folder) {
        error = backup.create(leftover_prefix(place, target.name), 0600);
        places = shown_folder(place);
    }
    if (error == EACCES || error == EPERM || error == EROFS) {
        error = cache_backup_folder(place);
        if (!error) {
            remove_leftovers(place, target.name);
            error = backup.create(leftover_prefix(place, target.name), 0600);
        }
        places += (places.isEmpty() ? QString() : QStringLiteral(" or ")) + shown_folder(place);
    }
    qint64 old_size = 0;
    if (!error)
        error = copy_all(old_content.get(), backup.fd(), old_size);
    // What a failure puts back: the copy, with the times of the file it was taken from.
    struct stat old = target.st;
    ::fstat(old_content.get(), &old);
    old.st_size = old_size;
    if (!error)
        error = sync_fd(backup.fd());
    if (!error)
        error = backup.rename_kept(place + '/' + name_stem(target.name) + '.', BACKUP_SUFFIX);
    // The kept name must be on disk before the document changes.
    if (!error)
        error = sync_folder(place);
    if (error)
        return refused(QString::fromLatin1(NO_BACKUP_TEXT).arg(places, error_text(error)));

    if (source.stopped())
        return stopped_result(); // nothing written yet; the copy goes with `backup`
    // Every write is checked: write_all stops at the first that fails or stalls.
    qint64 bytes_written = 0;
    int failed = write_from(document.get(), source, bytes_written);
    if (!failed && source.stopped())
        failed = ECANCELED;
    if (!failed && ::ftruncate(document.get(), bytes_written) != 0)
        failed = errno;
    if (!failed)
        failed = sync_fd(document.get());
    if (failed) {
        const int restore_error = put_back(backup.fd(), document.get(), old);
        if (restore_error)
            backup.release();  // the only good copy now
        if (failed == ECANCELED && !restore_error)
            return stopped_result();
        return {false,
                in_place_failure_text(error_text(failed),
                                      restore_error ? error_text(restore_error) : QString(),
                                      QFile::decodeName(backup.path())),
                {}};
    }
    struct stat written {};
    if (::fstat(document.get(), &written) != 0)
        return failure(errno);
    // A write by another user than root clears the set-id bits; the file keeps its mode.
    if ((written.st_mode & 07777) != (target.st.st_mode & 07777))
        ::fchmod(document.get(), target.st.st_mode & 07777);
    return {true, {}, stamp_from(written)};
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

FileStamp InputFile::current_stamp()
{
    struct stat info {};
    if (::fstat(int(_handle), &info) != 0) {
        _error = error_text(errno);
        return {};
    }
    return stamp_from(info);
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

WriteResult write_file_atomically(const QString &path, WriteSource &source)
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
    target.name = target.path.mid(slash + 1);
    if (target.name.isEmpty())  // "folder/": names a directory, not a file
        return failure(EISDIR);
    target.folder = slash < 0 ? QByteArray(".")
                    : slash == 0 ? QByteArray("/")
                                 : target.path.left(slash);

    // First, so that a disk filled by them has the room back for this save.
    remove_leftovers(target.folder, target.name);

    // A new file keeps everything only where it is the one name of the file.
    Obstacle obstacle = target.exists && target.st.st_nlink > 1 ? Obstacle::links
                                                                : Obstacle::none;
    if (obstacle == Obstacle::none) {
        if (std::optional<WriteResult> replaced = replace_by_rename(target, source, obstacle))
            return *replaced;
        if (source.stopped())
            return stopped_result();
        source.rewind();
    }
    return write_in_place(target, source, obstacle);
}

} // namespace quillet
