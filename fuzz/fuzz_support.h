// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

// What the fuzz targets share: how a check fails, what the editor's text must look like, how
// to feed a decoder in pieces, and a folder for the files they write.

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

// Piece lengths drawn from the input itself, read from its end backwards: mostly short pieces
// (below `short_limit`, empty ones among them), which cut characters and CR LF pairs; now and
// then a longer one, which reaches the word-at-a-time paths.
class InputSplits {
public:
    explicit InputSplits(QByteArrayView input, int short_limit = 7);
    qsizetype next();

private:
    QByteArrayView m_input;
    int m_short_limit;
    qsizetype m_at;
};

// What a decoder gave for all the pieces it was fed.
struct Fed {
    QByteArray text;
    qint64 code_points = 0;
    qint64 replacements = 0;
};

void check_same(const Fed &fed, const Fed &whole);

// Feeds raw to `decoder` in the pieces that next_length gives; 0 feeds an empty piece and
// then one byte. Each piece's output must be the internal form on its own, since the editor
// hands each to the widget as it comes.
template <class Decoder>
Fed feed_in_pieces(Decoder decoder, const QByteArray &raw,
                   const std::function<qsizetype()> &next_length)
{
    Fed fed;
    qsizetype at = 0;
    while (at < raw.size()) {
        qsizetype length = qMin(next_length(), raw.size() - at);
        if (length == 0) {
            FUZZ_CHECK(decoder.feed(QByteArray()).isEmpty());
            length = 1;
        }
        // A buffer of the piece's own size, so that the sanitizer catches a read past it.
        const std::unique_ptr<char[]> bytes(new char[size_t(length)]);
        std::memcpy(bytes.get(), raw.constData() + at, size_t(length));
        const QByteArray piece = decoder.feed(QByteArray::fromRawData(bytes.get(), length));
        FUZZ_CHECK(is_internal_text(piece));
        fed.text.append(piece.constData(), piece.size());  // a copy: piece may share bytes
        at += length;
    }
    const QByteArray last = decoder.finish();
    FUZZ_CHECK(is_internal_text(last));
    fed.text += last;
    fed.code_points = decoder.code_points();
    fed.replacements = decoder.replacements();
    return fed;
}
