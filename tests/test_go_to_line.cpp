// SPDX-License-Identifier: GPL-3.0-or-later
// Go To Line through its menu items and Ctrl+G: where the cursor lands, what the view and the
// status line show then, what the dialog says, and the real dialog in both looks.
#include "app/quillet_app.h"
#include "document/dialogs.h"
#include "document/text/text_area.h"
#include "support/app_fixture.h"
#include "theme/colors.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using quillet::TextArea;

namespace {

const QString TITLE = QStringLiteral("Go To Line");
const QString ESCAPE = QStringLiteral("<Escape>");

// Line 2 holds é, 中 and 😀, one code point each and two, three and four bytes.
const QByteArray DOCUMENT = "first line\n"
                            "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80" "b end\n"
                            "third\n"
                            "fourth line\n"
                            "last";
constexpr int DOCUMENT_CHARS = 43;

QString status(int line, int column, bool wrap)
{
    return QStringLiteral("Ln %1, Col %2    Chars %3    %4")
        .arg(line)
        .arg(column)
        .arg(DOCUMENT_CHARS)
        .arg(wrap ? QStringLiteral("WRAP") : QStringLiteral("NOWRAP"));
}

QAction *go_to_line_item(QMenu *menu)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == QLatin1String("Go To Line..."))
            return action;
    }
    return nullptr;
}

} // namespace

class TestGoToLine : public AppFixture
{
    Q_OBJECT

private:
    // Runs Go To Line the way `how` says: "menu", "context" (the text area's menu) or "keys"
    // (Ctrl+G where the focus is).
    void go(const QString &how)
    {
        if (how == QLatin1String("keys"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier);
        else
            go_to_line_item(how == QLatin1String("menu") ? app->m_edit : app->m_context)
                ->trigger();
    }

    void answer(const QStringList &typed)
    {
        for (const QString &text : typed) {
            if (text == ESCAPE)
                fake->text_answers.enqueue(std::nullopt);
            else
                fake->text_answers.enqueue(text);
        }
    }

    void set_wrap(bool on)
    {
        app->wrap_var = on;
        app->toggle_wrap();
    }

    // The caret's distance from the view's middle, in lines; negative above it.
    double caret_from_middle() const
    {
        const double line_height = double(sci(SCI_TEXTHEIGHT, 0));
        const double y = double(sci(SCI_POINTYFROMPOSITION, 0, sci(SCI_GETCURRENTPOS)));
        return (y + line_height / 2 - area()->viewport()->height() / 2.0) / line_height;
    }

    bool caret_on_screen() const
    {
        const sptr_t caret = sci(SCI_GETCURRENTPOS);
        const sptr_t x = sci(SCI_POINTXFROMPOSITION, 0, caret);
        const sptr_t y = sci(SCI_POINTYFROMPOSITION, 0, caret);
        return x >= 0 && x < area()->viewport()->width() && y >= 0
               && y + sci(SCI_TEXTHEIGHT, 0) <= area()->viewport()->height();
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(start_app(true));
        app->activateWindow();
        area()->setFocus();
    }

    void cleanup() { stop_app(); }

    void goes_to_the_line_and_column_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<int>("position"); // the byte the cursor lands before
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("messages"); // as the dialog opens, then after each text
        const QString lines = QStringLiteral("The document has 5 lines.");
        QTest::newRow("Edit menu: a line")
            << "menu" << false << QStringList{"3"} << 27 << status(3, 1, false)
            << QStringList{lines, lines};
        QTest::newRow("Ctrl+G: after é, 中 and 😀")
            << "keys" << false << QStringList{"2:5"} << 21 << status(2, 5, false)
            << QStringList{lines, lines};
        QTest::newRow("text area's menu: before 😀")
            << "context" << false << QStringList{"2:4"} << 17 << status(2, 4, false)
            << QStringList{lines, lines};
        QTest::newRow("past the last line: the last")
            << "keys" << false << QStringList{"5000"} << 45 << status(5, 1, false)
            << QStringList{lines, "The document ends at line 5: this goes there."};
        QTest::newRow("past the line's end: its end")
            << "menu" << false << QStringList{"2:99"} << 26 << status(2, 10, false)
            << QStringList{lines, "Line 2 has 9 characters: this goes to its end."};
        QTest::newRow("past the last line and its end")
            << "keys" << false << QStringList{"99:99"} << 49 << status(5, 5, false)
            << QStringList{lines, "The document ends at line 5, which has 4 characters: this goes "
                                  "to its end."};
        QTest::newRow("refused, refused, then a line")
            << "keys" << false << QStringList{"two", "0", "4"} << 33 << status(4, 1, false)
            << QStringList{lines, "Type a line number, or line:column, such as 12 or 12:5.",
                           "Lines and columns are numbered from 1.", lines};
        QTest::newRow("wrap on: Ctrl+G after é, 中 and 😀")
            << "keys" << true << QStringList{"2:5"} << 21 << status(2, 5, true)
            << QStringList{lines, lines};
        QTest::newRow("wrap on: Edit menu, past the line's end")
            << "menu" << true << QStringList{"1:50"} << 10 << status(1, 11, true)
            << QStringList{lines, "Line 1 has 10 characters: this goes to its end."};
    }

