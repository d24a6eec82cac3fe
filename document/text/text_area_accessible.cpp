// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/text/text_area_accessible.h"

#include "document/text/code_point_index.h"
#include "document/text/text_area.h"
#include "document/text/words.h"

#include <QFontInfo>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillet {

namespace {

// Answers assistive technology's questions about the text area and carries out its requests,
// translating between the code point offsets that it uses and the byte positions that Scintilla
// uses. A question clamps the offset it is given, turns it into a position through the area's code
// point index, asks Scintilla or reads the bytes, and turns positions back into offsets. Nothing
// of the text is cached here, so answers follow the document as it stands. Caret and selection
// changes go through move() and edits through edit(), which tell the rest of the program what
// happened.
uptr_t to_uptr(qint64 value)
{
    return static_cast<uptr_t>(value);
}

// Qt offers a factory class names and objects of many kinds; a null answer leaves the object to
// others. The exact name match is what makes the cast below valid. The new interface passes to Qt,
// which deletes it.
QAccessibleInterface *text_area_accessible(const QString &class_name, QObject *object)
{
    if (!object || class_name != QLatin1String(TextArea::staticMetaObject.className()))
        return nullptr;
    return new TextAreaAccessible(static_cast<TextArea *>(object));
}

} // namespace

void install_text_area_accessible()
{
    // The initializer of a function's static runs once, so repeated calls still install a single
    // factory.
    static const bool installed = [] {
        QAccessible::installFactory(text_area_accessible);
        return true;
    }();
    Q_UNUSED(installed);
}

TextAreaAccessible::TextAreaAccessible(TextArea *area)
    : QAccessibleWidget(area, QAccessible::EditableText)
{
}

TextArea *TextAreaAccessible::area() const
{
    // The cast holds because the constructor takes nothing but a TextArea.
    return static_cast<TextArea *>(widget());
}

const CodePointIndex &TextAreaAccessible::index() const
{
    return area()->code_points();
}

sptr_t TextAreaAccessible::sci(unsigned int message, uptr_t w, sptr_t l) const
{
    return area()->send(message, w, l);
}

qint64 TextAreaAccessible::count() const
{
    return index().count();
}

qint64 TextAreaAccessible::clamp(qint64 offset) const
{
    // The count itself is a valid offset: the place after the last character. With 10 code points,
    // -3 becomes 0, 25 becomes 10, and 10 stays.
    return std::clamp<qint64>(offset, 0, count());
}

std::pair<qint64, qint64> TextAreaAccessible::range(qint64 start, qint64 end) const
{
    // Clamping comes first, then ordering, so callers may rely on 0 <= first <= second <= count().
    // In a text of 5 code points, (8, 3) becomes (5, 3) and then (3, 5).
    start = clamp(start);
    end = clamp(end);
    return start <= end ? std::pair(start, end) : std::pair(end, start);
}

QString TextAreaAccessible::text_between(qint64 start, qint64 end) const
{
    // bytes() leaves the buffer's gap where it is, so reading here does not disturb anyone else
    // who is reading the buffer.
    return QString::fromUtf8(area()->bytes(index().position_of(start), index().position_of(end)));
}

QString TextAreaAccessible::bounded_text(qint64 start, qint64 end) const
{
    // Cut in code points, so never inside a character.
    return text_between(start, std::min(end, start + MAX_ACCESSIBLE_TEXT_CHARS));
}

qint64 TextAreaAccessible::line_start_offset(sptr_t line) const
{
    return index().offset_of(sci(SCI_POSITIONFROMLINE, to_uptr(line)));
}

sptr_t TextAreaAccessible::line_of(qint64 offset) const
{
    return sci(SCI_LINEFROMPOSITION, to_uptr(index().position_of(offset)));
}

void *TextAreaAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The result travels as a void pointer, so it must already point at the base asked for: with
    // several bases, these casts can yield different addresses, and the caller cannot adjust them
    // afterwards.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextAreaAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    state.editable = writable();
    state.readOnly = !state.editable;
    return state;
}

