// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/file_reader.h"

#include "document/text_format.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet {

namespace {

constexpr qint64 MIB = 1024 * 1024;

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

qint64 megabytes_up(qint64 bytes)
{
    return (bytes + MIB - 1) / MIB;
}

QString too_large_text(qint64 size)
{
    return QStringLiteral("The file is too large to open (%1 MB; the limit is %2 MB)")
        .arg(megabytes_up(size))
        .arg(MAX_DOCUMENT_BYTES / MIB);
}

// Replacement characters can make the text longer than the file.
QString repaired_too_large_text()
{
    return QStringLiteral("The file is too large to open (with its invalid bytes replaced, "
                          "the text is over the limit of %1 MB)")
        .arg(MAX_DOCUMENT_BYTES / MIB);
}

QString no_memory_text(qint64 size)
{
    return QStringLiteral("Not enough memory to open a file of %1 MB").arg(megabytes_up(size));
}

// MemAvailable in bytes, or -1 where the system does not say.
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

QString not_regular_text(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("Is a directory");
    if (S_ISFIFO(mode))
        return QStringLiteral("Not a regular file (a named pipe)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("Not a regular file (a device)");
    return QStringLiteral("Not a regular file");
}

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// Fills buffer[0, want) from fd unless the file ends first. Returns the bytes read, or -1
// with errno set.
qint64 read_full(int fd, char *buffer, qint64 want, bool &at_end)
{
    qint64 filled = 0;
    while (filled < want) {
        const ssize_t got = ::read(fd, buffer + filled, size_t(want - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0) {
            at_end = true;
            break;
        }
        filled += got;
    }
    return filled;
}

// Reads fd to its end (an open regular file of stated size `size`) into result.
void read_chunks(int fd, qint64 size, ReadResult &result)
{
    Utf8Reader reader;
    result.chunks.reserve(size_t(size / READ_CHUNK_BYTES + 2));
    qint64 raw_total = 0;
    bool at_end = false;
    auto keep = [&result](QByteArray text) {
        if (text.isEmpty())
            return;
        result.bytes += text.size();
        result.chunks.push_back(std::move(text));
    };
    while (!at_end) {
        const qint64 expected = size - raw_total;
        // Past the stated size (the file grew, or reports 0 like those in /proc): full pieces.
        qint64 want = expected > 0 ? qMin(expected, READ_CHUNK_BYTES) : READ_CHUNK_BYTES;
        want = qMin(want, MAX_DOCUMENT_BYTES - raw_total);
        if (want == 0) {
            // At the limit: one more byte means the file grew past it.
            char probe;
            const qint64 got = read_full(fd, &probe, 1, at_end);
            if (got < 0) {
                result.error = error_text(errno);
                return;
            }
            if (got > 0) {
                result.error = too_large_text(raw_total + got);
                return;
            }
            break;
        }
        // A fresh buffer per piece: the repaired text usually shares it rather than copying.
        QByteArray raw(want, Qt::Uninitialized);
        const qint64 got = read_full(fd, raw.data(), want, at_end);
        if (got < 0) {
            result.error = error_text(errno);
            return;
        }
        raw_total += got;
        if (got == 0)
            break;
        raw.resize(got);
        if (got < want / 2)
            raw.squeeze();  // the text may share this buffer for a long time
        keep(reader.feed(raw));
        if (result.bytes > MAX_DOCUMENT_BYTES) {
            result.error = repaired_too_large_text();
            return;
        }
    }
    keep(reader.finish());
    if (result.bytes > MAX_DOCUMENT_BYTES) {
        result.error = repaired_too_large_text();
        return;
    }
    result.code_points = reader.code_points();
    result.replacements = reader.replacements();
    result.ok = true;
}

} // namespace

ReadResult read_text_file(const QString &path)
{
    ReadResult result;
    const QByteArray native_path = QFile::encodeName(path);
    int fd;
    do {
        // Non-blocking so that opening a FIFO with no writer returns at once.
        fd = ::open(native_path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        result.error = error_text(errno);
        return result;
    }
    const FdCloser closer{fd};

    struct stat info;
    if (::fstat(fd, &info) != 0) {
        result.error = error_text(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.error = not_regular_text(info.st_mode);
        return result;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    const qint64 size = info.st_size;
    if (size > MAX_DOCUMENT_BYTES) {
        result.error = too_large_text(size);
        return result;
    }
    // Room for the raw pieces in flight, the repaired text and the widget's own copy.
    const qint64 available = available_memory();
    if (available >= 0 && size * 3 > available) {
        result.error = no_memory_text(size);
        return result;
    }

    try {
        read_chunks(fd, size, result);
    } catch (const std::bad_alloc &) {
        result.ok = false;
        result.error = no_memory_text(size);
    }
    if (!result.ok) {
        std::vector<QByteArray>().swap(result.chunks);
        result.bytes = 0;
        result.code_points = 0;
        result.replacements = 0;
    }
    return result;
}

} // namespace quillet
