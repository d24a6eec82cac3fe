// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/text/text_accessible.h"

#include "document/text/text_area.h"
#include "document/format/text_format.h"

#include <QAccessibleWidget>
#include <QFontInfo>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>
#include <utility>

namespace quillet {

namespace {

// Known code point offsets are kept about this many bytes apart.
constexpr sptr_t MARK_SPACING_BYTES = 64 * 1024;
// Pieces a long line is counted in, so that a walk to an offset skips whole pieces.
constexpr qint64 COUNT_PIECE_BYTES = 4096;

AccessibleEventRecorder &recorder()
{
    static AccessibleEventRecorder instance;
    return instance;
}

uptr_t to_uptr(qint64 value)
{
    return static_cast<uptr_t>(value);
}

bool is_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The end of `bytes` cut back to a character boundary at most `limit` bytes in.
qint64 whole_characters(const char *bytes, qint64 size, qint64 limit)
{
    if (size <= limit)
        return size;
    qint64 end = limit;
    while (end > 0 && is_continuation(bytes[end]))
        --end;
    return end;
}

} // namespace

// The per-area side of accessibility: offsets, the known offsets and the events. It lives as a
// child of its text area; the accessible interface (which Qt creates and caches) asks it.
class TextAccessibility : public QObject, public QAccessible::ActivationObserver
{
public:
    explicit TextAccessibility(TextArea *area);
    ~TextAccessibility() override;

    TextArea *area() const { return m_area; }
    sptr_t sci(unsigned int message, uptr_t w = 0, sptr_t l = 0) const
    {
        return m_area->send(message, w, l);
    }

    qint64 count() const { return m_area->char_count(); }
    qint64 clamp(qint64 offset) const { return std::clamp<qint64>(offset, 0, count()); }
    // A character range in order and inside the text.
    std::pair<qint64, qint64> range(qint64 start, qint64 end) const
    {
        start = clamp(start);
        end = clamp(end);
        return start <= end ? std::pair(start, end) : std::pair(end, start);
    }

    qint64 offset_of(sptr_t position) const;
    sptr_t position_of(qint64 offset) const;
    qint64 line_start_offset(sptr_t line) const;
    sptr_t line_of(qint64 offset) const;
    QByteArray bytes(sptr_t start, sptr_t end) const;
    QString text(qint64 start, qint64 end) const
    {
        return QString::fromUtf8(bytes(position_of(start), position_of(end)));
    }

    void accessibilityActiveChanged(bool active) override;
    // Takes the caret and selection as they stand as known, so that only later moves are
    // announced.
    void baseline();

    qint64 mark_count() const { return m_marks_held ? qint64(m_marks.size()) : 0; }

    static std::vector<TextAccessibility *> &instances()
    {
        static std::vector<TextAccessibility *> all;
        return all;
    }

private:
    bool producing() const { return recorder() || QAccessible::isActive(); }
    void ensure_marks() const;
    void settle_insert() const;
    void follow_change(int type, sptr_t position, sptr_t length);
    size_t mark_at_or_before(sptr_t position) const;
    size_t mark_at_or_before_offset(qint64 offset) const;
    // Steps from mark `index` towards `position` (or `offset`), leaving a mark every
    // MARK_SPACING_BYTES on the way; returns the index of the last mark it reached.
    size_t mark_towards(size_t index, sptr_t position, qint64 offset) const;
    qint64 count_between(sptr_t start, sptr_t end) const;
    sptr_t advance(sptr_t start, sptr_t end, qint64 chars) const;
    void send_event(QAccessibleEvent &event) const;

    void on_modified(int type, sptr_t position, sptr_t length);
    void flush();
    void check_caret_and_selection();
    std::pair<qint64, qint64> selection_offsets() const;

    TextArea *m_area;
    // The offsets of some character boundaries, in order, the first always at 0. Edits move
    // the marks after them, so a lookup counts at most about MARK_SPACING_BYTES from the
    // nearest one. Kept only while someone reads the text.
    struct Mark {
        sptr_t position;
        qint64 offset;
    };
    mutable std::vector<Mark> m_marks;
    mutable bool m_marks_held = false;
    // An insertion whose code points are counted once its bytes are in place.
    mutable sptr_t m_unsettled_position = -1;
    mutable sptr_t m_unsettled_length = 0;

