// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_support.h"

#include "support/utf8_reference.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void fuzz_failed(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

bool is_internal_text(QByteArrayView text)
{
    return count_well_formed(text) >= 0
        && (text.isEmpty() || std::memchr(text.data(), '\r', size_t(text.size())) == nullptr);
}

QByteArray input_bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

QString scratch_folder()
{
    static QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a scratch folder: %s\n",
                     qPrintable(folder.errorString()));
        std::abort();
    }
    return folder.path();
}
