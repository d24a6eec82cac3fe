// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quillet::scintilla_platform {

class AdvanceTable;

// A font as Scintilla asks for it: enough to make an independent QFont on any thread.
struct FontRequest {
    QString family;
    double point_size = 10;
    int weight = QFont::Normal;
    bool italic = false;
    QFont::StyleStrategy strategy = QFont::PreferDefault;

    // A QFont sharing no state with any other: QFont and QTextLayout are reentrant, not
    // thread-safe, so each thread measures with a font of its own.
    QFont make() const;
};

// Measures text in one font at one resolution, from any number of threads at once. Text
// whose characters need no shaping (no combining marks, joiners or selectors, no
// right-to-left or complex script) is measured from a table of advances by code point,
// filled on first use from the font as Qt's font merging resolves it; anything else, and
// any character whose glyph the font may change by context, is laid out by QTextLayout.
// Either way the positions are those QTextLayout gives.
class TextMeasurer
{
public:
    TextMeasurer(FontRequest request, int dpi);
    ~TextMeasurer();
    TextMeasurer(const TextMeasurer &) = delete;
    TextMeasurer &operator=(const TextMeasurer &) = delete;

    int dpi() const { return m_dpi; }

    // positions[i]: where the character holding byte i ends, from the start of `text`.
    void measure_utf8(std::string_view text, double *positions) const;
    double width_utf8(std::string_view text) const;
    // ends[i]: where UTF-16 unit i ends, laid out by QTextLayout (text in other encodings).
    void measure_shaped(const QString &text, double *ends) const;

    // The table alone: false, with `positions` undefined, where it cannot vouch for the text.
    bool measure_by_table(std::string_view text, double *positions) const;

    // A font of this thread's own for this measurer.
    QFont thread_font() const;

private:
    struct Device;

    std::int32_t advance(int engine_class, char32_t code_point) const;
    std::int32_t fill(int engine_class, char32_t code_point) const;
    AdvanceTable &table(int engine_class) const;
    void shape_utf8(std::string_view text, double *positions) const;

    FontRequest m_request;
    int m_dpi;
    std::unique_ptr<Device> m_device;
    static constexpr int ENGINE_CLASSES = 10;
    mutable std::array<std::atomic<AdvanceTable *>, ENGINE_CLASSES> m_tables{};
};

// What the measuring did, for tests: segments laid out by QTextLayout, and the threads other
// than the one that made the first font which measured anything.
struct MeasureCounts {
    std::uint64_t shaped_segments = 0;
    std::uint64_t other_threads = 0;
};
MeasureCounts measure_counts();

} // namespace quillet::scintilla_platform
