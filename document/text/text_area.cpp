// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/text/text_area.h"

#include "document/format/text_format.h"
#include "document/text/accessible_text_events.h"
#include "document/text/clipboard_text.h"
#include "document/text/deferred_wrap.h"
#include "document/text/text_area_accessible.h"
#include "document/text/words.h"
#include "document/text/scintilla_document.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <new>
#include <utility>

namespace quillet {

namespace {

// Only the "about to change" notifications: they carry no text and are all the code point
// index, the change reports and assistive technology need.
constexpr sptr_t LEAN_EVENT_MASK = SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE;

// What the undo history takes for its record of one edit besides the edit's bytes, with room
// for its list of records to double: an estimate, for asking the system before a large edit.
constexpr qint64 UNDO_RECORD_BYTES = 128;

// The formats with which the widget marks a rectangular selection on the clipboard.
constexpr const char *RECTANGULAR_MIME_MARKERS[] = {"text/x-rectangular-marker",
                                                    "MSDEVColumnSelect"};

// The text area's whole key map: a plain editor's keys and nothing else, so no key changes the
// text or the clipboard behind the user's back (Scintilla's own map duplicates, swaps, cuts
// and recases lines, and zooms outside the window's one zoom setting). Keys not listed type
// their character, when they have one and neither Ctrl nor Alt is held alone, or do nothing;
// the window's own shortcuts (Ctrl+S, O, N, G, Ctrl with +, - and 0, the menu keys, and the
// find keys Ctrl+F, Ctrl+H, F3 and Shift+F3) are not here, so they reach the window. Ctrl+A is
// not here either: the text area selects all itself (see select_all()).
struct KeyBinding {
    int key;
    int modifiers;
    int command;
};
constexpr int PLAIN = SCMOD_NORM;
constexpr int SHIFT = SCMOD_SHIFT;
constexpr int CTRL = SCMOD_CTRL;
constexpr int CTRL_SHIFT = SCMOD_CTRL | SCMOD_SHIFT;
constexpr KeyBinding PLAIN_EDITOR_KEYS[] = {
    {SCK_LEFT, PLAIN, SCI_CHARLEFT},
    {SCK_LEFT, SHIFT, SCI_CHARLEFTEXTEND},
    {SCK_LEFT, CTRL, SCI_WORDLEFT},
    {SCK_LEFT, CTRL_SHIFT, SCI_WORDLEFTEXTEND},
    {SCK_RIGHT, PLAIN, SCI_CHARRIGHT},
    {SCK_RIGHT, SHIFT, SCI_CHARRIGHTEXTEND},
    {SCK_RIGHT, CTRL, SCI_WORDRIGHT},
    {SCK_RIGHT, CTRL_SHIFT, SCI_WORDRIGHTEXTEND},
    {SCK_UP, PLAIN, SCI_LINEUP},
    {SCK_UP, SHIFT, SCI_LINEUPEXTEND},
    {SCK_UP, CTRL, SCI_LINESCROLLUP},
    {SCK_DOWN, PLAIN, SCI_LINEDOWN},
    {SCK_DOWN, SHIFT, SCI_LINEDOWNEXTEND},
    {SCK_DOWN, CTRL, SCI_LINESCROLLDOWN},
    {SCK_HOME, PLAIN, SCI_VCHOME},
    {SCK_HOME, SHIFT, SCI_VCHOMEEXTEND},
    {SCK_HOME, CTRL, SCI_DOCUMENTSTART},
    {SCK_HOME, CTRL_SHIFT, SCI_DOCUMENTSTARTEXTEND},
    {SCK_END, PLAIN, SCI_LINEEND},
    {SCK_END, SHIFT, SCI_LINEENDEXTEND},
    {SCK_END, CTRL, SCI_DOCUMENTEND},
    {SCK_END, CTRL_SHIFT, SCI_DOCUMENTENDEXTEND},
    {SCK_PRIOR, PLAIN, SCI_PAGEUP},
    {SCK_PRIOR, SHIFT, SCI_PAGEUPEXTEND},
    {SCK_NEXT, PLAIN, SCI_PAGEDOWN},
    {SCK_NEXT, SHIFT, SCI_PAGEDOWNEXTEND},
    {SCK_BACK, PLAIN, SCI_DELETEBACK},
    {SCK_BACK, SHIFT, SCI_DELETEBACK},
    {SCK_BACK, CTRL, SCI_DELWORDLEFT},
    {SCK_DELETE, PLAIN, SCI_CLEAR},
    {SCK_DELETE, CTRL, SCI_DELWORDRIGHT},
    {SCK_TAB, PLAIN, SCI_TAB},
    // Taken, so that Shift+Tab neither dedents nor moves the focus away (Ctrl+Shift+Tab does).
    {SCK_TAB, SHIFT, SCI_NULL},
    {SCK_RETURN, PLAIN, SCI_NEWLINE},
    {SCK_RETURN, SHIFT, SCI_NEWLINE},
    {'Z', CTRL, SCI_UNDO},
    {'Y', CTRL, SCI_REDO},
    {'Z', CTRL_SHIFT, SCI_REDO},
    {'X', CTRL, SCI_CUT},
    {SCK_DELETE, SHIFT, SCI_CUT},
    {'C', CTRL, SCI_COPY},
    {SCK_INSERT, CTRL, SCI_COPY},
    {'V', CTRL, SCI_PASTE},
    {SCK_INSERT, SHIFT, SCI_PASTE},
};

// The Shift keys that extend the selection, and the plain move each one makes.
constexpr std::pair<int, int> EXTENDING_MOVES[] = {
    {SCI_CHARLEFTEXTEND, SCI_CHARLEFT},
    {SCI_CHARRIGHTEXTEND, SCI_CHARRIGHT},
    {SCI_WORDLEFTEXTEND, SCI_WORDLEFT},
    {SCI_WORDRIGHTEXTEND, SCI_WORDRIGHT},
    {SCI_LINEUPEXTEND, SCI_LINEUP},
    {SCI_LINEDOWNEXTEND, SCI_LINEDOWN},
    {SCI_VCHOMEEXTEND, SCI_VCHOME},
    {SCI_LINEENDEXTEND, SCI_LINEEND},
    {SCI_DOCUMENTSTARTEXTEND, SCI_DOCUMENTSTART},
    {SCI_DOCUMENTENDEXTEND, SCI_DOCUMENTEND},
    {SCI_PAGEUPEXTEND, SCI_PAGEUP},
    {SCI_PAGEDOWNEXTEND, SCI_PAGEDOWN},
};

// Scintilla's names of the keys that move the cursor.
constexpr std::pair<int, int> MOVING_KEYS[] = {
    {Qt::Key_Left, SCK_LEFT}, {Qt::Key_Right, SCK_RIGHT},   {Qt::Key_Up, SCK_UP},
    {Qt::Key_Down, SCK_DOWN}, {Qt::Key_Home, SCK_HOME},     {Qt::Key_End, SCK_END},
    {Qt::Key_PageUp, SCK_PRIOR}, {Qt::Key_PageDown, SCK_NEXT},
};

bool has_surrogates(const QString &text)
{
    for (QChar c : text) {
        if (c.isSurrogate())
            return true;
    }
    return false;
}

// Scintilla's colours are 0xBBGGRR, with the alpha above where it takes one.
sptr_t scintilla_colour(const QColor &colour)
{
    return sptr_t(colour.red()) | sptr_t(colour.green()) << 8 | sptr_t(colour.blue()) << 16;
}

sptr_t scintilla_colour_alpha(const QColor &colour)
{
    return scintilla_colour(colour) | sptr_t(colour.alpha()) << 24;
}

uptr_t to_uptr(qint64 value)
{
    return static_cast<uptr_t>(value);
}

} // namespace

// Scintilla keeps its view's range and position on the scroll area's own scrollbars; this one
// takes their place, never shows (an empty size hint keeps the scroll area from ever making
// room for it) and passes every change on to the themed scrollbar that the user sees.
class TextArea::HiddenScrollBar : public QScrollBar
{
public:
    HiddenScrollBar(Qt::Orientation orientation, QScrollBar *themed)
        : QScrollBar(orientation)
        , m_themed(themed)
    {
        hide();
    }

