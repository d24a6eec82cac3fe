// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/format/file_reader.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

// Small ways to set up and inspect files on disk, the same on every platform.

bool write_file(const QString &path, const QByteArray &bytes);
// The file's bytes, or "<unreadable>".
QByteArray file_bytes(const QString &path);

// `text` with each LF as the platform's line end, the way Save writes it.
QByteArray as_saved(QByteArray text);

// Every entry below root, links not followed, hidden ones included: a left-over temporary
// file shows up here.
QStringList entries(const QString &root);

// "a", "b", ..., "z", "a", ...: `size` bytes that show where a copy went wrong.
QByteArray pattern(qsizetype size);

// A file name with letters from outside ASCII, in three scripts.
QString non_ascii_name();
// A path of nested folders below root, created here, whose file `name` makes the whole path
// longer than Windows' classic limit of 260 characters.
QString long_path(const QString &root, const QString &name);

// The words the system uses for an error: `posix` on POSIX systems; on Windows the system's
// own text for the error code `windows` (its wording differs between versions, and under
// Wine), without the closing full stop.
QString system_words(const char *posix, unsigned windows);
// Error codes of Windows (winerror.h), for the tables that every platform runs.
inline constexpr unsigned WINDOWS_FILE_NOT_FOUND = 2;
inline constexpr unsigned WINDOWS_PATH_NOT_FOUND = 3;
#ifdef Q_OS_WIN
// The system's own text for a Windows error code, without the closing full stop.
QString windows_words(unsigned code);
#endif

// Gives the file a modification time an hour ago, as a file left by a save cut off earlier.
bool make_old(const QString &path);

// Gives the file at `path` a second name (a hard link), which makes a save write into it.
bool add_second_name(const QString &path, const QString &second);

// Holds a file the way a running save holds its own: with a lock on POSIX, with a handle
// that shares nothing on Windows.
class HeldLikeASave {
public:
    explicit HeldLikeASave(const QString &path);
    HeldLikeASave(const HeldLikeASave &) = delete;
    HeldLikeASave &operator=(const HeldLikeASave &) = delete;
    ~HeldLikeASave();
    bool held() const { return _held; }

private:
    qintptr _handle = -1;
    bool _held = false;
};

// True when the Windows program runs under Wine rather than on Windows itself.
bool running_under_wine();

// What another program does to a file while the editor reads it: cut it to half its size,
// write other bytes over it in place (same size), add a line at its end, move its
// modification time on by ten seconds (nothing else), put a new file in its place, or cut it
// and then put a new file in its place.
enum class FileChange { truncate, rewrite, append, touch, replace, truncate_and_replace };
Q_DECLARE_METATYPE(FileChange)
// Bytes of the file that a replacement puts in place of the old one.
inline constexpr auto REPLACEMENT_BYTES = "the file that took its place\n";
// Makes `change` to the file at `path`; false when it could not.
bool change_file(const QString &path, FileChange change);

// Sets the reader's hook (called after each piece it reads) for as long as it lives.
class ScopedReadPieceHook {
public:
    explicit ScopedReadPieceHook(quillet::ReadPieceHook hook);
    ~ScopedReadPieceHook();
    ScopedReadPieceHook(const ScopedReadPieceHook &) = delete;
    ScopedReadPieceHook &operator=(const ScopedReadPieceHook &) = delete;
};

// The text a read produced, all chunks joined.
QByteArray joined(const quillet::ReadResult &result);
// Fails the calling test unless the read was refused with an error that starts with
// `error_start` and kept nothing.
void verify_refused(const quillet::ReadResult &result, const QString &error_start);
