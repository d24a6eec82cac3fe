// SPDX-License-Identifier: GPL-3.0-or-later
// New, Open, Save and Save As through the dialog seam, on real files.
#include "app/quillet_app.h"
#include "document/text/text_area.h"
#include "support/app_fixture.h"
#include "support/file_helpers.h"
#include "theme/colors.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#ifndef Q_OS_WIN
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using quillet::TextArea;

namespace {

constexpr auto STALE = "stale";

} // namespace

class TestFiles : public AppFixture
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;

    QString path(const char *name) const { return dir->filePath(QLatin1String(name)); }
    void open(const QString &file)
    {
        fake->open_answers.enqueue(file);
        app->open_file();
    }
    void mark_status_stale() { app->status->setText(QLatin1String(STALE)); }
    bool status_is_stale() const { return app->status->text() == QLatin1String(STALE); }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(start_app(false));
    }

    void cleanup()
    {
        stop_app();
        dir.reset();
    }

    // The real dialogs, each closed by the test as soon as it shows: the file dialogs, the
    // question before a file is replaced, and the message boxes.
    void dialogs_wear_the_current_look_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("dialog");
        for (bool dark : {true, false}) {
            for (const char *dialog :
                 {"open", "save", "replace", "information", "warning", "error", "save changes"})
                QTest::addRow("%s, %s", dark ? "dark" : "light", dialog) << dark << dialog;
        }
    }

    void dialogs_wear_the_current_look()
    {
        QFETCH(bool, dark);
        QFETCH(QString, dialog);
        if (!dark)
            app->toggle_dark_mode();
        QVERIFY(write_file(path("taken.txt"), "keep"));
        QStringList shown; // class name, then the window, text and field colours of each
        QList<QPointer<QWidget>> seen;
        bool chose_taken = false;
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (!seen.contains(modal)) {
                seen << modal;
                const QPalette p = modal->palette();
                shown << QString::fromLatin1(modal->metaObject()->className())
                      << p.color(QPalette::Window).name() << p.color(QPalette::WindowText).name()
                      << p.color(QPalette::Base).name();
            }
            auto *file_dialog = qobject_cast<QFileDialog *>(modal);
            if (file_dialog && dialog == QLatin1String("replace") && seen.size() == 1) {
                // Choosing the existing file asks first; that question is answered "No". The
                // file is chosen once, and the dialog left alone until the question shows.
                if (!chose_taken) {
                    chose_taken = true;
                    file_dialog->selectFile(path("taken.txt"));
                    // selectFile() leaves the name field alone once it has the focus, which
                    // a loaded machine gives it before the first tick.
                    if (auto *name = file_dialog->findChild<QLineEdit *>(
                            QStringLiteral("fileNameEdit")))
                        name->setText(path("taken.txt"));
                    QDialog *chooser = file_dialog;
                    QTimer::singleShot(0, chooser, [chooser] { chooser->accept(); });
                }
            } else {
                static_cast<QDialog *>(modal)->reject();
            }
        });
        // Should a dialog ever stay open, this ends the test instead of blocking it.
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
        watchdog.start(10000);
        answer.start();
        QString chosen;
        if (dialog == QLatin1String("open"))
            chosen = quillet::dialogs().open_file_name(app.get());
        else if (dialog == QLatin1String("information"))
            quillet::dialogs().information(app.get(), QStringLiteral("Quillet"), QStringLiteral("i"));
        else if (dialog == QLatin1String("warning"))
            quillet::dialogs().warning(app.get(), QStringLiteral("Quillet"), QStringLiteral("w"));
        else if (dialog == QLatin1String("error"))
            quillet::dialogs().error(app.get(), QStringLiteral("Quillet"), QStringLiteral("e"));
        else if (dialog == QLatin1String("save changes"))
            QVERIFY(quillet::dialogs().ask_save_changes(app.get(), QStringLiteral("Quillet"),
                                                        QStringLiteral("s"))
                    == quillet::SaveChoice::cancel);
        else
            chosen = quillet::dialogs().save_file_name(app.get(), QStringLiteral("txt"));
        answer.stop();
        watchdog.stop();
        quillet::set_dialogs(scripted);

        QVERIFY(!stuck);
        QVERIFY(chosen.isEmpty());
        QCOMPARE(file_bytes(path("taken.txt")), QByteArray("keep"));
        const auto &colors = quillet::theme::theme_colors(
            QStringLiteral("blue"),
            dark ? quillet::theme::Appearance::Dark : quillet::theme::Appearance::Light);
        const bool file = dialog == QLatin1String("open") || dialog == QLatin1String("save")
                          || dialog == QLatin1String("replace");
        QStringList expected;
        for (const char *kind : {file ? "QFileDialog" : "QMessageBox", "QMessageBox"}) {
            expected << QLatin1String(kind) << colors.window_background.name()
                     << colors.label_text.name() << colors.input_background.name();
            if (dialog != QLatin1String("replace"))
                break;
        }
        QCOMPARE(shown, expected);
    }

