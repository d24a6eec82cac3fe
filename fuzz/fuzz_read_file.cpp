// SPDX-License-Identifier: GPL-3.0-or-later
// The reader over real files: the input alone, and placed across the border between the
// reader's first two pieces, reads as one decode of the same bytes (as UTF-16 when the file
// starts with its mark), in pieces that are each whole text.
#include "fuzz_support.h"

#include "document/format/encodings.h"
#include "document/format/file_reader.h"
#include "support/file_helpers.h"

#include <QFile>

#include <algorithm>

using namespace quillet;

namespace {

// Whether `chunk` stands at `at` in padding + rest.
bool stands_at(QByteArrayView padding, QByteArrayView rest, qsizetype at, QByteArrayView chunk)
{
    if (at + chunk.size() > padding.size() + rest.size())
        return false;
    if (at >= padding.size())
        return chunk == rest.sliced(at - padding.size(), chunk.size());
    const qsizetype in_padding = qMin(padding.size() - at, chunk.size());
    return chunk.first(in_padding) == padding.sliced(at, in_padding)
        && chunk.sliced(in_padding) == rest.first(chunk.size() - in_padding);
}

// Reads the file that holds padding + input. The padding is ASCII without CR, which decodes
// to itself whatever follows it, so the decode of the file's bytes is the padding and the
// decode of the input: that spares decoding megabytes of padding on every run.
void check_read(const QString &path, QByteArrayView padding, QByteArrayView input)
{
    // A file that starts with a UTF-16 mark is read as UTF-16, the mark left out.
    TextEncoding encoding = TextEncoding::utf8;
    if (padding.isEmpty() && input.startsWith("\xFF\xFE"))
        encoding = TextEncoding::utf16le;
    else if (padding.isEmpty() && input.startsWith("\xFE\xFF"))
        encoding = TextEncoding::utf16be;
    const QByteArrayView text_bytes = input.sliced(encoding == TextEncoding::utf8 ? 0 : 2);
    qint64 code_points = -1;
    qint64 replacements = -1;
    const QByteArray decoded = decode_text(text_bytes, encoding, &code_points, &replacements);

    const ReadResult read = read_text_file(path);
    FUZZ_CHECK(read.ok);
    FUZZ_CHECK(read.encoding == encoding);
    qsizetype at = 0;
    for (const QByteArray &chunk : read.chunks) {
        FUZZ_CHECK(!chunk.isEmpty());
        FUZZ_CHECK(is_internal_text(chunk));
        FUZZ_CHECK(stands_at(padding, decoded, at, chunk));
        at += chunk.size();
    }
    FUZZ_CHECK(at == padding.size() + decoded.size());
    FUZZ_CHECK(read.bytes == at);
    FUZZ_CHECK(read.code_points == padding.size() + code_points);
    FUZZ_CHECK(read.replacements == replacements);
}

// A file of padding, then the input, starting `before` bytes ahead of the border. File and
// bytes are kept between runs and only the part that changes is written again, since
// megabytes per run would be most of its time.
class BorderFile {
public:
    explicit BorderFile(const QString &path) : file_(path)
    {
        FUZZ_CHECK(file_.open(QIODevice::ReadWrite | QIODevice::Truncate));
    }
    QString path() const { return file_.fileName(); }

    // Returns the padding now before the input.
    QByteArrayView place(QByteArrayView input, qsizetype before)
    {
        constexpr char PADDING = 'p';
        const qsizetype start = READ_CHUNK_BYTES - before;
        const qsizetype changed_from = qMin(start, padded_up_to_);
        if (bytes_.size() < READ_CHUNK_BYTES + input.size())
            bytes_.resize(READ_CHUNK_BYTES + input.size());
        if (padded_up_to_ < start)
            std::fill(bytes_.begin() + padded_up_to_, bytes_.begin() + start, PADDING);
        std::copy(input.begin(), input.end(), bytes_.begin() + start);
        padded_up_to_ = start;

        const qsizetype size = start + input.size();
        FUZZ_CHECK(file_.seek(changed_from));
        FUZZ_CHECK(file_.write(bytes_.constData() + changed_from, size - changed_from)
                   == size - changed_from);
        FUZZ_CHECK(file_.resize(size));
        FUZZ_CHECK(file_.flush());
        return QByteArrayView(bytes_.constData(), start);
    }

private:
    QFile file_;
    QByteArray bytes_;
    qsizetype padded_up_to_ = 0;  // bytes_[0, padded_up_to_) is padding, in the file too
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = input_bytes(data, size);
    const QString folder = scratch_folder();

    const QString alone = folder + QStringLiteral("/alone.txt");
    FUZZ_CHECK(write_file(alone, input));
    check_read(alone, {}, input);

    if (input.isEmpty())
        return 0;
    // The first byte says how much of the input comes before the border.
    static BorderFile border(folder + QStringLiteral("/border.txt"));
    const QByteArrayView padding = border.place(input, uchar(input[0]) % (input.size() + 1));
    check_read(border.path(), padding, input);
    return 0;
}
