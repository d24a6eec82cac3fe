// SPDX-License-Identifier: GPL-3.0-or-later
// Times the editor's commands on large documents, driving the real window through its own
// operations, next to a naive QPlainTextEdit baseline for Open and Save.
//
// Without --child the program generates its inputs in a temporary folder and runs every
// input in a fresh child process (of itself), so that each peak-memory figure belongs to that
// input alone; the children print the figures and the parent adds the baseline ratios.
#include "app/quillet_app.h"
#include "document/text/text_area.h"
#include "document/dialogs.h"
#include "document/document_constants.h"
#include "document/format/encodings.h"
#include "search/find_bar.h"
#include "search/match_counter.h"
#include "search/search.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr qint64 MB = 1000 * 1000;
constexpr int WINDOW_WIDTH = 1000;
constexpr int WINDOW_HEIGHT = 650;
// Go To Line's target: far down the 100 MB document, and the last line of the smaller ones.
constexpr qint64 GO_TO_LINE_TARGET = 1000000;
constexpr int GO_TO_LINE_COLUMN = 60;
// Saves per process in the encodings' figures, whose rounds are processes of their own.
constexpr int ENCODING_SAVES = 3;

// ---------------------------------------------------------------- options

struct Options {
    std::vector<int> sizes_mb{1, 10, 100};
    bool crlf = true;
    bool long_line = true;
    bool wrapped = true;          // the word-wrap-on run
    int wrapped_mb = 20;          // the size of its document
    QStringList only;             // run only the inputs whose labels start with one of these
    bool screen_reader = false;   // only the figures that a screen reader changes
    bool search = true;           // Find, the count and Replace All on each typical input
    bool only_search = false;     // those figures alone
    bool editing = true;          // Select All, the clipboard and Undo on each typical input
    bool only_editing = false;    // those figures alone
    bool baseline = true;         // the naive widget's Open and Save beside ours
    bool files_only = false;      // Open and Save alone, with their longest tick gaps
    bool encodings = false;       // Open and Save in other encodings beside UTF-8, alone
    int repeats = 5;
    int keys = 200;
    double key_budget_s = 20;     // a key loop stops early once it has taken this long
    double idle_timeout_s = 600;  // background work still running after this is reported
    QString child_kind;           // "quillet" or "baseline" in a child process
    QString child_input;
    QString child_label;
    QString result_file;
};

void usage()
{
    std::fprintf(stderr,
                 "usage: quillet_bench [--quick] [--sizes 1,10,100] [--repeats N] [--keys N]\n"
                 "                     [--key-budget SECONDS] [--idle-timeout SECONDS]\n"
                 "                     [--no-crlf] [--no-long-line] [--no-wrapped]\n"
                 "                     [--wrapped-mb N] [--only LABEL,...]\n"
                 "                     [--screen-reader] [--no-search] [--only-search]\n"
                 "                     [--no-baseline] [--no-editing] [--only-editing]\n"
                 "                     [--files-only] [--encodings]\n");
}

bool parse_options(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--quick") {
            options.sizes_mb = {1, 10};
            options.repeats = 3;
            options.keys = 50;
            options.idle_timeout_s = 60;
        } else if (arg == "--sizes") {
            options.sizes_mb.clear();
            for (const QString &part : QString::fromStdString(value()).split(u',')) {
                bool ok = false;
                const int size = part.toInt(&ok);
                if (!ok || size <= 0) {
                    usage();
                    return false;
                }
                options.sizes_mb.push_back(size);
            }
        } else if (arg == "--repeats") {
            options.repeats = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--keys") {
            options.keys = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--key-budget") {
            options.key_budget_s = std::atof(value().c_str());
        } else if (arg == "--idle-timeout") {
            options.idle_timeout_s = std::atof(value().c_str());
        } else if (arg == "--no-crlf") {
            options.crlf = false;
        } else if (arg == "--no-long-line") {
            options.long_line = false;
        } else if (arg == "--no-wrapped") {
            options.wrapped = false;
        } else if (arg == "--wrapped-mb") {
            options.wrapped_mb = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--only") {
            options.only = QString::fromStdString(value()).split(u',');
        } else if (arg == "--screen-reader") {
            // Open, typing, cursor moves and the text queries while assistive technology is
            // active (run under an accessibility bus with it switched on); no baseline.
            options.screen_reader = true;
            options.wrapped = false;
        } else if (arg == "--no-search") {
            options.search = false;
        } else if (arg == "--only-search") {
            // Find Next, the count, Replace All and the nested repetition, on the typical
            // inputs only.
            options.only_search = true;
            options.crlf = options.long_line = options.wrapped = false;
        } else if (arg == "--no-editing") {
            options.editing = false;
        } else if (arg == "--only-editing") {
            // Select All (menu and Ctrl+A), Copy, Cut, Paste, the middle button's paste and
            // Undo of the whole text, and the memory of Ctrl+A, Delete and Ctrl+Z, on the
            // typical inputs only.
            options.only_editing = true;
            options.crlf = options.long_line = options.wrapped = false;
        } else if (arg == "--no-baseline") {
            options.baseline = false;
        } else if (arg == "--files-only") {
            // Open and Save of the typical inputs, to set side by side with another build's.
            options.files_only = true;
            options.search = options.crlf = options.long_line = options.wrapped = false;
        } else if (arg == "--encodings") {
            // Open and Save of prose files of each size in Windows-1252, UTF-16 LE and UTF-8,
            // a fresh process each, in turns over the repeats, and their ratios to UTF-8.
            options.encodings = true;
        } else if (arg == "--child") {
            options.child_kind = QString::fromStdString(value());
            options.child_input = QString::fromStdString(value());
            options.child_label = QString::fromStdString(value());
        } else if (arg == "--result-file") {
            options.result_file = QString::fromStdString(value());
        } else {
            usage();
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- inputs

// Deterministic, so that every run measures the same text.
class Random
{
public:
    quint32 next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(m_state >> 33);
    }
    int below(int n) { return int(next() % quint32(n)); }

private:
    quint64 m_state = 0x9E3779B97F4A7C15ULL;
};

const char *const WORDS[] = {
    "the",   "editor",  "keeps", "plain", "text",   "in",      "memory", "and",    "writes",
    "it",    "back",    "when",  "asked", "a",      "line",    "of",     "about",  "eighty",
    "café",  "naïve",   "Straße", "façade", "résumé", "Ωmega",  "λambda", "日本語",  "текст",
    "über",  "señor",   "file",  "open",  "save",   "window",  "scroll", "wrap",   "zoom",
    "quick", "brown",   "fox",   "jumps", "over",   "lazy",    "dog",    "number", "42",
};
constexpr int WORD_COUNT = int(sizeof WORDS / sizeof WORDS[0]);
constexpr auto EMOJI = "\xF0\x9F\x98\x80"; // U+1F600

// Lines of about 80 bytes with some multi-byte UTF-8 and an emoji every thousand lines.
bool write_typical(const QString &path, qint64 size, bool crlf)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    Random random;
    QByteArray block;
    block.reserve(1 << 20);
    qint64 written = 0;
    qint64 line_number = 0;
    QByteArray line;
    while (written < size) {
        line.clear();
        const int target = 70 + random.below(20);
        while (line.size() < target) {
            if (!line.isEmpty())
                line.append(' ');
            line.append(WORDS[random.below(WORD_COUNT)]);
        }
        if (++line_number % 1000 == 0)
            line.append(' ').append(EMOJI);
        line.append(crlf ? "\r\n" : "\n");
        block.append(line);
        written += line.size();
        if (block.size() >= (1 << 20)) {
            if (file.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    return file.write(block) == block.size();
}

// One line where every word has an accented letter.
bool write_accented_words_line(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    text.reserve(size + 16);
    while (text.size() < size)
        text.append("w\xC3\xB6rd caf\xC3\xA9 ");
    return file.write(text) == text.size();
}

// One line of ASCII words with no line end at all; with `accented`, an "é" and a "€" every
// thousand bytes.
bool write_single_line(const QString &path, qint64 size, bool accented)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::vector<const char *> ascii_words;
    for (const char *word : WORDS) {
        const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
        if (std::all_of(word, word + qstrlen(word), ascii))
            ascii_words.push_back(word);
    }
    Random random;
    QByteArray text;
    text.reserve(size + 16);
    qint64 next_accent = 1000;
    while (text.size() < size) {
        text.append(ascii_words[size_t(random.below(int(ascii_words.size())))]);
        text.append(' ');
        if (accented && text.size() >= next_accent) {
            text.append("\xC3\xA9\xE2\x82\xAC "); // é€
            next_accent += 1000;
        }
    }
    return file.write(text) == text.size();
}

// French-like prose for the files in other encodings: every character is one that
// Windows-1252 has, and the accented words come one in every few.
const char *const PLAIN_WORDS[] = {
    "le",     "la",     "les",    "de",     "du",    "des",   "et",    "un",     "une",
    "dans",   "sur",    "pour",   "avec",   "mais",  "nous",  "vous",  "il",     "elle",
    "maison", "jardin", "soleil", "chemin", "matin", "soir",  "temps", "porte",  "ville",
    "livre",  "table",  "petit",  "grand",  "rue",   "pain",  "vin",   "mer",    "lettre",
};
const char *const ACCENTED_WORDS[] = {
    "été",     "café",     "déjà",    "très",  "où",      "à",       "élève",
    "garçon",  "fenêtre",  "Noël",    "naïve", "cœur",    "œuvre",   "prête",
    "château", "français", "l’hôtel", "10 €",  "Ça",      "forêt",   "Œdipe",
};
constexpr int ACCENT_ONE_IN = 4;

// A word of the prose in `encoding`: UTF-8 as written, UTF-16 LE, or Windows-1252 (Latin-1
// but for the few characters it moved into 0x80-0x9F).
QByteArray prose_bytes(const char *word, quillet::TextEncoding encoding)
{
    if (encoding == quillet::TextEncoding::utf8)
        return QByteArray(word);
    static const std::map<char16_t, char> WINDOWS_1252_MOVED = {
        {u'€', '\x80'}, {u'’', '\x92'}, {u'Œ', '\x8C'}, {u'œ', '\x9C'}};
    QByteArray out;
    for (const QChar c : QString::fromUtf8(word)) {
        const char16_t unit = c.unicode();
        if (encoding == quillet::TextEncoding::utf16le) {
            out.append(char(unit & 0xFF)).append(char(unit >> 8));
        } else if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
            out.append(char(unit));
        } else {
            out.append(WINDOWS_1252_MOVED.at(unit));
        }
    }
    return out;
}