    QSize sizeHint() const override { return {}; }

protected:
    void sliderChange(SliderChange change) override
    {
        QScrollBar::sliderChange(change);
        m_themed->setPageStep(pageStep());
        m_themed->setSingleStep(singleStep());
        m_themed->setRange(minimum(), maximum());
        m_themed->setValue(value());
    }

private:
    QScrollBar *m_themed;
};

TextArea::TextArea(QWidget *parent)
    : ScintillaEditBase(parent)
{
    // A document without per-character style bytes: plain text needs none, and it halves the
    // memory a large file takes.
    const sptr_t document = send(SCI_CREATEDOCUMENT, 0, SC_DOCUMENTOPTION_STYLES_NONE);
    send(SCI_SETDOCPOINTER, 0, document);
    send(SCI_RELEASEDOCUMENT, 0, document);

    // Code page and line-end mode belong to the document, so they follow the swap.
    send(SCI_SETCODEPAGE, SC_CP_UTF8);
    clear_byte_representations();
    // Our platform layer measures from any thread, so a long line is laid out on every core.
    send(SCI_SETLAYOUTTHREADS, to_uptr(QThread::idealThreadCount()));
    send(SCI_SETEOLMODE, SC_EOL_LF);
    send(SCI_SETPASTECONVERTENDINGS, 1);

    const sptr_t margins = send(SCI_GETMARGINS);
    for (sptr_t margin = 0; margin < margins; ++margin)
        send(SCI_SETMARGINWIDTHN, to_uptr(margin), 0);
    send(SCI_USEPOPUP, SC_POPUP_NEVER);
    send(SCI_CLEARALLCMDKEYS);
    for (const KeyBinding &binding : PLAIN_EDITOR_KEYS)
        send(SCI_ASSIGNCMDKEY, to_uptr(binding.key + (binding.modifiers << 16)), binding.command);
    setWrapMode(WrapNone); // also sets the layout cache
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Track the widest line drawn so far so the horizontal range reaches a long line's end.
    send(SCI_SETSCROLLWIDTH, 1);
    send(SCI_SETSCROLLWIDTHTRACKING, 1);
    send(SCI_SETMODEVENTMASK, LEAN_EVENT_MASK);

    // The selection in the toolkit's own colours, as other text widgets show it. It keeps them
    // while the focus is elsewhere, and on X11 while the widget does not own the primary
    // selection (another program took it, or the widget has not claimed it yet): a selection
    // looks the same however it was made instead of turning grey.
    const sptr_t selection_back = scintilla_colour_alpha(palette().color(QPalette::Highlight));
    const sptr_t selection_text =
        scintilla_colour_alpha(palette().color(QPalette::HighlightedText));
    for (const auto &[back, text] : {
             std::pair{SC_ELEMENT_SELECTION_BACK, SC_ELEMENT_SELECTION_TEXT},
             std::pair{SC_ELEMENT_SELECTION_INACTIVE_BACK, SC_ELEMENT_SELECTION_INACTIVE_TEXT},
             std::pair{SC_ELEMENT_SELECTION_SECONDARY_BACK, SC_ELEMENT_SELECTION_SECONDARY_TEXT},
         }) {
        send(SCI_SETELEMENTCOLOUR, back, selection_back);
        send(SCI_SETELEMENTCOLOUR, text, selection_text);
    }

    connect(this, &ScintillaEditBase::notify, this, [this](Scintilla::NotificationData *data) {
        if (static_cast<int>(data->nmhdr.code) == SCN_MODIFIED) {
            const int type = int(data->modificationType);
            if ((type & SC_MOD_BEFOREINSERT) && data->text && data->length > 0 && !loading())
                Q_EMIT about_to_insert(QByteArrayView(data->text, data->length));
            on_scintilla_modified(data->position, type, data->length);
        }
        else if (static_cast<int>(data->nmhdr.code) == SCN_STYLENEEDED)
            mark_styled();
    });
    m_caret_period = send(SCI_GETCARETPERIOD);
    connect(this, &ScintillaEditBase::updateUi, this, [this](Scintilla::Update updated) {
        update_caret_blink();
        // A selection made by a command, outside any user action.
        if (static_cast<int>(updated) & SC_UPDATE_SELECTION)
            claim_primary_selection();
    });

    m_accessible_events = new AccessibleTextEvents(this);
    install_text_area_accessible();
}

TextArea::~TextArea()
{
    about_to_edit();
    if (m_load.buffer_maker)
        take_document_back();
}

void TextArea::clear_byte_representations()
{
    // The text is always well-formed UTF-8 (files, pastes and drops are decoded, invalid
    // sequences replaced), so no byte stands alone to be shown by its hexadecimal value: and
    // without those representations Scintilla no longer looks every non-ASCII character up
    // in its table of them as it lays a line out.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const char single[2] = {char(byte), 0};
        send(SCI_CLEARREPRESENTATION, reinterpret_cast<uptr_t>(single));
    }
}

qint64 TextArea::byte_length() const
{
    return send(SCI_GETLENGTH);
}

qint64 TextArea::char_count() const
{
    return m_code_points.count();
}

int TextArea::cursor_line() const
{
    return int(send(SCI_LINEFROMPOSITION, to_uptr(send(SCI_GETCURRENTPOS)))) + 1;
}

qint64 TextArea::cursor_column() const
{
    const sptr_t caret = send(SCI_GETCURRENTPOS);
    const sptr_t line_start =
        send(SCI_POSITIONFROMLINE, to_uptr(send(SCI_LINEFROMPOSITION, to_uptr(caret))));
    return m_code_points.count_between(line_start, caret);
}

QByteArrayView TextArea::contents() const
{
    const qint64 length = byte_length();
    if (length == 0)
        return {};
    // Together already when the gap is at an end: a range pointer then moves nothing, where
    // a character pointer would make room after the text, and may allocate a new buffer.
    const sptr_t gap = send(SCI_GETGAPPOSITION);
    if (gap == 0 || gap == length)
        return QByteArrayView(range_pointer(0, length), length);
    // Else the gap moves out of the text's way to whichever end is nearer: the fewer bytes
    // move, and typing near that end again moves few back.
    if (gap < length - gap)
        return QByteArrayView(range_pointer(0, length), length);
    announce_move();
    return QByteArrayView(reinterpret_cast<const char *>(send(SCI_GETCHARACTERPOINTER)), length);
}

