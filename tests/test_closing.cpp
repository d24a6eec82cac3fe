// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the window, by Exit, by the close control or at the end of the desktop session,
// never loses unsaved text without the user saying so.
#include "app/quillet_app.h"
#include "document/text/text_area.h"
#include "support/app_fixture.h"
#include "support/file_helpers.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using quillet::SaveChoice;

// Needed for the answer column of the data tables, whose values travel through Qt's metatype
// system.
Q_DECLARE_METATYPE(quillet::SaveChoice)

namespace {

// Typing after opening adds at the end, so a saved named document holds "old texttyped". The other
// program's version is "old text", a line feed and "external", which cannot be mistaken for
// either.
constexpr auto OLD_TEXT = "old text";
constexpr auto TYPED = "typed";
constexpr auto EXTERNAL = "\nexternal";

// What the Save answer runs into. For the named document, "changed" means that another program
// appended to its file, and that the question this raises is answered Overwrite or Cancel.
enum class SaveOutcome { none, succeeds, dialog_cancelled, fails, changed_overwrite,
                         changed_cancel };

} // namespace

Q_DECLARE_METATYPE(SaveOutcome)

class TestClosing : public AppFixture
{
    Q_OBJECT

private:
    // A fresh folder for every data row, so files from one row cannot satisfy the checks of the
    // next.
    std::unique_ptr<QTemporaryDir> dir;

    // A named document lives in a folder of its own, so a save can be made to fail by
    // removing the folder (permissions do not stop root).
    QString folder() const { return dir->filePath(QStringLiteral("folder")); }
    // Nothing exists here until open_named() creates the folder, so for untitled rows reading this
    // path gives "<unreadable>".
    QString named_path() const { return folder() + QStringLiteral("/notes.txt"); }
    QString save_as_path() const { return dir->filePath(QStringLiteral("saved.txt")); }

    // Opens a file through the application's own Open command, with the path queued first as the
    // fake dialog's answer. A failed check in here returns from this helper alone, not from the
    // test that called it.
    void open_named()
    {
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(write_file(named_path(), OLD_TEXT));
        fake->open_answers.enqueue(named_path());
        app->open_file();
        QCOMPARE(app->filepath, named_path());
        // Forgets the Open dialog just answered, so that the tests' lists of questions start with
        // the command under test.
        fake->asked.clear();
    }

    // Arranges what happens when the Save answer saves.
    void prepare_save(bool named, SaveOutcome outcome)
    {
        // Nothing will be saved, so no answer is queued. A named document that saves without
        // trouble needs none either and falls through all the branches below.
        if (outcome == SaveOutcome::none)
            return;
        if (!named) {
            const bool cancelled = outcome == SaveOutcome::dialog_cancelled;
            const bool fails = outcome == SaveOutcome::fails;
            // An untitled document is saved through the Save As dialog. An empty path stands for a
            // cancelled dialog, and "gone" is a folder that is not created, so writing there
            // fails.
            fake->save_answers.enqueue(cancelled ? QString()
                                       : fails   ? dir->filePath(QStringLiteral("gone/x.txt"))
                                                 : save_as_path());
        } else if (outcome == SaveOutcome::fails) {
            // The file goes with its folder: asked to put it back, Save agrees, and fails.
            QVERIFY(QDir(folder()).removeRecursively());
            fake->question_answers.enqueue(QStringLiteral("Save"));
        } else if (outcome == SaveOutcome::changed_overwrite
                   || outcome == SaveOutcome::changed_cancel) {
            // This runs after the document was opened, so the file on disk no longer matches what
            // was read, and the save has to ask before it writes.
            QVERIFY(write_file(named_path(), QByteArray(OLD_TEXT) + EXTERNAL));
            fake->question_answers.enqueue(outcome == SaveOutcome::changed_overwrite
                                               ? QStringLiteral("Overwrite")
                                               : QStringLiteral("Cancel"));
        }
    }

private Q_SLOTS:
    void init()
    {
        // The folder comes before the window, and cleanup takes them down in the opposite order,
        // so the window does not outlive the folder its document is in.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(start_app(true));
    }

    void cleanup()
    {
        stop_app();
        dir.reset();
    }

