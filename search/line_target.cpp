// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/line_target.h"

#include "search/search_constants.h"

#include <algorithm>
#include <limits>

namespace quillet::search {

namespace {

constexpr qint64 LARGEST = std::numeric_limits<qint64>::max();

// A full-width colon is what an input method in full-width mode types.
bool is_colon(QChar c)
{
    return c == u':' || c == u'\uFF1A';
}

// The typographic minus sign U+2212 counts too, so a number typed with it is refused as below one,
// not as no number.
bool is_minus(QChar c)
{
    return c == u'-' || c == u'\u2212';
}

void skip_spaces(QStringView typed, qsizetype &i)
{
    while (i < typed.size() && typed[i].isSpace())
        ++i;
}

// One number at `i`, spaces around it allowed; a minus sign before it makes it negative.
// False when there are no digits there.
bool read_number(QStringView typed, qsizetype &i, qint64 &value, bool &negative)
{
    skip_spaces(typed, i);
    // Spaces are skipped before the sign but not after it, so "- 5" reads as having no digits.
    negative = i < typed.size() && is_minus(typed[i]);
    if (negative)
        ++i;
    const qsizetype first = i;
    value = 0;
    // The category test leaves out characters such as a superscript two, which has a digit value
    // but is no decimal digit.
    while (i < typed.size() && typed[i].category() == QChar::Number_DecimalDigit) {
        const int digit = typed[i].digitValue();
        // Checks before multiplying, so the value never overflows: 922337203685477580 followed by
        // 8 becomes LARGEST, and further digits leave it there.
        value = value > (LARGEST - digit) / 10 ? LARGEST : value * 10 + digit;
        ++i;
    }
    skip_spaces(typed, i);
    return i > first;
}

QString text(const char *constant)
{
    return QString::fromLatin1(constant);
}

QString characters(qint64 count)
{
    if (count == 0)
        return text(GO_TO_LINE_NO_CHARACTERS);
    if (count == 1)
        return text(GO_TO_LINE_ONE_CHARACTER);
    return text(GO_TO_LINE_CHARACTERS).arg(count);
}

} // namespace

ParsedTarget parse_line_target(QStringView typed)
{
    ParsedTarget parsed;
    qsizetype i = 0;
    bool line_negative = false;
    bool column_negative = false;
    bool read = read_number(typed, i, parsed.target.line, line_negative);
    const bool has_column = read && i < typed.size() && is_colon(typed[i]);
    if (has_column) {
        ++i;
        read = read_number(typed, i, parsed.target.column, column_negative);
    }
    // Stopping short of the end means something was left over, as at the second colon of "1:2:3".
    if (!read || i != typed.size()) {
        parsed.refusal = text(GO_TO_LINE_NOT_A_NUMBER);
        return parsed;
    }
    // A column of 0 also stands for none typed, so has_column is needed to refuse "12:0" yet
    // accept "12".
    if (line_negative || column_negative || parsed.target.line == 0
        || (has_column && parsed.target.column == 0)) {
        parsed.refusal = text(GO_TO_LINE_BELOW_ONE);
        return parsed;
    }
    parsed.accepted = true;
    return parsed;
}

Landing land(const LineTarget &target, qint64 line_count, const LineChars &line_chars)
{
    Landing landing;
    line_count = std::max<qint64>(line_count, 1);
    landing.line = std::min(target.line, line_count);
    landing.line_clamped = target.line > line_count;
    if (target.column > 0) {
        const qint64 before = target.column - 1; // the code points before the cursor
        const qint64 chars = line_chars(landing.line, before);
        // For column 9 on a line of 3 characters, before is 8 and chars is 3, so the cursor lands
        // at column 4, clamped. Column 4 itself gives 3 and 3 and is not clamped.
        landing.column = std::min(before, chars) + 1;
        landing.column_clamped = chars < before;
    }
    return landing;
}

QString describe_landing(const Landing &landing, qint64 line_count)
{
    const qint64 chars = landing.column - 1;
    // Both clamps are tested first, or the single cases below would hide one of them. When the
    // column was clamped, chars is the whole line's length, 0 for an empty line.
    if (landing.line_clamped && landing.column_clamped)
        return text(GO_TO_LINE_PAST_BOTH).arg(landing.line).arg(characters(chars));
    if (landing.line_clamped)
        return text(GO_TO_LINE_PAST_LAST).arg(landing.line);
    if (landing.column_clamped)
        return text(GO_TO_LINE_PAST_END).arg(landing.line).arg(characters(chars));
    if (line_count <= 1)
        return text(GO_TO_LINE_ONE_LINE);
    return text(GO_TO_LINE_LINES).arg(line_count);
}

} // namespace quillet::search
