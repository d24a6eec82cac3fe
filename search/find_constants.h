// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>

// The find bar's sizes and texts.
namespace quillet::find {

// What assistive technology calls the bar and its parts; the buttons and toggles are named
// after their labels.
inline constexpr auto FINDBAR_NAME = "Find bar";
inline constexpr auto FIELD_NAME = "Find";
inline constexpr auto REPLACE_FIELD_NAME = "Replace with";
inline constexpr auto CLOSE_NAME = "Close find bar";

// What the fields show while empty.
inline constexpr auto FIELD_PLACEHOLDER = "Find";
inline constexpr auto REPLACE_FIELD_PLACEHOLDER = "Replace with";

inline constexpr auto LABEL_MATCH_CASE = "Match Case";
inline constexpr auto LABEL_WHOLE_WORD = "Whole Word";
inline constexpr auto LABEL_REGEX = "Regular Expression";
inline constexpr auto LABEL_PREVIOUS = "Previous";
inline constexpr auto LABEL_NEXT = "Next";
inline constexpr auto LABEL_REPLACE = "Replace";
inline constexpr auto LABEL_REPLACE_ALL = "Replace All";
inline constexpr auto LABEL_CLOSE = "\u00D7"; // a multiplication sign, in every font

// Space around the bar's rows (left, top, right, bottom), between its cells, and the widths
// of its buttons, which take one column for the finding pair and the replacing pair alike.
inline constexpr QMargins FINDBAR_MARGINS{8, 4, 8, 4};
inline constexpr int FINDBAR_SPACING = 6;
inline constexpr int FINDBAR_BUTTON_WIDTH = 96;
inline constexpr int CLOSE_BUTTON_WIDTH = 26;
inline constexpr int FIELD_MIN_WIDTH = 160;

// A selection longer than this does not go into the search field when the bar opens.
inline constexpr int PREFILL_MAX_BYTES = 1024;

} // namespace quillet::find
