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

// The questions before Save writes over a file that is no longer as the editor left it, or that
// its owner protected. %1 is the file's name; %2 says when the editor last had it in hand.
inline constexpr auto CHANGED_ON_DISK_QUESTION =
    "%1 was changed by another program since it was %2. Overwrite it, or save your text under "
    "another name?";
inline constexpr auto DELETED_ON_DISK_QUESTION =
    "%1 was deleted by another program since it was %2. Save it again?";
inline constexpr auto SINCE_OPENED = "opened";
inline constexpr auto SINCE_SAVED = "last saved";
inline constexpr auto READ_ONLY_QUESTION = "%1 is read-only. Save it under another name?";
// Their answers; "&" marks each one's Alt key.
inline constexpr auto OVERWRITE_ANSWER = "&Overwrite";
inline constexpr auto SAVE_AGAIN_ANSWER = "&Save";
inline constexpr auto SAVE_AS_ANSWER = "Save &As...";
inline constexpr auto CANCEL_ANSWER = "&Cancel";

// The question when a file without a byte-order mark is not valid UTF-8; %1 is the file's
// name, %2 the replacement character. Its answers, in order: the first is Return's, the last
// Escape's.
inline constexpr auto NOT_UTF8_QUESTION =
    "%1 is not valid UTF-8. It is probably in an older encoding: Windows-1252, the usual one "
    "for Western European text from Windows, reads every byte as a character, and saving "
    "writes the text back in it; ISO-8859-15 is its counterpart from older Unix systems. Read "
    "as UTF-8, each invalid sequence is shown as the replacement character %2, which saving "
    "then writes in its place.";
inline constexpr auto READ_AS_WINDOWS_1252_ANSWER = "Read as &Windows-1252";
inline constexpr auto READ_AS_ISO_8859_15_ANSWER = "Read as &ISO-8859-15";
inline constexpr auto READ_AS_UTF8_ANSWER = "Read as &UTF-8";
// The question when the text holds a character its file's encoding cannot store: %1 the
// file's name, %2 the encoding, %3 the character, %4 its line.
inline constexpr auto UNREPRESENTABLE_QUESTION =
    "%1 is in %2, which cannot store every character of the text: the first is %3, on line %4. "
    "Save it as UTF-8 instead? The file then stays in UTF-8.";
inline constexpr auto SAVE_AS_UTF8_ANSWER = "Save as &UTF-8";
// What the status line calls a UTF-8 document whose text starts with a byte-order mark.
inline constexpr auto UTF8_WITH_BOM_NAME = "UTF-8 with BOM";

// The text dialog: its width, and the lines of its sentence it keeps room for, so that it
// does not change size as the user types.
inline constexpr int TEXT_DIALOG_WIDTH = 380;
inline constexpr int TEXT_DIALOG_MESSAGE_LINES = 2;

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