#ifndef Q_OS_WIN
    void a_file_size_limit_cannot_kill_the_editor()
    {
        // With SIGXFSZ ignored, a write over the limit fails with an error instead.
        struct sigaction current = {};
        QCOMPARE(::sigaction(SIGXFSZ, nullptr, &current), 0);
        QVERIFY(current.sa_handler == SIG_IGN);
    }
#endif

    void new_empties_and_forgets_the_path()
    {
        QVERIFY(write_file(path("notes.txt"), "hello"));
        open(path("notes.txt"));
        put(" world");
        mark_status_stale();
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
        app->new_file();
        QCOMPARE(area()->byte_length(), 0);
        QVERIFY(app->filepath.isEmpty());
        QVERIFY(!app->_modified_since_save);
        QCOMPARE(app->windowTitle(), QStringLiteral("Untitled.txt - Quillet"));
        QCOMPARE(app->status->text(), QStringLiteral("Ln 1, Col 1    Chars 0    NOWRAP"));
        QCOMPARE(fake->asked, (QStringList{"open", "save changes?"}));
    }

    void open_loads_with_cursor_at_the_end()
    {
        QVERIFY(write_file(path("notes.txt"), "first\r\nsecond line"));
        put("unsaved");
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
        open(path("notes.txt"));
        QCOMPARE(area()->utf8(), QByteArray("first\nsecond line"));
        QCOMPARE(app->filepath, path("notes.txt"));
        QVERIFY(!app->_modified_since_save);
        QCOMPARE(app->windowTitle(), QStringLiteral("notes.txt - Quillet"));
        QCOMPARE(app->status->text(), QStringLiteral("Ln 2, Col 12    Chars 17    NOWRAP"));
        QCOMPARE(fake->asked, (QStringList{"save changes?", "open"}));
    }

    void open_cancelled_changes_nothing()
    {
        put("draft");
        mark_status_stale();
        const QString title = app->windowTitle();
        fake->open_answers.enqueue(QString());
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
        app->open_file();
        QCOMPARE(area()->utf8(), QByteArray("draft"));
        QVERIFY(app->filepath.isEmpty());
        QVERIFY(app->_modified_since_save);
        QCOMPARE(app->windowTitle(), title);
        QVERIFY(status_is_stale());
    }

    void undo_after_open_restores_the_previous_text()
    {
        QVERIFY(write_file(path("notes.txt"), "loaded"));
        put("before");
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
        open(path("notes.txt"));
        app->undo();
        QCOMPARE(area()->utf8(), QByteArray());
        app->undo();
        QCOMPARE(area()->utf8(), QByteArray("before"));
        QCOMPARE(area()->char_count(), 6);
    }

    void open_warns_about_invalid_utf8_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("warning"); // empty: none
        const QString fffd(QChar(0xFFFD));
        QTest::newRow("Latin-1 byte")
            << QByteArray("caf\xE9")
            << QStringLiteral("notes.txt is not valid UTF-8: 1 character could not be read and "
                              "is shown as %1. Saving it writes %1 in its place.").arg(fffd);
        QTest::newRow("bad byte and a sequence cut off at the end")
            << QByteArray("\xFFok\xE2\x82")
            << QStringLiteral("notes.txt is not valid UTF-8: 2 characters could not be read "
                              "and are shown as %1. Saving it writes %1 in their place.")
                   .arg(fffd);
        QTest::newRow("BOM, NUL and a lone CR are text")
            << QByteArray("\xEF\xBB\xBF" "a\0b\rc", 8) << QString();
        QTest::newRow("U+FFFD already in the file") << QByteArray("a\xEF\xBF\xBD") << QString();
    }

    void open_warns_about_invalid_utf8()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, warning);
        QVERIFY(write_file(path("notes.txt"), raw));
        open(path("notes.txt"));
        // The text is in place and the document opened as usual; the warning comes after.
        QCOMPARE(app->windowTitle(), QStringLiteral("notes.txt - Quillet"));
        QVERIFY(area()->byte_length() > 0);
        if (warning.isEmpty()) {
            QCOMPARE(fake->asked, QStringList{QStringLiteral("open")});
        } else {
            QCOMPARE(fake->asked, (QStringList{QStringLiteral("open"), QStringLiteral("warning")}));
            QCOMPARE(fake->messages, QStringList{QStringLiteral("Quillet|") + warning});
        }
    }

    void failed_open_changes_nothing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("vanished file")
            << "missing.txt"
            << system_words("No such file or directory",
                            WINDOWS_FILE_NOT_FOUND);
        QTest::newRow("directory") << "folder" << "directory";
