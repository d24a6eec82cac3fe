// SPDX-License-Identifier: GPL-3.0-or-later
// Saving on every platform: the bytes, the names, the refusals, and the leftovers of earlier
// saves that were cut off.
#include "platform/file_io.h"

#include "support/file_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using quillet::write_file_atomically;

// Saves real files in a fresh temporary folder for every table row, then checks the result, the
// bytes on disk and the list of names in the folder. A `_data` function fills the table for the
// test of the same name, which reads its row by column name, so the two must agree on names and
// types. Listing the folder before and after a save is what exposes stray temporary files. The
// stop tests feed the save through a source that breaks off after a set number of pieces; the
// others hand it the whole content at once.
class SafeSaveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs every private slot here as a test except those ending in `_data`, which it
    // calls first to fill the table of the slot they are named after.
    void writes_exact_bytes_data();
    void writes_exact_bytes();
    void saves_under_any_name_data();
    void saves_under_any_name();
    void refuses_unusable_target_data();
    void refuses_unusable_target();
    void removes_only_its_own_leftovers_data();
    void removes_only_its_own_leftovers();
    void stopped_save_leaves_the_file_data();
    void stopped_save_leaves_the_file();
};

namespace {

// Hands over `data` in pieces of `piece` bytes and stops once `stop_after` of them are given.
class StoppingSource final : public quillet::WriteSource
{
public:
    // `piece` has to be above zero, since the position moves on by the size of each piece handed
    // out.
    StoppingSource(const QByteArray &data, qsizetype piece, int stop_after)
        : m_data(data)
        , m_piece(piece)
        , m_stop_after(stop_after)
    {
    }
    // False means either the end or a stop; only stopped() tells them apart. With 8000 bytes,
    // pieces of 1000 and `stop_after` 3, three calls hand out bytes 0 to 2999 and the fourth
    // reports the stop.
    bool next(QByteArrayView &piece) override
    {
        // Tested before the end of the data: with 8 pieces and `stop_after` 8, the ninth call
        // finds both true and must count as a stop, not as a normal end.
        if (m_given == m_stop_after)
            m_stopped = true;
        if (m_stopped || m_at >= m_data.size())
            return false;
        // The last piece may be shorter. The view points into m_data without copying, so it holds
        // only as long as this source lives.
        piece = QByteArrayView(m_data).sliced(m_at, std::min(m_piece, m_data.size() - m_at));
        m_at += piece.size();
        ++m_given;
        return true;
    }
    bool stopped() const override { return m_stopped; }
    // Only the position goes back. The count and the stop stay, so pieces from an earlier pass
    // still count towards `stop_after`, and a stopped source stays stopped.
    void rewind() override { m_at = 0; }

private:
    QByteArray m_data;
    qsizetype m_piece;
    int m_stop_after;
    qsizetype m_at = 0;
    int m_given = 0;
    bool m_stopped = false;
};

} // namespace

void SafeSaveTest::writes_exact_bytes_data()
{
    QTest::addColumn<bool>("had_file");
    QTest::addColumn<QByteArray>("old_content");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("new file") << false << QByteArray() << QByteArray("hello\nworld\n");
    // Writing over the old bytes without shortening the file would leave 4995 of them behind the 5
    // new ones.
    QTest::newRow("replaces a longer file") << true << pattern(5000) << QByteArray("short");
    QTest::newRow("replaces a shorter file") << true << QByteArray("tiny") << pattern(70000);
    QTest::newRow("empty data over a file") << true << QByteArray("content") << QByteArray("");
    QTest::newRow("empty new file") << false << QByteArray() << QByteArray("");
    // The length is given because the literal starts with a NUL and would otherwise be read as
    // empty. The \r\n inside would show any translation of line endings.
    QTest::newRow("binary with NUL") << true << QByteArray("old")
                                     << QByteArray("\0a\xff\r\n\0\x80z\0", 9);
    // 6291463 bytes, so that cutting the data into blocks of a round size leaves a short last one.
    QTest::newRow("several MiB") << true << pattern(100) << pattern(6 * 1024 * 1024 + 7);
}

void SafeSaveTest::writes_exact_bytes()
{
    QFETCH(bool, had_file);
    QFETCH(QByteArray, old_content);
    QFETCH(QByteArray, data);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("doc.txt");
    if (had_file)
        QVERIFY(write_file(path, old_content));

    const quillet::WriteResult result = write_file_atomically(path, data);

    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.error.isEmpty());
    const QByteArray written = file_bytes(path);
    // Compared first, so that a wrong length fails with two numbers rather than two long byte
    // strings.
    QCOMPARE(written.size(), data.size());
    QCOMPARE(written, data);
    // A temporary file still lying beside the document would make this list longer.
    QCOMPARE(entries(dir.path()), QStringList{"doc.txt"});
}

