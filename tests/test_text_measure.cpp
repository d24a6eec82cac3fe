// SPDX-License-Identifier: GPL-3.0-or-later
// Text measuring in our Scintilla platform layer: the positions it gives are those QTextLayout
// gives, whether they come from the table of advances or from laying the text out, on any
// number of threads at once; and Scintilla lays a long line out on several threads with it.
#include "document/text/scintilla_platform/text_measure.h"
#include "document/text/text_area.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ScintillaTypes.h"
#include "Debugging.h"
#include "Geometry.h"
#include "Platform.h"
#include "Scintilla.h"

#include <QFontInfo>
#include <QTest>
#include <QTextLayout>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

using namespace Scintilla;
using namespace Scintilla::Internal;
using quillet::scintilla_platform::measure_counts;

namespace {

constexpr double QT_UNIT = 1.0 / 64; // Qt's positions are in 1/64 pixel

QByteArray editor_family()
{
    // What the text area asks for: the family font matching gives for the editor's font.
    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    return QFontInfo(font).family().toUtf8();
}

// Where QTextLayout places the end of each UTF-8 byte's character, as the toolkit's own port
// measured every segment.
std::vector<double> layout_positions(const QByteArray &utf8, const QFont &font,
                                     const QPaintDevice *device)
{
    const QString text = QString::fromUtf8(utf8);
    QTextLayout layout(text, font, device);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    std::vector<double> positions;
    int unit = 0;
    for (qsizetype i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        unit += bytes == 4 ? 2 : 1;
        const double x = line.cursorToX(unit);
        for (int k = 0; k < bytes; ++k)
            positions.push_back(x);
        i += bytes;
    }
    return positions;
}

struct Measuring {
    QWidget window;
    std::shared_ptr<Font> font;
    std::unique_ptr<Surface> surface;
    QFont qfont;
    QByteArray family;

    Measuring()
        : family(editor_family())
    {
        const FontParameters parameters(family.constData(), 11);
        font = Font::Allocate(parameters);
        surface = Surface::Allocate(Technology::Default);
        surface->Init(&window);
        surface->SetMode(SurfaceMode(SC_CP_UTF8, false));
        qfont = QFont(QString::fromUtf8(family));
        qfont.setPointSizeF(11);
    }

    std::vector<double> measure(const QByteArray &utf8) const
    {
        std::vector<double> positions(size_t(utf8.size()));
        surface->MeasureWidthsUTF8(font.get(), std::string_view(utf8.constData(), size_t(utf8.size())),
                                   positions.data());
        return positions;
    }
};

QByteArray mixed_scripts()
{
    return QByteArrayLiteral("Ωmega café 日本語 текст λ 😀 über Straße ");
}

} // namespace

