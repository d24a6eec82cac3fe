// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/text/scintilla_platform/glyph_coverage.h"

#include <QRawFont>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <set>

namespace quillet::scintilla_platform {

namespace {

// Features a shaper applies only when asked, so they never change plain text.
constexpr std::array<const char *, 48> OPTIONAL_FEATURES = {
    "aalt", "afrc", "c2pc", "c2sc", "case", "cpct", "cpsp", "cswh", "dlig", "dnom", "expt",
    "falt", "fwid", "halt", "hist", "hkna", "hlig", "hngl", "hojo", "hwid", "ital", "jalt",
    "jp78", "jp83", "jp90", "jp04", "lfbd", "lnum", "mgrk", "nalt", "nlck", "onum", "opbd",
    "ordn", "ornm", "palt", "pcap", "pkna", "pnum", "pwid", "qwid", "rtbd", "ruby", "salt",
    "sinf", "smcp", "smpl", "swsh",
};
// Searched together with the list above. Each entry needs four characters, as the comparison reads
// four bytes of it.
constexpr std::array<const char *, 20> OPTIONAL_FEATURES_MORE = {
    "sups", "subs", "titl", "tnam", "tnum", "trad", "twid", "unic", "valt", "vert", "vhal",
    "vjmo", "vkna", "vkrn", "vpal", "vrt2", "vrtr", "zero", "size", "numr",
};

// `tag` points at four bytes copied from the font, with no terminating zero, so only comparisons
// of fixed length may be used on it. A tag that begins with ss or cv is decided by its two digits
// alone and never reaches the lists.
bool optional_feature(const char *tag)
{
    const auto same = [tag](const char *other) { return std::memcmp(tag, other, 4) == 0; };
    // Stylistic sets and character variants, ss01..ss20 and cv01..cv99.
    if ((tag[0] == 's' && tag[1] == 's') || (tag[0] == 'c' && tag[1] == 'v'))
        return tag[2] >= '0' && tag[2] <= '9' && tag[3] >= '0' && tag[3] <= '9';
    return std::any_of(OPTIONAL_FEATURES.begin(), OPTIONAL_FEATURES.end(), same)
           || std::any_of(OPTIONAL_FEATURES_MORE.begin(), OPTIONAL_FEATURES_MORE.end(), same);
}

} // namespace

// Reads one GSUB or GPOS table, every offset checked against its end.
class CoverageReader
{
public:
    // The table, the glyph map, the advance test and the result are kept by reference, so all four
    // must outlive the reader. `positioning` tells a GPOS table from a GSUB one, which matters
    // because the same lookup type number means different things in the two.
    CoverageReader(const QByteArray &table, const std::vector<bool> &text_glyphs,
                   const GlyphCoverage::SameAdvance &same_advance, bool positioning,
                   GlyphCoverage &result)
        : m_data(table)
        , m_text_glyphs(text_glyphs)
        , m_same_advance(same_advance)
        , m_positioning(positioning)
        , m_result(result)
    {
    }

