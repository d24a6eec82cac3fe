// SPDX-License-Identifier: GPL-3.0-or-later
// The editing and view commands.
#include "app/quillet_app.h"

#include "document/document_constants.h"
#include "document/display_text.h"
#include "document/text/text_area.h"

#include <QDateTime>
#include <QGridLayout>

using namespace quillet;

void QuilletApp::undo()
{
    if (_refused_while_busy())
        return;
    text->as_one_change([this] { text->undo(); });
}

void QuilletApp::redo()
{
    if (_refused_while_busy())
        return;
    text->as_one_change([this] { text->redo(); });
}

void QuilletApp::cut()
{
    if (_refused_while_busy())
        return;
    text->as_one_change([this] { text->cut_selection(); });
}

void QuilletApp::copy()
{
    text->copy_selection();
}

void QuilletApp::paste()
{
    if (_refused_while_busy())
        return;
    text->as_one_change([this] { text->paste(); });
}

void QuilletApp::select_all()
{
    // As Ctrl+A does it: the cursor at the end, the view where it was, the focus where it is.
    text->select_all();
}

void QuilletApp::insert_timestamp()
{
    if (_refused_while_busy())
        return;
    const QByteArray stamp = timestamp_text(QDateTime::currentDateTime()).toUtf8();
    const sptr_t caret = text->send(SCI_GETCURRENTPOS);
    const sptr_t anchor = text->send(SCI_GETANCHOR);
    // The cursor is in its last place before the change is reported, so the status line shows
    // where it ends; the stamp is an undo step of its own, not joined to the typing before it.
    text->as_one_change([&] {
        text->send(SCI_BEGINUNDOACTION);
        text->insert_utf8(caret, stamp);
        // Insertion moves an anchor after the cursor along with its text, so the selected text
        // stays selected. The cursor follows the stamp, unless it ends a selection: moving it
        // then would widen the selection over the stamp.
        if (anchor == caret) {
            text->send(SCI_SETEMPTYSELECTION, static_cast<uptr_t>(caret + stamp.size()));
        } else if (anchor > caret) {
            text->send(SCI_SETSELECTION, static_cast<uptr_t>(caret + stamp.size()),
                       anchor + stamp.size());
        }
        text->send(SCI_ENDUNDOACTION);
    });
}

void QuilletApp::toggle_wrap()
{
    if (wrap_var) {
        text->setWrapMode(TextArea::WrapWord);
        m_editor_grid->removeWidget(hsb);
        hsb->hide();
    } else {
        text->setWrapMode(TextArea::WrapNone);
        m_editor_grid->addWidget(hsb, HSB_ROW, TEXT_COLUMN);
        hsb->show();
    }
}

void QuilletApp::zoom(int delta)
{
    zoom_size = qBound(ZOOM_MIN, zoom_size + delta, ZOOM_MAX);
    text->set_editor_font(editor_font(zoom_size));
}

void QuilletApp::reset_zoom()
{
    zoom_size = ZOOM_DEFAULT;
    text->set_editor_font(editor_font(zoom_size));
}
