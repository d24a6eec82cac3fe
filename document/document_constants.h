// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QtGlobal>

namespace quillet {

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

// Free space left in the text buffer after Open, so that typing does not reallocate it.
inline constexpr qint64 EDIT_ROOM_BYTES = 1 << 20;

// From this length on the caret stops blinking, as each blink repaints its whole line.
inline constexpr qint64 STEADY_CARET_LINE_BYTES = 256 * 1024;

// What assistive technology calls the editor's two regions.
inline constexpr auto EDITOR_FRAME_NAME = "Editor";
inline constexpr auto STATUSBAR_NAME = "Status bar";

inline constexpr int STATUSBAR_HEIGHT = 26;
inline constexpr int STATUS_MARGIN_X = 8;
inline constexpr int STATUS_MARGIN_Y = 4;

// The text area's colours at creation (the dark look).
inline const QColor EDITOR_BACKGROUND_DARK = QColor(0, 0, 0);  // "black"
inline const QColor EDITOR_TEXT_DARK = QColor(255, 255, 255);   // "white"
inline const QColor EDITOR_CARET_DARK = QColor(255, 255, 255);  // "white"

} // namespace quillet
