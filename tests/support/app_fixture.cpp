// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/app_fixture.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>

bool AppFixture::start_app(bool show)
{
    fake = std::make_unique<FakeDialogs>();
    app = std::make_unique<QuilletApp>();
    if (!show)
        return true;
    app->show();
    return QTest::qWaitForWindowExposed(app.get());
}

void AppFixture::stop_app()
{
    const QStringList unexpected = fake->unexpected;
    app.reset();
    fake.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u',')));
}

void AppFixture::put(const QByteArray &utf8)
{
    area()->as_one_change([&] { area()->insert_utf8(area()->byte_length(), utf8); });
}

void AppFixture::type(const QString &typed)
{
    for (char32_t c : typed.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, one);
        QApplication::sendEvent(area(), &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, one);
        QApplication::sendEvent(area(), &release);
    }
}

QByteArray AppFixture::selected() const
{
    const sptr_t start = sci(SCI_GETSELECTIONSTART);
    const sptr_t end = sci(SCI_GETSELECTIONEND);
    return area()->utf8().mid(start, end - start);
}

QAction *AppFixture::menu_item(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void AppFixture::answer_dont_save()
{
    if (app->_modified_since_save)
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
}

namespace {

// How long a wait for the widgets may take on a loaded machine before it counts as a failure.
constexpr int WAIT_TIMEOUT_MS = 10000;
// How often a test with the real dialogs looks for the one shown.
constexpr int MODAL_POLL_MS = 10;

// Notes that a widget received a paint event.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    ~PaintWatch() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }

    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }

private:
    QPointer<QWidget> m_widget;
};

} // namespace

bool AppFixture::wait_for_view() const
{
    // The paint event is seen before it is handled, and the wait looks again only once the
    // event loop has handled it.
    PaintWatch watch(area()->viewport());
    area()->viewport()->update();
    if (!QTest::qWaitFor([&] { return watch.painted; }, WAIT_TIMEOUT_MS))
        return false;
    // Work posted before this, the text area's own after drawing among it, runs first.
    QObject context;
    bool reached = false;
    QTimer::singleShot(0, &context, [&] { reached = true; });
    return QTest::qWaitFor([&] { return reached; }, WAIT_TIMEOUT_MS);
}

bool AppFixture::with_real_dialogs(const std::function<void(QWidget *, bool)> &on_modal,
                                   const std::function<void()> &run)
{
    QList<QPointer<QWidget>> seen;
    QTimer answer;
    answer.setInterval(MODAL_POLL_MS);
    connect(&answer, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        const bool first = !seen.contains(modal);
        if (first)
            seen << modal;
        on_modal(modal, first);
    });
    bool stuck = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, [&] {
        stuck = true;
        answer.stop();
        for (int open = 0; open < 5 && QApplication::activeModalWidget(); ++open)
            QApplication::activeModalWidget()->close();
    });
    quillet::Dialogs *scripted = quillet::set_dialogs(nullptr);
    watchdog.start(WAIT_TIMEOUT_MS);
    answer.start();
    run();
    answer.stop();
    watchdog.stop();
    quillet::set_dialogs(scripted);
    return !stuck;
}

bool AppFixture::widget_tick_pending() const
{
    // The widget's engine: a plain object of its own beside the scroll area's widgets.
    QObject *engine = nullptr;
    for (QObject *child : area()->children()) {
        if (child->inherits("Scintilla::Internal::ScintillaQt"))
            engine = child;
    }
    if (!engine)
        return true; // nothing to tell by, so a wait for the ticks to pass fails
    const sptr_t caret_period = sci(SCI_GETCARETPERIOD);
    const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(engine);
    return std::any_of(timers.cbegin(), timers.cend(), [&](const auto &timer) {
        return timer.interval != caret_period;
    });
}