#ifndef Q_OS_WIN
        QTest::newRow("named pipe") << "pipe" << "pipe";
#endif
    }

    void failed_open_changes_nothing()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder")));
#ifndef Q_OS_WIN
        QCOMPARE(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
#endif
        put("keep me");
        const QString title = app->windowTitle();
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
        open(dir->filePath(target));
        QCOMPARE(area()->utf8(), QByteArray("keep me"));
        QVERIFY(app->filepath.isEmpty());
        QVERIFY(app->_modified_since_save);
        QCOMPARE(app->windowTitle(), title);
        QCOMPARE(fake->asked.last(), QStringLiteral("error"));
        const QString message = fake->messages.constLast();
        QVERIFY2(message.contains(QStringLiteral("Could not open ") + target), qPrintable(message));
        QVERIFY2(message.contains(reason, Qt::CaseInsensitive), qPrintable(message));
    }

    void open_without_the_memory_for_the_text_changes_nothing_data()
    {
        QTest::addColumn<QString>("before");
        // After the failed Open: each Undo or Redo, with the text it must leave.
        QTest::addColumn<QStringList>("history");
        QTest::newRow("typed text") << "type" << QStringList{"undo:", "redo:draft"};
        QTest::newRow("an undone edit still to redo")
            << "undone" << QStringList{"redo:draft, more", "undo:draft", "undo:"};
        QTest::newRow("an opened file, unchanged")
            << "opened" << QStringList{"undo:", "undo:draft", "redo:", "redo:caf\u00e9 \U0001F600"};
        QTest::newRow("nothing yet") << "nothing" << QStringList{"undo:"};
    }

    // The text area finds that it lacks the memory before it touches anything, as a system
    // that refuses the allocation would make it.
    void open_without_the_memory_for_the_text_changes_nothing()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, history);
        const QByteArray loaded = "caf\xC3\xA9 \xF0\x9F\x98\x80";
        QVERIFY(write_file(path("notes.txt"), loaded));
        QVERIFY(write_file(path("large.txt"), QByteArray(3 * 1000 * 1000, 'x') + "\nend"));
        if (before != QLatin1String("nothing"))
            put("draft");
        if (before == QLatin1String("undone")) {
            area()->break_undo_step();
            put(", more");
            app->undo();
        } else if (before == QLatin1String("opened")) {
            answer_dont_save();
            open(path("notes.txt"));
        }
        sci(SCI_SETSEL, 2, 1);
        mark_status_stale();
        const QByteArray text = area()->utf8();
        const qint64 chars = area()->char_count();
        const QString title = app->windowTitle();
        const QString filepath = app->filepath;
        const bool modified = app->_modified_since_save;
        const bool could_undo = area()->can_undo();
        const bool could_redo = sci(SCI_CANREDO) != 0;
        const sptr_t caret = sci(SCI_GETCURRENTPOS);
        const sptr_t anchor = sci(SCI_GETANCHOR);

        QList<qint64> asked;
        area()->set_memory_check([&asked](qint64 bytes) {
            asked << bytes;
            return false;
        });
        QSignalSpy changes(area(), &TextArea::content_changed);
        answer_dont_save();
        fake->asked.clear();
        open(path("large.txt"));

        QStringList asked_for{"open", "error"};
        if (modified)
            asked_for.prepend("save changes?");
        QCOMPARE(fake->asked, asked_for);
        QCOMPARE(fake->messages.constLast(),
                 QStringLiteral("Quillet|Could not open large.txt: Not enough memory to hold "
                                "the text"));
        // Asked once, for at least the text twice over and the text it would replace.
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.constFirst() >= 2 * (3 * 1000 * 1000 + 4) + text.size());
        QCOMPARE(changes.count(), 0);
        QCOMPARE(area()->utf8(), text);
        QCOMPARE(area()->char_count(), chars);
        QCOMPARE(area()->char_count(), qint64(QString::fromUtf8(text).toUcs4().size()));
        QVERIFY(status_is_stale());
        QCOMPARE(app->windowTitle(), title);
        QCOMPARE(app->filepath, filepath);
        QCOMPARE(app->_modified_since_save, modified);
        QCOMPARE(sci(SCI_GETCURRENTPOS), caret);
        QCOMPARE(sci(SCI_GETANCHOR), anchor);
        QCOMPARE(area()->can_undo(), could_undo);
        QCOMPARE(sci(SCI_CANREDO) != 0, could_redo);
        for (const QString &step : history) {
            const QStringList parts = step.split(u':');
            if (parts[0] == QLatin1String("undo"))
                app->undo();
            else
                app->redo();
            QCOMPARE(QString::fromUtf8(area()->utf8()), parts[1]);
            QCOMPARE(area()->char_count(), qint64(parts[1].toUcs4().size()));
        }
        QVERIFY(!area()->can_undo() || history.constLast().startsWith(QLatin1String("redo")));

        // Given the memory, the same Open goes through.
        area()->set_memory_check({});
        answer_dont_save();
        open(path("large.txt"));
        QCOMPARE(area()->byte_length(), 3 * 1000 * 1000 + 4);
        QCOMPARE(area()->char_count(), 3 * 1000 * 1000 + 4);
        QCOMPARE(app->filepath, path("large.txt"));
    }

    void save_untitled_asks_and_cancel_keeps_it_untitled()
    {
        put("text");
        fake->save_answers.enqueue(QString());
        app->save_file();
        QCOMPARE(fake->asked, QStringList{QStringLiteral("save:txt")});
        QVERIFY(app->filepath.isEmpty());
        QVERIFY(app->_modified_since_save);
        QCOMPARE(app->windowTitle(), QStringLiteral("Untitled.txt* - Quillet"));
    }

    void save_as_writes_and_later_saves_need_no_dialog()
    {
        put("line one\nline two\n");
        mark_status_stale();
        fake->save_answers.enqueue(path("notes.txt"));
        app->save_file_as();
        QCOMPARE(file_bytes(path("notes.txt")), as_saved("line one\nline two\n"));
        QCOMPARE(app->filepath, path("notes.txt"));
        QVERIFY(!app->_modified_since_save);
        QCOMPARE(app->windowTitle(), QStringLiteral("notes.txt - Quillet"));
        QVERIFY(status_is_stale());

        put("three");
        mark_status_stale();
        app->save_file();
        QCOMPARE(fake->asked.size(), 1);
        QCOMPARE(file_bytes(path("notes.txt")), as_saved("line one\nline two\nthree"));
        QCOMPARE(app->windowTitle(), QStringLiteral("notes.txt - Quillet"));
        QVERIFY(status_is_stale());
    }

    void save_after_open_writes_back_in_place()
    {
        QVERIFY(write_file(path("a.txt"), "old"));
        open(path("a.txt"));
        put(" and new");
        app->save_file();
        QCOMPARE(file_bytes(path("a.txt")), QByteArray("old and new"));
        QCOMPARE(fake->asked, QStringList{QStringLiteral("open")});
    }

    void round_trip_of_file_format_data()
    {
        QTest::addColumn<QByteArray>("on_disk");
        QTest::addColumn<QByteArray>("saved");  // with LF, which Windows writes as CR LF
        QTest::newRow("empty file") << QByteArray() << QByteArray();
        QTest::newRow("CR LF becomes native") << QByteArray("a\r\nb\r\n") << QByteArray("a\nb\n");
        QTest::newRow("lone CR becomes native") << QByteArray("a\rb") << QByteArray("a\nb");
        QTest::newRow("LF becomes native") << QByteArray("a\nb\n\n") << QByteArray("a\nb\n\n");
        QTest::newRow("no final line end") << QByteArray("a\nb") << QByteArray("a\nb");
        QTest::newRow("BOM kept") << QByteArray("\xEF\xBB\xBFx") << QByteArray("\xEF\xBB\xBFx");
        QTest::newRow("NUL kept") << QByteArray("a\0b\0", 4) << QByteArray("a\0b\0", 4);
        QTest::newRow("malformed bytes become U+FFFD")
            << QByteArray("\xE2\x82" "A\xFF") << QByteArray("\xEF\xBF\xBD" "A\xEF\xBF\xBD");
        QTest::newRow("special characters written as they stand")
            << QByteArray("\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80")
            << QByteArray("\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80");
    }

    void round_trip_of_file_format()
    {
        QFETCH(QByteArray, on_disk);
        QFETCH(QByteArray, saved);
        QVERIFY(write_file(path("in.txt"), on_disk));
        open(path("in.txt"));
        fake->save_answers.enqueue(path("out.txt"));
        app->save_file_as();
        QCOMPARE(file_bytes(path("out.txt")), as_saved(saved));
    }

