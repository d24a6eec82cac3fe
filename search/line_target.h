// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <functional>

// What the user types into Go To Line, read and fitted to the document, with no widget: the
// window's command measures the document and moves the cursor.
namespace quillet::search {

// A place typed by the user: a line, and a column or none, both counted from 1 as the status
// line shows them; columns count code points.
struct LineTarget {
    qint64 line = 1;
    qint64 column = 0; // 0: only a line was typed
};

// "12", or "12:5"; spaces around either number, and any script's decimal digits, are taken.
// Numbers too large to hold stand for the largest one. Anything else is refused with a
// sentence saying what to type: nothing, a sign, 0, a second colon, letters after a number.
struct ParsedTarget {
    bool accepted = false;
    LineTarget target;  // when accepted
    QString refusal;    // when not
};
ParsedTarget parse_line_target(QStringView typed);

// Where a target lands in a document of `line_count` lines: past the last line on the last,
// past a line's end at its end (the column after its last character).
struct Landing {
    qint64 line = 1;
    qint64 column = 1;
    bool line_clamped = false;
    bool column_clamped = false;
};
// `line_chars(line, at_most)`: the code points of `line` (from 1), counted no further than
// `at_most`, so a long line costs no more than the column asked for. Called only for a column.
using LineChars = std::function<qint64(qint64 line, qint64 at_most)>;
Landing land(const LineTarget &target, qint64 line_count, const LineChars &line_chars);

// The sentence for the dialog: how many lines there are, or where a clamped target goes.
QString describe_landing(const Landing &landing, qint64 line_count);

} // namespace quillet::search
