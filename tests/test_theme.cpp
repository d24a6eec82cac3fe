// SPDX-License-Identifier: GPL-3.0-or-later
// The themed widget layer: one global appearance that themed widgets follow by themselves.
#include "support/contrast.h"
#include "theme/colors.h"
#include "theme/dialog_look.h"
#include "theme/theme.h"
#include "theme/themed_widgets.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace quillet::theme;

namespace {

// Grabbing paints the widget, children included, into an image. The centre comes from the image's
// own size, halved as integers, so a frame of 100 by 50 is read at (50, 25) when one image pixel
// stands for one widget unit.
QColor pixel_at_centre(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Above the label's text, inside the rounded shape.
QColor button_face(QWidget *button)
{
    return button->grab().toImage().pixelColor(button->width() / 2, 2);
}

} // namespace

// The appearance belongs to the whole process, not to a widget, so the tests share it and init()
// puts it back to dark before each one. The tests then build widgets, switch the mode and read
// colours from painted pixels as well as from accessors, which shows that a change really reaches
// the screen.
class TestTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row. A row that ends in
    // light mode would otherwise hand that mode to the next test.
    void init() { QVERIFY(set_appearance_mode(QStringLiteral("dark"))); }

    void mode_is_set_explicitly_and_checked()
    {
        // A refused name must leave the current mode as it was, so dark from init() still stands
        // after "system" is turned down.
        QVERIFY(!set_appearance_mode(QStringLiteral("system")));
        QCOMPARE(appearance_mode(), QStringLiteral("dark"));
        QVERIFY(set_appearance_mode(QStringLiteral("light")));
        QCOMPARE(appearance_mode(), QStringLiteral("light"));
        QVERIFY(!set_default_color_theme(QStringLiteral("green")));
        // The other tests look up their expected colours under "blue", so this test must end with
        // that theme in force.
        QVERIFY(set_default_color_theme(QStringLiteral("blue")));
        QCOMPARE(default_color_theme(), QStringLiteral("blue"));
    }

    void themed_widgets_follow_the_mode_and_plain_ones_do_not()
    {
        ThemedWindow window;
        window.resize(300, 200);
        auto *frame = new ThemedFrame(0, &window);
        frame->setGeometry(0, 0, 100, 50);
        auto *button = new ThemedButton(QStringLiteral("File"), 70, &window);
        button->move(0, 60);
        auto *label = new ThemedLabel(QStringLiteral("Ready"), &window);
        label->move(0, 100);
        auto *bar = new ThemedScrollBar(Qt::Vertical, &window);
        bar->setGeometry(150, 0, 14, 150);
        auto *plain = new QPlainTextEdit(&window);
        plain->setGeometry(180, 0, 100, 100);
        // The palette is copied before any switch, so the comparison at the end is against the
        // state in dark mode.
        const QPalette plain_palette = plain->palette();

        // The appearance is passed in, so both colour sets can be had at once, whichever mode is
        // current.
        const ThemeColors &dark = theme_colors(QStringLiteral("blue"), Appearance::Dark);
        const ThemeColors &light = theme_colors(QStringLiteral("blue"), Appearance::Light);
        // If the two modes shared this colour, the frame checks below would pass even for a frame
        // that ignored the switch.
        QVERIFY(dark.frame_background != light.frame_background);

        // The point (290, 190) is clear of all the children: the plain editor ends at x 280 and y
        // 100, and the scrollbar at y 150. Each call grabs the window again, so it sees the
        // current mode.
        auto window_pixel = [&window] { return window.grab().toImage().pixelColor(290, 190); };
        QCOMPARE(window_pixel(), dark.window_background);
        QCOMPARE(pixel_at_centre(frame), dark.frame_background);
        QCOMPARE(button_face(button), dark.button);
        QCOMPARE(label->palette().color(QPalette::WindowText), dark.label_text);

        // Nothing is called on the widgets between the switch and the checks, so new colours can
        // only come from the widgets following the mode.
        QVERIFY(set_appearance_mode(QStringLiteral("light")));
        QCOMPARE(window_pixel(), light.window_background);
        QCOMPARE(pixel_at_centre(frame), light.frame_background);
        QCOMPARE(button_face(button), light.button);
        QCOMPARE(button->foreground(), light.button_text);
        QCOMPARE(label->palette().color(QPalette::WindowText), light.label_text);
        QCOMPARE(bar->handle_color(), light.scrollbar_handle);
        QCOMPARE(plain->palette(), plain_palette);

        // Switching back shows that the frame follows every change and not just the first.
        QVERIFY(set_appearance_mode(QStringLiteral("dark")));
        QCOMPARE(pixel_at_centre(frame), dark.frame_background);
    }