    // Gathers the lookups of the features applied unasked into a queue, then works through it.
    // Context rules cover nothing themselves: they add the lookups they call to the same queue,
    // and those mark the glyphs when their turn comes. Results are added to what the GlyphCoverage
    // already holds, so GSUB and GPOS can share one.
    void read()
    {
        // The header is a version of four bytes and three offsets of two. A face without the table
        // gives an empty array, which ends here and covers nothing.
        if (m_data.size() < 10)
            return;
        const quint32 feature_list = u16(6);
        const quint32 lookup_list = u16(8);
        // The four-byte offset at 10 exists from minor version 1 on; in a 1.0 table those bytes
        // belong to something else, so the version is tested before they are read.
        const bool variations = u16(2) >= 1 && m_data.size() >= 14 && u32(10) != 0;
        m_lookup_list = lookup_list;
        const quint32 lookups = u16(lookup_list);
        std::deque<quint32> pending;
        if (variations) {
            // Other feature tables may stand in under conditions: take every lookup.
            for (quint32 i = 0; i < lookups; ++i)
                pending.push_back(i);
        } else {
            const quint32 features = u16(feature_list);
            for (quint32 i = 0; i < features; ++i) {
                // A record is a tag of four bytes and an offset of two, after the list's own
                // count. With the list at 100, record 2 is at 100 + 2 + 12 = 114.
                const quint32 record = feature_list + 2 + i * 6;
                if (!inside(record, 6))
                    break;
                char tag[4];
                std::memcpy(tag, m_data.constData() + record, 4);
                // Skipping a feature does not bar its lookups: one that it shares with a feature
                // applied by default still enters the queue through that one.
                if (optional_feature(tag))
                    continue;
                // The offset counts from the start of the feature list, not from the record. The
                // feature table then has two bytes not needed here, the number of lookups, and
                // their indices.
                const quint32 feature = feature_list + u16(record + 4);
                const quint32 count = u16(feature + 2);
                for (quint32 k = 0; k < count; ++k)
                    pending.push_back(u16(feature + 4 + 2 * k));
            }
        }
        // Context rules may name lookups already read, even the one they belong to. Reading each
        // index once is what makes the loop end, as the queue grows while it is being emptied.
        std::set<quint32> seen;
        while (!pending.empty()) {
            const quint32 index = pending.front();
            pending.pop_front();
            // An index past the lookup list comes from a damaged table and is dropped before it is
            // used to find an offset.
            if (index >= lookups || !seen.insert(index).second)
                continue;
            // Offsets nest: the lookup's counts from the lookup list, and each subtable's from its
            // lookup.
            const quint32 lookup = lookup_list + u16(lookup_list + 2 + 2 * index);
            const quint32 type = u16(lookup);
            const quint32 subtables = u16(lookup + 4);
            for (quint32 s = 0; s < subtables; ++s)
                read_subtable(type, lookup + u16(lookup + 6 + 2 * s), pending);
        }
    }

private:
    bool inside(quint32 offset, quint32 length) const
    {
        return offset + length <= quint32(m_data.size());
    }
    // Gives 0 when inside() refuses the offset, so a count that is cut off reads as no entries,
    // and the loops that use it simply do not run.
    quint32 u16(quint32 offset) const
    {
        return inside(offset, 2) ? qFromBigEndian<quint16>(m_data.constData() + offset) : 0;
    }
    quint32 u32(quint32 offset) const
    {
        return inside(offset, 4) ? qFromBigEndian<quint32>(m_data.constData() + offset) : 0;
    }

    // Calls visit(glyph, coverage index) for each glyph a coverage table holds.
    template<typename Visit>
    void each_covered(quint32 coverage, Visit &&visit) const
    {
        const quint32 format = u16(coverage);
        const quint32 count = u16(coverage + 2);
        // Format 1 lists glyphs one by one, and a glyph's place in the list is its coverage index.
        // The bounds test in the loop stops a count larger than the table from producing a run of
        // zero glyphs.
        if (format == 1) {
            for (quint32 i = 0; i < count && inside(coverage + 4 + 2 * i, 2); ++i)
                visit(u16(coverage + 4 + 2 * i), i);
        } else if (format == 2) {
            // Format 2 holds ranges, each with the coverage index of its first glyph. A range 40
            // to 42 with index 5 visits (40, 5), (41, 6) and (42, 7). Any format but these two
            // visits nothing.
            for (quint32 i = 0; i < count && inside(coverage + 4 + 6 * i, 6); ++i) {
                const quint32 first = u16(coverage + 4 + 6 * i);
                const quint32 last = u16(coverage + 6 + 6 * i);
                const quint32 index = u16(coverage + 8 + 6 * i);
                // The counter is wider than the 16-bit glyph numbers, so a range that ends at
                // 65535 still ends.
                for (quint32 glyph = first; glyph <= last; ++glyph)
                    visit(glyph, index + glyph - first);
            }
        }
    }

    // For lookups whose effect is not looked into: every glyph they can start at is taken to
    // change.
    void cover_all_of(quint32 coverage)
    {
        each_covered(coverage, [this](quint32 glyph, quint32) { m_result.cover(glyph); });
    }

    // Whether plain text (no combining marks, joiners or the like) can hold the glyph: the
    // glyph of a plain character in the face's character map.
    bool in_text(quint32 glyph) const
    {
        // With no usable character map, every glyph is taken as possible in plain text, which can
        // only cover more glyphs. With a map, a glyph beyond its end was never noted and is not in
        // text.
        return glyph < m_text_glyphs.size() ? bool(m_text_glyphs[glyph]) : m_text_glyphs.empty();
    }

