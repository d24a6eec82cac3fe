// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quillet::search {

// Go To Line's dialog; "&" marks an Alt key.
inline constexpr auto GO_TO_LINE_TITLE = "Go To Line";
inline constexpr auto GO_TO_LINE_LABEL = "&Line, or line:column:";
inline constexpr auto GO_TO_LINE_ACCEPT = "&Go To";

// What the dialog says under its field as the user types. %1 and %2 are numbers as the status
// line shows them. The sentences stay the same while the user types within one case, so a
// screen reader hears a new one only when the case changes.
inline constexpr auto GO_TO_LINE_NOT_A_NUMBER =
    "Type a line number, or line:column, such as 12 or 12:5.";
inline constexpr auto GO_TO_LINE_BELOW_ONE = "Lines and columns are numbered from 1.";
inline constexpr auto GO_TO_LINE_LINES = "The document has %1 lines.";
inline constexpr auto GO_TO_LINE_ONE_LINE = "The document has one line.";
inline constexpr auto GO_TO_LINE_PAST_LAST = "The document ends at line %1: this goes there.";
inline constexpr auto GO_TO_LINE_PAST_END = "Line %1 has %2: this goes to its end.";
inline constexpr auto GO_TO_LINE_PAST_BOTH =
    "The document ends at line %1, which has %2: this goes to its end.";
inline constexpr auto GO_TO_LINE_CHARACTERS = "%1 characters";
inline constexpr auto GO_TO_LINE_ONE_CHARACTER = "one character";
inline constexpr auto GO_TO_LINE_NO_CHARACTERS = "no characters";

} // namespace quillet::search
