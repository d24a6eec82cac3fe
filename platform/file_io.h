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

enum class LineEnd { lf, crlf };

// What a saved text file ends its lines with.
#ifdef Q_OS_WIN
inline constexpr LineEnd NATIVE_LINE_END = LineEnd::crlf;
#else
inline constexpr LineEnd NATIVE_LINE_END = LineEnd::lf;
#endif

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
    // Reads at most `want` bytes, fewer when the system hands over less. Returns the count,
    // 0 at the end of the file, or -1 with error() set.
    qint64 read(char *buffer, qint64 want);
    const QString &error() const { return _error; }

private:
    std::intptr_t _handle = -1;  // a file descriptor, or a HANDLE on Windows
    qint64 _size = 0;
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
};

// Replaces the file at `path` with exactly `data`, so that the old content survives any
// failure: the bytes go to a new file in the target's folder (after following symlinks),
// which takes the target's place only once everything is on disk, and which is removed
// again on every failure. The old file's permissions stay: its mode and, where allowed,
// owner and group on POSIX (a new file gets 0666 & ~umask); its attributes, security
// descriptor and creation time on Windows.
WriteResult write_file_atomically(const QString &path, QByteArrayView data);

} // namespace quillet
