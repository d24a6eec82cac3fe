// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/text/code_point_index.h"

#include <ScintillaEditBase.h>

#include <QByteArrayView>
#include <QClipboard>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QPointer>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

class QScrollBar;
class QThread;
class QTimer;

namespace quillet {

class AccessibleTextEvents;
class ClipboardText;

// Free space left in the text buffer after Open, so that typing does not reallocate it.
inline constexpr qint64 EDIT_ROOM_BYTES = 1 << 20;
// From this size on a load's buffer is made on a thread of its own: making it touches every
// page, a pause of about a millisecond per 2 MB.
inline constexpr qint64 LOAD_BUFFER_ELSEWHERE_BYTES = qint64(16) << 20;
// From this size on the text a load replaces is taken away in steps of this many bytes: each
// takes its copy for the undo history, about a millisecond per MB.
inline constexpr qint64 LOAD_EMPTYING_STEP_BYTES = qint64(4) << 20;
// While a load runs the view is drawn at most this often: Scintilla draws all of it again
// after each piece, though the text added below it changes nothing there.
inline constexpr int LOAD_PAINT_INTERVAL_MS = 40;

// From this length on the caret stops blinking, as each blink repaints its whole line.
inline constexpr qint64 STEADY_CARET_LINE_BYTES = 256 * 1024;

// The most of a selection that X11's primary selection keeps once the text under it changes:
// a copy that no edit notices. A larger one is given up instead of copied.
inline constexpr qint64 PRIMARY_KEPT_BYTES = 1 << 20;

// The plain text area: Scintilla's own Qt widget set up as a margin-free editor whose document
// is UTF-8 with LF line ends. It reports each user action (a key press, a drop, one command) as
// exactly one content_changed(), however many primitive edits the action makes. Its one index
// of code points follows every edit, so that neither the status line's count nor assistive
// technology's offsets cost time in proportion to the document's size.
// Messages go to Scintilla through send() and sends(); their results are pointer-sized.
class TextArea : public ScintillaEditBase
{
    Q_OBJECT

public:
    enum WrapMode { WrapNone, WrapWord };

    explicit TextArea(QWidget *parent = nullptr);
    ~TextArea() override;

    qint64 byte_length() const;
    qint64 char_count() const;
    int cursor_line() const;       // the first line is 1
    qint64 cursor_column() const;  // code points before the cursor in its line, from 0

    // The whole document, straight from the widget's buffer: valid until the next change,
    // which buffer_about_to_change() announces. Getting it may move the text around in the
    // buffer (Scintilla's gap goes to the nearer end), which that signal announces too;
    // while nothing is edited, nothing moves again.
    QByteArrayView contents() const;
    // The whole document as the buffer holds it, the bytes before its gap and those after,
    // read without moving anything: valid until the next change, as contents() is.
    std::pair<QByteArrayView, QByteArrayView> pieces() const;
    // Changes before each edit of the text, and only then.
    quint64 revision() const { return m_revision; }
    QByteArray utf8() const { return contents().toByteArray(); }
    // The bytes from `start` to `end` (clamped to the text), read without moving the text
    // around in the widget's buffer as contents() may.
    QByteArray bytes(qint64 start, qint64 end) const;

    // Offsets in code points to and from byte positions, and the count behind char_count().
    CodePointIndex &code_points() { return m_code_points; }
    const CodePointIndex &code_points() const { return m_code_points; }

