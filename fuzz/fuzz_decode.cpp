// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder on arbitrary bytes, whole and in pieces: every piece of output is the editor's
// internal form on its own, all ways of feeding agree, and the result, its code points and
// its replacements are those of the reference decoder.
#include "fuzz_support.h"

#include "document/format/text_format.h"
#include "support/utf8_reference.h"

using namespace quillet;

namespace {

const QByteArray FFFD = QByteArrayLiteral("\xEF\xBF\xBD");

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
    check_same(feed_in_pieces(Utf8Reader(), raw, [&raw] { return raw.size(); }), whole);

    // Split points drawn from the input itself.
    InputSplits splits(raw);
    check_same(feed_in_pieces(Utf8Reader(), raw, [&splits] { return splits.next(); }), whole);

    check_same(feed_in_pieces(Utf8Reader(), raw, [] { return qsizetype(1); }), whole);
    return 0;
}