    // The change still to be announced: removed text (read before it went) and an insertion
    // of bytes at a position, either or both.
    struct Pending {
        bool active = false;
        qint64 offset = 0;
        sptr_t position = 0;
        bool has_removed = false;
        QByteArray removed;
        sptr_t inserted = 0; // bytes at `position`
    } m_pending;

    bool m_tracking = false; // the caret and selection below are known
    qint64 m_caret = -1;
    std::pair<qint64, qint64> m_selection{-1, -1};
};

class TextAreaAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface
{
public:
    TextAreaAccessible(TextArea *area, TextAccessibility *helper)
        : QAccessibleWidget(area, QAccessible::EditableText)
        , m(helper)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiLine = true;
        state.selectableText = true;
        state.editable = m->sci(SCI_GETREADONLY) == 0;
        state.readOnly = !state.editable;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        // The document itself is read through the text interface, a piece at a time.
        if (kind == QAccessible::Value)
            return QString();
        return QAccessibleWidget::text(kind);
    }

    // ---- selection
    int selectionCount() const override { return int(selections().size()); }

    void selection(int index, int *start, int *end) const override
    {
        const auto all = selections();
        if (index < 0 || index >= int(all.size())) {
            *start = *end = -1;
            return;
        }
        *start = int(m->offset_of(m->sci(SCI_GETSELECTIONNSTART, to_uptr(all[size_t(index)]))));
        *end = int(m->offset_of(m->sci(SCI_GETSELECTIONNEND, to_uptr(all[size_t(index)]))));
    }

    void addSelection(int start, int end) override
    {
        const auto [from, to] = m->range(start, end);
        if (from == to)
            return;
        const sptr_t anchor = m->position_of(from);
        const sptr_t caret = m->position_of(to);
        if (selections().empty())
            m->sci(SCI_SETSELECTION, to_uptr(caret), anchor);
        else
            m->sci(SCI_ADDSELECTION, to_uptr(caret), anchor);
    }

    void removeSelection(int index) override
    {
        const auto all = selections();
        if (index < 0 || index >= int(all.size()))
            return;
        if (m->sci(SCI_GETSELECTIONS) > 1) {
            m->sci(SCI_DROPSELECTIONN, to_uptr(all[size_t(index)]));
            return;
        }
        m->sci(SCI_SETEMPTYSELECTION, to_uptr(m->sci(SCI_GETCURRENTPOS)));
    }

    void setSelection(int index, int start, int end) override
    {
        const auto all = selections();
        if (index < 0)
            return;
        if (index >= int(all.size())) {
            addSelection(start, end);
            return;
        }
        const auto [from, to] = m->range(start, end);
        const uptr_t which = to_uptr(all[size_t(index)]);
        m->sci(SCI_SETSELECTIONNANCHOR, which, m->position_of(from));
        m->sci(SCI_SETSELECTIONNCARET, which, m->position_of(to));
    }

    // ---- caret
    int cursorPosition() const override
    {
        return int(m->offset_of(m->sci(SCI_GETCURRENTPOS)));
    }

    void setCursorPosition(int position) override
    {
        m->sci(SCI_GOTOPOS, to_uptr(m->position_of(m->clamp(position))));
    }

    // ---- text
    int characterCount() const override { return int(m->count()); }

    QString text(int start, int end) const override
    {
        const auto [from, to] = m->range(start, end);
        return m->text(from, to);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *start,
                         int *end) const override
    {
        const auto [from, to] = segment(m->clamp(offset), boundary);
        return answer(from, to, start, end);
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *start,
                             int *end) const override
    {
        const qint64 at = segment(m->clamp(offset), boundary).first;
        if (at == 0 || boundary == QAccessible::NoBoundary)
            return answer(0, 0, start, end);
        const auto [from, to] = segment(at - 1, boundary);
        return answer(from, to, start, end);
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *start,
                            int *end) const override
    {
        const qint64 count = m->count();
        qint64 after = segment(m->clamp(offset), boundary).second;
        // A character boundary's segment at the very end is empty.
        if (boundary == QAccessible::CharBoundary)
            after = std::min(count, m->clamp(offset) + 1);
        if (after >= count || boundary == QAccessible::NoBoundary)
            return answer(count, count, start, end);
        const auto [from, to] = segment(after, boundary);
        return answer(from, to, start, end);
    }

