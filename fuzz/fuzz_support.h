// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>

// What the fuzz targets share: how a check fails, what the editor's text must look like, and
// a folder for the files they write.

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

// Stops the run as a crash, so that libFuzzer keeps the input that caused it.
[[noreturn]] void fuzz_failed(const char *what, const char *file, int line);
#define FUZZ_CHECK(condition) \
    ((condition) ? void() : fuzz_failed(#condition, __FILE__, __LINE__))

// The editor's internal form: well-formed UTF-8 with LF line ends only.
bool is_internal_text(QByteArrayView text);

// The input over libFuzzer's own buffer, which ends exactly where the input does, so that the
// sanitizer catches a read past it; valid only during the call.
QByteArray input_bytes(const std::uint8_t *data, std::size_t size);

// A folder of this process's own, removed at its normal end; the run puts it on a memory file
// system (TMPDIR), where a save's fsync costs nothing.
QString scratch_folder();