    // Whether a coverage holds no glyph of plain text: a context needing one of its glyphs
    // never matches plain text.
    bool outside_text(quint32 coverage) const
    {
        // An empty coverage leaves this false, so the result is true: an item with nothing to
        // match cannot match plain text either.
        bool any = false;
        each_covered(coverage, [&](quint32 glyph, quint32) { any = any || in_text(glyph); });
        return !any;
    }

    // A record is a position in the matched sequence and a lookup index, two bytes each; only the
    // index is read. The nested lookup is thus taken to act on its whole coverage, not just on the
    // glyph at that position, which covers more rather than less.
    void add_nested(quint32 records, quint32 count, std::deque<quint32> &pending) const
    {
        for (quint32 i = 0; i < count; ++i)
            pending.push_back(u16(records + 4 * i + 2));
    }

    // Whether a class holds no glyph of plain text (class 0, every glyph not listed, always
    // may).
    bool class_outside_text(quint32 class_def, quint32 value) const
    {
        // Without a class table nothing is known about the item, so it cannot be used to rule the
        // rule out.
        if (value == 0 || class_def == 0)
            return false;
        const quint32 format = u16(class_def);
        // Stays true when no glyph is listed under the class, as such a class matches nothing.
        bool all = true;
        // Format 1 gives one class per glyph, counted from a first glyph. With start 10 and
        // classes 1, 2, 1, only glyph 11 is tested for class 2.
        if (format == 1) {
            const quint32 start = u16(class_def + 2);
            const quint32 count = u16(class_def + 4);
            for (quint32 i = 0; i < count && all; ++i) {
                if (u16(class_def + 6 + 2 * i) == value)
                    all = !in_text(start + i);
            }
        } else if (format == 2) {
            // Format 2 holds records of first glyph, last glyph and class. A class may be spread
            // over several records, so the search goes on until one of its glyphs is found in
            // text.
            const quint32 count = u16(class_def + 2);
            for (quint32 i = 0; i < count && all; ++i) {
                const quint32 record = class_def + 4 + 6 * i;
                if (u16(record + 4) != value)
                    continue;
                for (quint32 glyph = u16(record); glyph <= u16(record + 2) && all; ++glyph)
                    all = !in_text(glyph);
            }
        } else {
            // An unknown format proves nothing, so the class is taken as one that may match.
            return false;
        }
        return all;
    }

    // What every kind of context rule holds: its backtrack, input and lookahead items
    // (chained rules) or its input items alone, then the lookups it applies where it matches.
    // `fits(at, count, part)` says whether the `count` items at `at` can all match plain
    // text; a rule of sequences names its first input glyph in its coverage, not among them.
    template<typename Fits>
    void read_rule(quint32 at, bool chained, bool first_in_coverage, Fits &&fits,
                   std::deque<quint32> &pending) const
    {
        // One item that cannot be plain text is enough to rule out the whole rule, whichever part
        // it stands in.
        bool can_match = true;
        const auto items = [&](quint32 count, int part) {
            // The stored count includes the first input glyph, though it is not stored among the
            // items. The test for zero keeps a damaged count from wrapping round to a huge one.
            if (part == 1 && first_in_coverage && count > 0)
                --count;
            // The items have to be tested before `at` moves past them.
            can_match = fits(at, count, part) && can_match;
            at += 2 * count;
        };
        quint32 records;
        // In a chained rule each count stands right before its own items. With one backtrack, two
        // input and one lookahead glyph, the first input glyph being left out, the lookup records
        // begin 14 bytes into the rule: four counts and three items of two bytes each.
        if (chained) {
            for (int part = 0; part < 3; ++part) {
                const quint32 count = u16(at);
                at += 2;
                items(count, part);
            }
            records = u16(at);
            at += 2;
        } else {
            // In a plain rule both counts come first and the input items follow them.
            const quint32 count = u16(at);
            records = u16(at + 2);
            at += 4;
            items(count, 1);
        }
        // Dropping rules that cannot match keeps their lookups from covering ordinary letters,
        // unless another rule or feature reaches the same lookup.
        if (can_match)
            add_nested(at, records, pending);
    }

    // A rule of glyph sequences (context format 1, chained format 1), or of classes (format
    // 2, with the class definitions of its backtrack, input and lookahead).
    void read_sequence_rule(quint32 rule, bool chained, const quint32 *class_defs,
                            std::deque<quint32> &pending) const
    {
        // Without class definitions an item is a glyph number; with them it is a class, looked up
        // in the table of its own part. The first input glyph is not tested, so a rule may be kept
        // though that glyph never occurs in plain text.
        const auto fits = [&](quint32 at, quint32 count, int part) {
            for (quint32 i = 0; i < count; ++i) {
                const quint32 item = u16(at + 2 * i);
                if (class_defs ? class_outside_text(class_defs[part], item) : !in_text(item))
                    return false;
            }
            return true;
        };
        read_rule(rule, chained, true, fits, pending);
    }

