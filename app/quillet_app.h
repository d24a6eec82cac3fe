// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/document_constants.h"
#include "document/format/encodings.h"
#include "platform/file_io.h"
#include "theme/themed_widgets.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

class QAction;
class QCloseEvent;
class QGridLayout;
class QMenu;
class QShowEvent;

namespace quillet {
class FileJob;
class FileProgress;
class FindBar;
class MatchCounter;
class TextArea;
namespace find {
enum class Wrap : int;
} // namespace find
namespace search {
class Pattern;
class Tally;
enum class Direction;
struct Found;
} // namespace search
} // namespace quillet

using quillet::APP_NAME;
using quillet::DEFAULT_EXT;

// The window's rows; the find bar's is empty until Find or Replace shows the bar, and the
// progress row's while no long Open or Save runs.
inline constexpr int ROW_TOPBAR = 0;
inline constexpr int ROW_EDITOR = 1;
inline constexpr int ROW_FINDBAR = 2;
inline constexpr int ROW_PROGRESS = 3;
inline constexpr int ROW_STATUSBAR = 4;

// The editor's one window. It owns every widget and all document state; each command is one of
// its operations, defined in the folder of the subsystem that owns it (app/, document/, search/,
// ui/).
// Members whose names start with an underscore are building blocks used inside the window.
class QuilletApp : public quillet::theme::ThemedWindow
{
    Q_OBJECT

public:
    QuilletApp();
    ~QuilletApp() override;

    // app: window-level commands
    void confirm_exit();
    void about();
    // Where the size the window has does not fit the available area of its screen (with the
    // window manager's frame, once known), the largest size that fits, centred; the minimum
    // size gives way only to a screen smaller still. Run when the window first shows.
    void _fit_to_screen();
    // The desktop session is ending: true when it may end, false when it should be cancelled.
    // `may_ask` tells whether the session manager lets the editor ask the user.
    bool _session_may_end(bool may_ask);

    // document: editor area, status line and title
    void on_modified();
    void update_status();
    void _update_title();

    // document: files
    // With unsaved changes, asks whether to save them first; true when the document may be
    // closed or replaced (nothing to save, saved, or the user chose not to).
    bool _ask_to_save();
    void new_file();
    void open_file();
    void save_file();
    void save_file_as();
    // Writes the document to `path`; on success it becomes the document's path and the
    // document counts as saved. A failure is reported and changes nothing.
    bool _save_to(const QString &path);
    // What a save may do at `path`, once the user has answered where the file there is
    // read-only, or is the document's own file and no longer as the editor left it.
    // `chosen_in_dialog`: the save dialog gave the path and so already confirmed replacing.
    enum class SaveTarget { write, choose_another, cancel };
    SaveTarget _check_save_target(const QString &path, bool chosen_in_dialog);
    // Runs `job` to its end with the window live: the text is read-only meanwhile, the
    // progress row shows `what` after a moment, and Escape or its Cancel button cancels.
    void _run_file_job(quillet::FileJob &job, const QString &what);
    // True when a file job runs, so that the command asking (an edit, or Save) cannot run now;
    // the status line then says so with `note`, by default that the text cannot change.
    bool _refused_while_busy(const char *note = nullptr);
    // What waits for the file job under way: New, Open or closing the window run once it ends.
    enum class AfterJob { none, new_file, open_file, close };
    // True when a file job runs and `command` was put off until it ends: an Open under way is
    // cancelled first, a save is waited for.
    bool _put_off_while_busy(AfterJob command);

    // document: editing and view commands
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void select_all();
    void insert_timestamp();
    void toggle_wrap();
    void zoom(int delta);
    void reset_zoom();

    // search: the find bar and its commands
    void find();          // shows the bar with the search field
    void replace();       // shows the bar with the replace field too
    void find_next();     // from the selection's end, round the end to the top
    void find_previous(); // from the selection's start, round the start to the bottom
    void replace_match(); // replaces the selected match, then finds the next
    void replace_all();   // every match, as one undo step
    void close_findbar(); // hides the bar; typing goes on in the text

    // search: Go To Line
    // Asks for a line, or line:column, and moves the cursor there; it edits nothing.
    void go_to_line();

    // ui: top bar, menus, shortcuts and appearance
    quillet::theme::MenuColors _menu_colors() const;
    void _popup_at_button(QMenu *menu, QWidget *button);
    void _popup_file();
    void _popup_edit();
    void _popup_view();
    void _popup_help();
    // Keyboard access: posts `menu` under its button with its first item current.
    void _popup_by_key(QMenu *menu);
    // Closes an open top-bar menu and opens its neighbour, `step` buttons on, wrapping.
    void _popup_neighbour(QMenu *menu, int step);
    // Closes a menu the user left with the keyboard; typing goes on in the text area.
    void _leave_menu(QMenu *menu);
    // The keys that open each top-bar menu from anywhere in the window.
    QList<std::pair<QKeySequence, QMenu *>> _menu_keys() const;
    // The text area's own menu, at a screen point; from the keyboard with its first item current.
    void _popup_context(const QPoint &global_pos, bool from_keyboard);
    void toggle_dark_mode();
    void _recolor_menus();

