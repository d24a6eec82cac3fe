// SPDX-License-Identifier: GPL-3.0-or-later
// Scintilla's platform interface (Platform.h) over Qt Widgets: fonts, drawing surfaces,
// windows, the autocompletion list, menus and system settings.
#include "PlatQt.h"

#include "document/text/scintilla_platform/text_measure.h"

#include "DBCS.h"
#include "Scintilla.h"
#include "XPM.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QTextCodec>
#include <QWidget>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

using namespace Scintilla;

namespace Scintilla::Internal {

using quillet::scintilla_platform::FontRequest;
using quillet::scintilla_platform::TextMeasurer;

// These are names that QTextCodec looks codecs up by. Character sets not listed fall back to
// Latin-1. The strings are literals, so callers never free them.
const char *CharacterSetID(CharacterSet characterSet)
{
    switch (characterSet) {
    case CharacterSet::Baltic: return "ISO 8859-13";
    case CharacterSet::ChineseBig5: return "Big5";
    case CharacterSet::EastEurope: return "ISO 8859-2";
    case CharacterSet::GB2312: return "GB18030-0";
    case CharacterSet::Greek: return "ISO 8859-7";
    case CharacterSet::Hangul: return "CP949";
    case CharacterSet::Mac: return "Apple Roman";
    case CharacterSet::Russian: return "KOI8-R";
    case CharacterSet::Cyrillic: return "Windows-1251";
    case CharacterSet::ShiftJis: return "Shift-JIS";
    case CharacterSet::Turkish: return "ISO 8859-9";
    case CharacterSet::Hebrew: return "ISO 8859-8";
    case CharacterSet::Arabic: return "ISO 8859-6";
    case CharacterSet::Vietnamese: return "Windows-1258";
    case CharacterSet::Thai: return "TIS-620";
    case CharacterSet::Iso8859_15: return "ISO 8859-15";
    default: return "ISO 8859-1";
    }
}

namespace {

// Qt has no separate strategy for LCD smoothing here, so that quality asks for plain antialiasing.
QFont::StyleStrategy strategy_for(FontQuality quality)
{
    switch (quality) {
    case FontQuality::QualityNonAntialiased: return QFont::NoAntialias;
    case FontQuality::QualityAntialiased:
    case FontQuality::QualityLcdOptimized: return QFont::PreferAntialias;
    default: return QFont::PreferDefault;
    }
}

// A Scintilla font: the QFont that draws it on the GUI thread, and its measurers (one per
// resolution, normally just the one), which any thread may use.
class QtFont : public Font
{
public:
    // Everything goes into the request first and the QFont is made from it, so the font that draws
    // and the measurers built later start from the same description. Change one without the other
    // and text would be drawn at other widths than were measured.
    explicit QtFont(const FontParameters &fp)
        : character_set(fp.characterSet)
    {
        request.family = QString::fromUtf8(fp.faceName);
        request.point_size = fp.size;
        // Bold from 501 on, as the toolkit's port draws it.
        request.weight = static_cast<int>(fp.weight) > 500 ? QFont::Bold : QFont::Normal;
        request.italic = fp.italic;
        request.strategy = strategy_for(fp.extraFontFlag);
        font = request.make();
    }

    // Returns the measurer for a resolution, building it on first use. The reference stays good as
    // long as the font lives, since measurers are held by pointer and never removed.
    const TextMeasurer &measurer(int dpi) const
    {
        // The usual case takes no lock. The acquire here pairs with the release below, so a thread
        // that sees the pointer also sees the finished measurer behind it.
        const TextMeasurer *first = m_first.load(std::memory_order_acquire);
        if (first && first->dpi() == dpi)
            return *first;
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Searched under the lock even when the first one did not fit, because another thread may
        // have added the right one since it was read.
        for (const auto &measurer : m_measurers) {
            if (measurer->dpi() == dpi)
                return *measurer;
        }
        m_measurers.push_back(std::make_unique<TextMeasurer>(request, dpi));
        // Only a caller that found no first measurer sets it. Should two threads get here for
        // different resolutions, the later one is kept for the quick path and the other is still
        // found through the list.
        if (!first)
            m_first.store(m_measurers.back().get(), std::memory_order_release);
        return *m_measurers.back();
    }

    CharacterSet character_set;
    FontRequest request;
    QFont font; // the GUI thread's, for drawing and metrics

private:
    // Does not own its target; m_measurers does.
    mutable std::atomic<const TextMeasurer *> m_first{nullptr};
    mutable std::mutex m_mutex;
    mutable std::deque<std::unique_ptr<TextMeasurer>> m_measurers;
};

// The cast is unchecked and relies on Font::Allocate() making nothing but QtFont. A null font
// stays null, so callers test it before using a member.
const QtFont *qt_font(const Font *font)
{
    return static_cast<const QtFont *>(font);
}

QColor qcolor(ColourRGBA colour)
{
    return QColorFromColourRGBA(colour);
}

// What the surface reports it can do; measuring from several threads at once among it (each
// thread measures with fonts and layouts of its own, and the tables are safe to share).
constexpr Supports SUPPORTED[] = {
    Supports::LineDrawsFinal,
    Supports::FractionalStrokeWidth,
    Supports::TranslucentStroke,
    Supports::PixelModification,
    Supports::ThreadSafeMeasureWidths,
};

// RGBA bytes as QImage's ARGB32 wants them (BGRA in memory on little-endian machines).
QImage image_from_rgba(int width, int height, const unsigned char *pixels)
{
    // The image has memory of its own, so the caller's pixels are not needed after this returns.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Source rows follow each other without padding, four bytes per pixel, while the image's
        // rows may be padded; hence scanLine() for the one and plain arithmetic for the other. The
        // product is made in size_t so that large images do not overflow an int.
        const unsigned char *source = pixels + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x, source += 4)
            line[x] = qRgba(source[0], source[1], source[2], source[3]);
    }
    return image;
}

