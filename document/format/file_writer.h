// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/format/text_format.h"
#include "platform/file_io.h"

#include <QByteArray>

namespace quillet {

// The text of `text` as a save writes it, every line end as `line_end`: a piece that ends
// its lines so already goes through as it is, any other is rewritten into a buffer of this
// source's own. A CR LF split between two pieces stays one line end.
class LineEndWriter final : public WriteSource
{
public:
    LineEndWriter(WriteSource &text, LineEnd line_end)
        : m_text(text)
        , m_line_end(line_end)
    {
    }

    bool next(QByteArrayView &piece) override;
    bool stopped() const override { return m_text.stopped(); }
    void rewind() override;

private:
    WriteSource &m_text;
    LineEnd m_line_end;
    QByteArray m_buffer;
    bool m_after_cr = false; // the last piece ended in a CR, already written as a line end
};

} // namespace quillet
