// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/text/scintilla_platform/text_measure.h"

#include "document/text/scintilla_platform/glyph_coverage.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>
#include <map>
#include <mutex>
#include <thread>

namespace quillet::scintilla_platform {

namespace {

// Advances are kept in Qt's own unit, 1/64 pixel, so that their sums are exactly Qt's.
constexpr double UNITS_PER_PIXEL = 64;
constexpr std::int32_t UNKNOWN = -1;
constexpr std::int32_t NOT_VOUCHED = -2;

// A character's kind: it needs shaping, it takes the script of the text around it (spaces,
// punctuation, symbols, emoji), or it belongs to one of the scripts measured from the table.
// Latin shares Qt's font engine with the common characters, so it is engine class 0.
constexpr std::uint8_t NEEDS_SHAPING = 0xFF;
constexpr std::uint8_t COMMON = 0xFE;
constexpr std::uint8_t UNCLASSIFIED = 0xFD;
struct ScriptClass {
    QChar::Script script;
    char16_t probe; // a letter of the script, to measure a common character within it
};
constexpr ScriptClass SCRIPT_CLASSES[] = {
    {QChar::Script_Latin, u'a'},     {QChar::Script_Greek, u'\u03B1'},
    {QChar::Script_Cyrillic, u'\u0430'}, {QChar::Script_Armenian, u'\u0561'},
    {QChar::Script_Georgian, u'\u10D0'}, {QChar::Script_Han, u'\u4E00'},
    {QChar::Script_Hiragana, u'\u3042'}, {QChar::Script_Katakana, u'\u30A2'},
    {QChar::Script_Bopomofo, u'\u3105'}, {QChar::Script_Hangul, u'\uAC00'},
};

std::uint8_t classify(char32_t c)
{
    if (c < 0x80) {
        if (c < 0x20 || c == 0x7F)
            return NEEDS_SHAPING;
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        return letter ? 0 : COMMON;
    }
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return NEEDS_SHAPING;
    default:
        break;
    }
    // Regional indicators pair into flags and skin-tone modifiers join the emoji before them;
    // an object replacement character stands for something other than text.
    if ((c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0xFFFC)
        return NEEDS_SHAPING;
    switch (QChar::direction(c)) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS:
    case QChar::DirWS:
    case QChar::DirON:
        break;
    default:
        return NEEDS_SHAPING;
    }
    const QChar::Script script = QChar::script(c);
    if (script == QChar::Script_Common)
        return COMMON;
    // Hangul syllables only: the conjoining letters compose when shaped.
    if (script == QChar::Script_Hangul && !(c >= 0xAC00 && c <= 0xD7A3))
        return NEEDS_SHAPING;
    for (std::uint8_t i = 0; i < std::size(SCRIPT_CLASSES); ++i) {
        if (SCRIPT_CLASSES[i].script == script)
            return i;
    }
    return NEEDS_SHAPING;
}

// Every code point's kind, worked out once on first use; reads need no lock.
class KindTable
{
public:
    std::uint8_t kind(char32_t c)
    {
        std::atomic<std::uint8_t> *page = m_pages[c >> 8].load(std::memory_order_acquire);
        if (!page)
            page = make_page(c >> 8);
        std::uint8_t stored = page[c & 0xFF].load(std::memory_order_relaxed);
        if (stored == UNCLASSIFIED) {
            stored = classify(c);
            page[c & 0xFF].store(stored, std::memory_order_relaxed);
        }
        return stored;
    }

private:
    std::atomic<std::uint8_t> *make_page(char32_t index)
    {
        auto *fresh = new std::atomic<std::uint8_t>[256];
        for (int i = 0; i < 256; ++i)
            fresh[i].store(UNCLASSIFIED, std::memory_order_relaxed);
        std::atomic<std::uint8_t> *expected = nullptr;
        if (!m_pages[index].compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
            delete[] fresh; // another thread made it first
        return m_pages[index].load(std::memory_order_acquire);
    }

    std::array<std::atomic<std::atomic<std::uint8_t> *>, 0x110000 / 256> m_pages{};
};

KindTable &kinds()
{
    static KindTable table; // lives to the end of the process, as threads may still read it
    return table;
}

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

// Which glyphs of each face the shaper may change, read once per face.
std::shared_ptr<const GlyphCoverage> coverage_of(const QRawFont &face)
{
    static std::mutex mutex;
    static std::map<QString, std::shared_ptr<const GlyphCoverage>> faces;
    const QString key = face.familyName() + u'\n' + face.styleName() + u'\n'
                        + QString::number(face.weight()) + u'\n'
                        + QString::number(int(face.style()));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto found = faces.find(key);
        if (found != faces.end())
            return found->second;
    }
    const auto plain = [](char32_t c) { return kinds().kind(c) != NEEDS_SHAPING; };
    auto made = std::make_shared<const GlyphCoverage>(GlyphCoverage::of_face(face, plain));
    const std::lock_guard<std::mutex> lock(mutex);
    return faces.emplace(key, std::move(made)).first->second;
}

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

} // namespace

class AdvanceTable
{
public:
    std::int32_t get(char32_t c) const
    {
        const Page *page = m_pages[c >> 8].load(std::memory_order_acquire);
        return page ? page->advances[c & 0xFF].load(std::memory_order_relaxed) : UNKNOWN;
    }

    void set(char32_t c, std::int32_t advance)
    {
        Page *page = m_pages[c >> 8].load(std::memory_order_acquire);
        if (!page) {
            auto *fresh = new Page;
            Page *expected = nullptr;
            if (m_pages[c >> 8].compare_exchange_strong(expected, fresh,
                                                        std::memory_order_acq_rel))
                page = fresh;
            else {
                delete fresh;
                page = expected;
            }
        }
        page->advances[c & 0xFF].store(advance, std::memory_order_relaxed);
    }