std::pair<QByteArrayView, QByteArrayView> TextArea::pieces() const
{
    const qint64 length = byte_length();
    const sptr_t gap = send(SCI_GETGAPPOSITION);
    // Neither reaches across the gap, so nothing moves.
    return {gap > 0 ? QByteArrayView(range_pointer(0, gap), gap) : QByteArrayView(),
            gap < length ? QByteArrayView(range_pointer(gap, length - gap), length - gap)
                         : QByteArrayView()};
}

const char *TextArea::range_pointer(qint64 position, qint64 length) const
{
    // A range pointer only moves Scintilla's gap when the range straddles it, unlike a full
    // character pointer, which would move it to the end on every call.
    const sptr_t gap = send(SCI_GETGAPPOSITION);
    if (position < gap && position + length > gap)
        announce_move();
    return reinterpret_cast<const char *>(send(SCI_GETRANGEPOINTER, to_uptr(position), length));
}

void TextArea::announce_move() const
{
    // A reader on another thread must stop before the text moves under it; the text stays
    // the same, so it is no edit.
    Q_EMIT const_cast<TextArea *>(this)->buffer_about_to_change();
}

void TextArea::about_to_edit()
{
    ++m_revision;
    let_go_of_primary_selection();
    Q_EMIT buffer_about_to_change();
}

QByteArray TextArea::bytes(qint64 start, qint64 end) const
{
    start = std::max<qint64>(start, 0);
    end = std::min(end, byte_length());
    QByteArray result;
    if (end <= start)
        return result;
    result.reserve(end - start);
    visit_text_pieces(*this, start, end, [&](sptr_t, const char *data, qint64 size) {
        result.append(data, size);
        return true;
    });
    return result;
}

void TextArea::on_scintilla_modified(sptr_t position, int type, sptr_t length)
{
    // Taking back a load undoes the marks between its undo steps too, as edits of nothing.
    if ((type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE)) == 0 || length == 0)
        return;
    if (m_announced_together) {
        ++m_revision;
    } else {
        about_to_edit();
        // Assistive technology hears of the edit while the index still describes the text as
        // it stands; then the index follows the edit.
        if (m_accessible_events)
            m_accessible_events->before_change(type, position, length);
    }
    if (type & SC_MOD_BEFOREINSERT)
        m_code_points.before_insert(position, length);
    else
        m_code_points.before_delete(position, length);

    m_change_pending = true;
    m_action_edited = true;
    m_action_inserted = m_action_inserted || (type & SC_MOD_BEFOREINSERT);
    m_action_undid = m_action_undid || (type & (SC_PERFORMED_UNDO | SC_PERFORMED_REDO));
    if (type & (SC_PERFORMED_UNDO | SC_PERFORMED_REDO))
        follow_undo_edit(type, position, length);
    if (m_change_depth == 0 && !m_flush_posted) {
        // A change from outside any user action (a programmatic call): report it once the
        // edit has finished, never before it is in place.
        m_flush_posted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_flush_posted = false;
                report_pending_change();
            },
            Qt::QueuedConnection);
    }
}

void TextArea::begin_change()
{
    if (m_change_depth++ == 0)
        begin_action();
}

void TextArea::end_change()
{
    Q_ASSERT(m_change_depth > 0);
    if (--m_change_depth == 0) {
        end_action();
        mark_styled();
    }
    report_pending_change();
}

void TextArea::mark_styled()
{
    // The document keeps no styles, but Scintilla still waits for its text to be styled, and
    // each time it finds it unstyled it takes its laid-out lines for stale and compares them
    // with the text again, byte by byte: on a line of megabytes, after every paint. Marked
    // styled (which stores nothing) after each action, the layouts stay valid.
    const sptr_t styled = send(SCI_GETENDSTYLED);
    const sptr_t length = send(SCI_GETLENGTH);
    if (styled < length) {
        send(SCI_STARTSTYLING, to_uptr(styled));
        send(SCI_SETSTYLING, to_uptr(length - styled), 0);
    }
}

TextArea::SelectionEnds TextArea::selection_ends() const
{
    return {send(SCI_GETCURRENTPOS), send(SCI_GETANCHOR)};
}

void TextArea::begin_action()
{
    const SelectionEnds now = selection_ends();
    // Moved between actions, by a command or assistive technology: typing there is new.
    if (now != m_selection_after_action)
        break_undo_step();
    m_selection_before_action = now;
    m_action_edited = m_action_inserted = m_action_undid = false;
}

void TextArea::end_action()
{
    keep_place_after_undo();
    claim_primary_selection();
    // Scintilla joins typing into one undo step for as long as it runs on from where it
    // stopped. A step also ends where the cursor was moved, at a line end typed, and after an
    // undo or redo, so that Undo takes back no more than the user expects.
    const SelectionEnds now = selection_ends();
    const bool moved = !m_action_edited && now != m_selection_before_action;
    const bool line_end_typed = m_action_inserted && now.caret > 0
                                && send(SCI_GETCHARAT, to_uptr(now.caret - 1)) == '\n';
    if (moved || line_end_typed || m_action_undid)
        break_undo_step();
    m_selection_after_action = now;
    // Emptied by the keys (Select All and Delete, say): the widest line went with the text.
    if (m_action_edited && byte_length() == 0)
        fit_scroll_width();
}

void TextArea::follow_undo_edit(int type, sptr_t position, sptr_t length)
{
    const bool deleting = (type & SC_MOD_BEFOREINSERT) == 0;
    if (m_undo_edits++ == 0) {
        m_undo_caret = send(SCI_GETCURRENTPOS);
        m_undo_first_line = send(SCI_GETFIRSTVISIBLELINE);
        m_undo_scattered = false;
    } else if (position > m_undo_last_end || position + (deleting ? length : 0) < m_undo_last_start) {
        // Not beside the edit before it, as the keys typed in one step are.
        m_undo_scattered = true;
    }
    m_undo_last_start = position;
    m_undo_last_end = deleting ? position : position + length;
    // A cursor just after a deleted word stays after what takes its place.
    const bool was_after_deleted = m_undo_caret_after_deleted;
    m_undo_caret_after_deleted = false;
    if (type & SC_MOD_BEFOREINSERT) {
        if (position < m_undo_caret || (position == m_undo_caret && was_after_deleted))
            m_undo_caret += length;
    } else if (m_undo_caret > position + length) {
        m_undo_caret -= length;
    } else if (m_undo_caret > position) {
        m_undo_caret_after_deleted = m_undo_caret == position + length;
        m_undo_caret = position;
    }
}

void TextArea::keep_place_after_undo()
{
    if (m_undo_edits > 0 && m_undo_scattered) {
        send(SCI_SETEMPTYSELECTION, to_uptr(m_undo_caret));
        send(SCI_SETFIRSTVISIBLELINE, to_uptr(m_undo_first_line));
        send(SCI_SCROLLCARET);
    }
    m_undo_edits = 0;
}

void TextArea::break_undo_step()
{
    // An empty undo action: the edits after it are never joined with the ones before.
    send(SCI_BEGINUNDOACTION);
    send(SCI_ENDUNDOACTION);
}

void TextArea::report_pending_change()
{
    if (m_change_depth == 0 && m_change_pending) {
        m_change_pending = false;
        Q_EMIT content_changed();
    }
}

