// SPDX-License-Identifier: GPL-3.0-or-later
// The search engine over any pattern, options and text the editor can hold: no crash, every
// match inside the text and on character boundaries, the walk ends and finds what RE2 finds
// by itself, and the count (of the text whole or in two pieces), the ranks, the backward walk
// and Replace All agree with it.
#include "fuzz_support.h"

#include "document/format/text_format.h"
#include "search/search.h"

#include <re2/re2.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

using namespace quillet;
using namespace quillet::search;

namespace {

bool on_boundary(std::string_view text, qint64 at)
{
    return at == qint64(text.size()) || (static_cast<unsigned char>(text[size_t(at)]) & 0xC0) != 0x80;
}

qint64 next_boundary(std::string_view text, qint64 at)
{
    do
        ++at;
    while (at < qint64(text.size()) && !on_boundary(text, at));
    return at;
}

// RE2 itself, searched from each place the walk goes on from: the walk's matches are its
// leftmost ones, past empty ones inside a character, however the engine got to them.
void check_against_re2(const QString &pattern, const Options &options, std::string_view text,
                       const std::vector<Match> &walk)
{
    RE2::Options re2_options;
    re2_options.set_case_sensitive(options.match_case);
    re2_options.set_log_errors(false);
    const RE2 reference("(?m)" + pattern.toStdString(), re2_options);
    FUZZ_CHECK(reference.ok());
    const re2::StringPiece piece(text.data(), text.size());
    qint64 at = 0;
    size_t next = 0;
    while (at <= qint64(text.size())) {
        re2::StringPiece found;
        if (!reference.Match(piece, size_t(at), text.size(), RE2::UNANCHORED, &found, 1))
            break;
        const qint64 start = found.data() - text.data();
        if (!on_boundary(text, start)) {
            at = next_boundary(text, start);
            continue;
        }
        FUZZ_CHECK(next < walk.size() && walk[next].start == start
                   && walk[next].end == start + qint64(found.size()));
        at = found.empty() ? next_boundary(text, start) : walk[next].end;
        ++next;
    }
    FUZZ_CHECK(next == walk.size());
}

} // namespace

// The input: one byte of options (its upper bits place a split of the text), one of the
// pattern's length, the pattern, then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const Options options{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0};
    const size_t pattern_size = std::min<size_t>(data[1], size - 2);
    const QString pattern_text = QString::fromUtf8(
        reinterpret_cast<const char *>(data + 2), qsizetype(pattern_size));
    const QByteArray decoded = decode_text_file(input_bytes(data + 2 + pattern_size,
                                                            size - 2 - pattern_size));
    const std::string_view text(decoded.constData(), size_t(decoded.size()));

    const Pattern pattern(pattern_text, options);
    FUZZ_CHECK(pattern.valid() != !pattern.error().isEmpty());
    std::vector<Match> walk;
    qint64 from = 0;
    while (const std::optional<Match> match = pattern.next(text, from)) {
        FUZZ_CHECK(match->start >= from && match->start <= match->end);
        FUZZ_CHECK(match->end <= qint64(text.size()));
        FUZZ_CHECK(on_boundary(text, match->start) && on_boundary(text, match->end));
        walk.push_back(*match);
        FUZZ_CHECK(walk.size() <= text.size() + 1); // the walk ends
        from = match->end > match->start ? match->end : match->start + 1;
    }
    if (!pattern.valid() || pattern.empty())
        FUZZ_CHECK(walk.empty());
    else if (options.regex && !options.whole_word)
        check_against_re2(pattern_text, options, text, walk);

    const std::atomic<bool> never{false};
    const std::optional<Tally> tally = count(pattern, text, never);
    FUZZ_CHECK(tally && tally->total() == qint64(walk.size()));
    for (size_t i = 0; i < walk.size(); i += 1 + walk.size() / 16)
        FUZZ_CHECK(tally->rank(pattern, text, walk[i].start) == qint64(i + 1));

    // A literal's count of the text in two pieces, split where the options byte says.
    if (pattern.fixed_length()) {
        const size_t split = text.size() * (data[0] >> 3) / 31;
        const std::optional<Tally> pieces =
            count(pattern, text.substr(0, split), text.substr(split), never);
        FUZZ_CHECK(pieces && pieces->total() == qint64(walk.size()));
        for (size_t i = 0; i < walk.size(); i += 1 + walk.size() / 16)
            FUZZ_CHECK(pieces->rank(pattern, text, walk[i].start) == qint64(i + 1));
    }

    // Backward from the end: the same matches in reverse (a text this short is one window).
    size_t back = walk.size();
    qint64 before = qint64(text.size()) + 1;
    while (const std::optional<Match> match = pattern.previous(text, before)) {
        FUZZ_CHECK(back > 0 && *match == walk[back - 1]);
        --back;
        before = match->start;
    }
    FUZZ_CHECK(back == 0);

    const Replaced replaced = replace_all(pattern, text, "<\\0>", qint64(text.size()) / 2);
    FUZZ_CHECK(replaced.count == qint64(walk.size()));
    if (!walk.empty()) {
        FUZZ_CHECK(replaced.start == walk.front().start && replaced.end == walk.back().end);
        const qint64 new_size = qint64(text.size()) - (replaced.end - replaced.start)
                                + qint64(replaced.text.size());
        FUZZ_CHECK(replaced.position >= 0 && replaced.position <= new_size);
        FUZZ_CHECK(is_internal_text(QByteArrayView(replaced.text.data(),
                                                   qsizetype(replaced.text.size()))));
    }
    return 0;
}
