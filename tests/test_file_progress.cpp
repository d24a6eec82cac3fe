// SPDX-License-Identifier: GPL-3.0-or-later
// Long Open and Save: the progress row, Escape and Cancel, what a cancelled one leaves, and the
// commands that wait meanwhile. The reader and the writer are held at a piece on their worker
// thread while the test acts in the window.
#include "app/quillet_app.h"
#include "document/file_jobs.h"
#include "document/file_progress.h"
#include "document/text/text_area.h"
#include "search/find_bar.h"
#include "support/app_fixture.h"
#include "support/file_helpers.h"
#include "theme/theme.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

using quillet::TextArea;

namespace {

// A qint64, so that products such as 64 * MIB have the exact type of the qint64 columns; Qt Test
// rejects a row whose value has another type than its column.
constexpr qint64 MIB = qint64(1) << 20;
// How long the window may take to get where a test acts, at most.
constexpr int DEADLINE_MS = 20000;
constexpr int POLL_MS = 5;

// Lines of plain text, `size` bytes in all.
QByteArray lines_of(qint64 size)
{
    const QByteArray line = "the quick brown fox jumps over the lazy dog, line after line\n";
    QByteArray text;
    text.reserve(size);
    while (text.size() + line.size() <= size)
        text += line;
    // Fills up to the exact size when no whole line fits any more: a line is 61 bytes, so a size
    // of 100 gives one line and 39 times x. The text then ends without a newline.
    text += QByteArray(size - text.size(), 'x');
    return text;
}

// Holds a worker once it has passed `at` bytes, until released; it never holds twice.
class Gate
{
public:
    // Takes the byte count from which the first worker to call pass() is to wait.
    explicit Gate(qint64 at)
        : m_at(at)
    {
    }
    // A test that returns early through a failed check still lets the worker go on; otherwise it
    // would wait in pass() without end.
    ~Gate() { release(); }
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;

    // On the worker.
    void pass(qint64 bytes)
    {
        // exchange() gives the old value, so just the first call at or past m_at gets to
        // acquire(), and later pieces run through. If release() came earlier, its permit is
        // already there and acquire() returns at once.
        if (bytes >= m_at && !m_held.exchange(true))
            m_open.acquire();
    }
    void release()
    {
        // One permit at most, however often this is called: run_and_act() releases the gate, and
        // the destructor does so again.
        if (!m_released.exchange(true))
            m_open.release();
    }
    // True from the moment the worker reaches the gate until release(). The worker sets m_held
    // just before it waits, so it may be a step short of blocking, but it cannot get past.
    bool holding() const { return m_held && !m_released; }

private:
    qint64 m_at;
    // Both flags are atomic because the worker and the window's thread read and write them without
    // a lock.
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_released{false};
    QSemaphore m_open;
};

// Sets the save hook for the length of a scope. The tests declare it after the Gate it refers to,
// so it is taken away before that Gate is destroyed.
class ScopedSavePieceHook
{
public:
    explicit ScopedSavePieceHook(quillet::SavePieceHook hook)
    {
        quillet::set_save_piece_hook(std::move(hook));
    }
    // Puts an empty hook in place, not the one that was set before, so two of these must not be
    // nested.
    ~ScopedSavePieceHook() { quillet::set_save_piece_hook({}); }
    ScopedSavePieceHook(const ScopedSavePieceHook &) = delete;
    ScopedSavePieceHook &operator=(const ScopedSavePieceHook &) = delete;
};

// Everything a cancelled Open must leave as it was.
struct DocumentState {
    QByteArray text;
    QString title;
    bool modified = false;
    // Caret and anchor are kept apart so that a selection that came back the other way round
    // counts as a change.
    sptr_t caret = 0;
    sptr_t anchor = 0;
    sptr_t first_line = 0;
    bool can_redo = false;