bool TextArea::event(QEvent *event)
{
    // Qt deletes the widget inside this call: nothing of it may be touched afterwards.
    if (event->type() == QEvent::DeferredDelete)
        return ScintillaEditBase::event(event);
    const bool moves = event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod;
    begin_change();
    const bool handled = moves ? handle_caret_event([&] { return ScintillaEditBase::event(event); })
                               : ScintillaEditBase::event(event);
    end_change();
    return handled;
}

bool TextArea::handle_caret_event(const std::function<bool()> &handle)
{
    if (wrapMode() == WrapNone)
        return handle();
    const sptr_t caret_before = send(SCI_GETCURRENTPOS);
    const sptr_t top_before = send(SCI_GETFIRSTVISIBLELINE);
    const quint64 revision_before = m_revision;
    const DeferredWrap deferred(this);
    const bool handled = handle();
    const qint64 unwrapped = deferred.first_unwrapped_line();
    if (unwrapped < 0)
        return handled;
    // A cursor put in view beyond the wrapped lines, by a move, an edit or a scroll (the
    // cursor is already at the end after Open, where Ctrl+End only scrolls to it).
    const sptr_t caret = send(SCI_GETCURRENTPOS);
    const bool moved = caret != caret_before || send(SCI_GETFIRSTVISIBLELINE) != top_before
                       || m_revision != revision_before;
    if (moved && send(SCI_LINEFROMPOSITION, to_uptr(caret)) >= unwrapped && caret_in_view())
        m_reveal_caret_after_wrap = true;
    return handled;
}

bool TextArea::caret_in_view() const
{
    const sptr_t row_height = std::max<sptr_t>(1, send(SCI_TEXTHEIGHT, 0));
    const sptr_t y = send(SCI_POINTYFROMPOSITION, 0, send(SCI_GETCURRENTPOS));
    return y >= 0 && y + row_height <= viewport()->height();
}

bool TextArea::put_off_load_paint()
{
    if (!m_load.painted.isValid() || m_load.painted.elapsed() >= LOAD_PAINT_INTERVAL_MS) {
        m_load.painted.start();
        return false;
    }
    if (!m_load_repaint) {
        m_load_repaint = new QTimer(this);
        m_load_repaint->setSingleShot(true);
        connect(m_load_repaint, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    }
    if (!m_load_repaint->isActive())
        m_load_repaint->start(LOAD_PAINT_INTERVAL_MS - int(m_load.painted.elapsed()));
    return true;
}

void TextArea::end_load_painting()
{
    m_load.painted.invalidate();
    if (m_load_repaint)
        m_load_repaint->stop();
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
    viewport()->update();
}

bool TextArea::viewportEvent(QEvent *event)
{
    // What is on screen stays there meanwhile: the view paints all of itself, so nothing
    // behind it is drawn first.
    if (event->type() == QEvent::Paint && m_load.active && put_off_load_paint())
        return true;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::DragMove:
    case QEvent::Drop: {
        begin_change();
        const bool handled = handle_caret_event(
            [&] { return ScintillaEditBase::viewportEvent(event); });
        end_change();
        return handled;
    }
    default:
        break;
    }
    begin_change();
    bool handled = ScintillaEditBase::viewportEvent(event);
    // The move was placed counting the lines not wrapped yet as one row each; drawing them
    // has just wrapped the ones in view, which may have pushed the cursor out of it. It is
    // brought back and drawn again before anything reaches the screen.
    if (event->type() == QEvent::Paint && m_reveal_caret_after_wrap) {
        m_reveal_caret_after_wrap = true;
        if (!caret_in_view()) {
            send(SCI_SCROLLCARET);
            handled = ScintillaEditBase::viewportEvent(event);
        }
    }
    end_change();
    if (event->type() == QEvent::Paint && m_show_caret_after_paint) {
        m_show_caret_after_paint = false;
        show_caret();
    }
    if (event->type() == QEvent::Paint && m_line_heights_pending) {
        m_line_heights_pending = false;
        QTimer::singleShot(0, this, [this] { prepare_line_heights(); });
    }
    return handled;
}

void TextArea::keyPressEvent(QKeyEvent *event)
{
    // The keyboard's Copy and Cut take the same cheap path as the menu's.
    if (event == QKeySequence::Copy) {
        copy_selection();
        event->accept();
        return;
    }
    if (event == QKeySequence::Cut) {
        cut_selection();
        event->accept();
        return;
    }
    if (event == QKeySequence::Paste) {
        paste();
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        select_all();
        event->accept();
        return;
    }
    // The widget drops typed characters outside the Basic Multilingual Plane (they arrive as
    // a surrogate pair); an input-method commit inserts them properly.
    const Qt::KeyboardModifiers command_modifiers =
        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!(event->modifiers() & command_modifiers) && has_surrogates(event->text())) {
        QInputMethodEvent commit;
        commit.setCommitString(event->text());
        ScintillaEditBase::inputMethodEvent(&commit);
        event->accept();
        return;
    }
    // Up on the first line goes to the start of the text. Scintilla gets there by measuring
    // the whole line for a line above it, seconds on a line of megabytes.
    if (event->key() == Qt::Key_Up && !(event->modifiers() & command_modifiers)
        && send(SCI_LINEFROMPOSITION, to_uptr(send(SCI_GETCURRENTPOS))) == 0
        && send(SCI_GETSELECTIONS) == 1 && send(SCI_SELECTIONISRECTANGLE) == 0) {
        if (event->modifiers() & Qt::ShiftModifier)
            extend_selection_by(SCI_DOCUMENTSTART);
        else
            send(SCI_DOCUMENTSTART);
        event->accept();
        return;
    }
    // Before the other Shift moves: a word move with Shift goes over line ends too.
    if (move_by_word(event))
        return;
    if (extend_selection(event)) {
        event->accept();
        return;
    }
    ScintillaEditBase::keyPressEvent(event);
}

