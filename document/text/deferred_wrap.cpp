// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/text/deferred_wrap.h"

#include <ScintillaEditBase.h>
#include <ScintillaQt.h>

#include <algorithm>

namespace quillet {

namespace {

using Scintilla::Internal::Editor;
using Scintilla::Internal::WrapPending;

// The editor keeps its pending wrap range to itself; a pointer to the member, taken where a
// derived class may name it, reaches it without changing anything in Scintilla.
struct EditorMembers : Editor {
    static WrapPending &wrap_pending(Editor &editor)
    {
        return editor.*(&EditorMembers::wrapPending);
    }
};

Editor *editor_of(ScintillaEditBase *widget)
{
    return widget->findChild<Scintilla::Internal::ScintillaQt *>(QString(),
                                                                Qt::FindDirectChildrenOnly);
}

} // namespace

DeferredWrap::DeferredWrap(ScintillaEditBase *widget)
{
    Editor *editor = editor_of(widget);
    if (!editor)
        return;
    WrapPending &pending = EditorMembers::wrap_pending(*editor);
    if (!pending.NeedsWrap())
        return;
    m_editor = editor;
    m_start = pending.start;
    m_end = pending.end;
    m_active = true;
    // Nothing waiting, as far as the commands run meanwhile can tell; an edit among them adds
    // its own lines, which join the range again below.
    pending.Reset();
}

DeferredWrap::~DeferredWrap()
{
    if (!m_active)
        return;
    WrapPending &pending = EditorMembers::wrap_pending(*static_cast<Editor *>(m_editor));
    if (pending.NeedsWrap()) {
        pending.start = std::min<Sci::Line>(pending.start, m_start);
        pending.end = std::max<Sci::Line>(pending.end, m_end);
    } else {
        pending.start = m_start;
        pending.end = m_end;
    }
}

} // namespace quillet