    bool operator==(const DocumentState &other) const
    {
        return text == other.text && title == other.title && modified == other.modified
               && caret == other.caret && anchor == other.anchor
               && first_line == other.first_line && can_redo == other.can_redo;
    }
};

char *describe(const DocumentState &state)
{
    // Gives the size of the text instead of the text, which can be many megabytes.
    // QTest::toString() allocates the string, and Qt Test frees it after printing.
    return QTest::toString(QStringLiteral("%1 bytes, '%2', modified %3, caret %4, anchor %5, "
                                          "first line %6, redo %7")
                               .arg(state.text.size())
                               .arg(state.title)
                               .arg(state.modified)
                               .arg(state.caret)
                               .arg(state.anchor)
                               .arg(state.first_line)
                               .arg(state.can_redo));
}

} // namespace

namespace QTest {
// QCOMPARE looks here for a way to print the two values when they differ; without the
// specialisation a failure would not show which field is wrong.
template<>
char *toString(const DocumentState &state)
{
    return describe(state);
}
} // namespace QTest

// The tests drive the real window while the fixture's fake dialogs answer from queues, so an
// answer has to be queued before the command that asks for it. Most go the same way: a piece hook
// holds the worker at a Gate, run_and_act() starts the command and acts from a timer, and what is
// left in the document and on disk is compared afterwards.
class TestFileProgress : public AppFixture
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_folder;

    // An empty path means that the file could not be written.
    QString big_file(const QString &name, qint64 size)
    {
        const QString path = m_folder->filePath(name);
        return write_file(path, lines_of(size)) ? path : QString();
    }

    DocumentState state() const
    {
        // The values are matched to the fields by position, so the order here must follow the
        // declaration of DocumentState.
        return {area()->utf8(),
                app->windowTitle(),
                app->_modified_since_save,
                sci(SCI_GETCURRENTPOS),
                sci(SCI_GETANCHOR),
                sci(SCI_GETFIRSTVISIBLELINE),
                sci(SCI_CANREDO) != 0};
    }

    // Two undo steps of text (the second `extra` bytes longer), a selection and a view
    // scrolled down.
    void edit_a_document(qint64 extra = 0)
    {
        // Each put() is an undo step of its own; the tests that undo afterwards count on there
        // being exactly two.
        put("the first words\n");
        QByteArray more;
        for (int i = 1; i <= 80; ++i)
            more += "line " + QByteArray::number(i) + '\n';
        put(more + lines_of(extra));
        QCoreApplication::processEvents();
        sci(SCI_SETSELECTION, 30, 12);
        sci(SCI_SETFIRSTVISIBLELINE, 7);
    }

    // Runs `command`, which returns once its Open or Save is over, and `act` while it runs,
    // once `ready` holds; then opens `gate`, which holds the worker, so that the work can end.
    // False when `ready` never held.
    bool run_and_act(Gate &gate, const std::function<void()> &command,
                     const std::function<bool()> &ready, const std::function<void()> &act)
    {
        bool acted = false;
        bool timed_out = false;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(POLL_MS);
        // The timer fires inside the event loop that command() runs while it waits, so both
        // ready() and act() are called on the window's thread, in the middle of the Open or Save.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (acted || timed_out)
                return;
            if (ready()) {
                // Set before act(), because act() may run events itself, and a further timeout
                // must not start it a second time.
                acted = true;
                act();
                // Only after act(), so that the work cannot finish while the test is still acting.
                // A cancelled job needs this too, as its worker is still waiting at the gate.
                gate.release();
            } else if (clock.elapsed() > DEADLINE_MS) {
                timed_out = true;
                // The gate opens on a timeout as well; with the worker held, command() would not
                // return and the test would hang instead of failing.
                gate.release();
            }
        });
        // Must be started before command(), which comes back only when the work is over.
        poll.start();
        command();
        return acted;
    }