bool TextArea::extend_selection(QKeyEvent *event)
{
    const Qt::KeyboardModifiers held = event->modifiers();
    if (!(held & Qt::ShiftModifier) || (held & (Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const int modifiers = SCMOD_SHIFT | (held & Qt::ControlModifier ? SCMOD_CTRL : 0);
    const auto key = std::find_if(std::begin(MOVING_KEYS), std::end(MOVING_KEYS),
                                  [&](const auto &pair) { return pair.first == event->key(); });
    if (key == std::end(MOVING_KEYS))
        return false;
    for (const KeyBinding &binding : PLAIN_EDITOR_KEYS) {
        if (binding.key != key->second || binding.modifiers != modifiers)
            continue;
        for (const auto &[extending, move] : EXTENDING_MOVES) {
            if (extending == binding.command) {
                extend_selection_by(move);
                return true;
            }
        }
    }
    return false;
}

void TextArea::extend_selection_by(int move)
{
    // Rectangles and several selections extend in ways of their own.
    if (send(SCI_GETSELECTIONS) != 1 || send(SCI_SELECTIONISRECTANGLE) != 0
        || send(SCI_GETSELECTIONMODE) != SC_SEL_STREAM) {
        const auto extending = std::find_if(std::begin(EXTENDING_MOVES), std::end(EXTENDING_MOVES),
                                            [&](const auto &pair) { return pair.second == move; });
        send(extending->first);
        return;
    }
    const sptr_t anchor = send(SCI_GETANCHOR);
    // From the cursor alone, the plain move goes where the extending one would, and scrolls
    // there; the anchor then comes back without Scintilla claiming the selection.
    send(SCI_SETEMPTYSELECTION, to_uptr(send(SCI_GETCURRENTPOS)));
    send(move);
    send(SCI_SETSELECTION, to_uptr(send(SCI_GETCURRENTPOS)), anchor);
}

void TextArea::keyReleaseEvent(QKeyEvent *event)
{
    ScintillaEditBase::keyReleaseEvent(event);
    Q_EMIT key_released();
}

void TextArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        if (paste_primary_at(event->pos())) {
            event->accept();
            return;
        }
        // The widget forgets where the cursor was before it moves it, so the old cursor would
        // stay drawn: it is moved here first.
        send(SCI_SETEMPTYSELECTION,
             to_uptr(send(SCI_POSITIONFROMPOINT, to_uptr(event->pos().x()), event->pos().y())));
    }
    ScintillaEditBase::mousePressEvent(event);
}

void TextArea::mouseReleaseEvent(QMouseEvent *event)
{
    ScintillaEditBase::mouseReleaseEvent(event);
    Q_EMIT mouse_released();
}

void TextArea::wheelEvent(QWheelEvent *event)
{
    // The widget looks at the keyboard's state rather than the event's; either one zooms.
    const bool ctrl = (event->modifiers() | QApplication::keyboardModifiers())
                      & Qt::ControlModifier;
    if (!ctrl) {
        ScintillaEditBase::wheelEvent(event);
        return;
    }
    // The widget would zoom by itself here, outside the editor's one zoom setting.
    m_zoom_wheel_angle += event->angleDelta().y();
    const int steps = m_zoom_wheel_angle / QWheelEvent::DefaultDeltasPerStep;
    m_zoom_wheel_angle -= steps * QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0)
        Q_EMIT zoom_requested(steps);
    event->accept();
}

void TextArea::append_utf8(QByteArrayView bytes, qint64 code_points)
{
    if (bytes.isEmpty())
        return;
    m_code_points.expect_insert(code_points);
    sends(SCI_APPENDTEXT, to_uptr(bytes.size()), bytes.data());
    m_code_points.expect_insert(-1);
}

class TextArea::LoadEdits
{
public:
    explicit LoadEdits(TextArea &text)
        : m_text(text)
        , m_read_only(text.send(SCI_GETREADONLY))
    {
        if (m_read_only)
            m_text.send(SCI_SETREADONLY, 0);
    }
    ~LoadEdits()
    {
        if (m_read_only)
            m_text.send(SCI_SETREADONLY, 1);
    }
    LoadEdits(const LoadEdits &) = delete;
    LoadEdits &operator=(const LoadEdits &) = delete;

private:
    TextArea &m_text;
    sptr_t m_read_only;
};

bool TextArea::replace_with_chunks(std::vector<QByteArray> chunks, qint64 code_points)
{
    qint64 total = 0;
    for (const QByteArray &chunk : chunks)
        total += chunk.size();
    if (!begin_load(total, 0, true))
        return false;
    for (QByteArray &chunk : chunks) {
        if (!append_load(chunk, code_points))
            return false;
        code_points = 0; // the whole count went with the first piece
        chunk = QByteArray();
    }
    finish_load();
    return true;
}

bool TextArea::begin_load(qint64 expected_bytes, qint64 expected_lines, bool buffer_here)
{
    Q_ASSERT(!m_load.active);
    const qint64 length_before = byte_length();
    // What the widget is about to take: a buffer for the text with room to type, the copy of
    // the text that its undo history keeps, and the copy of the text it replaces.
    if (!has_memory(expected_bytes + EDIT_ROOM_BYTES + expected_bytes + length_before))
        return false;
    m_load.read_only = send(SCI_GETREADONLY);
    const LoadEdits edits(*this);
    m_load.active = true;
    m_load.selection = selection_ends();
    m_load.first_line = send(SCI_DOCLINEFROMVISIBLE, to_uptr(send(SCI_GETFIRSTVISIBLELINE)));
    m_load.x_offset = send(SCI_GETXOFFSET);
    m_load.scroll_width = send(SCI_GETSCROLLWIDTH);
    m_load.buffer_failed = false;
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);
    // One allocation up front instead of the buffer (and the table of lines) growing, and
    // being copied whole, again and again as the text comes; with room to type: a buffer
    // sized to the text exactly would be copied whole, and held twice, on the first edit.
    m_load.buffer_bytes = expected_bytes + EDIT_ROOM_BYTES;
    m_load.buffer_lines = expected_lines;
    m_load.buffer_here = buffer_here;
    begin_change();
    scintilla_document::set_checkpoint(send(SCI_GETDOCPOINTER));
    if (buffer_here || length_before <= LOAD_EMPTYING_STEP_BYTES) {
        delete_all();
        make_load_buffer();
    } else {
        // Taken away from the end, step by step, as one undo step.
        m_load.emptying = true;
        about_to_edit();
        send(SCI_BEGINUNDOACTION);
    }
    return true;
}

void TextArea::empty_for_load(int budget_ms)
{
    Q_ASSERT(m_load.emptying);
    const LoadEdits edits(*this);
    QElapsedTimer clock;
    clock.start();
    while (byte_length() > 0 && send(SCI_GETSTATUS) == SC_STATUS_OK
           && clock.elapsed() < budget_ms) {
        const qint64 end = byte_length();
        qint64 start = std::max<qint64>(0, end - LOAD_EMPTYING_STEP_BYTES);
        // Whole characters only.
        while (start > 0 && (send(SCI_GETCHARAT, to_uptr(start)) & 0xC0) == 0x80)
            --start;
        send(SCI_DELETERANGE, to_uptr(start), end - start);
    }
    if (send(SCI_GETSTATUS) != SC_STATUS_OK) {
        // No memory for the undo history's copy: the load is taken back at its next piece.
        m_load.buffer_failed = true;
    } else if (byte_length() > 0) {
        return;
    }
    send(SCI_ENDUNDOACTION);
    m_load.emptying = false;
    // The widest line went with the text.
    send(SCI_SETXOFFSET, 0);
    fit_scroll_width();
    make_load_buffer();
}

void TextArea::make_load_buffer()
{
    about_to_edit();
    send(SCI_BEGINUNDOACTION);
    if (m_load.buffer_failed)
        return;
    if (m_load.buffer_here || m_load.buffer_bytes < LOAD_BUFFER_ELSEWHERE_BYTES) {
        send(SCI_ALLOCATE, to_uptr(m_load.buffer_bytes));
        if (m_load.buffer_lines > 0)
            send(SCI_ALLOCATELINES, to_uptr(m_load.buffer_lines));
    } else {
        make_load_buffer_elsewhere(m_load.buffer_bytes, m_load.buffer_lines);
    }
}