    // Closing the window, New and Open all drop the document: each asks the same question.
    void closing_or_replacing_the_document_data()
    {
        // Thirteen situations are repeated for three commands, 39 rows in all. The expected values
        // are written for "close"; the test adjusts the title, the text and the questions where
        // New or Open goes through.
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<bool>("named");
        QTest::addColumn<SaveChoice>("answer");
        QTest::addColumn<SaveOutcome>("outcome");
        // True when the command went through: the window closed, or the document was replaced.
        QTest::addColumn<bool>("closed");
        // Every dialog in the order it must appear, so a question too many, or one out of turn,
        // fails the row as well.
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QByteArray>("named_file");   // what the opened file holds afterwards
        QTest::addColumn<QByteArray>("save_as_file"); // what the Save As target holds
        QTest::addColumn<QString>("title");

        const QByteArray old_text(OLD_TEXT);
        const QByteArray typed = old_text + TYPED;
        const QByteArray untitled_typed(TYPED);
        // What file_bytes() returns for a file it cannot read, used here to say that the file must
        // not exist.
        const QByteArray none("<unreadable>");
        const QString q = QStringLiteral("save changes?");
        const QString save = QStringLiteral("save:txt");
        const QString error = QStringLiteral("error");
        const QString changed = QStringLiteral("question:Overwrite/Save As.../Cancel");
        const QString deleted = QStringLiteral("question:Save/Save As.../Cancel");
        const QString untitled_star = QStringLiteral("Untitled.txt* - Quillet");
        const QString named_star = QStringLiteral("notes.txt* - Quillet");
        const auto any = SaveChoice::cancel; // never asked

        for (const char *command : {"close", "new", "open"}) {
            // Starts a row with its tag, such as "close: named, Cancel", and fills the first
            // column, so each use below goes on from the "modified" column.
            const auto row = [command](const char *name) -> QTestData & {
                const QString tag = QStringLiteral("%1: %2").arg(QLatin1String(command),
                                                                 QLatin1String(name));
                return QTest::newRow(qPrintable(tag)) << QString::fromLatin1(command);
            };

            row("unchanged untitled closes without asking")
                << false << false << any << SaveOutcome::none << true << QStringList() << none
                << none << QStringLiteral("Untitled.txt - Quillet");
            // A named document that was not changed must leave its file as it was.
            row("unchanged named closes without asking")
                << false << true << any << SaveOutcome::none << true << QStringList() << old_text
                << none << QStringLiteral("notes.txt - Quillet");

            row("untitled, Save, Save As answered")
                << true << false << SaveChoice::save << SaveOutcome::succeeds << true
                << QStringList{q, save} << none << untitled_typed
                << QStringLiteral("saved.txt - Quillet");
            row("untitled, Save, Save As cancelled")
                << true << false << SaveChoice::save << SaveOutcome::dialog_cancelled << false
                << QStringList{q, save} << none << none << untitled_star;
            // The failed save reports its error and the command stops there: the document stays
            // open, still untitled and still modified.
            row("untitled, Save, the save fails")
                << true << false << SaveChoice::save << SaveOutcome::fails << false
                << QStringList{q, save, error} << none << none << untitled_star;
            // Don't Save lets the command through without marking the document as saved, so a
            // closed window keeps the star in its title.
            row("untitled, Don't Save")
                << true << false << SaveChoice::discard << SaveOutcome::none << true
                << QStringList{q} << none << none << untitled_star;
            row("untitled, Cancel")
                << true << false << SaveChoice::cancel << SaveOutcome::none << false
                << QStringList{q} << none << none << untitled_star;

            row("named, Save") << true << true << SaveChoice::save << SaveOutcome::succeeds
                                         << true << QStringList{q} << typed << none
                                         << QStringLiteral("notes.txt - Quillet");
            // The folder is removed before the save, so Save first asks about the missing file and
            // then fails to put it back. The file is therefore unreadable afterwards.
            row("named, Save, the save fails")
                << true << true << SaveChoice::save << SaveOutcome::fails << false
                << QStringList{q, deleted, error} << none << none << named_star;
            // Another program's change to the file is asked about inside the question, and
            // cancelling that keeps the document, as a cancelled Save As does.
            row("named, Save, changed on disk, Overwrite")
                << true << true << SaveChoice::save << SaveOutcome::changed_overwrite << true
                << QStringList{q, changed} << typed << none
                << QStringLiteral("notes.txt - Quillet");
            // Cancelling the inner question must leave the other program's text on disk and the
            // typed text in the window.
            row("named, Save, changed on disk, Cancel")
                << true << true << SaveChoice::save << SaveOutcome::changed_cancel << false
                << QStringList{q, changed} << old_text + EXTERNAL << none << named_star;
            row("named, Don't Save") << true << true << SaveChoice::discard
                                               << SaveOutcome::none << true << QStringList{q}
                                               << old_text << none << named_star;
            row("named, Cancel") << true << true << SaveChoice::cancel << SaveOutcome::none
                                           << false << QStringList{q} << old_text << none
                                           << named_star;
        }
    }

