// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/file_helpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

namespace {

constexpr qsizetype CLASSIC_PATH_LIMIT = 260;

} // namespace

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString &root)
{
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(root).relativeFilePath(it.next());
    names.sort();
    return names;
}

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

QString non_ascii_name()
{
    return QStringLiteral("Grüße – Привет – 日本語 ✓.txt");
}

QString long_path(const QString &root, const QString &name)
{
    QString folder = root;
    const QString step = QStringLiteral("a folder with a rather long name of fifty letters");
    while (folder.size() + 1 + name.size() <= CLASSIC_PATH_LIMIT + 20)
        folder += u'/' + step;
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

QString system_words(const char *posix, const char *windows)
{
#ifdef Q_OS_WIN
    Q_UNUSED(posix);
    return QString::fromUtf8(windows);
#else
    Q_UNUSED(windows);
    return QString::fromUtf8(posix);
#endif
}

QByteArray joined(const quillet::ReadResult &result)
{
    QByteArray out;
    for (const QByteArray &chunk : result.chunks)
        out += chunk;
    return out;
}

void verify_refused(const quillet::ReadResult &result, const QString &error_start)
{
    QVERIFY(!result.ok);
    QVERIFY2(result.error.startsWith(error_start), qPrintable(result.error));
    QVERIFY(result.chunks.empty());
    QCOMPARE(result.bytes, qint64(0));
}
