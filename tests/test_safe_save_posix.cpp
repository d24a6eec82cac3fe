// SPDX-License-Identifier: GPL-3.0-or-later
// What a save keeps on POSIX systems: symlinks, mode, owner, hard links, extended attributes
// and ACLs; and a write cut short by a limit, on either way of saving.
#include "platform/file_io.h"

#include "support/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using quillet::write_file_atomically;

namespace {

// Checks what a save does to a document's links, mode, owner, group and attributes, by recording
// them before the save and comparing afterwards. The simpler tests save in this process in a
// temporary folder; the harder ones go through Scene, which can also save as a user without root's
// powers by starting a helper program. With a Scene the order matters: prepare it, set owner,
// attributes and mode, close the folders, record the state, then save. The inode number tells
// whether a new file took the document's place or the old one was written in place. File-size
// limit, umask and signal handling belong to the whole process, so the code that changes them for
// one save puts them back.
QByteArray link_text(const QString &link)
{
    QByteArray text(PATH_MAX, '\0');
    // readlink() adds no terminating NUL; the returned length is the only mark of where the text
    // ends.
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), text.data(),
                                      size_t(text.size()));
    // A failure gives an empty text, which no link in these tests has.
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
    // Nothing has been changed yet at this point, so there is nothing to undo.
    if (previous_handler == SIG_ERR)
        return false;
    // Only the soft limit, which an unprivileged process may raise again up to the hard one.
    const rlimit cap{std::min(limit, before.rlim_max), before.rlim_max};
    const bool capped = ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
    if (capped)
        result = write_file_atomically(path, data);
    // Done even when the limit could not be set, and before the signal's old handling returns, so
    // that no write can meet the limit with the signal active.
    const bool lifted = ::setrlimit(RLIMIT_FSIZE, &before) == 0;
    std::signal(SIGXFSZ, previous_handler);
    // With `capped` false no save was made and `result` is untouched, so callers must check this
    // value first.
    return capped && lifted;
}

// ---- who saves, and the files they meet

constexpr uid_t OTHER_USER = 12345;
// Bare numbers are enough: a file can be given to ids that no account has.
constexpr gid_t OTHER_GROUP = 23456;
// Bounds the wait for the helper, so that a hanging save fails one test instead of blocking the
// run.
constexpr int HELPER_TIMEOUT_MS = 30000;
constexpr auto USER_ATTRIBUTE = "user.quillet.test";
constexpr auto SECURITY_ATTRIBUTE = "security.quillet_test";
constexpr auto ACL_ATTRIBUTE = "system.posix_acl_access";

bool running_as_root()
{
    // The effective id counts, as it is the one that file permissions are checked against.
    return ::geteuid() == 0;
}

// An ACL in the kernel's own format (version 2, then tag, permissions and id per entry):
// the owner may read and write, user OTHER_USER and the group may read, others nothing.
QByteArray reading_acl()
{
    QByteArray acl;
    // Lowest byte first, whatever the machine's own order: 2 becomes 02 00 00 00.
    const auto put32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            acl.append(char((v >> (8 * i)) & 0xff));
    };
    // Eight bytes per entry: two for the tag, two for the permissions and four for the id. With
    // the four bytes of the version, the five entries make 44 bytes.
    const auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        acl.append(char(tag & 0xff)).append(char(tag >> 8));
        acl.append(char(perm & 0xff)).append(char(perm >> 8));
        put32(id);
    };
    // Stands in the id field of entries that name no particular user.
    const quint32 none = 0xffffffffu;
    put32(2);
    // Permissions are the usual bits, so 6 is read and write. The entries must come in rising
    // order of their tags, or the kernel rejects the list. Owner 6, mask 4 and others 0 match mode
    // 0640.
    entry(0x01, 6, none);         // the owner
    entry(0x02, 4, OTHER_USER);   // one named user
    entry(0x04, 4, none);         // the group
    entry(0x10, 4, none);         // the mask
    entry(0x20, 0, none);         // others
    return acl;
}

QByteArray attribute(const QString &path, const char *name)
{
    // Values above 4096 bytes do not fit; the call then fails and reads like a missing attribute.
    QByteArray value(4096, '\0');
    const ssize_t size = ::lgetxattr(QFile::encodeName(path).constData(), name, value.data(),
                                     size_t(value.size()));
    return size < 0 ? QByteArray("<none>") : value.left(size);
}