    // The order matters: the document is opened and edited first, then the answers are queued and
    // the disk is changed, and the command runs last. Arranging the save any earlier would remove
    // or alter the file before it was opened.
    void closing_or_replacing_the_document()
    {
        QFETCH(QString, command);
        QFETCH(bool, modified);
        QFETCH(bool, named);
        QFETCH(SaveChoice, answer);
        QFETCH(SaveOutcome, outcome);
        QFETCH(bool, closed);
        QFETCH(QStringList, asked);
        QFETCH(QByteArray, named_file);
        QFETCH(QByteArray, save_as_file);
        QFETCH(QString, title);

        if (named)
            open_named();
        if (modified)
            type(QLatin1String(TYPED));
        const QByteArray text_before = area()->utf8();
        // Rows that expect no question queue no answer.
        if (!asked.isEmpty())
            fake->save_changes_answers.enqueue(answer);
        prepare_save(named, outcome);

        // A command that was refused, and a close that went through, both leave the text as it
        // was; New and Open replace this expectation when they succeed.
        QByteArray text_after = text_before;
        if (command == QLatin1String("close")) {
            // The window manager's close control arrives as a close event, as close() sends.
            QCOMPARE(app->close(), closed);
            // The window object is still there after a successful close, and the checks below go
            // on reading its title, text and modified flag.
            QCOMPARE(app->isVisible(), !closed);
        } else if (command == QLatin1String("new")) {
            app->new_file();
            if (closed) {
                title = QStringLiteral("Untitled.txt - Quillet");
                text_after.clear();
            }
        } else {
            // The other file is written in every "open" row, but its path is queued only where
            // Open should get as far as its dialog. If the user cancelled, "open" must be missing
            // from the list of questions.
            const QString other = dir->filePath(QStringLiteral("other.txt"));
            QVERIFY(write_file(other, "other"));
            if (closed) {
                fake->open_answers.enqueue(other);
                asked << QStringLiteral("open");
                title = QStringLiteral("other.txt - Quillet");
                text_after = "other";
            }
            app->open_file();
        }
        // From here on the checks are the same for all three commands: questions, both files,
        // title and text.
        QCOMPARE(fake->asked, asked);
        QCOMPARE(file_bytes(named_path()), named_file);
        QCOMPARE(file_bytes(save_as_path()), save_as_file);
        QCOMPARE(app->windowTitle(), title);
        QCOMPARE(area()->utf8(), text_after);
        // The star in the title and the modified flag must agree, whichever way the row ended.
        QCOMPARE(app->_modified_since_save, title.contains(u'*'));
        if (command != QLatin1String("close") && closed) {
            // The history is kept: Undo brings back the text that stood before.
            app->undo();
            // New is taken back by one Undo, Open by two. After "old texttyped" was replaced by
            // "other", the second Undo must show "old texttyped" again.
            if (command == QLatin1String("open"))
                app->undo();
            QCOMPARE(area()->utf8(), text_before);
        }
    }

    void the_question_names_the_document_data()
    {
        QTest::addColumn<bool>("named");
        QTest::addColumn<QString>("question");
        QTest::newRow("untitled") << false
                                  << QStringLiteral("Save changes to Untitled.txt before closing?");
        QTest::newRow("named") << true
                               << QStringLiteral("Save changes to notes.txt before closing?");
    }

    void the_question_names_the_document()
    {
        QFETCH(bool, named);
        QFETCH(QString, question);
        if (named)
            open_named();
        type(QStringLiteral("x"));
        fake->save_changes_answers.enqueue(SaveChoice::cancel);
        QVERIFY(!app->close());
        // Comparing the whole list also shows that opening the named file put up no message of its
        // own.
        QCOMPARE(fake->messages, QStringList{QStringLiteral("Quillet|") + question});
    }

