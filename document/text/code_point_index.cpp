// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/text/code_point_index.h"

#include "document/format/text_format.h"

#include <limits>

namespace quillet {

namespace {

// Known code point offsets are kept about this many bytes apart.
constexpr sptr_t MARK_SPACING_BYTES = 64 * 1024;
// Pieces a long line is counted in, so that a walk to an offset skips whole pieces.
constexpr qint64 COUNT_PIECE_BYTES = 4096;

bool is_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

// The count starts at 0, which fits an empty document; text already there is counted only by
// recount().
CodePointIndex::CodePointIndex(const ScintillaEditBase &text)
    : m_text(text)
{
}

qint64 CodePointIndex::count() const
{
    settle();
    return m_count;
}

qint64 CodePointIndex::count_between(sptr_t start, sptr_t end) const
{
    // Only bytes that start a character are counted, so the sums for the two sides of the gap add
    // up even if a range begins or ends inside a character.
    qint64 total = 0;
    visit_text_pieces(m_text, start, end, [&](sptr_t, const char *data, qint64 size) {
        total += count_code_points(data, size);
        return true;
    });
    return total;
}

void CodePointIndex::settle() const
{
    if (m_unsettled.position < 0)
        return;
    // Taken out before it is used, so an insertion is added exactly once however many queries
    // follow.
    const Insertion inserted = std::exchange(m_unsettled, Insertion());
    const sptr_t end = inserted.position + inserted.length;
    const qint64 chars = inserted.code_points >= 0
                             ? inserted.code_points
                             : count_between(inserted.position, end);
    m_count += chars;
    if (!m_marks_held)
        return;
    // before_insert() has already moved the later marks. For 10 bytes inserted at 100, a mark at
    // 100 stays and one at 101 now stands at 111; end - 1 is 109, so the loop starts at the mark
    // at 111.
    for (size_t i = mark_at_or_before(end - 1) + 1; i < m_marks.size(); ++i)
        m_marks[i].offset += chars;
}

void CodePointIndex::before_insert(sptr_t position, sptr_t length)
{
    // The previous insertion is complete by now; this one is still to come.
    settle();
    // Used up even when the length turns out to be zero, so that a count meant for this insertion
    // can't be applied to a later one.
    const qint64 expected = std::exchange(m_expected, -1);
    if (length <= 0)
        return;
    // The marks after the insertion move now; their offsets once the text is in place.
    if (m_marks_held) {
        for (size_t i = mark_at_or_before(position) + 1; i < m_marks.size(); ++i)
            m_marks[i].position += length;
    }
    m_unsettled = Insertion{position, length, expected};
}

void CodePointIndex::before_delete(sptr_t position, sptr_t length)
{
    // The previous insertion has to be counted while its bytes are still there, since this
    // deletion may take some of them away.
    settle();
    if (length <= 0)
        return;
    const sptr_t end = position + length;
    // Emptying the whole text needs no counting, whatever its size.
    if (position == 0 && end == this->length()) {
        m_count = 0;
        if (m_marks_held)
            m_marks.assign(1, Mark{0, 0});
        return;
    }
    // Still in place: counted before it goes.
    const qint64 chars = count_between(position, end);
    m_count -= chars;
    if (!m_marks_held)
        return;
    // A mark at the start of the deleted range stays, those strictly inside go, and one exactly at
    // its end moves down to the start. Two marks may then coincide, with equal offsets, which the
    // searches tolerate because they pick the last one.
    const size_t first = mark_at_or_before(position) + 1;
    size_t last = first;
    while (last < m_marks.size() && m_marks[last].position < end)
        ++last;
    m_marks.erase(m_marks.begin() + qsizetype(first), m_marks.begin() + qsizetype(last));
    for (size_t i = first; i < m_marks.size(); ++i) {
        m_marks[i].position -= length;
        m_marks[i].offset -= chars;
    }
}

void CodePointIndex::recount()
{
    // A waiting insertion is dropped rather than settled, because its bytes may not have arrived
    // and counting its range could be wrong.
    m_unsettled = Insertion();
    m_expected = -1;
    m_count = count_between(0, length());
    if (m_marks_held)
        m_marks.assign(1, Mark{0, 0});
}

void CodePointIndex::hold_marks() const
{
    // They fill in as lookups go, so starting costs nothing however large the text.
    if (m_marks_held)
        return;
    m_marks.assign(1, Mark{0, 0});
    m_marks_held = true;
}

void CodePointIndex::keep_first_mark_only()
{
    if (m_marks_held)
        m_marks.assign(1, Mark{0, 0});
}

void CodePointIndex::release_marks()
{
    m_marks.clear();
    m_marks.shrink_to_fit();
    m_marks_held = false;
}

// Finds the first mark beyond the position and steps back one. Needs the marks sorted and at least
// one present, which hold_marks() provides.
size_t CodePointIndex::mark_at_or_before(sptr_t position) const
{
    const auto after = std::upper_bound(m_marks.begin(), m_marks.end(), position,
                                        [](sptr_t p, const Mark &m) { return p < m.position; });
    return size_t(std::max<qsizetype>(0, (after - m_marks.begin()) - 1));
}

size_t CodePointIndex::mark_at_or_before_offset(qint64 offset) const
{
    const auto after = std::upper_bound(m_marks.begin(), m_marks.end(), offset,
                                        [](qint64 o, const Mark &m) { return o < m.offset; });
    return size_t(std::max<qsizetype>(0, (after - m_marks.begin()) - 1));
}

// Callers give one real target and set the other to its type's maximum, which turns that test off.
// With ASCII text of 200000 bytes, a single mark at 0 and position 150000, marks are added at
// 65536 and 131072; the next would be 196608, past the target, so the caller has 18928 bytes left
// to count.
size_t CodePointIndex::mark_towards(size_t index, sptr_t position, qint64 offset) const
{
    std::vector<Mark> added;
    Mark at = m_marks[index];
    const sptr_t limit = index + 1 < m_marks.size() ? m_marks[index + 1].position : length();
    for (;;) {
        sptr_t next = std::min(at.position + MARK_SPACING_BYTES, limit);
        if (next >= position || next >= limit)
            break;
        // Steps back to the first byte of a character, so that a mark never stands inside one.
        while (next > at.position
               && is_continuation(char(m_text.send(SCI_GETCHARAT, static_cast<uptr_t>(next)))))
            --next;
        const qint64 chars = count_between(at.position, next);
        // The target offset lies within this stretch, so the walk stops at the mark before it and
        // position_after() finds the exact place.
        if (at.offset + chars > offset)
            break;
        at = Mark{next, at.offset + chars};
        added.push_back(at);
    }
    // Inserted in one go between mark `index` and its successor, which keeps the order and shifts
    // the later marks only once.
    m_marks.insert(m_marks.begin() + qsizetype(index) + 1, added.begin(), added.end());
    return index + added.size();
}

qint64 CodePointIndex::offset_of(sptr_t position) const
{
    hold_marks();
    // Marks past a waiting insertion have new positions but old offsets until it is settled, so
    // this comes before any lookup.
    settle();
    position = std::clamp<sptr_t>(position, 0, length());
    const size_t index = mark_towards(mark_at_or_before(position), position,
                                      std::numeric_limits<qint64>::max());
    const Mark &mark = m_marks[index];
    // A position inside a character counts that character as passed: for a lone two-byte
    // character, position 1 gives offset 1.
    return mark.offset + count_between(mark.position, position);
}

sptr_t CodePointIndex::position_of(qint64 offset) const
{
    hold_marks();
    settle();
    // Clamped after settle(), as m_count lacks a waiting insertion until then.
    offset = std::clamp<qint64>(offset, 0, m_count);
    const size_t index = mark_towards(mark_at_or_before_offset(offset),
                                      std::numeric_limits<sptr_t>::max(), offset);
    const Mark &mark = m_marks[index];
    return position_after(mark.position, length(), offset - mark.offset);
}

// The result is the start of the next character, not the byte after the last start counted. For a
// one-byte, a two-byte and a one-byte character with `chars` 2, the count reaches 0 at byte 1,
// byte 2 is skipped as a continuation, and byte 3 is returned.
sptr_t CodePointIndex::position_after(sptr_t start, sptr_t end, qint64 chars) const
{
    if (chars <= 0)
        return start;
    sptr_t found = end;
    // `chars` is captured by reference, so what is left of it carries over from one side of the
    // gap to the other.
    visit_text_pieces(m_text, start, end, [&](sptr_t from, const char *data, qint64 size) {
        qint64 i = 0;
        // Whole pieces first, then byte by byte to the character itself.
        while (size - i > COUNT_PIECE_BYTES) {
            const qint64 n = count_code_points(data + i, COUNT_PIECE_BYTES);
            // A piece holding exactly the remaining count is still skipped; the next character
            // start then ends the search.
            if (n > chars)
                break;
            chars -= n;
            i += COUNT_PIECE_BYTES;
        }
        for (; i < size; ++i) {
            if (is_continuation(data[i]))
                continue;
            if (chars == 0) {
                found = from + sptr_t(i);
                return false;
            }
            --chars;
        }
        return true;
    });
    return found;
}

} // namespace quillet