    // ---- geometry
    QRect characterRect(int offset) const override
    {
        const sptr_t position = m->position_of(m->clamp(offset));
        const int x = int(m->sci(SCI_POINTXFROMPOSITION, 0, position));
        const int y = int(m->sci(SCI_POINTYFROMPOSITION, 0, position));
        const sptr_t line = m->sci(SCI_LINEFROMPOSITION, to_uptr(position));
        const int height = int(m->sci(SCI_TEXTHEIGHT, to_uptr(line)));
        // A character's box reaches to where the next one starts on the same display line;
        // a line end, the end of the text and a character at a wrap get a space's width.
        int width = 0;
        const sptr_t next = m->sci(SCI_POSITIONAFTER, to_uptr(position));
        const bool line_end = m->sci(SCI_GETCHARAT, to_uptr(position)) == '\n';
        if (next > position && !line_end
            && m->sci(SCI_POINTYFROMPOSITION, 0, next) == y)
            width = int(m->sci(SCI_POINTXFROMPOSITION, 0, next)) - x;
        if (width <= 0)
            width = int(m->area()->sends(SCI_TEXTWIDTH, STYLE_DEFAULT, " "));
        const QPoint origin = m->area()->viewport()->mapToGlobal(QPoint(x, y));
        return QRect(origin, QSize(width, height));
    }

    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = m->area()->viewport()->mapFromGlobal(point);
        if (!m->area()->viewport()->rect().contains(local))
            return -1;
        const sptr_t position = m->sci(SCI_CHARPOSITIONFROMPOINTCLOSE, to_uptr(local.x()),
                                       local.y());
        return position < 0 ? -1 : int(m->offset_of(position));
    }

    void scrollToSubstring(int start, int end) override
    {
        const auto [from, to] = m->range(start, end);
        m->sci(SCI_SCROLLRANGE, to_uptr(m->position_of(to)), m->position_of(from));
    }

    QString attributes(int offset, int *start, int *end) const override
    {
        // Plain text: the whole document has the one font and colours.
        Q_UNUSED(offset);
        *start = 0;
        *end = int(m->count());
        const QFont font = m->area()->editor_font();
        return QStringLiteral("font-family:\"%1\";font-size:%2pt;")
            .arg(QFontInfo(font).family())
            .arg(font.pointSize());
    }

    // ---- editing, each one undoable step and one reported change
    void deleteText(int start, int end) override
    {
        const auto [from, to] = m->range(start, end);
        if (from == to || !writable())
            return;
        const sptr_t begin = m->position_of(from);
        const sptr_t stop = m->position_of(to);
        edit([&] { m->sci(SCI_DELETERANGE, to_uptr(begin), stop - begin); });
    }

    void insertText(int offset, const QString &text) override
    {
        replace(m->clamp(offset), m->clamp(offset), text);
    }

    void replaceText(int start, int end, const QString &text) override
    {
        const auto [from, to] = m->range(start, end);
        replace(from, to, text);
    }

private:
    // Scintilla's selections that hold text, in its order.
    std::vector<sptr_t> selections() const
    {
        std::vector<sptr_t> found;
        const sptr_t n = m->sci(SCI_GETSELECTIONS);
        for (sptr_t i = 0; i < n; ++i) {
            if (m->sci(SCI_GETSELECTIONNSTART, to_uptr(i)) < m->sci(SCI_GETSELECTIONNEND, to_uptr(i)))
                found.push_back(i);
        }
        return found;
    }

    QString answer(qint64 from, qint64 to, int *start, int *end) const
    {
        *start = int(from);
        *end = int(to);
        return m->text(from, to);
    }

    std::pair<qint64, qint64> segment(qint64 offset, QAccessible::TextBoundaryType boundary) const;
    std::pair<qint64, qint64> segment_in_line(qint64 offset, QTextBoundaryFinder::BoundaryType type) const;

    bool writable() const { return m->sci(SCI_GETREADONLY) == 0; }

    template<typename Edit>
    void edit(Edit &&change)
    {
        m->area()->as_one_change([&] {
            m->sci(SCI_BEGINUNDOACTION);
            change();
            m->sci(SCI_ENDUNDOACTION);
        });
    }

    void replace(qint64 from, qint64 to, const QString &text)
    {
        if (!writable() || (from == to && text.isEmpty()))
            return;
        // The document keeps LF line ends, whatever the assistive technology sends.
        QString lf = text;
        lf.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
        const QByteArray utf8 = lf.toUtf8();
        const sptr_t begin = m->position_of(from);
        const sptr_t stop = m->position_of(to);
        edit([&] {
            m->sci(SCI_SETTARGETRANGE, to_uptr(begin), stop);
            m->area()->sends(SCI_REPLACETARGET, to_uptr(utf8.size()), utf8.constData());
        });
    }

    TextAccessibility *m;
};