bool set_attribute(const QString &path, const char *name, const QByteArray &value)
{
    // With flags 0 the attribute is created or replaced, whichever applies. Like the reading side,
    // this acts on a symlink itself and not on its target.
    return ::lsetxattr(QFile::encodeName(path).constData(), name, value.constData(),
                       size_t(value.size()), 0)
           == 0;
}

// A folder for the test's files whose file system keeps user.* attributes: the system's
// temporary folder, else the folder the test runs in. Empty when neither does.
QString attribute_capable_base()
{
    for (const QString &base : {QDir::tempPath(), QDir::currentPath()}) {
        // A new folder for each candidate, removed again at the end of its turn in the loop.
        QTemporaryDir probe(base + QStringLiteral("/quillet-probe-XXXXXX"));
        const QString file = probe.filePath("probe");
        // Support depends on the file system, so it is found out by really setting an attribute.
        // Only user.* is tried here; the ACL rows find out for themselves when they set theirs.
        if (probe.isValid() && write_file(file, "x") && set_attribute(file, USER_ATTRIBUTE, "1"))
            return base;
    }
    return {};
}

// What a save has to leave alone, plus the inode number, which is expected to change when a new
// file takes the document's place.
struct Identity {
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    nlink_t links = 0;
};

Identity identity_of(const QString &path)
{
    struct stat st {};
    // Looks at the name itself and does not follow a symlink. A failure gives all zeros, so a
    // document that vanished shows as a difference from its recorded state.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    return {st.st_ino, st.st_uid, st.st_gid, mode_t(st.st_mode & 07777), st.st_nlink};
}

bool change_owner(const QString &path, uid_t owner, gid_t group)
{
    return ::lchown(QFile::encodeName(path).constData(), owner, group) == 0;
}