    void scrollbar_thumbs_stand_out_from_the_track_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("state");
        // Two modes by three states give six rows, named like "dark, idle".
        for (const char *mode : {"dark", "light"}) {
            for (const char *state : {"idle", "hover", "pressed"}) {
                QTest::addRow("%s, %s", mode, state)
                    << QString::fromLatin1(mode) << QString::fromLatin1(state);
            }
        }
    }

    void scrollbar_thumbs_stand_out_from_the_track()
    {
        QFETCH(QString, mode);
        QFETCH(QString, state);
        QVERIFY(set_appearance_mode(mode));
        ThemedWindow window;
        window.resize(100, 300);
        auto *bar = new ThemedScrollBar(Qt::Vertical, &window);
        bar->setGeometry(10, 10, SCROLLBAR_THICKNESS, 250);
        // With a page of 25 on a range of 100, Qt's usual sizing gives the thumb 25 / 125, a fifth
        // of the track or about 50 of 250 pixels. That puts y 30 on the thumb and y 240 on the
        // bare track.
        bar->setRange(0, 100);
        bar->setPageStep(25);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The thumb stands at the top, the value being 0.
        const QPoint on_thumb(SCROLLBAR_THICKNESS / 2, 30);
        if (state == QLatin1String("hover"))
            QTest::mouseMove(bar, on_thumb);
        else
            QTest::mouseMove(&window, QPoint(90, 290)); // well away from the bar
        // The pointer was moved off the bar first, so the pressed colour has to come from the
        // press and not from an earlier hover.
        if (state == QLatin1String("pressed"))
            QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, on_thumb);
        const ThemeColors &colors = theme_colors(QStringLiteral("blue"),
                                                 mode == QLatin1String("dark") ? Appearance::Dark
                                                                               : Appearance::Light);
        // Hover and pressed share one colour. The check is retried while events are handled, since
        // the state may change a little after the mouse event.
        QTRY_COMPARE(bar->handle_color(), state == QLatin1String("idle")
                                              ? colors.scrollbar_handle
                                              : colors.scrollbar_handle_hover);
        const QImage image = bar->grab().toImage();
        const QColor thumb = image.pixelColor(on_thumb);
        const QColor track = image.pixelColor(SCROLLBAR_THICKNESS / 2, 240);
        QCOMPARE(thumb, bar->handle_color());
        QVERIFY2(contrast(thumb, track) >= 3.0,
                 qPrintable(QStringLiteral("%1 on %2").arg(thumb.name(), track.name())));
        // The press needs its release, or the next row would start with the button still held.
        if (state == QLatin1String("pressed"))
            QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, on_thumb);
    }

    void file_dialog_completion_list_wears_the_look_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }

    void file_dialog_completion_list_wears_the_look()
    {
        QFETCH(QString, mode);
        QVERIFY(set_appearance_mode(mode));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Both names begin with "al", so typing these two letters matches both files.
        for (const char *name : {"alpha.txt", "alpine.txt"}) {
            QFile file(folder.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The dialog is declared after the folder and so is destroyed first, before the folder is
        // removed from disk.
        QFileDialog dialog(nullptr, QString(), folder.path());
        // A native dialog has no Qt child widgets, so the search for the name field below would
        // find nothing.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        apply_dialog_look(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name && name->completer());
        QAbstractItemView *list = name->completer()->popup();
        // The names come in from the file system on a thread of Qt's own.
        QTRY_VERIFY([&] {
            // Letters typed before the names have arrived may bring up no list, so each retry
            // clears the field and types again. Once the list shows, it is left alone.
            if (!list->isVisible()) {
                name->clear();
                QTest::keyClicks(name, QStringLiteral("al"));
            }
            return list->isVisible();
        }());
        const ThemeColors &colors = current_colors();
        QCOMPARE(list->palette().color(QPalette::Base), colors.input_background);
        QCOMPARE(list->palette().color(QPalette::Text), colors.label_text);
        const QImage shown = list->viewport()->grab().toImage();
        // This pixel is in the bottom right corner, away from the short names, so it shows the
        // list's background and not a letter.
        QCOMPARE(shown.pixelColor(shown.width() - 2, shown.height() - 2), colors.input_background);
    }

    void frame_keeps_its_corner_radius()
    {
        ThemedFrame rounded(12);
        rounded.resize(100, 60);
        const QImage image = rounded.grab().toImage();
        // The corner pixel lies outside the rounded shape; the centre inside it.
        QVERIFY(image.pixelColor(0, 0) != rounded.background());
        QCOMPARE(image.pixelColor(50, 30), rounded.background());
        // With a radius of 0 the shape fills the whole rectangle, so here even the corner pixel
        // has the background colour.
        ThemedFrame square(0);
        square.resize(100, 60);
        QCOMPARE(square.grab().toImage().pixelColor(0, 0), square.background());
    }

    void button_announces_its_label()
    {
        ThemedButton button(QStringLiteral("Help"), 70);
        // Nobody sets an accessible name here: the button has to take it from its label, so that a
        // screen reader can announce it.
        QCOMPARE(button.accessibleName(), QStringLiteral("Help"));
        QCOMPARE(button.width(), 70);
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