    void read_rule_sets(quint32 subtable, quint32 sets_at, bool chained,
                        const quint32 *class_defs, std::deque<quint32> &pending) const
    {
        const quint32 sets = u16(sets_at);
        for (quint32 i = 0; i < sets; ++i) {
            // An offset of zero means that no rule starts with this glyph or class. Followed as an
            // offset, it would read the subtable's own header as a set of rules.
            const quint32 set_offset = u16(sets_at + 2 + 2 * i);
            if (set_offset == 0)
                continue;
            const quint32 set = subtable + set_offset;
            const quint32 rules = u16(set);
            for (quint32 r = 0; r < rules; ++r)
                read_sequence_rule(set + u16(set + 2 + 2 * r), chained, class_defs, pending);
        }
    }

    // Formats 1 and 2 keep their rules in sets and differ in whether items are glyphs or classes;
    // format 3 is a single rule. The coverage of formats 1 and 2 is not read, since the nested
    // lookups bring their own.
    void read_context(quint32 subtable, bool chained, std::deque<quint32> &pending) const
    {
        const quint32 format = u16(subtable);
        if (format == 1) {
            read_rule_sets(subtable, subtable + 4, chained, nullptr, pending);
        } else if (format == 2) {
            // A zero offset must stay zero, as class_outside_text() takes that to mean there is no
            // table; adding the subtable's position would hide it.
            const auto offset = [&](quint32 at) { return at ? subtable + at : 0; };
            quint32 class_defs[3];
            if (chained) {
                // A chained subtable has three class tables, with their offsets at 4, 6 and 8, so
                // its sets begin at 10. A plain one has the input classes alone, at 4, and its
                // sets begin at 6.
                for (int part = 0; part < 3; ++part)
                    class_defs[part] = offset(u16(subtable + 4 + 2 * quint32(part)));
            } else {
                class_defs[0] = class_defs[2] = 0;
                class_defs[1] = offset(u16(subtable + 4));
            }
            read_rule_sets(subtable, subtable + (chained ? 10 : 6), chained, class_defs, pending);
        } else if (format == 3) {
            // A coverage for each item.
            const auto fits = [&](quint32 at, quint32 count, int) {
                for (quint32 i = 0; i < count; ++i) {
                    if (outside_text(subtable + u16(at + 2 * i)))
                        return false;
                }
                return true;
            };
            // The rule starts right after the format number. Here the first input item has a
            // coverage of its own in the list, so none is left out of the count.
            read_rule(subtable + 2, chained, false, fits, pending);
        }
    }

    void read_subtable(quint32 type, quint32 subtable, std::deque<quint32> &pending)
    {
        const quint32 extension = m_positioning ? 9 : 7;
        // An extension wraps a subtable of another type that lies beyond the reach of a 16-bit
        // offset: it names the real type and gives a 32-bit offset from itself. It has to be told
        // apart by table first, as type 7 is an extension in GSUB but a context in GPOS.
        if (type == extension) {
            read_subtable(u16(subtable + 2), subtable + u32(subtable + 4), pending);
            return;
        }
        const bool context = m_positioning ? type == 7 : type == 5;
        const bool chained = m_positioning ? type == 8 : type == 6;
        if (context || chained) {
            read_context(subtable, chained, pending);
            return;
        }
        // Mark attachment moves marks alone; the glyphs they attach to keep their advances.
        if (m_positioning && type >= 4 && type <= 6)
            return;
        // A glyph swapped for one as wide (a dotless i before an accent) moves nothing.
        if (!m_positioning && type == 1) {
            // Format 1 adds one number to each glyph, modulo 65536: glyph 5 with delta 65534
            // becomes 3. Format 2 lists the replacements in coverage order, which is why
            // each_covered() passes the index too.
            const quint32 format = u16(subtable);
            const quint32 delta = u16(subtable + 4);
            each_covered(subtable + u16(subtable + 2), [&](quint32 glyph, quint32 index) {
                const quint32 other = format == 1 ? (glyph + delta) & 0xFFFF
                                                  : u16(subtable + 6 + 2 * index);
                if (!m_same_advance(glyph, other))
                    m_result.cover(glyph);
            });
            return;
        }
        // The types left, among them ligatures and pair kerning, all keep the offset of their
        // coverage at byte 2.
        cover_all_of(subtable + u16(subtable + 2));
    }

