// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class ScintillaEditBase;

namespace quillet {

// With word wrap on, Scintilla wraps a document's lines in the background, from the top down,
// and draws the rest as one row each meanwhile. But a caret move onto a line the background
// wrap has not reached yet makes it wrap every line left, to the end of the document, before
// the move is shown: seconds in a large document, for Page Down or Ctrl+End right after Open.
// While a DeferredWrap lives, such a move is placed as the drawing places it, counting the
// lines not yet wrapped as one row each; the background wrap goes on from where it was once
// the scope ends, and the lines the view shows are wrapped when they are drawn. The widget
// offers no message for this, so the scope reads and restores the range of lines Scintilla
// has still to wrap, a member of its editor (the same in every release we build with).
class DeferredWrap
{
public:
    explicit DeferredWrap(ScintillaEditBase *widget);
    ~DeferredWrap();
    DeferredWrap(const DeferredWrap &) = delete;
    DeferredWrap &operator=(const DeferredWrap &) = delete;

    // The first line the background wrap had not reached when the scope began, or -1 when
    // no line was waiting (the scope then changes nothing).
    qint64 first_unwrapped_line() const { return m_active ? m_start : -1; }

private:
    void *m_editor = nullptr;
    qint64 m_start = 0;
    qint64 m_end = 0;
    bool m_active = false;
};

} // namespace quillet