// ------------------------------------------------------------------ boundaries

std::pair<qint64, qint64> TextAreaAccessible::segment(qint64 offset,
                                                      QAccessible::TextBoundaryType boundary) const
{
    const qint64 count = m->count();
    switch (boundary) {
    case QAccessible::CharBoundary:
        return {offset, std::min(offset + 1, count)};
    case QAccessible::NoBoundary:
        return {0, count};
    case QAccessible::WordBoundary:
        return segment_in_line(offset, QTextBoundaryFinder::Word);
    case QAccessible::SentenceBoundary:
        return segment_in_line(offset, QTextBoundaryFinder::Sentence);
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        break;
    }
    // A line with its line end, as the next line starts after it.
    const sptr_t line = m->line_of(offset);
    const qint64 start = m->line_start_offset(line);
    const qint64 end = line + 1 < m->sci(SCI_GETLINECOUNT) ? m->line_start_offset(line + 1) : count;
    return {start, end};
}

// From the start of the word (or sentence) at `offset` to the start of the next one, within
// the offset's line and at most BOUNDARY_SEARCH_CHARS either side of it.
std::pair<qint64, qint64> TextAreaAccessible::segment_in_line(
    qint64 offset, QTextBoundaryFinder::BoundaryType type) const
{
    const auto [line_start, line_end] = segment(offset, QAccessible::LineBoundary);
    const qint64 from = std::max(line_start, offset - BOUNDARY_SEARCH_CHARS);
    const qint64 to = std::min(line_end, offset + BOUNDARY_SEARCH_CHARS);
    const QString window = m->text(from, to);
    // Code point offsets of the window's UTF-16 indexes, one more for its end.
    std::vector<qint64> offsets(size_t(window.size()) + 1);
    qint64 cp = from;
    for (qsizetype i = 0; i < window.size(); ++i) {
        offsets[size_t(i)] = cp;
        if (!window.at(i).isHighSurrogate())
            ++cp;
    }
    offsets[size_t(window.size())] = cp;

    qint64 start = from;
    qint64 end = to;
    QTextBoundaryFinder finder(type, window);
    for (qsizetype b = finder.toNextBoundary(); b >= 0; b = finder.toNextBoundary()) {
        if (b >= window.size())
            break;
        // A word starts wherever a letter, digit or symbol follows a boundary; emoji and
        // ideographs are words of their own, spaces and punctuation go with the word before.
        const QChar c = window.at(b);
        const bool starts = type != QTextBoundaryFinder::Word
                            || (!c.isSpace() && !c.isPunct());
        if (!starts)
            continue;
        const qint64 at = offsets[size_t(b)];
        if (at <= offset) {
            start = at;
        } else {
            end = at;
            break;
        }
    }
    return {start, end};
}

// ------------------------------------------------------------------ offsets and index

TextAccessibility::TextAccessibility(TextArea *area)
    : QObject(area)
    , m_area(area)
{
    instances().push_back(this);
    QAccessible::installActivationObserver(this);
    if (QAccessible::isActive())
        ensure_marks();

    connect(area, &ScintillaEditBase::notify, this, [this](Scintilla::NotificationData *data) {
        if (static_cast<int>(data->nmhdr.code) != SCN_MODIFIED)
            return;
        const int type = int(data->modificationType);
        if (!(type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE)))
            return;
        // The previous insertion is complete by now; this change is still to come.
        settle_insert();
        on_modified(type, data->position, data->length);
        follow_change(type, data->position, data->length);
    });
    connect(area, &TextArea::content_changed, this, [this] { flush(); });
    connect(area, &ScintillaEditBase::updateUi, this, [this](Scintilla::Update updated) {
        flush();
        if (static_cast<int>(updated) & (SC_UPDATE_CONTENT | SC_UPDATE_SELECTION))
            check_caret_and_selection();
    });
}