    // Appends UTF-8 whose code point count the caller already knows, so a large load is
    // never scanned twice.
    void append_utf8(QByteArrayView bytes, qint64 code_points);
    void insert_utf8(qint64 position, QByteArrayView bytes);
    // Replaces the whole text with a loaded file, in pieces of UTF-8 whose code points the
    // caller counted: the emptying and the load are two undoable steps and one change, each
    // piece is released once the widget holds it, and the cursor ends at the end, scrolled
    // into view. False when the widget has not the memory for the text; that is found out
    // before anything changes, so the text, its history and the cursor stay as they were.
    bool replace_with_chunks(std::vector<QByteArray> chunks, qint64 code_points);
    // The same in steps, for a file still being read, with the window painting in between.
    // begin_load() empties the text as one undo step and opens the load's; it is false, and
    // changes nothing, when the widget has not the memory for about `expected_bytes` (in about
    // `expected_lines` lines; 0 when that is not known). A large text is emptied in steps:
    // while load_emptying(), each empty_for_load() takes some more of it away. Unless
    // `buffer_here`, a large buffer for the text is then made on a thread of its own, the view
    // showing an empty text meanwhile, and load_buffer_made() announces it. Once load_ready(),
    // append_load() adds a piece; it is false when the system refused the memory all the
    // same, and the load is then taken back. finish_load() puts the cursor at the end, as
    // replace_with_chunks() does, and reports the one change. abandon_load() takes all of it
    // back: the text, its undo steps, the cursor, the selection and the view are as they were
    // before begin_load(), nothing of the load is left to redo (a redo the text had before is
    // lost, as with any edit), and no change is reported. These edit a read-only text too.
    bool begin_load(qint64 expected_bytes, qint64 expected_lines = 0, bool buffer_here = false);
    bool load_emptying() const { return m_load.emptying; }
    void empty_for_load(int budget_ms);
    bool load_ready() const { return !m_load.emptying && !m_load.buffer_maker; }
    bool append_load(QByteArrayView bytes, qint64 code_points);
    void finish_load();
    void abandon_load();
    bool loading() const { return m_load.active; }
    void delete_all();
    // A range of the text and the bytes, valid UTF-8 held outside the text, that take its place.
    struct Replacement {
        qint64 start = 0;
        qint64 end = 0;
        QByteArrayView bytes;
    };
    // Replaces `count` ranges, `replacement(i)` giving the i-th: in order, not overlapping and
    // within the text. They are made one by one from the last, so that the undo history keeps
    // only what each range loses and gains, never the text between them, and the buffer's
    // gap crosses the text once. All of it is one undo step and one content change, told to
    // assistive technology as one change from the first range's start to the last's end; the
    // caret then goes to `caret` when that is not negative. False when the widget has not the
    // memory for it: that is asked before anything changes, as for a load.
    bool replace_ranges(qint64 count, const std::function<Replacement(qint64 index)> &replacement,
                        qint64 caret = -1);
    // One range, from `start` to `end` (clamped to the text), as replace_ranges() does it.
    bool replace_bytes(qint64 start, qint64 end, QByteArrayView bytes, qint64 caret = -1);

    // Whether `bytes` more could be had from the system now. The text area asks before it
    // grows for a load: Scintilla cannot take back an edit whose allocation failed part way.
    // Tests set a check of their own here; an empty one restores the real one.
    using MemoryCheck = std::function<bool(qint64 bytes)>;
    void set_memory_check(MemoryCheck check) { m_memory_check = std::move(check); }

    // The widget's own editing actions, as its keys run them; Paste inserts plain clipboard
    // text as UTF-8 with LF line ends, one U+FFFD for each malformed sequence.
    void undo();
    void redo();
    void paste();
    bool can_undo() const;
    // Copy and Cut with the clipboard holding the selected UTF-8 as it stands: readers
    // convert it when they ask for it, instead of every copy converting the whole selection.
    void copy_selection();
    void cut_selection();
    // Selects the whole text with the cursor at its end, without scrolling (Ctrl+A, and the
    // menu's Select All).
    void select_all();

    // Puts the cursor at `position` with nothing selected, and scrolls it into view: to the
    // middle of the view when it was off screen, not at all when it was on it.
    void place_caret(qint64 position);

    // Runs `move`, a change of the caret or selection that assistive technology asked for,
    // and tells of it as moved_by_assistive_technology().
    template<typename Move>
    void move_for_assistive_technology(Move &&move)
    {
        move();
        Q_EMIT moved_by_assistive_technology();
    }

