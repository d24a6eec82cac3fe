// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_support.h"

#include "support/utf8_reference.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Backs the checks and the piece-cutting of the fuzz targets: a failed check prints its place and
// aborts, while InputSplits turns the input's own bytes into piece lengths, so the same input is
// cut the same way on every run.
void fuzz_failed(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

bool is_internal_text(QByteArrayView text)
{
    // An empty view may hold a null pointer, which memchr must not be given.
    return count_well_formed(text) >= 0
        && (text.isEmpty() || std::memchr(text.data(), '\r', size_t(text.size())) == nullptr);
}

QByteArray input_bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

InputSplits::InputSplits(QByteArrayView input, int short_limit)
    : m_input(input)
    , m_short_limit(short_limit)
    , m_at(input.size())
{
}

qsizetype InputSplits::next()
{
    constexpr uchar LONG_PIECES = 0xE0;
    constexpr qsizetype LONG_PIECE_STEP = 37;
    if (m_input.isEmpty())
        return 1;
    // Wraps from the first byte to the last, so lengths never run out.
    m_at = m_at > 0 ? m_at - 1 : m_input.size() - 1;
    const uchar control = uchar(m_input[m_at]);
    if (control < LONG_PIECES)
        return control % m_short_limit;
    // 0xE0 gives 1 * 37 = 37, and 0xFF gives 32 * 37 = 1184.
    return (control - LONG_PIECES + 1) * LONG_PIECE_STEP;
}

void check_same(const Fed &fed, const Fed &whole)
{
    FUZZ_CHECK(fed.text == whole.text);
    FUZZ_CHECK(fed.code_points == whole.code_points);
    FUZZ_CHECK(fed.replacements == whole.replacements);
}

QString scratch_folder()
{
    static QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a scratch folder: %s\n",
                     qPrintable(folder.errorString()));
        std::abort();
    }
    return folder.path();
}
