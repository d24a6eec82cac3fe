// SPDX-License-Identifier: GPL-3.0-or-later
// Saves one file the way the editor does, for tests that need the save to run as another
// user (started through setpriv when they run as root) or under a file-size limit.
// Usage: quillet_save_helper TARGET CONTENT_FILE [SIZE_LIMIT]
// Prints "saved" or the error, and exits 0 when saved, 1 when refused, 2 when it could not
// start the save at all.
#include "platform/file_io.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: quillet_save_helper TARGET CONTENT_FILE [SIZE_LIMIT]\n");
        return 2;
    }
    QFile content(QFile::decodeName(argv[2]));
    if (!content.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    const QByteArray data = content.readAll();
    if (argc == 4) {
        quillet::ignore_file_size_signal();
        const rlim_t limit = rlim_t(std::strtoull(argv[3], nullptr, 10));
        const rlimit cap {limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) {
            std::perror("setrlimit");
            return 2;
        }
    }
    const quillet::WriteResult result =
        quillet::write_file_atomically(QFile::decodeName(argv[1]), data);
    std::printf("%s", result.ok ? "saved" : result.error.toUtf8().constData());
    return result.ok ? 0 : 1;
}