    void set_colors(const QColor &background, const QColor &text, const QColor &caret);
    QColor background_color() const { return m_background; }
    QColor text_color() const { return m_text; }
    QColor caret_color() const { return m_caret; }

    // Shows the view's range on `themed`, which lives outside the text area, and scrolls the
    // view when it moves. The widget's own scrollbars are never shown.
    void link_scrollbar(Qt::Orientation orientation, QScrollBar *themed);

    void setWrapMode(WrapMode mode);
    WrapMode wrapMode() const;

    void set_editor_font(const QFont &font);
    QFont editor_font() const { return m_font; }

    // Every primitive change made between begin_change() and the matching end_change() is
    // reported as one content change, when the outermost scope ends.
    void begin_change();
    void end_change();
    template<typename Edit>
    void as_one_change(Edit &&edit)
    {
        begin_change();
        edit();
        end_change();
    }
    // The next edit starts a new undo step (a save ends the current one, for example).
    void break_undo_step();

Q_SIGNALS:
    void content_changed();
    // Emitted at once, before the widget's buffer changes or moves: before each edit (after
    // revision() changed), before it grows for a load or a replacement, before contents() or
    // a copy moves the text within it, and before the widget goes. Whoever reads the buffer
    // on another thread stops reading here, in a direct connection.
    void buffer_about_to_change();
    void key_released();
    void mouse_released();
    // The caret or the selection moved because assistive technology asked (a screen reader's
    // review or say-all), where no key or button release follows to tell of it.
    void moved_by_assistive_technology();
    // Ctrl with the mouse wheel: whole notches, positive to zoom in. The text area keeps no
    // zoom of its own.
    void zoom_requested(int steps);
    // The buffer for a load is made (see begin_load()).
    void load_buffer_made();
    // UTF-8 about to go into the text by any edit (typed, pasted, dropped, put back by Undo or
    // Redo, or from assistive technology), but not a load's; valid only during the call, in a
    // direct connection.
    void about_to_insert(QByteArrayView text);

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    class HiddenScrollBar;

    struct SelectionEnds {
        sptr_t caret = 0;
        sptr_t anchor = 0;
        bool operator!=(const SelectionEnds &other) const
        {
            return caret != other.caret || anchor != other.anchor;
        }
    };

    void on_scintilla_modified(sptr_t position, int type, sptr_t length);
    SelectionEnds selection_ends() const;
    // The outermost change scope is one user action; between actions the undo steps are cut.
    void begin_action();
    void end_action();
    void report_pending_change();
    void mark_styled();
    const char *range_pointer(qint64 position, qint64 length) const;
    void announce_move() const;
    void about_to_edit();
    bool has_memory(qint64 bytes) const;
    // Lets the load's own edits through a read-only text while it lives.
    class LoadEdits;
    void make_load_buffer();
    void make_load_buffer_elsewhere(qint64 bytes, qint64 lines);
    void take_document_back();
    // Undoes what showing a document does to the view's representations (see the constructor).
    void clear_byte_representations();
    void apply_styles();
    void fit_scroll_width();
    void prepare_line_heights();
    void update_caret_blink();
    // Scrolls the cursor into view, to the view's middle when it is out of view.
    void show_caret();
    bool caret_in_view() const;
    // Runs an input event's handling, which may move the cursor, without the whole-document
    // wrap such a move can set off (see DeferredWrap).
    bool handle_caret_event(const std::function<bool()> &handle);
    bool put_selection_on_clipboard();
    // The text of the clipboard or the primary selection as the document takes it, and its
    // code points (-1: not counted); false when it holds none the editor can paste itself.
    bool clipboard_utf8(QClipboard::Mode mode, QByteArray *utf8, qint64 *code_points) const;
    bool can_paste_plainly() const;
    void paste_utf8(const QByteArray &utf8, qint64 code_points);
    // X11's primary selection, which follows the selection without copying it: programs that
    // ask for it get the text read then (see ClipboardText).
    void claim_primary_selection();
    // Before the text changes: the primary selection keeps what it held, or gives it up.
    void let_go_of_primary_selection();
    // The middle button's paste, where X11 has a primary selection; false to leave it to the
    // widget.
    bool paste_primary_at(const QPoint &point);
    // A Shift key that extends the selection, made as the plain move from the cursor with the
    // selection's anchor kept: Scintilla's own extension would copy and convert the whole
    // selection for the primary selection at every key. `move` is that plain move.
    bool extend_selection(QKeyEvent *event);
    void extend_selection_by(int move);
    // Ctrl+Left and Ctrl+Right (with Shift, selecting): true when `event` was one and moved.
    bool move_by_word(QKeyEvent *event);

