// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/text/accessible_text_events.h"

#include "document/text/code_point_index.h"
#include "document/text/text_area.h"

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

bool is_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The end of `bytes` cut back to a character boundary at most `limit` bytes in.
qint64 whole_characters(const char *bytes, qint64 size, qint64 limit)
{
    if (size <= limit)
        return size;
    qint64 end = limit;
    while (end > 0 && is_continuation(bytes[end]))
        --end;
    return end;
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
    if (insert) {
        // Typing on, or text put where text was just taken away: one change.
        if (p.active && position == p.position + p.inserted) {
            p.inserted += length;
            return;
        }
        start_change(position).inserted = length;
        return;
    }
    const QByteArray removed = removed_text(position, length);
    if (p.active && p.inserted == 0 && p.removed.size() < MAX_EVENT_TEXT_BYTES) {
        if (position == p.position) { // Delete, again
            p.removed += removed;
            return;
        }
        if (position + length == p.position) { // Backspace, again
            p.removed.prepend(removed);
            p.position = position;
            p.offset = m_area->code_points().offset_of(position);
            return;
        }
    }
    Pending &started = start_change(position);
    started.has_removed = true;
    started.removed = removed;
}

void AccessibleTextEvents::before_replace(sptr_t start, sptr_t end, sptr_t inserted)
{
    if (!producing_or_forget())
        return;
    Pending &started = start_change(start);
    started.has_removed = end > start;
    started.removed = removed_text(start, end - start);
    started.inserted = inserted;
}

QByteArray AccessibleTextEvents::removed_text(sptr_t position, sptr_t length) const
{
    const QByteArray gone =
        m_area->bytes(position, position + std::min<sptr_t>(length, MAX_EVENT_TEXT_BYTES + 4));
    return gone.left(whole_characters(gone.constData(), gone.size(),
                                      std::min<qint64>(length, MAX_EVENT_TEXT_BYTES)));
}

AccessibleTextEvents::Pending &AccessibleTextEvents::start_change(sptr_t position)
{
    flush();
    m_pending.active = true;
    m_pending.offset = m_area->code_points().offset_of(position);
    m_pending.position = position;
    return m_pending;
}

void AccessibleTextEvents::flush()
{
    if (!m_pending.active)
        return;
    Pending p = std::exchange(m_pending, Pending());
    QByteArray added = m_area->bytes(
        p.position, p.position + std::min<sptr_t>(p.inserted, MAX_EVENT_TEXT_BYTES + 4));
    added.truncate(whole_characters(added.constData(), added.size(), MAX_EVENT_TEXT_BYTES));
    const QString removed = QString::fromUtf8(p.removed);
    const QString inserted = QString::fromUtf8(added);
    const int offset = int(p.offset);
    const int caret = int(m_area->code_points().offset_of(m_area->send(SCI_GETCURRENTPOS)));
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