    ~AdvanceTable()
    {
        for (auto &page : m_pages)
            delete page.load(std::memory_order_relaxed);
    }

private:
    struct Page {
        Page()
        {
            for (auto &advance : advances)
                advance.store(UNKNOWN, std::memory_order_relaxed);
        }
        std::array<std::atomic<std::int32_t>, 256> advances;
    };
    std::array<std::atomic<Page *>, 0x110000 / 256> m_pages{};
};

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
    , m_device(std::make_unique<Device>(dpi))
{
}

TextMeasurer::~TextMeasurer()
{
    for (auto &table : m_tables)
        delete table.load(std::memory_order_relaxed);
}

QFont TextMeasurer::thread_font() const
{
    // Made afresh for each use, and gone before the thread ends: Qt keeps each thread's font
    // engines in a cache of that thread, found again by the font's description, and a font
    // that outlived them (one kept until the thread exits) would let go of them too late.
    return m_request.make();
}

AdvanceTable &TextMeasurer::table(int engine_class) const
{
    AdvanceTable *table = m_tables[size_t(engine_class)].load(std::memory_order_acquire);
    if (table)
        return *table;
    auto *fresh = new AdvanceTable;
    AdvanceTable *expected = nullptr;
    if (m_tables[size_t(engine_class)].compare_exchange_strong(expected, fresh,
                                                               std::memory_order_acq_rel))
        return *fresh;
    delete fresh;
    return *expected;
}

std::int32_t TextMeasurer::advance(int engine_class, char32_t code_point) const
{
    const std::int32_t known = table(engine_class).get(code_point);
    return known != UNKNOWN ? known : fill(engine_class, code_point);
}

std::int32_t TextMeasurer::fill(int engine_class, char32_t code_point) const
{
    // Measured as QTextLayout lays it out: alone, or first before a letter of the script
    // whose font engine it is to be measured with (a common character takes the script of
    // the text it stands in).
    QString text = QString::fromUcs4(&code_point, 1);
    const int length = int(text.size());
    if (engine_class != 0 && kinds().kind(code_point) == COMMON)
        text += QChar(SCRIPT_CLASSES[engine_class].probe);
    QTextLayout layout(text, thread_font(), m_device.get());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const double x = line.cursorToX(length) * UNITS_PER_PIXEL;
    std::int32_t advance = NOT_VOUCHED;
    const QList<QGlyphRun> runs = layout.glyphRuns(0, length);
    if (runs.size() == 1 && runs.front().glyphIndexes().size() == 1 && x >= 0
        && x == std::floor(x)) {
        const QGlyphRun &run = runs.front();
        if (coverage_of(run.rawFont())->context_free(run.glyphIndexes().front()))
            advance = std::int32_t(x);
    }
    table(engine_class).set(code_point, advance);
    return advance;
}

bool TextMeasurer::measure_by_table(std::string_view text, double *positions) const
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const size_t size = text.size();
    KindTable &kind_table = kinds();
    std::int64_t x = 0;
    size_t i = 0;
    // Text of Latin and common characters alone is measured in one pass: they share one
    // font engine whatever the script of the text around them.
    for (; i < size; ) {
        char32_t c;
        int length;
        if (bytes[i] < 0x80) {
            c = bytes[i];
            length = 1;
        } else {
            length = decode_utf8(bytes + i, size - i, c);
            if (length == 0)
                return false;
        }
        const std::uint8_t kind = kind_table.kind(c);
        if (kind == NEEDS_SHAPING)
            return false;
        if (kind != 0 && kind != COMMON)
            break;
        const std::int32_t step = advance(0, c);
        if (step < 0)
            return false;
        x += step;
        const double end = double(x) / UNITS_PER_PIXEL;
        for (int k = 0; k < length; ++k)
            positions[i + size_t(k)] = end;
        i += size_t(length);
    }
    if (i == size)
        return true;

    // Text with other scripts: each character is measured with the engine of the script of
    // its run, as Qt itemizes (common characters join the run they are in, and those that
    // open the text join the first run with a script).
    struct Char {
        char32_t code_point;
        int length;
        std::uint8_t kind;
    };
    thread_local std::vector<Char> chars;
    chars.clear();
    for (size_t at = 0; at < size;) {
        char32_t c;
        const int length = decode_utf8(bytes + at, size - at, c);
        if (length == 0)
            return false;
        const std::uint8_t kind = kind_table.kind(c);
        if (kind == NEEDS_SHAPING)
            return false;
        chars.push_back({c, length, kind});
        at += size_t(length);
    }
    x = 0;
    size_t at = 0;
    size_t next_strong = 0; // the first character from here on with a script of its own
    std::uint8_t run = COMMON;
    for (size_t n = 0; n < chars.size(); ++n) {
        const Char &ch = chars[n];
        if (ch.kind != COMMON) {
            run = ch.kind;
        } else if (run == COMMON) {
            if (next_strong <= n) {
                next_strong = n;
                while (next_strong < chars.size() && chars[next_strong].kind == COMMON)
                    ++next_strong;
            }
            if (next_strong < chars.size())
                run = chars[next_strong].kind;
            else
                run = 0;
        }
        const std::int32_t step = advance(run == COMMON ? 0 : run, ch.code_point);
        if (step < 0)
            return false;
        x += step;
        const double end = double(x) / UNITS_PER_PIXEL;
        for (int k = 0; k < ch.length; ++k)
            positions[at + size_t(k)] = end;
        at += size_t(ch.length);
    }
    return true;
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
    if (text.empty() || measure_by_table(text, positions))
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
