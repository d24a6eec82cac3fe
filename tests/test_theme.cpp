// SPDX-License-Identifier: GPL-3.0-or-later
// The themed widget layer: one global appearance that themed widgets follow by themselves.
#include "theme/colors.h"
#include "theme/theme.h"
#include "theme/themed_widgets.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QTest>

using namespace quillet::theme;

namespace {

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

class TestTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(set_appearance_mode(QStringLiteral("dark"))); }

    void mode_is_set_explicitly_and_checked()
    {
        QVERIFY(!set_appearance_mode(QStringLiteral("system")));
        QCOMPARE(appearance_mode(), QStringLiteral("dark"));
        QVERIFY(set_appearance_mode(QStringLiteral("light")));
        QCOMPARE(appearance_mode(), QStringLiteral("light"));
        QVERIFY(!set_default_color_theme(QStringLiteral("green")));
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
        const QPalette plain_palette = plain->palette();

        const ThemeColors &dark = theme_colors(QStringLiteral("blue"), Appearance::Dark);
        const ThemeColors &light = theme_colors(QStringLiteral("blue"), Appearance::Light);
        QVERIFY(dark.frame_background != light.frame_background);

        auto window_pixel = [&window] { return window.grab().toImage().pixelColor(290, 190); };
        QCOMPARE(window_pixel(), dark.window_background);
        QCOMPARE(pixel_at_centre(frame), dark.frame_background);
        QCOMPARE(button_face(button), dark.button);
        QCOMPARE(label->palette().color(QPalette::WindowText), dark.label_text);

        QVERIFY(set_appearance_mode(QStringLiteral("light")));
        QCOMPARE(window_pixel(), light.window_background);
        QCOMPARE(pixel_at_centre(frame), light.frame_background);
        QCOMPARE(button_face(button), light.button);
        QCOMPARE(button->foreground(), light.button_text);
        QCOMPARE(label->palette().color(QPalette::WindowText), light.label_text);
        QCOMPARE(bar->handle_color(), light.scrollbar_handle);
        QCOMPARE(plain->palette(), plain_palette);

        QVERIFY(set_appearance_mode(QStringLiteral("dark")));
        QCOMPARE(pixel_at_centre(frame), dark.frame_background);
    }

    void frame_keeps_its_corner_radius()
    {
        ThemedFrame rounded(12);
        rounded.resize(100, 60);
        const QImage image = rounded.grab().toImage();
        // The corner pixel lies outside the rounded shape; the centre inside it.
        QVERIFY(image.pixelColor(0, 0) != rounded.background());
        QCOMPARE(image.pixelColor(50, 30), rounded.background());
        ThemedFrame square(0);
        square.resize(100, 60);
        QCOMPARE(square.grab().toImage().pixelColor(0, 0), square.background());
    }

    void button_announces_its_label()
    {
        ThemedButton button(QStringLiteral("Help"), 70);
        QCOMPARE(button.accessibleName(), QStringLiteral("Help"));
        QCOMPARE(button.width(), 70);
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
