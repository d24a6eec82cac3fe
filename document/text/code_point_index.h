// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ScintillaEditBase.h>

#include <QtGlobal>

#include <algorithm>
#include <utility>
#include <vector>

namespace quillet {

// Visits the text's bytes from `start` to `end` one run at a time, each run read in place on
// its side of Scintilla's gap: a range across the gap would make Scintilla move the gap, and
// the text between with it. `visit(position, data, size)` returns false to stop.
template<typename Visit>
void visit_text_pieces(const ScintillaEditBase &text, sptr_t start, sptr_t end, Visit &&visit)
{
    const sptr_t gap = text.send(SCI_GETGAPPOSITION);
    const std::pair<sptr_t, sptr_t> pieces[] = {{start, std::min(end, gap)},
                                                {std::max(start, gap), end}};
    for (const auto &[from, to] : pieces) {
        if (from >= to)
            continue;
        const auto *data = reinterpret_cast<const char *>(
            text.send(SCI_GETRANGEPOINTER, static_cast<uptr_t>(from), to - from));
        if (!visit(from, data, qint64(to - from)))
            return;
    }
}

// The text's code points, counted once per edit: the running count of the whole text, and,
// while someone reads the text, the offsets of a sparse set of character boundaries (marks)
// that edits move along. Converting between a byte position and a code point offset then
// counts at most about MARK_SPACING_BYTES from the nearest mark, however large the text.
// Nothing is built up front: the marks start as the one at 0 and fill in as lookups go.
//
// The text area tells it of each edit before the bytes go in or out; an insertion is counted
// once its bytes are in place, at the next edit or query.
class CodePointIndex
{
public:
    explicit CodePointIndex(const ScintillaEditBase &text);

    // Code points in the whole text.
    qint64 count() const;
    // Code points from `start` to `end`, counted afresh, without the marks.
    qint64 count_between(sptr_t start, sptr_t end) const;
    // The position `chars` code points after `start`, or `end` when there are no more before
    // it; counts only the bytes it passes, without the marks.
    sptr_t position_after(sptr_t start, sptr_t end, qint64 chars) const;

    // Each keeps the marks from now on: whoever asks is reading the text. Both clamp.
    qint64 offset_of(sptr_t position) const;
    sptr_t position_of(qint64 offset) const;

    // The caller has counted the next insertion's code points already (-1: it has not).
    void expect_insert(qint64 code_points) { m_expected = code_points; }
    void before_insert(sptr_t position, sptr_t length);
    void before_delete(sptr_t position, sptr_t length);
    // Counts the whole text again, for when an edit stopped part way and what it announced
    // is not what happened.
    void recount();

    // Starts keeping marks, or keeps the ones held.
    void hold_marks() const;
    // Keeps the marks held but only the first, before many edits spread over the text, each
    // of which would move every mark after it; the others fill in again as lookups go.
    void keep_first_mark_only();
    // Drops the marks, once nobody reads the text any more.
    void release_marks();
    qint64 mark_count() const { return m_marks_held ? qint64(m_marks.size()) : 0; }

private:
    struct Mark {
        sptr_t position;
        qint64 offset;
    };
    // An insertion whose code points are added once its bytes are in place.
    struct Insertion {
        sptr_t position = -1; // none when negative
        sptr_t length = 0;
        qint64 code_points = -1; // known beforehand, or -1
    };

    sptr_t length() const { return m_text.send(SCI_GETLENGTH); }
    void settle() const;
    size_t mark_at_or_before(sptr_t position) const;
    size_t mark_at_or_before_offset(qint64 offset) const;
    // Steps from mark `index` towards `position` (or `offset`), leaving a mark every
    // MARK_SPACING_BYTES on the way; returns the index of the last mark it reached.
    size_t mark_towards(size_t index, sptr_t position, qint64 offset) const;

    const ScintillaEditBase &m_text;
    mutable qint64 m_count = 0;
    mutable Insertion m_unsettled;
    qint64 m_expected = -1;
    // In order, the first always at 0; only while m_marks_held.
    mutable std::vector<Mark> m_marks;
    mutable bool m_marks_held = false;
};

} // namespace quillet
