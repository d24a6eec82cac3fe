// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>

namespace quillet::theme {

enum class Appearance { Dark, Light };

// The colours one themed widget kind needs in one appearance.
struct ThemeColors {
    QColor window_background;
    QColor frame_background;
    QColor button;
    QColor button_hover;
    QColor button_text;
    QColor label_text;
    QColor scrollbar_track;
    QColor scrollbar_handle;
    QColor scrollbar_handle_hover;
    QColor popup_border;       // the edge of a popup menu, standing off from its background
    QColor input_background;   // lists and text fields in dialogs
    QColor disabled_text;
    QColor progress_track;           // a progress bar's groove, and its edge
    QColor progress_edge;
    QColor progress_fill;            // the part done
    QColor input_border;             // the edge of a themed text field
    QColor input_error_background;   // a themed text field whose text found nothing
    QColor input_error_border;
    QColor toggle_border;            // the box of a themed toggle while it is off
};

// The four colours of a popup menu in one appearance.
struct MenuColors {
    QColor bg;
    QColor fg;
    QColor activebackground;
    QColor activeforeground;
};

// The text area's background, text and insertion cursor in one appearance.
struct TextAreaColors {
    QColor background;
    QColor text;
    QColor caret;
};

inline constexpr auto THEME_BLUE = "blue";

// Colours of a built-in theme in one appearance; unknown themes fall back to "blue".
const ThemeColors &theme_colors(const QString &theme, Appearance appearance);

bool is_builtin_theme(const QString &theme);

// The popup menus' palette and the text area's colours, the same in every colour theme.
const MenuColors &menu_colors(Appearance appearance);
// The mark drawn round a popup menu's current item, beside the palette's colours: at least
// 3:1 against the menu's background, and against the current item's, so that the item made
// current with the keyboard shows.
const QColor &menu_marker_color(Appearance appearance);
const TextAreaColors &text_area_colors(Appearance appearance);

} // namespace quillet::theme