// Lines of about 80 characters of the prose, the same in every encoding, until the file
// (the UTF-16 mark included) has `size` bytes. The first line's second word has an accent:
// a read that takes the file for UTF-8 learns otherwise at once, with only ASCII before.
bool write_prose(const QString &path, qint64 size, quillet::TextEncoding encoding)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto encode_all = [encoding](const auto &words) {
        std::vector<std::pair<QByteArray, int>> encoded; // the bytes, and the characters
        for (const char *word : words)
            encoded.emplace_back(prose_bytes(word, encoding), QString::fromUtf8(word).size());
        return encoded;
    };
    const auto plain = encode_all(PLAIN_WORDS);
    const auto accented = encode_all(ACCENTED_WORDS);
    const QByteArray space = prose_bytes(" ", encoding);
    const QByteArray line_end = prose_bytes("\n", encoding);
    QByteArray block(quillet::byte_order_mark(encoding).toByteArray());
    Random random;
    qint64 written = 0;
    for (bool first = true; written + block.size() < size; first = false) {
        const int target = 70 + random.below(20);
        int characters = 0;
        for (int word = 0; characters < target; ++word) {
            if (word > 0) {
                block.append(space);
                ++characters;
            }
            const bool accent = first ? word == 1 : random.below(ACCENT_ONE_IN) == 0;
            const auto &words = accent ? accented : plain;
            const auto &[bytes, length] = words[size_t(random.below(int(words.size())))];
            block.append(bytes);
            characters += length;
        }
        block.append(line_end);
        if (block.size() >= (1 << 20)) {
            if (file.write(block) != block.size())
                return false;
            written += block.size();
            block.clear();
        }
    }
    return file.write(block) == block.size();
}

// Whether two files hold the same bytes.
bool same_bytes(const QString &one, const QString &other)
{
    QFile a(one);
    QFile b(other);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    while (!a.atEnd()) {
        if (a.read(1 << 20) != b.read(1 << 20))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- measuring

double now_ms(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

struct Stats {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    bool empty() const { return values.empty(); }
    double quantile(double q) const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        // Nearest rank.
        const size_t rank = size_t(std::ceil(q * double(sorted.size())));
        return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
    }
    double median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
};

qint64 status_kib(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool g_peak_reset_works = true;

// Starts a new peak-memory interval: the peak becomes the current resident size.
void reset_peak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (!file.open(QIODevice::WriteOnly) || file.write("5") != 1)
        g_peak_reset_works = false;
}

double peak_bytes()
{
    return double(status_kib("VmHWM")) * 1024;
}

QString g_label;
std::map<std::string, double> g_results; // for the parent: name -> value

void print_line(const QString &figure, const QString &values)
{
    std::printf("%-16s %-46s %s\n", qPrintable(g_label), qPrintable(figure), qPrintable(values));
    std::fflush(stdout);
}

void print_time(const QString &figure, const Stats &stats, bool with_p99 = false,
                int decimals = 2)
{
    if (stats.empty()) {
        print_line(figure, QStringLiteral("(no samples)"));
        return;
    }
    QString values = QStringLiteral("median %1 ms  min %2 ms")
                         .arg(stats.median(), 9, 'f', decimals)
                         .arg(stats.min(), 9, 'f', decimals);
    if (with_p99) {
        values += QStringLiteral("  p99 %1 ms  max %2 ms  (n=%3)")
                      .arg(stats.quantile(0.99), 9, 'f', decimals)
                      .arg(stats.max(), 9, 'f', decimals)
                      .arg(stats.values.size());
    } else if (stats.values.size() > 1) {
        values += QStringLiteral("  (n=%1)").arg(stats.values.size());
    }
    print_line(figure, values);
}

void print_peak(const QString &figure, double bytes, qint64 file_size)
{
    print_line(figure, QStringLiteral("%1 MB = %2x the file%3")
                           .arg(bytes / MB, 0, 'f', 1)
                           .arg(bytes / double(file_size), 0, 'f', 2)
                           .arg(g_peak_reset_works ? QString()
                                                   : QStringLiteral(" (peak not resettable)")));
}

void record(const std::string &name, double value)
{
    g_results[name] = value;
}

// Counts the paints of a widget, so "idle" can mean "and the text was drawn", and notes when
// the latest paint finished.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget)
    {
        m_clock.start();
        widget->installEventFilter(this);
    }
    int paints = 0;
    qint64 last_paint_end_ns = 0; // on clock_ns()'s scale
    std::vector<qint64> paint_ends_ns; // of every paint, in order
    qint64 clock_ns() const { return m_clock.nsecsElapsed(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_inside)
            return false;
        ++paints;
        // Deliver the paint from here, so that its end can be told from the rest of the
        // event-loop pass it came in.
        m_inside = true;
        QCoreApplication::sendEvent(watched, event);
        m_inside = false;
        last_paint_end_ns = m_clock.nsecsElapsed();
        paint_ends_ns.push_back(last_paint_end_ns);
        return true;
    }

private:
    QElapsedTimer m_clock;
    bool m_inside = false;
};

// The longest the event loop keeps a 10 ms timer waiting between two ticks while a command
// runs: how long the window could not paint or take a key. The stretch from the last tick to
// the end counts too.
class TickGaps
{
public:
    static constexpr int TICK_MS = 10;

    TickGaps()
    {
        m_timer.setInterval(TICK_MS);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last_ns = 0;
        m_longest_ns = 0;
        m_timer.start();
    }
    double stop_ms()
    {
        tick();
        m_timer.stop();
        return double(m_longest_ns) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest_ns = std::max(m_longest_ns, now - m_last_ns);
        m_last_ns = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last_ns = 0;
    qint64 m_longest_ns = 0;
};

// Notes when a widget receives a key press.
class KeyWatcher : public QObject
{
public:
    KeyWatcher(QWidget *widget, const PaintCounter &clock)
        : m_clock(clock)
    {
        widget->installEventFilter(this);
    }
    qint64 last_press_ns = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            last_press_ns = m_clock.clock_ns();
        return false;
    }

private:
    const PaintCounter &m_clock;
};

struct IdleResult {
    bool idle = false;
    double longest_iteration_ms = 0; // the longest the event loop was unresponsive
};

// Runs the event loop until nothing is pending twice in a row (Scintilla's background work
// runs from a zero-interval timer, so it counts as pending) and, when `counter` is given,
// until it has seen a paint beyond `paints_before`.
IdleResult wait_idle(double timeout_ms, const PaintCounter *counter = nullptr,
                     int paints_before = 0)
{
    IdleResult result;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QElapsedTimer clock;
    clock.start();
    int quiet = 0;
    for (;;) {
        const double before = now_ms(clock);
        QCoreApplication::sendPostedEvents();
        const bool did = dispatcher->processEvents(QEventLoop::AllEvents);
        const double after = now_ms(clock);
        result.longest_iteration_ms = std::max(result.longest_iteration_ms, after - before);
        const bool painted = !counter || counter->paints > paints_before;
        if (!did && painted) {
            if (++quiet >= 2) {
                result.idle = true;
                return result;
            }
        } else {
            quiet = 0;
        }
        if (after > timeout_ms)
            return result;
    }
}

// Runs the event loop until the widget has been painted again (other work may go on).
bool wait_paint(const PaintCounter &counter, int paints_before, double timeout_ms)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QElapsedTimer clock;
    clock.start();
    while (counter.paints <= paints_before) {
        QCoreApplication::sendPostedEvents();
        dispatcher->processEvents(QEventLoop::AllEvents);
        if (now_ms(clock) > timeout_ms)
            return false;
    }
    return true;
}

bool show_and_expose(QWidget *window)
{
    window->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    window->show();
    window->activateWindow();
    QElapsedTimer clock;
    clock.start();
    while (!window->windowHandle() || !window->windowHandle()->isExposed()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (clock.elapsed() > 10000)
            return false;
    }
    wait_idle(5000);
    return true;
}

// Answers the file dialogs without showing them; any message box is a failure to report.
class BenchDialogs final : public quillet::Dialogs
{
public:
    BenchDialogs() { quillet::set_dialogs(this); }
    ~BenchDialogs() override { quillet::set_dialogs(nullptr); }

    QString open_file_name(QWidget *) override { return open_path; }
    QString save_file_name(QWidget *, const QString &) override { return save_path; }
    void information(QWidget *, const QString &, const QString &text) override
    {
        messages << text;
    }
    void warning(QWidget *, const QString &, const QString &text) override { messages << text; }
    void error(QWidget *, const QString &, const QString &text) override { messages << text; }
    // The timed commands replace edited text again and again; what was typed is not kept.
    quillet::SaveChoice ask_save_changes(QWidget *, const QString &, const QString &) override
    {
        return quillet::SaveChoice::discard;
    }
    // A file that is not UTF-8 is read as Windows-1252, as Return would; any other question
    // takes Escape's answer.
    int ask(QWidget *, const quillet::Question &question) override
    {
        const int read_as = int(
            question.answers.indexOf(QLatin1String(quillet::READ_AS_WINDOWS_1252_ANSWER)));
        return read_as >= 0 ? read_as : question.escape_answer;
    }
    // Typed as a person types it over the text the field opens with: the dialog checks that
    // text, then the text after each character, then the text once more on Return.
    std::optional<QString> ask_text(QWidget *, const quillet::TextQuestion &question) override
    {
        question.check(question.text);
        QString typed;
        for (QChar c : text_answer) {
            typed += c;
            question.check(typed);
        }
        if (!question.check(typed).accepted)
            return std::nullopt;
        return typed;
    }

    QString open_path;
    QString text_answer;
    QString save_path;
    QStringList messages;
};