    void goes_to_the_line_and_column()
    {
        QFETCH(QString, how);
        QFETCH(bool, wrap);
        QFETCH(QStringList, typed);
        QFETCH(int, position);
        QFETCH(QString, status);
        QFETCH(QStringList, messages);
        put(DOCUMENT);
        app->_modified_since_save = false;
        app->_update_title();
        set_wrap(wrap);
        // Something selected on line 4, which the field opens with; Ctrl+G from a top-bar
        // button, from where the cursor comes back to the text.
        sci(SCI_SETSEL, 34, 37);
        if (how == QLatin1String("keys")) {
            app->btn_edit->setFocus();
            QTRY_VERIFY(app->btn_edit->hasFocus());
        }
        QSignalSpy changes(area(), &TextArea::content_changed);
        answer(typed);

        go(how);

        QCOMPARE(fake->asked, QStringList{"text:" + TITLE});
        QCOMPARE(fake->texts_shown, QStringList{"4"});
        QStringList told;
        for (const QString &message : messages)
            told << TITLE + QLatin1Char('|') + message;
        QCOMPARE(fake->messages, told);
        QCOMPARE(sci(SCI_GETCURRENTPOS), sptr_t(position));
        QCOMPARE(sci(SCI_GETANCHOR), sptr_t(position));
        QCOMPARE(app->status->text(), status);
        QVERIFY(area()->hasFocus());
        // Not an edit: no change, no mark in the title, and no undo step of its own.
        QCOMPARE(changes.count(), 0);
        QVERIFY(!app->_modified_since_save);
        QCOMPARE(app->windowTitle(), QStringLiteral("Untitled.txt - Quillet"));
        app->undo();
        QCOMPARE(area()->byte_length(), 0);
    }

