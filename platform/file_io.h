// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <cstdint>

// The file calls of each platform, behind one interface: file_io_posix.cpp and
// file_io_win32.cpp implement it, and the build picks one.

namespace quillet {

// Words for what is refused, the same on every platform.
inline constexpr auto IS_A_DIRECTORY_TEXT = "Is a directory";
inline constexpr auto NOT_REGULAR_TEXT = "Not a regular file";
inline constexpr auto NAMED_PIPE_TEXT = "Not a regular file (a named pipe)";
inline constexpr auto DEVICE_TEXT = "Not a regular file (a device)";

// What a file was when the editor last read or wrote it, to tell later whether another
// program has changed, replaced or deleted it since. On POSIX the modification time has
// nanoseconds and the identity is the inode and device; on Windows the time has 100 ns steps
// and the identity is the file index and the volume's serial number.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 modified_ns = 0;  // since the epoch
    quint64 file_id = 0;
    quint64 device = 0;

    friend bool operator==(const FileStamp &a, const FileStamp &b)
    {
        return a.exists == b.exists && a.size == b.size && a.modified_ns == b.modified_ns
               && a.file_id == b.file_id && a.device == b.device;
    }
    friend bool operator!=(const FileStamp &a, const FileStamp &b) { return !(a == b); }
};

// The file at `path` now, after following symlinks; `exists` is false when there is none (or
// it cannot be looked at).
FileStamp file_stamp(const QString &path);

// Whether this user may change the existing file at `path` (after following symlinks), asked
// before a save replaces it: the replacing rename itself pays no heed to the file's own
// protection. On POSIX false when the system refuses this user write access, and also when
// the mode has no write bit at all, as the superuser may write anyway but the owner has said
// no; on Windows false for a file with the read-only attribute. A missing file, one that cannot
// be looked at, or one that is not a regular file counts as writable: the save then says what
// stops it.
bool may_write_file(const QString &path);

// A regular disk file opened for one read. Folders, devices and pipes are refused before a
// byte is read; other programs may keep the file open, and go on writing to it, meanwhile.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile();

    // False, with error() in plain words, when the file cannot be opened or is not a
    // regular file.
    bool open(const QString &path);
    // The size stated when the file was opened; some files (those in /proc) state 0 and still
    // have content.
    qint64 size() const { return _size; }
    // What the file was when it was opened, from the open file itself.
    const FileStamp &stamp() const { return _stamp; }
    // Reads at most `want` bytes, fewer when the system hands over less. Returns the count,
    // 0 at the end of the file, or -1 with error() set.
    qint64 read(char *buffer, qint64 want);
    const QString &error() const { return _error; }

private:
    std::intptr_t _handle = -1;  // a file descriptor, or a HANDLE on Windows
    qint64 _size = 0;
    FileStamp _stamp;
    QString _error;
};

// Memory in bytes that the process can still take without the system running short, or -1
// where the system does not say.
qint64 available_memory();

// Lets a write that crosses a file-size limit fail with an error instead of ending the
// process (and every unsaved change with it).
void ignore_file_size_signal();

struct WriteResult {
    bool ok = false;
    QString error;  // the system's own words when !ok, e.g. "No space left on device"
    FileStamp stamp;  // the file as written, when ok
};

// Replaces the file at `path` with exactly `data`, so that the old content survives any
// failure: the bytes go to a new file in the target's folder (after following symlinks),
// which takes the target's place only once everything is on disk, and which is removed
// again on every failure. The old file's permissions stay: its mode and, where allowed,
// owner and group on POSIX (a new file gets 0666 & ~umask); its attributes, security
// descriptor and creation time on Windows.
WriteResult write_file_atomically(const QString &path, QByteArrayView data);

} // namespace quillet
