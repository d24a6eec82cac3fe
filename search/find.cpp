// SPDX-License-Identifier: GPL-3.0-or-later
// Find, Find Next and Previous, Replace and Replace All, and the find bar that drives them.
#include "app/quillet_app.h"

#include "document/text/text_area.h"
#include "search/find_bar.h"
#include "search/find_constants.h"
#include "search/find_text.h"
#include "search/match_counter.h"
#include "search/search.h"

#include <QGridLayout>

using namespace quillet;

namespace {

std::string_view text_of(const TextArea *text)
{
    const QByteArrayView bytes = text->contents();
    return std::string_view(bytes.data(), size_t(bytes.size()));
}

QByteArrayView to_bytes(std::string_view bytes)
{
    return QByteArrayView(bytes.data(), qsizetype(bytes.size()));
}

search::Match selection_of(const TextArea *text)
{
    return {text->send(SCI_GETSELECTIONSTART), text->send(SCI_GETSELECTIONEND)};
}

} // namespace

void QuilletApp::_create_findbar()
{
    findbar = new FindBar(this);
    // Hidden, the row takes no room: the window looks as it does without the bar.
    findbar->hide();
    m_layout->addWidget(findbar, ROW_FINDBAR, 0);

    connect(findbar, &FindBar::pattern_edited, this, [this] {
        m_pattern_stale = true;
        _search_as_typed();
    });
    connect(findbar, &FindBar::next_requested, this, &QuilletApp::find_next);
    connect(findbar, &FindBar::previous_requested, this, &QuilletApp::find_previous);
    connect(findbar, &FindBar::replace_requested, this, &QuilletApp::replace_match);
    connect(findbar, &FindBar::replace_all_requested, this, &QuilletApp::replace_all);
    connect(findbar, &FindBar::close_requested, this, &QuilletApp::close_findbar);

    m_counter = new MatchCounter(text, this);
    connect(m_counter, &MatchCounter::counted, this, [this](const search::Tally &tally) {
        m_tally = std::make_shared<const search::Tally>(tally);
        if (m_found_start >= 0)
            _show_rank(false);
    });
    // What was counted and found belongs to the text as it was.
    connect(text, &TextArea::content_changed, this, [this] {
        _drop_count();
        m_found_start = m_found_end = -1;
        if (!findbar->isHidden())
            findbar->show_result(QString(), false);
    });
}

void QuilletApp::find()
{
    _open_findbar(false);
}

void QuilletApp::replace()
{
    _open_findbar(true);
}

void QuilletApp::_open_findbar(bool replacing)
{
    findbar->set_replacing(replacing);
    const search::Match selection = selection_of(text);
    m_find_origin = selection.start;
    const qint64 length = selection.end - selection.start;
    if (length > 0 && length <= find::PREFILL_MAX_BYTES) {
        const QByteArray selected = text->bytes(selection.start, selection.end);
        if (!selected.contains('\n')) {
            // The selection is then the match found from where it starts.
            m_found_start = selection.start;
            m_found_end = selection.end;
            findbar->field->setText(QString::fromUtf8(selected));
        }
    }
    _reveal_findbar();
    findbar->field->setFocus(Qt::ShortcutFocusReason);
    findbar->field->selectAll();
    // The result for the field's text, which the user may have typed on an earlier Find.
    _search_as_typed();
}

void QuilletApp::_reveal_findbar()
{
    if (!findbar->isHidden())
        return;
    findbar->show();
    // The text area takes its smaller size now, so a match scrolled into view is not under
    // the bar.
    m_layout->activate();
}

void QuilletApp::close_findbar()
{
    // The focus goes first: hiding the bar with the focus in it would pass the focus on to
    // the next button for a moment, and a screen reader would say so.
    text->setFocus(Qt::OtherFocusReason);
    findbar->hide();
    _drop_count();
}

const search::Pattern *QuilletApp::_find_pattern()
{
    if (m_pattern_stale || !m_pattern) {
        m_pattern_stale = false;
        _drop_count();
        m_pattern = std::make_shared<const search::Pattern>(findbar->field->text(),
                                                            findbar->options());
    }
    return m_pattern.get();
}

bool QuilletApp::_selection_is_found() const
{
    const search::Match selection = selection_of(text);
    return selection.start == m_found_start && selection.end == m_found_end;
}

void QuilletApp::_search_as_typed()
{
    if (findbar->isHidden())
        return;
    // A selection the user made since the last search is where the next one starts from.
    const bool ours = _selection_is_found();
    if (!ours)
        m_find_origin = selection_of(text).start;
    const search::Pattern *pattern = _find_pattern();
    if (pattern->empty() || !pattern->valid()) {
        findbar->show_result(pattern->valid() ? QString() : pattern->error(), !pattern->valid());
        return;
    }
    const std::optional<search::Found> found =
        search::find(*pattern, text_of(text), {m_find_origin, m_find_origin},
                     search::Direction::forward);
    if (!found) {
        // What the field held before no longer stands selected as if it were found.
        if (ours) {
            text->send(SCI_SETEMPTYSELECTION, static_cast<uptr_t>(m_find_origin));
            m_found_start = m_found_end = m_find_origin;
            update_status();
        }
        _show_no_match();
        return;
    }
    _show_match(*found, find::Wrap::to_top, false);
}