private Q_SLOTS:
    void init()
    {
        // Runs before each test and each row. The assignment destroys the folder of the run
        // before, and QTemporaryDir deletes its files with it; cleanup() has stopped the app by
        // then.
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        QVERIFY(start_app(true));
    }
    void cleanup() { stop_app(); }

    void cancelled_open_leaves_the_document_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("text_before"); // more text in the document before
        QTest::addColumn<bool>("while_emptying"); // cancelled while that is being taken away

        // 20 MiB: the text area's buffer is made on a thread of its own first. A large text
        // before is taken away in steps.
        QTest::newRow("Escape") << "escape" << 4 * MIB << qint64(0) << false;
        QTest::newRow("Escape, in the find bar's field")
            << "escape in find bar" << 4 * MIB << qint64(0) << false;
        QTest::newRow("the Cancel button") << "button" << 4 * MIB << qint64(0) << false;
        QTest::newRow("Escape, large file") << "escape" << 20 * MIB << qint64(0) << false;
        QTest::newRow("Escape, over a large text") << "escape" << 20 * MIB << 12 * MIB << false;
        // Here the cancel comes before any of the file is in the text area: part of the old 64 MiB
        // is already gone and has to be brought back.
        QTest::newRow("Escape, while a large text is being taken away")
            << "escape" << 20 * MIB << 64 * MIB << true;
    }

    void cancelled_open_leaves_the_document()
    {
        QFETCH(QString, how);
        QFETCH(qint64, size);
        QFETCH(qint64, text_before);
        QFETCH(bool, while_emptying);
        const QString path = big_file(QStringLiteral("big.txt"), size);
        QVERIFY(!path.isEmpty());
        edit_a_document(text_before);
        if (how == QLatin1String("escape in find bar")) {
            app->find();
            QTRY_VERIFY(app->findbar->isVisible());
        }
        // Taken after the find bar is open and before any answer is queued, so that it holds just
        // what the Open itself could change.
        const DocumentState before = state();
        const QByteArray first_step = QByteArray("the first words\n");

        Gate held(2 * MIB);
        ScopedReadPieceHook hook([&](int attempt, qint64 bytes) {
            if (attempt == 0)
                held.pass(bytes);
        });
        // The document has been edited, so the app asks about saving first and for a file second;
        // the list of questions checked below has that order.
        answer_dont_save();
        fake->open_answers.enqueue(path);
        QString shown_label;
        int shown_value = -1;
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(app->progress->bar);
        QVERIFY(bar && bar->valueInterface());
        // The percentage at the gate: 2 of 4 MiB gives 50, 2 of 20 MiB gives 10. While the old
        // text is being taken away the bar is expected at 0.
        const int expected_value = while_emptying ? 0 : int(2 * MIB * 100 / size);
        const bool acted = run_and_act(
            held, [&] { app->open_file(); },
            [&] {
                if (while_emptying) {
                    // Strictly between nothing and the full old size, so the cancel lands in the
                    // middle of the removal, neither before its first step nor after its last.
                    return area()->load_emptying() && area()->byte_length() > 0
                           && area()->byte_length() < qint64(before.text.size());
                }
                // The worker runs ahead of the window, so a held worker alone is not enough: the
                // window must also have put the 2 MiB into the text area and moved the bar.
                return held.holding() && app->progress->isVisible() && area()->loading()
                       && area()->load_ready() && area()->byte_length() >= 2 * MIB
                       && app->progress->bar->value() == expected_value;
            },
            [&] {
                // Label and value are stored here and compared after the run, since a failed check
                // inside a lambda returns from the lambda alone, not from the test.
                shown_label = app->progress->label->text();
                shown_value = bar->valueInterface()->currentValue().toInt();
                // The document is not to change meanwhile: a key typed is refused, and said so.
                QTest::keyClick(area(), Qt::Key_A);
                QVERIFY(app->status->text().startsWith(QLatin1String("Opening big.txt: ")));
                if (how == QLatin1String("button")) {
                    QTest::mouseClick(app->progress->cancel_button, Qt::LeftButton);
                } else if (how == QLatin1String("escape in find bar")) {
                    QTest::keyClick(app->findbar->field, Qt::Key_Escape);
                } else {
                    QTest::keyClick(area(), Qt::Key_Escape);
                }
            });
        QVERIFY2(acted, "the load never showed its progress");

        QCOMPARE(shown_label, QStringLiteral("Opening big.txt"));
        QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Opening big.txt"));
        if (!while_emptying)
            QCOMPARE(shown_value, expected_value);
        QVERIFY(!app->progress->isVisible());
        QCOMPARE(state(), before);
        // No error box may follow: a cancel is not reported as a failure.
        QCOMPARE(fake->asked, QStringList({"save changes?", "open"}));
        if (how == QLatin1String("escape in find bar"))
            QVERIFY(app->findbar->isVisible()); // Escape went to the Open, not to the bar
        // The typing is still its own undo steps, and nothing of the load is left to redo.
        QVERIFY(area()->send(SCI_GETREADONLY) == 0);
        // The first undo leaves the 16 bytes of the first step and the second leaves nothing. If
        // the load had left a step of its own, either the texts would differ or can_undo() would
        // still be true.
        app->undo();
        QCOMPARE(area()->utf8().size(), first_step.size());
        QCOMPARE(area()->utf8(), first_step);
        app->undo();
        QCOMPARE(area()->utf8(), QByteArray());
        QVERIFY(!area()->can_undo());
        // Two redos must bring back the whole text as it was, and use up all there is to redo.
        app->redo();
        app->redo();
        QCOMPARE(area()->utf8(), before.text);
        QCOMPARE(sci(SCI_CANREDO), sptr_t(0));
        QVERIFY(app->status->text().startsWith(QLatin1String("Ln ")));
    }

    void open_that_ends_loads_the_file_data()
    {
        QTest::addColumn<qint64>("text_before");
        QTest::newRow("over a short text") << qint64(0);
        QTest::newRow("over a large text, taken away in steps") << 12 * MIB;
    }

    void open_that_ends_loads_the_file()
    {
        QFETCH(qint64, text_before);
        // Large enough for the buffer made elsewhere and the progress row.
        const QString path = big_file(QStringLiteral("whole.txt"), 20 * MIB);
        edit_a_document(text_before);
        const QByteArray before = area()->utf8();
        Gate held(2 * MIB);
        ScopedReadPieceHook hook([&](int, qint64 bytes) { held.pass(bytes); });
        answer_dont_save();
        fake->open_answers.enqueue(path);
        // Nothing is done at the gate: the load is held just until its progress row is visible,
        // and then runs to its end.
        QVERIFY(run_and_act(
            held, [&] { app->open_file(); },
            [&] { return held.holding() && app->progress->isVisible(); }, [] {}));
        QCOMPARE(area()->utf8(), file_bytes(path));
        QCOMPARE(app->windowTitle(), QStringLiteral("whole.txt - Quillet"));
        QVERIFY(!app->_modified_since_save);
        // After a load the caret stands at the end of the text, which is 20 MiB long.
        QCOMPARE(sci(SCI_GETCURRENTPOS), sptr_t(20 * MIB));
        QVERIFY(!app->progress->isVisible());
        QCOMPARE(area()->send(SCI_GETREADONLY), sptr_t(0));
        // As before: Undo takes the load back, then brings back the text it replaced.
        app->undo();
        // The load is two steps in the undo history, the old text taken out and the new one put
        // in, so the first undo leaves an empty document.
        QCOMPARE(area()->utf8(), QByteArray());
        app->undo();
        QCOMPARE(area()->utf8(), before);
    }

    void failing_read_part_way_leaves_the_document()
    {
        // The file is cut while it is read, and again when it is read once more.
        const QString path = big_file(QStringLiteral("cut.txt"), 4 * MIB);
        edit_a_document();
        const DocumentState before = state();
        // Atomic because the hook counts on the worker while the test reads the number on the
        // window's thread.
        std::atomic<int> cuts{0};
        ScopedReadPieceHook hook([&](int attempt, qint64 bytes) {
            // Cuts once in each attempt: in attempt 0 the count goes from 0 to 1, which no longer
            // equals 0 for the later pieces, and in attempt 1 it goes from 1 to 2. A cut that
            // fails is not counted.
            if (bytes >= MIB && cuts.load() == attempt && change_file(path, FileChange::truncate))
                ++cuts;
        });
        answer_dont_save();
        fake->open_answers.enqueue(path);
        app->open_file();
        // Two attempts and no third: after the second cut the error is shown and the document is
        // given back.
        QCOMPARE(cuts.load(), 2);
        QCOMPARE(fake->asked, QStringList({"save changes?", "open", "error"}));
        QVERIFY(fake->messages.last().contains(QLatin1String("changed while it was being read")));
        QCOMPARE(state(), before);
    }

    void second_open_replaces_the_first()
    {
        const QString first = big_file(QStringLiteral("first.txt"), 4 * MIB);
        const QString second = m_folder->filePath(QStringLiteral("second.txt"));
        QVERIFY(write_file(second, "the second file\n"));
        Gate held(2 * MIB);
        // The second file is 16 bytes long and does not reach the 2 MiB mark, so its own load is
        // not held.
        ScopedReadPieceHook hook([&](int, qint64 bytes) { held.pass(bytes); });
        fake->open_answers.enqueue(first);
        QVERIFY(run_and_act(
            held, [&] { app->open_file(); },
            [&] { return held.holding() && area()->byte_length() >= 2 * MIB; },
            [&] {
                fake->open_answers.enqueue(second);
                app->open_file(); // Ctrl+O again, meanwhile
            }));
        // The first is taken back, and the second asked for and opened once it is.
        QTRY_COMPARE(area()->utf8(), QByteArray("the second file\n"));
        // The document was not edited, so neither Open asks about saving; the half-loaded first
        // file must not count as an edit either.
        QCOMPARE(fake->asked, QStringList({"open", "open"}));
        QCOMPARE(app->windowTitle(), QStringLiteral("second.txt - Quillet"));
    }

    void closing_during_open_cancels_it()
    {
        const QString path = big_file(QStringLiteral("big.txt"), 4 * MIB);
        Gate held(2 * MIB);
        ScopedReadPieceHook hook([&](int, qint64 bytes) { held.pass(bytes); });
        fake->open_answers.enqueue(path);
        QVERIFY(run_and_act(
            held, [&] { app->open_file(); },
            [&] { return held.holding() && area()->byte_length() >= 2 * MIB; },
            [&] { app->close(); }));
        // close() is called while the Open is still running, so the window may go only some time
        // after the command has returned.
        QTRY_VERIFY(!app->isVisible());
        QCOMPARE(area()->utf8(), QByteArray());
        QCOMPARE(app->windowTitle(), QStringLiteral("Untitled.txt - Quillet"));
    }

    void cancelled_save_leaves_the_file_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("file"); // "existing", "second name" or "new"

        QTest::newRow("Escape, over a file") << "escape" << "existing";
        QTest::newRow("Cancel button, over a file") << "button" << "existing";
        QTest::newRow("Escape, a file with a second name") << "escape" << "second name";
        QTest::newRow("Escape, Save As a new file") << "escape" << "new";
    }

    void cancelled_save_leaves_the_file()
    {
        QFETCH(QString, how);
        QFETCH(QString, file);
        const QString path = m_folder->filePath(QStringLiteral("notes.txt"));
        const QByteArray old = "the words on disk\n";
        if (file != QLatin1String("new")) {
            QVERIFY(write_file(path, old));
            QVERIFY(make_old(path));
            // Opening the file gives the document its path, so that save_file() later writes there
            // without asking for a name.
            fake->open_answers.enqueue(path);
            app->open_file();
            QCOMPARE(area()->utf8(), old);
        }
        if (file == QLatin1String("second name"))
            QVERIFY(add_second_name(path, m_folder->filePath(QStringLiteral("second.txt"))));
        put(lines_of(4 * MIB));
        QCoreApplication::processEvents();
        const QByteArray text = area()->utf8();
        const QString title = app->windowTitle();
        // The stamp shows a file that was written again with the same words, which comparing the
        // bytes would miss. The list of entries shows a temporary file left behind.
        const quillet::FileStamp stamp = quillet::file_stamp(path);
        const QStringList entries_before = entries(m_folder->path());

        Gate held(2 * MIB);
        ScopedSavePieceHook hook([&](qint64 bytes) { held.pass(bytes); });
        if (file == QLatin1String("new"))
            fake->save_answers.enqueue(path);
        QString shown;
        QVERIFY(run_and_act(
            held, [&] { app->save_file(); },
            [&] { return held.holding() && app->progress->isVisible(); },
            [&] {
                shown = app->progress->label->text();
                if (how == QLatin1String("button"))
                    QTest::mouseClick(app->progress->cancel_button, Qt::LeftButton);
                else
                    QTest::keyClick(area(), Qt::Key_Escape);
            }));
        QCOMPARE(shown, QStringLiteral("Saving notes.txt"));
        QVERIFY(!app->progress->isVisible());
        QCOMPARE(entries(m_folder->path()), entries_before);
        if (file == QLatin1String("new")) {
            QVERIFY(!QFileInfo::exists(path));
            // A cancelled Save As must not take on the chosen name, or the next Save would go
            // there without asking.
            QVERIFY(app->filepath.isEmpty());
        } else {
            QCOMPARE(file_bytes(path), old);
            QCOMPARE(quillet::file_stamp(path), stamp);
        }
        QCOMPARE(area()->utf8(), text);
        QVERIFY(app->_modified_since_save);
        QCOMPARE(app->windowTitle(), title);
        QVERIFY(fake->unexpected.isEmpty());

        // Saved again, to the end.
        if (file == QLatin1String("new"))
            fake->save_answers.enqueue(path);
        // The hook is still set, but the gate has held once already, so this save runs through
        // without a timer to release it.
        app->save_file();
        QCOMPARE(file_bytes(path), as_saved(text));
        QVERIFY(!app->_modified_since_save);
    }

    void edits_wait_for_a_save()
    {
        const QString path = m_folder->filePath(QStringLiteral("notes.txt"));
        put(lines_of(4 * MIB));
        // The cursor in the middle of the text: the buffer's gap goes there with the next edit.
        sci(SCI_GOTOPOS, 2 * MIB + 5);
        type(QStringLiteral("middle"));
        QCoreApplication::processEvents();
        const QByteArray text = area()->utf8();
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        Gate held(2 * MIB);
        ScopedSavePieceHook hook([&](qint64 bytes) { held.pass(bytes); });
        fake->save_answers.enqueue(path);
        QStringList notes;
        QVERIFY(run_and_act(
            held, [&] { app->save_file(); }, [&] { return held.holding(); },
            [&] {
                // A refused key leaves its note in the status bar. It is read at once, because the
                // commands that follow put up notes of their own.
                type(QStringLiteral("x"));
                notes << app->status->text();
                QTest::keyClick(area(), Qt::Key_Delete);
                app->paste();
                app->cut();
                app->undo();
                app->insert_timestamp();
                app->replace_all();
                // Checked while the writer is still held: none of the edits above may have reached
                // the text it is reading.
                QCOMPARE(area()->utf8(), text);
                app->save_file(); // Ctrl+S again
                notes << app->status->text();
                // Reading the text whole (Find does) moves it within its buffer: the writer
                // waits for the move, then goes on from the same place.
                QCOMPARE(area()->contents().toByteArray(), text);
                // Selecting and copying change no text, so they must work during a save. With the
                // caret at 20 and the anchor at 10 the copy is the ten bytes from offset 10, which
                // replace the word put on the clipboard earlier.
                sci(SCI_SETSELECTION, 20, 10);
                app->copy();
            }));
        QCOMPARE(notes, QStringList({"Saving notes.txt: the text cannot change until that is "
                                     "done (Esc cancels it)",
                                     "Saving notes.txt: a save has to wait until that is done "
                                     "(Esc cancels it)"}));
        // The refused edits are dropped, not kept for later: after the save both the file and the
        // document still hold the text from before.
        QCOMPARE(file_bytes(path), as_saved(text));
        QCOMPARE(area()->utf8(), text);
        QVERIFY(!app->_modified_since_save);
        QVERIFY(app->status->text().startsWith(QLatin1String("Ln ")));
        QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8(text.mid(10, 10)));
        // Editable again.
        type(QStringLiteral("y"));
        // Typing marks the document as edited again, so the lock on the text ended with the save.
        QVERIFY(app->_modified_since_save);
    }

    void closing_new_and_open_wait_for_a_save_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("closing the window") << "close";
        QTest::newRow("New") << "new";
        QTest::newRow("Open") << "open";
    }

    void closing_new_and_open_wait_for_a_save()
    {
        QFETCH(QString, command);
        const QString path = m_folder->filePath(QStringLiteral("notes.txt"));
        const QString other = m_folder->filePath(QStringLiteral("other.txt"));
        QVERIFY(write_file(other, "another file\n"));
        put(lines_of(4 * MIB));
        QCoreApplication::processEvents();
        const QByteArray text = area()->utf8();
        Gate held(2 * MIB);
        ScopedSavePieceHook hook([&](qint64 bytes) { held.pass(bytes); });
        fake->save_answers.enqueue(path);
        QString note;
        // Unlike an edit, each of these commands is remembered: it puts up a note, leaves the
        // window as it is, and is carried out once the save is over.
        QVERIFY(run_and_act(
            held, [&] { app->save_file(); }, [&] { return held.holding(); },
            [&] {
                if (command == QLatin1String("close")) {
                    app->close();
                } else if (command == QLatin1String("new")) {
                    app->new_file();
                } else {
                    fake->open_answers.enqueue(other);
                    app->open_file();
                }
                note = app->status->text();
                QVERIFY(app->isVisible());
            }));
        QVERIFY(note.startsWith(QLatin1String("Saving notes.txt: ")));
        // The save is done first, so the command that follows has nothing to ask.
        QCOMPARE(file_bytes(path), as_saved(text));
        // The command may run only after save_file() has returned, so the result is waited for
        // instead of being checked at once.
        if (command == QLatin1String("close"))
            QTRY_VERIFY(!app->isVisible());
        else if (command == QLatin1String("new"))
            QTRY_COMPARE(app->windowTitle(), QStringLiteral("Untitled.txt - Quillet"));
        else
            QTRY_COMPARE(area()->utf8(), QByteArray("another file\n"));
        QVERIFY(!fake->asked.contains(QLatin1String("save changes?")));
    }

    void progress_bar_in_both_looks()
    {
        quillet::theme::ThemedProgressBar *bar = app->progress->bar;
        app->progress->show();
        // At 50 the left half is filled, so the point at a quarter of the width lies in the fill
        // and the one at three quarters in the empty track.
        bar->setValue(50);
        for (bool dark : {true, false}) {
            // Toggles only when the look is not the wanted one, so both looks are tested whichever
            // the app started in.
            if (app->dark_mode != dark)
                app->toggle_dark_mode();
            QCoreApplication::processEvents();
            // The points are fractions of the image's own size, so they fit at any display scale,
            // where the image can have more pixels than the bar has units.
            const QImage image = bar->grab().toImage();
            const int y = image.height() / 2;
            const quillet::theme::ThemeColors &colors = quillet::theme::current_colors();
            QCOMPARE(image.pixelColor(image.width() / 4, y), colors.progress_fill);
            QCOMPARE(image.pixelColor(image.width() * 3 / 4, y), colors.progress_track);
            QCOMPARE(bar->fill(), colors.progress_fill);
        }
        // The two looks must have different fill colours; were they the same, the loop above could
        // not tell a bar that kept the old colour after a change of look.
        QVERIFY(quillet::theme::theme_colors(QLatin1String(quillet::theme::THEME_BLUE),
                                             quillet::theme::Appearance::Dark)
                    .progress_fill
                != quillet::theme::theme_colors(QLatin1String(quillet::theme::THEME_BLUE),
                                                quillet::theme::Appearance::Light)
                       .progress_fill);
    }
};

// Starts a full QApplication, which the window and its widgets need. The .moc file is included
// after it because the class with Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(TestFileProgress)
#include "test_file_progress.moc"