// Draws on a paint device that it either borrows (Init) or owns (a pixmap from AllocatePixMap).
// The painter is made at the first drawing call, not at Init, so a surface set up only for
// measuring never starts painting. Init or the sized constructor must come before any drawing, and
// Release ends both painter and device.
class QtSurface : public Surface
{
public:
    QtSurface() = default;
    // At least one pixel each way, as a pixmap of no size cannot be painted on.
    QtSurface(int width, int height, SurfaceMode mode)
        : m_owned_device(std::make_unique<QPixmap>(std::max(width, 1), std::max(height, 1)))
        , m_mode(mode)
    {
        m_device = m_owned_device.get();
        m_dpi = m_device->logicalDpiY();
    }
    ~QtSurface() override { Release(); }

    void Init(WindowID wid) override
    {
        // A painter still open on the earlier device has to end before another device is taken.
        Release();
        set_device(static_cast<QWidget *>(wid));
    }
    void Init(SurfaceID sid, WindowID) override
    {
        Release();
        set_device(static_cast<QPaintDevice *>(sid));
    }
    std::unique_ptr<Surface> AllocatePixMap(int width, int height) override
    {
        // The new surface gets the same mode, so that text in it is decoded by the same code page.
        return std::make_unique<QtSurface>(width, height, m_mode);
    }
    void SetMode(SurfaceMode mode) override { m_mode = mode; }

    void Release() noexcept override
    {
        // The painter goes first: Qt requires that a painter ends before its device is destroyed.
        // A borrowed painter or device is only forgotten, not deleted.
        m_owned_painter.reset();
        m_painter = nullptr;
        m_owned_device.reset();
        m_device = nullptr;
    }
    int SupportsFeature(Supports feature) noexcept override
    {
        return std::find(std::begin(SUPPORTED), std::end(SUPPORTED), feature)
               != std::end(SUPPORTED);
    }
    bool Initialised() override { return m_device != nullptr; }
    int LogPixelsY() override { return m_dpi; }
    int PixelDivisions() override { return 1; } // Qt draws in device-independent pixels
    // Left in points, because the QFont is made from a point size and Qt does the conversion for
    // the device.
    int DeviceHeightFont(int points) override { return points; }