void TextArea::make_load_buffer_elsewhere(qint64 bytes, qint64 lines)
{
    // The view shows an empty stand-in, which nothing can edit, so that nothing on this
    // thread touches the document while the buffer is made.
    const sptr_t document = send(SCI_GETDOCPOINTER);
    send(SCI_ADDREFDOCUMENT, 0, document);
    const sptr_t stand_in = send(SCI_CREATEDOCUMENT, 0, SC_DOCUMENTOPTION_STYLES_NONE);
    send(SCI_SETDOCPOINTER, 0, stand_in);
    send(SCI_RELEASEDOCUMENT, 0, stand_in);
    send(SCI_SETCODEPAGE, SC_CP_UTF8);
    send(SCI_SETREADONLY, 1);
    m_load.document = document;
    m_load.buffer_made = false;
    m_load.buffer_maker = QThread::create([this, document, bytes, lines] {
        m_load.buffer_made = scintilla_document::allocate(document, bytes, lines);
    });
    m_load.buffer_maker->setObjectName(QStringLiteral("load buffer"));
    const quint64 buffer = ++m_load.buffers_made;
    connect(m_load.buffer_maker, &QThread::finished, this, [this, buffer] {
        // Not when the load was abandoned meanwhile, which took the document back already.
        if (buffer != m_load.buffers_made || !m_load.buffer_maker)
            return;
        take_document_back();
        Q_EMIT load_buffer_made();
    });
    m_load.buffer_maker->start();
}

void TextArea::take_document_back()
{
    m_load.buffer_maker->wait();
    delete m_load.buffer_maker;
    m_load.buffer_maker = nullptr;
    send(SCI_SETDOCPOINTER, 0, m_load.document);
    send(SCI_RELEASEDOCUMENT, 0, m_load.document);
    m_load.document = 0;
    clear_byte_representations();
    send(SCI_SETREADONLY, to_uptr(m_load.read_only));
    m_load.buffer_failed = !m_load.buffer_made;
}

bool TextArea::append_load(QByteArrayView bytes, qint64 code_points)
{
    Q_ASSERT(m_load.active && load_ready());
    if (m_load.buffer_failed) {
        abandon_load();
        return false;
    }
    if (bytes.isEmpty())
        return true;
    {
        const LoadEdits edits(*this);
        append_utf8(bytes, code_points);
    }
    if (send(SCI_GETSTATUS) == SC_STATUS_OK)
        return true;
    abandon_load();
    return false;
}

void TextArea::finish_load()
{
    Q_ASSERT(m_load.active && load_ready());
    send(SCI_ENDUNDOACTION);
    scintilla_document::keep_since_checkpoint(send(SCI_GETDOCPOINTER));
    m_load.active = false;
    end_load_painting();
    // The cursor at the end, in view, so that the first key typed does not jump the view.
    place_caret(byte_length());
    end_change();
}

void TextArea::abandon_load()
{
    Q_ASSERT(m_load.active);
    if (m_load.buffer_maker)
        take_document_back();
    const LoadEdits edits(*this);
    send(SCI_ENDUNDOACTION);
    m_load.emptying = false;
    if (send(SCI_GETSTATUS) != SC_STATUS_OK) {
        // The system refused Scintilla memory part way through; the count is taken afresh,
        // as the last insertion it announced never happened.
        send(SCI_SETSTATUS, SC_STATUS_OK);
        m_code_points.recount();
    }
    scintilla_document::back_to_checkpoint(send(SCI_GETDOCPOINTER));
    // The place goes back to where it was, not to where the undo would leave it.
    m_undo_edits = 0;
    send(SCI_SETSCROLLWIDTH, to_uptr(m_load.scroll_width));
    send(SCI_SETSELECTION, to_uptr(m_load.selection.caret), m_load.selection.anchor);
    send(SCI_SETFIRSTVISIBLELINE,
         to_uptr(send(SCI_VISIBLEFROMDOCLINE, to_uptr(m_load.first_line))));
    send(SCI_SETXOFFSET, to_uptr(m_load.x_offset));
    m_load.active = false;
    end_load_painting();
    // The text is what it was: nothing to report.
    m_change_pending = false;
    end_change();
}

bool TextArea::has_memory(qint64 bytes) const
{
    if (m_memory_check)
        return m_memory_check(bytes);
    // Taken and given back at once: what counts is whether the system grants it now. The
    // volatile store keeps the compiler from leaving the allocation out.
    static void *volatile probe = nullptr;
    probe = ::operator new(static_cast<size_t>(bytes), std::nothrow);
    if (!probe)
        return false;
    ::operator delete(probe);
    probe = nullptr;
    return true;
}

void TextArea::insert_utf8(qint64 position, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // SCI_INSERTTEXT takes a NUL-terminated string; a target replacement takes a length.
    send(SCI_SETTARGETRANGE, to_uptr(position), position);
    sends(SCI_REPLACETARGET, to_uptr(bytes.size()), bytes.data());
}

bool TextArea::replace_bytes(qint64 start, qint64 end, QByteArrayView bytes, qint64 caret)
{
    const qint64 length = byte_length();
    start = std::clamp<qint64>(start, 0, length);
    end = std::clamp<qint64>(end, start, length);
    return replace_ranges(1, [&](qint64) { return Replacement{start, end, bytes}; }, caret);
}

bool TextArea::replace_ranges(qint64 count,
                              const std::function<Replacement(qint64 index)> &replacement,
                              qint64 caret)
{
    if (count <= 0)
        return true;
    const qint64 length = byte_length();
    qint64 removed = 0;
    qint64 inserted = 0;
    qint64 edits = 0; // the primitive edits: a deletion, an insertion or both for each range
    for (qint64 i = 0; i < count; ++i) {
        const Replacement r = replacement(i);
        Q_ASSERT(r.start <= r.end && r.end <= length);
        removed += r.end - r.start;
        inserted += r.bytes.size();
        edits += (r.end > r.start ? 1 : 0) + (r.bytes.isEmpty() ? 0 : 1);
    }
    if (edits == 0)
        return true;
    const qint64 start = replacement(0).start;
    const qint64 end = replacement(count - 1).end;
    const qint64 growth = std::max<qint64>(0, inserted - removed);
    // The undo history keeps a copy of what goes and of what comes, and a record of each
    // edit; a text that grows gets a larger buffer, the old one held while it is copied over,
    // with room to type after it.
    const qint64 buffer = growth > 0 ? length + growth + EDIT_ROOM_BYTES : 0;
    if (!has_memory(removed + inserted + edits * UNDO_RECORD_BYTES + buffer))
        return false;
    bool replaced = true;
    bool edited = false; // some of it went in, to come out again should the rest fail
    as_one_change([&] {
        about_to_edit();
        if (growth > 0)
            send(SCI_ALLOCATE, to_uptr(buffer));
        if (send(SCI_GETSTATUS) == SC_STATUS_OK) {
            // One change for assistive technology, told before the first edit; the marks of
            // the code point index would each move at every edit before them.
            if (m_accessible_events)
                m_accessible_events->before_replace(start, end, end - start + inserted - removed);
            m_code_points.keep_first_mark_only();
            m_announced_together = true;
            send(SCI_BEGINUNDOACTION);
            for (qint64 i = count - 1; i >= 0 && send(SCI_GETSTATUS) == SC_STATUS_OK; --i) {
                const Replacement r = replacement(i);
                if (r.end == r.start && r.bytes.isEmpty())
                    continue;
                const qint64 length_before = edited ? 0 : byte_length();
                send(SCI_SETTARGETRANGE, to_uptr(r.start), r.end);
                sends(SCI_REPLACETARGET, to_uptr(r.bytes.size()), r.bytes.data());
                edited = edited || send(SCI_GETSTATUS) == SC_STATUS_OK
                         || byte_length() != length_before;
            }
            send(SCI_ENDUNDOACTION);
            m_announced_together = false;
            break_undo_step(); // typing after it is a step of its own
        }
        if (send(SCI_GETSTATUS) != SC_STATUS_OK) {
            // The system refused Scintilla memory all the same: whatever went in part way
            // comes out again.
            replaced = false;
            send(SCI_SETSTATUS, SC_STATUS_OK);
            m_code_points.recount();
            if (edited)
                send(SCI_UNDO);
            return;
        }
        if (caret >= 0)
            send(SCI_SETEMPTYSELECTION, to_uptr(std::min(caret, byte_length())));
    });
    return replaced;
}

