// SPDX-License-Identifier: GPL-3.0-or-later
// Our Scintilla platform layer draws what the Qt port's own layer draws: the same reference
// document, rendered offscreen by one program linked with each layer (tests/render), gives
// the same pixels in both looks, with word wrap off and on, caret and selections included.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Both programs sit beside this test, under these names.
const QString OURS = QStringLiteral("render_with_our_layer");
const QString PORTS = QStringLiteral("render_with_port_layer");
constexpr int RENDER_TIMEOUT_MS = 60000;

bool render(const QString &program, const QString &folder, QString *error)
{
    QString path = QDir(QCoreApplication::applicationDirPath()).filePath(program);
#ifdef Q_OS_WIN
    path += QStringLiteral(".exe");
#endif
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(path, {folder});
    if (!process.waitForFinished(RENDER_TIMEOUT_MS) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QStringLiteral("%1 failed: %2").arg(program, process.errorString());
        return false;
    }
    return true;
}

} // namespace

class TestRendering : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_ours.isValid() && m_ports.isValid());
        QString error;
        QVERIFY2(render(OURS, m_ours.path(), &error), qPrintable(error));
        QVERIFY2(render(PORTS, m_ports.path(), &error), qPrintable(error));
    }

    void same_pixels_data()
    {
        QTest::addColumn<QString>("image");
        for (const char *name : {"dark_nowrap", "dark_wrap", "light_nowrap", "light_wrap"})
            QTest::newRow(name) << QString::fromLatin1(name) + QStringLiteral(".png");
    }

    void same_pixels()
    {
        QFETCH(QString, image);
        const QImage ours(QDir(m_ours.path()).filePath(image));
        const QImage ports(QDir(m_ports.path()).filePath(image));
        QVERIFY(!ours.isNull() && !ports.isNull());
        QCOMPARE(ours.size(), ports.size());
        const QImage a = ours.convertToFormat(QImage::Format_ARGB32);
        const QImage b = ports.convertToFormat(QImage::Format_ARGB32);
        // Something was drawn: text and selections over a good part of the view, not the
        // background alone.
        int drawn = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x)
                drawn += a.pixel(x, y) != a.pixel(a.width() - 1, a.height() - 1);
        }
        QVERIFY2(drawn > a.width() * a.height() / 50, qPrintable(QString::number(drawn)));
        int differing = 0;
        QPoint first;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                if (a.pixel(x, y) != b.pixel(x, y) && differing++ == 0)
                    first = QPoint(x, y);
            }
        }
        if (differing > 0) {
            // Kept for a look at what differs.
            a.save(QDir::temp().filePath(QStringLiteral("ours_") + image));
            b.save(QDir::temp().filePath(QStringLiteral("ports_") + image));
        }
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ, the first at %2, %3")
                                                 .arg(differing)
                                                 .arg(first.x())
                                                 .arg(first.y())));
    }

private:
    QTemporaryDir m_ours;
    QTemporaryDir m_ports;
};

QTEST_MAIN(TestRendering)
#include "test_rendering.moc"
