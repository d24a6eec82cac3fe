// SPDX-License-Identifier: GPL-3.0-or-later
// What a save keeps on POSIX systems: symlinks, mode, owner; and a write cut short by a limit.
#include "platform/file_io.h"

#include "support/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using quillet::write_file_atomically;

namespace {

QByteArray link_text(const QString &link)
{
    QByteArray text(PATH_MAX, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), text.data(),
                                      size_t(text.size()));
    text.truncate(length < 0 ? 0 : length);
    return text;
}

// Saves with this process's files allowed to grow to at most `limit` bytes, the way a full disk
// or a quota stops a write part-way, then lifts the limit again: set in this process, so no
// child has to be forked, waited for and timed out. False when the limit could not be set or
// lifted.
bool save_under_size_limit(const QString &path, const QByteArray &data, rlim_t limit,
                           quillet::WriteResult &result)
{
    rlimit before{};
    if (::getrlimit(RLIMIT_FSIZE, &before) != 0)
        return false;
    // Otherwise the kernel kills the process instead of failing the write.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    if (previous_handler == SIG_ERR)
        return false;
    // Only the soft limit, which an unprivileged process may raise again up to the hard one.
    const rlimit cap{std::min(limit, before.rlim_max), before.rlim_max};
    const bool capped = ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
    if (capped)
        result = write_file_atomically(path, data);
    const bool lifted = ::setrlimit(RLIMIT_FSIZE, &before) == 0;
    std::signal(SIGXFSZ, previous_handler);
    return capped && lifted;
}

} // namespace

class SafeSavePosixTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refuses_link_to_a_directory();
    void write_cut_short_keeps_original_data();
    void write_cut_short_keeps_original();
    void saves_through_symlinks_data();
    void saves_through_symlinks();
    void keeps_mode_data();
    void keeps_mode();
    void keeps_owner_and_group();
};

void SafeSavePosixTest::refuses_link_to_a_directory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QVERIFY(QFile::link("folder", dir.filePath("folder_link")));
    const QStringList before = entries(dir.path());

    const quillet::WriteResult result = write_file_atomically(dir.filePath("folder_link"), "new");

    QVERIFY(!result.ok);
    QCOMPARE(result.error, QString("Is a directory"));
    QCOMPARE(entries(dir.path()), before);
    QVERIFY(QFileInfo(dir.filePath("folder_link")).isSymLink());
}

void SafeSavePosixTest::write_cut_short_keeps_original_data()
{
    QTest::addColumn<qsizetype>("data_size");
    QTest::addColumn<qulonglong>("limit");

    QTest::newRow("1 MB against 100 KB") << qsizetype(1000 * 1000) << 100'000ULL;
    // Smaller than Qt's 16 KiB write buffer, so a buffered writer would fail only at flush.
    QTest::newRow("10 KB against 4 KB") << qsizetype(10 * 1000) << 4'000ULL;
    QTest::newRow("one byte over") << qsizetype(4097) << 4'096ULL;
}

void SafeSavePosixTest::write_cut_short_keeps_original()
{
    QFETCH(qsizetype, data_size);
    QFETCH(qulonglong, limit);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("doc.txt");
    const QByteArray original = "the words the user saved last time\n";
    QVERIFY(write_file(path, original));

    quillet::WriteResult result;
    QVERIFY(save_under_size_limit(path, pattern(data_size), rlim_t(limit), result));

    QVERIFY(!result.ok);
    QCOMPARE(result.error, QString("File too large"));
    const QByteArray kept = file_bytes(path);
    QCOMPARE(kept, original);
    QCOMPARE(entries(dir.path()), QStringList{"doc.txt"});
}

void SafeSavePosixTest::saves_through_symlinks_data()
{
    // Each link is "name -> text"; $DIR stands for the folder, for absolute links.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("real_file");
    QTest::addColumn<bool>("real_exists");

    QTest::newRow("relative") << QStringList{"link.txt -> real.txt"} << "real.txt" << true;
    QTest::newRow("into a subfolder")
        << QStringList{"link.txt -> sub/real.txt"} << "sub/real.txt" << true;
    QTest::newRow("absolute") << QStringList{"link.txt -> $DIR/real.txt"} << "real.txt" << true;
    QTest::newRow("chain, relative to each link")
        << QStringList{"link.txt -> sub/hop.txt", "sub/hop.txt -> ../real.txt"} << "real.txt"
        << true;
    QTest::newRow("dangling") << QStringList{"link.txt -> sub/new.txt"} << "sub/new.txt"
                              << false;
}

