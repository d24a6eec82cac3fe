// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ScintillaEditBase.h>

#include <QAccessible>
#include <QByteArray>
#include <QObject>

#include <functional>
#include <utility>

class QAccessibleEvent;

namespace quillet {

class TextArea;

// Where the text area's accessibility events go. Normally to Qt, and on to a screen reader,
// and only while assistive technology is active. A recorder set here gets them instead, and
// the text area then produces them whether anything is active or not: that is how they are
// observed on a platform with no accessibility bridge. An empty recorder restores the default.
using AccessibleEventRecorder = std::function<void(QAccessibleEvent *event)>;
void set_accessible_event_recorder(AccessibleEventRecorder recorder);

// Tells assistive technology what happens in one text area: each change of its text once,
// with what went and what came (their first MAX_ACCESSIBLE_TEXT_CHARS), and each move of its
// caret and selection, all in code points. The edits of one action are one change, from the
// first place it touches to the last: an Undo of a Replace All is one change, not one for each
// word it puts back.
// It lives as a child of its text area, which tells it of every edit before the edit is made;
// while a screen reader is there it has the area's index keep its marks.
class AccessibleTextEvents : public QObject, public QAccessible::ActivationObserver
{
public:
    explicit AccessibleTextEvents(TextArea *area);
    ~AccessibleTextEvents() override;

    // An insertion (SC_MOD_BEFOREINSERT in `type`) or a deletion about to happen.
    void before_change(int type, sptr_t position, sptr_t length);
    // Many edits about to turn the bytes from `start` to `end` into `inserted` bytes there,
    // told as one change; the text area then tells none of them by itself.
    void before_replace(sptr_t start, sptr_t end, sptr_t inserted);

    void accessibilityActiveChanged(bool active) override;
    // Takes the caret and selection as they stand as known, so that only later moves are
    // announced.
    void baseline();

private:
    bool producing() const;
    // False, with nothing pending and the caret forgotten, when nothing hears the events.
    bool producing_or_forget();
    // Widens the change pending to take in the bytes from `start` to `end`, which are still
    // as they were before it; their start is kept, up to the limit, as text that went.
    void take_in(sptr_t start, sptr_t end);
    void send_event(QAccessibleEvent &event) const;
    void flush();
    void check_caret_and_selection();
    std::pair<qint64, qint64> selection_offsets() const;

    TextArea *m_area;

    // The change still to be announced: the bytes from `position` on, `inserted` of them now,
    // stand where other text stood before (`removed`, whose start is read before it goes).
    struct Pending {
        bool active = false;
        sptr_t position = 0;
        sptr_t inserted = 0;
        bool has_removed = false;
        QByteArray removed; // up to the limit's worth of UTF-8
    } m_pending;

    bool m_tracking = false; // the caret and selection below are known
    qint64 m_caret = -1;
    std::pair<qint64, qint64> m_selection{-1, -1};
};

} // namespace quillet