class TestTextMeasure : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void positions_are_qt_s_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("from_table"); // must be measured without laying it out
        QTest::newRow("ASCII") << QByteArray("The quick brown fox, 42 (jumps)!") << true;
        QTest::newRow("Latin with accents") << QByteArray("café naïve Straße façade résumé ñ")
                                            << true;
        QTest::newRow("Greek") << QByteArray("Ωmega λambda αβγ, δ") << true;
        QTest::newRow("Cyrillic") << QByteArray("текст Привет, мир") << true;
        QTest::newRow("common before Greek") << QByteArray("123 (αβγ) abc") << true;
        QTest::newRow("blob text") << QByteArray("NUL") << true;
        QTest::newRow("CJK") << QByteArray("日本語のテキスト、中文 한국어") << false;
        QTest::newRow("emoji alone") << QByteArray("smile 😀 ok ★") << false;
        QTest::newRow("emoji ZWJ sequence")
            << QByteArray("family 👨‍👩‍👧 and 🏳️‍🌈") << false;
        QTest::newRow("flags") << QByteArray("🇫🇷🇩🇪 flags") << false;
        QTest::newRow("skin tone") << QByteArray("👍🏽 ok") << false;
        QTest::newRow("variation selector") << QByteArray("☺️ ✔︎") << false;
        QTest::newRow("combining marks") << QByteArray("e\xCC\x81 a\xCC\x88 n\xCC\x83") << false;
        QTest::newRow("Arabic") << QByteArray("مرحبا بالعالم 123") << false;
        QTest::newRow("Hebrew in Latin") << QByteArray("abc שלום עולם def") << false;
        QTest::newRow("Devanagari") << QByteArray("नमस्ते दुनिया") << false;
        QTest::newRow("tabs") << QByteArray("a\tb\t\tc") << false;
        QTest::newRow("control characters") << QByteArray("a\x01" "b\x7F" "c\x1B") << false;
        QTest::newRow("mixed scripts") << mixed_scripts() << false;
    }

    // Within 1/64 pixel of QTextLayout at every byte; the simple rows from the table alone.
    void positions_are_qt_s()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, from_table);
        Measuring measuring;
        const std::vector<double> expected =
            layout_positions(text, measuring.qfont, &measuring.window);
        // Twice: the first fills the table, the second reads it.
        for (int pass = 0; pass < 2; ++pass) {
            const quint64 shaped_before = measure_counts().shaped_segments;
            const std::vector<double> measured = measuring.measure(text);
            for (size_t i = 0; i < expected.size(); ++i) {
                if (std::abs(measured[i] - expected[i]) > QT_UNIT)
                    QFAIL(qPrintable(QStringLiteral("byte %1: %2, QTextLayout %3")
                                         .arg(i).arg(measured[i]).arg(expected[i])));
            }
            // The editor's font is fixed-pitch wherever one is installed; a proportional
            // stand-in may kern, and then rightly goes through QTextLayout.
            if (from_table && QFontInfo(measuring.qfont).fixedPitch())
                QCOMPARE(measure_counts().shaped_segments, shaped_before);
        }
        QCOMPARE(measuring.surface->WidthTextUTF8(
                     measuring.font.get(), std::string_view(text.constData(), size_t(text.size()))),
                 expected.back());
    }

    // Many threads filling and reading one font's table at once all get QTextLayout's
    // positions (run under ThreadSanitizer too).
    void threads_share_the_table()
    {
        Measuring measuring;
        if (!measuring.surface->SupportsFeature(Supports::ThreadSafeMeasureWidths))
            QSKIP("measuring is not declared thread-safe on this platform");
        const QByteArray texts[] = {mixed_scripts(), "façade ünïcödé ÀÉÎÕÜ", "κόσμε мир",
                                    "abc שלום", "e\xCC\x81t\xC3\xA9"};
        std::vector<std::vector<double>> expected;
        for (const QByteArray &text : texts)
            expected.push_back(layout_positions(text, measuring.qfont, &measuring.window));
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round) {
                    const size_t which = size_t(t + round) % std::size(texts);
                    if (measuring.measure(texts[which]) != expected[which])
                        ++mismatches;
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(mismatches.load(), 0);
    }

    // The text area lays a long line out on as many threads as the machine has cores.
    void long_line_on_several_threads()
    {
        if (QThread::idealThreadCount() < 2)
            QSKIP("one core: Scintilla lays out on one thread");
        if (!Measuring().surface->SupportsFeature(Supports::ThreadSafeMeasureWidths))
            QSKIP("measuring is not declared thread-safe on this platform");
        quillet::TextArea area;
        area.resize(600, 300);
        // As many as there are cores (Scintilla allows no more than the standard library
        // counts).
        const auto cores = std::min<unsigned>(unsigned(QThread::idealThreadCount()),
                                              std::thread::hardware_concurrency());
        QCOMPARE(area.send(SCI_GETLAYOUTTHREADS), sptr_t(cores));
        // Accented words throughout, so that no segment is left to Scintilla's own shortcut
        // for fixed-pitch ASCII.
        QByteArray line;
        while (line.size() < 200000)
            line += "wörd café ";
        area.append_utf8(line, QString::fromUtf8(line).toUcs4().size());
        const quint64 before = measure_counts().other_threads;
        // Asking where the line ends lays the whole line out.
        const sptr_t end_x = area.send(SCI_POINTXFROMPOSITION, 0, area.send(SCI_GETLENGTH));
        QVERIFY(end_x > 1000);
        QVERIFY2(measure_counts().other_threads > before, "measured on the GUI thread alone");
    }
};

QTEST_MAIN(TestTextMeasure)
#include "test_text_measure.moc"
