// SPDX-License-Identifier: GPL-3.0-or-later
// Renders one reference document with Scintilla's Qt widget, offscreen, into PNG images: in
// the dark and the light look, with word wrap off and on, with a main selection, additional
// ones and carets among them. Built twice, once over our platform layer and once over the
// Qt port's own, so that test_rendering can compare the two sets of images.
// Usage: render_document <output folder>
#include <ScintillaEditBase.h>

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QPalette>
#include <QPixmap>

#include <cstdio>

namespace {

constexpr int WIDTH = 520;
constexpr int HEIGHT = 330;
constexpr int FONT_POINTS = 11;

// Every kind of text the platform layer measures apart: simple scripts from its table, and
// what it leaves to QTextLayout.
const char *const REFERENCE_TEXT =
    "ASCII: The quick brown fox jumps over the lazy dog 0123456789 (){}[]<>\n"
    "Latin: café naïve Straße façade résumé über señor ÀÉÎÕÜ ÿ\n"
    "Greek: Ωμέγα λάμβδα αβγδε   Cyrillic: Привет, мир текст\n"
    "CJK: 日本語のテキスト 中文 한국어\n"
    "Emoji: 😀 ★ ✔ family 👨‍👩‍👧 flags 🇫🇷🇩🇪 thumbs 👍🏽\n"
    "Marks: e\xCC\x81 a\xCC\x88 n\xCC\x83 q\xCC\xA3\xCC\x87\n"
    "RTL: שלום עולם and مرحبا بالعالم 123\n"
    "Devanagari: नमस्ते दुनिया\n"
    "Tabs:\tone\ttwo\t\tthree\n"
    "Controls: a\x01" "b\x1B" "c\x7F" "d end\n"
    "A long line that word wrap breaks: lorem ipsum dolor sit amet, consectetur adipiscing "
    "elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua; Ωμέγα café "
    "日本語 текст 😀 over and over until it reaches the edge.\n";

sptr_t rgb(const QColor &colour)
{
    return sptr_t(colour.red()) | sptr_t(colour.green()) << 8 | sptr_t(colour.blue()) << 16;
}

sptr_t rgba(const QColor &colour)
{
    return rgb(colour) | sptr_t(colour.alpha()) << 24;
}

void render(const QString &folder, bool dark, bool wrap)
{
    ScintillaEditBase editor;
    editor.resize(WIDTH, HEIGHT);
    editor.send(SCI_SETCODEPAGE, SC_CP_UTF8);
    for (int margin = 0; margin < 5; ++margin)
        editor.send(SCI_SETMARGINWIDTHN, uptr_t(margin), 0);
    QFont requested(QStringLiteral("Consolas"));
    requested.setStyleHint(QFont::Monospace);
    const QByteArray family = QFontInfo(requested).family().toUtf8();
    editor.sends(SCI_STYLESETFONT, STYLE_DEFAULT, family.constData());
    editor.send(SCI_STYLESETSIZE, STYLE_DEFAULT, FONT_POINTS);
    const QColor back = dark ? QColor(Qt::black) : QColor(Qt::white);
    const QColor fore = dark ? QColor(Qt::white) : QColor(Qt::black);
    editor.send(SCI_STYLESETFORE, STYLE_DEFAULT, rgb(fore));
    editor.send(SCI_STYLESETBACK, STYLE_DEFAULT, rgb(back));
    editor.send(SCI_STYLECLEARALL);
    editor.send(SCI_SETCARETFORE, rgb(fore));
    editor.send(SCI_SETCARETPERIOD, 0); // always drawn
    editor.send(SCI_SETWRAPMODE, wrap ? SC_WRAP_WORD : SC_WRAP_NONE);
    const QPalette palette = editor.palette();
    editor.send(SCI_SETELEMENTCOLOUR, SC_ELEMENT_SELECTION_BACK,
                rgba(palette.color(QPalette::Highlight)));
    editor.send(SCI_SETELEMENTCOLOUR, SC_ELEMENT_SELECTION_TEXT,
                rgba(palette.color(QPalette::HighlightedText)));
    editor.send(SCI_SETELEMENTCOLOUR, SC_ELEMENT_SELECTION_ADDITIONAL_BACK,
                rgba(QColor(0x80, 0x40, 0xC0)));
    editor.send(SCI_SETELEMENTCOLOUR, SC_ELEMENT_SELECTION_SECONDARY_BACK,
                rgba(QColor(0x20, 0xA0, 0x60)));
    editor.sends(SCI_SETTEXT, 0, REFERENCE_TEXT);

    // A main selection across the accented words, an additional one over CJK and emoji, and
    // carets in the middle of the right-to-left and the marked lines.
    const auto line_start = [&](int line) { return editor.send(SCI_POSITIONFROMLINE, line); };
    editor.send(SCI_SETMULTIPLESELECTION, 1);
    editor.send(SCI_SETSELECTION, uptr_t(line_start(1) + 14), line_start(1) + 7);
    editor.send(SCI_ADDSELECTION, uptr_t(line_start(3) + 12), line_start(3) + 5);
    editor.send(SCI_ADDSELECTION, uptr_t(line_start(6) + 9), line_start(6) + 9);
    editor.send(SCI_ADDSELECTION, uptr_t(line_start(5) + 10), line_start(5) + 10);
    editor.send(SCI_ADDSELECTION, uptr_t(line_start(4) + 28), line_start(4) + 20);
    editor.send(SCI_SETMAINSELECTION, 0);
    editor.send(SCI_SETFOCUS, 1);

    const QString name = QStringLiteral("%1_%2.png")
                             .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                  wrap ? QStringLiteral("wrap") : QStringLiteral("nowrap"));
    const QImage image = editor.viewport()->grab().toImage();
    if (!image.save(QDir(folder).filePath(name)))
        std::fprintf(stderr, "could not write %s\n", qPrintable(name));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_document <output folder>\n");
        return 2;
    }
    for (bool dark : {true, false}) {
        for (bool wrap : {false, true})
            render(QString::fromLocal8Bit(argv[1]), dark, wrap);
    }
    return 0;
}