QString TextAreaAccessible::text(QAccessible::Text kind) const
{
    // The document itself is read through the text interface, a piece at a time.
    if (kind == QAccessible::Value)
        return QString();
    return QAccessibleWidget::text(kind);
}

// ------------------------------------------------------------------ selection

std::vector<sptr_t> TextAreaAccessible::selections() const
{
    // Scintilla counts a bare caret as an empty selection, which assistive technology must not see
    // as one. The result maps its indexes to Scintilla's: with selection 0 empty and selection 1
    // holding text it is {1}, so the caller's index 0 means Scintilla's 1.
    std::vector<sptr_t> found;
    const sptr_t n = sci(SCI_GETSELECTIONS);
    for (sptr_t i = 0; i < n; ++i) {
        if (sci(SCI_GETSELECTIONNSTART, to_uptr(i)) < sci(SCI_GETSELECTIONNEND, to_uptr(i)))
            found.push_back(i);
    }
    return found;
}

int TextAreaAccessible::selectionCount() const
{
    return int(selections().size());
}

void TextAreaAccessible::selection(int index, int *start, int *end) const
{
    const auto all = selections();
    // An unknown index is answered with -1 for both ends, which no real selection has.
    if (index < 0 || index >= int(all.size())) {
        *start = *end = -1;
        return;
    }
    const uptr_t which = to_uptr(all[size_t(index)]);
    *start = int(this->index().offset_of(sci(SCI_GETSELECTIONNSTART, which)));
    *end = int(this->index().offset_of(sci(SCI_GETSELECTIONNEND, which)));
}

// Runs the change and then has the area announce it, as no key or button release follows that
// would make the rest of the program notice the new caret.
template<typename Move>
void TextAreaAccessible::move(Move &&change)
{
    area()->move_for_assistive_technology(std::forward<Move>(change));
}

void TextAreaAccessible::addSelection(int start, int end)
{
    const auto [from, to] = range(start, end);
    // An empty range would add only another caret, so it is ignored.
    if (from == to)
        return;
    const sptr_t anchor = index().position_of(from);
    const sptr_t caret = index().position_of(to);
    // With nothing selected, the new selection replaces the bare caret; adding to it would leave
    // that caret behind as a second, empty selection.
    const bool first = selections().empty();
    move([&] { sci(first ? SCI_SETSELECTION : SCI_ADDSELECTION, to_uptr(caret), anchor); });
}

void TextAreaAccessible::removeSelection(int index)
{
    const auto all = selections();
    if (index < 0 || index >= int(all.size()))
        return;
    move([&] {
        // Scintilla keeps at least one selection and will not drop its last, so that one is
        // collapsed to its caret instead. The count here is Scintilla's own, empty selections
        // included.
        if (sci(SCI_GETSELECTIONS) > 1)
            sci(SCI_DROPSELECTIONN, to_uptr(all[size_t(index)]));
        else
            sci(SCI_SETEMPTYSELECTION, to_uptr(sci(SCI_GETCURRENTPOS)));
    });
}

void TextAreaAccessible::setSelection(int index, int start, int end)
{
    const auto all = selections();
    if (index < 0)
        return;
    // An index past the last selection adds a new one, while a negative index is ignored above.
    if (index >= int(all.size())) {
        addSelection(start, end);
        return;
    }
    const auto [from, to] = range(start, end);
    const uptr_t which = to_uptr(all[size_t(index)]);
    // An empty range is allowed here: it collapses the selection, which selections() then no
    // longer lists, so later indexes move down by one.
    move([&] {
        sci(SCI_SETSELECTIONNANCHOR, which, this->index().position_of(from));
        sci(SCI_SETSELECTIONNCARET, which, this->index().position_of(to));
    });
}

// ------------------------------------------------------------------ caret

int TextAreaAccessible::cursorPosition() const
{
    return int(index().offset_of(sci(SCI_GETCURRENTPOS)));
}

