// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <functional>
#include <vector>

class QRawFont;

namespace quillet::scintilla_platform {

// Which glyphs of one font face the shaper may change by context: those at which one of the
// face's OpenType substitutions or positionings (or its older kerning table) can act in plain
// text, that is text of the characters `plain` accepts (no combining marks, joiners and the
// like). A glyph outside this set has the same advance wherever it stands in plain text, so
// the advance measured once holds there.
class GlyphCoverage
{
public:
    // The tables as the face holds them; empty ones where it has none.
    struct Tables {
        QByteArray gsub;
        QByteArray gpos;
        QByteArray cmap;
        QByteArray kern;
        bool other_shaping = false; // a shaping table of another kind (AAT): trust nothing
    };

    // Whether two glyphs of the face have the same advance.
    using SameAdvance = std::function<bool(quint32, quint32)>;

    static GlyphCoverage of_face(const QRawFont &face,
                                 const std::function<bool(char32_t)> &plain);
    static GlyphCoverage of_tables(const Tables &tables,
                                   const std::function<bool(char32_t)> &plain,
                                   const SameAdvance &same_advance);

    bool context_free(quint32 glyph) const
    {
        if (m_all)
            return false;
        return glyph >= m_covered.size() || !m_covered[glyph];
    }

private:
    void cover(quint32 glyph);

    std::vector<bool> m_covered;
    bool m_all = false;

    friend class CoverageReader;
};

} // namespace quillet::scintilla_platform