void TextArea::delete_all()
{
    about_to_edit();
    send(SCI_CLEARALL);
    // The widest line went with the text.
    send(SCI_SETXOFFSET, 0);
    fit_scroll_width();
}

void TextArea::fit_scroll_width()
{
    // Scintilla's tracking only ever widens the horizontal range, even when the widest line is
    // gone or drawn smaller; start it again from the lines drawn next. A view scrolled to the
    // right keeps the room it shows, so it does not jump.
    const sptr_t x_offset = send(SCI_GETXOFFSET);
    send(SCI_SETSCROLLWIDTH, to_uptr(x_offset > 0 ? x_offset + viewport()->width() : 1));
}

void TextArea::undo()
{
    send(SCI_UNDO);
}

void TextArea::redo()
{
    send(SCI_REDO);
}

void TextArea::paste()
{
    QByteArray utf8;
    qint64 code_points = -1;
    if (can_paste_plainly() && clipboard_utf8(QClipboard::Clipboard, &utf8, &code_points))
        paste_utf8(utf8, code_points);
    else
        send(SCI_PASTE);
}

bool TextArea::can_paste_plainly() const
{
    // One plain selection only; the widget pastes into several selections its own way.
    return send(SCI_GETSELECTIONS) == 1 && send(SCI_SELECTIONISRECTANGLE) == 0
           && send(SCI_GETREADONLY) == 0;
}

bool TextArea::clipboard_utf8(QClipboard::Mode mode, QByteArray *utf8, qint64 *code_points) const
{
    const QMimeData *mime = QApplication::clipboard()->mimeData(mode);
    if (!mime)
        return false;
    // Our own text is in the document's form already, and often counted.
    if (const auto *own = dynamic_cast<const ClipboardText *>(mime)) {
        *utf8 = own->utf8();
        *code_points = own->code_points();
        return !utf8->isEmpty();
    }
    // The widget pastes rectangles its own way.
    for (const char *marker : RECTANGULAR_MIME_MARKERS) {
        if (mime->hasFormat(QLatin1String(marker)))
            return false;
    }
    QByteArray raw = mime->data(QLatin1String(MIME_TEXT_UTF8));
    if (raw.isEmpty())
        raw = mime->data(QLatin1String(MIME_TEXT));
    if (raw.isEmpty())
        return false;
    // The bytes as they stand when they are valid UTF-8 with LF line ends, without a copy;
    // the widget's paste would turn them into UTF-16 and back.
    Utf8Reader reader;
    *utf8 = reader.feed(raw);
    raw = QByteArray();
    const QByteArray tail = reader.finish();
    if (!tail.isEmpty())
        *utf8 += tail;
    *code_points = reader.code_points();
    return true;
}

void TextArea::paste_utf8(const QByteArray &utf8, qint64 code_points)
{
    send(SCI_BEGINUNDOACTION);
    sends(SCI_REPLACESEL, 0, "");
    m_code_points.expect_insert(code_points);
    sends(SCI_ADDTEXT, to_uptr(utf8.size()), utf8.constData());
    m_code_points.expect_insert(-1);
    send(SCI_ENDUNDOACTION);
    send(SCI_SCROLLCARET);
}

bool TextArea::paste_primary_at(const QPoint &point)
{
    QByteArray utf8;
    qint64 code_points = -1;
    if (!can_paste_plainly() || !clipboard_utf8(QClipboard::Selection, &utf8, &code_points))
        return false;
    // Our own selection, just read, stays what the primary selection holds once the paste
    // changes the text under it.
    if (m_primary && m_primary->reading())
        m_primary->hold(utf8);
    send(SCI_SETEMPTYSELECTION,
         to_uptr(send(SCI_POSITIONFROMPOINT, to_uptr(point.x()), point.y())));
    paste_utf8(utf8, code_points);
    return true;
}

bool TextArea::can_undo() const
{
    return send(SCI_CANUNDO) != 0;
}

bool TextArea::put_selection_on_clipboard()
{
    // One plain selection only; rectangles and multiple selections are the widget's own
    // business.
    if (send(SCI_GETSELECTIONS) != 1 || send(SCI_SELECTIONISRECTANGLE) != 0)
        return false;
    const sptr_t start = send(SCI_GETSELECTIONSTART);
    const sptr_t end = send(SCI_GETSELECTIONEND);
    if (start >= end)
        return false;
    // The whole text's count is known; a part's is left to whoever pastes it.
    const qint64 code_points = start == 0 && end == byte_length() ? char_count() : -1;
    QApplication::clipboard()->setMimeData(new ClipboardText(bytes(start, end), code_points),
                                           QClipboard::Clipboard);
    return true;
}

void TextArea::copy_selection()
{
    if (!put_selection_on_clipboard())
        send(SCI_COPY);
}

void TextArea::cut_selection()
{
    // The widget's own Cut says nothing when it refuses.
    if (send(SCI_GETREADONLY) != 0) {
        Q_EMIT modifyAttemptReadOnly();
        return;
    }
    if (!put_selection_on_clipboard()) {
        send(SCI_CUT);
        return;
    }
    send(SCI_CLEAR);
}

void TextArea::select_all()
{
    // One plain selection, told as a change of it, with the cursor at the end as in the
    // toolkit's own text widgets; Scintilla's own Select All would put the cursor at the start
    // and claim the primary selection by copying the whole text.
    send(SCI_CLEARSELECTIONS);
    send(SCI_SETSELECTION, to_uptr(byte_length()), 0);
    claim_primary_selection();
}

void TextArea::claim_primary_selection()
{
    QClipboard *clipboard = QApplication::clipboard();
    if (!clipboard->supportsSelection() || send(SCI_GETSELECTIONS) != 1
        || send(SCI_SELECTIONISRECTANGLE) != 0)
        return;
    const sptr_t start = send(SCI_GETSELECTIONSTART);
    const sptr_t end = send(SCI_GETSELECTIONEND);
    // An emptied selection leaves the primary selection as it was, as the toolkit's text
    // widgets do.
    if (start >= end || (m_primary && m_primary->reads(start, end)))
        return;
    // Replaces what the widget itself put there for a selection made with the mouse.
    m_primary = new ClipboardText(this, start, end);
    clipboard->setMimeData(m_primary, QClipboard::Selection);
}

void TextArea::let_go_of_primary_selection()
{
    if (!m_primary || m_primary->let_go(PRIMARY_KEPT_BYTES))
        return;
    // Nothing left to give: no program should find the selection still offered.
    m_primary = nullptr;
    QApplication::clipboard()->clear(QClipboard::Selection);
}

void TextArea::place_caret(qint64 position)
{
    send(SCI_SETEMPTYSELECTION, to_uptr(position));
    show_caret();
    // A wrapped line's rows are counted only once it is drawn, so the lines above the cursor
    // may take more rows than they were thought to and push it out of view: it is looked at
    // again when the view has drawn them.
    m_show_caret_after_paint = wrapMode() != WrapNone;
}