    void escape_changes_nothing_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::newRow("Escape") << QStringList{ESCAPE};
        QTest::newRow("refused, then Escape") << QStringList{"1:x", ESCAPE};
    }

    void escape_changes_nothing()
    {
        QFETCH(QStringList, typed);
        QByteArray long_text;
        for (int i = 1; i <= 200; ++i)
            long_text += "line " + QByteArray::number(i) + '\n';
        put(long_text);
        sci(SCI_SETSEL, 1000, 1010);
        sci(SCI_SCROLLCARET);
        QVERIFY(wait_for_view());
        app->update_status();
        const QString before = app->status->text();
        const sptr_t top = sci(SCI_GETFIRSTVISIBLELINE);
        QVERIFY(top > 0);
        QSignalSpy changes(area(), &TextArea::content_changed);
        answer(typed);

        go(QStringLiteral("keys"));

        QCOMPARE(fake->asked, QStringList{"text:" + TITLE});
        QCOMPARE(sci(SCI_GETANCHOR), sptr_t(1000));
        QCOMPARE(sci(SCI_GETCURRENTPOS), sptr_t(1010));
        QVERIFY(wait_for_view());
        QCOMPARE(sci(SCI_GETFIRSTVISIBLELINE), top);
        QCOMPARE(app->status->text(), before);
        QCOMPARE(changes.count(), 0);
    }

    // Off screen, the line comes to the middle of the view; on screen, the view stays; with
    // wrapping, rows of wrapped lines count, and the lines around are wrapped only as they
    // are drawn.
    void brings_the_line_into_view_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::newRow("wrap off") << false;
        QTest::newRow("wrap on") << true;
    }

    void brings_the_line_into_view()
    {
        QFETCH(bool, wrap);
        app->resize(800, 500);
        // Every line wider than the view, so that each wraps onto two rows or more.
        QByteArray long_text;
        for (int i = 1; i <= 400; ++i)
            long_text += "line " + QByteArray::number(i) + ' ' + QByteArray(150, 'x') + '\n';
        put(long_text);
        sci(SCI_GOTOPOS, 0);
        set_wrap(wrap);
        QVERIFY(wait_for_view());
        const auto go_to = [&](const QString &where) {
            answer({where});
            go(QStringLiteral("keys"));
            QVERIFY(wait_for_view());
            QVERIFY2(caret_on_screen(), qPrintable(where));
        };

        go_to(QStringLiteral("300"));
        QCOMPARE(app->status->text().left(15), QStringLiteral("Ln 300, Col 1  "));
        QVERIFY2(qAbs(caret_from_middle()) <= 1, qPrintable(QString::number(caret_from_middle())));
        const sptr_t top = sci(SCI_GETFIRSTVISIBLELINE);
        go_to(QStringLiteral("301:3"));
        QCOMPARE(sci(SCI_GETFIRSTVISIBLELINE), top);
        // Far along a line: across with wrapping off, on a later row with it on.
        go_to(QStringLiteral("200:140"));
        QVERIFY2(qAbs(caret_from_middle()) <= 1, qPrintable(QString::number(caret_from_middle())));
        go_to(QStringLiteral("9999"));
        QCOMPARE(app->status->text().left(13), QStringLiteral("Ln 401, Col 1"));
        go_to(QStringLiteral("1"));
        QCOMPARE(sci(SCI_GETFIRSTVISIBLELINE), sptr_t(0));
        QCOMPARE(sci(SCI_GETXOFFSET), sptr_t(0));
    }

    // The real dialog, in the window's look: the field holds the current line, selected;
    // typing a non-number and Return keeps it open with a plain sentence, which is the name of
    // its label and the description of the field for a screen reader (offscreen has no bridge
    // to see it told: the accessibility-bus test does); a line then goes there. Escape closes
    // it and nothing moves.
    void the_real_dialog_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("escape");
        QTest::newRow("dark: refused, then a line") << true << false;
        QTest::newRow("light: refused, then a line") << false << false;
        QTest::newRow("light: Escape") << false << true;
    }

    void the_real_dialog()
    {
        QFETCH(bool, dark);
        QFETCH(bool, escape);
        if (!dark)
            app->toggle_dark_mode();
        put(DOCUMENT);
        sci(SCI_GOTOPOS, 12);
        app->update_status();
        const QString lines = QStringLiteral("The document has 5 lines.");
        const QString refusal =
            QStringLiteral("Type a line number, or line:column, such as 12 or 12:5.");

        QStringList seen;
        int step = 0;
        QLineEdit *field = nullptr;
        QLabel *message = nullptr;
        const auto on_modal = [&](QWidget *modal, bool first) {
            if (first) {
                field = modal->findChild<QLineEdit *>();
                message = modal->findChild<QLabel *>(QLatin1String(quillet::TEXT_DIALOG_MESSAGE));
                if (!field || !message) {
                    modal->close();
                    return;
                }
                const QPalette p = modal->palette();
                seen << modal->windowTitle() << p.color(QPalette::Window).name()
                     << p.color(QPalette::WindowText).name()
                     << field->palette().color(QPalette::Base).name()
                     << field->text() << field->selectedText() << message->text()
                     << QString::number(modal->focusWidget() == field);
                QTest::keyClicks(field, escape ? QStringLiteral("4") : QStringLiteral("x1"));
                QTest::keyClick(field, escape ? Qt::Key_Escape : Qt::Key_Return);
                step = 1;
            } else if (step == 1 && modal->isVisible()) {
                // Still open after Return: the sentence says what to type.
                seen << message->text() << field->accessibleDescription();
                QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(message);
                seen << iface->text(QAccessible::Name);
                QAccessibleInterface *field_iface = QAccessible::queryAccessibleInterface(field);
                seen << field_iface->text(QAccessible::Name);
                field->selectAll();
                QTest::keyClicks(field, QStringLiteral("2:5"));
                QTest::keyClick(field, Qt::Key_Return);
                step = 2;
            }
        };
        const bool answered = with_real_dialogs(on_modal, [&] { app->go_to_line(); });
        QVERIFY(answered);

        const auto &colors = quillet::theme::theme_colors(
            QStringLiteral("blue"),
            dark ? quillet::theme::Appearance::Dark : quillet::theme::Appearance::Light);
        QStringList expected{TITLE, colors.window_background.name(), colors.label_text.name(),
                             colors.input_background.name(), "2", "2", lines, "1"};
        if (!escape)
            expected << refusal << refusal << refusal << "Line, or line:column";
        QCOMPARE(seen, expected);
        if (escape) {
            QCOMPARE(sci(SCI_GETCURRENTPOS), sptr_t(12));
            QCOMPARE(app->status->text(), status(2, 2, false));
        } else {
            QCOMPARE(sci(SCI_GETCURRENTPOS), sptr_t(21));
            QCOMPARE(app->status->text(), status(2, 5, false));
        }
    }
};

QTEST_MAIN(TestGoToLine)
#include "test_go_to_line.moc"
