// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/text/accessible_text_events.h"

#include "document/text/code_point_index.h"
#include "document/text/text_area.h"
#include "document/text/text_area_accessible.h"

#include <algorithm>
#include <vector>

namespace quillet {

namespace {

AccessibleEventRecorder &recorder()
{
    static AccessibleEventRecorder instance;
    return instance;
}

std::vector<AccessibleTextEvents *> &instances()
{
    static std::vector<AccessibleTextEvents *> all;
    return all;
}

// The most UTF-8 that the limit's worth of characters can take.
constexpr qint64 MAX_EVENT_TEXT_BYTES = 4 * MAX_ACCESSIBLE_TEXT_CHARS;

bool is_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The text of the first MAX_ACCESSIBLE_TEXT_CHARS characters of `utf8`.
QString first_characters(QByteArrayView utf8)
{
    qint64 chars = 0;
    for (qint64 i = 0; i < utf8.size(); ++i) {
        if (!is_continuation(utf8[i]) && chars++ == MAX_ACCESSIBLE_TEXT_CHARS)
            return QString::fromUtf8(utf8.first(i));
    }
    return QString::fromUtf8(utf8);
}

} // namespace

AccessibleTextEvents::AccessibleTextEvents(TextArea *area)
    : QObject(area)
    , m_area(area)
{
    instances().push_back(this);
    QAccessible::installActivationObserver(this);
    if (QAccessible::isActive())
        m_area->code_points().hold_marks();

    connect(area, &TextArea::content_changed, this, [this] { flush(); });
    connect(area, &ScintillaEditBase::updateUi, this, [this](Scintilla::Update updated) {
        flush();
        if (static_cast<int>(updated) & (SC_UPDATE_CONTENT | SC_UPDATE_SELECTION))
            check_caret_and_selection();
    });
}

AccessibleTextEvents::~AccessibleTextEvents()
{
    QAccessible::removeActivationObserver(this);
    auto &all = instances();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

bool AccessibleTextEvents::producing() const
{
    return recorder() || QAccessible::isActive();
}

bool AccessibleTextEvents::producing_or_forget()
{
    if (producing())
        return true;
    m_pending = Pending();
    m_tracking = false;
    return false;
}

void AccessibleTextEvents::baseline()
{
    m_pending = Pending();
    m_caret = m_area->code_points().offset_of(m_area->send(SCI_GETCURRENTPOS));
    m_selection = selection_offsets();
    m_tracking = true;
}

void AccessibleTextEvents::accessibilityActiveChanged(bool active)
{
    // The marks are kept from when a screen reader arrives until it leaves.
    if (active) {
        m_area->code_points().hold_marks();
        baseline();
    } else if (!recorder()) {
        m_area->code_points().release_marks();
        m_tracking = false;
    }
}

void AccessibleTextEvents::send_event(QAccessibleEvent &event) const
{
    if (recorder())
        recorder()(&event);
    else
        QAccessible::updateAccessibility(&event);
}

void AccessibleTextEvents::before_change(int type, sptr_t position, sptr_t length)
{
    const bool insert = type & SC_MOD_BEFOREINSERT;
    if (!insert && !(type & SC_MOD_BEFOREDELETE))
        return;
    if (!producing_or_forget())
        return;
    Pending &p = m_pending;
    if (!p.active) {
        p.active = true;
        p.position = position;
    }
    // The change pending reaches over whatever this edit touches, then holds its result:
    // typing on, Backspace and Delete again, and the places an Undo visits all join it.
    take_in(position, insert ? position : position + length);
    p.inserted += insert ? length : -length;
}

void AccessibleTextEvents::before_replace(sptr_t start, sptr_t end, sptr_t inserted)
{
    if (!producing_or_forget())
        return;
    flush();
    m_pending.active = true;
    m_pending.position = start;
    take_in(start, end);
    m_pending.inserted += inserted - (end - start);
}

void AccessibleTextEvents::take_in(sptr_t start, sptr_t end)
{
    Pending &p = m_pending;
    // The text before the change and the text after it are still as they were: what the
    // change grows over went as it was and comes back as it stands, or as the edit leaves it.
    if (start < p.position) {
        p.removed.prepend(
            m_area->bytes(start, std::min<qint64>(p.position, start + MAX_EVENT_TEXT_BYTES)));
        p.removed.truncate(MAX_EVENT_TEXT_BYTES);
        p.inserted += p.position - start;
        p.position = start;
        p.has_removed = true;
    }
    const sptr_t changed_end = p.position + p.inserted;
    if (end > changed_end) {
        const qint64 room = MAX_EVENT_TEXT_BYTES - p.removed.size();
        if (room > 0)
            p.removed += m_area->bytes(changed_end, std::min<qint64>(end, changed_end + room));
        p.inserted += end - changed_end;
        p.has_removed = true;
    }
}

void AccessibleTextEvents::flush()
{
    if (!m_pending.active)
        return;
    Pending p = std::exchange(m_pending, Pending());
    const CodePointIndex &index = m_area->code_points();
    // The text before the change is as it was, so its offset is too.
    const int offset = int(index.offset_of(p.position));
    const QString removed = first_characters(p.removed);
    const QString inserted = QString::fromUtf8(m_area->bytes(
        p.position,
        index.position_after(p.position, p.position + p.inserted, MAX_ACCESSIBLE_TEXT_CHARS)));
    const int caret = int(index.offset_of(m_area->send(SCI_GETCURRENTPOS)));
    const auto announce = [&](auto &&event) {
        event.setCursorPosition(caret);
        send_event(event);
    };
    if (p.has_removed && p.inserted > 0)
        announce(QAccessibleTextUpdateEvent(m_area, offset, removed, inserted));
    else if (p.has_removed)
        announce(QAccessibleTextRemoveEvent(m_area, offset, removed));
    else if (p.inserted > 0)
        announce(QAccessibleTextInsertEvent(m_area, offset, inserted));
}

std::pair<qint64, qint64> AccessibleTextEvents::selection_offsets() const
{
    const sptr_t start = m_area->send(SCI_GETSELECTIONSTART);
    const sptr_t end = m_area->send(SCI_GETSELECTIONEND);
    if (start >= end)
        return {-1, -1};
    const CodePointIndex &index = m_area->code_points();
    return {index.offset_of(start), index.offset_of(end)};
}

void AccessibleTextEvents::check_caret_and_selection()
{
    if (!producing()) {
        m_tracking = false;
        return;
    }
    const qint64 caret = m_area->code_points().offset_of(m_area->send(SCI_GETCURRENTPOS));
    const auto selection = selection_offsets();
    // What stood when the reader came is where it starts from, not news.
    const bool known = std::exchange(m_tracking, true);
    const bool caret_moved = known && caret != m_caret;
    const bool selection_changed = known && selection != m_selection;
    m_caret = caret;
    m_selection = selection;
    if (caret_moved) {
        QAccessibleTextCursorEvent event(m_area, int(caret));
        send_event(event);
    }
    if (selection_changed) {
        // An emptied selection is reported as an empty one at the caret.
        const int start = int(selection.first < 0 ? caret : selection.first);
        const int end = int(selection.first < 0 ? caret : selection.second);
        QAccessibleTextSelectionEvent event(m_area, start, end);
        send_event(event);
    }
}

void set_accessible_event_recorder(AccessibleEventRecorder recorder_function)
{
    recorder() = std::move(recorder_function);
    if (recorder()) {
        for (AccessibleTextEvents *each : instances())
            each->baseline();
    }
}

} // namespace quillet