void send_key(QWidget *target, Qt::Key key, const QString &text = QString(),
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

void send_ctrl_key(QWidget *target, Qt::Key key)
{
    // The text a keyboard gives with Ctrl: the letter's control character.
    const QChar control(ushort(key - Qt::Key_A + 1));
    send_key(target, key, QString(control), Qt::ControlModifier);
}

// A click of the middle button at `point`, as the window system delivers it.
void middle_click(QWidget *target, const QPoint &point)
{
    const QPointF local(point);
    const QPointF global(target->mapToGlobal(point));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::MiddleButton,
                      Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::MiddleButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// ---------------------------------------------------------------- the editor

class QuilletRun
{
public:
    QuilletRun(const Options &options, qint64 file_size)
        : m_options(options)
        , m_file_size(file_size)
    {
    }

    int run(const QString &input, const QString &scratch)
    {
        m_dialogs.open_path = input;
        m_dialogs.save_path = scratch + QStringLiteral("/saved.txt");
        if (m_options.screen_reader)
            return run_screen_reader();
        if (!open_figures())
            return 1;
        if (m_options.files_only) {
            save_figures();
            return 0;
        }
        repaint_figures();
        key_figures(QStringLiteral("keystroke at the end"), /*middle=*/false);
        key_figures(QStringLiteral("keystroke in the middle"), /*middle=*/true);
        cursor_move_figures();
        word_move_figures();
        go_to_line_figures(QString());
        if (sci(SCI_GETLINECOUNT) == 1)
            wrapped_line_key_figures();
        // Layout first, so that its memory figures start from the state right after Open.
        layout_figures();
        save_figures();
        select_cut_undo_figures(QString());
        // Once a line has wrapped, Scintilla keeps a table of line heights that every
        // whole-document edit must update too; a window that never wrapped has none.
        if (!new_window())
            return 1;
        timed_until_idle([this] { m_app->open_file(); });
        select_cut_undo_figures(QStringLiteral(", never wrapped"));
        if (!m_dialogs.messages.isEmpty()) {
            std::fprintf(stderr, "unexpected message: %s\n",
                         qPrintable(m_dialogs.messages.join(u'\n')));
            return 1;
        }
        return 0;
    }

    // One Open until idle, in this fresh process so that the peak memory is this file's, then
    // a few saves; the last must have written back the very bytes that were opened.
    int run_encoding(const QString &input, const QString &scratch)
    {
        m_dialogs.open_path = input;
        m_dialogs.save_path = scratch + QStringLiteral("/saved.txt");
        if (!new_window())
            return 1;
        reset_peak();
        Stats gaps;
        const double open = timed_until_idle([this] { m_app->open_file(); }, true, &gaps);
        const double peak = peak_bytes();
        const qint64 text_bytes = area()->byte_length();
        if (text_bytes == 0 || !m_dialogs.messages.isEmpty()) {
            std::fprintf(stderr, "Open failed: %s\n", qPrintable(m_dialogs.messages.join(u'\n')));
            return 1;
        }
        print_line(QStringLiteral("Open until idle (%1, %2 MB of text)")
                       .arg(quillet::encoding_name(m_app->file_encoding))
                       .arg(double(text_bytes) / MB, 0, 'f', 1),
                   QStringLiteral("%1 ms").arg(open, 9, 'f', 2));
        print_gaps(QStringLiteral("Open: longest gap between 10 ms ticks"), gaps, "open_gap");
        print_peak(QStringLiteral("peak RSS after Open (fresh process)"), peak, m_file_size);
        const Stats save = saves_to_new_path(ENCODING_SAVES, nullptr);
        print_time(QStringLiteral("Save (write + sync)"), save);
        report_timeouts(QStringLiteral("Open and Save"));
        if (!same_bytes(input, m_dialogs.save_path)) {
            std::fprintf(stderr, "the saved file is not the file opened, byte for byte\n");
            return 1;
        }
        record("open_ms", open);
        record("open_peak", peak);
        record("save_median", save.median());
        return m_dialogs.messages.isEmpty() ? 0 : 1;
    }

    // With word wrap on from the start: Open, Undo of a whole-document delete and Paste of
    // the whole text, each until the view is painted and a key typed right after it is shown.
    int run_wrapped(const QString &input)
    {
        m_dialogs.open_path = input;
        Stats open, open_shown;
        double until_idle = 0;
        double peak = 0;
        for (int r = 0; r < m_options.repeats; ++r) {
            if (!new_wrapped_window())
                return 1;
            reset_peak();
            QElapsedTimer clock;
            clock.start();
            const KeyTaken taken = until_key_taken([this] { m_app->open_file(); });
            open.add(taken.key_shown_ms);
            open_shown.add(taken.shown_ms);
            if (r == 0) {
                wait_idle(timeout());
                until_idle = now_ms(clock);
                peak = peak_bytes();
            }
            if (area()->byte_length() == 0 || !m_dialogs.messages.isEmpty()) {
                std::fprintf(stderr, "Open failed: %s\n",
                             qPrintable(m_dialogs.messages.join(u'\n')));
                return 1;
            }
        }
        print_time(QStringLiteral("wrap on: Open until shown"), open_shown);
        print_time(QStringLiteral("wrap on: Open until shown and a key taken"), open);
        print_line(QStringLiteral("wrap on: Open until background wrap done"),
                   QStringLiteral("%1 ms").arg(until_idle, 9, 'f', 2));
        print_peak(QStringLiteral("wrap on: peak RSS after Open"), peak, m_file_size);
        wait_idle(timeout());
        go_to_line_figures(QStringLiteral("wrap on: "));

        // Page Down, and Ctrl+End, typed right after Open: each until the view shows where it
        // went, while the background wrap has barely begun.
        for (const bool to_end : {false, true}) {
            Stats moves;
            for (int r = 0; r < m_options.repeats; ++r) {
                if (!new_wrapped_window())
                    return 1;
                m_app->open_file();
                QCoreApplication::sendPostedEvents();
                const int paints = m_counter->paints;
                QElapsedTimer clock;
                clock.start();
                const qint64 start_ns = m_counter->clock_ns();
                QKeyEvent press(QEvent::KeyPress, to_end ? Qt::Key_End : Qt::Key_PageDown,
                                to_end ? Qt::ControlModifier : Qt::NoModifier);
                QApplication::sendEvent(area(), &press);
                if (wait_paint(*m_counter, paints, timeout()))
                    moves.add(double(m_counter->paint_ends_ns[size_t(paints)] - start_ns) / 1e6);
            }
            print_time(to_end ? QStringLiteral("wrap on: Ctrl+End right after Open, until shown")
                              : QStringLiteral("wrap on: Page Down right after Open, until shown"),
                       moves);
        }
        if (!new_wrapped_window())
            return 1;
        m_app->open_file();
        wait_idle(timeout());

        Stats undo;
        for (int r = 0; r < m_options.repeats; ++r) {
            wait_idle(timeout());
            m_app->select_all();
            send_key(area(), Qt::Key_Delete);
            wait_idle(timeout());
            undo.add(until_key_taken([this] { m_app->undo(); }).key_shown_ms);
        }
        print_time(QStringLiteral("wrap on: Undo of deleting all, until a key taken"), undo);

        wait_idle(timeout());
        m_app->select_all();
        m_app->copy();
        Stats paste;
        for (int r = 0; r < m_options.repeats; ++r) {
            m_app->new_file();
            wait_idle(timeout());
            paste.add(until_key_taken([this] { m_app->paste(); }).key_shown_ms);
            if (area()->byte_length() < m_file_size)
                std::fprintf(stderr, "Paste did not bring the whole text\n");
        }
        print_time(QStringLiteral("wrap on: Paste of the whole text, until a key taken"),
                   paste);
        return m_dialogs.messages.isEmpty() ? 0 : 1;
    }

    // The whole text selected, copied, cut, pasted and taken back, each until idle and drawn:
    // first the memory of Ctrl+A, Delete and Ctrl+Z typed right after Open, then Select All
    // from the menu and with Ctrl+A, Copy, Cut and its Undo, Paste into an empty document and,
    // where the window system has a primary selection, the middle button's paste of the text
    // that Ctrl+A selected.
    int run_editing(const QString &input)
    {
        m_dialogs.open_path = input;
        if (!new_window())
            return 1;
        timed_until_idle([this] { m_app->open_file(); });
        const sptr_t length = sci(SCI_GETLENGTH);
        if (length == 0 || !m_dialogs.messages.isEmpty()) {
            std::fprintf(stderr, "Open failed: %s\n", qPrintable(m_dialogs.messages.join(u'\n')));
            return 1;
        }
        print_peak(QStringLiteral("peak RSS after Open"), peak_bytes(), m_file_size);
        reset_peak();
        timed_until_idle([this] { send_ctrl_key(area(), Qt::Key_A); });
        timed_until_idle([this] { send_key(area(), Qt::Key_Delete); });
        timed_until_idle([this] { send_ctrl_key(area(), Qt::Key_Z); });
        if (sci(SCI_GETLENGTH) != length)
            std::fprintf(stderr, "Ctrl+Z after Delete did not bring the text back\n");
        print_peak(QStringLiteral("peak RSS during Ctrl+A, Delete, Ctrl+Z"), peak_bytes(),
                   m_file_size);

        Stats menu_select, key_select, copy, cut, undo;
        for (int r = 0; r < m_options.repeats; ++r) {
            place_cursor(length);
            menu_select.add(timed_until_idle([this] { m_app->select_all(); }));
            place_cursor(length);
            key_select.add(timed_until_idle([this] { send_ctrl_key(area(), Qt::Key_A); }));
            copy.add(timed_until_idle([this] { m_app->copy(); }, false));
            cut.add(timed_until_idle([this] { m_app->cut(); }));
            undo.add(timed_until_idle([this] { m_app->undo(); }));
            if (sci(SCI_GETLENGTH) != length)
                std::fprintf(stderr, "Undo after Cut did not bring the text back\n");
        }
        print_time(QStringLiteral("Select All from the menu"), menu_select);
        print_time(QStringLiteral("Select All with Ctrl+A"), key_select);
        print_time(QStringLiteral("Copy of the whole text"), copy);
        print_time(QStringLiteral("Cut of the whole text"), cut);
        print_time(QStringLiteral("Undo of that Cut"), undo);

        // The clipboard holds the whole text from the Cuts above.
        Stats paste;
        for (int r = 0; r < m_options.repeats; ++r) {
            m_app->new_file();
            wait_idle(timeout());
            paste.add(timed_until_idle([this] { m_app->paste(); }));
            if (sci(SCI_GETLENGTH) != length)
                std::fprintf(stderr, "Paste did not bring the whole text\n");
        }
        print_time(QStringLiteral("Paste of the whole text, into an empty document"), paste);

        if (QApplication::clipboard()->supportsSelection()) {
            Stats middle, middle_undo;
            for (int r = 0; r < m_options.repeats; ++r) {
                place_cursor(0);
                timed_until_idle([this] { send_ctrl_key(area(), Qt::Key_A); });
                middle.add(timed_until_idle(
                    [this] { middle_click(area()->viewport(), QPoint(2, 2)); }));
                if (sci(SCI_GETLENGTH) != 2 * length)
                    std::fprintf(stderr, "the middle button did not paste the whole text\n");
                middle_undo.add(timed_until_idle([this] { m_app->undo(); }));
            }
            print_time(QStringLiteral("middle-button paste of the whole text"), middle);
            print_time(QStringLiteral("Undo of that paste"), middle_undo);
        }
        report_timeouts(QStringLiteral("editing the whole text"));
        return m_dialogs.messages.isEmpty() ? 0 : 1;
    }

    // Find Next, the exact count on its worker thread, Replace All and its Undo, each the way
    // the find bar drives the engine, on a fresh window with the file open.
    int run_search(const QString &input)
    {
        m_dialogs.open_path = input;
        if (!new_window())
            return 1;
        timed_until_idle([this] { m_app->open_file(); });
        if (area()->byte_length() == 0 || !m_dialogs.messages.isEmpty()) {
            std::fprintf(stderr, "Open failed: %s\n", qPrintable(m_dialogs.messages.join(u'\n')));
            return 1;
        }
        // A word of its own at the very end, which the regular expression finds there too.
        area()->append_utf8(" Quilleting\n", 12);
        wait_idle(timeout());
        const quillet::search::Options literal{true, false, false};
        const quillet::search::Options ignoring_case{false, false, false};
        const quillet::search::Options regex{true, false, true};

        find_next_figures(QStringLiteral("editor"), literal);
        const Stats literal_end = find_at_end_figure(QStringLiteral("Quilleting"), literal,
                                                     QStringLiteral("literal"));
        const Stats folded_end = find_at_end_figure(QStringLiteral("quilleting"), ignoring_case,
                                                    QStringLiteral("case-insensitive"));
        const Stats regex_end = find_at_end_figure(QStringLiteral("\\b[A-Z][a-z]+ing\\b"),
                                                   regex, QStringLiteral("regex"));
        print_ratio(QStringLiteral("Find Next at the end: case-insensitive / literal"),
                    folded_end, literal_end);
        print_ratio(QStringLiteral("Find Next at the end: regex / literal"), regex_end,
                    literal_end);

        const Stats literal_count = count_figure(QStringLiteral("the"), literal,
                                                 QStringLiteral("literal"));
        const Stats folded_count = count_figure(QStringLiteral("the"), ignoring_case,
                                                QStringLiteral("case-insensitive"));
        const Stats regex_count = count_figure(QStringLiteral("\\b[A-Z][a-z]+ing\\b"), regex,
                                               QStringLiteral("regex"));
        print_ratio(QStringLiteral("count: case-insensitive / literal"), folded_count,
                    literal_count);
        print_ratio(QStringLiteral("count: regex / literal"), regex_count, literal_count);
        keys_while_counting_figures(QStringLiteral("the"), ignoring_case);

        replace_all_figures(QStringLiteral("editor"), literal, QStringLiteral("editors"));
        nested_repetition_figure();
        return m_dialogs.messages.isEmpty() ? 0 : 1;
    }

private:
    void print_ratio(const QString &figure, const Stats &over, const Stats &under)
    {
        if (over.empty() || under.empty())
            return;
        print_line(figure, QStringLiteral("median %1x  min %2x")
                               .arg(over.median() / under.median(), 0, 'f', 2)
                               .arg(over.min() / under.min(), 0, 'f', 2));
    }

    // What Find Next does: search from the selection, then select the match and show it.
    std::optional<quillet::search::Found> find_and_select(const quillet::search::Pattern &pattern)
    {
        const QByteArrayView text = area()->contents();
        const quillet::search::Match selection{sci(SCI_GETSELECTIONSTART),
                                               sci(SCI_GETSELECTIONEND)};
        const auto found = quillet::search::find(
            pattern, std::string_view(text.data(), size_t(text.size())), selection,
            quillet::search::Direction::forward);
        if (found) {
            sci(SCI_SETSEL, uptr_t(found->match.start), sptr_t(found->match.end));
            sci(SCI_SCROLLRANGE, uptr_t(found->match.start), sptr_t(found->match.end));
        }
        return found;
    }

    void find_next_figures(const QString &word, const quillet::search::Options &options)
    {
        const quillet::search::Pattern pattern(word, options);
        place_cursor(sci(SCI_GETLENGTH) / 2);
        Stats near;
        for (int i = 0; i < m_options.keys; ++i)
            near.add(timed_until_idle([&] { find_and_select(pattern); }));
        print_time(QStringLiteral("Find Next near the cursor, selected and drawn"), near, true);
        report_timeouts(QStringLiteral("Find Next near the cursor"));

        // Typing first leaves the widget's gap at the cursor: the next search moves it out of
        // the text's way, once.
        Stats after_typing;
        for (int r = 0; r < m_options.repeats; ++r) {
            timed_until_idle([&] { send_key(area(), Qt::Key_X, QStringLiteral("x")); });
            after_typing.add(timed_until_idle([&] { find_and_select(pattern); }));
        }
        print_time(QStringLiteral("Find Next near the cursor, right after typing there"),
                   after_typing);
        report_timeouts(QStringLiteral("Find Next after typing"));
    }

    Stats find_at_end_figure(const QString &word, const quillet::search::Options &options,
                             const QString &kind)
    {
        const quillet::search::Pattern pattern(word, options);
        Stats stats;
        Stats engine;
        bool at_end = true;
        const QByteArrayView text = area()->contents();
        const std::string_view view(text.data(), size_t(text.size()));
        for (int r = 0; r < m_options.repeats; ++r) {
            place_cursor(0);
            std::optional<quillet::search::Found> found;
            stats.add(timed_until_idle([&] { found = find_and_select(pattern); }));
            at_end = at_end && found && found->match.end > sci(SCI_GETLENGTH) - 2;
            QElapsedTimer clock;
            clock.start();
            const auto match = pattern.next(view, 0);
            engine.add(now_ms(clock));
            at_end = at_end && match;
        }
        if (!at_end)
            std::fprintf(stderr, "%s Find Next did not find the match at the end\n",
                         qPrintable(kind));
        print_time(QStringLiteral("Find Next, only match at the end (%1)").arg(kind), stats);
        print_time(QStringLiteral("  its search alone (%1)").arg(kind), engine);
        report_timeouts(QStringLiteral("Find Next at the end"));
        return engine;
    }

    // From start() until the count is delivered, the way the find bar counts.
    Stats count_figure(const QString &word, const quillet::search::Options &options,
                       const QString &kind)
    {
        quillet::MatchCounter counter(area());
        const auto pattern = std::make_shared<const quillet::search::Pattern>(word, options);
        qint64 total = -1;
        QObject::connect(&counter, &quillet::MatchCounter::counted,
                         [&total](const quillet::search::Tally &tally) { total = tally.total(); });
        Stats stats;
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        for (int r = 0; r < m_options.repeats; ++r) {
            total = -1;
            QElapsedTimer clock;
            clock.start();
            counter.start(pattern);
            while (total < 0 && clock.elapsed() < timeout())
                dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            stats.add(now_ms(clock));
        }
        print_time(QStringLiteral("count on the worker (%1), %2 matches").arg(kind).arg(total),
                   stats);
        return stats;
    }

    // Keys arriving at moments of their own while a count runs: each stops it at once.
    void keys_while_counting_figures(const QString &word, const quillet::search::Options &options)
    {
        quillet::MatchCounter counter(area());
        const auto pattern = std::make_shared<const quillet::search::Pattern>(word, options);
        for (const bool middle : {false, true}) {
            place_cursor(middle ? sci(SCI_GETLENGTH) / 2 : sci(SCI_GETLENGTH));
            Stats keys;
            int stopped = 0;
            Random random;
            QElapsedTimer budget;
            budget.start();
            for (int i = 0; i < m_options.keys; ++i) {
                // Started as the bar would once the typing before settled: that moves the
                // widget's gap out of the text's way, before the key comes.
                counter.start(pattern);
                const double latency = key_arriving_while_busy(random);
                stopped += counter.counting() ? 0 : 1;
                if (latency >= 0)
                    keys.add(latency);
                if (now_ms(budget) > m_options.key_budget_s * 1000)
                    break;
            }
            print_time(QStringLiteral("keystroke while counting, %1 (%2 counts stopped)")
                           .arg(middle ? QStringLiteral("middle") : QStringLiteral("end"))
                           .arg(stopped),
                       keys, true);
        }
    }

    // Replace All as the find bar's button runs it, with the bar open and its count done.
    void replace_all_figures(const QString &word, const quillet::search::Options &options,
                             const QString &replacement)
    {
        m_app->replace();
        quillet::FindBar *bar = m_app->findbar;
        bar->match_case->setChecked(options.match_case);
        bar->whole_word->setChecked(options.whole_word);
        bar->regex->setChecked(options.regex);
        bar->field->setText(word);
        bar->replace_field->setText(replacement);
        Stats replace, undo;
        double peak_over = 0;
        qint64 replaced_count = 0;
        const sptr_t length = sci(SCI_GETLENGTH);
        for (int r = 0; r < m_options.repeats; ++r) {
            wait_idle(timeout());
            const double before = double(status_kib("VmRSS")) * 1024;
            reset_peak();
            replace.add(timed_until_idle([&] { m_app->replace_all(); }));
            // The label says "Replaced 381,128".
            replaced_count = bar->result->text().section(u' ', 1).remove(u',').toLongLong();
            if (replaced_count == 0)
                std::fprintf(stderr, "Replace All: %s\n", qPrintable(bar->result->text()));
            peak_over = std::max(peak_over, peak_bytes() - before);
            undo.add(timed_until_idle([this] { m_app->undo(); }));
            if (sci(SCI_GETLENGTH) != length)
                std::fprintf(stderr, "one Undo did not take back Replace All\n");
        }
        print_time(QStringLiteral("Replace All, %1 matches, until drawn").arg(replaced_count),
                   replace);
        print_time(QStringLiteral("Undo of Replace All, until drawn"), undo);
        print_line(QStringLiteral("Replace All: peak RSS over what was held"),
                   QStringLiteral("%1 MB = %2x the file%3")
                       .arg(peak_over / MB, 0, 'f', 1)
                       .arg(peak_over / double(m_file_size), 0, 'f', 2)
                       .arg(g_peak_reset_works ? QString()
                                               : QStringLiteral(" (peak not resettable)")));
        report_timeouts(QStringLiteral("Replace All"));
        m_app->close_findbar();
    }

    // The pattern that hangs backtracking engines.
    void nested_repetition_figure()
    {
        const std::string text = std::string(100000, 'a') + 'b';
        Stats stats;
        bool matched = false;
        for (int r = 0; r < m_options.repeats; ++r) {
            QElapsedTimer clock;
            clock.start();
            const quillet::search::Pattern pattern(QStringLiteral("(a+)+$"),
                                                   quillet::search::Options{false, false, true});
            matched = matched || pattern.next(text, 0);
            stats.add(now_ms(clock));
        }
        print_time(QStringLiteral("(a+)+$ over 100,000 a and b: %1")
                       .arg(matched ? QStringLiteral("MATCHED") : QStringLiteral("no match")),
                   stats);
    }

    // With a screen reader active, every change, caret move and selection also makes its
    // accessibility event, and Qt's bridge sends it on to the bus.
    int run_screen_reader()
    {
        if (!open_figures())
            return 1;
        print_line(QStringLiteral("screen reader active (QAccessible::isActive)"),
                   QAccessible::isActive() ? QStringLiteral("yes")
                                           : QStringLiteral("NO: these figures are without it"));
        key_figures(QStringLiteral("keystroke at the end"), /*middle=*/false);
        query_figures(QStringLiteral("at the end"));
        bus_text_figure(QStringLiteral("at the end"));
        key_figures(QStringLiteral("keystroke in the middle"), /*middle=*/true);
        query_figures(QStringLiteral("in the middle"));
        cursor_move_figures();
        word_move_figures();
        go_to_line_figures(QString());
        // Replace All and its Undo each change the text in many places: what a screen reader
        // is told of that, and what telling it costs.
        if (sci(SCI_GETLINECOUNT) > 1)
            replace_all_figures(QStringLiteral("editor"),
                                quillet::search::Options{true, false, false},
                                QStringLiteral("editors"));
        return m_dialogs.messages.isEmpty() ? 0 : 1;
    }

    // What a screen reader waits for after every key it hears typed: the whole text, asked
    // for over the accessibility bus by a client of its own (bench/atspi_text_client.py),
    // while this process answers from its event loop.
    void bus_text_figure(const QString &where)
    {
        const QString figure = QStringLiteral("getText(0, -1) over the bus, %1").arg(where);
        const QString client = qEnvironmentVariable("QUILLET_BENCH_ATSPI_CLIENT");
        if (client.isEmpty()) {
            print_line(figure, QStringLiteral("(no client: run it through bench/run_bench.sh)"));
            return;
        }
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(client, {QString::number(QCoreApplication::applicationPid())});
        QElapsedTimer limit;
        limit.start();
        while (process.state() != QProcess::NotRunning && limit.elapsed() < timeout())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        const QString answer = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        print_line(figure, answer.isEmpty() ? QStringLiteral("(the client gave no figures)")
                                            : answer);
    }

    // Each text query a screen reader makes, through the text area's accessible interface,
    // at the caret (and one far from it), timed one call at a time.
    void query_figures(const QString &where)
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(area());
        QAccessibleTextInterface *text = iface ? iface->textInterface() : nullptr;
        if (!text) {
            print_line(QStringLiteral("text queries"), QStringLiteral("no text interface"));
            return;
        }
        const int caret = text->cursorPosition();
        const int far = caret > text->characterCount() / 2 ? 0 : text->characterCount() - 1;
        const QPoint caret_point = text->characterRect(std::max(0, caret - 1)).center();
        int start = 0, end = 0;
        const std::vector<std::pair<QString, std::function<void()>>> queries = {
            {QStringLiteral("characterCount"), [&] { text->characterCount(); }},
            {QStringLiteral("cursorPosition"), [&] { text->cursorPosition(); }},
            {QStringLiteral("text(caret - 1, caret)"), [&] { text->text(caret - 1, caret); }},
            {QStringLiteral("text(0, -1)"), [&] { text->text(0, text->characterCount()); }},
            {QStringLiteral("char at caret"),
             [&] { text->textAtOffset(caret, QAccessible::CharBoundary, &start, &end); }},
            {QStringLiteral("word at caret"),
             [&] { text->textAtOffset(caret, QAccessible::WordBoundary, &start, &end); }},
            {QStringLiteral("line at caret"),
             [&] { text->textAtOffset(caret, QAccessible::LineBoundary, &start, &end); }},
            {QStringLiteral("line before caret"),
             [&] { text->textBeforeOffset(caret, QAccessible::LineBoundary, &start, &end); }},
            {QStringLiteral("characterRect(caret)"), [&] { text->characterRect(caret); }},
            {QStringLiteral("characterRect(far away)"), [&] { text->characterRect(far); }},
            {QStringLiteral("char far away"),
             [&] { text->textAtOffset(far, QAccessible::CharBoundary, &start, &end); }},
            {QStringLiteral("offsetAtPoint(caret)"), [&] { text->offsetAtPoint(caret_point); }},
            {QStringLiteral("selection(0)"), [&] { text->selection(0, &start, &end); }},
        };
        constexpr int CALLS = 200;
        for (const auto &[name, query] : queries) {
            Stats stats;
            for (int i = 0; i < CALLS; ++i) {
                QElapsedTimer clock;
                clock.start();
                query();
                stats.add(now_ms(clock));
            }
            print_time(QStringLiteral("query %1, %2").arg(name, where), stats, true, 4);
        }
    }

    struct KeyTaken {
        double shown_ms = -1;     // until the first paint after the command ended
        double key_shown_ms = -1; // until the paint that shows the key ended
    };

    // Runs `command`, then types a key as a person would right after it: the key waits in
    // the queue behind whatever the command left to do.
    KeyTaken until_key_taken(const std::function<void()> &command)
    {
        KeyWatcher watcher(area(), *m_counter);
        const int paints = m_counter->paints;
        const qint64 start_ns = m_counter->clock_ns();
        command();
        QCoreApplication::postEvent(
            area(), new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
        QCoreApplication::postEvent(
            area(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x"));
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        QElapsedTimer limit;
        limit.start();
        while (limit.elapsed() < timeout()) {
            QCoreApplication::sendPostedEvents();
            dispatcher->processEvents(QEventLoop::AllEvents);
            const qint64 pressed = watcher.last_press_ns;
            if (pressed >= 0 && m_counter->last_paint_end_ns > pressed)
                break;
        }
        KeyTaken taken;
        if (m_counter->paints > paints)
            taken.shown_ms = double(m_counter->paint_ends_ns[size_t(paints)] - start_ns) / 1e6;
        if (watcher.last_press_ns >= 0 && m_counter->last_paint_end_ns > watcher.last_press_ns)
            taken.key_shown_ms = double(m_counter->last_paint_end_ns - start_ns) / 1e6;
        else
            ++m_timeouts;
        return taken;
    }

    quillet::TextArea *area() const { return m_app->text; }
    sptr_t sci(unsigned int message, uptr_t w = 0, sptr_t l = 0) const
    {
        return area()->send(message, w, l);
    }
    double timeout() const { return m_options.idle_timeout_s * 1000; }

    bool new_window()
    {
        m_counter.reset();
        m_app = std::make_unique<QuilletApp>();
        if (!show_and_expose(m_app.get())) {
            std::fprintf(stderr, "the window was never exposed\n");
            return false;
        }
        area()->setFocus();
        m_counter = std::make_unique<PaintCounter>(area()->viewport());
        wait_idle(5000);
        return true;
    }

    // A fresh window with word wrap on, shown and idle.
    bool new_wrapped_window()
    {
        if (!new_window())
            return false;
        m_app->wrap_var = true;
        m_app->toggle_wrap();
        wait_idle(5000, m_counter.get(), m_counter->paints);
        return true;
    }

    // Times `command` until the editor is idle and its text has been painted.
    // With `gaps`, its longest gap between timer ticks, from the command's start to idle.
    double timed_until_idle(const std::function<void()> &command, bool need_paint = true,
                            Stats *gaps = nullptr)
    {
        const int paints = m_counter->paints;
        TickGaps ticks;
        if (gaps)
            ticks.start();
        QElapsedTimer clock;
        clock.start();
        command();
        const IdleResult idle = wait_idle(timeout(), need_paint ? m_counter.get() : nullptr,
                                          paints);
        if (!idle.idle)
            ++m_timeouts;
        const double elapsed = now_ms(clock);
        if (gaps)
            gaps->add(ticks.stop_ms());
        return elapsed;
    }

    void print_gaps(const QString &figure, const Stats &gaps, const char *name)
    {
        print_line(figure, QStringLiteral("median %1 ms  max %2 ms")
                               .arg(gaps.median(), 9, 'f', 2)
                               .arg(gaps.max(), 9, 'f', 2));
        record(name, gaps.max());
    }

    // Moves the cursor and times it until idle; a paint is awaited only when the cursor really
    // moves, as the widget repaints nothing otherwise.
    double place_cursor(sptr_t target)
    {
        const bool moves = sci(SCI_GETCURRENTPOS) != target || sci(SCI_GETANCHOR) != target;
        return timed_until_idle([&] { sci(SCI_GOTOPOS, static_cast<uptr_t>(target)); }, moves);
    }

    // Says so when samples of `figure` stopped at the idle timeout rather than at idle.
    void report_timeouts(const QString &figure)
    {
        if (m_timeouts > 0)
            print_line(figure, QStringLiteral("(%1 samples stopped at the idle timeout)")
                                   .arg(m_timeouts));
        m_timeouts = 0;
    }

    bool open_figures()
    {
        Stats open, gaps;
        double peak = 0;
        for (int r = 0; r < m_options.repeats; ++r) {
            if (!new_window())
                return false;
            reset_peak();
            open.add(timed_until_idle([this] { m_app->open_file(); }, true, &gaps));
            if (r == 0)
                peak = peak_bytes();
            if (area()->byte_length() == 0 || !m_dialogs.messages.isEmpty()) {
                std::fprintf(stderr, "Open failed: %s\n",
                             qPrintable(m_dialogs.messages.join(u'\n')));
                return false;
            }
        }
        print_time(QStringLiteral("Open until idle"), open);
        report_timeouts(QStringLiteral("Open until idle"));
        print_gaps(QStringLiteral("Open: longest gap between 10 ms ticks"), gaps, "open_gap");
        print_peak(QStringLiteral("peak RSS after Open (first, fresh process)"), peak,
                   m_file_size);
        record("open_median", open.median());
        record("open_min", open.min());
        record("open_peak", peak);
        return true;
    }

    // One typed character per sample, until idle (so the status refresh is included).
    Stats type_keys(int count, double budget_ms, QWidget *target)
    {
        Stats stats;
        QElapsedTimer budget;
        budget.start();
        for (int i = 0; i < count; ++i) {
            stats.add(timed_until_idle([&] { send_key(target, Qt::Key_X, QStringLiteral("x")); }));
            if (now_ms(budget) > budget_ms)
                break;
        }
        return stats;
    }

    void key_figures(const QString &figure, bool middle)
    {
        const sptr_t target = middle ? sci(SCI_GETLENGTH) / 2
                                   : sci(SCI_GETLENGTH);
        const double move = place_cursor(target);
        print_line(figure + QStringLiteral(": placing the cursor"),
                   QStringLiteral("%1 ms").arg(move, 9, 'f', 2));
        const Stats keys = type_keys(m_options.keys, m_options.key_budget_s * 1000, area());
        print_time(figure + QStringLiteral(" + status"), keys, true);
        report_timeouts(figure);
        if (!middle) {
            record("key_end_median", keys.median());
            record("key_end_p99", keys.quantile(0.99));
        }
    }

    // A full repaint of the view at the window's size, painted at once, in both looks.
    void repaint_figures()
    {
        for (int look = 0; look < 2; ++look) {
            Stats paints;
            for (int r = 0; r < 20; ++r) {
                QElapsedTimer clock;
                clock.start();
                area()->viewport()->repaint();
                paints.add(now_ms(clock));
            }
            print_time(m_app->dark_mode ? QStringLiteral("full repaint, dark")
                                        : QStringLiteral("full repaint, light"),
                       paints, true, 3);
            m_app->toggle_dark_mode();
            wait_idle(timeout());
        }
    }

    // On a single long line with word wrap on: keys typed at its end.
    void wrapped_line_key_figures()
    {
        m_app->wrap_var = true;
        m_app->toggle_wrap();
        wait_idle(timeout(), m_counter.get(), m_counter->paints);
        place_cursor(sci(SCI_GETLENGTH));
        const Stats keys = type_keys(m_options.keys, m_options.key_budget_s * 1000, area());
        print_time(QStringLiteral("wrap on: keystroke at the end + status"), keys, true);
        report_timeouts(QStringLiteral("wrap on: keystroke"));
        m_app->wrap_var = false;
        m_app->toggle_wrap();
        wait_idle(timeout(), m_counter.get(), m_counter->paints);
    }

    void cursor_move_figures()
    {
        Stats moves;
        QElapsedTimer budget;
        budget.start();
        const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Left, Qt::Key_Right, Qt::Key_Home,
                                Qt::Key_End, Qt::Key_Up, Qt::Key_Down};
        for (int round = 0; round < 10; ++round) {
            for (Qt::Key key : keys)
                moves.add(timed_until_idle([&] { send_key(area(), key); }));
            if (now_ms(budget) > m_options.key_budget_s * 1000)
                break;
        }
        print_time(QStringLiteral("cursor move (arrows, Home, End)"), moves, true);
        report_timeouts(QStringLiteral("cursor move"));
    }

    // Ctrl+Right and Ctrl+Left from the middle of the text, with and without Shift.
    void word_move_figures()
    {
        place_cursor(sci(SCI_GETLENGTH) / 2);
        Stats moves;
        QElapsedTimer budget;
        budget.start();
        const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
            {Qt::Key_Right, Qt::ControlModifier},
            {Qt::Key_Right, Qt::ControlModifier},
            {Qt::Key_Left, Qt::ControlModifier},
            {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier},
            {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier},
        };
        for (int round = 0; round < 10; ++round) {
            for (const auto &[key, modifiers] : keys)
                moves.add(timed_until_idle([&] { send_key(area(), key, QString(), modifiers); }));
            if (now_ms(budget) > m_options.key_budget_s * 1000)
                break;
        }
        print_time(QStringLiteral("word move (Ctrl+Left, Ctrl+Right, with Shift)"), moves, true);
        report_timeouts(QStringLiteral("word move"));
    }

    // Go To Line, answered in its dialog as typed, each time from the start of the text so the
    // view moves and is drawn again: a line, then a column on it. Until idle and drawn.
    void go_to_line_figures(const QString &context)
    {
        const qint64 lands_on = std::min<qint64>(GO_TO_LINE_TARGET, sci(SCI_GETLINECOUNT));
        const QString line = QString::number(GO_TO_LINE_TARGET);
        const QString column = line + u':' + QString::number(GO_TO_LINE_COLUMN);
        Stats to_line, to_column;
        for (int r = 0; r < m_options.repeats; ++r) {
            for (const auto &[typed, stats] : {std::pair{&line, &to_line},
                                               std::pair{&column, &to_column}}) {
                place_cursor(0);
                m_dialogs.text_answer = *typed;
                // On a one-line text, the line alone leaves the cursor where it was, undrawn.
                const bool moves = typed == &column || lands_on > 1;
                stats->add(timed_until_idle([this] { m_app->go_to_line(); }, moves));
                if (m_app->text->cursor_line() != lands_on)
                    std::fprintf(stderr, "Go To Line %s went to line %d, not %lld\n",
                                 qPrintable(*typed), m_app->text->cursor_line(), lands_on);
            }
        }
        const QString landing = QStringLiteral(" (line %1)").arg(lands_on);
        print_time(context + QStringLiteral("Go To Line ") + line + landing, to_line, true);
        print_time(context + QStringLiteral("Go To Line ") + column + landing, to_column, true);
        report_timeouts(context + QStringLiteral("Go To Line"));
    }

    // The first save asks for the new path; the others replace that file.
    Stats saves_to_new_path(int count, Stats *gaps)
    {
        Stats save;
        for (int r = 0; r < count; ++r) {
            save.add(timed_until_idle(
                [&] {
                    if (r == 0)
                        m_app->save_file_as();
                    else
                        m_app->save_file();
                },
                false, gaps));
        }
        return save;
    }

    void save_figures()
    {
        Stats gaps;
        const Stats save = saves_to_new_path(m_options.repeats, &gaps);
        if (QFileInfo(m_dialogs.save_path).size() < area()->byte_length())
            std::fprintf(stderr, "the saved file is shorter than the text\n");
        print_time(QStringLiteral("Save to a new path (write + sync)"), save);
        report_timeouts(QStringLiteral("Save"));
        print_gaps(QStringLiteral("Save: longest gap between 10 ms ticks"), gaps, "save_gap");
        if (m_options.files_only)
            return;
        record("save_median", save.median());
        record("save_min", save.min());

        // Save in turns with the bare write that it ends in: what Save adds by looking at the
        // file first (whether another program changed it, whether it is read-only).
        Stats whole, write_only, looking;
        for (int r = 0; r < m_options.repeats; ++r) {
            whole.add(timed_until_idle([&] { m_app->save_file(); }, false));
            write_only.add(timed_until_idle([&] { m_app->_save_to(m_app->filepath); }, false));
            QElapsedTimer clock;
            clock.start();
            const auto target = m_app->_check_save_target(m_app->filepath, false);
            looking.add(now_ms(clock));
            if (target != QuilletApp::SaveTarget::write)
                std::fprintf(stderr, "Save would ask about the file it wrote itself\n");
        }
        print_time(QStringLiteral("Save, in turns with the bare write"), whole);
        print_time(QStringLiteral("bare write, without looking at the file"), write_only);
        print_line(QStringLiteral("Save / bare write"),
                   QStringLiteral("median %1x  min %2x")
                       .arg(whole.median() / write_only.median(), 0, 'f', 3)
                       .arg(whole.min() / write_only.min(), 0, 'f', 3));
        print_time(QStringLiteral("Save: looking at the file alone"), looking, false, 4);
        save_in_place_figures();
    }

    // A second name for the saved file: a new file would split the two, so each save writes
    // into the file itself, after a backup copy of the old content.
    void save_in_place_figures()
    {
        const QByteArray first = QFile::encodeName(m_dialogs.save_path);
        const QByteArray second = first + ".second-name";
        if (::link(first.constData(), second.constData()) != 0) {
            std::fprintf(stderr, "no second name for the saved file\n");
            return;
        }
        Stats in_place;
        for (int r = 0; r < m_options.repeats; ++r)
            in_place.add(timed_until_idle([&] { m_app->save_file(); }, false));
        if (QFileInfo(QFile::decodeName(second)).size() < area()->byte_length())
            std::fprintf(stderr, "the second name does not show the saved text\n");
        ::unlink(second.constData());
        print_time(QStringLiteral("Save in place (second name; backup + write)"), in_place);
        report_timeouts(QStringLiteral("Save in place"));
    }

    void select_cut_undo_figures(const QString &context)
    {
        Stats select, cut, undo;
        double peak = 0;
        const sptr_t length = sci(SCI_GETLENGTH);
        for (int r = 0; r < m_options.repeats; ++r) {
            reset_peak();
            select.add(timed_until_idle([this] { m_app->select_all(); }));
            cut.add(timed_until_idle([this] { m_app->cut(); }));
            undo.add(timed_until_idle([this] { m_app->undo(); }));
            peak = std::max(peak, peak_bytes());
            if (sci(SCI_GETLENGTH) != length)
                std::fprintf(stderr, "Undo after Cut did not bring the text back\n");
        }
        print_time(QStringLiteral("Select All") + context, select);
        print_time(QStringLiteral("Cut (after Select All)") + context, cut);
        print_time(QStringLiteral("Undo (of that Cut)") + context, undo);
        report_timeouts(QStringLiteral("Select All, Cut, Undo") + context);
        print_peak(QStringLiteral("peak RSS during Select All, Cut, Undo") + context, peak,
                   m_file_size);
        // Leave the cursor where the next figures expect it.
        place_cursor(sci(SCI_GETLENGTH));
    }

    // A key as a person types it while background work runs: it arrives at a moment of its
    // own, from outside the event loop, so it may wait for the step of work under way. Timed
    // from its arrival until the paint that shows it has finished; -1 when none came.
    double key_arriving_while_busy(Random &random)
    {
        KeyWatcher watcher(area(), *m_counter);
        const int delay_us = int(random.below(20000));
        std::atomic<qint64> arrived_ns{-1};
        QWidget *target = area();
        const PaintCounter *clock = m_counter.get();
        std::thread typist([&arrived_ns, delay_us, target, clock] {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            arrived_ns = clock->clock_ns();
            QCoreApplication::postEvent(
                target, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
            QCoreApplication::postEvent(
                target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x"));
        });
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        QElapsedTimer clock_limit;
        clock_limit.start();
        bool shown = false;
        while (clock_limit.elapsed() < timeout()) {
            QCoreApplication::sendPostedEvents();
            dispatcher->processEvents(QEventLoop::AllEvents);
            const qint64 pressed = watcher.last_press_ns;
            if (pressed >= 0 && m_counter->last_paint_end_ns > pressed) {
                shown = true;
                break;
            }
        }
        typist.join();
        return shown ? double(m_counter->last_paint_end_ns - arrived_ns) / 1e6 : -1;
    }

    // Times a layout command: until the visible part is painted, then until the editor is
    // idle, typing now and then while background layout runs.
    void layout_change(const QString &figure, const std::function<void()> &command)
    {
        reset_peak();
        const int paints = m_counter->paints;
        QElapsedTimer clock;
        clock.start();
        const qint64 start_ns = m_counter->clock_ns();
        command();
        const bool shown = wait_paint(*m_counter, paints, timeout());
        // Shown when its first paint ended; later work in the same event-loop pass is not
        // part of it.
        const double visible =
            shown ? double(m_counter->paint_ends_ns[size_t(paints)] - start_ns) / 1e6
                  : now_ms(clock);

        Stats busy_keys;
        Random random;
        // The rest of the pass that painted the view held the event loop too.
        double longest_iteration = now_ms(clock) - visible;
        bool idle = false;
        QElapsedTimer since_key;
        since_key.start();
        while (now_ms(clock) < timeout()) {
            // A short slice of the event loop, then a key if the work is still going on.
            const IdleResult slice = wait_idle(50);
            longest_iteration = std::max(longest_iteration, slice.longest_iteration_ms);
            if (slice.idle) {
                idle = true;
                break;
            }
            const bool key_budget_left = busy_keys.empty()
                                         || now_ms(clock) - visible < m_options.key_budget_s * 1000;
            if (int(busy_keys.values.size()) < m_options.keys && key_budget_left
                && since_key.elapsed() >= 100) {
                const double latency = key_arriving_while_busy(random);
                if (latency >= 0)
                    busy_keys.add(latency);
                since_key.restart();
            }
        }
        const double until_idle = now_ms(clock);
        const double peak = peak_bytes();

        print_line(figure + QStringLiteral(": visible part shown"),
                   shown ? QStringLiteral("%1 ms").arg(visible, 9, 'f', 2)
                         : QStringLiteral("not painted within the timeout"));
        print_line(figure + QStringLiteral(": until idle"),
                   idle ? QStringLiteral("%1 ms").arg(until_idle, 9, 'f', 2)
                        : QStringLiteral("still busy after %1 s").arg(until_idle / 1000, 0,
                                                                      'f', 1));
        print_line(figure + QStringLiteral(": longest event-loop stall"),
                   QStringLiteral("%1 ms").arg(longest_iteration, 9, 'f', 2));
        print_time(figure + QStringLiteral(": keystroke while busy"), busy_keys, true);
        print_peak(figure + QStringLiteral(": peak RSS"), peak, m_file_size);
    }

    void layout_figures()
    {
        // Typing at the end, where Open leaves the cursor: Scintilla keeps one range of lines
        // still to wrap, so an edit above the lines already wrapped would send the
        // background work back to that line and mix the two figures.
        place_cursor(sci(SCI_GETLENGTH));
        layout_change(QStringLiteral("Word wrap on"), [this] {
            m_app->wrap_var = true;
            m_app->toggle_wrap();
            m_app->update_status();
        });
        layout_change(QStringLiteral("Zoom In, wrap on"), [this] { m_app->zoom(+1); });
        layout_change(QStringLiteral("Word wrap off"), [this] {
            m_app->wrap_var = false;
            m_app->toggle_wrap();
            m_app->update_status();
        });
        layout_change(QStringLiteral("Zoom In, wrap off"), [this] { m_app->zoom(+1); });
    }

    const Options &m_options;
    qint64 m_file_size;
    BenchDialogs m_dialogs;
    std::unique_ptr<QuilletApp> m_app;
    std::unique_ptr<PaintCounter> m_counter;
    int m_timeouts = 0;
};

// ---------------------------------------------------------------- the baseline

// What a naive editor does: decode the whole file, hand it to QPlainTextEdit, and write
// toPlainText() back with QFile.
int run_baseline(const Options &options, const QString &input, const QString &scratch,
                 qint64 file_size)
{
    Stats open, save;
    double peak = 0;
    QElapsedTimer total;
    total.start();
    std::unique_ptr<QPlainTextEdit> editor;
    for (int r = 0; r < options.repeats; ++r) {
        editor.reset();
        editor = std::make_unique<QPlainTextEdit>();
        editor->setLineWrapMode(QPlainTextEdit::NoWrap);
        if (!show_and_expose(editor.get()))
            return 1;
        PaintCounter counter(editor->viewport());
        reset_peak();
        const int paints = counter.paints;
        QElapsedTimer clock;
        clock.start();
        {
            QFile file(input);
            if (!file.open(QIODevice::ReadOnly))
                return 1;
            editor->setPlainText(QString::fromUtf8(file.readAll()));
        }
        wait_idle(options.idle_timeout_s * 1000, &counter, paints);
        open.add(now_ms(clock));
        if (r == 0)
            peak = peak_bytes();
        // Repeats of a slow baseline add little; keep the run bounded.
        if (total.elapsed() > 60000)
            break;
    }
    for (int r = 0; r < options.repeats; ++r) {
        QElapsedTimer clock;
        clock.start();
        QFile file(scratch + QStringLiteral("/baseline.txt"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        file.write(editor->toPlainText().toUtf8());
        file.flush();
        ::fsync(file.handle());
        file.close();
        save.add(now_ms(clock));
        if (total.elapsed() > 120000)
            break;
    }
    print_time(QStringLiteral("baseline: Open until idle"), open);
    print_peak(QStringLiteral("baseline: peak RSS after Open"), peak, file_size);
    print_time(QStringLiteral("baseline: Save (write + sync)"), save);
    record("open_median", open.median());
    record("open_min", open.min());
    record("open_peak", peak);
    record("save_median", save.median());
    record("save_min", save.min());
    return 0;
}

int run_child(int argc, char **argv, const Options &options)
{
    QApplication application(argc, argv);
    g_label = options.child_label;
    const qint64 size = QFileInfo(options.child_input).size();
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    int status;
    if (options.child_kind == QLatin1String("baseline")) {
        status = run_baseline(options, options.child_input, scratch.path(), size);
    } else if (options.child_kind == QLatin1String("search")) {
        QuilletRun run(options, size);
        status = run.run_search(options.child_input);
    } else if (options.child_kind == QLatin1String("editing")) {
        QuilletRun run(options, size);
        status = run.run_editing(options.child_input);
    } else if (options.child_kind == QLatin1String("encoding")) {
        QuilletRun run(options, size);
        status = run.run_encoding(options.child_input, scratch.path());
    } else if (options.child_kind == QLatin1String("wrapped")) {
        QuilletRun run(options, size);
        status = run.run_wrapped(options.child_input);
    } else {
        QuilletRun run(options, size);
        status = run.run(options.child_input, scratch.path());
    }
    if (!options.result_file.isEmpty()) {
        QFile out(options.result_file);
        if (out.open(QIODevice::WriteOnly)) {
            for (const auto &[name, value] : g_results)
                out.write(QByteArray(name.c_str()) + ' ' + QByteArray::number(value, 'f', 3)
                          + '\n');
        }
    }
    return status;
}

// ---------------------------------------------------------------- the parent

std::map<std::string, double> read_results(const QString &path)
{
    std::map<std::string, double> results;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return results;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            results[parts[0].toStdString()] = parts[1].toDouble();
    }
    return results;
}

int run_child_process(const QString &kind, const QString &input, const QString &label,
                      const QString &result_file, const QStringList &passthrough)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments = passthrough;
    arguments << QStringLiteral("--child") << kind << input << label
              << QStringLiteral("--result-file") << result_file;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted())
        return -1;
    child.waitForFinished(-1);
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// `over`'s figure as a multiple of `under`'s; -1 where either is missing.
double ratio_of(const std::map<std::string, double> &over,
                const std::map<std::string, double> &under, const std::string &name)
{
    const auto a = over.find(name);
    const auto b = under.find(name);
    return a == over.end() || b == under.end() || b->second <= 0 ? -1 : a->second / b->second;
}

// Open and Save of the same prose in Windows-1252, UTF-16 LE and UTF-8, in files of the same
// size. Each round opens each file in a process of its own, in an order that turns from
// round to round, and sets the figures beside UTF-8's of that round: the load of a shared
// machine changes more between rounds than within one.
int run_encodings(const Options &options, const QTemporaryDir &folder,
                  const QStringList &passthrough)
{
    using quillet::TextEncoding;
    struct EncodedFile {
        QString label;
        QString path;
        std::vector<std::map<std::string, double>> rounds; // the child's results, per round
    };
    const std::pair<TextEncoding, const char *> ENCODINGS[] = {
        {TextEncoding::utf8, "utf8"},
        {TextEncoding::windows1252, "cp1252"},
        {TextEncoding::utf16le, "utf16le"},
    };
    // Each figure, and what it is called in a ratio to UTF-8's.
    const std::pair<const char *, const char *> FIGURES[] = {
        {"open_ms", "Open"}, {"save_median", "Save"}, {"open_peak", "peak RSS after Open"}};
    std::printf("platform %s, %d rounds, %d saves each\n",
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default"))),
                options.repeats, ENCODING_SAVES);
    std::fflush(stdout);
    int failures = 0;
    for (int size : options.sizes_mb) {
        std::vector<EncodedFile> files;
        for (const auto &[encoding, name] : ENCODINGS) {
            const QString label = QStringLiteral("%1-%2MB").arg(QLatin1String(name)).arg(size);
            const QString path = folder.filePath(label + QStringLiteral(".txt"));
            if (!write_prose(path, qint64(size) * MB, encoding))
                return 1;
            files.push_back({label, path, {}});
        }
        for (int round = 0; round < options.repeats; ++round) {
            std::printf("round %d of %d\n", round + 1, options.repeats);
            std::fflush(stdout);
            for (size_t i = 0; i < files.size(); ++i) {
                EncodedFile &file = files[(i + size_t(round)) % files.size()];
                const QString results =
                    folder.filePath(file.label + QStringLiteral(".%1").arg(round));
                if (run_child_process(QStringLiteral("encoding"), file.path, file.label, results,
                                      passthrough)
                    != 0) {
                    std::printf("%-16s FAILED\n", qPrintable(file.label));
                    ++failures;
                }
                file.rounds.push_back(read_results(results));
            }
            for (size_t i = 1; i < files.size(); ++i) {
                g_label = files[i].label;
                QStringList ratios;
                for (const auto &[name, figure] : FIGURES) {
                    const double ratio =
                        ratio_of(files[i].rounds.back(), files[0].rounds.back(), name);
                    ratios << (ratio < 0 ? QStringLiteral("%1 none").arg(QLatin1String(figure))
                                         : QStringLiteral("%1 %2x")
                                               .arg(QLatin1String(figure))
                                               .arg(ratio, 0, 'f', 2));
                }
                print_line(QStringLiteral("this round / UTF-8"), ratios.join(QStringLiteral("  ")));
            }
        }
        std::printf("over the %d rounds\n", options.repeats);
        for (size_t i = 0; i < files.size(); ++i) {
            g_label = files[i].label;
            for (const auto &[name, figure] : FIGURES) {
                Stats values, ratios;
                for (size_t round = 0; round < files[i].rounds.size(); ++round) {
                    const auto value = files[i].rounds[round].find(name);
                    if (value != files[i].rounds[round].end())
                        values.add(value->second);
                    const double ratio = ratio_of(files[i].rounds[round], files[0].rounds[round],
                                                  name);
                    if (ratio > 0)
                        ratios.add(ratio);
                }
                if (values.empty())
                    continue;
                const bool memory = std::string(name) == "open_peak";
                const double unit = memory ? MB : 1;
                print_line(QLatin1String(figure),
                           QStringLiteral("median %1 %4  min %2 %4  max %3 %4")
                               .arg(values.median() / unit, 9, 'f', 1)
                               .arg(values.min() / unit, 9, 'f', 1)
                               .arg(values.max() / unit, 9, 'f', 1)
                               .arg(memory ? QStringLiteral("MB") : QStringLiteral("ms")));
                if (i > 0 && !ratios.empty())
                    print_line(QStringLiteral("%1 / UTF-8").arg(QLatin1String(figure)),
                               QStringLiteral("median %1x  min %2x  max %3x")
                                   .arg(ratios.median(), 0, 'f', 2)
                                   .arg(ratios.min(), 0, 'f', 2)
                                   .arg(ratios.max(), 0, 'f', 2));
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}

int run_parent(int argc, char **argv, const Options &options)
{
    QCoreApplication application(argc, argv);
    QStringList passthrough;
    for (int i = 1; i < argc; ++i)
        passthrough << QString::fromLocal8Bit(argv[i]);

    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    struct Input {
        QString label;
        QString path;
        bool wrapped = false; // the word-wrap-on run, with no baseline beside it
        bool typical = false; // the search figures are taken on it
    };
    std::vector<Input> inputs;
    std::printf("generating inputs in %s\n", qPrintable(folder.path()));
    std::fflush(stdout);
    if (options.encodings)
        return run_encodings(options, folder, passthrough);
    for (int size : options.sizes_mb) {
        const QString label = QStringLiteral("typical-%1MB").arg(size);
        const QString path = folder.filePath(label + QStringLiteral(".txt"));
        if (!write_typical(path, qint64(size) * MB, false))
            return 1;
        inputs.push_back({label, path, false, true});
    }
    if (options.crlf && !options.sizes_mb.empty()) {
        const int size = *std::max_element(options.sizes_mb.begin(), options.sizes_mb.end());
        const QString label = QStringLiteral("crlf-%1MB").arg(size);
        const QString path = folder.filePath(label + QStringLiteral(".txt"));
        if (!write_typical(path, qint64(size) * MB, true))
            return 1;
        inputs.push_back({label, path});
    }
    if (options.long_line) {
        for (bool accented : {false, true}) {
            const QString label = accented ? QStringLiteral("accented-line-10MB")
                                           : QStringLiteral("ascii-line-10MB");
            const QString path = folder.filePath(label + QStringLiteral(".txt"));
            if (!write_single_line(path, 10 * MB, accented))
                return 1;
            inputs.push_back({label, path});
        }
        const QString label = QStringLiteral("accented-words-line-10MB");
        const QString path = folder.filePath(label + QStringLiteral(".txt"));
        if (!write_accented_words_line(path, 10 * MB))
            return 1;
        inputs.push_back({label, path});
    }

    if (options.wrapped) {
        const QString label = QStringLiteral("wrapped-%1MB").arg(options.wrapped_mb);
        const QString path = folder.filePath(label + QStringLiteral(".txt"));
        if (!write_typical(path, qint64(options.wrapped_mb) * MB, false))
            return 1;
        inputs.push_back({label, path, true});
    }
    if (!options.only.isEmpty()) {
        const auto unwanted = [&](const Input &input) {
            return std::none_of(options.only.begin(), options.only.end(),
                                [&](const QString &prefix) { return input.label.startsWith(prefix); });
        };
        inputs.erase(std::remove_if(inputs.begin(), inputs.end(), unwanted), inputs.end());
    }

    std::printf("platform %s, %d repeats, %d keys per figure\n",
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default"))),
                options.repeats, options.keys);
    std::fflush(stdout);
    int failures = 0;
    for (const Input &input : inputs) {
        const QString quillet_results = folder.filePath(input.label + QStringLiteral(".q"));
        const QString baseline_results = folder.filePath(input.label + QStringLiteral(".b"));
        if (input.wrapped) {
            if (run_child_process(QStringLiteral("wrapped"), input.path, input.label,
                                  quillet_results, passthrough) != 0) {
                std::printf("%-16s FAILED\n", qPrintable(input.label));
                ++failures;
            }
            std::printf("\n");
            continue;
        }
        if (input.typical && options.search && !options.screen_reader && !options.only_editing) {
            if (run_child_process(QStringLiteral("search"), input.path, input.label,
                                  quillet_results, passthrough) != 0) {
                std::printf("%-16s search FAILED\n", qPrintable(input.label));
                ++failures;
            }
        }
        if (input.typical && options.editing && !options.screen_reader && !options.only_search) {
            if (run_child_process(QStringLiteral("editing"), input.path, input.label,
                                  quillet_results, passthrough) != 0) {
                std::printf("%-16s editing FAILED\n", qPrintable(input.label));
                ++failures;
            }
        }
        if (options.only_search || options.only_editing) {
            std::printf("\n");
            continue;
        }
        if (run_child_process(QStringLiteral("quillet"), input.path, input.label,
                              quillet_results, passthrough) != 0) {
            std::printf("%-16s FAILED\n", qPrintable(input.label));
            ++failures;
        }
        if (options.screen_reader || !options.baseline) {
            std::printf("\n");
            continue;
        }
        if (run_child_process(QStringLiteral("baseline"), input.path, input.label,
                              baseline_results, passthrough) != 0) {
            std::printf("%-16s baseline FAILED\n", qPrintable(input.label));
            ++failures;
        }
        auto quillet = read_results(quillet_results);
        auto baseline = read_results(baseline_results);
        g_label = input.label;
        auto ratio = [&](const char *figure, const char *median, const char *min) {
            if (!quillet.count(median) || !baseline.count(median) || quillet[median] <= 0
                || quillet[min] <= 0)
                return;
            print_line(QStringLiteral("%1: baseline / Quillet").arg(QLatin1String(figure)),
                       QStringLiteral("median %1x  min %2x")
                           .arg(baseline[median] / quillet[median], 0, 'f', 2)
                           .arg(baseline[min] / quillet[min], 0, 'f', 2));
        };
        ratio("Open", "open_median", "open_min");
        ratio("Save", "save_median", "save_min");
        std::printf("\n");
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse_options(argc, argv, options))
        return 2;
    if (!options.child_kind.isEmpty())
        return run_child(argc, argv, options);
    return run_parent(argc, argv, options);
}
