// SPDX-License-Identifier: GPL-3.0-or-later
// The application id and the window icon that match the running window to its desktop entry.
#include "app/desktop_identity.h"
#include "support/app_fixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

class TestDesktopIdentity : public AppFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { quillet::apply_desktop_identity(); }

    void init() { QVERIFY(start_app(false)); }
    void cleanup() { stop_app(); }

    void names_the_desktop_entry()
    {
        const QString id = QLatin1String(quillet::APP_ID);
        // Reverse-DNS: at least three dot-separated parts, the last one the program's name.
        const QRegularExpression reverse_dns(
            QStringLiteral("^[a-z][a-z0-9]*(\\.[A-Za-z][A-Za-z0-9_]*){2,}$"));
        QVERIFY2(reverse_dns.match(id).hasMatch(), qPrintable(id));
        QVERIFY(id.endsWith(QLatin1String(".Quillet")));
        QCOMPARE(QGuiApplication::desktopFileName(), id);
        QCOMPARE(QCoreApplication::applicationName(), QLatin1String(quillet::APP_WM_CLASS));
    }

    void icon_holds_the_sizes_window_managers_ask_for()
    {
        const QList<QSize> sizes = app->windowIcon().availableSizes();
        for (int side : {16, 32, 48, 64})
            QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
    }

    void window_icon_draws_each_size_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("side");
        const QDir folder{QLatin1String(quillet::APP_ICON_FOLDER)};
        const QStringList names = folder.entryList(QDir::Files);
        QVERIFY(!names.isEmpty());
        for (const QString &name : names)
            QTest::newRow(qPrintable(name))
                << folder.filePath(name) << name.section(QLatin1Char('x'), 0, 0).toInt();
    }

    void window_icon_draws_each_size()
    {
        QFETCH(QString, path);
        QFETCH(int, side);
        const QImage drawn(path);
        QCOMPARE(drawn.size(), QSize(side, side));
        // A tile with rounded corners: clear at the corner, opaque in the middle.
        QCOMPARE(qAlpha(drawn.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(drawn.pixel(side / 2, side / 2)), 255);

        const QIcon icon = app->windowIcon();
        QVERIFY(icon.availableSizes().contains(QSize(side, side)));
        // Compared premultiplied, as a pixmap holds it: the way back would round edge pixels.
        constexpr auto format = QImage::Format_ARGB32_Premultiplied;
        QCOMPARE(icon.pixmap(QSize(side, side)).toImage().convertToFormat(format),
                 drawn.convertToFormat(format));
    }
};

QTEST_MAIN(TestDesktopIdentity)
#include "test_desktop_identity.moc"
