// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/quillet_app.h"
#include "document/text/text_area.h"
#include "support/fake_dialogs.h"

#include <QObject>

class QAction;
class QMenu;

#include <functional>
#include <memory>

// A fresh window with scripted dialogs for each test function, and small ways to drive it.
class AppFixture : public QObject
{
    Q_OBJECT

protected:
    // Builds the window (shown and exposed when `show`); returns false when it could not.
    bool start_app(bool show);
    // Fails the current test when a dialog was reached that nobody expected, then tears down.
    void stop_app();

    quillet::TextArea *area() const { return app->text; }
    sptr_t sci(unsigned int message, uptr_t w = 0, sptr_t l = 0) const
    {
        return area()->send(message, w, l);
    }
    // Appends UTF-8 as one change, as a command would.
    void put(const QByteArray &utf8);
    // Types `typed` one code point per key event, as a keyboard layout delivers it.
    void type(const QString &typed);
    // Answers Don't Save to the question that New and Open ask before they replace unsaved
    // text, when there is unsaved text.
    void answer_dont_save();
    // The selected bytes.
    QByteArray selected() const;
    // The item of `menu` labelled `text`, or none.
    static QAction *menu_item(QMenu *menu, const QString &text);
    // Waits until the text area has drawn itself after this call and the work it posts while
    // drawing has run: the sign that the view has taken in everything before, where a check
    // is that nothing more comes of it. False when that takes too long.
    bool wait_for_view() const;
    // Runs `run` with the real dialogs. Every 10 ms `on_modal` gets the modal dialog shown then,
    // and whether it is new. Returns false when one stayed open until the watchdog closed it,
    // which ends the test instead of blocking it.
    bool with_real_dialogs(const std::function<void(QWidget *, bool)> &on_modal,
                           const std::function<void()> &run);
    // True while the text widget has a tick of its own pending other than the caret's blink
    // (it widens the view's range from one that it starts on drawing, for instance).
    bool widget_tick_pending() const;

    std::unique_ptr<FakeDialogs> fake;
    std::unique_ptr<QuilletApp> app;
};