void SafeSaveTest::saves_under_any_name_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("had_file");

    // Three kinds, each with and without an old file, give six rows. The test compares these
    // strings literally, and one it does not know would silently use the non-ASCII name.
    for (const char *kind : {"non-ASCII name", "path over 260 characters", "native separators"}) {
        QTest::addRow("%s, new file", kind) << QString(kind) << false;
        QTest::addRow("%s, replaced", kind) << QString(kind) << true;
    }
}

void SafeSaveTest::saves_under_any_name()
{
    QFETCH(QString, kind);
    QFETCH(bool, had_file);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(non_ascii_name());
    if (kind == "path over 260 characters")
        path = long_path(dir.path(), "notes.txt");
    else if (kind == "native separators")
        path = QDir::toNativeSeparators(dir.filePath("notes.txt"));
    // Rows that are not about length must stay under 260 characters, or a long temporary folder
    // could make them fail for the wrong reason.
    QVERIFY(path.size() < 260 || kind == "path over 260 characters");
    // 34 bytes against the 9 of the new text, so an old tail left behind would show.
    if (had_file)
        QVERIFY(write_file(path, "the old words, longer than the new"));
    // Worked out before the save from what is really there. A new file adds its own path relative
    // to the folder, with forward slashes, and the list is sorted again to match the order of
    // entries().
    const QStringList expected = [&] {
        QStringList names = entries(dir.path());
        if (!had_file) {
            names << QDir(dir.path()).relativeFilePath(QDir::fromNativeSeparators(path));
            names.sort();
        }
        return names;
    }();

    const quillet::WriteResult result = write_file_atomically(path, "new words");

    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(file_bytes(path), QByteArray("new words"));
    QCOMPARE(entries(dir.path()), expected);
}

void SafeSaveTest::refuses_unusable_target_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("error");

    // The regular file stands where the path needs a folder. system_words() takes the POSIX words
    // and the Windows code, as the message comes from the system here.
    QTest::newRow("parent is a regular file")
        << "plain.txt/doc.txt"
        << system_words("Not a directory", WINDOWS_PATH_NOT_FOUND);
    QTest::newRow("target is a directory") << "folder" << "Is a directory";
    // No folder "new" exists; the separator at the end is enough for the refusal.
    QTest::newRow("name ends in a separator") << "new/" << "Is a directory";
    QTest::newRow("missing folder")
        << "absent/doc.txt"
        << system_words("No such file or directory", WINDOWS_PATH_NOT_FOUND);
}

void SafeSaveTest::refuses_unusable_target()
{
    QFETCH(QString, target);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray plain_content = "must stay";
    QVERIFY(write_file(dir.filePath("plain.txt"), plain_content));
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    // Taken once the setup is complete, so any difference afterwards comes from the refused save.
    const QStringList before = entries(dir.path());

    const quillet::WriteResult result = write_file_atomically(dir.filePath(target), "new");

    QVERIFY(!result.ok);
    QCOMPARE(result.error, error);
    // A refusal may leave nothing new: no temporary file, and no "new" or "absent" folder made on
    // the way.
    QCOMPARE(entries(dir.path()), before);
    QCOMPARE(file_bytes(dir.filePath("plain.txt")), plain_content);
    QVERIFY(QFileInfo(dir.filePath("folder")).isDir());
}

// A leftover is named by a dot, the document's name, a dot, eight lowercase hex digits and ".tmp".
// Most rows that must stay break one part of this form; the others have the right name but are
// held, fresh or a folder.
void SafeSaveTest::removes_only_its_own_leftovers_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("leftover");
    QTest::addColumn<QString>("kind");  // "file", "held file", "fresh file" or "folder"
    QTest::addColumn<bool>("removed");

    const QString notes = "notes.txt";
    QTest::newRow("its own leftover") << notes << ".notes.txt.0123abcd.tmp" << "file" << true;
    QTest::newRow("all digits") << notes << ".notes.txt.01234567.tmp" << "file" << true;
    QTest::newRow("held by a running save")
        << notes << ".notes.txt.89abcdef.tmp" << "held file" << false;
#ifdef Q_OS_WIN
    // Closed for a moment between its last write and taking the document's place.
    QTest::newRow("written a moment ago") << notes << ".notes.txt.0123abcd.tmp" << "fresh file"
                                          << false;
#else
    // Outside Windows the age does not count: a file that no save holds is removed even when just
    // written.
    QTest::newRow("written a moment ago") << notes << ".notes.txt.0123abcd.tmp" << "fresh file"
                                          << true;