bool change_mode(const QString &path, int mode)
{
    // Unlike change_owner(), this follows a symlink. The mode is an int because the tables hold
    // their modes as int.
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// A document "notes.txt" in a folder of its own, set up for one save: by the test itself, or
// by a user without root's powers (nobody, when the test runs as root; else the test's own
// user, through the same helper program), with a cache folder for that user's backups.
class Scene {
public:
    explicit Scene(bool unprivileged, const QString &base = QDir::tempPath())
        : _root(base + QStringLiteral("/quillet-save-XXXXXX")), _unprivileged(unprivileged)
    {
        // Without root the "unprivileged" saver is the test's own user, so these ids then stay as
        // they are.
        _saver_uid = ::geteuid();
        _saver_gid = ::getegid();
        if (unprivileged && running_as_root()) {
            // The entry lives in storage owned by the C library, so the ids are copied out at
            // once. 65534 is used where no such account exists.
            const passwd *nobody = ::getpwnam("nobody");
            _saver_uid = nobody ? nobody->pw_uid : 65534;
            _saver_gid = nobody ? nobody->pw_gid : 65534;
        }
    }
    ~Scene()
    {
        // So that the folders can be removed again.
        change_mode(folder(), 0755);
        change_mode(cache(), 0755);
    }

    bool valid() const { return _root.isValid(); }
    uid_t saver_uid() const { return _saver_uid; }
    gid_t saver_gid() const { return _saver_gid; }
    // True only when root runs the test and the save is to be unprivileged; then ownership, and
    // not the mode, closes the folders.
    bool saver_is_someone_else() const { return _saver_uid != ::geteuid(); }
    QString folder() const { return _root.filePath("docs"); }
    QString cache() const { return _root.filePath("cache"); }
    QString document() const { return folder() + QStringLiteral("/notes.txt"); }
    QString second_name() const { return folder() + QStringLiteral("/second name.txt"); }
    QStringList names(int links) const
    {
        // Every name of the document, so that checks also cover the second hard link.
        return links > 1 ? QStringList{document(), second_name()} : QStringList{document()};
    }

    // The folders, each either the saver's own or one the saver may not write, and the
    // document with its old content and `links` names.
    bool prepare(bool folder_writable, bool cache_writable, const QByteArray &old, int links)
    {
        // A temporary folder is created for its owner alone; 0755 lets another user reach the
        // document, the cache and the helper inside.
        if (!valid() || !change_mode(_root.path(), 0755) || !QDir().mkpath(folder())
            || !QDir().mkpath(cache()) || !write_file(document(), old))
            return false;
        // Linked before the owner changes: owner and mode belong to the file and not to a name, so
        // both names get them together.
        if (links > 1
            && ::link(QFile::encodeName(document()).constData(),
                      QFile::encodeName(second_name()).constData())
                   != 0)
            return false;
        // Only remembered here. The folders must stay open until the test has finished its own
        // changes, when close_folders() acts on these.
        _folder_writable = folder_writable;
        _cache_writable = cache_writable;
        // Root created everything, so what the saver is to own has to be handed over. The document
        // goes to the saver in every case; a test that wants another owner changes it afterwards.
        if (saver_is_someone_else()) {
            // Root's own folders are closed to nobody already.
            if ((folder_writable && !change_owner(folder(), _saver_uid, _saver_gid))
                || (cache_writable && !change_owner(cache(), _saver_uid, _saver_gid))
                || !change_owner(document(), _saver_uid, _saver_gid))
                return false;
        }
        return true;
    }

    // Closes the folders that the saver may not write; last, as root's own work is done.
    bool close_folders()
    {
        if (saver_is_someone_else())
            return true;
        // Applies when the saver is the test's own user, who owns both folders: 0555 still lets
        // them be entered and listed, but nothing can be created or removed in them.
        return (_folder_writable || change_mode(folder(), 0555))
               && (_cache_writable || change_mode(cache(), 0555));
    }

    // Saves `data` over the document; `size_limit` caps the size of every file the save
    // writes, the way a quota or a full disk stops it.
    quillet::WriteResult save(const QByteArray &data, rlim_t size_limit = RLIM_INFINITY)
    {
        // Both ways give the same kind of result, so the tests compare errors without knowing
        // which one ran.
        return _unprivileged ? save_through_helper(data, size_limit)
                             : save_here(data, size_limit);
    }

private:
    quillet::WriteResult save_here(const QByteArray &data, rlim_t size_limit)
    {
        // Only the soft limit, so that it can be raised again afterwards.
        rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Starts as a copy, so the hard limit stays as it was and only the soft one drops.
        rlimit lowered = saved;
        lowered.rlim_cur = size_limit;
        // RLIM_INFINITY means that no limit was asked for, and leaves the present one in force.
        // Texts in angle brackets mark a failure of the setup, so they cannot pass for an error of
        // the save.
        if (size_limit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
            return {false, QStringLiteral("<the size limit could not be set>"), {}};
        // Relies on initTestCase() having the size signal ignored; otherwise a write past the
        // limit would end the test program instead of failing.
        const quillet::WriteResult result = quillet::write_file_atomically(document(), data);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        return result;
    }

    quillet::WriteResult save_through_helper(const QByteArray &data, rlim_t size_limit)
    {
        // A copy that the saver can surely run, wherever the build folder lives.
        const QString helper = _root.filePath("quillet_save_helper");
        const QString content = _root.filePath("new content");
        // Copied once per scene; a second save finds the copy and uses it again.
        if (!QFile::exists(helper) && !QFile::copy(QStringLiteral(QUILLET_SAVE_HELPER), helper))
            return {false, QStringLiteral("<the helper could not be copied>"), {}};
        // Modes are set outright, as the umask might otherwise keep another user from reading the
        // content or running the helper.
        if (!write_file(content, data) || !change_mode(content, 0644) || !change_mode(helper, 0755))
            return {false, QStringLiteral("<the helper could not be set up>"), {}};

        QStringList arguments{document(), content};
        // The helper gets the limit as a third argument and only when there is one, so the limit
        // never touches this process.
        if (size_limit != RLIM_INFINITY)
            arguments << QString::number(quint64(size_limit));
        QString program = helper;
        // Built from the back, so the command reads: setpriv, --reuid, --regid, --clear-groups,
        // helper, document, content and perhaps the limit. Without --clear-groups the saver would
        // keep root's supplementary groups and their access.
        if (saver_is_someone_else()) {
            arguments.prepend(helper);
            arguments.prepend(QStringLiteral("--clear-groups"));
            arguments.prepend(QStringLiteral("--regid=%1").arg(_saver_gid));
            arguments.prepend(QStringLiteral("--reuid=%1").arg(_saver_uid));
            program = QStringLiteral("setpriv");
        }
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Sends the saver's backups into the scene's cache folder, where the test can close the
        // folder and look for leftovers. HOME points there too, so the real home folder stays out
        // of it.
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache());
        environment.insert(QStringLiteral("HOME"), cache());
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        // The helper ends with 0 for a save that worked and 1 for one that was refused. Anything
        // else, a crash, a timeout or a program that never started, is a failure of the setup.
        if (!process.waitForFinished(HELPER_TIMEOUT_MS)
            || process.exitStatus() != QProcess::NormalExit || process.exitCode() > 1) {
            // Matters after a timeout, when the helper is still running and might go on touching
            // the folders during cleanup.
            process.kill();
            return {false,
                    QStringLiteral("<the helper failed: %1 %2>")
                        .arg(process.errorString(),
                             QString::fromUtf8(process.readAllStandardError())),
                    {}};
        }
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        // On a refusal the whole standard output becomes the error, untrimmed, so the helper has
        // to print the bare message without a line break.
        return {process.exitCode() == 0, process.exitCode() == 0 ? QString() : output, {}};
    }

    QTemporaryDir _root;
    bool _unprivileged;
    uid_t _saver_uid;
    gid_t _saver_gid;
    bool _folder_writable = true;
    bool _cache_writable = true;
};

// Files left in the cache folder: the backup folder itself may stay, empty.
QStringList cache_leftovers(const Scene &scene)
{
    QStringList left = entries(scene.cache());
    left.removeAll(QLatin1String(quillet::BACKUP_CACHE_FOLDER));
    return left;
}

QString expected_text(QString text, const Scene &scene)
{
    // The paths are known only once the scene exists, so the tables write placeholders: "$NAME has
    // 2 names" becomes "notes.txt has 2 names". $CACHE stands for the backup folder inside the
    // cache, not for the cache folder itself.
    return text.replace("$FOLDER", scene.folder())
        .replace("$CACHE", scene.cache() + u'/' + QLatin1String(quillet::BACKUP_CACHE_FOLDER))
        .replace("$NAME", QStringLiteral("notes.txt"));
}

} // namespace