    void LineDraw(Point start, Point end, Stroke stroke) override
    {
        set_pen(stroke.colour, stroke.width);
        painter()->drawLine(QLineF(start.x, start.y, end.x, end.y));
    }
    void PolyLine(const Point *pts, size_t npts, Stroke stroke) override
    {
        set_pen(stroke.colour, stroke.width);
        const std::vector<QPointF> points = qpoints(pts, npts);
        painter()->drawPolyline(points.data(), int(points.size()));
    }
    void Polygon(const Point *pts, size_t npts, FillStroke fill_stroke) override
    {
        set_pen(fill_stroke.stroke.colour, fill_stroke.stroke.width);
        painter()->setBrush(qcolor(fill_stroke.fill.colour));
        const std::vector<QPointF> points = qpoints(pts, npts);
        painter()->drawPolygon(points.data(), int(points.size()));
    }
    void RectangleDraw(PRectangle rc, FillStroke fill_stroke) override
    {
        set_pen(fill_stroke.stroke.colour, fill_stroke.stroke.width);
        painter()->setBrush(qcolor(fill_stroke.fill.colour));
        // Qt centres a pen on the outline, so the rectangle is drawn in by half the stroke to keep
        // the line inside. For a span of 0 to 10 and a stroke of 2, the outline runs from 1 to 9
        // and the ink from 0 to 10.
        painter()->drawRect(QRectFFromPRect(rc.Inset(fill_stroke.stroke.width / 2)));
    }
    void RectangleFrame(PRectangle rc, Stroke stroke) override
    {
        set_pen(stroke.colour, stroke.width);
        painter()->setBrush(Qt::NoBrush);
        painter()->drawRect(QRectFFromPRect(rc.Inset(stroke.width / 2)));
    }
    void FillRectangle(PRectangle rc, Fill fill) override
    {
        painter()->fillRect(QRectFFromPRect(rc), qcolor(fill.colour));
    }
    void FillRectangleAligned(PRectangle rc, Fill fill) override
    {
        // Moved to whole pixels first, so that antialiasing leaves no faint edge between
        // neighbouring fills.
        FillRectangle(PixelAlign(rc, 1), fill);
    }
    void FillRectangle(PRectangle rc, Surface &pattern) override
    {
        // Only a surface backed by a pixmap can serve as a pattern. For a widget, or a surface
        // with no device, the cast gives null and nothing is drawn.
        const auto &source = static_cast<QtSurface &>(pattern);
        if (const auto *pixmap = dynamic_cast<const QPixmap *>(source.m_device))
            painter()->drawTiledPixmap(QRectFromPRect(rc), *pixmap);
    }
    void RoundedRectangle(PRectangle rc, FillStroke fill_stroke) override
    {
        set_pen(fill_stroke.stroke.colour, fill_stroke.stroke.width);
        painter()->setBrush(qcolor(fill_stroke.fill.colour));
        painter()->drawRoundedRect(QRectFFromPRect(rc), 3, 3);
    }
    void AlphaRectangle(PRectangle rc, XYPOSITION corner, FillStroke fill_stroke) override
    {
        QPainter *p = painter();
        p->setBrush(qcolor(fill_stroke.fill.colour));
        // A radius of one shows no curve, so the corner is one larger.
        const qreal radius = corner + 1;
        // With one colour for both, the outline is left out and the whole rectangle filled. A
        // translucent stroke over a translucent fill would show as a darker rim.
        if (fill_stroke.fill.colour == fill_stroke.stroke.colour) {
            p->setPen(Qt::NoPen);
            const QRectF rect = QRectFFromPRect(rc);
            if (corner > 0)
                p->drawRoundedRect(rect, radius, radius);
            else
                p->fillRect(rect, qcolor(fill_stroke.fill.colour));
            return;
        }
        QPen pen(qcolor(fill_stroke.stroke.colour));
        pen.setWidthF(fill_stroke.stroke.width);
        p->setPen(pen);
        // With a stroke of its own, the shape moves in by half the width, so the ink ends at the
        // edge of `rc`.
        const QRectF rect = QRectFFromPRect(rc.Inset(fill_stroke.stroke.width / 2));
        if (corner > 0)
            p->drawRoundedRect(rect, radius, radius);
        else
            p->drawRect(rect);
    }
    void GradientRectangle(PRectangle rc, const std::vector<ColourStop> &stops,
                           GradientOptions options) override
    {
        // The line of the gradient runs from edge to edge, so a stop at 0 is the left or top edge
        // and one at 1 the right or bottom.
        QLinearGradient gradient = options == GradientOptions::leftToRight
                                       ? QLinearGradient(rc.left, rc.top, rc.right, rc.top)
                                       : QLinearGradient(rc.left, rc.top, rc.left, rc.bottom);
        gradient.setSpread(QGradient::RepeatSpread);
        for (const ColourStop &stop : stops)
            gradient.setColorAt(stop.position, qcolor(stop.colour));
        painter()->fillRect(QRectFFromPRect(rc), QBrush(gradient));
    }
    void DrawRGBAImage(PRectangle rc, int width, int height,
                       const unsigned char *pixels) override
    {
        painter()->drawImage(QPoint(int(rc.left), int(rc.top)),
                             image_from_rgba(width, height, pixels));
    }
    void Ellipse(PRectangle rc, FillStroke fill_stroke) override
    {
        set_pen(fill_stroke.stroke.colour, fill_stroke.stroke.width);
        painter()->setBrush(qcolor(fill_stroke.fill.colour));
        painter()->drawEllipse(QRectFFromPRect(rc.Inset(fill_stroke.stroke.width / 2)));
    }
    void Stadium(PRectangle rc, FillStroke fill_stroke, Ends ends) override;
    void Copy(PRectangle rc, Point from, Surface &source_surface) override
    {
        // `rc` gives only the corner to draw at. The size of -1 by -1 has Qt take everything from
        // `from` to the pixmap's far corner, and the clip decides how much of it shows.
        const auto &source = static_cast<QtSurface &>(source_surface);
        if (const auto *pixmap = dynamic_cast<const QPixmap *>(source.m_device))
            painter()->drawPixmap(int(rc.left), int(rc.top), *pixmap, int(from.x), int(from.y),
                                  -1, -1);
    }

    std::unique_ptr<IScreenLineLayout> Layout(const IScreenLine *) override { return {}; }

    void DrawTextNoClip(PRectangle rc, const Font *font, XYPOSITION ybase, std::string_view text,
                        ColourRGBA fore, ColourRGBA back) override
    {
        // The address of `back` asks draw_text() for a filled background; the transparent variants
        // pass null instead.
        draw_text(rc, font, ybase, to_unicode(font, text), fore, &back);
    }
    void DrawTextClipped(PRectangle rc, const Font *font, XYPOSITION ybase,
                         std::string_view text, ColourRGBA fore, ColourRGBA back) override
    {
        draw_clipped(rc, font, ybase, to_unicode(font, text), fore, back);
    }
    void DrawTextTransparent(PRectangle rc, const Font *font, XYPOSITION ybase,
                             std::string_view text, ColourRGBA fore) override
    {
        draw_text(rc, font, ybase, to_unicode(font, text), fore, nullptr);
    }
    void MeasureWidths(const Font *font, std::string_view text, XYPOSITION *positions) override;
    XYPOSITION WidthText(const Font *font, std::string_view text) override
    {
        // In other code pages the width is the end of the last byte, since the positions add up
        // from the start of the text. The empty text is turned away first, as back() needs an
        // element.
        if (m_mode.codePage == SC_CP_UTF8)
            return WidthTextUTF8(font, text);
        if (!font || text.empty())
            return 0;
        std::vector<XYPOSITION> positions(text.size());
        MeasureWidths(font, text, positions.data());
        return positions.back();
    }