#endif
    QTest::newRow("a folder of that name") << notes << ".notes.txt.0123abcd.tmp" << "folder"
                                           << false;
    QTest::newRow("capital hex digits") << notes << ".notes.txt.0123ABCD.tmp" << "file" << false;
    QTest::newRow("not hex") << notes << ".notes.txt.0123abcg.tmp" << "file" << false;
    QTest::newRow("seven digits") << notes << ".notes.txt.0123abc.tmp" << "file" << false;
    QTest::newRow("nine digits") << notes << ".notes.txt.0123abcde.tmp" << "file" << false;
    QTest::newRow("no leading dot") << notes << "notes.txt.0123abcd.tmp" << "file" << false;
    QTest::newRow("more after the suffix")
        << notes << ".notes.txt.0123abcd.tmp.txt" << "file" << false;
    QTest::newRow("another suffix") << notes << ".notes.txt.0123abcd.bak" << "file" << false;
    QTest::newRow("another document's") << notes << ".other.txt.0123abcd.tmp" << "file"
                                         << false;
    // Guards against comparing only the start of the name, as "notes.txt2" begins with
    // "notes.txt".
    QTest::newRow("a longer name's") << notes << ".notes.txt2.0123abcd.tmp" << "file" << false;
    QTest::newRow("a name in other letters")
        << notes << ".Notes.txt.0123abcd.tmp" << "file" << false;
    QTest::newRow("a complete backup copy")
        << notes << "notes.txt.0123abcd.backup" << "file" << false;
    // The name is cut to fit, as the save cuts it.
    const QString long_name = QString(240, u'n') + ".txt";
    // The document's name has 244 characters. With the dot in front and the 13 characters of
    // ".0123abcd.tmp" it would need 258, more than the 255 many file systems allow; cut to 239 it
    // makes 253.
    QTest::newRow("a long name's, cut")
        << long_name << "." + long_name.left(239) + ".0123abcd.tmp" << "file" << true;
}

void SafeSaveTest::removes_only_its_own_leftovers()
{
    QFETCH(QString, document);
    QFETCH(QString, leftover);
    QFETCH(QString, kind);
    QFETCH(bool, removed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(document);
    QVERIFY(write_file(path, "old"));
    const QString other = dir.filePath(leftover);
    if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(leftover));
    } else {
        QVERIFY(write_file(other, "what a save cut off left"));
        // Held files are aged too, so that only the hold, and not a recent time, can be what keeps
        // them.
        if (kind != "fresh file")
            QVERIFY(make_old(other));
    }
    QStringList expected = entries(dir.path());
    if (removed)
        expected.removeAll(leftover);

    quillet::WriteResult result;
    if (kind == "held file") {
        // Must live until the save has returned; its scope ends right after, before the checks
        // read the file again.
        const HeldLikeASave held(other);
        QVERIFY(held.held());
        result = write_file_atomically(path, "new");
    } else {
        result = write_file_atomically(path, "new");
    }

    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(file_bytes(path), QByteArray("new"));
    QCOMPARE(entries(dir.path()), expected);
    // A file that stays must also keep its content; a folder has none to compare.
    if (!removed && kind != "folder")
        QCOMPARE(file_bytes(other), QByteArray("what a save cut off left"));
}

void SafeSaveTest::stopped_save_leaves_the_file_data()
{
    QTest::addColumn<int>("names");       // of the old file; 0 when there is none yet
    QTest::addColumn<int>("stop_after");  // pieces handed over before the stop

    QTest::newRow("new file, at the first piece") << 0 << 0;
    QTest::newRow("new file, part-way") << 0 << 3;
    QTest::newRow("replaced file, part-way") << 1 << 3;
    // 8 is the number of all pieces, so the stop comes when the source has nothing left, and must
    // still count as a stop.
    QTest::newRow("replaced file, after the last piece") << 1 << 8;
    QTest::newRow("second name (in place), part-way") << 2 << 3;
    QTest::newRow("second name (in place), after the last piece") << 2 << 8;
}

void SafeSaveTest::stopped_save_leaves_the_file()
{
    QFETCH(int, names);
    QFETCH(int, stop_after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("doc.txt");
    const QByteArray old = "the old words";
    if (names > 0) {
        QVERIFY(write_file(path, old));
        QVERIFY(make_old(path)); // a time that a rewrite would change
    }
    // With a second hard link the save takes the in-place way, where the old file itself is at
    // stake.
    if (names > 1)
        QVERIFY(add_second_name(path, dir.filePath("second.txt")));
    const quillet::FileStamp before = quillet::file_stamp(path);
    const QStringList entries_before = entries(dir.path());

    // 8000 bytes in pieces of 1000 make the 8 pieces that the table counts on.
    const QByteArray data = pattern(8 * 1000);
    StoppingSource source(data, 1000, stop_after);
    const quillet::WriteResult result = write_file_atomically(path, source);

    // A stop is an outcome of its own: not ok, marked as stopped, and without an error text.
    QVERIFY(!result.ok);
    QVERIFY(result.stopped);
    QCOMPARE(result.error, QString());
    QCOMPARE(entries(dir.path()), entries_before);
    if (names > 0) {
        QCOMPARE(file_bytes(path), old);
        const quillet::FileStamp after = quillet::file_stamp(path);
        QCOMPARE(after.size, before.size);
        // Equal bytes alone would not show a file that was rewritten and then put back; the time
        // set by make_old() would.
        QCOMPARE(after.modified_ns, before.modified_ns);
        QCOMPARE(after.file_id, before.file_id);
    }
}

// No GUI application is created, so the test runs without a display.
QTEST_GUILESS_MAIN(SafeSaveTest)
#include "test_safe_save.moc"
