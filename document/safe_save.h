// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

namespace quillet {

struct WriteResult {
    bool ok = false;
    QString error;  // the system's own words when !ok, e.g. "No space left on device"
};

// Replaces the file at `path` with exactly `data`, so that the old content survives any
// failure: the bytes go to a new file beside the (symlink-resolved) target, which is renamed
// over it only once everything is on disk. Keeps the old file's mode and, where allowed, its
// owner and group; a new file gets 0666 & ~umask.
WriteResult write_file_atomically(const QString &path, QByteArrayView data);

} // namespace quillet