// Qt Test calls initTestCase() once before all other slots. The saves that a Scene makes in this
// process depend on that, as they set a size limit without handling the signal themselves.
class SafeSavePosixTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Saves in this process meet file-size limits too.
    void initTestCase() { quillet::ignore_file_size_signal(); }
    void refuses_link_to_a_directory();
    void write_cut_short_keeps_original_data();
    void write_cut_short_keeps_original();
    void saves_through_symlinks_data();
    void saves_through_symlinks();
    void keeps_mode_data();
    void keeps_mode();
    void keeps_owner_and_group();
    void keeps_identity_data();
    void keeps_identity();
    void in_place_failure_keeps_old_content_data();
    void in_place_failure_keeps_old_content();
    void leaves_what_is_not_a_leftover_file_data();
    void leaves_what_is_not_a_leftover_file();
};

void SafeSavePosixTest::refuses_link_to_a_directory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    // The link's text is the bare word "folder", which is resolved from the folder that holds the
    // link.
    QVERIFY(QFile::link("folder", dir.filePath("folder_link")));
    const QStringList before = entries(dir.path());

    const quillet::WriteResult result = write_file_atomically(dir.filePath("folder_link"), "new");

    QVERIFY(!result.ok);
    QCOMPARE(result.error, QString("Is a directory"));
    QCOMPARE(entries(dir.path()), before);
    // Putting a regular file in the place of the link would also lose it, so the link must still
    // be one.
    QVERIFY(QFileInfo(dir.filePath("folder_link")).isSymLink());
}

