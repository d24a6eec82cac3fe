// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/format/file_reader.h"

#include "document/format/text_format.h"
#include "platform/file_io.h"

#include <new>

namespace quillet {

namespace {

constexpr qint64 MIB = 1024 * 1024;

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

// Fills buffer[0, want) from file unless the file ends first. Returns the bytes read, or -1
// with the file's error set.
qint64 read_full(InputFile &file, char *buffer, qint64 want, bool &at_end)
{
    qint64 filled = 0;
    while (filled < want) {
        const qint64 got = file.read(buffer + filled, want - filled);
        if (got < 0)
            return -1;
        if (got == 0) {
            at_end = true;
            break;
        }
        filled += got;
    }
    return filled;
}

// Reads an open regular file to its end into result.
void read_chunks(InputFile &file, ReadResult &result)
{
    const qint64 size = file.size();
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
            const qint64 got = read_full(file, &probe, 1, at_end);
            if (got < 0) {
                result.error = file.error();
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
        const qint64 got = read_full(file, raw.data(), want, at_end);
        if (got < 0) {
            result.error = file.error();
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
    result.stamp = file.stamp();
    result.code_points = reader.code_points();
    result.replacements = reader.replacements();
    result.ok = true;
}

} // namespace

ReadResult read_text_file(const QString &path)
{
    ReadResult result;
    InputFile file;
    if (!file.open(path)) {
        result.error = file.error();
        return result;
    }
    const qint64 size = file.size();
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
        read_chunks(file, result);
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