void TextAreaAccessible::setCursorPosition(int position)
{
    // SCI_GOTOPOS also clears the selection and scrolls the caret into view.
    move([&] { sci(SCI_GOTOPOS, to_uptr(index().position_of(clamp(position)))); });
}

// ------------------------------------------------------------------ text

int TextAreaAccessible::characterCount() const
{
    return int(count());
}

QString TextAreaAccessible::text(int start, int end) const
{
    const auto [from, to] = range(start, end);
    return bounded_text(from, to);
}

QString TextAreaAccessible::answer(qint64 from, qint64 to, int *start, int *end) const
{
    // The range's ends are exact even where its text is cut short.
    *start = int(from);
    *end = int(to);
    return bounded_text(from, to);
}

QString TextAreaAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary,
                                         int *start, int *end) const
{
    const auto [from, to] = segment(clamp(offset), boundary);
    return answer(from, to, start, end);
}

QString TextAreaAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary,
                                             int *start, int *end) const
{
    // The segment before is the one holding the code point just ahead of this segment's start. In
    // "ab\ncd" by line, offset 4 lies in {3, 5}, so segment(2) gives {0, 3}. A segment that starts
    // at 0 has nothing before it, and the answer is empty.
    const qint64 at = segment(clamp(offset), boundary).first;
    if (at == 0 || boundary == QAccessible::NoBoundary)
        return answer(0, 0, start, end);
    const auto [from, to] = segment(at - 1, boundary);
    return answer(from, to, start, end);
}

QString TextAreaAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary,
                                            int *start, int *end) const
{
    const qint64 total = count();
    qint64 after = segment(clamp(offset), boundary).second;
    // A character boundary's segment at the very end is empty.
    if (boundary == QAccessible::CharBoundary)
        after = std::min(total, clamp(offset) + 1);
    // When nothing follows, the answer is an empty range at the end of the text. In "ab\ncd" by
    // line, offset 1 gives 3 and so the segment {3, 5}, while offset 4 gives 5, the total, and
    // ends here.
    if (after >= total || boundary == QAccessible::NoBoundary)
        return answer(total, total, start, end);
    const auto [from, to] = segment(after, boundary);
    return answer(from, to, start, end);
}

// Returns a half-open range and expects an offset already clamped. Lines and paragraphs are the
// same thing here, a line of the document, however the view wraps it.
std::pair<qint64, qint64> TextAreaAccessible::segment(qint64 offset,
                                                      QAccessible::TextBoundaryType boundary) const
{
    const qint64 total = count();
    switch (boundary) {
    case QAccessible::CharBoundary:
        return {offset, std::min(offset + 1, total)};
    case QAccessible::NoBoundary:
        return {0, total};
    case QAccessible::WordBoundary:
        return word_segment(offset);
    case QAccessible::SentenceBoundary:
        return sentence_segment(offset);
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        break;
    }
    // A line with its line end, as the next line starts after it.
    const sptr_t line = line_of(offset);
    const qint64 start = line_start_offset(line);
    const qint64 end = line + 1 < sci(SCI_GETLINECOUNT) ? line_start_offset(line + 1) : total;
    return {start, end};
}

// From the start of the word at `offset` to the start of the next, over line ends and blank
// lines: a word start is where Ctrl+Left and Ctrl+Right stop. At most BOUNDARY_SEARCH_CHARS
// either side of the offset.
std::pair<qint64, qint64> TextAreaAccessible::word_segment(qint64 offset) const
{
    // The text is searched in place, on both sides of the buffer's gap, without moving or copying
    // it. The views hold only until the next change, so nothing may edit the text before the
    // searches are done.
    const auto [before_gap, after_gap] = area()->pieces();
    const SplitText text(before_gap, after_gap);
    const sptr_t position = index().position_of(offset);
    // A position that is itself a word start is kept; only one inside a word or the space after it
    // is searched back from.
    const sptr_t start = is_word_start(text, position)
                             ? position
                             : previous_word_start(text, position, BOUNDARY_SEARCH_CHARS);
    const sptr_t end = next_word_start(text, position, BOUNDARY_SEARCH_CHARS);
    return {index().offset_of(start), index().offset_of(end)};
}

