// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace quillet {

// The program's name, in every title and message box, and the extension a saved name gets
// when it has none: the window title shows both.
inline constexpr auto APP_NAME = "Quillet";
inline constexpr auto DEFAULT_EXT = ".txt";

inline constexpr auto EDITOR_FONT_FAMILY = "Consolas";
inline constexpr int ZOOM_DEFAULT = 11;
inline constexpr int ZOOM_MIN = 8;
inline constexpr int ZOOM_MAX = 48;

inline constexpr auto UNTITLED_NAME = "Untitled";
inline constexpr auto MODIFIED_MARK = "*";
inline constexpr auto TITLE_SEPARATOR = " - ";
inline constexpr auto STATUS_READY = "Ready";

// Cells of the editor frame's grid.
inline constexpr int TEXT_ROW = 0;
inline constexpr int TEXT_COLUMN = 0;
inline constexpr int VSB_COLUMN = 1;
inline constexpr int HSB_ROW = 1;

// What assistive technology calls the editor's two regions.
inline constexpr auto EDITOR_FRAME_NAME = "Editor";
inline constexpr auto STATUSBAR_NAME = "Status bar";

inline constexpr int STATUSBAR_HEIGHT = 26;
inline constexpr int STATUS_MARGIN_X = 8;
inline constexpr int STATUS_MARGIN_Y = 4;

} // namespace quillet
