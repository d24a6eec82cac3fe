// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Scintilla.h>

#include <QtGlobal>

// What Scintilla's messages do not offer, asked of its document itself. `document` is what
// SCI_GETDOCPOINTER gives.
namespace quillet::scintilla_document {

// A point in the document's history that it can be brought back to exactly: its text and its
// undo steps as they stood, with nothing to redo. Undo cannot do that (what it takes back is
// left to be redone), so this uses the document's tentative edits, on which Scintilla's
// input-method support is built. Edits from now on are tentative:
void set_checkpoint(sptr_t document);
// they stay, as ordinary undo steps;
void keep_since_checkpoint(sptr_t document);
// or they are undone, and none of them is left to redo. Steps that were there to redo at the
// checkpoint went with the first tentative edit, as they go with any edit. The document must
// not be read-only for that.
void back_to_checkpoint(sptr_t document);

// Makes room for `bytes` of text in `lines` lines, as SCI_ALLOCATE and SCI_ALLOCATELINES do,
// but from any thread, while no view shows the document. False when there is not the memory.
bool allocate(sptr_t document, qint64 bytes, qint64 lines);

} // namespace quillet::scintilla_document