// From the start of the sentence at `offset` to the start of the next one, within the
// offset's line and at most BOUNDARY_SEARCH_CHARS either side of it.
std::pair<qint64, qint64> TextAreaAccessible::sentence_segment(qint64 offset) const
{
    const auto [line_start, line_end] = segment(offset, QAccessible::LineBoundary);
    // The window bounds the work on a very long line; a sentence reaching past it is cut at the
    // window's edge.
    const qint64 from = std::max(line_start, offset - BOUNDARY_SEARCH_CHARS);
    const qint64 to = std::min(line_end, offset + BOUNDARY_SEARCH_CHARS);
    const QString window = text_between(from, to);
    // Code point offsets of the window's UTF-16 indexes, one more for its end.
    std::vector<qint64> offsets(size_t(window.size()) + 1);
    qint64 cp = from;
    for (qsizetype i = 0; i < window.size(); ++i) {
        offsets[size_t(i)] = cp;
        // Both halves of a surrogate pair get the same offset, since the count moves on only after
        // the second. For "a", an emoji and "b" from offset 10, the entries are 10, 11, 11, 12,
        // and 13 for the end.
        if (!window.at(i).isHighSurrogate())
            ++cp;
    }
    offsets[size_t(window.size())] = cp;

    // The window's edges stand wherever the finder gives no nearer boundary, as in an empty line.
    qint64 start = from;
    qint64 end = to;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, window);
    for (qsizetype b = finder.toNextBoundary(); b >= 0 && b < window.size();
         b = finder.toNextBoundary()) {
        const qint64 at = offsets[size_t(b)];
        // The last boundary at or before the offset wins as the start, and the first one after it
        // is the end. In "Hi. Go on." the boundary inside the window is 4: offset 6 gives {4, 10},
        // offset 1 gives {0, 4}.
        if (at <= offset) {
            start = at;
        } else {
            end = at;
            break;
        }
    }
    return {start, end};
}

// ------------------------------------------------------------------ geometry

QRect TextAreaAccessible::characterRect(int offset) const
{
    const sptr_t position = index().position_of(clamp(offset));
    const int x = int(sci(SCI_POINTXFROMPOSITION, 0, position));
    const int y = int(sci(SCI_POINTYFROMPOSITION, 0, position));
    const sptr_t line = sci(SCI_LINEFROMPOSITION, to_uptr(position));
    const int height = int(sci(SCI_TEXTHEIGHT, to_uptr(line)));
    // A character's box reaches to where the next one starts on the same display line;
    // a line end, the end of the text and a character at a wrap get a space's width.
    int width = 0;
    // This steps over a whole character, however many bytes it has; at the end of the text it does
    // not advance, which the test below relies on.
    const sptr_t next = sci(SCI_POSITIONAFTER, to_uptr(position));
    const bool line_end = sci(SCI_GETCHARAT, to_uptr(position)) == '\n';
    // A different y means that the next character was wrapped to another display line, where its x
    // says nothing about this width. With x at 40 and the next at 48 on the same y, the width is
    // 8.
    if (next > position && !line_end && sci(SCI_POINTYFROMPOSITION, 0, next) == y)
        width = int(sci(SCI_POINTXFROMPOSITION, 0, next)) - x;
    // This also catches a next position at the same x or to the left, which would give an empty or
    // inverted box.
    if (width <= 0)
        width = int(area()->sends(SCI_TEXTWIDTH, STYLE_DEFAULT, " "));
    // Scintilla's points are relative to the viewport, while accessibility works in screen
    // coordinates.
    const QPoint origin = area()->viewport()->mapToGlobal(QPoint(x, y));
    return QRect(origin, QSize(width, height));
}

int TextAreaAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = area()->viewport()->mapFromGlobal(point);
    // Points outside the viewport, over hidden text or another widget, have no character here.
    if (!area()->viewport()->rect().contains(local))
        return -1;
    // The CLOSE variant returns -1 when the point is not near a character, instead of the nearest
    // position, and that is passed on as no offset.
    const sptr_t position = sci(SCI_CHARPOSITIONFROMPOINTCLOSE, to_uptr(local.x()), local.y());
    return position < 0 ? -1 : int(index().offset_of(position));
}

void TextAreaAccessible::scrollToSubstring(int start, int end)
{
    // It only scrolls: the caret and the selection stay where they are.
    const auto [from, to] = range(start, end);
    // The second argument is the end Scintilla favours when the range does not fit the view, so
    // the start is passed there.
    sci(SCI_SCROLLRANGE, to_uptr(index().position_of(to)), index().position_of(from));
}

QString TextAreaAccessible::attributes(int offset, int *start, int *end) const
{
    // Plain text: the whole document has the one font and colours.
    Q_UNUSED(offset);
    *start = 0;
    *end = int(count());
    // QFontInfo below names the family actually in use, which can differ from the one the font
    // asked for.
    const QFont font = area()->editor_font();
    return QStringLiteral("font-family:\"%1\";font-size:%2pt;")
        .arg(QFontInfo(font).family())
        .arg(font.pointSize());
}

// ------------------------------------------------------------------ editing

bool TextAreaAccessible::writable() const
{
    return sci(SCI_GETREADONLY) == 0;
}

// Makes the change one undo step and one reported content change. The undo action is nested inside
// the change scope, so it is closed before that scope ends and can report.
template<typename Edit>
void TextAreaAccessible::edit(Edit &&change)
{
    area()->as_one_change([&] {
        sci(SCI_BEGINUNDOACTION);
        change();
        sci(SCI_ENDUNDOACTION);
    });
}

void TextAreaAccessible::deleteText(int start, int end)
{
    const auto [from, to] = range(start, end);
    if (from == to || !writable())
        return;
    // Both positions are taken before the edit, as the index follows the text and would answer
    // differently afterwards.
    const sptr_t begin = index().position_of(from);
    const sptr_t stop = index().position_of(to);
    // SCI_DELETERANGE takes a start and a length in bytes, not an end.
    edit([&] { sci(SCI_DELETERANGE, to_uptr(begin), stop - begin); });
}

void TextAreaAccessible::insertText(int offset, const QString &text)
{
    // An insertion is a replacement of an empty range; an offset past the end appends.
    replace(clamp(offset), clamp(offset), text);
}

void TextAreaAccessible::replaceText(int start, int end, const QString &text)
{
    const auto [from, to] = range(start, end);
    replace(from, to, text);
}

void TextAreaAccessible::replace(qint64 from, qint64 to, const QString &text)
{
    // Empty text with a non-empty range still goes on, as it deletes the range. Only when both are
    // empty is there nothing to do, and no undo step or change should arise from it.
    if (!writable() || (from == to && text.isEmpty()))
        return;
    // The document keeps LF line ends, whatever the assistive technology sends.
    QString lf = text;
    // CRLF pairs must go first: replacing lone CRs before them would turn "a\r\nb" into "a\n\nb",
    // with a blank line that was not sent.
    lf.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    const QByteArray utf8 = lf.toUtf8();
    const sptr_t begin = index().position_of(from);
    const sptr_t stop = index().position_of(to);
    edit([&] {
        // The target range is separate from the selection, so the replacement need not select
        // anything first.
        sci(SCI_SETTARGETRANGE, to_uptr(begin), stop);
        // The length is passed explicitly, so a null character inside the text does not cut it
        // short.
        area()->sends(SCI_REPLACETARGET, to_uptr(utf8.size()), utf8.constData());
    });
}

} // namespace quillet
