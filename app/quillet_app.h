// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "theme/themed_widgets.h"

#include <QString>

class QGridLayout;

namespace quillet {
class TextArea;
}

inline constexpr auto APP_NAME = "Quillet";
inline constexpr auto DEFAULT_EXT = ".txt";

// The editor's one window. It owns every widget and all document state; each command is one of
// its operations, defined in the folder of the subsystem that owns it (app/, document/, ui/).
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

    // document: editor area, status line and title
    void on_modified();
    void update_status();
    void _update_title();

    // document: files
    void new_file();
    void open_file();
    void save_file();
    void save_file_as();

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

    // state
    bool dark_mode = true;
    QString filepath; // empty: the untitled document
    bool _modified_since_save = false;
    int zoom_size = 11;
    bool wrap_var = false;

    // widgets, owned by the window through their parents
    quillet::TextArea *text = nullptr;
    quillet::theme::ThemedScrollBar *vsb = nullptr;
    quillet::theme::ThemedScrollBar *hsb = nullptr;
    quillet::theme::ThemedFrame *statusbar = nullptr;
    quillet::theme::ThemedLabel *status = nullptr;

private:
    // document
    void _create_editor();
    void _create_statusbar();

    QGridLayout *m_layout = nullptr;
    quillet::theme::ThemedFrame *m_editor_frame = nullptr;
    QGridLayout *m_editor_grid = nullptr;
};