    void DrawTextNoClipUTF8(PRectangle rc, const Font *font, XYPOSITION ybase,
                            std::string_view text, ColourRGBA fore, ColourRGBA back) override
    {
        draw_text(rc, font, ybase, from_utf8(text), fore, &back);
    }
    void DrawTextClippedUTF8(PRectangle rc, const Font *font, XYPOSITION ybase,
                             std::string_view text, ColourRGBA fore, ColourRGBA back) override
    {
        draw_clipped(rc, font, ybase, from_utf8(text), fore, back);
    }
    void DrawTextTransparentUTF8(PRectangle rc, const Font *font, XYPOSITION ybase,
                                 std::string_view text, ColourRGBA fore) override
    {
        draw_text(rc, font, ybase, from_utf8(text), fore, nullptr);
    }
    void MeasureWidthsUTF8(const Font *font, std::string_view text,
                           XYPOSITION *positions) override
    {
        // Without a font the positions are left as they were, so the caller cannot count on their
        // being filled.
        if (font)
            measurer(font).measure_utf8(text, positions);
    }
    XYPOSITION WidthTextUTF8(const Font *font, std::string_view text) override
    {
        return font ? measurer(font).width_utf8(text) : 0;
    }

    XYPOSITION Ascent(const Font *font) override { return metrics(font).ascent(); }
    // One more than Qt's descent, which leaves out the baseline's own row of pixels.
    XYPOSITION Descent(const Font *font) override { return metrics(font).descent() + 1; }
    XYPOSITION InternalLeading(const Font *) override { return 0; }
    XYPOSITION Height(const Font *font) override { return metrics(font).height(); }
    XYPOSITION AverageCharWidth(const Font *font) override
    {
        return metrics(font).averageCharWidth();
    }

    void SetClip(PRectangle rc) override
    {
        // Each SetClip needs its PopClip. save() stores the painter's whole state, so the pop also
        // brings back the pen, brush, font and background of before. The new clip only ever
        // narrows the current one.
        painter()->save();
        painter()->setClipRect(QRectFFromPRect(rc), Qt::IntersectClip);
    }
    void PopClip() override { painter()->restore(); }
    void FlushCachedState() override
    {
        // Asked first because painter() would otherwise open a painter on a device that nobody is
        // painting on.
        if (m_device->paintingActive()) {
            painter()->setPen(QPen());
            painter()->setBrush(QBrush());
        }
    }
    void FlushDrawing() override {}

private:
    void set_device(QPaintDevice *device)
    {
        m_device = device;
        // Read here, on the GUI thread: measuring threads must not ask the widget.
        m_dpi = device ? device->logicalDpiY() : 96;
    }

    // Every drawing call gets its painter here; later calls reuse it until Release.
    QPainter *painter()
    {
        if (!m_painter) {
            // During a paint event the widget already has an active painter, and Qt does not allow
            // a second on the same device. That one is borrowed, and its owner ends it.
            if (m_device->paintingActive()) {
                m_painter = m_device->paintEngine()->painter();
            } else {
                m_owned_painter = std::make_unique<QPainter>(m_device);
                m_painter = m_owned_painter.get();
            }
            // Text antialiasing always; the font's style strategy can still turn it off.
            m_painter->setRenderHint(QPainter::TextAntialiasing, true);
            m_painter->setRenderHint(QPainter::Antialiasing, true);
        }
        return m_painter;
    }

    void set_pen(ColourRGBA colour, XYPOSITION width)
    {
        // Flat caps stop a line exactly at its end points, where Qt's default square cap would run
        // half a width further. Mitred joins keep the corners of frames sharp.
        QPen pen(qcolor(colour));
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setWidthF(width);
        painter()->setPen(pen);
    }

    static std::vector<QPointF> qpoints(const Point *pts, size_t npts)
    {
        std::vector<QPointF> points;
        points.reserve(npts);
        for (size_t i = 0; i < npts; ++i)
            points.push_back(QPointFFromPoint(pts[i]));
        return points;
    }

    // Only the left edge of `rc` is used, and `ybase` is the baseline, not the top. Callers that
    // must keep the text within the rectangle go through draw_clipped().
    void draw_text(PRectangle rc, const Font *font, XYPOSITION ybase, const QString &text,
                   ColourRGBA fore, const ColourRGBA *back)
    {
        if (!font)
            return;
        QPainter *p = painter();
        p->setFont(qt_font(font)->font);
        QPen pen(qcolor(fore));
        pen.setCapStyle(Qt::FlatCap);
        p->setPen(pen);
        // The background mode stays on the painter, so it is set both ways on each call; otherwise
        // transparent text drawn after opaque text would get a filled box.
        if (back) {
            p->setBackground(qcolor(*back));
            p->setBackgroundMode(Qt::OpaqueMode);
        } else {
            p->setBackgroundMode(Qt::TransparentMode);
        }
        p->drawText(QPointF(rc.left, ybase), text);
    }

    void draw_clipped(PRectangle rc, const Font *font, XYPOSITION ybase, const QString &text,
                      ColourRGBA fore, ColourRGBA back)
    {
        // The clip must be undone after the text, or everything drawn later would be cut to this
        // rectangle.
        SetClip(rc);
        draw_text(rc, font, ybase, text, fore, &back);
        PopClip();
    }

    static QString from_utf8(std::string_view text)
    {
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }

    const QTextCodec *codec(const Font *font) const
    {
        return QTextCodec::codecForName(CharacterSetID(qt_font(font)->character_set));
    }

