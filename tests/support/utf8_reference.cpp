// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/utf8_reference.h"

#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

// U+FFFD, spelled out here rather than taken from the code under test.
const QByteArray REFERENCE_FFFD = QByteArrayLiteral("\xEF\xBF\xBD");

// The top bit of each of eight bytes. A word that has none of these bits set holds eight bytes
// below 0x80, whatever the machine's byte order.
constexpr std::uint64_t ASCII_HIGH_BITS = 0x8080808080808080ULL;

// One row of the table of well-formed byte sequences: the range each byte must lie in.
struct WellFormedRow {
    // Bytes in the sequence. Entries of lo and hi from this index on are zero-filled and not
    // looked at.
    int length;
    uchar lo[4];
    uchar hi[4];
};

constexpr WellFormedRow WELL_FORMED_ROWS[] = {
    {1, {0x00}, {0x7F}},                                     // U+0000..U+007F
    {2, {0xC2, 0x80}, {0xDF, 0xBF}},                         // U+0080..U+07FF
    {3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},             // U+0800..U+0FFF
    {3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},             // U+1000..U+CFFF
    {3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},             // U+D000..U+D7FF
    {3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},             // U+E000..U+FFFF
    {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}}, // U+10000..U+3FFFF
    {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}}, // U+40000..U+FFFFF
    {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}}, // U+100000..U+10FFFF
};

} // namespace

QByteArray reference_decode(const QByteArray &raw, qint64 *replacements)
{
    QByteArray out;
    qint64 replaced = 0;
    const auto replace = [&out, &replaced] {
        out += REFERENCE_FFFD;
        ++replaced;
    };
    const qsizetype n = raw.size();
    qsizetype i = 0;
    while (i < n) {
        const uchar c = uchar(raw[i]);
        if (c == '\r') {
            out += '\n';
            ++i;
            // A CR takes one LF after it along, so CR CR LF gives two LFs, and a CR at the very
            // end still gives one.
            if (i < n && raw[i] == '\n')
                ++i;
            continue;
        }
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        int need = 0;
        // Bounds of the second byte alone; later ones use 80..BF. E0 and F0 raise the lower bound
        // to shut out overlong forms, ED lowers the upper one to shut out surrogates, and F4 stops
        // at U+10FFFF.
        uchar lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            replace();
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        bool complete = true;
        for (int k = 0; k < need; ++k, ++j) {
            const uchar min = k == 0 ? lo : 0x80;
            const uchar max = k == 0 ? hi : 0xBF;
            // The end test comes first, so a sequence cut off by the end of the input is not read
            // past it.
            if (j >= n || uchar(raw[j]) < min || uchar(raw[j]) > max) {
                complete = false;
                break;
            }
        }
        if (complete)
            out += raw.mid(i, j - i);
        else
            replace();
        // After a failure j is at the byte that did not fit, which is then tried as a new start.
        // E2 82 41 gives one U+FFFD and "A"; E0 80 gives two, because 80 is below A0.
        i = j;
    }
    if (replacements)
        *replacements = replaced;
    return out;
}

qint64 count_well_formed(QByteArrayView text)
{
    const auto *p = reinterpret_cast<const uchar *>(text.data());
    const qsizetype n = text.size();
    qint64 code_points = 0;
    qsizetype i = 0;
    while (i < n) {
        // Whole words of the table's first row at once: most text is ASCII, and some of it
        // megabytes long.
        std::uint64_t word;
        // memcpy, because after a multi-byte sequence the word can start at any alignment.
        if (n - i >= qsizetype(sizeof word)) {
            std::memcpy(&word, p + i, sizeof word);
            if ((word & ASCII_HIGH_BITS) == 0) {
                i += sizeof word;
                code_points += sizeof word;
                continue;
            }
        }
        const WellFormedRow *row = std::begin(WELL_FORMED_ROWS);
        while (row != std::end(WELL_FORMED_ROWS) && (p[i] < row->lo[0] || p[i] > row->hi[0]))
            ++row;
        // The length is checked before the loop reads the continuation bytes, so a truncated last
        // sequence gives -1.
        if (row == std::end(WELL_FORMED_ROWS) || n - i < row->length)
            return -1;
        for (int k = 1; k < row->length; ++k) {
            if (p[i + k] < row->lo[k] || p[i + k] > row->hi[k])
                return -1;
        }
        i += row->length;
        ++code_points;
    }
    return code_points;
}