void TextArea::show_caret()
{
    // Where the cursor shows now, in whole rows from the top of the view: a wrapped line's
    // later rows are below its first.
    if (!caret_in_view()) {
        const sptr_t row_height = std::max<sptr_t>(1, send(SCI_TEXTHEIGHT, 0));
        const sptr_t y = send(SCI_POINTYFROMPOSITION, 0, send(SCI_GETCURRENTPOS));
        const sptr_t row = send(SCI_GETFIRSTVISIBLELINE) + y / row_height;
        const sptr_t top = row - send(SCI_LINESONSCREEN) / 2;
        send(SCI_SETFIRSTVISIBLELINE, to_uptr(std::max<sptr_t>(top, 0)));
    }
    // Across, as the cursor's own moves scroll; up or down only if it is still out of view.
    send(SCI_SCROLLCARET);
}

bool TextArea::move_by_word(QKeyEvent *event)
{
    // Scintilla's own word moves stop at every line end, where a screen reader has no word
    // to read; these go over line ends and blank lines to the next word's start, as the
    // words the text area's accessible interface gives.
    const bool left = event->key() == Qt::Key_Left;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((!left && event->key() != Qt::Key_Right)
        || (modifiers & ~Qt::ShiftModifier) != Qt::ControlModifier)
        return false;
    // Several selections and rectangles move the widget's own way.
    if (send(SCI_GETSELECTIONS) != 1 || send(SCI_SELECTIONISRECTANGLE) != 0)
        return false;
    const auto [before_gap, after_gap] = pieces();
    const SplitText text(before_gap, after_gap);
    const sptr_t caret = send(SCI_GETCURRENTPOS);
    const sptr_t target = left ? previous_word_start(text, caret) : next_word_start(text, caret);
    if (modifiers & Qt::ShiftModifier) {
        // Set as a whole, so the widget does not copy the selection for X11's primary
        // selection at every key; it is offered the lazy way instead.
        send(SCI_SETSELECTION, to_uptr(target), send(SCI_GETANCHOR));
        claim_primary_selection();
    } else {
        send(SCI_SETEMPTYSELECTION, to_uptr(target));
    }
    // Up and Down go on from the new column, and the caret stays in view, as after any move.
    send(SCI_CHOOSECARETX);
    send(SCI_SCROLLCARET);
    event->accept();
    return true;
}

void TextArea::set_colors(const QColor &background, const QColor &text, const QColor &caret)
{
    m_background = background;
    m_text = text;
    m_caret = caret;
    apply_styles();
}

void TextArea::link_scrollbar(Qt::Orientation orientation, QScrollBar *themed)
{
    auto *own = new HiddenScrollBar(orientation, themed);
    const QScrollBar *old = orientation == Qt::Vertical ? verticalScrollBar()
                                                        : horizontalScrollBar();
    own->setRange(old->minimum(), old->maximum());
    own->setPageStep(old->pageStep());
    own->setSingleStep(old->singleStep());
    own->setValue(old->value());
    // The replaced bar took the widget's connection to its scrolling slot with it.
    if (orientation == Qt::Vertical) {
        setVerticalScrollBar(own);
        connect(own, &QScrollBar::valueChanged, this, &ScintillaEditBase::scrollVertical);
    } else {
        setHorizontalScrollBar(own);
        connect(own, &QScrollBar::valueChanged, this, &ScintillaEditBase::scrollHorizontal);
    }
    connect(themed, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
}

void TextArea::setWrapMode(WrapMode mode)
{
    send(SCI_SETWRAPMODE, mode == WrapWord ? SC_WRAP_WORD : SC_WRAP_NONE);
    fit_scroll_width();
    // Only the lines on screen keep their layout: a cache entry for every line of a large
    // document costs far more memory than the text.
    send(SCI_SETLAYOUTCACHE, SC_CACHE_PAGE);
    // Right after the visible part is shown, not in the middle of typing.
    m_line_heights_pending = mode != WrapNone;
    if (m_line_heights_pending)
        viewport()->update();
}

TextArea::WrapMode TextArea::wrapMode() const
{
    return send(SCI_GETWRAPMODE) == SC_WRAP_NONE ? WrapNone : WrapWord;
}

void TextArea::update_caret_blink()
{
    // Each blink repaints the caret's whole line, and painting a line costs its length: on a
    // line of megabytes the blinking alone would keep the editor busy most of the time and
    // make every key wait. There the caret stays lit instead.
    const sptr_t line = send(SCI_LINEFROMPOSITION, to_uptr(send(SCI_GETCURRENTPOS)));
    const bool long_line = send(SCI_LINELENGTH, to_uptr(line)) > STEADY_CARET_LINE_BYTES;
    const sptr_t period = long_line ? 0 : m_caret_period;
    if (send(SCI_GETCARETPERIOD) != period)
        send(SCI_SETCARETPERIOD, to_uptr(period));
    // Each drawing pass walks every piece of a line that is not wrapped, in view or not; the
    // two-pass drawing makes two such walks per paint, one pass makes one.
    const sptr_t phases = long_line ? SC_PHASES_ONE : SC_PHASES_TWO;
    if (send(SCI_GETPHASESDRAW) != phases)
        send(SCI_SETPHASESDRAW, to_uptr(phases));
}

void TextArea::prepare_line_heights()
{
    // Scintilla keeps no per-line height table while every line is one display line high,
    // and builds one for the whole document when the first line wraps onto two, a pause of
    // a sixth of a second at a million lines. Hiding a line and showing it again builds that
    // table now. Line 0 cannot be hidden; a one-line document's table is tiny anyway.
    const sptr_t last_line = send(SCI_GETLINECOUNT) - 1;
    if (last_line < 1 || send(SCI_GETWRAPMODE) == SC_WRAP_NONE)
        return;
    // Hiding the last line could pull a view scrolled to the bottom up by one line.
    const sptr_t first_visible = send(SCI_GETFIRSTVISIBLELINE);
    send(SCI_HIDELINES, to_uptr(last_line), last_line);
    send(SCI_SHOWLINES, to_uptr(last_line), last_line);
    send(SCI_SETFIRSTVISIBLELINE, to_uptr(first_visible));
}

void TextArea::set_editor_font(const QFont &font)
{
    m_font = font;
    apply_styles();
    fit_scroll_width();
}

void TextArea::apply_styles()
{
    // Scintilla builds its font from a family name alone, so hand it the family that font
    // matching really chose (a fixed-pitch stand-in where the requested one is missing).
    const QByteArray family = QFontInfo(m_font).family().toUtf8();
    sends(SCI_STYLESETFONT, STYLE_DEFAULT, family.constData());
    send(SCI_STYLESETSIZE, STYLE_DEFAULT, m_font.pointSize());
    // A fixed-pitch font lets Scintilla place runs of ASCII without measuring each one.
    send(SCI_STYLESETCHECKMONOSPACED, STYLE_DEFAULT, 1);
    send(SCI_STYLESETFORE, STYLE_DEFAULT, scintilla_colour(m_text));
    send(SCI_STYLESETBACK, STYLE_DEFAULT, scintilla_colour(m_background));
    send(SCI_STYLECLEARALL);
    send(SCI_SETCARETFORE, scintilla_colour(m_caret));
}

} // namespace quillet
