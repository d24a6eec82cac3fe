// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ScintillaEditBase.h>

#include <QAccessibleWidget>

#include <utility>
#include <vector>

namespace quillet {

class CodePointIndex;
class TextArea;

// How far, in code points, a word or sentence is looked for on either side of an offset, so
// that a query on a line of megabytes stays cheap.
inline constexpr int BOUNDARY_SEARCH_CHARS = 4096;

// The most text, in code points, that any one answer or change event gives assistive
// technology, counted from the start of what it asked for: a screen reader asks for the whole
// text after every key typed, and waits for the answer. This much crosses the accessibility
// bus in a few milliseconds (a 100 MB text took it over a second). Offsets and counts stay
// exact.
inline constexpr qint64 MAX_ACCESSIBLE_TEXT_CHARS = 100000;

// Has Qt give every text area the interface below. The text area calls it from its
// constructor; the first call installs it.
void install_text_area_accessible();

// The text area as assistive technology reads and edits it: its text, caret, selection and
// character boxes, in code points, as a screen reader counts. Every range is clamped instead
// of trusted, and no query costs time in proportion to the document: offsets come from the
// area's own code point index. Qt creates it and caches it for as long as the area lives.
class TextAreaAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface
{
public:
    explicit TextAreaAccessible(TextArea *area);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    // selection
    int selectionCount() const override;
    void selection(int index, int *start, int *end) const override;
    void addSelection(int start, int end) override;
    void removeSelection(int index) override;
    void setSelection(int index, int start, int end) override;

    // caret
    int cursorPosition() const override;
    void setCursorPosition(int position) override;

    // text
    int characterCount() const override;
    QString text(int start, int end) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *start,
                         int *end) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *start,
                             int *end) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *start,
                            int *end) const override;

    // geometry
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int start, int end) override;
    QString attributes(int offset, int *start, int *end) const override;

    // editing, each one undoable step and one reported change
    void deleteText(int start, int end) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int start, int end, const QString &text) override;

private:
    TextArea *area() const;
    const CodePointIndex &index() const;
    sptr_t sci(unsigned int message, uptr_t w = 0, sptr_t l = 0) const;

    qint64 count() const;
    qint64 clamp(qint64 offset) const;
    // A character range in order and inside the text.
    std::pair<qint64, qint64> range(qint64 start, qint64 end) const;
    QString text_between(qint64 start, qint64 end) const;
    // What an answer carries of the range: its first MAX_ACCESSIBLE_TEXT_CHARS.
    QString bounded_text(qint64 start, qint64 end) const;
    qint64 line_start_offset(sptr_t line) const;
    sptr_t line_of(qint64 offset) const;
    // Scintilla's selections that hold text, in its order.
    std::vector<sptr_t> selections() const;
    QString answer(qint64 from, qint64 to, int *start, int *end) const;
    std::pair<qint64, qint64> segment(qint64 offset,
                                      QAccessible::TextBoundaryType boundary) const;
    std::pair<qint64, qint64> word_segment(qint64 offset) const;
    std::pair<qint64, qint64> sentence_segment(qint64 offset) const;
    // Runs `move`, a change of the caret or selection, for assistive technology.
    template<typename Move>
    void move(Move &&change);
    bool writable() const;
    // One undoable step, reported as one change.
    template<typename Edit>
    void edit(Edit &&change);
    void replace(qint64 from, qint64 to, const QString &text);
};

} // namespace quillet
