// SPDX-License-Identifier: GPL-3.0-or-later
// Save and Open again: any text the editor can hold, saved with LF or CR LF line ends over the
// file it replaces, reads back as the same text, and the save leaves nothing else behind.
#include "fuzz_support.h"

#include "document/format/file_reader.h"
#include "document/format/text_format.h"
#include "platform/file_io.h"
#include "support/file_helpers.h"
#include "support/utf8_reference.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The editor only ever holds decoded text.
    const QByteArray text = decode_text_file(input_bytes(data, size));
    FUZZ_CHECK(is_internal_text(text));
    const QString folder = scratch_folder();
    const QString path = folder + QStringLiteral("/saved.txt");

    for (const LineEnd line_end : {LineEnd::lf, LineEnd::crlf}) {
        const QByteArray saved = with_line_ends(text, line_end);
        FUZZ_CHECK(has_line_ends(saved, line_end));
        FUZZ_CHECK(with_line_ends(saved, LineEnd::lf) == text);

        const WriteResult written = write_file_atomically(path, saved);
        FUZZ_CHECK(written.ok);
        FUZZ_CHECK(file_bytes(path) == saved);
        FUZZ_CHECK(entries(folder) == QStringList{QStringLiteral("saved.txt")});

        const ReadResult read = read_text_file(path);
        FUZZ_CHECK(read.ok);
        FUZZ_CHECK(joined(read) == text);
        FUZZ_CHECK(read.bytes == text.size());
        FUZZ_CHECK(read.replacements == 0);
        FUZZ_CHECK(read.code_points == count_well_formed(text));
    }
    return 0;
}
