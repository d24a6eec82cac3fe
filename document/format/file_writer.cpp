// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/format/file_writer.h"

#include <cstring>
#include <utility>

namespace quillet {

bool LineEndWriter::next(QByteArrayView &piece)
{
    QByteArrayView text;
    for (;;) {
        if (!m_text.next(text))
            return false;
        if (text.isEmpty())
            continue;
        // The LF of a CR LF whose CR ended the last piece.
        const bool after_cr = std::exchange(m_after_cr, false);
        if (after_cr && text.front() == '\n')
            text = text.sliced(1);
        if (!text.isEmpty())
            break;
    }
    if (m_line_end == LineEnd::lf
        && std::memchr(text.data(), '\r', size_t(text.size())) == nullptr) {
        piece = text;
        return true;
    }
    m_buffer.resize(0); // keeps its room for the next piece
    append_with_line_ends(text, m_line_end, m_buffer);
    m_after_cr = text.back() == '\r';
    piece = m_buffer;
    return true;
}

void LineEndWriter::rewind()
{
    m_text.rewind();
    m_after_cr = false;
}

} // namespace quillet