void SafeSavePosixTest::write_cut_short_keeps_original_data()
{
    QTest::addColumn<qsizetype>("data_size");
    QTest::addColumn<qulonglong>("limit");

    // The limit is met part-way: a tenth of the data fits before the write fails.
    QTest::newRow("1 MB against 100 KB") << qsizetype(1000 * 1000) << 100'000ULL;
    // Smaller than Qt's 16 KiB write buffer, so a buffered writer would fail only at flush.
    QTest::newRow("10 KB against 4 KB") << qsizetype(10 * 1000) << 4'000ULL;
    // The first 4096 bytes fit and only the last one does not, so a short write taken for a
    // complete one would lose a single byte.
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
    // True only says that the limit was set and lifted; whether the save worked stands in
    // `result`.
    QVERIFY(save_under_size_limit(path, pattern(data_size), rlim_t(limit), result));

    QVERIFY(!result.ok);
    QCOMPARE(result.error, QString("File too large"));
    const QByteArray kept = file_bytes(path);
    QCOMPARE(kept, original);
    // The partly written new file has to be gone as well.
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
    // The second link's text counts from "sub", so it leads back to real.txt in the main folder.
    // Resolved from the first link's folder it would point outside the test's folder.
    QTest::newRow("chain, relative to each link")
        << QStringList{"link.txt -> sub/hop.txt", "sub/hop.txt -> ../real.txt"} << "real.txt"
        << true;
    // The target does not exist yet, so the save has to create it where the link points and leave
    // the link alone.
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
    // Made for every row, as some links or targets lie in it.
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    if (real_exists)
        QVERIFY(write_file(dir.filePath(real_file), "old content, longer than the new"));
    for (const QString &link : links) {
        const QStringList parts = link.split(" -> ");
        // Each entry splits into the link's name and its text. The text is stored as written, so
        // relative links stay relative; only $DIR is filled in.
        const QByteArray text = QFile::encodeName(QString(parts[1]).replace("$DIR", dir.path()));
        QCOMPARE(::symlink(text.constData(), QFile::encodeName(dir.filePath(parts[0]))), 0);
    }
    QStringList expected = entries(dir.path());
    // The real file is the one new name the save may add; the links are already in the list.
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
        // The text is compared too, as a link made anew with another path to the same file would
        // still pass as a link.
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
    // Under umask 077 a file created with 0666 ends up as 0600, so the old mode must be set
    // outright to come back.
    QTest::newRow("0666 stays despite umask") << true << 0666 << 077 << 0666;
    QTest::newRow("0755 stays") << true << 0755 << 022 << 0755;
    // A new file starts from 0666 less the umask: 022 leaves 0644, and 027 in the next row leaves
    // 0640.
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
        // Set by chmod, which the umask does not affect, so the old file has exactly the mode of
        // the row.
        QCOMPARE(::chmod(native.constData(), mode_t(old_mode)), 0);
    }

    // The umask holds for the whole process. It is put back before the first check, because a
    // failing check returns from the function at once and would leave it changed for later tests.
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
    // Trying the change decides, so the test runs wherever it is allowed and is skipped elsewhere.
    if (::chown(native.constData(), owner, group) != 0)
        QSKIP("giving the file another owner needs root");
    QCOMPARE(::chmod(native.constData(), 0640), 0);

    // A file newly created by this save would belong to the saving user, so owner and group have
    // to be handed on for the checks below to hold.
    const quillet::WriteResult result = write_file_atomically(path, "new");

    QVERIFY2(result.ok, qPrintable(result.error));
    struct stat st {};
    QCOMPARE(::stat(native.constData(), &st), 0);
    QCOMPARE(st.st_uid, owner);
    QCOMPARE(st.st_gid, group);
    QCOMPARE(int(st.st_mode & 07777), 0640);
}


