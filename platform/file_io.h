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
    // What the open file is now, asked of the file itself rather than of its path; `exists`
    // is false, with error() set, when the system cannot say.
    FileStamp current_stamp();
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
    // The source stopped the save (see WriteSource): the file is as it was, and `error` empty.
    bool stopped = false;
};

// What a save writes, handed over piece by piece, so that the bytes need not lie in one block
// and a save can be stopped part-way.
class WriteSource {
public:
    virtual ~WriteSource() = default;
    // The next piece, valid until the next call; false at the end, and false once the save is
    // to stop, when stopped() then says so.
    virtual bool next(QByteArrayView &piece) = 0;
    // True once the save is to stop. A save that has not yet replaced the file (or, written in
    // place, finished writing it) then leaves it as it was; one past that point is done.
    virtual bool stopped() const = 0;
    // Starts again from the first piece: a save that finds, after writing a new file, that
    // the new file cannot keep what the old one is writes the bytes into the old one instead.
    virtual void rewind() = 0;
};

// Bytes that are all in one block.
class BlockToWrite final : public WriteSource {
public:
    explicit BlockToWrite(QByteArrayView data) : _data(data) {}
    bool next(QByteArrayView &piece) override
    {
        if (_given || _data.isEmpty())
            return false;
        _given = true;
        piece = _data;
        return true;
    }
    bool stopped() const override { return false; }
    void rewind() override { _given = false; }

private:
    QByteArrayView _data;
    bool _given = false;
};

// Why a save writes into the existing file instead of replacing it (%1 the folder or the
// file's name, %2 the number of names), and why even that could not be done. They combine as
// NOT_REPLACEABLE_TEXT: "The folder /srv/shared cannot be written, so notes.txt cannot be
// replaced safely: notes.txt itself cannot be written (Permission denied)".
inline constexpr auto FOLDER_NOT_WRITABLE_TEXT = "The folder %1 cannot be written";
inline constexpr auto HARD_LINKS_TEXT = "%1 has %2 names (hard links)";
inline constexpr auto OWNER_NOT_KEPT_TEXT = "The owner and group of %1 could not be kept";
inline constexpr auto ATTRIBUTES_NOT_KEPT_TEXT =
    "The extended attributes of %1 could not be copied";
inline constexpr auto NOT_REPLACEABLE_TEXT = "%1, so %2 cannot be replaced safely: %3";
inline constexpr auto FILE_NOT_WRITABLE_TEXT = "%1 itself cannot be written (%2)";
inline constexpr auto FILE_NOT_READABLE_TEXT = "%1 cannot be read for a backup copy (%2)";
inline constexpr auto NO_BACKUP_TEXT = "no backup copy could be made in %1 (%2)";
// A write into the file failed part-way (%1 the reason); the backup copy was written back.
inline constexpr auto PUT_BACK_TEXT = "%1; the old content was put back";
// ... and putting it back failed too (%2), so the backup copy stays where it is (%3).
inline constexpr auto NOT_PUT_BACK_TEXT =
    "%1, and the old content could not be put back (%2): it is kept in %3";

// "<why not replaced>, so <name> cannot be replaced safely: <why not in place either>".
inline QString not_replaceable_text(const QString &why_not_replaced, const QString &name,
                                    const QString &why_not_in_place)
{
    return QString::fromLatin1(NOT_REPLACEABLE_TEXT).arg(why_not_replaced, name, why_not_in_place);
}

// A write in place that failed part-way (`why`): `why_not_put_back` is empty when the old
// content was put back, else the backup copy stays at `backup`.
inline QString in_place_failure_text(const QString &why, const QString &why_not_put_back,
                                     const QString &backup)
{
    if (why_not_put_back.isEmpty())
        return QString::fromLatin1(PUT_BACK_TEXT).arg(why);
    return QString::fromLatin1(NOT_PUT_BACK_TEXT).arg(why, why_not_put_back, backup);
}

// What Quillet names its own files beside a document, "notes.txt" here: the new content while
// it is written, ".notes.txt.1a2b3c4d.tmp", and a complete copy of the old content while the
// file is written in place, "notes.txt.1a2b3c4d.backup". Long names are cut to fit.
inline constexpr auto TEMP_SUFFIX = ".tmp";
inline constexpr auto BACKUP_SUFFIX = ".backup";
inline constexpr int RANDOM_PART_DIGITS = 8;
// Where a backup copy goes when the document's folder cannot be written, below the user's
// cache folder.
inline constexpr auto BACKUP_CACHE_FOLDER = "quillet";

// Replaces the file at `path` (after following symlinks) with exactly the source's bytes, so
// that the old content survives any failure, and keeps the file what it was: its permissions,
// owner and group, extended attributes and ACLs, and its other names (hard links).
// Where a new file in the same folder can carry all of that, the bytes go to that new file,
// which takes the old one's place only once everything is on disk and is removed again on
// every failure. Otherwise (a file with several names, a folder the user may not write, an
// owner or attribute the user may not set) the bytes are written into the existing file,
// after a complete backup copy of its old content is on disk; any failure puts the old
// content back from that copy, and the file's modification time with it. A new file gets
// 0666 & ~umask on POSIX, the folder's defaults on Windows. Before writing, leftovers of
// earlier saves of the same name that were cut off are removed (see remove_leftovers in each
// platform's file). A source that stops counts as a failure that reports nothing.
WriteResult write_file_atomically(const QString &path, WriteSource &source);
inline WriteResult write_file_atomically(const QString &path, QByteArrayView data)
{
    BlockToWrite block(data);
    return write_file_atomically(path, block);
}

#ifdef Q_OS_WIN
// For tests, where nothing else makes a write stop part-way (Windows has no file-size limit
// per process, and Wine enforces no other handle's byte-range lock): the next write into a
// document in place stops after `bytes` bytes with ERROR_DISK_FULL, as a full disk stops it.
void stop_next_in_place_write_after(qint64 bytes);
#endif

} // namespace quillet
