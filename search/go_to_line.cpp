// SPDX-License-Identifier: GPL-3.0-or-later
// Go To Line: asks where, fits the answer to the document, and moves the cursor there.
#include "app/quillet_app.h"

#include "document/dialogs.h"
#include "document/text/text_area.h"
#include "search/line_target.h"
#include "search/search_constants.h"

using namespace quillet;

namespace {

// The document's lines as Go To Line reads them: Scintilla's line index finds a line at once,
// and a column is counted from its line's start, so nothing but that line is ever read.
class DocumentLines
{
public:
    explicit DocumentLines(const TextArea &text)
        : m_text(text)
    {
    }

    qint64 count() const { return m_text.send(SCI_GETLINECOUNT); }

    qint64 chars(qint64 line, qint64 at_most) const
    {
        const sptr_t start = line_start(line);
        const sptr_t end = line_end(line);
        if (m_text.code_points().position_after(start, end, at_most) < end)
            return at_most;
        return m_text.code_points().count_between(start, end);
    }

    sptr_t position(const search::Landing &landing) const
    {
        return m_text.code_points().position_after(line_start(landing.line),
                                                   line_end(landing.line), landing.column - 1);
    }

private:
    sptr_t line_start(qint64 line) const
    {
        return m_text.send(SCI_POSITIONFROMLINE, static_cast<uptr_t>(line - 1));
    }
    sptr_t line_end(qint64 line) const
    {
        return m_text.send(SCI_GETLINEENDPOSITION, static_cast<uptr_t>(line - 1));
    }

    const TextArea &m_text;
};

} // namespace

void QuilletApp::go_to_line()
{
    const DocumentLines lines(*text);
    const qint64 line_count = lines.count();
    const search::LineChars line_chars = [&lines](qint64 line, qint64 at_most) {
        return lines.chars(line, at_most);
    };

    TextQuestion question;
    question.title = QLatin1String(search::GO_TO_LINE_TITLE);
    question.label = QLatin1String(search::GO_TO_LINE_LABEL);
    question.accept_label = QLatin1String(search::GO_TO_LINE_ACCEPT);
    question.text = QString::number(text->cursor_line());
    question.check = [&](const QString &typed) {
        const search::ParsedTarget parsed = search::parse_line_target(typed);
        if (!parsed.accepted)
            return TextCheck{false, parsed.refusal};
        const search::Landing landing = search::land(parsed.target, line_count, line_chars);
        return TextCheck{true, search::describe_landing(landing, line_count)};
    };
    const std::optional<QString> typed = dialogs().ask_text(this, question);
    if (!typed)
        return;
    const search::ParsedTarget parsed = search::parse_line_target(*typed);
    if (!parsed.accepted)
        return;
    text->place_caret(lines.position(search::land(parsed.target, line_count, line_chars)));
    update_status();
    text->setFocus();
}