// Each row sets who saves and what stands in the way, then says which way the save must take. A
// new file is expected where everything can be carried over to it, writing in place where it
// cannot, and a refusal where writing in place is not possible either.
void SafeSavePosixTest::keeps_identity_data()
{
    QTest::addColumn<QString>("saver");  // "self" or "unprivileged"
    QTest::addColumn<int>("links");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("owner");  // "saver", "other" or "other group"
    QTest::addColumn<QString>("attribute");  // "", "user", "acl" or "security"
    QTest::addColumn<bool>("folder_writable");
    QTest::addColumn<bool>("cache_writable");
    // "replaced" (a new file took its place), "in place", or the error.
    QTest::addColumn<QString>("expected");

    const QString self = "self";
    const QString other = "unprivileged";
    const QString none;
    QTest::newRow("one name: replaced")
        << self << 1 << 0644 << "saver" << none << true << true << "replaced";
    // Replacing needs write permission on the folder and not on the file, so mode 0444 does not
    // prevent it.
    QTest::newRow("read-only, one name: replaced, stays read-only")
        << self << 1 << 0444 << "saver" << none << true << true << "replaced";
    QTest::newRow("user.* attribute: copied to the new file")
        << self << 1 << 0644 << "saver" << "user" << true << true << "replaced";
    QTest::newRow("ACL: copied to the new file")
        << self << 1 << 0640 << "saver" << "acl" << true << true << "replaced";
    QTest::newRow("another owner, saved by root: given back")
        << self << 1 << 0640 << "other" << none << true << true << "replaced";
    // A new file under one name would leave the other name with the old words, so both have to be
    // written through the shared file.
    QTest::newRow("hard link: in place")
        << self << 2 << 0644 << "saver" << none << true << true << "in place";
    QTest::newRow("hard link, user.* attribute: in place")
        << self << 2 << 0644 << "saver" << "user" << true << true << "in place";
    // The saver cannot give a new file to the other owner, but 0666 lets them write into the
    // existing one.
    QTest::newRow("shared file of another owner: in place")
        << other << 1 << 0666 << "other" << none << true << true << "in place";
    // An ordinary user can give a file only to groups they belong to, so a new file could not get
    // this group; as the owner they can still write the old one.
    QTest::newRow("the saver's file in a group not theirs: in place")
        << other << 1 << 0664 << "other group" << none << true << true << "in place";
    QTest::newRow("security.* attribute the saver may not set: in place")
        << other << 1 << 0644 << "saver" << "security" << true << true << "in place";
    // No new file can be created beside the document, so the copy that protects the old content
    // has to go elsewhere.
    QTest::newRow("folder not writable: in place, backup in the cache")
        << other << 1 << 0644 << "saver" << none << false << true << "in place";
    QTest::newRow("folder not writable, another owner's file: in place")
        << other << 1 << 0666 << "other" << none << false << true << "in place";
    QTest::newRow("folder not writable, user.* attribute: in place")
        << other << 1 << 0644 << "saver" << "user" << false << true << "in place";
    QTest::newRow("folder not writable, hard link: in place")
        << other << 2 << 0644 << "saver" << none << false << true << "in place";
    // The second name rules out a new file and mode 0444 rules out writing in place. The message
    // gives both reasons, in that order.
    QTest::newRow("read-only with a second name: refused")
        << other << 2 << 0444 << "saver" << none << true << true
        << "$NAME has 2 names (hard links), so $NAME cannot be replaced safely: $NAME itself "
           "cannot be written (Permission denied)";
    QTest::newRow("folder and file not writable: refused")
        << other << 1 << 0444 << "saver" << none << false << true
        << "The folder $FOLDER cannot be written, so $NAME cannot be replaced safely: $NAME "
           "itself cannot be written (Permission denied)";
    QTest::newRow("another owner's read-only file: refused")
        << other << 1 << 0644 << "other" << none << true << true
        << "The owner and group of $NAME could not be kept, so $NAME cannot be replaced "
           "safely: $NAME itself cannot be written (Permission denied)";
    // The file itself could be written, but without a backup a failure part-way could not be
    // undone, so the save has to refuse.
    QTest::newRow("folder not writable, no cache folder either: refused")
        << other << 1 << 0644 << "saver" << none << false << false
        << "The folder $FOLDER cannot be written, so $NAME cannot be replaced safely: no "
           "backup copy could be made in $CACHE (Permission denied)";
}