void SafeSavePosixTest::saves_through_symlinks()
{
    QFETCH(QStringList, links);
    QFETCH(QString, real_file);
    QFETCH(bool, real_exists);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    if (real_exists)
        QVERIFY(write_file(dir.filePath(real_file), "old content, longer than the new"));
    for (const QString &link : links) {
        const QStringList parts = link.split(" -> ");
        const QByteArray text = QFile::encodeName(QString(parts[1]).replace("$DIR", dir.path()));
        QCOMPARE(::symlink(text.constData(), QFile::encodeName(dir.filePath(parts[0]))), 0);
    }
    QStringList expected = entries(dir.path());
    if (!real_exists) {
        expected << real_file;
        expected.sort();
    }

    const QByteArray data = "new content";
    const quillet::WriteResult result = write_file_atomically(dir.filePath("link.txt"), data);

    QVERIFY2(result.ok, qPrintable(result.error));
    for (const QString &link : links) {
        const QStringList parts = link.split(" -> ");
        QVERIFY(QFileInfo(dir.filePath(parts[0])).isSymLink());
        QCOMPARE(QString::fromLocal8Bit(link_text(dir.filePath(parts[0]))),
                 QString(parts[1]).replace("$DIR", dir.path()));
    }
    QVERIFY(!QFileInfo(dir.filePath(real_file)).isSymLink());
    const QByteArray written = file_bytes(dir.filePath(real_file));
    QCOMPARE(written, data);
    QCOMPARE(entries(dir.path()), expected);
}

void SafeSavePosixTest::keeps_mode_data()
{
    QTest::addColumn<bool>("had_file");
    QTest::addColumn<int>("old_mode");
    QTest::addColumn<int>("umask_bits");
    QTest::addColumn<int>("expected_mode");

    QTest::newRow("0640 stays") << true << 0640 << 022 << 0640;
    QTest::newRow("0600 stays") << true << 0600 << 022 << 0600;
    QTest::newRow("0666 stays despite umask") << true << 0666 << 077 << 0666;
    QTest::newRow("0755 stays") << true << 0755 << 022 << 0755;
    QTest::newRow("new file, umask 022") << false << 0 << 022 << 0644;
    QTest::newRow("new file, umask 027") << false << 0 << 027 << 0640;
}

void SafeSavePosixTest::keeps_mode()
{
    QFETCH(bool, had_file);
    QFETCH(int, old_mode);
    QFETCH(int, umask_bits);
    QFETCH(int, expected_mode);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("doc.txt");
    const QByteArray native = QFile::encodeName(path);
    if (had_file) {
        QVERIFY(write_file(path, "old"));
        QCOMPARE(::chmod(native.constData(), mode_t(old_mode)), 0);
    }

    const mode_t saved_umask = ::umask(mode_t(umask_bits));
    const quillet::WriteResult result = write_file_atomically(path, "new");
    ::umask(saved_umask);

    QVERIFY2(result.ok, qPrintable(result.error));
    struct stat st {};
    QCOMPARE(::stat(native.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), expected_mode);
}

void SafeSavePosixTest::keeps_owner_and_group()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("doc.txt");
    const QByteArray native = QFile::encodeName(path);
    QVERIFY(write_file(path, "old"));
    const uid_t owner = 12345;
    const gid_t group = 23456;
    if (::chown(native.constData(), owner, group) != 0)
        QSKIP("giving the file another owner needs root");
    QCOMPARE(::chmod(native.constData(), 0640), 0);

    const quillet::WriteResult result = write_file_atomically(path, "new");

    QVERIFY2(result.ok, qPrintable(result.error));
    struct stat st {};
    QCOMPARE(::stat(native.constData(), &st), 0);
    QCOMPARE(st.st_uid, owner);
    QCOMPARE(st.st_gid, group);
    QCOMPARE(int(st.st_mode & 07777), 0640);
}

QTEST_GUILESS_MAIN(SafeSavePosixTest)
#include "test_safe_save_posix.moc"
