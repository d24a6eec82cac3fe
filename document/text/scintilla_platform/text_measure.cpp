// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/text/scintilla_platform/text_measure.h"

#include <QPaintDevice>
#include <QTextLayout>

#include <cmath>
#include <deque>
#include <thread>

namespace quillet::scintilla_platform {

namespace {

// Decodes one UTF-8 sequence; 0 bytes when it is malformed.
int decode_utf8(const unsigned char *s, size_t left, char32_t &c)
{
    const unsigned char lead = s[0];
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    int length;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (size_t(length) > left)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (s[i] & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

std::atomic<std::uint64_t> g_next_id{1};
std::atomic<std::uint64_t> g_shaped_segments{0};
std::atomic<std::uint64_t> g_other_threads{0};
const std::thread::id g_first_thread = std::this_thread::get_id();

void note_thread()
{
    thread_local bool noted = false;
    if (!noted) {
        noted = true;
        if (std::this_thread::get_id() != g_first_thread)
            g_other_threads.fetch_add(1, std::memory_order_relaxed);
    }
}

struct ThreadFont {
    std::uint64_t id;
    QFont font;
};
// A few fonts per thread; the oldest go when fonts keep being made (zooming, say).
constexpr size_t THREAD_FONTS_KEPT = 16;

} // namespace

// The resolution QTextLayout is to measure at, without touching a widget off its thread.
struct TextMeasurer::Device : QPaintDevice {
    explicit Device(int dpi)
        : dpi(dpi)
    {
    }
    QPaintEngine *paintEngine() const override { return nullptr; }
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        case PdmDepth:
            return 32;
        default:
            return 1;
        }
    }
    int dpi;
};

QFont FontRequest::make() const
{
    // Built from its parts rather than copied, so no QFont's private state is shared.
    QFont font(family, -1, weight, italic);
    font.setPointSizeF(point_size);
    font.setStyleStrategy(strategy);
    return font;
}

TextMeasurer::TextMeasurer(FontRequest request, int dpi)
    : m_request(std::move(request))
    , m_dpi(dpi)
    , m_id(g_next_id.fetch_add(1))
    , m_device(std::make_unique<Device>(dpi))
{
}

TextMeasurer::~TextMeasurer() = default;

const QFont &TextMeasurer::thread_font() const
{
    thread_local std::deque<ThreadFont> fonts;
    for (const ThreadFont &font : fonts) {
        if (font.id == m_id)
            return font.font;
    }
    if (fonts.size() >= THREAD_FONTS_KEPT)
        fonts.pop_front();
    fonts.push_back({m_id, m_request.make()});
    return fonts.back().font;
}

void TextMeasurer::shape_utf8(std::string_view text, double *positions) const
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const size_t size = text.size();
    // The text as UTF-16, a malformed byte as one U+FFFD; where each character's units end.
    QString utf16;
    utf16.reserve(qsizetype(size));
    std::vector<std::pair<int, int>> ends; // (bytes, UTF-16 units) at each character's end
    ends.reserve(size);
    for (size_t at = 0; at < size;) {
        char32_t c;
        int length = decode_utf8(bytes + at, size - at, c);
        if (length == 0) {
            c = 0xFFFD;
            length = 1;
        }
        if (c >= 0x10000) {
            utf16 += QChar(QChar::highSurrogate(c));
            utf16 += QChar(QChar::lowSurrogate(c));
        } else {
            utf16 += QChar(char16_t(c));
        }
        at += size_t(length);
        ends.emplace_back(int(at), int(utf16.size()));
    }
    QTextLayout layout(utf16, thread_font(), m_device.get());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    size_t at = 0;
    for (const auto &[byte_end, unit_end] : ends) {
        const double end = line.cursorToX(unit_end);
        for (; at < size_t(byte_end); ++at)
            positions[at] = end;
    }
}

void TextMeasurer::measure_utf8(std::string_view text, double *positions) const
{
    note_thread();
    if (text.empty())
        return;
    g_shaped_segments.fetch_add(1, std::memory_order_relaxed);
    shape_utf8(text, positions);
}

double TextMeasurer::width_utf8(std::string_view text) const
{
    if (text.empty())
        return 0;
    std::vector<double> positions(text.size());
    measure_utf8(text, positions.data());
    return positions.back();
}

void TextMeasurer::measure_shaped(const QString &text, double *ends) const
{
    note_thread();
    g_shaped_segments.fetch_add(1, std::memory_order_relaxed);
    QTextLayout layout(text, thread_font(), m_device.get());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    for (int i = 0; i < int(text.size()); ++i)
        ends[i] = line.cursorToX(i + 1);
}

MeasureCounts measure_counts()
{
    return {g_shaped_segments.load(), g_other_threads.load()};
}

} // namespace quillet::scintilla_platform