void SafeSavePosixTest::keeps_identity()
{
    QFETCH(QString, saver);
    QFETCH(int, links);
    QFETCH(int, mode);
    QFETCH(QString, owner);
    QFETCH(QString, attribute);
    QFETCH(bool, folder_writable);
    QFETCH(bool, cache_writable);
    QFETCH(QString, expected);

    // These conditions match the rows that give the file away; the rest of the table also runs
    // without root.
    if (owner != "saver" && !running_as_root())
        QSKIP("giving the file another owner or group needs root");
    if (attribute == "security" && !running_as_root())
        QSKIP("setting a security.* attribute needs root");
    // An empty attribute means that any file system will do; otherwise the scene must live where
    // attributes are kept, or the row would test nothing.
    const QString base = attribute.isEmpty() ? QDir::tempPath() : attribute_capable_base();
    if (base.isEmpty())
        QSKIP("neither the temporary folder nor this one keeps user.* attributes");

    Scene scene(saver == "unprivileged", base);
    const QByteArray old = "the words on disk before the save\n";
    QVERIFY(scene.prepare(folder_writable, cache_writable, old, links));
    const QString path = scene.document();
    if (owner == "other")
        QVERIFY(change_owner(path, OTHER_USER, OTHER_GROUP));
    else if (owner == "other group")
        QVERIFY(change_owner(path, scene.saver_uid(), OTHER_GROUP));
    // Rows without an attribute also end up with the last name here; each use below checks first
    // that the row has one.
    const char *attribute_name = attribute == "user" ? USER_ATTRIBUTE
                                 : attribute == "acl" ? ACL_ATTRIBUTE
                                                      : SECURITY_ATTRIBUTE;
    // Finding a base folder proved only user.* attributes, so a file system without ACLs is
    // noticed here and the row skipped.
    if (attribute == "acl" && !set_attribute(path, ACL_ATTRIBUTE, reading_acl()))
        QSKIP("this file system keeps no POSIX ACLs");
    if (!attribute.isEmpty() && attribute != "acl")
        QVERIFY(set_attribute(path, attribute_name, "kept with the file"));
    // Comes after the attributes, as setting a user.* one needs write permission on the file. For
    // the ACL row chmod changes the ACL's mask through the group bits; 0640 leaves it at read, as
    // it was.
    QVERIFY(change_mode(path, mode));
    // Last step of the setup: from here on the test's own user may be unable to create files in
    // these folders.
    QVERIFY(scene.close_folders());
    const Identity before = identity_of(path);
    // The leading :: reaches the function, which the local string of the same name hides.
    const QByteArray attribute_before = attribute.isEmpty() ? QByteArray()
                                                            : ::attribute(path, attribute_name);
    const QStringList folder_before = entries(scene.folder());

    const QByteArray data = "the new words, longer than the old ones were\n";
    const quillet::WriteResult result = scene.save(data);

    const Identity after = identity_of(path);
    // From here to the attribute check the rules are the same for a new file, an in-place write
    // and a refusal: no stray files, and nothing about the document's identity changed.
    QCOMPARE(entries(scene.folder()), folder_before);
    QCOMPARE(cache_leftovers(scene), QStringList());
    QCOMPARE(after.owner, before.owner);
    QCOMPARE(after.group, before.group);
    QCOMPARE(after.mode, before.mode);
    QCOMPARE(after.links, before.links);
    if (!attribute.isEmpty())
        QCOMPARE(::attribute(path, attribute_name), attribute_before);
    // Any other text in this column is the message of an expected refusal, after which every name
    // must still show the old words.
    if (expected != "replaced" && expected != "in place") {
        QVERIFY(!result.ok);
        QCOMPARE(result.error, expected_text(expected, scene));
        QCOMPARE(after.inode, before.inode);
        for (const QString &name : scene.names(links))
            QCOMPARE(file_bytes(name), old);
        return;
    }
    QVERIFY2(result.ok, qPrintable(result.error));
    for (const QString &name : scene.names(links))
        QCOMPARE(file_bytes(name), data);
    // The inode number shows which way was taken. A new file is written while the old one still
    // exists, so the two cannot share a number.
    if (expected == "in place")
        QCOMPARE(after.inode, before.inode);
    else
        QVERIFY(after.inode != before.inode);
}