    QString to_unicode(const Font *font, std::string_view text) const
    {
        // Without a font there is no character set to look a codec up by. Decoding as UTF-8 avoids
        // touching the null font, and draw_text() then draws nothing.
        if (m_mode.codePage == SC_CP_UTF8 || !font)
            return from_utf8(text);
        return codec(font)->toUnicode(text.data(), int(text.size()));
    }

    const TextMeasurer &measurer(const Font *font) const
    {
        // Uses the stored resolution and does not ask the device, so it can be called from a
        // measuring thread.
        return qt_font(font)->measurer(m_dpi);
    }

    QFontMetricsF metrics(const Font *font) const
    {
        // Hands the device itself to Qt, unlike measurer(), so the metrics belong to the GUI
        // thread.
        return QFontMetricsF(qt_font(font)->font, m_device);
    }

    // Set only for surfaces that draw to a pixmap of their own; m_device then points at the same
    // object, and otherwise at a borrowed device.
    std::unique_ptr<QPaintDevice> m_owned_device;
    QPaintDevice *m_device = nullptr;
    std::unique_ptr<QPainter> m_owned_painter;
    // Either m_owned_painter's object or the painter already active on the device. Null until
    // something is drawn.
    QPainter *m_painter = nullptr;
    SurfaceMode m_mode;
    int m_dpi = 96;
};

// Draws a bar whose two ends are each flat, pointed or round. The outline runs down the left end,
// along the bottom, up the right end, and closing it adds the top edge.
void QtSurface::Stadium(PRectangle rc, FillStroke fill_stroke, Ends ends)
{
    // The outline is drawn in by half the stroke, so the ink stays inside `rc`. For a bar of 40 by
    // 10 at the origin with a stroke of 2, half is 1, radius 4 and arc 8; the left arc fills the
    // square from (1, 1) to (9, 9) and the right one from (31, 1) to (39, 9).
    const XYPOSITION half = fill_stroke.stroke.width / 2;
    const XYPOSITION radius = rc.Height() / 2 - half;
    const XYPOSITION inner_left = rc.left + radius;
    const XYPOSITION inner_right = rc.right - radius;
    const XYPOSITION arc = rc.Height() - fill_stroke.stroke.width;
    set_pen(fill_stroke.stroke.colour, fill_stroke.stroke.width);
    painter()->setBrush(qcolor(fill_stroke.fill.colour));

    // The two ends share one value, the left in the low four bits and the right in the next four.
    // Each is cut out to be compared alone; a half that is neither flat nor angled is drawn round.
    const auto left = static_cast<Ends>(static_cast<unsigned int>(ends) & 0xFu);
    const auto right = static_cast<Ends>(static_cast<unsigned int>(ends) & 0xF0u);
    QPainterPath path;
    // Each branch has to start at the top of the left end and finish at its bottom, since the
    // right end carries on from there.
    if (left == Ends::leftFlat) {
        path.moveTo(rc.left + half, rc.top + half);
        path.lineTo(rc.left + half, rc.bottom - half);
    } else if (left == Ends::leftAngle) {
        path.moveTo(inner_left + half, rc.top + half);
        path.lineTo(rc.left + half, rc.Centre().y);
        path.lineTo(inner_left + half, rc.bottom - half);
    } else {
        path.moveTo(inner_left + half, rc.top + half);
        // Qt measures angles counterclockwise from three o'clock: starting at 90, the top, a sweep
        // of 180 passes the left side and ends at the bottom.
        path.arcTo(QRectF(rc.left + half, rc.top + half, arc, arc), 90, 180);
    }
    if (right == Ends::rightFlat) {
        path.lineTo(rc.right - half, rc.bottom - half);
        path.lineTo(rc.right - half, rc.top + half);
    } else if (right == Ends::rightAngle) {
        path.lineTo(inner_right - half, rc.bottom - half);
        path.lineTo(rc.right - half, rc.Centre().y);
        path.lineTo(inner_right - half, rc.top + half);
    } else {
        path.lineTo(inner_right - half, rc.bottom - half);
        // Starts at the bottom (270) and sweeps up the right side to the top, where closing the
        // path joins it to the start.
        path.arcTo(QRectF(rc.right - arc - half, rc.top + half, arc, arc), 270, 180);
    }
    path.closeSubpath();
    painter()->drawPath(path);
}

void QtSurface::MeasureWidths(const Font *font, std::string_view text, XYPOSITION *positions)
{
    // With nothing to measure, `positions` is not written to.
    if (!font || text.empty())
        return;
    if (m_mode.codePage == SC_CP_UTF8) {
        MeasureWidthsUTF8(font, text, positions);
        return;
    }
    // Single-byte and double-byte code pages: laid out whole, each character's bytes ending
    // where its UTF-16 unit does.
    const QString unicode = to_unicode(font, text);
    // One element more than there are units, so that ends[0] exists even when the text decodes to
    // nothing.
    std::vector<double> ends(size_t(unicode.size()) + 1);
    measurer(font).measure_shaped(unicode, ends.data());
    size_t unit = 0;
    for (size_t i = 0; i < text.size();) {
        // Both bytes of a double-byte character get the same end. For one single-byte and one
        // double-byte character that end at 7 and 20, the three positions are 7, 20, 20. Which
        // bytes lead depends on the code page; code page 0 has none.
        const size_t length =
            m_mode.codePage && DBCSIsLeadByte(m_mode.codePage, text[i]) ? 2 : 1;
        const double end = unit < size_t(unicode.size()) ? ends[unit] : ends[0];
        // The second test matters when the text stops after a lead byte: without it the write
        // would go past the caller's array.
        for (size_t k = 0; k < length && i < text.size(); ++k)
            positions[i++] = end;
        ++unit;
    }
}