    int m_change_depth = 0;
    // Inside replace_ranges(): its edits were announced together, before the first one.
    bool m_announced_together = false;
    bool m_change_pending = false;
    bool m_flush_posted = false;

    // The user action under way, for cutting undo steps.
    SelectionEnds m_selection_before_action;
    SelectionEnds m_selection_after_action;
    bool m_action_edited = false;
    bool m_action_inserted = false;
    bool m_action_undid = false; // an undo or a redo
    // An undo or a redo that changes the text in several places (a Replace All taken back)
    // leaves the cursor where the user had it, carried through its edits, and the view where it
    // was, instead of where Scintilla puts it: at the last place it changed, maybe far away.
    void follow_undo_edit(int type, sptr_t position, sptr_t length);
    void keep_place_after_undo();
    sptr_t m_undo_caret = 0;
    sptr_t m_undo_first_line = 0;
    int m_undo_edits = 0;
    bool m_undo_caret_after_deleted = false;
    bool m_undo_scattered = false; // its edits are not all side by side
    sptr_t m_undo_last_start = 0;   // where the edit before left the text changed
    sptr_t m_undo_last_end = 0;

    // Where the text stood before the load under way, to be put back when it is abandoned.
    struct LoadState {
        bool active = false;
        SelectionEnds selection;
        sptr_t first_line = 0; // a line of the text, not of the wrapped view
        sptr_t x_offset = 0;
        sptr_t scroll_width = 0;
        sptr_t read_only = 0;
        bool emptying = false;   // the text before the load is being taken away in steps
        // The buffer to make once the text is empty, and where.
        qint64 buffer_bytes = 0;
        qint64 buffer_lines = 0;
        bool buffer_here = false;
        // While the buffer is made elsewhere: the thread, and the document it works on.
        QThread *buffer_maker = nullptr;
        quint64 buffers_made = 0; // which one the thread's end is news of
        sptr_t document = 0;
        std::atomic<bool> buffer_made{false};
        bool buffer_failed = false;
        QElapsedTimer painted;   // since the view was last drawn
    };
    // True when the paint is put off (see LOAD_PAINT_INTERVAL_MS).
    bool put_off_load_paint();
    void end_load_painting();
    QTimer *m_load_repaint = nullptr; // a child
    LoadState m_load;

    quint64 m_revision = 0;
    CodePointIndex m_code_points{*this};
    AccessibleTextEvents *m_accessible_events = nullptr; // a child
    QPointer<ClipboardText> m_primary; // ours while the clipboard holds it
    MemoryCheck m_memory_check;

    QFont m_font;
    sptr_t m_caret_period = 0; // the blink period to use on lines of ordinary length
    bool m_line_heights_pending = false; // see prepare_line_heights()
    bool m_show_caret_after_paint = false; // see place_caret()
    bool m_reveal_caret_after_wrap = false; // see handle_caret_event()
    int m_zoom_wheel_angle = 0; // eighths of a degree not yet a whole notch
    QColor m_background;
    QColor m_text;
    QColor m_caret;
};

} // namespace quillet
