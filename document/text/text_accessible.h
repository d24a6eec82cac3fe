// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>

#include <functional>

class QAccessibleEvent;

namespace quillet {

class TextArea;

// The text area's accessible interface counts in code points, as a screen reader does. Its
// queries clamp every range instead of trusting it, and none of them, nor any event, costs
// time in proportion to the document: offsets are counted from the nearest of a sparse set of
// known offsets, which edits move along and which is kept only while someone reads the text.

// Gives `area` its accessible interface and its text, caret and selection events. The text
// area calls it once, from its constructor.
void install_text_accessibility(TextArea *area);

// Where the text area's accessibility events go. Normally to Qt, and on to a screen reader,
// and only while assistive technology is active. A recorder set here gets them instead, and
// the text area then produces them whether anything is active or not: that is how they are
// observed on a platform with no accessibility bridge. An empty recorder restores the default.
using AccessibleEventRecorder = std::function<void(QAccessibleEvent *event)>;
void set_accessible_event_recorder(AccessibleEventRecorder recorder);

// How many known offsets the text area keeps for a screen reader now: none while nobody
// reads the text, a few per MARK_SPACING of text read so far otherwise.
qint64 offset_marks(const TextArea *area);

// The most text, in UTF-8 bytes, that one change event carries: a change beyond it (opening
// or pasting a large file) is announced with its beginning only.
inline constexpr qint64 MAX_EVENT_TEXT_BYTES = 1 << 20;

// How far, in code points, a word or sentence is looked for on either side of an offset, so
// that a query on a line of megabytes stays cheap.
inline constexpr int BOUNDARY_SEARCH_CHARS = 4096;

} // namespace quillet
