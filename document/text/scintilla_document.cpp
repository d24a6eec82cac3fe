// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/text/scintilla_document.h"

// Scintilla's own headers, in the order its document needs them.
#include <algorithm>
#include <forward_list>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <ScintillaTypes.h>
#include <ILoader.h>
#include <ILexer.h>
#include <Debugging.h>
#include <CharacterCategoryMap.h>
#include <Position.h>
#include <SplitVector.h>
#include <Partitioning.h>
#include <RunStyles.h>
#include <CellBuffer.h>
#include <PerLine.h>
#include <CharClassify.h>
#include <Decoration.h>
#include <CaseFolder.h>
#include <Document.h>

namespace quillet::scintilla_document {

namespace {

// The handle is the document's address held in an integer. The cast takes no reference and checks
// nothing, so the caller must keep the document alive for the whole call and must not pass zero.
Scintilla::Internal::Document *document_of(sptr_t document)
{
    return reinterpret_cast<Scintilla::Internal::Document *>(document);
}

} // namespace

void set_checkpoint(sptr_t document)
{
    document_of(document)->TentativeStart();
}

void keep_since_checkpoint(sptr_t document)
{
    document_of(document)->TentativeCommit();
}

void back_to_checkpoint(sptr_t document)
{
    document_of(document)->TentativeUndo();
}

bool allocate(sptr_t document, qint64 bytes, qint64 lines)
{
    // Both ways a container can refuse to grow end as false: no memory, or a size beyond what it
    // can ever hold. Any other exception passes through. Nothing is taken back when the second
    // call throws, so the room made for the text is not given up here.
    try {
        document_of(document)->Allocate(bytes);
        if (lines > 0)
            document_of(document)->AllocateLines(lines);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::length_error &) {
        return false;
    }
}

} // namespace quillet::scintilla_document
