// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/format/file_reader.h"

#include "document/format/text_format.h"
#include "platform/file_io.h"

#include <new>
#include <optional>
#include <utility>

namespace quillet {

namespace {

constexpr qint64 MIB = 1024 * 1024;
// A file that changed while it was read is read once more before it is refused.
constexpr int READ_ATTEMPTS = 2;
// Past what was weighed at open, memory is weighed again after this many bytes: often enough
// to stop a fast-growing file early, rarely enough to cost nothing (each look reads a file).
constexpr qint64 MEMORY_CHECK_BYTES = 64 * MIB;
// Room for the raw pieces in flight, the repaired text and the widget's own copy.
constexpr qint64 MEMORY_PER_BYTE = 3;
// Until a file turns out not to be valid UTF-8, the raw bytes of its start are kept up to
// this size, so that reading it in another encoding needs no second read of the file.
constexpr qint64 RAW_KEPT_FOR_QUESTION_BYTES = 32 * MIB;

ReadPieceHook &piece_hook()
{
    static ReadPieceHook hook;
    return hook;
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

// Replacement characters, and characters of two or three bytes in UTF-8 for one in the file,
// can make the text longer than the file.
QString decoded_too_large_text(TextEncoding encoding)
{
    if (encoding == TextEncoding::utf8) {
        return QStringLiteral("The file is too large to open (with its invalid bytes replaced, "
                              "the text is over the limit of %1 MB)")
            .arg(MAX_DOCUMENT_BYTES / MIB);
    }
    return QStringLiteral("The file is too large to open (read as %1, the text is over the "
                          "limit of %2 MB)")
        .arg(encoding_name(encoding))
        .arg(MAX_DOCUMENT_BYTES / MIB);
}

QString no_memory_text(qint64 size)
{
    return QStringLiteral("Not enough memory to open a file of %1 MB").arg(megabytes_up(size));
}

// Follows the file's name.
QString changed_text()
{
    return QStringLiteral("changed while it was being read; try again when it is finished");
}

// Whether the file, as it is at the end of the read, is the one whose bytes were read. One
// whose size and time stayed put is, even when it handed over fewer bytes than it states
// (those in /sys) or stated none (those in /proc). One that only grew, with every byte it
// had at the start read, was appended to: the read holds it as it was when reading began.
// Anything else was truncated or rewritten while it was read.
bool read_whole(const FileStamp &then, const FileStamp &now, qint64 raw_read)
{
    if (now == then)
        return true;
    return then.size > 0 && raw_read == then.size && now.size > then.size
           && now.file_id == then.file_id && now.device == then.device;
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

// Reads an open regular file into result, or into `stream` when there is one: as many bytes
// as it stated at open, or up to its end when it stated none. `raw_read` counts the file's
// bytes taken so far. `chosen`, when set, is the encoding to read the file as, chosen in an
// earlier attempt; `read_again_as`, once set, asks for one more attempt in that encoding.
void read_chunks(InputFile &file, int attempt, ReadResult &result, qint64 &raw_read,
                 const ReadStream *stream, std::optional<TextEncoding> chosen,
                 std::optional<TextEncoding> &read_again_as)
{
    const qint64 size = file.size();
    const bool to_end = size == 0;
    const qint64 piece_bytes = stream ? stream->piece_bytes : READ_CHUNK_BYTES;
    TextDecoder decoder(chosen.value_or(TextEncoding::utf8));
    result.encoding = decoder.encoding();
    result.encoding_chosen = chosen.has_value();
    bool first_piece = true;
    bool may_ask = stream && stream->choose_encoding && !chosen;
    // The raw pieces read so far, while may_ask and within RAW_KEPT_FOR_QUESTION_BYTES.
    std::vector<QByteArray> raw_kept;
    qint64 raw_kept_bytes = 0;
    bool raw_all_kept = may_ask;
    if (!stream)
        result.chunks.reserve(size_t(size / piece_bytes + 2));
    // The stated size was weighed against memory at open; whatever comes on top is weighed
    // as it comes.
    qint64 memory_checked_to = size;
    bool at_end = false;
    qint64 code_points_given = 0;
    // False once the stream has stopped the read.
    auto keep = [&](QByteArray text) {
        if (text.isEmpty())
            return true;
        result.bytes += text.size();
        if (!stream) {
            result.chunks.push_back(std::move(text));
            return true;
        }
        const qint64 code_points = decoder.code_points() - code_points_given;
        code_points_given = decoder.code_points();
        result.stopped = !stream->piece(std::move(text), code_points, raw_read);
        return !result.stopped;
    };
    // At the first malformed sequence of a file read as UTF-8 unasked, the stream chooses what
    // to read it as. `before` is the decoder as it was before the bytes that showed it, which
    // `decode` decodes again into `text` in the encoding chosen. False ends the read.
    const auto choose = [&](const TextDecoder &before, const std::function<QByteArray()> &decode,
                            QByteArray &text) {
        may_ask = false;
        result.encoding_chosen = true;
        TextEncoding encoding = TextEncoding::utf8;
        if (!stream->choose_encoding(encoding)) {
            result.stopped = true;
            return false;
        }
        const std::vector<QByteArray> raw_before = std::move(raw_kept);
        if (encoding == TextEncoding::utf8)
            return true;
        result.encoding = encoding;
        // Text of plain ASCII reads the same in every encoding offered: the read carries on
        // from here.
        if (result.bytes == before.code_points()) {
            decoder = before.continued_as(encoding);
            text = decode();
            return true;
        }
        // Any other is decoded again from the start: from the bytes kept, or else from the file.
        if (!raw_all_kept) {
            read_again_as = encoding;
            return false;
        }
        if (!stream->begin(attempt, size)) {
            result.stopped = true;
            return false;
        }
        result.bytes = 0;
        code_points_given = 0;
        decoder = TextDecoder(encoding);
        for (const QByteArray &piece : raw_before) {
            if (!keep(decoder.feed(piece)))
                return false;
        }
        text = decode();
        return true;
    };
    while (!at_end) {
        // Bytes appended after the start are not read: they may still be being written.
        qint64 want = to_end ? piece_bytes : qMin(size - raw_read, piece_bytes);
        if (want == 0)
            break;
        want = qMin(want, MAX_DOCUMENT_BYTES - raw_read);
        if (want == 0) {
            // At the limit: one more byte means the file is over it.
            char probe;
            const qint64 got = read_full(file, &probe, 1, at_end);
            if (got < 0) {
                result.error = file.error();
                return;
            }
            if (got > 0) {
                result.error = too_large_text(raw_read + got);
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
        raw_read += got;
        if (got == 0)
            break;
        raw.resize(got);
        if (got < want / 2)
            raw.squeeze();  // the text may share this buffer for a long time
        if (std::exchange(first_piece, false) && !chosen) {
            int mark_length = 0;
            const TextEncoding marked = encoding_marked(raw, &mark_length);
            if (mark_length > 0) {
                // The mark is the encoding's, not the text's: a save writes it back.
                raw.remove(0, mark_length);
                decoder = TextDecoder(marked);
                result.encoding = marked;
                may_ask = false;
            }
        }
        const TextDecoder before = decoder;
        QByteArray text = decoder.feed(raw);
        if (may_ask && decoder.replacements() > before.replacements()
            && !choose(before, [&] { return decoder.feed(raw); }, text))
            return;
        if (may_ask && raw_all_kept) {
            raw_kept_bytes += raw.size();
            raw_all_kept = raw_kept_bytes <= RAW_KEPT_FOR_QUESTION_BYTES;
            if (raw_all_kept)
                raw_kept.push_back(raw);
            else
                std::vector<QByteArray>().swap(raw_kept);
        }
        if (!keep(std::move(text)))
            return;
        if (result.bytes > MAX_DOCUMENT_BYTES) {
            result.error = decoded_too_large_text(decoder.encoding());
            return;
        }
        if (raw_read > memory_checked_to) {
            // What is held already counts as taken; the rest still has to fit.
            const qint64 available = available_memory();
            if (available >= 0 && raw_read * MEMORY_PER_BYTE - result.bytes > available) {
                result.error = no_memory_text(raw_read);
                return;
            }
            memory_checked_to = raw_read + MEMORY_CHECK_BYTES;
        }
        if (const ReadPieceHook &hook = piece_hook())
            hook(attempt, raw_read);
    }
    const TextDecoder before = decoder;
    QByteArray text = decoder.finish();
    if (may_ask && decoder.replacements() > before.replacements()
        && !choose(before, [&] { return decoder.finish(); }, text))
        return;
    if (!keep(std::move(text)))
        return;
    if (result.bytes > MAX_DOCUMENT_BYTES) {
        result.error = decoded_too_large_text(decoder.encoding());
        return;
    }
    const FileStamp now = file.current_stamp();
    if (!now.exists) {
        result.error = file.error();
        return;
    }
    if (!read_whole(file.stamp(), now, raw_read)) {
        result.kept_changing = true;
        result.error = changed_text();
        return;
    }
    result.stamp = file.stamp();
    result.grew = now.size > result.stamp.size;
    result.code_points = decoder.code_points();
    result.replacements = decoder.replacements();
    result.ok = true;
}

// One read from the path, opened afresh.
ReadResult read_attempt(const QString &path, int attempt, const ReadStream *stream,
                        std::optional<TextEncoding> chosen,
                        std::optional<TextEncoding> &read_again_as)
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
    const qint64 available = available_memory();
    if (available >= 0 && size * MEMORY_PER_BYTE > available) {
        result.error = no_memory_text(size);
        return result;
    }

    if (stream && !stream->begin(attempt, size)) {
        result.stopped = true;
        return result;
    }
    qint64 raw_read = 0;
    try {
        read_chunks(file, attempt, result, raw_read, stream, chosen, read_again_as);
    } catch (const std::bad_alloc &) {
        result.ok = false;
        result.kept_changing = false;
        result.error = no_memory_text(qMax(size, raw_read));
    }
    if (!result.ok) {
        std::vector<QByteArray>().swap(result.chunks);
        result.bytes = 0;
        result.code_points = 0;
        result.replacements = 0;
    }
    return result;
}

ReadResult read_from_path(const QString &path, const ReadStream *stream)
{
    std::optional<TextEncoding> chosen;
    int changed = 0;
    for (int attempt = 0;; ++attempt) {
        // A failed attempt has let go of its text before the next one takes any.
        std::optional<TextEncoding> read_again_as;
        ReadResult result = read_attempt(path, attempt, stream, chosen, read_again_as);
        if (read_again_as && !result.stopped && result.error.isEmpty()) {
            chosen = read_again_as;
            continue;
        }
        if (result.ok || !result.kept_changing || ++changed == READ_ATTEMPTS)
            return result;
    }
}

} // namespace

ReadResult read_text_file(const QString &path)
{
    return read_from_path(path, nullptr);
}

ReadResult stream_text_file(const QString &path, const ReadStream &stream)
{
    return read_from_path(path, &stream);
}

void set_read_piece_hook(ReadPieceHook hook)
{
    piece_hook() = std::move(hook);
}

} // namespace quillet