// In the first three rows the backup fits under the limit and the write into the document fails,
// so the old content must return. In the last two the backup itself does not fit, so the document
// must not be touched at all.
void SafeSavePosixTest::in_place_failure_keeps_old_content_data()
{
    QTest::addColumn<QString>("saver");
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("folder_writable");
    QTest::addColumn<qsizetype>("old_size");
    QTest::addColumn<qsizetype>("new_size");
    QTest::addColumn<qulonglong>("limit");
    QTest::addColumn<QString>("error");

    const QString put_back = "File too large; the old content was put back";
    // The 3000 old bytes fit under 20000 both as a backup and when put back; the 100000 new ones
    // do not.
    QTest::newRow("hard link, write cut short: put back")
        << "self" << 2 << true << qsizetype(3000) << qsizetype(100'000) << 20'000ULL
        << put_back;
    // The old 4096 bytes fit exactly. The first 4096 new bytes have then overwritten all of them
    // when the last byte fails, so the whole content has to come from the backup.
    QTest::newRow("hard link, cut one byte past the old size: put back")
        << "self" << 2 << true << qsizetype(4096) << qsizetype(4097) << 4'096ULL << put_back;
    QTest::newRow("folder not writable, write cut short: put back")
        << "unprivileged" << 1 << false << qsizetype(3000) << qsizetype(100'000) << 20'000ULL
        << put_back;
    // The new 100 bytes would fit, but the 30000 old ones do not fit into a backup, and without
    // one the save may not begin.
    QTest::newRow("hard link, no room for the backup copy: untouched")
        << "self" << 2 << true << qsizetype(30'000) << qsizetype(100) << 20'000ULL
        << "$NAME has 2 names (hard links), so $NAME cannot be replaced safely: no backup copy "
           "could be made in $FOLDER (File too large)";
    QTest::newRow("folder not writable, no room for the backup copy: untouched")
        << "unprivileged" << 1 << false << qsizetype(30'000) << qsizetype(100) << 20'000ULL
        << "The folder $FOLDER cannot be written, so $NAME cannot be replaced safely: no "
           "backup copy could be made in $CACHE (File too large)";
}

void SafeSavePosixTest::in_place_failure_keeps_old_content()
{
    QFETCH(QString, saver);
    QFETCH(int, links);
    QFETCH(bool, folder_writable);
    QFETCH(qsizetype, old_size);
    QFETCH(qsizetype, new_size);
    QFETCH(qulonglong, limit);
    QFETCH(QString, error);

    Scene scene(saver == "unprivileged");
    QByteArray old = pattern(old_size);
    old.replace('a', 'O');  // unlike the new content at every place it repeats
    QVERIFY(scene.prepare(folder_writable, true, old, links));
    // Set outright, so that the umask of whoever runs the test cannot change what the saver may
    // do.
    QVERIFY(change_mode(scene.document(), 0644));
    QVERIFY(scene.close_folders());
    const Identity before = identity_of(scene.document());
    const QStringList folder_before = entries(scene.folder());

    // The limit covers the backup as well as the document, which is how the last two rows make the
    // backup fail.
    const quillet::WriteResult result = scene.save(pattern(new_size), rlim_t(limit));

    QVERIFY(!result.ok);
    QCOMPARE(result.error, expected_text(error, scene));
    for (const QString &name : scene.names(links))
        QCOMPARE(file_bytes(name), old);
    // Putting the old content back has to happen in the same file, or a second name would no
    // longer share it.
    QCOMPARE(identity_of(scene.document()).inode, before.inode);
    QCOMPARE(entries(scene.folder()), folder_before);
    // Once the old content is back, the backup has done its work and must be gone too.
    QCOMPARE(cache_leftovers(scene), QStringList());
}

// All three carry the exact name of a leftover, so only what they are, or whose they are, can keep
// them from being removed.
void SafeSavePosixTest::leaves_what_is_not_a_leftover_file_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("symlink named like a leftover") << "symlink";
    QTest::newRow("named pipe named like a leftover") << "fifo";
    QTest::newRow("leftover of another user, unreadable to the saver") << "foreign";
}

void SafeSavePosixTest::leaves_what_is_not_a_leftover_file()
{
    QFETCH(QString, kind);
    if (kind == "foreign" && !running_as_root())
        QSKIP("a file the saver may not open needs another owner, which needs root");
    // Only the foreign file needs a saver without root's powers, as root could open it whatever
    // its mode.
    Scene scene(kind == "foreign");
    QVERIFY(scene.prepare(true, true, "old", 1));
    const QString leftover = scene.folder() + QStringLiteral("/.notes.txt.0123abcd.tmp");
    const QString aside = scene.folder() + QStringLiteral("/aside.txt");
    const QByteArray native = QFile::encodeName(leftover);
    if (kind == "symlink") {
        QVERIFY(write_file(aside, "the link's target stays"));
        // The link's text is relative and leads to aside.txt next to it. Both the link and its
        // target must outlast the save.
        QCOMPARE(::symlink("aside.txt", native.constData()), 0);
    } else if (kind == "fifo") {
        // Opening a pipe for reading normally waits for a writer. None exists here, so a save that
        // simply opened it would hang.
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    } else {
        QVERIFY(write_file(leftover, "another user's"));
        // The saver owns the folder and could therefore delete this file without being able to
        // open it, so the permissions alone do not keep it there.
        QVERIFY(change_owner(leftover, OTHER_USER, OTHER_GROUP));
        QVERIFY(change_mode(leftover, 0600));
    }
    const QStringList before = entries(scene.folder());

    const quillet::WriteResult result = scene.save("new");

    // Something that cannot be cleared away must not make the save itself fail.
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(file_bytes(scene.document()), QByteArray("new"));
    QCOMPARE(entries(scene.folder()), before);
    if (kind == "symlink")
        QCOMPARE(file_bytes(aside), QByteArray("the link's target stays"));
}

QTEST_GUILESS_MAIN(SafeSavePosixTest)
#include "test_safe_save_posix.moc"