#ifndef Q_OS_WIN
    void save_over_a_file_size_limit_fails_safely()
    {
        const QByteArray original(1000, 'o');
        QVERIFY(write_file(path("big.txt"), original));
        open(path("big.txt"));
        put(QByteArray(200 * 1024, 'n'));

        // Lower only the soft limit, so the test can raise it again afterwards.
        struct rlimit saved = {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit lowered = saved;
        lowered.rlim_cur = 8 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
        app->save_file();
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);

        QCOMPARE(file_bytes(path("big.txt")), original);
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("big.txt")});
        QVERIFY(app->_modified_since_save);
        QCOMPARE(app->windowTitle(), QStringLiteral("big.txt* - Quillet"));
        QCOMPARE(fake->asked.last(), QStringLiteral("error"));
        QVERIFY2(fake->messages.constLast().contains(QStringLiteral("Could not save big.txt: ")),
                 qPrintable(fake->messages.constLast()));
    }
#endif

    void failed_save_as_keeps_the_previous_path_data()
    {
        QTest::addColumn<bool>("named");
        QTest::newRow("untitled document") << false;
        QTest::newRow("document with a file") << true;
    }

    void failed_save_as_keeps_the_previous_path()
    {
        QFETCH(bool, named);
        QVERIFY(write_file(path("blocker"), "a regular file, not a folder"));
        const QString previous = named ? path("notes.txt") : QString();
        if (named) {
            QVERIFY(write_file(previous, "old"));
            open(previous);
        }
        put("precious");
        const QString title = app->windowTitle();
        fake->save_answers.enqueue(path("blocker") + QStringLiteral("/notes.txt"));
        app->save_file_as();
        QVERIFY(app->_modified_since_save);
        // The title and the next Save agree on where the document lives.
        QCOMPARE(app->windowTitle(), title);
        QCOMPARE(app->filepath, previous);
        QCOMPARE(fake->asked.last(), QStringLiteral("error"));
        QVERIFY2(fake->messages.constLast().contains(QStringLiteral("Could not save notes.txt: ")),
                 qPrintable(fake->messages.constLast()));
        QCOMPARE(file_bytes(path("blocker")), QByteArray("a regular file, not a folder"));

        if (!named)
            fake->save_answers.enqueue(QString());
        app->save_file();
        QCOMPARE(fake->asked.count(QStringLiteral("error")), 1);
        QCOMPARE(fake->asked.count(QStringLiteral("save:txt")), named ? 1 : 2);
        if (named) {
            QCOMPARE(file_bytes(previous), as_saved("oldprecious"));
            QVERIFY(!app->_modified_since_save);
        }
    }
};

QTEST_MAIN(TestFiles)
#include "test_files.moc"
