// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder on arbitrary bytes, whole and in pieces: every piece of output is the editor's
// internal form on its own, all ways of feeding agree, and the result, its code points and
// its replacements are those of the reference decoder.
#include "fuzz_support.h"

#include "document/format/text_format.h"
#include "support/utf8_reference.h"

#include <cstring>
#include <functional>
#include <memory>

using namespace quillet;

namespace {

const QByteArray FFFD = QByteArrayLiteral("\xEF\xBF\xBD");

// Mostly short pieces, which cut sequences and CR LF pairs; now and then a longer one, which
// reaches the word-at-a-time paths. Empty pieces are fed too.
qsizetype piece_length(uchar control)
{
    constexpr uchar LONG_PIECES = 0xE0;
    constexpr qsizetype LONG_PIECE_STEP = 37;
    if (control < LONG_PIECES)
        return control % 7;
    return (control - LONG_PIECES + 1) * LONG_PIECE_STEP;
}

struct Fed {
    QByteArray text;
    qint64 code_points = 0;
    qint64 replacements = 0;
};

// Feeds raw in the pieces that next_length gives; 0 feeds an empty piece and then one byte.
Fed feed_in_pieces(const QByteArray &raw, const std::function<qsizetype()> &next_length)
{
    Utf8Reader reader;
    Fed fed;
    qsizetype at = 0;
    while (at < raw.size()) {
        qsizetype length = qMin(next_length(), raw.size() - at);
        if (length == 0) {
            FUZZ_CHECK(reader.feed(QByteArray()).isEmpty());
            length = 1;
        }
        // A buffer of the piece's own size, so that the sanitizer catches a read past it.
        const std::unique_ptr<char[]> bytes(new char[size_t(length)]);
        std::memcpy(bytes.get(), raw.constData() + at, size_t(length));
        const QByteArray piece = reader.feed(QByteArray::fromRawData(bytes.get(), length));
        // The editor hands each piece to the widget as it comes.
        FUZZ_CHECK(is_internal_text(piece));
        fed.text.append(piece.constData(), piece.size());  // a copy: piece may share bytes
        at += length;
    }
    const QByteArray last = reader.finish();
    FUZZ_CHECK(is_internal_text(last));
    fed.text += last;
    fed.code_points = reader.code_points();
    fed.replacements = reader.replacements();
    return fed;
}

void check_same(const Fed &fed, const Fed &whole)
{
    FUZZ_CHECK(fed.text == whole.text);
    FUZZ_CHECK(fed.code_points == whole.code_points);
    FUZZ_CHECK(fed.replacements == whole.replacements);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray raw = input_bytes(data, size);

    qint64 expected_replacements = -1;
    const QByteArray expected = reference_decode(raw, &expected_replacements);

    Fed whole;
    whole.text = decode_text_file(raw, &whole.code_points, &whole.replacements);
    FUZZ_CHECK(is_internal_text(whole.text));
    FUZZ_CHECK(whole.code_points == count_well_formed(whole.text));
    FUZZ_CHECK(whole.code_points == count_code_points(whole.text.constData(),
                                                      whole.text.size()));
    // A U+FFFD already in the input is well-formed and stays; every other one is a repair.
    FUZZ_CHECK(whole.replacements == whole.text.count(FFFD) - raw.count(FFFD));
    FUZZ_CHECK(whole.replacements == expected_replacements);
    FUZZ_CHECK(whole.text == expected);
    FUZZ_CHECK(decode_text_file(whole.text) == whole.text);

    // One piece, through the path that may hand the input's own buffer back.
    check_same(feed_in_pieces(raw, [&raw] { return raw.size(); }), whole);

    // Split points drawn from the input itself, read from its end backwards.
    qsizetype control = raw.size();
    check_same(feed_in_pieces(raw, [&] {
                   control = control > 0 ? control - 1 : raw.size() - 1;
                   return piece_length(uchar(raw[control]));
               }),
               whole);

    check_same(feed_in_pieces(raw, [] { return qsizetype(1); }), whole);
    return 0;
}