    // state
    bool dark_mode = true;
    QString filepath; // empty: the untitled document
    bool _modified_since_save = false;
    // The file at `filepath` as it was last read or written; nothing for the untitled document.
    quillet::FileStamp _disk_stamp;
    bool _disk_stamp_saved = false; // from the last save rather than from Open
    // What Save writes the text in: UTF-8 but for a file opened in another encoding.
    quillet::TextEncoding file_encoding = quillet::TextEncoding::utf8;
    // In an encoding that cannot store every character: something was put into the text since
    // it was last known to be storable, so Save must look it through first.
    bool _text_may_not_fit_encoding = false;
    int zoom_size = 11;
    bool wrap_var = false;

    // widgets, owned by the window through their parents
    quillet::theme::ThemedFrame *topbar = nullptr;
    quillet::theme::ThemedButton *btn_file = nullptr;
    quillet::theme::ThemedButton *btn_edit = nullptr;
    quillet::theme::ThemedButton *btn_view = nullptr;
    quillet::theme::ThemedButton *btn_help = nullptr;
    quillet::theme::ThemedButton *btn_toggle = nullptr;
    quillet::TextArea *text = nullptr;
    quillet::theme::ThemedScrollBar *vsb = nullptr;
    quillet::theme::ThemedScrollBar *hsb = nullptr;
    quillet::theme::ThemedFrame *statusbar = nullptr;
    quillet::theme::ThemedLabel *status = nullptr;
    quillet::FindBar *findbar = nullptr;
    quillet::FileProgress *progress = nullptr; // shown while a long Open or Save runs
    QMenu *m_file = nullptr;
    QMenu *m_edit = nullptr;
    QMenu *m_view = nullptr;
    QMenu *m_help = nullptr;
    QMenu *m_context = nullptr; // the text area's right-click menu: the Edit menu's items

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // app
    bool m_session_discarded = false; // the session's end was told to drop unsaved changes
    bool m_shown = false;             // the window has been fitted to its screen

    // ui
    void _create_topbar();
    void _build_menus();
    void _bind_shortcuts();
    QMenu *_new_menu(const char *name); // `name`: what assistive technology calls it
    QList<std::pair<QMenu *, QWidget *>> _top_menus() const;

    QAction *m_wrap_item = nullptr;

    // document
    bool m_asking_to_save = false; // the question about unsaved changes is open
    void _create_editor();
    void _create_progress();
    void _create_statusbar();
    QString _encoding_label() const; // for the status line: empty for plain UTF-8
    bool _ask_encoding(const QString &path, quillet::TextEncoding &encoding);

    quillet::FileJob *m_file_job = nullptr; // the Open or Save under way
    QString m_file_job_text;                // what the progress row calls it
    QString m_job_note;                     // the status line's word on a command that waits
    AfterJob m_after_job = AfterJob::none;

    QGridLayout *m_layout = nullptr;
    quillet::theme::ThemedFrame *m_editor_frame = nullptr;
    QGridLayout *m_editor_grid = nullptr;

    // search
    void _create_findbar();
    void _open_findbar(bool replacing);
    void _reveal_findbar(); // shows the bar, leaving the focus where it is
    // The pattern of the search field and options, compiled again when either has changed.
    const quillet::search::Pattern *_find_pattern();
    // What Replace and Replace All replace: none while the field is empty (the bar then asks
    // for it) or holds an expression that does not compile (the label says why).
    const quillet::search::Pattern *_pattern_to_replace();
    // True while the selection is the match the last search selected.
    bool _selection_is_found() const;
    // Searches as the user types: the first match from where the search started.
    void _search_as_typed();
    void _find_in_direction(quillet::search::Direction direction);
    // Selects the match and scrolls to it; `wrap_way` is what going round the text means in
    // the direction searched. `again`: the result is told even when it is the one before.
    void _show_match(const quillet::search::Found &found, quillet::find::Wrap wrap_way,
                     bool again);
    void _show_no_match();
    // The result label for the match selected, with its rank once the count is in.
    void _show_rank(bool again);
    // Stops and forgets the count of the matches: the pattern or the text changed.
    void _drop_count();

    std::shared_ptr<const quillet::search::Pattern> m_pattern;
    bool m_pattern_stale = true; // the field or the options changed since it was compiled
    quillet::MatchCounter *m_counter = nullptr; // a child
    std::shared_ptr<const quillet::search::Tally> m_tally; // the matches counted, when in
    qint64 m_find_origin = 0; // where typing in the search field searches from
    // The match the last search selected; -1 when none or the text has changed since.
    qint64 m_found_start = -1;
    qint64 m_found_end = -1;
    quillet::find::Wrap m_found_wrap{}; // how that search went round the text
};