TextAccessibility::~TextAccessibility()
{
    QAccessible::removeActivationObserver(this);
    auto &all = instances();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TextAccessibility::baseline()
{
    m_pending = Pending();
    m_caret = offset_of(sci(SCI_GETCURRENTPOS));
    m_selection = selection_offsets();
    m_tracking = true;
}

void TextAccessibility::accessibilityActiveChanged(bool active)
{
    // Kept from when a screen reader arrives until it leaves.
    if (active) {
        ensure_marks();
        baseline();
    } else if (m_marks_held && !recorder()) {
        m_marks.clear();
        m_marks.shrink_to_fit();
        m_marks_held = false;
        m_unsettled_position = -1;
        m_tracking = false;
    }
}

void TextAccessibility::ensure_marks() const
{
    // Anyone asking for text is reading it: keep the marks from now on. They fill in as
    // lookups go, so starting costs nothing however large the text.
    if (m_marks_held)
        return;
    m_marks.assign(1, Mark{0, 0});
    m_marks_held = true;
}

void TextAccessibility::settle_insert() const
{
    if (m_unsettled_position < 0)
        return;
    const sptr_t end = m_unsettled_position + m_unsettled_length;
    const qint64 chars = count_between(m_unsettled_position, end);
    m_unsettled_position = -1;
    for (size_t i = mark_at_or_before(end - 1) + 1; i < m_marks.size(); ++i)
        m_marks[i].offset += chars;
}

void TextAccessibility::follow_change(int type, sptr_t position, sptr_t length)
{
    if (!m_marks_held || length <= 0)
        return;
    if (type & SC_MOD_BEFOREINSERT) {
        // The marks after the insertion move now; their offsets once the text is in place.
        for (size_t i = mark_at_or_before(position) + 1; i < m_marks.size(); ++i)
            m_marks[i].position += length;
        m_unsettled_position = position;
        m_unsettled_length = length;
        return;
    }
    const sptr_t end = position + length;
    if (position == 0 && end == sci(SCI_GETLENGTH)) {
        m_marks.assign(1, Mark{0, 0});
        return;
    }
    const qint64 chars = count_between(position, end);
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

size_t TextAccessibility::mark_at_or_before(sptr_t position) const
{
    const auto after = std::upper_bound(m_marks.begin(), m_marks.end(), position,
                                        [](sptr_t p, const Mark &m) { return p < m.position; });
    return size_t(std::max<qsizetype>(0, (after - m_marks.begin()) - 1));
}

size_t TextAccessibility::mark_at_or_before_offset(qint64 offset) const
{
    const auto after = std::upper_bound(m_marks.begin(), m_marks.end(), offset,
                                        [](qint64 o, const Mark &m) { return o < m.offset; });
    return size_t(std::max<qsizetype>(0, (after - m_marks.begin()) - 1));
}

size_t TextAccessibility::mark_towards(size_t index, sptr_t position, qint64 offset) const
{
    std::vector<Mark> added;
    Mark at = m_marks[index];
    const sptr_t length = sci(SCI_GETLENGTH);
    const sptr_t limit = index + 1 < m_marks.size() ? m_marks[index + 1].position : length;
    for (;;) {
        sptr_t next = std::min(at.position + MARK_SPACING_BYTES, limit);
        if (next >= position || next >= limit)
            break;
        while (next > at.position && is_continuation(char(sci(SCI_GETCHARAT, to_uptr(next)))))
            --next;
        const qint64 chars = count_between(at.position, next);
        if (at.offset + chars > offset)
            break;
        at = Mark{next, at.offset + chars};
        added.push_back(at);
    }
    m_marks.insert(m_marks.begin() + qsizetype(index) + 1, added.begin(), added.end());
    return index + added.size();
}

qint64 TextAccessibility::line_start_offset(sptr_t line) const
{
    return offset_of(sci(SCI_POSITIONFROMLINE, to_uptr(line)));
}

sptr_t TextAccessibility::line_of(qint64 offset) const
{
    return sci(SCI_LINEFROMPOSITION, to_uptr(position_of(offset)));
}

qint64 TextAccessibility::offset_of(sptr_t position) const
{
    ensure_marks();
    settle_insert();
    position = std::clamp<sptr_t>(position, 0, sci(SCI_GETLENGTH));
    const size_t index = mark_towards(mark_at_or_before(position), position,
                                      std::numeric_limits<qint64>::max());
    const Mark &mark = m_marks[index];
    return mark.offset + count_between(mark.position, position);
}

sptr_t TextAccessibility::position_of(qint64 offset) const
{
    ensure_marks();
    settle_insert();
    offset = std::clamp<qint64>(offset, 0, count());
    const size_t index = mark_towards(mark_at_or_before_offset(offset),
                                      std::numeric_limits<sptr_t>::max(), offset);
    const Mark &mark = m_marks[index];
    return advance(mark.position, sci(SCI_GETLENGTH), offset - mark.offset);
}

// Each run of bytes on one side of Scintilla's gap is read in place: a range across the gap
// would make Scintilla move the gap, and with it the text between.
template<typename Visit>
static void visit_pieces(const TextArea *area, sptr_t start, sptr_t end, Visit &&visit)
{
    const sptr_t gap = area->send(SCI_GETGAPPOSITION);
    const std::pair<sptr_t, sptr_t> pieces[] = {{start, std::min(end, gap)},
                                                {std::max(start, gap), end}};
    for (const auto &[from, to] : pieces) {
        if (from >= to)
            continue;
        const auto *data = reinterpret_cast<const char *>(
            area->send(SCI_GETRANGEPOINTER, to_uptr(from), to - from));
        if (!visit(from, data, qint64(to - from)))
            return;
    }
}

qint64 TextAccessibility::count_between(sptr_t start, sptr_t end) const
{
    qint64 total = 0;
    visit_pieces(m_area, start, end, [&](sptr_t, const char *data, qint64 size) {
        total += count_code_points(data, size);
        return true;
    });
    return total;
}

// The position `chars` code points after `start`, at most `end`.
sptr_t TextAccessibility::advance(sptr_t start, sptr_t end, qint64 chars) const
{
    if (chars <= 0)
        return start;
    sptr_t found = end;
    visit_pieces(m_area, start, end, [&](sptr_t from, const char *data, qint64 size) {
        qint64 i = 0;
        // Whole pieces first, then byte by byte to the character itself.
        while (size - i > COUNT_PIECE_BYTES) {
            const qint64 n = count_code_points(data + i, COUNT_PIECE_BYTES);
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

QByteArray TextAccessibility::bytes(sptr_t start, sptr_t end) const
{
    QByteArray result;
    if (end <= start)
        return result;
    result.reserve(end - start);
    visit_pieces(m_area, start, end, [&](sptr_t, const char *data, qint64 size) {
        result.append(data, size);
        return true;
    });
    return result;
}

// ------------------------------------------------------------------ events

void TextAccessibility::send_event(QAccessibleEvent &event) const
{
    if (recorder())
        recorder()(&event);
    else
        QAccessible::updateAccessibility(&event);
}

void TextAccessibility::on_modified(int type, sptr_t position, sptr_t length)
{
    const bool insert = type & SC_MOD_BEFOREINSERT;
    if (!insert && !(type & SC_MOD_BEFOREDELETE))
        return;
    if (!producing()) {
        m_pending = Pending();
        m_tracking = false;
        return;
    }
    Pending &p = m_pending;
    if (insert) {
        // Typing on, or text put where text was just taken away: one change.
        if (p.active && position == p.position + p.inserted) {
            p.inserted += length;
            return;
        }
        flush();
        p.active = true;
        p.offset = offset_of(position);
        p.position = position;
        p.inserted = length;
        return;
    }
    // Still in place: read what goes, up to the limit.
    const QByteArray gone = bytes(position, position + std::min<sptr_t>(length, MAX_EVENT_TEXT_BYTES + 4));
    const QByteArray removed = gone.left(whole_characters(gone.constData(), gone.size(),
                                                          std::min<qint64>(length, MAX_EVENT_TEXT_BYTES)));
    if (p.active && p.inserted == 0 && p.removed.size() < MAX_EVENT_TEXT_BYTES) {
        if (position == p.position) { // Delete, again
            p.removed += removed;
            return;
        }
        if (position + length == p.position) { // Backspace, again
            p.removed.prepend(removed);
            p.position = position;
            p.offset = offset_of(position);
            return;
        }
    }
    flush();
    p.active = true;
    p.offset = offset_of(position);
    p.position = position;
    p.has_removed = true;
    p.removed = removed;
    p.inserted = 0;
}

void TextAccessibility::flush()
{
    if (!m_pending.active)
        return;
    Pending p = std::exchange(m_pending, Pending());
    QByteArray added = bytes(p.position, p.position + std::min<sptr_t>(p.inserted, MAX_EVENT_TEXT_BYTES + 4));
    added.truncate(whole_characters(added.constData(), added.size(), MAX_EVENT_TEXT_BYTES));
    const QString removed = QString::fromUtf8(p.removed);
    const QString inserted = QString::fromUtf8(added);
    const int offset = int(p.offset);
    const int caret = int(offset_of(sci(SCI_GETCURRENTPOS)));
    const auto announce = [&](auto &&event) {
        event.setCursorPosition(caret);
        send_event(event);
    };
    if (p.has_removed && p.inserted > 0)
        announce(QAccessibleTextUpdateEvent(m_area, offset, removed, inserted));
    else if (p.has_removed)
        announce(QAccessibleTextRemoveEvent(m_area, offset, removed));
    else if (p.inserted > 0)
        announce(QAccessibleTextInsertEvent(m_area, offset, inserted));
}

std::pair<qint64, qint64> TextAccessibility::selection_offsets() const
{
    const sptr_t start = sci(SCI_GETSELECTIONSTART);
    const sptr_t end = sci(SCI_GETSELECTIONEND);
    if (start >= end)
        return {-1, -1};
    return {offset_of(start), offset_of(end)};
}

void TextAccessibility::check_caret_and_selection()
{
    if (!producing()) {
        m_tracking = false;
        return;
    }
    const qint64 caret = offset_of(sci(SCI_GETCURRENTPOS));
    const auto selection = selection_offsets();
    // What stood when the reader came is where it starts from, not news.
    const bool known = std::exchange(m_tracking, true);
    const bool caret_moved = known && caret != m_caret;
    const bool selection_changed = known && selection != m_selection;
    m_caret = caret;
    m_selection = selection;
    if (caret_moved) {
        QAccessibleTextCursorEvent event(m_area, int(caret));
        send_event(event);
    }
    if (selection_changed) {
        // An emptied selection is reported as an empty one at the caret.
        const int start = int(selection.first < 0 ? caret : selection.first);
        const int end = int(selection.first < 0 ? caret : selection.second);
        QAccessibleTextSelectionEvent event(m_area, start, end);
        send_event(event);
    }
}

// ------------------------------------------------------------------ installation

namespace {

QAccessibleInterface *text_area_accessible(const QString &class_name, QObject *object)
{
    if (!object || class_name != QLatin1String(TextArea::staticMetaObject.className()))
        return nullptr;
    auto *area = static_cast<TextArea *>(object);
    for (TextAccessibility *helper : TextAccessibility::instances()) {
        if (helper->area() == area)
            return new TextAreaAccessible(area, helper);
    }
    return nullptr;
}

} // namespace

void install_text_accessibility(TextArea *area)
{
    static const bool factory_installed = [] {
        QAccessible::installFactory(text_area_accessible);
        return true;
    }();
    Q_UNUSED(factory_installed);
    new TextAccessibility(area);
}

qint64 offset_marks(const TextArea *area)
{
    for (TextAccessibility *helper : TextAccessibility::instances()) {
        if (helper->area() == area)
            return helper->mark_count();
    }
    return 0;
}

void set_accessible_event_recorder(AccessibleEventRecorder recorder_function)
{
    recorder() = std::move(recorder_function);
    if (recorder()) {
        for (TextAccessibility *each : TextAccessibility::instances())
            each->baseline();
    }
}

} // namespace quillet