QWidget *widget(WindowID wid)
{
    return static_cast<QWidget *>(wid);
}

// The usable area, without task bars and docks. A point on no screen falls back to the primary
// one, and with no screen at all to a fixed size, so callers always get a rectangle to work with.
QRect screen_rect_at(QPoint global)
{
    const QScreen *screen = QGuiApplication::screenAt(global);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

// The one place where fonts are made, which is what the unchecked cast in qt_font() relies on.
std::shared_ptr<Font> Font::Allocate(const FontParameters &fp)
{
    return std::make_shared<QtFont>(fp);
}

// The surface has no device yet; one of the Init() calls has to give it one before it draws.
std::unique_ptr<Surface> Surface::Allocate(Technology)
{
    return std::make_unique<QtSurface>();
}

// ---------------------------------------------------------------- windows

Window::~Window() noexcept = default;

// The destructor does not delete the widget, so this has to be called for it to go. With the
// pointer cleared, a second call does nothing, and the methods that test `wid` do nothing either.
void Window::Destroy() noexcept
{
    delete widget(wid);
    wid = nullptr;
}

PRectangle Window::GetPosition() const
{
    // Before it has a size, a window is taken as large enough that nothing scrolls.
    return wid ? PRectFromQRect(widget(wid)->frameGeometry()) : PRectangle(0, 0, 1000, 1000);
}

void Window::SetPosition(PRectangle rc)
{
    if (wid)
        widget(wid)->setGeometry(QRectFromPRect(rc));
}

void Window::SetPositionRelative(PRectangle rc, const Window *relativeTo)
{
    // `rc` is relative to the other window's top left corner, while a top-level window is placed
    // in screen coordinates. That other window must have a widget, as it is not tested.
    const QPoint origin = widget(relativeTo->wid)->mapToGlobal(QPoint(0, 0));
    int x = origin.x() + int(rc.left);
    int y = origin.y() + int(rc.top);
    const int width = int(rc.Width());
    const int height = int(rc.Height());
    // Kept on the screen it opens on.
    const QRect screen = screen_rect_at(QPoint(x, y));
    // A window too wide for the screen is put at its left edge; one that only sticks out on the
    // right is moved back. On a screen whose right() is 1919, a width of 300 at 1800 moves to
    // 1619.
    if (x < screen.x() || width > screen.width())
        x = screen.x();
    else if (x + width > screen.right())
        x = screen.right() - width;
    if (y + height > screen.bottom())
        y = screen.bottom() - height;
    // Tested after the bottom edge on purpose: a window taller than the screen is pushed above it
    // by the step before, and this brings its top back into view.
    if (y < screen.top())
        y = screen.top();
    if (wid) {
        widget(wid)->move(x, y);
        widget(wid)->resize(width, height);
    }
}

PRectangle Window::GetClientPosition() const
{
    return GetPosition();
}

void Window::Show(bool show)
{
    if (wid)
        widget(wid)->setVisible(show);
}

void Window::InvalidateAll()
{
    // Only asks for a repaint; Qt paints later from the event loop and may join several requests
    // into one.
    if (wid)
        widget(wid)->update();
}

void Window::InvalidateRectangle(PRectangle rc)
{
    if (wid)
        widget(wid)->update(QRectFromPRect(rc));
}

void Window::SetCursor(Cursor curs)
{
    // Called often while the mouse moves, so a cursor already set is not set again. The remembered
    // value is updated only where the widget's cursor really changes.
    if (!wid || curs == cursorLast)
        return;
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (curs) {
    case Cursor::text: shape = Qt::IBeamCursor; break;
    case Cursor::up: shape = Qt::UpArrowCursor; break;
    case Cursor::wait: shape = Qt::WaitCursor; break;
    case Cursor::horizontal: shape = Qt::SizeHorCursor; break;
    case Cursor::vertical: shape = Qt::SizeVerCursor; break;
    case Cursor::hand: shape = Qt::PointingHandCursor; break;
    // Cursors not listed keep the arrow chosen above.
    default: break;
    }
    widget(wid)->setCursor(shape);
    cursorLast = curs;
}

PRectangle Window::GetMonitorRect(Point pt)
{
    // The screen is looked up in global coordinates, but the result is relative to this window.
    // With the window at (100, 50) on a screen that starts at the origin, the rectangle starts at
    // (-100, -50).
    const QPoint global = widget(wid)->mapToGlobal(QPoint(int(pt.x), int(pt.y)));
    const QPoint origin = widget(wid)->mapToGlobal(QPoint(0, 0));
    return PRectFromQRect(screen_rect_at(global).translated(-origin.x(), -origin.y()));
}

// ---------------------------------------------------------------- the autocompletion list

namespace {

class ListWidget : public QListWidget
{
public:
    explicit ListWidget(QWidget *parent)
        : QListWidget(parent)
    {
    }
    // Not owned. While it is null, selections and double clicks are reported to nobody.
    IListBoxDelegate *delegate = nullptr;

    // Gives -1 when no row is selected, which GetSelection() passes on.
    int selected_row() const
    {
        const QModelIndexList rows = selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.front().row();
    }

protected:
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override
    {
        // The base class goes first so that the view is up to date when the delegate reacts. A
        // selection that was merely cleared is not reported, as there is no row to tell about.
        QListWidget::selectionChanged(selected, deselected);
        if (delegate && selected_row() >= 0) {
            ListBoxEvent event(ListBoxEvent::EventType::selectionChange);
            delegate->ListNotify(&event);
        }
    }
    void mouseDoubleClickEvent(QMouseEvent *) override
    {
        if (delegate) {
            ListBoxEvent event(ListBoxEvent::EventType::doubleClick);
            delegate->ListNotify(&event);
        }
    }
    void initViewItemOption(QStyleOptionViewItem *option) const override
    {
        QListWidget::initViewItemOption(option);
        option->state |= QStyle::State_Active; // drawn as focused, though it never takes focus
    }
};

// The list exists only from Create() on. Images are kept apart from it and may be registered
// earlier, but a font or delegate set before Create() is dropped, as there is no widget to take
// it.
class QtListBox : public ListBox
{
public:
    void SetFont(const Font *font) override
    {
        if (list() && font)
            list()->setFont(qt_font(font)->font);
    }
    void Create(Window &parent, int, Point location, int, bool unicode, Technology) override
    {
        // Decides for Append(), Find() and GetValue() whether strings are UTF-8 or in the system's
        // local encoding; all three must agree, or an entry would not be found by its own text.
        m_unicode = unicode;
        auto *made = new ListWidget(static_cast<QWidget *>(parent.GetID()));
        // A tool window on Windows (a tooltip there cannot be clicked), a tooltip elsewhere
        // (a tool window would take the focus from the text).
#if defined(Q_OS_WIN)
        made->setParent(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                     | Qt::WindowDoesNotAcceptFocus);
#else
        made->setParent(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
#endif
        made->setAttribute(Qt::WA_ShowWithoutActivating);
        made->setFocusPolicy(Qt::NoFocus);
        // The view may then measure one row for all, and GetDesiredRect() likewise multiplies the
        // height of the first.
        made->setUniformItemSizes(true);
        made->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The widget has no parent any more, so this is a position on the screen.
        made->move(int(location.x), int(location.y));
        // Picks up images that were registered before the list was made.
        made->setIconSize(largest_image());
        // Taking the parent away also took away Qt's automatic deletion, so the list lives until
        // Window::Destroy().
        wid = made;
    }
    void SetAverageCharWidth(int) override {}
    void SetVisibleRows(int rows) override { m_rows = rows; }
    int GetVisibleRows() const override { return m_rows; }
    PRectangle GetDesiredRect() override
    {
        int rows = Length();
        // At most m_rows rows are shown. With m_rows at 5, three entries give three rows; twelve
        // give five, and the width then also takes in the scroll bar.
        if (rows == 0 || rows > m_rows)
            rows = m_rows;
        const int frame = 2 * list()->frameWidth();
        int width = list()->sizeHintForColumn(0) + frame;
        if (Length() > rows)
            width += QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        return PRectangle(0, 0, width, rows * list()->sizeHintForRow(0) + frame);
    }
    int CaretFromEdge() override
    {
        // The icon, the frame and the item's own padding.
        constexpr int ITEM_PADDING = 7;
        return largest_image().width() + 2 * list()->frameWidth() + ITEM_PADDING;
    }
    void Clear() noexcept override
    {
        if (list())
            list()->clear();
    }
    void Append(char *s, int type) override
    {
        // A type without a registered image, such as the -1 that SetList() uses for none, gives an
        // empty pixmap and so no icon.
        const QString text = m_unicode ? QString::fromUtf8(s) : QString::fromLocal8Bit(s);
        // Given the list as its parent, the item is added to it and owned by it, so the pointer
        // need not be kept.
        new QListWidgetItem(QIcon(m_images.value(type)), text, list());
    }
    int Length() override { return list() ? list()->count() : 0; }
    void Select(int n) override
    {
        // Scrolls only when the row is not wholly in view, so moving among visible rows does not
        // make the list jump. A row of -1 has no valid index: nothing scrolls, and the current row
        // is cleared.
        const QModelIndex index = list()->model()->index(n, 0);
        if (index.isValid() && !list()->viewport()->rect().contains(list()->visualRect(index)))
            list()->scrollTo(index, QAbstractItemView::PositionAtTop);
        list()->setCurrentRow(n);
    }
    int GetSelection() override { return list() ? list()->selected_row() : -1; }
    int Find(const char *prefix) override
    {
        const QString text = m_unicode ? QString::fromUtf8(prefix) : QString::fromLocal8Bit(prefix);
        // Matches without regard to case, as Qt does unless told otherwise, and the first match in
        // list order wins.
        const QList<QListWidgetItem *> found = list()->findItems(text, Qt::MatchStartsWith);
        return found.isEmpty() ? -1 : list()->row(found.front());
    }
    std::string GetValue(int n) override
    {
        // A row out of range has no item and gives an empty string.
        const QListWidgetItem *item = list()->item(n);
        if (!item)
            return {};
        const QString text = item->text();
        return (m_unicode ? text.toUtf8() : text.toLocal8Bit()).toStdString();
    }
    void RegisterImage(int type, const char *xpm) override
    {
        const XPM image(xpm);
        const RGBAImage rgba(image);
        RegisterRGBAImage(type, rgba.GetWidth(), rgba.GetHeight(), rgba.Pixels());
    }
    void RegisterRGBAImage(int type, int width, int height,
                           const unsigned char *pixels) override
    {
        // Replaces an earlier image of the same type, but only for entries appended afterwards;
        // the others keep the icon they were made with.
        m_images.insert(type, QPixmap::fromImage(image_from_rgba(width, height, pixels)));
        if (list())
            list()->setIconSize(largest_image());
    }
    void ClearRegisteredImages() override
    {
        m_images.clear();
        if (list())
            list()->setIconSize(QSize(0, 0));
    }
    void SetDelegate(IListBoxDelegate *delegate) override
    {
        if (list())
            list()->delegate = delegate;
    }
    void SetList(const char *items, char separator, char type_separator) override
    {
        // "word?type" entries between separators.
        Clear();
        const std::string all(items);
        size_t start = 0;
        // With a space between entries and ? before types, "foo?2 bar" gives foo with type 2 and
        // bar with type -1. The comparison includes the end of the string, so an empty string
        // still adds one empty entry.
        while (start <= all.size()) {
            size_t end = all.find(separator, start);
            // The last entry has no separator after it and runs to the end of the string. `start`
            // then becomes size + 1, which ends the loop.
            if (end == std::string::npos)
                end = all.size();
            std::string entry = all.substr(start, end - start);
            int type = -1;
            const size_t mark = entry.find(type_separator);
            if (mark != std::string::npos) {
                // The number is read before the entry is cut at the mark, as the cut removes it.
                type = std::atoi(entry.c_str() + mark + 1);
                entry.resize(mark);
            }
            Append(entry.data(), type);
            start = end + 1;
        }
    }
    void SetOptions(ListOptions) override {}

private:
    // Null before Create() and after Destroy(). Only some of the callers test for that; the others
    // need a list that has been created.
    ListWidget *list() const { return static_cast<ListWidget *>(wid); }
    // Width and height are taken separately: images of 16 by 8 and 10 by 20 give 16 by 20, so each
    // one fits. With no images the size is zero and no room is kept for icons.
    QSize largest_image() const
    {
        QSize size(0, 0);
        for (const QPixmap &image : m_images)
            size = size.expandedTo(image.size());
        return size;
    }

    bool m_unicode = false;
    // Used until SetVisibleRows() is called.
    int m_rows = 5;
    QMap<int, QPixmap> m_images;
};

} // namespace

ListBox::ListBox() noexcept = default;
ListBox::~ListBox() noexcept = default;

std::unique_ptr<ListBox> ListBox::Allocate()
{
    // There is no widget yet; Create() makes it.
    return std::make_unique<QtListBox>();
}

// ---------------------------------------------------------------- menus

Menu::Menu() noexcept
    : mid(nullptr)
{
}

void Menu::CreatePopUp()
{
    // A menu left from an earlier call is deleted first, so making a second one does not leak it.
    Destroy();
    mid = new QMenu();
}

void Menu::Destroy() noexcept
{
    delete static_cast<QMenu *>(mid);
    mid = nullptr;
}

void Menu::Show(Point pt, const Window &)
{
    // Blocks until the menu closes, with `pt` in screen coordinates. The menu is then deleted, so
    // each Show() needs a CreatePopUp() before it.
    static_cast<QMenu *>(mid)->exec(QPoint(int(pt.x), int(pt.y)));
    Destroy();
}

// ---------------------------------------------------------------- system settings

ColourRGBA Platform::Chrome()
{
    // A fixed grey, not taken from the palette, so it does not follow the system theme.
    const QColor colour(Qt::gray);
    return ColourRGBA(colour.red(), colour.green(), colour.blue());
}

ColourRGBA Platform::ChromeHighlight()
{
    const QColor colour(Qt::lightGray);
    return ColourRGBA(colour.red(), colour.green(), colour.blue());
}

const char *Platform::DefaultFont()
{
    // Static because the caller gets a pointer into the string, which has to outlive the call. The
    // family is read once, so a later change of the application's font does not show here.
    static const std::string family = QApplication::font().family().toStdString();
    return family.c_str();
}

int Platform::DefaultFontSize()
{
    // Qt gives -1 when the application's font was set in pixels and not in points.
    return QApplication::font().pointSize();
}

unsigned int Platform::DoubleClickTime()
{
    return unsigned(QApplication::doubleClickInterval());
}

void Platform::DebugDisplay(const char *s) noexcept
{
    qWarning("Scintilla: %s", s);
}

void Platform::DebugPrintf(const char *format, ...) noexcept
{
    char buffer[2000];
    va_list arguments;
    va_start(arguments, format);
    // A message longer than the buffer is cut short but still ends with a zero.
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    DebugDisplay(buffer);
}

bool Platform::ShowAssertionPopUps(bool) noexcept
{
    // The earlier setting is always reported as off, and the argument has no effect: assertions
    // here never open a window.
    return false;
}

void Platform::Assert(const char *c, const char *file, int line) noexcept
{
    char buffer[2000];
    std::snprintf(buffer, sizeof buffer, "Assertion [%s] failed at %s %d\n", c, file, line);
    // A failed assertion is only logged; the program goes on with the next statement.
    DebugDisplay(buffer);
}

} // namespace Scintilla::Internal
