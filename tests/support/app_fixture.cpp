// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/app_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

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

void AppFixture::answer_dont_save()
{
    if (app->_modified_since_save)
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
}