    const QByteArray &m_data;
    const std::vector<bool> &m_text_glyphs; // empty when the face has no usable map
    const GlyphCoverage::SameAdvance &m_same_advance;
    bool m_positioning;
    GlyphCoverage &m_result;
    quint32 m_lookup_list = 0;
};

namespace {

// Covers the left glyph of every kerning pair. `all` is set when the table has a form that is not
// read here; the caller must then treat every glyph as depending on its context.
void read_kern(const QByteArray &kern, const std::function<void(quint32)> &cover, bool &all)
{
    const auto u16 = [&kern](quint32 offset) -> quint32 {
        return offset + 2 <= quint32(kern.size()) ? qFromBigEndian<quint16>(kern.constData() + offset)
                                                  : 0;
    };
    if (kern.size() < 4)
        return;
    if (u16(0) != 0) { // Apple's version of the table
        all = true;
        return;
    }
    const quint32 tables = u16(2);
    quint32 at = 4;
    for (quint32 t = 0; t < tables && at + 6 <= quint32(kern.size()); ++t) {
        const quint32 length = u16(at + 2);
        const quint32 format = u16(at + 4) >> 8;
        // The high byte of the coverage field is the format. Only format 0, a plain list of pairs,
        // is read.
        if (format != 0) {
            all = true;
            return;
        }
        const quint32 pairs = u16(at + 6);
        // The pairs start after a header of 14 bytes and take six each: left glyph, right glyph,
        // adjustment.
        for (quint32 p = 0; p < pairs; ++p)
            cover(u16(at + 14 + 6 * p));
        // A length of zero would leave `at` where it is and read the same subtable again.
        if (length == 0)
            break;
        at += length;
    }
}

} // namespace

// The glyphs that plain characters map to in the face's character map (format 4 or 12).
std::vector<bool> text_glyphs(const QByteArray &cmap, const std::function<bool(char32_t)> &plain)
{
    const auto u16 = [&cmap](quint32 offset) -> quint32 {
        return offset + 2 <= quint32(cmap.size()) ? qFromBigEndian<quint16>(cmap.constData() + offset)
                                                  : 0;
    };
    const auto u32 = [&cmap](quint32 offset) -> quint32 {
        return offset + 4 <= quint32(cmap.size()) ? qFromBigEndian<quint32>(cmap.constData() + offset)
                                                  : 0;
    };
    // Picks the best Unicode subtable first and reads only that one. On equal rank the first
    // stays, as the comparison is strict.
    quint32 best = 0;
    int best_rank = 0;
    const quint32 count = u16(2);
    for (quint32 i = 0; i < count; ++i) {
        const quint32 record = 4 + 8 * i;
        const quint32 platform = u16(record);
        const quint32 encoding = u16(record + 2);
        const quint32 subtable = u32(record + 4);
        const quint32 format = u16(subtable);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        // Format 12 is preferred because it reaches characters beyond U+FFFF, which format 4
        // cannot. Rank 0 is never chosen, and if nothing better turns up the returned map is
        // empty, which in_text() takes to mean that any glyph may occur.
        const int rank = !unicode ? 0 : format == 12 ? 2 : format == 4 ? 1 : 0;
        if (rank > best_rank) {
            best_rank = rank;
            best = subtable;
        }
    }
    std::vector<bool> glyphs;
    const auto note = [&](char32_t c, quint32 glyph) {
        // Glyph 0 stands for a missing character, so it says nothing about what the face can show.
        if (glyph == 0 || !plain(c))
            return;
        if (glyph >= glyphs.size())
            glyphs.resize(glyph + 1, false);
        glyphs[glyph] = true;
    };
    if (best_rank == 2) {
        const quint32 groups = u32(best + 12);
        for (quint32 g = 0; g < groups; ++g) {
            // A group is its first character, last character and first glyph, four bytes each;
            // glyph numbers run on in step with the characters.
            const quint32 group = best + 16 + 12 * g;
            const quint32 first = u32(group);
            // Cut at the last Unicode code point, so a damaged end cannot send the loop through
            // the whole 32-bit range.
            const quint32 last = std::min<quint32>(u32(group + 4), 0x10FFFF);
            const quint32 glyph = u32(group + 8);
            for (quint32 c = first; c <= last && c >= first; ++c)
                note(c, glyph + (c - first));
        }
    } else if (best_rank == 1) {
        // The table stores twice the number of segments. Four parallel arrays follow, with two
        // bytes of padding after the first. With three segments the ends are at 14, the starts at
        // 22, the deltas at 28 and the range offsets at 34, all counted from the subtable.
        const quint32 segments = u16(best + 6) / 2;
        const quint32 ends = best + 14;
        const quint32 starts = ends + 2 * segments + 2;
        const quint32 deltas = starts + 2 * segments;
        const quint32 ranges = deltas + 2 * segments;
        for (quint32 s = 0; s < segments; ++s) {
            const quint32 first = u16(starts + 2 * s);
            const quint32 last = u16(ends + 2 * s);
            const quint32 delta = u16(deltas + 2 * s);
            const quint32 range = u16(ranges + 2 * s);
            // U+FFFF only closes the segment list and is no character to note.
            for (quint32 c = first; c <= last && c != 0xFFFF; ++c) {
                quint32 glyph;
                if (range == 0) {
                    // The sum wraps at 65536, which lets a delta lower the number: character 65
                    // with delta 65500 gives glyph 29.
                    glyph = (c + delta) & 0xFFFF;
                } else {
                    // The range offset counts from the place where it is stored itself. For
                    // segment 1 with offset 4 and the third character of the segment, the glyph is
                    // read at ranges + 2 + 4 + 4.
                    glyph = u16(ranges + 2 * s + range + 2 * (c - first));
                    // A zero found in the array means no glyph and must stay zero; the delta would
                    // turn it into a real one.
                    if (glyph != 0)
                        glyph = (glyph + delta) & 0xFFFF;
                }
                note(c, glyph);
            }
        }
    }
    return glyphs;
}

// The vector grows only as far as the highest covered glyph; context_free() takes those beyond its
// end as not covered.
void GlyphCoverage::cover(quint32 glyph)
{
    if (glyph >= m_covered.size())
        m_covered.resize(glyph + 1, false);
    m_covered[glyph] = true;
}

GlyphCoverage GlyphCoverage::of_tables(const Tables &tables,
                                       const std::function<bool(char32_t)> &plain,
                                       const SameAdvance &same_advance)
{
    GlyphCoverage result;
    // With such a table the shaper may work by rules that are not read here, so the tables below
    // could not prove any glyph free of context.
    if (tables.other_shaping) {
        result.m_all = true;
        return result;
    }
    // The character map is read first because both readers need it to leave out rules that plain
    // text cannot trigger.
    const std::vector<bool> glyphs = text_glyphs(tables.cmap, plain);
    CoverageReader(tables.gsub, glyphs, same_advance, false, result).read();
    CoverageReader(tables.gpos, glyphs, same_advance, true, result).read();
    bool all = false;
    read_kern(tables.kern, [&result](quint32 glyph) { result.cover(glyph); }, all);
    result.m_all = all;
    return result;
}

GlyphCoverage GlyphCoverage::of_face(const QRawFont &face,
                                     const std::function<bool(char32_t)> &plain)
{
    Tables tables;
    tables.gsub = face.fontTable("GSUB");
    tables.gpos = face.fontTable("GPOS");
    tables.cmap = face.fontTable("cmap");
    tables.kern = face.fontTable("kern");
    // Only whether these tables exist matters, not what is in them; a table the face lacks comes
    // back empty.
    tables.other_shaping = !face.fontTable("morx").isEmpty() || !face.fontTable("mort").isEmpty()
                           || !face.fontTable("kerx").isEmpty();
    // Hinted and unhinted alike, as the shaper may use either.
    const SameAdvance same_advance = [&face](quint32 a, quint32 b) {
        const QList<quint32> glyphs{a, b};
        for (const auto flags : {QRawFont::SeparateAdvances, QRawFont::UseDesignMetrics}) {
            const QList<QPointF> advances = face.advancesForGlyphIndexes(glyphs, flags);
            // A failed measurement counts as a difference, so the glyph is covered and not
            // trusted.
            if (advances.size() != 2 || advances[0] != advances[1])
                return false;
        }
        return true;
    };
    return of_tables(tables, plain, same_advance);
}

} // namespace quillet::scintilla_platform