    void exit_asks_like_the_close_control()
    {
        type(QStringLiteral("unsaved"));
        fake->save_changes_answers.enqueue(SaveChoice::cancel);
        app->confirm_exit();
        // An exit that goes through deletes the window by a deferred delete, which waits for the
        // event loop. Delivering such events here shows that Cancel left none pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(app->isVisible());
        QCOMPARE(fake->asked, QStringList{QStringLiteral("save changes?")});

        fake->save_changes_answers.enqueue(SaveChoice::discard);
        // The fixture gives up the window first, because a confirmed exit deletes it and a second
        // owner would delete it again. The QPointer turns null when that happens.
        QPointer<QuilletApp> window = app.release();
        window->confirm_exit();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
    }

    // The same exit on an untouched document: the window is deleted with no answer queued and no
    // question recorded.
    void exit_without_changes_asks_nothing()
    {
        QPointer<QuilletApp> window = app.release();
        window->confirm_exit();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
        QVERIFY(fake->asked.isEmpty());
    }

    void end_of_session_data()
    {
        QTest::addColumn<bool>("modified");
        // Whether the session allows a question at this moment. Without that permission, unsaved
        // text has to hold up the end of the session.
        QTest::addColumn<bool>("may_ask");
        QTest::addColumn<SaveChoice>("answer");
        QTest::addColumn<bool>("may_end");
        QTest::addColumn<QStringList>("asked");
        // False where the text is still unsaved and undecided, so closing the window must raise
        // the question again.
        QTest::addColumn<bool>("window_closes_quietly"); // afterwards, without another question

        const QString q = QStringLiteral("save changes?");
        const QString save = QStringLiteral("save:txt");
        const auto any = SaveChoice::cancel;
        QTest::newRow("nothing unsaved") << false << false << any << true << QStringList()
                                         << true;
        QTest::newRow("unsaved, may not ask: cancel the shutdown")
            << true << false << any << false << QStringList() << false;
        QTest::newRow("unsaved, Save") << true << true << SaveChoice::save << true
                                       << QStringList{q, save} << true;
        QTest::newRow("unsaved, Don't Save") << true << true << SaveChoice::discard << true
                                             << QStringList{q} << true;
        QTest::newRow("unsaved, Cancel") << true << true << SaveChoice::cancel << false
                                         << QStringList{q} << false;
    }

    void end_of_session()
    {
        QFETCH(bool, modified);
        QFETCH(bool, may_ask);
        QFETCH(SaveChoice, answer);
        QFETCH(bool, may_end);
        QFETCH(QStringList, asked);
        QFETCH(bool, window_closes_quietly);

        if (modified)
            type(QLatin1String(TYPED));
        if (!asked.isEmpty())
            fake->save_changes_answers.enqueue(answer);
        // The document is untitled, so a Save answer leads on to the Save As dialog, which needs a
        // path.
        if (asked.contains(QStringLiteral("save:txt")))
            fake->save_answers.enqueue(save_as_path());

        QCOMPARE(app->_session_may_end(may_ask), may_end);
        QCOMPARE(fake->asked, asked);
        if (answer == SaveChoice::save && !asked.isEmpty())
            QCOMPARE(file_bytes(save_as_path()), QByteArray(TYPED));

        // The session then closes the windows: the user has answered already.
        fake->asked.clear();
        // Where another question is due, Cancel is queued for it, so close() returns false and the
        // question is recorded. Otherwise the close must succeed and record nothing.
        if (!window_closes_quietly)
            fake->save_changes_answers.enqueue(SaveChoice::cancel);
        QCOMPARE(app->close(), window_closes_quietly);
        QCOMPARE(fake->asked.isEmpty(), window_closes_quietly);
    }

    // An answer given at the end of the session holds for the text as it was then. Typing
    // afterwards makes it void, even after Don't Save.
    void a_change_after_the_session_answer_is_asked_about_again()
    {
        type(QLatin1String(TYPED));
        fake->save_changes_answers.enqueue(SaveChoice::discard);
        QVERIFY(app->_session_may_end(true));
        type(QStringLiteral("more"));
        fake->save_changes_answers.enqueue(SaveChoice::cancel);
        QVERIFY(!app->close());
        // One question from the end of the session and one from the close after the new typing.
        QCOMPARE(fake->asked.count(QStringLiteral("save changes?")), 2);
    }
};

// Supplies main(). The .moc file follows because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(TestClosing)
#include "test_closing.moc"