void QuilletApp::find_next()
{
    _find_in_direction(search::Direction::forward);
}

void QuilletApp::find_previous()
{
    _find_in_direction(search::Direction::backward);
}

void QuilletApp::_find_in_direction(search::Direction direction)
{
    if (findbar->field->text().isEmpty()) {
        // Nothing to look for yet: the field, to type it.
        _open_findbar(findbar->replacing());
        return;
    }
    _reveal_findbar();
    const search::Pattern *pattern = _find_pattern();
    // Each press is told, even when it says what the one before said.
    if (!pattern->valid()) {
        findbar->show_result(pattern->error(), true, true);
        return;
    }
    const std::optional<search::Found> found =
        search::find(*pattern, text_of(text), selection_of(text), direction);
    if (!found) {
        findbar->show_result(QLatin1String(find::NO_MATCHES), true, true);
        return;
    }
    m_find_origin = found->match.start;
    _show_match(*found,
                direction == search::Direction::forward ? find::Wrap::to_top
                                                        : find::Wrap::to_bottom,
                true);
}

void QuilletApp::_show_match(const search::Found &found, find::Wrap wrap_way, bool again)
{
    const search::Match &match = found.match;
    // The cursor at the match's end, where Find Next goes on from; its start shown first.
    text->send(SCI_SETSELECTION, static_cast<uptr_t>(match.end), match.start);
    text->send(SCI_SCROLLRANGE, static_cast<uptr_t>(match.end), match.start);
    m_found_start = match.start;
    m_found_end = match.end;
    m_found_wrap = found.wrapped ? wrap_way : find::Wrap::none;
    update_status();
    _show_rank(again);
}

void QuilletApp::_show_no_match()
{
    findbar->show_result(QLatin1String(find::NO_MATCHES), true);
}

void QuilletApp::_show_rank(bool again)
{
    if (m_tally) {
        const qint64 rank = m_tally->rank(*m_pattern, text_of(text), m_found_start);
        findbar->show_result(find::found_text(m_found_wrap, rank, m_tally->total()), false,
                             again);
        return;
    }
    // Counted on the side: the match is shown now, its rank when the count is in. Until
    // then the label tells that the search went round, or goes on saying what it said (a
    // moment, not to be announced as something else in between), unless nothing was found.
    if (!m_counter->counting())
        m_counter->start(m_pattern);
    if (m_found_wrap != find::Wrap::none || findbar->field->error())
        findbar->show_result(find::found_text(m_found_wrap, -1, -1), false, again);
}

void QuilletApp::_drop_count()
{
    m_tally.reset();
    m_counter->cancel();
}

const search::Pattern *QuilletApp::_pattern_to_replace()
{
    if (findbar->field->text().isEmpty()) {
        _open_findbar(true);
        return nullptr;
    }
    const search::Pattern *pattern = _find_pattern();
    if (!pattern->valid()) {
        findbar->show_result(pattern->error(), true);
        return nullptr;
    }
    return pattern;
}

void QuilletApp::replace_match()
{
    if (_refused_while_busy())
        return;
    const search::Pattern *pattern = _pattern_to_replace();
    if (!pattern)
        return;
    const search::Match selection = selection_of(text);
    const std::optional<search::Match> at = pattern->next(text_of(text), selection.start);
    if (!at || !(*at == selection)) {
        // Nothing found is selected: the first press finds, the next one replaces.
        find_next();
        return;
    }
    const std::string replacement = pattern->replacement_for(
        text_of(text), *at, findbar->replace_field->text().toStdString());
    if (!text->replace_bytes(at->start, at->end, to_bytes(replacement),
                             at->start + qint64(replacement.size()))) {
        findbar->show_result(QLatin1String(find::NO_MEMORY), true);
        return;
    }
    find_next();
}

void QuilletApp::replace_all()
{
    if (_refused_while_busy())
        return;
    const search::Pattern *pattern = _pattern_to_replace();
    if (!pattern)
        return;
    const std::string replacement = findbar->replace_field->text().toStdString();
    const search::Replacements found = search::replacements(
        *pattern, text_of(text), replacement, text->send(SCI_GETCURRENTPOS));
    if (found.matches.empty()) {
        _show_no_match();
        return;
    }
    // Match by match: the undo history keeps only the words, not the text between them.
    const bool done = text->replace_ranges(
        found.count(),
        [&found](qint64 i) {
            const search::Match &match = found.matches[size_t(i)];
            return TextArea::Replacement{match.start, match.end,
                                         to_bytes(found.replacement(size_t(i)))};
        },
        found.position);
    if (!done) {
        findbar->show_result(QLatin1String(find::NO_MEMORY), true);
        return;
    }
    text->send(SCI_SCROLLCARET);
    m_find_origin = found.position;
    update_status();
    findbar->show_result(find::replaced_text(found.count()), false);
}
